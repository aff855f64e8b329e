#pragma once
// What the operator does to a service from the services grid's popup menu:
// read its summary, contact its people, ask its guards for a contact now,
// take today out of its control, open it in KorGestor and print the state
// of all services; and, from the captures tree's menu, forward a capture
// file by hand or process it with automatic capture. Window thread only;
// every value that reaches a statement is bound.
#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

namespace central {

class TConsolaServicios;
class TFormContactos;
class TFormMain;

// The contact request text: every {c}, {s} and {f} of the template (any
// case) replaced by the client, the service and the date and short time.
QString TextoSolicitudContacto(const QString& plantilla, const QString& cliente, const QString& servicio,
                               const QDateTime& ahora);

class TAccionesServicio : public QObject {
    Q_OBJECT
public:
    TAccionesServicio(TFormMain* main, TConsolaServicios* consola);

    void m_resumenClick();
    void m_contactarClick();
    void m_solicitarClick();
    void m_excluirClick();
    void m_editarClick();
    void m_imp_actualClick();
    void m_sincontacto_actClick();
    // The captures tree's items, on the selected file: its name in the
    // folder; for the automatic capture the node's text and, when known, the
    // file's path (else the folder + text + ".kor").
    void m_reenviarClick(const QString& fichero);
    void m_autocapturarClick(const QString& fichero, const QString& ruta = {});

    TFormContactos* FormContactos() const { return contactos_; }

    // Outlets the tests watch; each defaults to the program's own.
    std::function<QDateTime()> reloj;                                        // Ahora
    std::function<void(const QString& encabezado, const QStringList& lineas, const QString& trabajo)> imprimir;
    std::function<void(const QStringList& ficheros)> abrirReenvio;          // AbrirReenvioManual
    std::function<void(const QString& fichero)> autocapturar;               // LanzarCaptura, auto-capture on

private:
    void ImprimirLista(bool sinContacto, const QString& caption);

    TFormMain* main_;
    TConsolaServicios* consola_;
    TFormContactos* contactos_ = nullptr;
};

}  // namespace central
