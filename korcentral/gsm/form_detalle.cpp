/*
 * Shows the live state of one GSM terminal and lets the operator act on it. Abrir binds the single
 * window to a modem, shows it and fills it; from then on the modem's signals trigger
 * RefrescarDetalle, which repaints everything and decides which buttons are enabled. Actions that
 * talk to the modem are handed over as jobs, many of them through Solicitar, and their replies
 * return to the window by way of guarded pointers. The index kept in indice filters signals that
 * belong to another terminal, and consolaAbierta_ holds coverage measuring back while the AT
 * console is open.
 */
#include "korcentral/gsm/form_detalle.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/eventos.h"
#include "korcentral/gsm/form_comando_at.h"
#include "korcentral/gsm/form_rol_term.h"
#include "korcentral/gsm/modem.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/conexion.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/soporte_sistema.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QVBoxLayout>

namespace central {

namespace {

// Used by the checks made in the window before asking and by Solicitar when the terminal turns the
// job down.
const char* const kDetNoDisponible = "El terminal debe estar activo y en reposo.\rInténtelo más tarde.";
const char* const kDetNoCompletado = "No se ha podido completar la petición.\rInténtelo de nuevo.";
const char* const kDetDesviosDeshabilitados = "Los comandos de desvíos están deshabilitados en la configuración.";

// A guarded pointer inside a function: it is created on first use and reads null again once the
// window is destroyed, which lets Instancia build a new one.
QPointer<TFormDetalle>& detInstancia()
{
    static QPointer<TFormDetalle> f;
    return f;
}

// Holds the function that supplies the terminals. It is empty until RegistrarTerminales is called,
// so callers must test it before using it.
std::function<QList<TModem*>()>& detListaTerminales()
{
    static std::function<QList<TModem*>()> lista;
    return lista;
}

QString detT(const char* texto) { return TextoTraducido(QString::fromUtf8(texto)); }

// The tag decides what the constructor does at its end: labels with 0 are emptied, while those
// with another value keep their text, such as the fixed names "CTS" and "DSR".
QLabel* detEtiqueta(QWidget* padre, const char* nombre, int tag = 0)
{
    auto* l = new QLabel(padre);
    l->setObjectName(QString::fromLatin1(nombre));
    // Tag 0: emptied at creation (filled by the first refresh).
    l->setProperty("tag", tag);
    return l;
}

// The image is optional: with a null name, or one that cannot be loaded, the button keeps only its
// text.
QPushButton* detBoton(QWidget* padre, const char* nombre, const QString& texto, const char* imagen)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(QString::fromLatin1(nombre));
    QPixmap p;
    if (imagen && CargarImagen(p, QString::fromLatin1(imagen)))
        b->setIcon(p);
    return b;
}

// Replaces the whole style sheet of the label, so a call without negrita also removes the bold set
// by an earlier call.
void detColor(QLabel* l, const char* color, bool negrita = false)
{
    l->setStyleSheet(QStringLiteral("color: %1;%2").arg(QLatin1String(color), negrita ? QStringLiteral(" font-weight: bold;") : QString()));
}

}  // namespace

// Returns a reference to the one shared sender, which is how RegistrarEnvioEmail can replace it.
TFormDetalle::EnvioEmailInforme& TFormDetalle::EnvioEmail()
{
    static EnvioEmailInforme envio;
    return envio;
}

// A later registration replaces the earlier one. The function is called again at each use, so it
// should return the terminals that exist at that moment.
void TFormDetalle::RegistrarTerminales(std::function<QList<TModem*>()> lista) { detListaTerminales() = std::move(lista); }
void TFormDetalle::RegistrarEnvioEmail(EnvioEmailInforme envio) { EnvioEmail() = std::move(envio); }

// The window is created without a parent on the first request and reused after that.
TFormDetalle* TFormDetalle::Instancia()
{
    if (!detInstancia())
        detInstancia() = new TFormDetalle;
    return detInstancia();
}

TFormDetalle* TFormDetalle::Abrir(TModem* modem)
{
    // The order matters. The terminal is bound before showing, showEvent then disables the buttons
    // and clears fields, and the refresh has to come last or it would be undone.
    TFormDetalle* f = Instancia();
    f->AsignarTerminal(modem);
    f->show();
    f->raise();
    f->RefrescarDetalle();
    if (modem)
        modem->RefrescaPantallaDetalleMain();
    return f;
}

TFormDetalle::TFormDetalle(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormDetalle"));
    setWindowTitle(QStringLiteral("Estado de terminal GSM"));

    Image_status = detEtiqueta(this, "Image_status", 1);
    Label_status = detEtiqueta(this, "Label_status");
    lineaCTS = detEtiqueta(this, "lineaCTS", 1);
    lineaCTS->setText(QStringLiteral("CTS"));
    lineaDSR = detEtiqueta(this, "lineaDSR", 1);
    lineaDSR->setText(QStringLiteral("DSR"));
    lineaRING = detEtiqueta(this, "lineaRING", 1);
    lineaRING->setText(QStringLiteral("RING"));
    lineaRLSD = detEtiqueta(this, "lineaRLSD", 1);
    lineaRLSD->setText(QStringLiteral("RLSD"));
    Label_estado = detEtiqueta(this, "Label_estado");
    Label_intentos_conex = detEtiqueta(this, "Label_intentos_conex");
    Label_puerto = detEtiqueta(this, "Label_puerto");
    label_veloc = detEtiqueta(this, "label_veloc");
    Label_mod = detEtiqueta(this, "Label_mod");
    Label_vers = detEtiqueta(this, "Label_vers");
    Label_imei = detEtiqueta(this, "Label_imei");
    Label_numero = detEtiqueta(this, "Label_numero");
    Label_iccid = detEtiqueta(this, "Label_iccid");
    Label_oper = detEtiqueta(this, "Label_oper");
    label_centrosms = detEtiqueta(this, "label_centrosms");
    Label_desvios = detEtiqueta(this, "Label_desvios");
    Label_usapin = detEtiqueta(this, "Label_usapin");
    Label_ndesc = detEtiqueta(this, "Label_ndesc");
    Label_nlect = detEtiqueta(this, "Label_nlect");
    Label_nsms = detEtiqueta(this, "Label_nsms");
    Label_contac = detEtiqueta(this, "Label_contac");
    Label_contacni = detEtiqueta(this, "Label_contacni");
    Label_hora = detEtiqueta(this, "Label_hora");
    Label_inforoles = detEtiqueta(this, "Label_inforoles");
    // Its text is fixed, so it is left out of the clearing at the end of the constructor; only its
    // visibility changes later.
    Label_inforoles->setText(QStringLiteral("(r) significa que el terminal\r\n   tiene roles definidos."));
    indic_cob = new QProgressBar(this);
    indic_cob->setObjectName(QStringLiteral("indic_cob"));
    indic_cob->setOrientation(Qt::Vertical);
    indic_cob->setRange(0, 100);
    indic_cob->setTextVisible(false);
    cobert = detEtiqueta(this, "cobert", 1);
    Check_cob = new QCheckBox(QStringLiteral("Medir cobertura"), this);
    Check_cob->setObjectName(QStringLiteral("Check_cob"));

    BNumero = detBoton(this, "BNumero", QStringLiteral("Grabar número SIM"), "greenstar");
    BDesvio = detBoton(this, "BDesvio", QStringLiteral("Desvíos llamadas"), "bforward");
    BCentroSMS = detBoton(this, "BCentroSMS", QStringLiteral("Grabar centro SMS"), "bmodem");
    BResetDTR = detBoton(this, "BResetDTR", QStringLiteral("Reset terminal"), "bmodem");
    BRoles = detBoton(this, "BRoles", QStringLiteral("Definir roles"), "btag");
    BPinOFF = detBoton(this, "BPinOFF", QStringLiteral("Desact. PIN"), "bhcard");
    BPinOFF->setToolTip(BPinOFF->text());
    BComandoAT = detBoton(this, "BComandoAT", QStringLiteral("Enviar comando AT"), "bexecute");
    BComandos = detBoton(this, "BComandos", QStringLiteral("Comandos inic."), "binfocap");
    BInforme = detBoton(this, "BInforme", QStringLiteral("Informe a Korvanel"), "bemail");
    BOk = detBoton(this, "BOk", QStringLiteral("Cerrar"), "bexit");

    auto* cabecera = new QHBoxLayout;
    cabecera->addWidget(Image_status);
    cabecera->addWidget(Label_status, 1);
    auto* lineas = new QHBoxLayout;
    for (QLabel* l : {lineaCTS, lineaDSR, lineaRING, lineaRLSD})
        lineas->addWidget(l);
    lineas->addStretch(1);
    lineas->addWidget(Label_estado);
    lineas->addWidget(Label_intentos_conex);
    auto* datos = new QVBoxLayout;
    for (QLabel* l : {Label_puerto, label_veloc, Label_mod, Label_vers, Label_imei, Label_numero, Label_iccid, Label_oper,
                      label_centrosms, Label_desvios, Label_usapin, Label_ndesc, Label_nlect, Label_nsms, Label_contac,
                      Label_contacni, Label_hora, Label_inforoles})
        datos->addWidget(l);
    auto* cobertura = new QVBoxLayout;
    cobertura->addWidget(indic_cob, 1, Qt::AlignHCenter);
    cobertura->addWidget(cobert, 0, Qt::AlignHCenter);
    cobertura->addWidget(Check_cob);
    auto* centro = new QHBoxLayout;
    centro->addLayout(datos, 1);
    centro->addLayout(cobertura);
    auto* botones = new QGridLayout;
    const QList<QPushButton*> lista{BNumero, BDesvio, BCentroSMS, BResetDTR, BRoles, BPinOFF, BComandoAT, BComandos, BInforme, BOk};
    // Five buttons to a row: index 7, BComandos, goes to row 7 / 5 = 1 and column 7 % 5 = 2. A
    // button added to the list finds its own place.
    for (int i = 0; i < lista.size(); ++i)
        botones->addWidget(lista[i], i / 5, i % 5);
    auto* capa = new QVBoxLayout(this);
    capa->addLayout(cabecera);
    capa->addLayout(lineas);
    capa->addLayout(centro, 1);
    capa->addLayout(botones);

    connect(BOk, &QPushButton::clicked, this, &QDialog::close);
    connect(BNumero, &QPushButton::clicked, this, [this] { BNumeroClick(); });
    connect(BDesvio, &QPushButton::clicked, this, [this] { BDesvioClick(); });
    connect(BCentroSMS, &QPushButton::clicked, this, [this] { BCentroSMSClick(); });
    connect(BResetDTR, &QPushButton::clicked, this, [this] { BResetDTRClick(); });
    connect(BRoles, &QPushButton::clicked, this, [this] { BRolesClick(); });
    connect(BPinOFF, &QPushButton::clicked, this, [this] { BPinOFFClick(); });
    connect(BComandoAT, &QPushButton::clicked, this, [this] { BComandoATClick(); });
    connect(BComandos, &QPushButton::clicked, this, [this] { BComandosClick(); });
    connect(BInforme, &QPushButton::clicked, this, [this] { BInformeClick(); });
    connect(Check_cob, &QCheckBox::clicked, this, [this] { Check_cobClick(); });
    // QLabel has no double-click signal, so eventFilter watches these two labels.
    Label_numero->installEventFilter(this);
    Label_iccid->installEventFilter(this);

    TraducirFormulario(this);
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    RestaurarPosicionVentana(this, ini, QStringLiteral("detalle"));
    // Removes any text from labels that the first refresh will fill, so the window shows no stale
    // or placeholder values before a terminal is bound.
    for (QLabel* l : findChildren<QLabel*>()) {
        if (l != Label_inforoles && l->property("tag").toInt() == 0)
            l->clear();
    }
    cobert->setText(QStringLiteral("OFF"));
    detColor(cobert, "gray");
}

TFormDetalle::~TFormDetalle() = default;

// May be called again with another modem or with null. The old connections are dropped first;
// otherwise the previous terminal would go on triggering refreshes here.
void TFormDetalle::AsignarTerminal(TModem* modem)
{
    if (conexionDetalle_)
        disconnect(conexionDetalle_);
    if (conexionComandos_)
        disconnect(conexionComandos_);
    modem_ = modem;
    // With no modem the index is -1 and nothing is connected, so the window stays as it was until
    // the next binding.
    indice = modem ? modem->indice() : -1;
    if (!modem)
        return;
    // A hidden window ignores the notice and loses nothing, because Abrir refreshes it after
    // showing it.
    conexionDetalle_ = connect(modem, &TModem::DetalleCambiado, this, [this](int i) {
        if (i == indice && isVisible())
            RefrescarDetalle();
    });
    // The list is reloaded only if its window has been created and is on screen; BComandosClick
    // loads it anyway when it opens.
    conexionComandos_ = connect(modem, &TModem::ComandosCambiados, this, [this](int i) {
        if (i == indice && Form_Comandos && Form_Comandos->isVisible())
            RecargarComandos();
    });
}

void TFormDetalle::showEvent(QShowEvent* e)
{
    // Nothing that depends on the terminal's state can be pressed until RefrescarDetalle has read
    // that state.
    for (QPushButton* b : {BNumero, BDesvio, BCentroSMS, BPinOFF, BComandoAT, BRoles})
        b->setEnabled(false);
    Check_cob->setEnabled(false);
    // Measuring is switched on at each opening, even if the operator had turned it off before; the
    // refresh decides whether it is possible.
    Check_cob->setChecked(true);
    indic_cob->setValue(0);
    Label_inforoles->setVisible(false);
    Label_intentos_conex->clear();
    Label_estado->clear();
    QDialog::showEvent(e);
}

void TFormDetalle::closeEvent(QCloseEvent* e)
{
    // The settings are loaded before the position is stored, so the save starts from what the file
    // holds now and not from what it held when the window was created.
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    GuardarPosicionVentana(this, ini, QStringLiteral("detalle"));
    ini.guardar();
    QDialog::closeEvent(e);
}

bool TFormDetalle::eventFilter(QObject* objeto, QEvent* evento)
{
    // Returning true consumes the double click; all other events go on to the base class.
    if ((objeto == Label_numero || objeto == Label_iccid) && evento->type() == QEvent::MouseButtonDblClick) {
        Label_numeroDblClick();
        return true;
    }
    return QDialog::eventFilter(objeto, evento);
}

// ---------------------------------------------------------------------------
// Filling

void TFormDetalle::RefrescarDetalle()
{
    // Repaints the whole window from the modem's current data. The order of the steps counts: step
    // 2 enables or disables Check_cob, and step 7 relies on that result.
    TModem* m = modem_.data();
    if (!m)
        return;
    // A local copy, so all the fields taken from it belong to the same reading. The state is asked
    // for separately and used for every decision below.
    const DatosTerminal d = m->Datos();
    const int estado = m->EstadoModem();

    // 1. Picture, status and lines.
    Image_status->setProperty("imagen", m->IconoModem());
    QPixmap p;
    // The picture's name is built from the icon number: 3 gives "modem3". If it cannot be loaded,
    // the previous picture stays.
    if (CargarImagen(p, QStringLiteral("modem%1").arg(m->IconoModem())))
        Image_status->setPixmap(p);
    Label_status->setText(m->MensajeEstado());
    // Green for idle, red for low coverage and black for the other states.
    detColor(Label_status, estado == EstadoTerminal::Reposo ? "green" : estado == EstadoTerminal::BajaCobertura ? "red" : "black");
    const QList<QPair<QLabel*, bool>> lineas{{lineaCTS, d.CTS}, {lineaDSR, d.DSR}, {lineaRING, d.RING}, {lineaRLSD, d.RLSD}};
    for (const auto& [etiqueta, activa] : lineas)
        detColor(etiqueta, activa ? "green" : "gray");
    Label_intentos_conex->setText(QStringLiteral("I:") + QString::number(d.intentos_conexion));
    Label_mod->setText(QStringLiteral("Model: ") + d.Modelo);
    Label_vers->setText(QStringLiteral("Firmware: ") + d.FirmWare);
    Label_imei->setText(QStringLiteral("IMEI: ") + d.imei);
    // A compact technical text: state 4 with a reset awaited reads "E:4-R:1".
    Label_estado->setText(QStringLiteral("E:") + QString::number(estado) +
                          (m->EsperandoReset() ? QStringLiteral("-R:1") : QStringLiteral("-R:0")));

    // 2. What the operator may do now.
    const bool enReposo = estado == EstadoTerminal::Reposo;
    // Does not depend on the terminal being idle, so one that is stuck in another state can still
    // be reset as long as its port is open and CTS is active.
    BResetDTR->setEnabled(d.puertoAbierto && d.CTS);
    BNumero->setEnabled(enReposo);
    BDesvio->setEnabled(enReposo);
    BCentroSMS->setEnabled(enReposo);
    // The console is also offered while searching or with a SIM problem, when the other commands
    // are not, but CTS must be active.
    BComandoAT->setEnabled((estado == EstadoTerminal::Buscando || enReposo || estado == EstadoTerminal::ProblemaSIM) && d.CTS);
    // Needs a PIN in use. The SIM-problem state is included because BPinOFFClick then asks for the
    // PIN or PUK instead of switching the PIN off.
    BPinOFF->setEnabled(d.usa_pin && (enReposo || estado == EstadoTerminal::ProblemaSIM));
    // consolaAbierta_ keeps the box disabled through the refreshes that arrive while the AT
    // console is open.
    Check_cob->setEnabled(!consolaAbierta_ && (enReposo || estado == EstadoTerminal::BajaCobertura));
    // Roles are stored by SIM serial, so without one there is nothing to attach them to. The value
    // 255 means no roles defined, and the hint about "(r)" then stays hidden.
    BRoles->setEnabled(!d.iccid.isEmpty());
    Label_inforoles->setVisible(!d.iccid.isEmpty() && d.roles != 255);

    // 3. Port and SIM.
    Label_puerto->setText(detT("Puerto") + QStringLiteral(": ") + d.puerto);
    label_veloc->setText(detT("Velocidad") + QStringLiteral(": ") + d.baudios + QStringLiteral(" baud."));
    Label_numero->setText(detT("Número") + QStringLiteral(": ") + d.numeroSIM);
    Label_numero->setToolTip(d.numeroSIM);
    Label_iccid->setText(QStringLiteral("CCID: ") + d.iccid);
    Label_oper->setText(detT("Operador") + QStringLiteral(": ") + d.operador);

    // 4. Forwarding.
    const QString desvios = detT("Numero de desvíos");
    // Three outcomes: no value while searching or with a SIM problem; the number when calls are
    // forwarded; otherwise "No desviado". A stored "*" belongs to the last one and adds the
    // voicemail note, giving "No desviado (buzón de voz)".
    if (estado == EstadoTerminal::Buscando || estado == EstadoTerminal::ProblemaSIM)
        Label_desvios->setText(desvios + QStringLiteral(":"));
    else if (!d.NumeroDesvios.isEmpty() && d.NumeroDesvios != QLatin1String("*"))
        Label_desvios->setText(desvios + QStringLiteral(": ") + d.NumeroDesvios);
    else
        Label_desvios->setText(desvios + QStringLiteral(": ") + detT("No desviado") +
                               (d.NumeroDesvios == QLatin1String("*") ? QStringLiteral(" (") + detT("buzón de voz") + QStringLiteral(")")
                                                                      : QString()));

    // 5. PIN.
    if (estado == EstadoTerminal::Buscando || estado == EstadoTerminal::ProblemaSIM) {
        // In these two states neither yes nor no is shown, and the colour returns to black so that
        // an earlier red or green does not remain.
        Label_usapin->setText(detT("Uso de código PIN") + QStringLiteral(":"));
        detColor(Label_usapin, "black");
    } else {
        PonerUsoPin(d.usa_pin, true);
    }

    // 6. SMS centre and statistics.
    label_centrosms->setText(detT("Centro SMS") + QStringLiteral(": ") + d.CentroSMS);
    Label_ndesc->setText(detT("Descargas") + QStringLiteral(": ") + QString::number(d.cuenta_connect));
    Label_nlect->setText(detT("Lecturas") + QStringLiteral(": 0"));
    Label_nsms->setText(detT("Mensajes") + QStringLiteral(": ") + QString::number(m->CuentaSMS()) + QStringLiteral(" (") +
                        QString::number(m->ErroresSMS()) + QStringLiteral(" ") + detT("errores") + QStringLiteral(")"));
    Label_contac->setText(detT("Contactos") + QStringLiteral(": ") + QString::number(m->CuentaContactos()));
    Label_contacni->setText(detT("LLamadas no identif.") + QStringLiteral(": ") + QString::number(m->CuentaNoIdentificadas()));

    // 7. Coverage.
    if (Check_cob->isEnabled() && Check_cob->isChecked()) {
        // The value is limited to 0..100 to fit the bar. Up to 9 is red, 10 to 34 olive and 35 or
        // more green: a reading of 120 shows as 100% in green.
        const int c = qBound(0, d.cobertura, 100);
        indic_cob->setValue(c);
        const char* color = c <= 9 ? "red" : c > 34 ? "green" : "olive";
        indic_cob->setStyleSheet(QStringLiteral("QProgressBar::chunk { background: %1; }").arg(QLatin1String(color)));
        cobert->setText(QString::number(c) + QStringLiteral("%"));
        detColor(cobert, color);
    } else {
        indic_cob->setValue(0);
        cobert->setText(Check_cob->isChecked() ? QStringLiteral("???") : QStringLiteral("OFF"));
        detColor(cobert, "gray");
    }

    // 8. Connected since.
    const QString desde = detT("Conectado desde");
    // Without a valid start time only the caption is shown.
    if (d.HoraInicio.isValid())
        Label_hora->setText(desde + QStringLiteral(": ") + d.HoraInicio.toString(QStringLiteral("dd/MM/yy HH:mm")));
    else
        Label_hora->setText(desde + QStringLiteral(":"));

    // 9. While it connects, the command list grows.
    if ((estado == EstadoTerminal::Buscando || estado == EstadoTerminal::Configurando) && Form_Comandos &&
        Form_Comandos->isVisible())
        RecargarComandos();
}

// The refresh passes rojoSiUsa as true to colour the answer red or green; the console's notice
// passes false and gets black. "Si" is bold in both cases.
void TFormDetalle::PonerUsoPin(bool usaPin, bool rojoSiUsa)
{
    const QString base = detT("Uso de código PIN") + QStringLiteral(": ");
    if (usaPin) {
        Label_usapin->setText(base + detT("Si"));
        detColor(Label_usapin, rojoSiUsa ? "red" : "black", true);
    } else {
        Label_usapin->setText(base + detT("No"));
        detColor(Label_usapin, rojoSiUsa ? "green" : "black");
    }
}

// ---------------------------------------------------------------------------
// Requests

void TFormDetalle::Solicitar(std::function<bool(TModem&)> trabajo, std::function<void(bool)> alTerminar, bool avisarFallo,
                             bool avisarNoDisponible)
{
    // Common path for requests that can fail. trabajo runs with the modem and returns success;
    // alTerminar receives that result in the window. The two flags choose which failures are shown
    // to the operator. Without a terminal nothing happens and alTerminar is not called.
    TModem* m = modem_.data();
    if (!m)
        return;
    // Counted before the job is handed over and taken off in the reply ahead of any other
    // decision, so each answered request leaves the count balanced whatever its result.
    ++pendientes_;
    QPointer<TFormDetalle> yo(this);
    m->UsoDirecto(
        this, [trabajo](TModem& t) { return QVariant(trabajo(t)); },
        [yo, alTerminar, avisarFallo, avisarNoDisponible](bool disponible, const QVariant& v) {
            // The window may have been destroyed while the job was running. Because of this test,
            // alTerminar only runs while the window exists.
            if (!yo)
                return;
            --yo->pendientes_;
            // A terminal that was not available did not try the job, so alTerminar is skipped; it
            // is only told about jobs that ran.
            if (!disponible) {
                if (avisarNoDisponible)
                    MostrarMensaje(QString::fromUtf8(kDetNoDisponible), 1, 0);
                return;
            }
            const bool exito = v.toBool();
            // The notice comes first, but alTerminar is called after a failure too, with false, so
            // each handler must check its argument.
            if (!exito && avisarFallo)
                MostrarMensaje(QString::fromUtf8(kDetNoCompletado), 3, 0);
            if (alTerminar)
                alTerminar(exito);
        });
}

void TFormDetalle::BNumeroClick()
{
    TModem* m = modem_.data();
    if (!m)
        return;
    // Checked before the question, so the operator does not type a number that cannot be saved.
    // Solicitar handles the case where the state changes while the question is open.
    if (m->EstadoModem() != EstadoTerminal::Reposo) {
        MostrarMensaje(QString::fromUtf8(kDetNoDisponible), 1, 0);
        return;
    }
    QString numero;
    if (!::Preguntar(QStringLiteral("Grabar teléfono en tarjeta SIM"), QStringLiteral("Introduzca el número de teléfono:"), numero,
                     false, false))
        return;
    numero = numero.trimmed();
    QPointer<TFormDetalle> yo(this);
    Solicitar([numero](TModem& t) { return t.CambiarNumPropio(numero); },
              [yo, numero](bool exito) {
                  if (!yo || !exito)
                      return;
                  // The label is written straight from the typed number once the SIM has accepted
                  // it, without waiting for the next refresh.
                  yo->Label_numero->setText(detT("Número") + QStringLiteral(": ") + numero);
                  // A new own number removes the forwarding of all listed terminals, not just of
                  // this one, unless the configuration disables forwarding commands.
                  if (!Ajustes()->nodesvios)
                      yo->QuitarDesviosTodos();
              });
}

// Uses the registered list, or only this window's terminal if no list function was registered.
// Null entries are skipped.
void TFormDetalle::QuitarDesviosTodos()
{
    QList<TModem*> lista = detListaTerminales() ? detListaTerminales()() : QList<TModem*>{};
    if (!detListaTerminales() && modem_)
        lista << modem_.data();
    for (TModem* t : lista) {
        // Sent without a reply handler, so failures are not shown and these jobs do not count in
        // pendientes_.
        if (t)
            t->UsoDirecto(this, [](TModem& x) { return QVariant(x.QuitarDesvios()); });
    }
}

void TFormDetalle::BDesvioClick()
{
    // Also blocks removing forwarding, since "0" is entered in the same question below.
    if (Ajustes()->nodesvios) {
        MostrarMensaje(QString::fromUtf8(kDetDesviosDeshabilitados), 1, 0);
        return;
    }
    QString numero;
    if (!::Preguntar(QStringLiteral("Desviar las llamadas del terminal"),
                     QStringLiteral("Introduzca el número de teléfono\r(0 para desactivar):") + QStringLiteral("\r") +
                         QStringLiteral("(Es recomendable anteponer el código de país)"),
                     numero, false, false))
        return;
    // Blanks around the number are dropped before the tests, so " 0 " still means removal and an
    // answer of blanks alone does nothing.
    numero = numero.trimmed();
    if (numero.isEmpty())
        return;
    QPointer<TFormDetalle> yo(this);
    const QString desvios = detT("Numero de desvíos");
    // Only the exact text "0" removes forwarding; a number such as "0034600" is not equal to it
    // and is recorded as a destination.
    if (numero == QLatin1String("0")) {
        // Removing forwarding never bothers the operator with a failure.
        Solicitar([](TModem& t) { return t.QuitarDesvios(); },
                  [yo, desvios](bool exito) {
                      if (yo && exito)
                          yo->Label_desvios->setText(desvios + QStringLiteral(":"));
                  },
                  false);
        return;
    }
    // On success the label shows the typed number at once; on failure it keeps its previous text.
    Solicitar([numero](TModem& t) { return t.GrabarDesvios(numero); },
              [yo, desvios, numero](bool exito) {
                  if (yo && exito)
                      yo->Label_desvios->setText(desvios + QStringLiteral(": ") + numero);
              });
}

// The state is not checked here: the button is enabled only when idle, and Solicitar reports a
// terminal that has stopped being available. An empty answer ends without a request.
void TFormDetalle::BCentroSMSClick()
{
    QString numero;
    if (!::Preguntar(detT("Número") + QStringLiteral(" ") + detT("Centro SMS"), QStringLiteral("Introduzca el número de teléfono:"),
                     numero, false, false))
        return;
    numero = numero.trimmed();
    if (numero.isEmpty())
        return;
    QPointer<TFormDetalle> yo(this);
    Solicitar([numero](TModem& t) { return t.GrabarCentroSMS(numero); },
              [yo, numero](bool exito) {
                  if (yo && exito)
                      yo->label_centrosms->setText(detT("Centro SMS") + QStringLiteral(": ") + numero);
              });
}

void TFormDetalle::BResetDTRClick()
{
    TModem* m = modem_.data();
    if (!m)
        return;
    try {
        // Any answer other than yes leaves before the event is written or the reset is ordered.
        if (MostrarMensaje(QStringLiteral("¿Resetear terminal?") + QStringLiteral("\r\n") + QStringLiteral("¿Está seguro?"), 1, 1) !=
            RespuestaMensaje::Si)
            return;
        // Recorded before the order is given, so the event log shows that the operator asked for
        // the reset, with the port that identifies the terminal.
        EscribirEvento(ConexionPrincipal(), 0, 0, TipoEvento::FalloTecnico,
                       m->puerto() + QStringLiteral(": ") + QStringLiteral("Reset ordenado por el usuario"), QString());
        // The reset runs on the terminal's side with no receiver and no reply, so this window is
        // not told how it ended; changes arrive through the usual refresh.
        m->Encargar(nullptr, [](TModem& t) {
            t.ResetearDTR(true);
            return QVariant();
        });
    } catch (...) {
    }
}

void TFormDetalle::BRolesClick()
{
    TModem* m = modem_.data();
    if (!m)
        return;
    // The dialog starts from the roles known at this moment, and the SIM's number in its title
    // tells the operator which line is being changed.
    const DatosTerminal d = m->Datos();
    TFormRolTerm dialogo(d.roles, this);
    dialogo.setWindowTitle(dialogo.windowTitle() + QStringLiteral(" ") + d.numeroSIM);
    if (ServicioDialogos::actual().ejecutar(dialogo) != QDialog::Accepted)
        return;
    const int roles = dialogo.Roles();
    // This request goes through Encargar and not Solicitar, so the pending count is kept by hand:
    // one up here, one down in the reply.
    ++pendientes_;
    QPointer<TFormDetalle> yo(this);
    m->Encargar(
        this,
        [roles](TModem& t) {
            t.DefinirRoles(roles);
            return QVariant(true);
        },
        [yo](const QVariant&) {
            if (!yo)
                return;
            --yo->pendientes_;
            // Reading the data again updates the roles hint, which appears or disappears with the
            // value 255.
            yo->RefrescarDetalle();
        });
}

void TFormDetalle::BPinOFFClick()
{
    TModem* m = modem_.data();
    if (!m)
        return;
    try {
        // With a SIM problem the same button serves to enter the PIN or PUK. It has to be tested
        // before the idle check, which would otherwise reject this state.
        if (m->EstadoModem() == EstadoTerminal::ProblemaSIM) {
            m->SolicitarPinPuk();
            return;
        }
        if (m->EstadoModem() != EstadoTerminal::Reposo) {
            MostrarMensaje(QString::fromUtf8(kDetNoDisponible), 1, 0);
            return;
        }
        // The PIN use is read again here because it may have changed since the refresh that
        // enabled the button.
        if (m->Datos().usa_pin)
            m->SolicitarDesactivarPin();
        else
            MostrarMensaje(QStringLiteral("El terminal no tiene activado el PIN."), 0, 0);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en BPinOFFClick:\r") + QString::fromUtf8(e.what()));
    }
}

void TFormDetalle::BComandoATClick()
{
    TModem* m = modem_.data();
    if (!m)
        return;
    // The console is built once as a child of this window and reused for later terminals, so its
    // signals are connected only here; connecting at each click would run the handlers several
    // times.
    if (!FormComandoAT) {
        FormComandoAT = new TFormComandoAT(this);
        connect(FormComandoAT, &TFormComandoAT::Cerrada, this, [this](int i) {
            // The flag is cleared for any index, because the console is closed whichever terminal
            // it was bound to. The refresh is limited to the terminal shown now and enables the
            // coverage box again if its state allows.
            consolaAbierta_ = false;
            if (i == indice)
                RefrescarDetalle();
        });
        connect(FormComandoAT, &TFormComandoAT::UsoPinLeido, this, [this](int i, bool usaPin) {
            // The console may still be bound to a terminal other than the one shown here; its PIN
            // use must not be painted over this one's.
            if (i == indice)
                PonerUsoPin(usaPin, false);
        });
    }
    FormComandoAT->AsignarTerminal(m);
    // The flag keeps later refreshes from enabling the box, and the next line disables it at once
    // without waiting for one of them.
    consolaAbierta_ = true;
    Check_cob->setEnabled(false);
    FormComandoAT->show();
    FormComandoAT->raise();
}

void TFormDetalle::BComandosClick()
{
    TModem* m = modem_.data();
    if (!m)
        return;
    // Created on first use and then kept; the caption and the text are set again at each opening
    // because the terminal may have changed.
    if (!Form_Comandos) {
        Form_Comandos = new QDialog(this);
        Form_Comandos->setObjectName(QStringLiteral("Form_Comandos"));
        memoComandos = new QPlainTextEdit(Form_Comandos);
        memoComandos->setObjectName(QStringLiteral("memo"));
        memoComandos->setReadOnly(true);
        memoComandos->setStyleSheet(QStringLiteral("color: black;"));
        memoComandos->document()->setDocumentMargin(5);
        auto* capa = new QVBoxLayout(Form_Comandos);
        capa->addWidget(memoComandos);
        Form_Comandos->resize(520, 420);
    }
    Form_Comandos->setWindowTitle(QStringLiteral("Comandos de inicialización en %1").arg(m->puerto()));
    RecargarComandos();
    Form_Comandos->show();
    Form_Comandos->raise();
}

void TFormDetalle::RecargarComandos()
{
    // Does nothing until the list window has been created and while no terminal is bound.
    if (!memoComandos || !modem_)
        return;
    memoComandos->setPlainText(modem_->ListaComandos().join(QLatin1Char('\n')));
    // Replacing the text returns the view to the top, so it is moved to the end, where the newest
    // commands are while the terminal connects.
    memoComandos->verticalScrollBar()->setValue(memoComandos->verticalScrollBar()->maximum());
}

// A double click on the number or on the CCID reads the SIM's number again. Both notices are off,
// so an unavailable terminal leaves the window unchanged and says nothing.
void TFormDetalle::Label_numeroDblClick()
{
    Solicitar(
        [](TModem& t) {
            t.LeerNumeroSIM_Public();
            // The job always reports success; the result is seen through the refresh, which shows
            // whatever number the terminal now holds.
            return true;
        },
        [this](bool) { RefrescarDetalle(); }, false, false);
}

void TFormDetalle::Check_cobClick()
{
    if (!Check_cob->isChecked()) {
        cobert->setText(QStringLiteral("OFF"));
        detColor(cobert, "gray");
        indic_cob->setValue(0);
    } else {
        RefrescarDetalle();
    }
}

}  // namespace central
