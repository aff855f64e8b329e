/*
 * Shows one event read from the database and offers actions on its service, its client and its
 * origin or destination. Cargar fills the read-only fields, or waits for a connection and tries
 * again later. The fields themselves are the state: two hidden ones carry the service and client
 * codes, and HabilitarAcciones and the click handlers read everything back from the texts.
 * Contacting and the summary go through static hooks shared by all instances.
 */
#include "korcentral/shell/form_detalle_evento.h"

#include "korcentral/core/cola_avisos.h"
#include "korcentral/shell/form_email.h"
#include "korcentral/shell/form_sms.h"

#include "korcentral/shell/conexion_central.h"
#include "korcentral/shell/form_res_turno.h"
#include "korcentral/shell/idioma_central.h"
#include "korcentral/shell/lanzadores_central.h"
#include "shared/bd.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace central {

namespace {

// Shown when the hook for the chosen kind of contact has been emptied.
void fdeNoDisponible() { MostrarMensaje(QStringLiteral("No disponible todavía."), 0, 0); }

// The remote reader server's channels: nobody to contact there.
const QString kOrigenM2MDetalle = QStringLiteral("korvanel.m2m");

}  // namespace

// Starts empty, unlike the two hooks below; BResumenClick then falls back to the namespace
// function.
std::function<void(int)> TFormDetalleEvento::MostrarResumen;
std::function<void(const QString&)> TFormDetalleEvento::EnviarSMS = [](const QString& telefono) {
    // The window only queues: with the day's limit reached nothing would go.
    if (limite_sms_alcanzado.load()) {
        MostrarMensaje(QStringLiteral("Sobrepasado límite de envío diario de mensajes SMS."), 1, 0);
        return;
    }
    AbrirFormSMS(nullptr, telefono);
};
std::function<void(const QString&)> TFormDetalleEvento::EscribirEmail = [](const QString& direccion) {
    AbrirFormEmail(nullptr, direccion);
};

TFormDetalleEvento::TFormDetalleEvento(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormDetalleEvento"));
    setWindowTitle(QStringLiteral("Detalle del evento"));
    auto* v = new QVBoxLayout(this);
    auto* campos = new QFormLayout;
    // Creates a read-only line, adds it to the form under its label and returns it for the member
    // to keep. The label goes through fromUtf8 because it may hold accents, while object names are
    // plain ASCII.
    auto linea = [this, campos](const char* nombre, const char* etiqueta) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QLatin1String(nombre));
        e->setReadOnly(true);
        campos->addRow(QString::fromUtf8(etiqueta), e);
        return e;
    };
    fechahora = linea("fechahora", "Fecha / hora");
    terminal = linea("terminal", "Terminal");
    destino = linea("destino", "Origen/Destino");
    servicename = linea("servicename", "Servicio");
    clientname = linea("clientname", "Cliente");
    evento = new QPlainTextEdit(this);
    evento->setObjectName(QStringLiteral("evento"));
    evento->setReadOnly(true);
    evento->setFixedHeight(70);
    campos->addRow(QStringLiteral("Evento"), evento);
    v->addLayout(campos);
    // This field and `client` are never shown; they hold the numeric codes that the action buttons
    // work with, while the visible fields hold the names.
    service = new QLineEdit(this);
    service->setObjectName(QStringLiteral("service"));
    service->hide();
    client = new QLineEdit(this);
    client->setObjectName(QStringLiteral("client"));
    client->hide();
    Label_nota = new QLabel(
        QStringLiteral("Si el evento es recibido (llamada de contacto, SMS entrante) se muestra el terminal\r\nque lo recibe y el "
                       "número de origen. Si se trata de un evento enviado (petición de \r\ncontacto, alerta) se muestra el "
                       "terminal que lo envía y su destinatario.\r\nSólo lo eventos generados en/por un servicio mostrarán "
                       "datos de servicio y cliente."),
        this);
    Label_nota->setObjectName(QStringLiteral("Label_nota"));
    v->addWidget(Label_nota);
    auto* acciones = new QHBoxLayout;
    auto boton = [this, acciones](const char* nombre, const char* texto) {
        auto* b = new QPushButton(QString::fromUtf8(texto), this);
        b->setObjectName(QLatin1String(nombre));
        acciones->addWidget(b);
        return b;
    };
    BContactarDestino = boton("BContactarDestino", "contactar");
    BResumen = boton("BResumen", "resumen");
    BEditarServicio = boton("BEditarServicio", "editar");
    BGestionar = boton("BGestionar", "gestionar");
    v->addLayout(acciones);
    BCerrar = new QPushButton(QStringLiteral("Cerrar"), this);
    BCerrar->setObjectName(QStringLiteral("BCerrar"));
    QPixmap cerrar;
    CargarImagen(cerrar, QStringLiteral("bcancel"));
    BCerrar->setIcon(cerrar);
    v->addWidget(BCerrar, 0, Qt::AlignHCenter);

    connect(BCerrar, &QPushButton::clicked, this, &QDialog::close);
    connect(BEditarServicio, &QPushButton::clicked, this, &TFormDetalleEvento::BEditarServicioClick);
    connect(BGestionar, &QPushButton::clicked, this, &TFormDetalleEvento::BGestionarClick);
    connect(BResumen, &QPushButton::clicked, this, &TFormDetalleEvento::BResumenClick);
    connect(BContactarDestino, &QPushButton::clicked, this, &TFormDetalleEvento::BContactarDestinoClick);
    // At least 520 wide, with the height the layout asks for: a hint of 480 by 400 becomes 520 by
    // 400.
    setFixedSize(sizeHint().expandedTo(QSize(520, 0)));
    ::TraducirFormulario(this);
}

void TFormDetalleEvento::Limpiar()
{
    for (QLineEdit* e : {fechahora, terminal, destino, servicename, clientname, service, client})
        e->clear();
    evento->clear();
}

// Without an open connection the fields are emptied, which also disables the actions, and the load
// is repeated once there is one. With a connection the row is read at once. HabilitarAcciones
// closes both paths, since the buttons depend on the texts just written.
void TFormDetalleEvento::Cargar(QSqlDatabase db, int rid)
{
    if (!db.isValid() || !db.isOpen()) {
        Limpiar();
        evento->setPlainText(TextoEsperaConexion());
        // Remembers the latest event asked for, because several waits can be pending at once. If
        // 10 and then 12 are requested while offline, the callback for 10 finds 12 here and does
        // nothing, and the one for 12 loads.
        rid_espera_ = rid;
        CuandoHayaConexion(this, [this, rid] {
            if (rid_espera_ == rid)
                Cargar(ConexionVentana(), rid);
        });
        HabilitarAcciones();
        return;
    }
    // Cancels pending waits: a callback left over from an earlier request no longer matches and
    // cannot overwrite the event loaded now.
    rid_espera_ = 0;
    try {
        // The left joins keep the event when it has no matching service or client; the names then
        // come back null.
        QSqlQuery q = Ejecutar(db, QStringLiteral("select e.datetime, e.terminal, e.tel, e.event, e.service, e.client, "
                                                  "s.servname, c.name as clientname from br_events e "
                                                  "left join br_services s on e.service = s.service "
                                                  "left join clients c on e.client = c.code where e.id = ?"),
                               {rid});
        if (Siguiente(q)) {
            fechahora->setText(q.value(0).toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")));
            terminal->setText(TextoBD(q.value(1)));
            destino->setText(TextoBD(q.value(2)));
            evento->setPlainText(TextoBD(q.value(3)));
            // A null code becomes 0, which HabilitarAcciones treats as no service; the client code
            // below works the same way.
            service->setText(QString::number(q.value(4).toInt()));
            client->setText(QString::number(q.value(5).toInt()));
            servicename->setText(TextoBD(q.value(6)));
            clientname->setText(TextoBD(q.value(7)));
        }
    } catch (const std::exception& e) {
        // A database failure is reported but not passed on, so the caller does not learn of it and
        // the buttons are still updated.
        AlertaProgramacion(QStringLiteral("Error en BDetalleEventoClick:\r") + QString::fromUtf8(e.what()));
    }
    HabilitarAcciones();
}

// Must run after any change to the texts. An empty field converts to 0, so "" and "0" both disable
// the button, and "12" enables it.
void TFormDetalleEvento::HabilitarAcciones()
{
    const QString d = destino->text().trimmed();
    BContactarDestino->setEnabled(!d.isEmpty() && d != kOrigenM2MDetalle);
    BResumen->setEnabled(service->text().toInt() > 0);
    BEditarServicio->setEnabled(service->text().toInt() > 0);
    BGestionar->setEnabled(client->text().toInt() > 0);
}

void TFormDetalleEvento::showEvent(QShowEvent* e)
{
    // Then centres the dialog on its parent's top-level window. With that centre at (500, 400) and
    // a dialog of 520 by 300, rect().center() is (259, 149) and the dialog moves to (241, 251).
    QDialog::showEvent(e);
    if (parentWidget())
        move(parentWidget()->window()->geometry().center() - rect().center());
    // The constructor leaves the buttons enabled, so a dialog shown without a previous Cargar gets
    // them disabled here.
    HabilitarAcciones();
}

// Relies on the button being disabled for codes of 0 or less; a direct call passes the code on
// unchecked, as does the handler below.
void TFormDetalleEvento::BEditarServicioClick() { EditarServicio(service->text().toInt()); }

void TFormDetalleEvento::BGestionarClick() { BuscarCliente(client->text().toInt()); }

void TFormDetalleEvento::BResumenClick()
{
    const int s = service->text().toInt();
    if (s <= 0)
        return;
    // The hook takes precedence when set. The fallback needs the central:: prefix because the
    // static member hides the function of the same name, and it receives this dialog's parent, not
    // the dialog.
    if (MostrarResumen)
        MostrarResumen(s);
    else
        central::MostrarResumen(ConexionVentana(), s, parentWidget());
}

void TFormDetalleEvento::BContactarDestinoClick()
{
    QString d = destino->text();
    // The word is searched in its translated form and its first occurrence removed, so in Spanish
    // "teléfono 600" becomes "600" after trimming. Case matters here, unlike in the reader test
    // below.
    const QString palabra = TextoTraducido(QStringLiteral("teléfono"));
    const int p = d.indexOf(palabra);
    if (p >= 0)
        d.remove(p, palabra.size());
    d = d.trimmed();
    // A reader ("Lector 3") is no one to write to.
    if (d.isEmpty() || d.contains(QStringLiteral("lector"), Qt::CaseInsensitive) || d == kOrigenM2MDetalle)
        return;
    try {
        // The '@' separates mail from SMS; whatever remains without one is handed over as a phone,
        // with no check that it is a number.
        if (d.contains(QLatin1Char('@'))) {
            if (EscribirEmail)
                EscribirEmail(d);
            else
                fdeNoDisponible();
            return;
        }
        if (EnviarSMS)
            EnviarSMS(d);
        else
            fdeNoDisponible();
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en BContactarDestinoClick:\r") + QString::fromUtf8(e.what()));
    }
}

}  // namespace central
