/*
 * Runs a guided check of a connected reader and turns the result into a text report to mail to
 * support. A run reads the header from the reader's memory, fills the labels, lets a V5 reader
 * test itself, compares its clock with the PC's and may then set that clock. Two paths meet here:
 * the run blocks in waits while the link code hands the reader's messages to the window, and both
 * share the state of serie_out, which the closing message sets back to 0. Events are processed
 * during the waits, so a stop request is a flag that the run tests between steps. The report is
 * built from the labels and the list, so it shows what the screen shows.
 */
#include "kormant/readers/form_test_gsm.h"

#include "kormant/readers/busqueda_interfaz.h"
#include "kormant/readers/captura.h"
#include "kormant/readers/comandos_lector.h"
#include "kormant/readers/enlace_lector.h"
#include "kormant/readers/form_modo_continuo.h"
#include "kormant/readers/interfaz_tm.h"
#include "kormant/core/ajustes_config.h"
#include "platform/archivo_ini.h"
#include "shared/bd.h"
#include "shared/codec_lectores.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/red.h"
#include "shared/soporte_sistema.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const QString kSeccionTestGSM = QStringLiteral("test_kororva");
// Also works as a marker: TextoInforme compares the password label with this text to tell a value
// that was not read from one that was.
const QString kSinValorTestGSM = QStringLiteral("---");
const QString kFalloTestGSM = QStringLiteral("FALLO");
// Over UDP a reader answers at most this many header bytes in one frame.
constexpr int kCabeceraMaximaUDPTestGSM = 242;

// A header read from the reader: addresses past what was read give 0.
struct testgsm_Cabecera {
    // A reference, not a copy: the array must outlive this view. Both users build it over their
    // own parameter.
    const QByteArray& d;
    quint8 b(int a) const { return a >= 0 && a < d.size() ? static_cast<quint8>(d.at(a)) : 0; }
    // Low byte first: 0x34 at a and 0x12 at a+1 give 0x1234. dw joins two such words, the lower
    // address being the low half.
    int w(int a) const { return b(a) | (b(a + 1) << 8); }
    quint32 dw(int a) const { return quint32(w(a)) | (quint32(w(a + 2)) << 16); }
    // Characters a..a+n-1, up to the first zero byte, trimmed.
    QString texto(int a, int n) const
    {
        QString t;
        for (int i = 0; i < n; ++i) {
            // Past the end b() gives 0, so a field cut off by a short header ends there instead of
            // reading out of bounds.
            const quint8 c = b(a + i);
            if (c == 0)
                break;
            t.append(QChar(ushort(c)));
        }
        return t.trimmed();
    }
};

// Adds a titled row whose value label starts as "---". The names passed begin with "Label_", the
// prefix BComenzarClick looks for to reset values before a run; a value label named otherwise
// would keep the data of the previous reader.
QLabel* testgsm_Valor(QWidget* padre, QFormLayout* capa, const char* nombre, const QString& titulo)
{
    auto* l = new QLabel(kSinValorTestGSM, padre);
    l->setObjectName(QLatin1String(nombre));
    capa->addRow(titulo, l);
    return l;
}

QString testgsm_Fecha(const QDateTime& t) { return t.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")); }

// The GPRS password is a secret of the installation: the diagnosis, which is
// made to be sent out, says only whether there is one. It is read and
// changed on the remote-download parameters screen.
QString testgsm_Secreto(const QString& t) { return t.isEmpty() ? t : QStringLiteral("****"); }
}  // namespace

TFormTestGSM::TFormTestGSM(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormTestGSM"));
    setWindowTitle(QStringLiteral("Diagnóstico de lectores Korvanel"));
    auto* principal = new QVBoxLayout(this);
    auto* arriba = new QHBoxLayout;
    GroupBox1 = new QGroupBox(QStringLiteral("Datos del lector"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* f1 = new QFormLayout(GroupBox1);
    Label_numero = testgsm_Valor(GroupBox1, f1, "Label_numero", QStringLiteral("Número:"));
    Label_nombre = testgsm_Valor(GroupBox1, f1, "Label_nombre", QStringLiteral("Nombre:"));
    Label_tipo = testgsm_Valor(GroupBox1, f1, "Label_tipo", QStringLiteral("Tipo:"));
    Label_version = testgsm_Valor(GroupBox1, f1, "Label_version", QStringLiteral("Versión:"));
    Label_captura = testgsm_Valor(GroupBox1, f1, "Label_captura", QStringLiteral("Ult. Captura:"));
    Label_rom = testgsm_Valor(GroupBox1, f1, "Label_rom", QStringLiteral("ROM:"));
    Label_inic = testgsm_Valor(GroupBox1, f1, "Label_inic", QStringLiteral("Pos. Inic:"));
    Label_puntero = testgsm_Valor(GroupBox1, f1, "Label_puntero", QStringLiteral("Puntero:"));
    Label_continuo = testgsm_Valor(GroupBox1, f1, "Label_continuo", QStringLiteral("Modo cont:"));
    Label_capturas = testgsm_Valor(GroupBox1, f1, "Label_capturas", QStringLiteral("Lecturas:"));
    Label_hora = testgsm_Valor(GroupBox1, f1, "Label_hora", QStringLiteral("Fecha hora:"));
    Label_contador = testgsm_Valor(GroupBox1, f1, "Label_contador", QStringLiteral("Cont. abs:"));
    Label_bateria = testgsm_Valor(GroupBox1, f1, "Label_bateria", QStringLiteral("Batería:"));
    Label_modogen = testgsm_Valor(GroupBox1, f1, "Label_modogen", QStringLiteral("Modo genérico:"));
    arriba->addWidget(GroupBox1);
    GroupBox3 = new QGroupBox(QStringLiteral("Datos de descarga remota"), this);
    GroupBox3->setObjectName(QStringLiteral("GroupBox3"));
    auto* f3 = new QFormLayout(GroupBox3);
    Label_tel1 = testgsm_Valor(GroupBox3, f3, "Label_tel1", QStringLiteral("Tel. GSM 1:"));
    Label_tel2 = testgsm_Valor(GroupBox3, f3, "Label_tel2", QStringLiteral("Tel. GSM 2:"));
    Label_gprs_csd = testgsm_Valor(GroupBox3, f3, "Label_gprs_csd", QStringLiteral("Modo datos GSM:"));
    Label_apn = testgsm_Valor(GroupBox3, f3, "Label_apn", QStringLiteral("APN (GPRS):"));
    Label_ip = testgsm_Valor(GroupBox3, f3, "Label_ip", QStringLiteral("IP/DNS (GPRS):"));
    Label_puerto = testgsm_Valor(GroupBox3, f3, "Label_puerto", QStringLiteral("Puerto (GPRS):"));
    Label_user = testgsm_Valor(GroupBox3, f3, "Label_user", QStringLiteral("Usuario (GPRS):"));
    Label_pass = testgsm_Valor(GroupBox3, f3, "Label_pass", QStringLiteral("Contraseña (GPRS):"));
    Label_imei = testgsm_Valor(GroupBox3, f3, "Label_imei", QStringLiteral("IMEI:"));
    Label_ccid = testgsm_Valor(GroupBox3, f3, "Label_ccid", QStringLiteral("CCID:"));
    Label_cob = testgsm_Valor(GroupBox3, f3, "Label_cob", QStringLiteral("Ult. cobertura:"));
    Label_ceer_net = testgsm_Valor(GroupBox3, f3, "Label_ceer_net", QStringLiteral("CEER/CEERNET:"));
    Label26 = new QLabel(QStringLiteral("Max. Online:"), GroupBox3);
    Label26->setObjectName(QStringLiteral("Label26"));
    Label_max = new QLabel(kSinValorTestGSM, GroupBox3);
    Label_max->setObjectName(QStringLiteral("Label_max"));
    f3->addRow(Label26, Label_max);
    Label_v_gsm = testgsm_Valor(GroupBox3, f3, "Label_v_gsm", QStringLiteral("Módulo GSM:"));
    arriba->addWidget(GroupBox3);
    GroupBox2 = new QGroupBox(QStringLiteral("Diagnóstico"), this);
    GroupBox2->setObjectName(QStringLiteral("GroupBox2"));
    auto* v2 = new QVBoxLayout(GroupBox2);
    CheckListBox1 = new QListWidget(GroupBox2);
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    v2->addWidget(CheckListBox1);
    arriba->addWidget(GroupBox2);
    principal->addLayout(arriba);

    auto* medio = new QHBoxLayout;
    image_reader = new QLabel(this);
    image_reader->setObjectName(QStringLiteral("image_reader"));
    // A child of the photo label, so the picture of the part under test is drawn on top of the
    // reader's photo. It stays hidden until Evento_test has something to show.
    Image_sup = new QLabel(image_reader);
    Image_sup->setObjectName(QStringLiteral("Image_sup"));
    Image_sup->setVisible(false);
    medio->addWidget(image_reader);
    auto* ayuda = new QLabel(QStringLiteral("Asegúrese de tener el lector en conexión con el PC.\r\nCompruebe que la secuencia mostrada en el "
                                            "gráfico coincide con la que realiza el lector."),
                             this);
    ayuda->setObjectName(QStringLiteral("Label_ayuda"));
    medio->addWidget(ayuda, 1);
    principal->addLayout(medio);
    Label_paso = new QLabel(this);
    Label_paso->setObjectName(QStringLiteral("Label_paso"));
    principal->addWidget(Label_paso);
    Check_apagar = new QCheckBox(QStringLiteral("Apagar el lector al finalizar"), this);
    Check_apagar->setObjectName(QStringLiteral("Check_apagar"));
    Check_apagar->setChecked(true);
    principal->addWidget(Check_apagar);
    auto* botones = new QHBoxLayout;
    auto boton = [this, botones](const char* nombre, const QString& texto, const char* glifo) {
        auto* b = new QPushButton(texto, this);
        b->setObjectName(QLatin1String(nombre));
        // Push buttons in a dialog are auto-default, so Enter could otherwise press one of them
        // without a click.
        b->setAutoDefault(false);
        QPixmap p;
        if (CargarImagen(p, QLatin1String(glifo)))
            b->setIcon(p);
        botones->addWidget(b);
        return b;
    };
    BComenzar = boton("BComenzar", QStringLiteral("Comenzar Test"), "bexecute");
    // The checked state doubles as the "test running" mark: BComenzarClick sets it, Terminar
    // clears it and BPararClick ignores clicks without it.
    BComenzar->setCheckable(true);
    BParar = boton("BParar", QStringLiteral("Parar"), "bstop");
    BParar->setEnabled(false);
    BInforme = boton("BInforme", QStringLiteral("Enviar informe a Korvanel"), "bemail");
    botones->addStretch(1);
    BSalir = boton("BSalir", QStringLiteral("Salir"), "bexit");
    principal->addLayout(botones);

    connect(BComenzar, &QPushButton::clicked, this, [this] { BComenzarClick(); });
    connect(BParar, &QPushButton::clicked, this, [this] { BPararClick(); });
    connect(BInforme, &QPushButton::clicked, this, [this] { BInformeClick(); });
    connect(BSalir, &QPushButton::clicked, this, &QDialog::accept);

    QImage lector;
    if (CargarImagenJPG(lector, QStringLiteral("JTESTORVA_READER")))
        image_reader->setPixmap(QPixmap::fromImage(lector));
    TraducirFormulario(this);
    AjustarEstiloFormulario(this);
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    // Without a stored position the window keeps its default placement.
    if (ini.existeClave(kSeccionTestGSM, QStringLiteral("Left")))
        RestaurarPosicionVentana(this, ini, kSeccionTestGSM);
    Check_apagar->setChecked(ini.leerBool(kSeccionTestGSM, QStringLiteral("Check_apagar"), true));

    // The frame receiver hands the reader's self-test messages to this window.
    avisos_enlace.eventoTestGSM = [this](const QString& cad) { Evento_test(cad); };
}

// The callback holds a raw pointer to this window; left in place, the next self-test message would
// call into a destroyed object.
TFormTestGSM::~TFormTestGSM() { avisos_enlace.eventoTestGSM = nullptr; }

// Accept, reject and closing the window end up here, so this is the one place that releases the
// port and stores the settings. A failure to write them is swallowed, so that it cannot keep the
// dialog from closing.
void TFormTestGSM::done(int r)
{
    CerrarSerie();
    RestablecerVigilancia();
    try {
        ArchivoIni ini(RutaIniPrograma());
        ini.cargar();
        GuardarPosicionVentana(this, ini, kSeccionTestGSM, true);
        ini.escribirBool(kSeccionTestGSM, QStringLiteral("Check_apagar"), Check_apagar->isChecked());
        ini.guardar();
    } catch (...) {
    }
    QDialog::done(r);
}

// Shows the step and processes pending events, so that the text is painted while the run blocks.
// Button clicks are also handled inside this call, which means parar_ may have changed by the time
// it returns.
void TFormTestGSM::PonerPaso(const QString& texto)
{
    Label_paso->setText(TextoEnLineas(TextoTraducido(texto)));
    QCoreApplication::processEvents();
}

bool TFormTestGSM::Detenido() const { return parar_; }

void TFormTestGSM::BPararClick()
{
    if (!BComenzar->isChecked())
        return;
    // The flag is set before the wait is ended, so that the code which resumes after the wait
    // already finds Detenido() true and reports a stop, not a failure.
    parar_ = true;
    DetenerEspera();
}

// Adds a result to the list. The tick is the verdict that TextoInforme reads later, not just
// decoration.
void TFormTestGSM::AnadirPrueba(const QString& texto, bool correcta)
{
    auto* item = new QListWidgetItem(TextoTraducido(texto), CheckListBox1);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(correcta ? Qt::Checked : Qt::Unchecked);
}

// Handles one self-test message, recognised by the keyword it contains. It stops the watch timer,
// puts the normal interval back, records the result and starts the timer again if an answer is
// still awaited, so the time limit applies to the silence between messages and not to the whole
// test.
void TFormTestGSM::Evento_test(const QString& cad)
{
    QTimer& vigilancia = Timer_reset();
    vigilancia.stop();
    EstablecerIntervaloVigilancia(tiempos_enlace.vigilanciaSerie);
    Image_sup->clear();
    auto imagen = [this](const char* nombre) {
        QImage i;
        if (CargarImagenJPG(i, QLatin1String(nombre)))
            Image_sup->setPixmap(QPixmap::fromImage(i));
        Image_sup->setVisible(true);
    };
    const bool ok = cad.contains(QLatin1String("OK"));
    // The beep and the lights carry no verdict: the message says that the reader has reached that
    // step, so it is listed as passed on arrival, and the user compares the picture with the real
    // reader. The EEPROM, ROM and GSM messages do carry one, as "OK" in the text.
    if (cad.contains(QLatin1String("SPITIDO"))) {
        AnadirPrueba(QStringLiteral("Pitido"), true);
    } else if (cad.contains(QLatin1String("SLEDROJO"))) {
        imagen("JTESTORVA_REDLED");
        AnadirPrueba(QStringLiteral("Indicador Activación (luz roja)"), true);
    } else if (cad.contains(QLatin1String("SLEDVERDE"))) {
        imagen("JTESTORVA_GREENLED");
        AnadirPrueba(QStringLiteral("Indicador Lectura (luz verde)"), true);
    } else if (cad.contains(QLatin1String("SLEDMEMORIA"))) {
        imagen("JTESTORVA_MEMFULL");
        AnadirPrueba(QStringLiteral("Indicador de Memoria LLena (led rojo)"), true);
    } else if (cad.contains(QLatin1String("SLEDBATERIA"))) {
        imagen("JTESTORVA_LOWBATT");
        AnadirPrueba(QStringLiteral("Indicador de Batería Baja (led rojo)"), true);
        PonerPaso(QStringLiteral("Comprobando EEPROM ..."));
    } else if (cad.contains(QLatin1String("SEEPROM"))) {
        imagen("JTESTORVA_EEPROM");
        AnadirPrueba(QStringLiteral("Test de memoria EEPROM") + (ok ? QStringLiteral(": OK") : QStringLiteral(": ") + kFalloTestGSM), ok);
        PonerPaso(QStringLiteral("Comprobando ROM ..."));
    } else if (cad.contains(QLatin1String("SDS1904"))) {
        imagen("JTESTORVA_ROM");
        AnadirPrueba(QStringLiteral("Test de ROM Interna (T.M.)") + (ok ? QStringLiteral(": OK") : QStringLiteral(": ") + kFalloTestGSM), ok);
    } else if (cad.contains(QLatin1String("STESTGSM"))) {
        imagen("JTESTORVA_GSM");
        // This step gets a longer silence than the others. The next message restores the normal
        // interval at the top of this method.
        EstablecerIntervaloVigilancia(25000);
        PonerPaso(QStringLiteral("Comprobando módulo GSM") + QStringLiteral(" ..."));
    } else if (cad.contains(QLatin1String("SGSM"))) {
        // Three outcomes: "OK" passes; "NO" means there is no module and is listed as passed;
        // anything else is listed as a failure if the header says that the reader has GSM, and is
        // ignored otherwise. This relies on Rellenar having set lector_.gsm before the self-test
        // starts.
        if (ok)
            AnadirPrueba(QStringLiteral("Test de módulo GSM") + QStringLiteral(": OK"), true);
        else if (cad.contains(QLatin1String("NO")))
            AnadirPrueba(QStringLiteral("Test de módulo GSM") + QStringLiteral(": ") + TextoTraducido(QStringLiteral("No tiene")), true);
        else if (lector_.gsm)
            AnadirPrueba(QStringLiteral("Test de módulo GSM") + QStringLiteral(": ") + kFalloTestGSM, false);
    } else if (cad.contains(QLatin1String("SFINTEST"))) {
        Image_sup->setVisible(false);
        // State 0 is what Diagnosticar takes as a completed self-test once its wait returns.
        // Returning here also leaves the watch timer stopped, as no further message is expected.
        if (serie_out.estado > 0)
            serie_out.estado = 0;
        return;
    }
    QCoreApplication::processEvents();
    // Tested after the events have been processed, because a handler run there may have ended the
    // wait; the timer must not be started again in that case.
    if (serie_out.estado > 0)
        vigilancia.start();
}

void TFormTestGSM::BComenzarClick()
{
    // A click toggles a checkable button, so the mark is set explicitly instead of relying on the
    // toggle.
    BComenzar->setChecked(true);
    if (instalacion.PortNum <= 0) {
        MostrarMensaje(TextoSinComunicacionInterfaz(), 1, 0);
        BComenzar->setChecked(false);
        return;
    }
    parar_ = false;
    RestablecerVigilancia();
    PonerPaso(QStringLiteral("Accediendo al lector ..."));
    BParar->setEnabled(true);
    BInforme->setEnabled(false);
    // Paired with restoreOverrideCursor in Terminar. From here on the method must reach Terminar,
    // which is why exceptions from the run are caught below and turned into a failure.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    CheckListBox1->clear();
    // Resets by name prefix. The row titles made by the form layout have no object name and
    // Label26 lacks the underscore, so captions are left alone.
    for (QGroupBox* g : {GroupBox1, GroupBox3})
        for (QLabel* l : g->findChildren<QLabel*>())
            if (l->objectName().startsWith(QLatin1String("Label_")))
                l->setText(kSinValorTestGSM);
    Fin fin = Fin::Fallo;
    try {
        fin = Diagnosticar();
    } catch (...) {
        fin = Fin::Fallo;
    }
    Terminar(fin);
}

// The run itself, as a chain of steps that each need the previous ones: type, header length, first
// clock reading, whole header, self-test, remote data, second clock reading, clock setting. It
// returns how it ended and leaves the cleaning up to Terminar, so an early return needs no cleanup
// of its own.
TFormTestGSM::Fin TFormTestGSM::Diagnosticar()
{
    lector_ = TLector{};
    online_ = false;
    // Stopping a wait makes the read in progress fail, so a failure seen after a stop request is
    // reported as Detenido.
    auto fin = [this](Fin f) { return Detenido() ? Fin::Detenido : f; };
    if (!conexion_udp) {
        BuscarRoms();
        if (!RomVacia(tabla_roms.ds1994))
            return fin(Fin::Fallo);   // a touch-memory reader has no self-test
    }
    if (!LeerPaqueteDatos(0, 2, false))
        return fin(Fin::Fallo);
    // The bytes read start at info[1], not info[0]. The two type letters are stored XORed with the
    // header mask, indexed from 0.
    lector_.tipo = QString(QChar(ushort(serie_in.info[1] ^ MascaraCabecera(0)))) + QChar(ushort(serie_in.info[2] ^ MascaraCabecera(1)));
    const bool v5 = lector_.tipo == QLatin1String("V5");
    const bool np = lector_.tipo == QLatin1String("NP");
    if (!v5 && !np) {
        MostrarMensaje(QStringLiteral("Esta opción no está disponible para el lector conectado."), 1, 0);
        lector_.tipo.clear();
        return fin(Fin::Fallo);
    }
    if (!LeerPaqueteDatos(5, 1, false))
        return fin(Fin::Fallo);
    // The byte at address 5 is where the records begin, and so also the length of the header. The
    // later full read uses it as its size.
    lector_.inic = serie_in.info[1];
    // Over UDP the length is cut to what fits in one frame: 250 becomes 242, while 200 stays as it
    // is. Fields beyond the cut then read as 0.
    if (conexion_udp)
        lector_.inic = qMin(lector_.inic, kCabeceraMaximaUDPTestGSM);
    if (Detenido())
        return Fin::Detenido;
    // The PC time is taken and the interval timer started just before the reader's clock is read.
    // Anything slow placed between these lines would count as a clock error.
    relojPC1_ = relojPC ? relojPC() : Ahora();
    intervaloPC_.start();
    if (!LeerReloj(relojLector1_))
        return fin(Fin::Fallo);
    lector_.fechahora = relojLector1_;
    lector_.fechahoracaptura = relojPC1_;
    if (Detenido())
        return Fin::Detenido;
    // A length of 0 is refused here: there would be no header to read, and the record count is
    // worked out from this position.
    if (!LeerROM() || lector_.inic <= 0 || !LeerPaqueteDatos(0, lector_.inic, false))
        return fin(Fin::Fallo);
    // A deep copy: serie_in is reused by the next read, while the header is still needed after the
    // self-test.
    QByteArray cabecera(reinterpret_cast<const char*>(serie_in.info + 1), lector_.inic);
    Rellenar(cabecera);

    if (v5 && !Detenido()) {
        PonerPaso(QStringLiteral("Comprobando indicadores") + QStringLiteral(" ..."));
        // Sends the self-test order and waits with state 1. Evento_test receives the messages
        // meanwhile and sets the state to 0 at the closing one, so any other state after the wait
        // means that the test did not finish. The stop request is looked at first, because it also
        // leaves the test unfinished.
        serie_out.poner(QByteArray(1, 'S'));
        serie_out.estado = 1;
        TXSerie(serie_out);
        EsperarRespuesta(1, 50);
        if (Detenido())
            return Fin::Detenido;
        if (serie_out.estado != 0)
            return Fin::Fallo;
    } else if (np) {
        // This type is sent no self-test order; the run just pauses, in short sleeps with event
        // processing so that the stop button keeps working.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < pausaNP && !Detenido()) {
            QThread::msleep(20);
            QCoreApplication::processEvents();
        }
    }
    if (Detenido())
        return Fin::Detenido;

    // Reads the header again after the test or pause, to pick up what the reader may have changed
    // in it. Older versions are skipped because Rellenar would not mark them as GSM whatever their
    // flag says: a V5 at 58 is below its limit of 60. A V5 already known to have GSM keeps the
    // first copy.
    if ((v5 && !lector_.gsm && lector_.version >= 60) || (np && lector_.version >= 40)) {
        if (!LeerPaqueteDatos(0, lector_.inic, false))
            return fin(Fin::Fallo);
        cabecera = QByteArray(reinterpret_cast<const char*>(serie_in.info + 1), lector_.inic);
        Rellenar(cabecera);
    }
    DatosRemotos(cabecera);

    // Lets time pass between the two clock readings. With the 1 second tolerance below, a stopped
    // clock is noticed only when the PC has counted at least 2 whole seconds.
    QElapsedTimer pausa;
    pausa.start();
    while (pausa.elapsed() < pausaReloj && !Detenido()) {
        QThread::msleep(10);
        QCoreApplication::processEvents();
    }
    if (Detenido())
        return Fin::Detenido;
    PonerPaso(QStringLiteral("Comprobando reloj interno") + QStringLiteral(" ..."));
    // Taken before the second clock reading, as the timer was started before the first, so both
    // intervals run from the start of one read to the start of the other.
    const qint64 pcMs = transcurridoPC ? transcurridoPC() : intervaloPC_.elapsed();
    QDateTime reloj2;
    if (!LeerReloj(reloj2))
        return fin(Fin::Fallo);
    const qint64 lectorSeg = SegundosEntre(relojLector1_, reloj2);
    const qint64 pcSeg = pcMs / 1000;
    // Both sides are in whole seconds, so they may differ by 1 through rounding alone. With 5400
    // ms on the PC, counted as 5, a reader that advanced 4 to 6 seconds passes and one that
    // advanced 7 fails.
    if (qAbs(lectorSeg - pcSeg) <= 1) {
        AnadirPrueba(QStringLiteral("Reloj Interno") + QStringLiteral(": OK"), true);
    } else {
        AnadirPrueba(QStringLiteral("Reloj Interno") + QStringLiteral(": ") + kFalloTestGSM, false);
        MostrarMensaje(QStringLiteral("El reloj del lector está parado o avanza a un ritmo anormal.\rVuelva a efectuar el Test cuando haya "
                                      "concluido."),
                       1, 0);
        // Makes Terminar leave the reader switched on, since the user has just been asked to
        // repeat the test.
        Check_apagar->setChecked(false);
    }
    if (Detenido())
        return Fin::Detenido;
    // Must come after the comparison: setting the clock between the two readings would spoil the
    // measured interval.
    if (Configuracion().check_sincro_lector)
        SincronizarRelojLector();
    if (Detenido())
        return Fin::Detenido;
    if (lector_.continuo && !online_)
        AvisarModoContinuo(this);
    return Fin::Completado;
}

// Decodes the general part of the header into lector_ and the first group of labels. The type, the
// header length, the ROM and the first clock reading must already be there. It may run twice in
// one test, so it overwrites values and accumulates nothing.
void TFormTestGSM::Rellenar(const QByteArray& datos)
{
    const testgsm_Cabecera c{datos};
    const bool v5 = lector_.tipo == QLatin1String("V5");
    lector_.modo = c.b(2);
    lector_.flag = c.b(3);
    lector_.version = c.b(4);
    QString serie;
    // The serial number uses the same mask as the type letters, starting again at index 0 for
    // address 6.
    for (int i = 0; i < 4; ++i)
        serie.append(QChar(ushort(c.b(6 + i) ^ MascaraCabecera(i))));
    lector_.nserie = serie;
    lector_.numero = c.w(12);
    lector_.ptr = c.w(10);
    // The version is stored in tenths: 71 is shown as "7.10". The comparisons in this file use the
    // raw number.
    Label_version->setText(QString::asprintf("%5.2f", lector_.version / 10.0).trimmed());
    Label_numero->setText(lector_.nserie + QStringLiteral("#") + QString::number(lector_.numero));
    // The serial and number come from the reader: they go to the database as values.
    try {
        // A reader that is not in the table keeps "---" as its name and shows "Nunca" as its last
        // capture. A database error is reported and the rest of the header is still decoded.
        QSqlQuery q = Ejecutar(ConexionPrincipal(), QStringLiteral("select name, lastcap\nfrom readers\nwhere series = ?\nand code = ?"),
                               {lector_.nserie, lector_.numero});
        if (Siguiente(q)) {
            lector_.nombre = TextoBD(q.value(0));
            Label_nombre->setText(lector_.nombre);
            Label_captura->setText(q.value(1).isNull() ? TextoTraducido(QStringLiteral("Nunca")) : testgsm_Fecha(FechaHoraBD(q.value(1))));
        } else {
            Label_captura->setText(TextoTraducido(QStringLiteral("Nunca")));
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en TFormTestGSM:\r\n") + e.texto());
    }
    lector_.bt = v5 && (lector_.flag & 0x04);
    // The GSM flag counts only from a given version, 60 for V5 and 40 for the other type; below
    // that the bit is ignored.
    lector_.gsm = (lector_.flag & 0x08) && ((v5 && lector_.version >= 60) || (!v5 && lector_.version >= 40));
    QString tipo = v5 ? QStringLiteral("Orva") : (lector_.flag & 0x40) ? QStringLiteral("Fichador BIO") : QStringLiteral("Fichador");
    if (lector_.bt)
        tipo += QStringLiteral(" BT");
    else if (lector_.gsm)
        tipo += QStringLiteral(" M2M");
    Label_tipo->setText(tipo);
    Label_rom->setText(RomVacia(tabla_roms.ds1994) ? kSinValorTestGSM : RomAHex(tabla_roms.ds1994.data()));
    Label_puntero->setText(QString::number(lector_.ptr));
    Label_inic->setText(QString::number(lector_.inic));
    Label_hora->setText(testgsm_Fecha(relojLector1_));
    // Decides the record size, 12 bytes instead of 8, so it must be set before the records are
    // counted.
    lector_.puntos_gen = v5 && lector_.version >= 71 && (lector_.modo & 0x08);
    lector_.longreg = lector_.puntos_gen ? 12 : 8;
    Label_modogen->setText(lector_.puntos_gen ? QStringLiteral("Si") : QStringLiteral("No"));
    // Bytes between the start of the records and the write pointer, divided by the record size:
    // pointer 1000 and start 200 give 100 records of 8 bytes, or 66 of 12. A pointer below the
    // start gives 0 instead of a negative count.
    lector_.lecturas = qMax(0, (lector_.ptr - lector_.inic) / lector_.longreg);
    Label_capturas->setText(QString::number(lector_.lecturas));
    lector_.continuo = lector_.modo & 0x01;
    Label_continuo->setText(TextoTraducido(lector_.continuo ? QStringLiteral("Activo") : QStringLiteral("No activo")));
    const quint32 contador = c.dw(44);
    // With the top bit set the value would turn negative as a signed number, so 0xFFFFFFFF is
    // taken as 0.
    lector_.contador_abs = (contador & 0x80000000u) ? 0 : qint32(contador);
    Label_contador->setText(QString::number(lector_.contador_abs));
}

// Decodes the remote-download part of the header, using the type, version and flags that Rellenar
// left in lector_. The fields read depend on the module: none leaves "---" throughout, Bluetooth
// gives the phones and the data mode, and GSM adds the rest.
void TFormTestGSM::DatosRemotos(const QByteArray& datos)
{
    const testgsm_Cabecera c{datos};
    const bool v5 = lector_.tipo == QLatin1String("V5");
    const int version = lector_.version;
    // Set before the early returns, because Diagnosticar uses it for any reader to decide on the
    // continuous mode warning.
    online_ = lector_.gsm && ((v5 && version >= 70) || !v5);
    lector_.online = online_;
    if (!lector_.bt && !lector_.gsm)
        return;
    // A phone field takes 15 bytes, 14 to 28 and 29 to 43. Spaces and control characters are
    // removed inside the number too, not just at its ends.
    auto telefono = [&c](int a) {
        QString t = c.texto(a, 15);
        t.remove(QRegularExpression(QStringLiteral("[\\x00-\\x20]")));
        return t;
    };
    Label_tel1->setText(telefono(14));
    Label_tel2->setText(telefono(29));
    if (lector_.bt)
        Label_gprs_csd->setText(QStringLiteral("CSD"));
    if (!lector_.gsm)
        return;
    const quint8 modo = lector_.modo;
    // From version 70 a V5 is shown as GPRS whatever its mode bit says; before that, bit 0x02
    // selects CSD. The other type uses bit 0x10 instead.
    if (v5)
        Label_gprs_csd->setText(version >= 70 || !(modo & 0x02) ? QStringLiteral("GPRS") : QStringLiteral("CSD"));
    else
        Label_gprs_csd->setText((modo & 0x10) ? QStringLiteral("CSD") : QStringLiteral("GPRS"));
    // A fresh read of one byte, not the header copy. If it fails or gives 0, the battery stays as
    // "---" and the run goes on.
    if (v5 && version >= 70 && LeerPaqueteDatos(56, 1, false)) {
        lector_.bateria = serie_in.info[1];
        if (lector_.bateria != 0)
            Label_bateria->setText(QString::number(lector_.bateria) + QStringLiteral("%"));
    }
    const bool tcp = v5 ? (version >= 70 || (modo & 0x04)) : (modo & 0x20);
    // The two types keep the same data at different addresses, so each branch has its own map; a
    // new field must be looked up in both.
    if (v5) {
        Label_apn->setText(c.texto(62, 30));
        Label_ip->setText(c.texto(130, 30));
        Label_puerto->setText(QString::number(c.w(160)) + (tcp ? QStringLiteral(" TCP") : QStringLiteral(" UDP")));
        Label_user->setText(c.texto(162, 15));
        Label_pass->setText(testgsm_Secreto(c.texto(177, 15)));
        // The module identifiers moved in version 66. IMEI and CCID follow each other and end just
        // before the server at 130 in both layouts: 92+15+23 and 96+15+19 both give 130.
        lector_.imei = version >= 66 ? c.texto(92, 15) : c.texto(96, 15);
        lector_.iccid = version >= 66 ? c.texto(107, 23) : c.texto(111, 19);
        lector_.cobertura = CoberturaPorcentaje(c.b(61));
        Label_ceer_net->setText(QString::number(c.b(54)) + QStringLiteral("/") + QString::number(c.b(55)));
        Label26->setText(TextoTraducido(QStringLiteral("Max. Online:")));
        if (version >= 70)
            Label_max->setText(QString::number(c.b(194)) + QStringLiteral(" min."));
        if (version >= 71)
            Label_v_gsm->setText(QStringLiteral("v.") + QChar(ushort(c.b(243))) + QChar(ushort(c.b(244))) + QChar(ushort(c.b(245))));
    } else {
        Label_apn->setText(c.texto(73, 30));
        Label_ip->setText(c.texto(141, 30));
        Label_puerto->setText(QString::number(c.w(65)) + (tcp ? QStringLiteral(" TCP") : QStringLiteral(" UDP")));
        Label_user->setText(c.texto(171, 15));
        Label_pass->setText(testgsm_Secreto(c.texto(186, 15)));
        lector_.imei = c.texto(103, 15);
        lector_.iccid = c.texto(118, 23);
        lector_.cobertura = CoberturaPorcentaje(c.b(49));
        Label_ceer_net->setText(QString::number(c.b(50)) + QStringLiteral("/") + QString::number(c.b(51)));
        // The row has a different meaning for this type, so its caption changes as well. Both
        // branches set it, because the window may test one type after the other.
        Label26->setText(TextoTraducido(QStringLiteral("Maxto:")));
        if (c.b(56) != 0) {
            lector_.maxto = c.w(55);
            Label_max->setText(QString::number(lector_.maxto));
        }
        if (version >= 47)
            Label_v_gsm->setText(QStringLiteral("v.") + QChar(ushort(c.b(249))) + QChar(ushort(c.b(250))) + QChar(ushort(c.b(251))));
    }
    Label_imei->setText(lector_.imei);
    Label_ccid->setText(lector_.iccid);
    Label_cob->setText(QString::number(lector_.cobertura) + QStringLiteral("%"));
}

// Sets the reader's clock from the PC's if the first pair of readings differed by more than the
// configured minutes. The label and the notice change only after the reader has accepted the
// order.
void TFormTestGSM::SincronizarRelojLector()
{
    const int umbral = Configuracion().diferencia_sincro;
    // Whole minutes are compared, and equal is not enough: with a threshold of 5, a difference of
    // 359 seconds counts as 5 and is left alone, while 360 counts as 6 and sets the clock.
    if (!relojLector1_.isValid() || qAbs(SegundosEntre(relojPC1_, relojLector1_)) / 60 <= umbral)
        return;
    const QDateTime ahora = Ahora();
    CeldasReloj celdas{};
    FechaASegundosReloj(instalacion.utc, celdas, ahora);
    QByteArray carga(1, 'A');
    // One byte per clock cell goes into the order, after the letter.
    for (quint16 v : celdas)
        carga.append(char(v & 0xFF));
    serie_out.poner(carga);
    serie_out.estado = 110;
    TXSerie(serie_out);
    EsperarRespuesta(110, 50);
    // State 0 after the wait means that the reader answered; otherwise the old time stays on
    // screen and the run goes on without a failure.
    if (serie_out.estado != 0)
        return;
    Label_hora->setText(testgsm_Fecha(ahora));
    // With a threshold of 0 the clock is set without a notice.
    if (umbral > 0)
        MostrarMensaje(QStringLiteral("El reloj del lector ha sido actualizado con el reloj del PC.\rPreocúpese de tener el reloj del PC en "
                                      "hora."),
                       0, 0);
}

// The common end of a run, whatever its outcome. The reader is switched off before the port is
// closed, because that order still needs the link, and the stop flag is cleared last so that the
// next run starts without it.
void TFormTestGSM::Terminar(Fin fin)
{
    // A stopped or failed self-test may leave the watch timer running.
    Timer_reset().stop();
    Image_sup->setVisible(false);
    if (Check_apagar->isChecked())
        DesconectarLector();
    CerrarSerie();
    QApplication::restoreOverrideCursor();
    // 0 completed, 1 stopped, 2 failed.
    resultado_ = fin == Fin::Completado ? 0 : fin == Fin::Detenido ? 1 : 2;
    QString texto;
    int tipo = 0;
    switch (fin) {
    case Fin::Detenido:
        texto = TextoTraducido(QStringLiteral("Detenido"));
        break;
    case Fin::Completado:
        texto = TextoTraducido(QStringLiteral("Test concluido."));
        break;
    case Fin::Fallo:
        texto = TextoTraducido(QStringLiteral("No se ha podido completar el test.")) + QStringLiteral("\r")
            + TextoTraducido(QStringLiteral("Compruebe que el lector está correctamente conectado el PC y encendido."));
        tipo = 1;
        break;
    }
    Label_paso->setText(TextoEnLineas(texto));
    MostrarMensaje(texto, tipo, 0);
    BParar->setEnabled(false);
    BComenzar->setChecked(false);
    BInforme->setEnabled(true);
    parar_ = false;
}

// Builds the report from the texts on screen, so it needs no connection and can be made after the
// port is closed. Contact and time come in as parameters, which makes the result depend on the
// window's contents and these two values.
QString TFormTestGSM::TextoInforme(const QString& contacto, const QDateTime& momento) const
{
    const QString fin = QStringLiteral("\r\n");
    const QString raya(20, QLatin1Char('-'));
    QString t = windowTitle() + fin + raya + fin + contacto + fin;
    const QString pass = Label_pass->text();
    // The label is already masked, and masking "****" again gives the same text; this keeps the
    // password out of the report even if the label were filled in another way. "---" passes
    // unchanged, so that a value not read does not look like a password that exists.
    const QString passInforme = pass == kSinValorTestGSM ? pass : testgsm_Secreto(pass);
    const QList<QPair<const char*, QString>> lineas = {
        {"Lector: ", Label_numero->text()},       {"Nombre: ", Label_nombre->text()},         {"Tipo: ", Label_tipo->text()},
        {"Versión: ", Label_version->text()},     {"ROM: ", Label_rom->text()},               {"Fecha hora: ", Label_hora->text()},
        {"Inic: ", Label_inic->text()},           {"Puntero: ", Label_puntero->text()},       {"Modo cont: ", Label_continuo->text()},
        {"Lecturas: ", Label_capturas->text()},   {"Cont. abs: ", Label_contador->text()},    {"U. captura: ", Label_captura->text()},
        {"Tel.1: ", Label_tel1->text()},          {"Tel.2: ", Label_tel2->text()},            {"Modo datos GSM: ", Label_gprs_csd->text()},
        {"APN GPRS: ", Label_apn->text()},        {"DNS/IP GPRS: ", Label_ip->text()},        {"PUERTO GPRS: ", Label_puerto->text()},
        {"USER GPRS: ", Label_user->text()},      {"PASS GPRS: ", passInforme},               {"IMEI: ", Label_imei->text()},
        {"CCID: ", Label_ccid->text()},           {"Ult. cobert: ", Label_cob->text()},       {"CEER/CEERNET: ", Label_ceer_net->text()},
        {"Batería: ", Label_bateria->text()},     {"Modo genérico: ", Label_modogen->text()}, {"Módulo GSM: ", Label_v_gsm->text()},
    };
    // The captions are plain char literals with accents, so they are decoded as UTF-8; as Latin-1
    // "Versión" would come out garbled.
    for (const auto& l : lineas)
        t += QString::fromUtf8(l.first) + l.second + fin;
    t += raya + fin + QStringLiteral("Test Realizados:") + fin;
    for (int i = 0; i < CheckListBox1->count(); ++i) {
        const QListWidgetItem* item = CheckListBox1->item(i);
        QString linea = item->text();
        // Adds the verdict where the text lacks one: a ticked "Pitido" becomes "Pitido: OK", while
        // a line that already ends in ": OK" is not given a second one.
        if (item->checkState() == Qt::Checked && !linea.contains(QLatin1String(": OK")))
            linea += QStringLiteral(": OK");
        else if (item->checkState() != Qt::Checked && !linea.contains(kFalloTestGSM))
            linea += QStringLiteral(": ") + kFalloTestGSM;
        t += linea + fin;
    }
    t += raya + fin + momento.toString(QStringLiteral("dd/MM/yy, HH:mm"));
    return t;
}

void TFormTestGSM::BInformeClick()
{
    // The list is the sign that a test has got somewhere: the button is enabled again after a
    // failed run too, which may have produced no results.
    if (CheckListBox1->count() == 0) {
        MostrarMensaje(QStringLiteral("Debe realizar antes el diagnóstico del lector."), 1, 0);
        return;
    }
    QString contacto;
    TextoSolicitudInformacion(windowTitle(), contacto);
    // With no contact details there is no report; the user gets back to the window without a
    // message.
    if (contacto.isEmpty())
        return;
    EnviarEmailMailto(kCorreoSoporteLectores, windowTitle(), TextoInforme(contacto, Ahora()));
}
