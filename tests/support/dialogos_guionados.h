#pragma once
// A dialog service for tests: records every message and answers from a
// script, so that no test ever blocks on a modal window.
#include "platform/dialogos.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <QString>

#include <functional>
#include <optional>

class DialogosGuionados : public ServicioDialogos {
public:
    struct Mensaje {
        QString titulo;
        QString texto;
        IconoMensaje icono;
        BotonesMensaje botones;
        QPointer<QWidget> propietario;   // the window the box was shown over
        int porDefecto;                  // the answer under Enter (BotonPorDefecto)
    };

    int mensaje(QWidget* propietario, const QString& titulo, const QString& texto, IconoMensaje icono,
                BotonesMensaje botones, int porDefecto) override;
    int ejecutar(QDialog& dialogo) override;
    bool pedirTexto(QWidget* propietario, const QString& titulo, const QString& etiqueta, QString& valor,
                    bool oculto) override;

    // Answers given in order; when none is left a box answers with its first button.
    QList<int> respuestas;
    // Scripts for modal dialogs, in order: each gets the dialog, may drive it
    // and returns its result. With none left, a dialog is rejected.
    QList<std::function<int(QDialog&)>> guiones;
    // Answers to text questions (nullopt = cancelled); with none left, cancelled.
    QList<std::optional<QString>> textos;

    QList<Mensaje> mensajes;
    QStringList dialogosEjecutados;   // objectName of each dialog run

    void limpiar();
    QString ultimoTexto() const { return mensajes.isEmpty() ? QString() : mensajes.last().texto; }

    // The service installed by the test main.
    static DialogosGuionados& instancia();
};
