#pragma once
// The printed list of events (the report form TForm_qreventos): all the
// events of the last hours, or those of one service since the start of its
// service day, oldest first, under the company logo and a title, with the
// number of rows at the end. Printed through KorCentral's preview.
#include "shared/informe.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

#include <memory>

class QWidget;

namespace central {

class TForm_qreventos {
public:
    TForm_qreventos();

    // Reads "select rdatetime, revent from br_lastevents(horas)", only the
    // service's rows since `desde` when `servicio` is above 0 (values bound,
    // never put into the text). Errors reach the caller as ErrorBaseDatos.
    void Abrir(QSqlDatabase db, int horas, int servicio = 0, const QDateTime& desde = {});
    int filas() const { return int(filas_->size()); }
    void setTitulo(const QString& titulo);
    TMotorInforme& informe() { return *motor_; }

private:
    struct Fila {
        QDateTime fecha;
        QString evento;
    };
    std::shared_ptr<QList<Fila>> filas_;
    std::unique_ptr<TMotorInforme> motor_;
};

// "Imprimir" of the events panel: title + " - " + horas + " horas"; the
// preview when there are rows, else "No hay registros".
void ImprimirListaEventos(QWidget* propietario, const QString& tituloPanel, int horas);
// "Eventos de este servicio": "Eventos del servicio %s del cliente %s",
// the service's events since the start of its service day.
void ImprimirEventosServicio(QWidget* propietario, int servicio, int horas);

}  // namespace central
