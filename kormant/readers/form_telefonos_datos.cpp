/*
 * Reads phone numbers and GPRS settings from a connected reader into the dialog and writes them
 * back to fixed addresses chosen by reader type and version. After a confirmation BLeerClick fills
 * the form, and only a complete read sets `leidos_`, without which BGrabarClick refuses to write.
 * Grabar then identifies the reader anew, checks the entries and writes with the same address
 * layout, so a change to one side must be made on the other. Replies arrive in the shared
 * `serie_in`, data from info[1] on, and must be used before the next read. `lector_` also decides,
 * through AplicarReglasGPRS and tipo_conexionChange, which page may be open.
 */
#include "kormant/readers/form_telefonos_datos.h"

#include "kormant/readers/busqueda_interfaz.h"
#include "kormant/readers/comandos_lector.h"
#include "kormant/readers/enlace_lector.h"
#include "kormant/readers/interfaz_tm.h"
#include "shared/bd.h"
#include "shared/codec_lectores.h"
#include "shared/consultas_bd.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/red.h"

#include <QApplication>
#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {
QString telefonos_NoDisponible() { return QStringLiteral("Esta opción no está disponible para el lector conectado."); }
QString telefonos_SinGPRS()
{
    return telefonos_NoDisponible() + QStringLiteral("\r") + QStringLiteral("El lector conectado no soporta transmisión por GPRS.");
}
QString telefonos_SinCSD()
{
    return telefonos_NoDisponible() + QStringLiteral("\r") + QStringLiteral("El lector conectado no soporta transmisión CSD.");
}

// Of these four only V5 and NP can count as GSM below; U5 and NG get nothing but the two phone
// numbers.
bool telefonos_TipoAceptado(const QString& t)
{
    return t == QLatin1String("V5") || t == QLatin1String("U5") || t == QLatin1String("NG") || t == QLatin1String("NP");
}

// For the text fields `longitud` equals the width in the reader's memory, so no more can be typed
// than is stored.
QLineEdit* telefonos_Edit(QWidget* padre, QFormLayout* capa, const char* nombre, const QString& titulo, int longitud)
{
    auto* e = new QLineEdit(padre);
    e->setObjectName(QLatin1String(nombre));
    e->setMaxLength(longitud);
    capa->addRow(titulo, e);
    return e;
}

// A text written into a field of the reader: one byte a character, blanks to the width.
QByteArray telefonos_Campo(const QString& texto, int n) { return texto.toLatin1().leftJustified(n, ' ', true); }

// The port of the GPRS page as a 16-bit number; false when it is not one.
bool telefonos_Puerto(const QString& texto, quint16& puerto)
{
    // toInt also fails on empty text. 0 is let through here; whether it is acceptable depends on
    // the reader and is settled in Grabar.
    bool ok = false;
    const int n = texto.trimmed().toInt(&ok);
    if (!ok || n < 0 || n > 65535)
        return false;
    puerto = static_cast<quint16>(n);
    return true;
}

// Low byte first: 6303 is 0x189F and goes out as 9F 18, the order in which BLeerClick puts it
// together again.
QByteArray telefonos_LE16(quint16 v) { return QByteArray(1, char(v & 0xFF)) + char(v >> 8); }
}  // namespace

TFormTelefonosDatos::TFormTelefonosDatos(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormTelefonosDatos"));
    setWindowTitle(QStringLiteral("Teléfonos para la descarga de datos"));
    auto* v = new QVBoxLayout(this);
    auto* info = new QLabel(QStringLiteral("Mediante esta pantalla, usted podrá cambiar fácilmente los parámetros de\r\ndescarga de los "
                                           "lectores y buffers con capacidad GSM, BT y M2M. "),
                            this);
    info->setObjectName(QStringLiteral("Label_info"));
    v->addWidget(info);
    auto* aviso = new QLabel(QStringLiteral("Asegúrese de que el lector o buffer está en comunicación con el PC"), this);
    aviso->setObjectName(QStringLiteral("Label_aviso"));
    v->addWidget(aviso);
    Check_gprs = new QCheckBox(QStringLiteral("Usar GPRS para la transmisión de datos"), this);
    Check_gprs->setObjectName(QStringLiteral("Check_gprs"));
    v->addWidget(Check_gprs);
    tipo_conexion = new QTabWidget(this);
    tipo_conexion->setObjectName(QStringLiteral("tipo_conexion"));
    // Created without a parent; addTab hands the page over to the tab widget, which then owns it.
    Tab_csd = new QWidget;
    Tab_csd->setObjectName(QStringLiteral("Tab_csd"));
    auto* fc = new QFormLayout(Tab_csd);
    telefono1 = telefonos_Edit(Tab_csd, fc, "telefono1", QStringLiteral("Teléfono central"), 15);
    telefono2 = telefonos_Edit(Tab_csd, fc, "telefono2", QStringLiteral("Teléfono secundario"), 15);
    tb_gprs = new QWidget;
    tb_gprs->setObjectName(QStringLiteral("tb_gprs"));
    auto* fg = new QFormLayout(tb_gprs);
    apn = telefonos_Edit(tb_gprs, fg, "apn", QStringLiteral("APN"), 30);
    ip = telefonos_Edit(tb_gprs, fg, "ip", QStringLiteral("DNS/IP"), 30);
    puerto = telefonos_Edit(tb_gprs, fg, "puerto", QStringLiteral("Puerto"), 6);
    puerto->setText(QStringLiteral("6303"));
    check_tcp = new QCheckBox(QStringLiteral("TCP"), tb_gprs);
    check_tcp->setObjectName(QStringLiteral("check_tcp"));
    check_tcp->setChecked(true);
    fg->addRow(QString(), check_tcp);
    user = telefonos_Edit(tb_gprs, fg, "user", QStringLiteral("Usuario"), 15);
    pass = telefonos_Edit(tb_gprs, fg, "pass", QStringLiteral("Contraseña"), 15);
    max_online = new QSpinBox(tb_gprs);
    max_online->setObjectName(QStringLiteral("max_online"));
    // BLeerClick caps the byte it reads at the same 120.
    max_online->setRange(0, 120);
    fg->addRow(QStringLiteral("Min. online"), max_online);
    check_balizas = new QCheckBox(QStringLiteral("Activar envío de balizas on-line"), tb_gprs);
    check_balizas->setObjectName(QStringLiteral("check_balizas"));
    fg->addRow(QString(), check_balizas);
    tipo_conexion->addTab(Tab_csd, QStringLiteral("GSM (CSD)"));
    tipo_conexion->addTab(tb_gprs, QStringLiteral("GPRS"));
    v->addWidget(tipo_conexion);
    Label44 = new QLabel(QStringLiteral("Estas opciones afectan directamente a la comunicación de datos.\r\nNo las cambie si no es por consejo "
                                        "de personal técnico de Korvanel."),
                         this);
    Label44->setObjectName(QStringLiteral("Label44"));
    v->addWidget(Label44);
    Check_apagarorva = new QCheckBox(QStringLiteral("Apagar el lector tras la actualización"), this);
    Check_apagarorva->setObjectName(QStringLiteral("Check_apagarorva"));
    v->addWidget(Check_apagarorva);
    auto* pie = new QHBoxLayout;
    auto boton = [this, pie](const char* nombre, const QString& texto, const char* glifo) {
        auto* b = new QPushButton(texto, this);
        b->setObjectName(QLatin1String(nombre));
        b->setAutoDefault(false);
        QPixmap p;
        // A missing image is no error: the button simply keeps its text alone.
        if (CargarImagen(p, QLatin1String(glifo)))
            b->setIcon(p);
        pie->addWidget(b);
        return b;
    };
    BLeer = boton("BLeer", QStringLiteral("Leer config actual"), "bquestion");
    BGrabar = boton("BGrabar", QStringLiteral("Grabar config"), "bexecute");
    // Stays off until a read has completed.
    BGrabar->setEnabled(false);
    pie->addStretch(1);
    BSalir = boton("BSalir", QStringLiteral("Salir"), "bexit");
    v->addLayout(pie);

    connect(BLeer, &QPushButton::clicked, this, [this] { BLeerClick(); });
    connect(BGrabar, &QPushButton::clicked, this, [this] { BGrabarClick(); });
    connect(BSalir, &QPushButton::clicked, this, &QDialog::accept);
    // `clicked` fires for the user's clicks but not for setChecked, so the rules can correct the
    // box without calling themselves.
    connect(Check_gprs, &QCheckBox::clicked, this, [this] { Check_gprsClick(); });
    // Unlike `clicked`, this signal also fires when code changes the page, which is why
    // `cambiandoPagina_` exists.
    connect(tipo_conexion, &QTabWidget::currentChanged, this, [this](int i) { tipo_conexionChange(i); });

    TraducirFormulario(this);
    AjustarEstiloFormulario(this);
    tipo_conexion->setCurrentIndex(0);
}

// Runs on every showing, so the question and the read are repeated each time the dialog is shown.
void TFormTelefonosDatos::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    QTimer::singleShot(0, this, [this] { FormActivate(); });
}

void TFormTelefonosDatos::FormActivate()
{
    // Any answer other than 6 closes the dialog before the reader has been contacted.
    if (MostrarMensaje(Label44->text() + QStringLiteral("\r\r") + TextoTraducido(QStringLiteral("¿Está seguro?")), 1, 1) != 6) {
        reject();
        return;
    }
    leidos_ = false;
    BLeerClick();
}

// These V5 readers work over GPRS only: the box is ticked and locked, and the CSD page is refused.
bool TFormTelefonosDatos::GSMDesde70() const
{
    return lector_.gsm && lector_.tipo == QLatin1String("V5") && lector_.version >= 70;
}

// The text ends at the first zero byte or after n bytes, and the outer blanks go, since Grabar
// pads fields with blanks: "abc" and 27 blanks come back as "abc". When the read fails, `texto` is
// left untouched.
bool TFormTelefonosDatos::LeerTexto(int direccion, int n, QString& texto)
{
    if (!LeerPaqueteDatos(static_cast<quint16>(direccion), n, false))
        return false;
    texto.clear();
    for (int i = 0; i < n; ++i) {
        const quint8 c = serie_in.info[1 + i];
        if (c == 0)
            break;
        texto.append(QChar(ushort(c)));
    }
    texto = texto.trimmed();
    return true;
}

// Empties the form, identifies the reader, then reads just the fields its type and version have.
// Controls for settings the reader lacks stay locked.
void TFormTelefonosDatos::BLeerClick()
{
    for (QLineEdit* e : {telefono1, telefono2, apn, ip, puerto, user, pass})
        e->clear();
    for (QCheckBox* c : {Check_gprs, check_tcp, check_balizas}) {
        c->setChecked(false);
        c->setEnabled(false);
    }
    for (QWidget* w : {static_cast<QWidget*>(puerto), static_cast<QWidget*>(user), static_cast<QWidget*>(pass),
                       static_cast<QWidget*>(max_online)})
        w->setEnabled(false);
    max_online->setValue(0);
    // Reset before the port check, so even a read that never starts withdraws the permission to
    // write given by an earlier one.
    lector_ = TLector{};
    gprs_ = false;
    leidos_ = false;
    if (instalacion.PortNum <= 0) {
        MostrarMensaje(TextoSinComunicacionInterfaz(), 1, 0);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    tipo_conexion->setEnabled(false);
    BLeer->setEnabled(false);
    BGrabar->setEnabled(false);
    bool completo = false;
    // The lambda is called on the spot: a `return` at a failed step leaves only the lambda, and
    // the code below still unlocks the buttons, closes the link and restores the cursor.
    [&] {
        if (!LeerPaqueteDatos(0, 2, false))
            return;
        lector_.tipo = QString(QChar(ushort(serie_in.info[1] ^ MascaraCabecera(0)))) + QChar(ushort(serie_in.info[2] ^ MascaraCabecera(1)));
        if (!telefonos_TipoAceptado(lector_.tipo)) {
            MostrarMensaje(telefonos_NoDisponible(), 1, 0);
            // Cleared so that no later rule acts on a type this dialog does not handle.
            lector_.tipo.clear();
            return;
        }
        if (!LeerPaqueteDatos(2, 1, false))
            return;
        lector_.modo = serie_in.info[1];
        if (!LeerPaqueteDatos(3, 1, false))
            return;
        lector_.flag = serie_in.info[1];
        if (!LeerPaqueteDatos(4, 1, false))
            return;
        lector_.version = serie_in.info[1];
        const bool v5 = lector_.tipo == QLatin1String("V5");
        const bool np = lector_.tipo == QLatin1String("NP");
        const bool modulo = lector_.flag & 0x08;
        // The module bit alone is not enough: a V5 of version 59 with the bit set still counts as
        // having no GSM. Grabar repeats this condition, and the two must agree.
        lector_.gsm = modulo && ((v5 && lector_.version >= 60) || (np && lector_.version >= 40));
        QString t;
        if (np && lector_.gsm) {
            for (QWidget* w : {static_cast<QWidget*>(Check_gprs), static_cast<QWidget*>(check_balizas), static_cast<QWidget*>(check_tcp),
                               static_cast<QWidget*>(puerto), static_cast<QWidget*>(user), static_cast<QWidget*>(pass)})
                w->setEnabled(true);
            // NP layout: APN at 73 and server at 141 with 30 bytes each, port at 65, user at 171
            // and password directly behind it at 171 + 15 = 186.
            if (!LeerTexto(73, 30, t))
                return;
            apn->setText(t);
            if (!LeerTexto(141, 30, t))
                return;
            ip->setText(t);
            if (!LeerPaqueteDatos(65, 2, false))
                return;
            puerto->setText(QString::number(serie_in.info[1] | (serie_in.info[2] << 8)));
            if (!LeerTexto(171, 15, t))
                return;
            user->setText(t);
            if (!LeerTexto(186, 15, t))
                return;
            pass->setText(t);
            // Bit 4 is inverted: set means that GPRS is off. Bits 5 (TCP) and 3 (beacons) are read
            // directly.
            gprs_ = !(lector_.modo & 0x10);
            Check_gprs->setChecked(gprs_);
            check_tcp->setChecked(lector_.modo & 0x20);
            check_balizas->setChecked(lector_.modo & 0x08);
        } else if (v5 && lector_.gsm) {
            Check_gprs->setEnabled(true);
            if (!LeerTexto(62, 30, t))
                return;
            apn->setText(t);
            // Below version 64 a V5 keeps the server as four binary bytes right behind the APN (62
            // + 30 = 92). From 64 on it is 30 characters of text at 130, followed by the port at
            // 160.
            if (lector_.version < 64) {
                if (!LeerPaqueteDatos(92, 4, false))
                    return;
                ip->setText(QStringLiteral("%1.%2.%3.%4")
                                .arg(serie_in.info[1])
                                .arg(serie_in.info[2])
                                .arg(serie_in.info[3])
                                .arg(serie_in.info[4]));
            } else {
                check_tcp->setEnabled(true);
                puerto->setEnabled(true);
                if (!LeerTexto(130, 30, t))
                    return;
                ip->setText(t);
                if (!LeerPaqueteDatos(160, 2, false))
                    return;
                puerto->setText(QString::number(serie_in.info[1] | (serie_in.info[2] << 8)));
                check_tcp->setChecked(lector_.modo & 0x04);
                // User and password exist from version 65 on, 15 bytes each, at 162 and 177.
                if (lector_.version >= 65) {
                    user->setEnabled(true);
                    pass->setEnabled(true);
                    if (!LeerTexto(162, 15, t))
                        return;
                    user->setText(t);
                    if (!LeerTexto(177, 15, t))
                        return;
                    pass->setText(t);
                }
            }
            if (lector_.version >= 70) {
                if (!LeerPaqueteDatos(194, 1, false))
                    return;
                max_online->setValue(qMin<int>(serie_in.info[1], 120));
                max_online->setEnabled(true);
            }
            // On a V5 the inverted GPRS bit is bit 1, not bit 4 as on an NP. From version 70 the
            // box is ticked whatever the bit says and cannot be changed.
            gprs_ = !(lector_.modo & 0x02);
            Check_gprs->setEnabled(lector_.version < 70);
            Check_gprs->setChecked(lector_.version >= 70 || gprs_);
        }
        // Both phone numbers come in one block: bytes 14 to 28 are the first and 29 to 43 the
        // second, hence the starts at info + 1 and info + 16.
        if (!LeerPaqueteDatos(14, 30, false))
            return;
        // Stops at a zero byte or after 15, and drops blanks and control characters anywhere in
        // the field, so "600 123" reads as "600123".
        auto telefono = [](const quint8* d) {
            QString r;
            for (int i = 0; i < 15 && d[i] != 0; ++i)
                if (d[i] > 0x20)
                    r.append(QChar(ushort(d[i])));
            return r;
        };
        telefono1->setText(telefono(serie_in.info + 1));
        telefono2->setText(telefono(serie_in.info + 16));
        // Reached only when every step succeeded; a partly filled form therefore never enables
        // writing.
        completo = true;
    }();
    if (completo) {
        leidos_ = true;
        BGrabar->setEnabled(true);
        tipo_conexion->setEnabled(true);
    }
    // Runs after a failed read as well, so that box and page agree with whatever is now in
    // `lector_`.
    AplicarReglasGPRS();
    BLeer->setEnabled(true);
    CerrarSerie();
    QApplication::restoreOverrideCursor();
}

// First corrects the box to what the reader can do, telling the user why, then opens page 1 for
// GPRS or page 0 for CSD. `cambiandoPagina_` stays set throughout, so tipo_conexionChange records
// the page without judging it.
void TFormTelefonosDatos::AplicarReglasGPRS()
{
    cambiandoPagina_ = true;
    if (Check_gprs->isChecked() && !lector_.gsm) {
        Check_gprs->setChecked(false);
        MostrarMensaje(telefonos_SinGPRS(), 1, 0);
    } else if (!Check_gprs->isChecked() && GSMDesde70()) {
        Check_gprs->setChecked(true);
        MostrarMensaje(telefonos_SinCSD(), 1, 0);
    }
    // A locked box does not count even if ticked, except on a V5 from version 70, where it is
    // locked because GPRS is the only choice.
    const bool gprs = (Check_gprs->isEnabled() && Check_gprs->isChecked()) || GSMDesde70();
    tipo_conexion->setCurrentIndex(gprs ? 1 : 0);
    paginaActual_ = tipo_conexion->currentIndex();
    cambiandoPagina_ = false;
}

void TFormTelefonosDatos::Check_gprsClick() { AplicarReglasGPRS(); }

// The tab has already changed when this is called, so refusing means going back to
// `paginaActual_`, the last page accepted.
void TFormTelefonosDatos::tipo_conexionChange(int indice)
{
    if (cambiandoPagina_) {
        paginaActual_ = indice;
        return;
    }
    QString refusal;
    if (paginaActual_ == 0 && indice != 0 && !lector_.gsm)
        refusal = telefonos_SinGPRS();
    else if (paginaActual_ == 1 && indice != 1 && GSMDesde70())
        refusal = telefonos_SinCSD();
    if (!refusal.isEmpty()) {
        // The flag covers the nested signal of the way back. The page is restored before the
        // message, so the right one is visible behind it.
        cambiandoPagina_ = true;
        tipo_conexion->setCurrentIndex(paginaActual_);
        cambiandoPagina_ = false;
        MostrarMensaje(refusal, 1, 0);
        return;
    }
    paginaActual_ = indice;
}

// Administrator access, an open port and a completed read are all required before anything is
// sent.
void TFormTelefonosDatos::BGrabarClick()
{
    if (!ComprobarAccesoAdministrador(ConexionPrincipal()))
        return;
    // User and password are missing here on purpose of the loop's list: they are sent as typed,
    // blanks included. The port is trimmed when it is parsed.
    for (QLineEdit* e : {telefono1, telefono2, ip, apn})
        e->setText(e->text().trimmed());
    if (instalacion.PortNum <= 0) {
        MostrarMensaje(TextoSinComunicacionInterfaz(), 1, 0);
        return;
    }
    if (!leidos_) {
        MostrarMensaje(QStringLiteral("Antes debe leer los teléfonos del equipo."), 1, 0);
        return;
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    BLeer->setEnabled(false);
    BGrabar->setEnabled(false);
    bool ok = false;
    // An exception counts as a failed write; otherwise it would skip the lines that unlock the
    // buttons and restore the cursor.
    try {
        ok = Grabar();
    } catch (...) {
        ok = false;
    }
    // Done after a failed write too, and before the result is shown.
    if (Check_apagarorva->isChecked())
        DesconectarLector();
    if (ok)
        MostrarMensaje(QStringLiteral("Datos escritos correctamente."), 0, 0);
    else
        MostrarMensaje(QStringLiteral("Error de escritura."), 1, 0);
    BLeer->setEnabled(true);
    BGrabar->setEnabled(true);
    QApplication::restoreOverrideCursor();
}

// Works in order: identify the reader, check the entries, write. Each failed write ends it with
// false, and fields already written stay in the reader.
bool TFormTelefonosDatos::Grabar()
{
    if (!conexion_udp) {
        BuscarRoms();
        if (!RomVacia(tabla_roms.ds1994))
            return false;   // a touch-memory reader has none of these parameters
    }
    if (!LeerPaqueteDatos(0, 2, false))
        return false;
    const QString tipo = QString(QChar(ushort(serie_in.info[1] ^ MascaraCabecera(0)))) + QChar(ushort(serie_in.info[2] ^ MascaraCabecera(1)));
    if (!telefonos_TipoAceptado(tipo)) {
        MostrarMensaje(telefonos_NoDisponible(), 1, 0);
        return false;
    }
    lector_.tipo = tipo;
    quint8 b[4] = {};
    // The order fixes the meaning of `b`: b[0] comes from address 5, b[1] (version) from 4, b[2]
    // (mode) from 2 and b[3] (flags) from 3.
    const int direcciones[4] = {5, 4, 2, 3};
    for (int i = 0; i < 4; ++i) {
        if (!LeerPaqueteDatos(static_cast<quint16>(direcciones[i]), 1, false))
            return false;
        b[i] = serie_in.info[1];
    }
    lector_.inic = b[0];
    lector_.version = b[1];
    lector_.modo = b[2];
    lector_.flag = b[3];
    const bool v5 = tipo == QLatin1String("V5");
    const bool np = tipo == QLatin1String("NP");
    lector_.gsm = (lector_.flag & 0x08) && ((v5 && lector_.version >= 60) || (np && lector_.version >= 40));
    const bool gprs = Check_gprs->isChecked();
    const int version = lector_.version;

    // Every check first: nothing of the block is written when one fails.
    quint16 numeroPuerto = 0;
    QByteArray servidorIP;
    // The same readers for which the port is written below; for the others `numeroPuerto` stays 0
    // and goes unused.
    const bool conPuerto = lector_.gsm && (np || (v5 && version >= 64));
    // APN and server are demanded only when GPRS is to be used.
    if (lector_.gsm && gprs) {
        if (apn->text().isEmpty()) {
            MostrarMensaje(QStringLiteral("Debe especificar un punto de acceso (APN)."), 3, 0);
            return false;
        }
        if (ip->text().isEmpty()) {
            MostrarMensaje(QStringLiteral("Debe especificar una DNS o dirección IP"), 3, 0);
            return false;
        }
        // Four bytes cannot hold a host name, so these versions need a numeric address.
        if (v5 && version < 64 && !EsDireccionIP(ip->text())) {
            MostrarMensaje(QStringLiteral("La IP introducida es incorrecta."), 3, 0);
            return false;
        }
    }
    if (conPuerto) {
        // A port that is not a 16-bit number would be written as another port.
        const bool valido = telefonos_Puerto(puerto->text(), numeroPuerto);
        // An empty or non-numeric port is refused even with GPRS off. Port 0 is refused only for a
        // V5 with GPRS on.
        if (!valido || (v5 && gprs && numeroPuerto == 0)) {
            MostrarMensaje(QStringLiteral("El puerto es incorrecto"), 3, 0);
            return false;
        }
    }
    if (v5 && lector_.gsm && version < 64) {
        for (const QString& parte : ip->text().split(QLatin1Char('.'))) {
            bool esNumero = false;
            const int n = parte.trimmed().toInt(&esNumero);
            if (esNumero && n >= 0 && n <= 255)
                servidorIP.append(char(n));
        }
    }

    auto escribir = [](int direccion, const QByteArray& datos) { return EscribirMemoriaLector(static_cast<quint16>(direccion), datos); };
    quint8 modo = lector_.modo;
    if (np && lector_.gsm) {
        // The chain stops at the first write that fails. The mode byte follows last, so GPRS is
        // switched on only after its settings are stored.
        if (!escribir(73, telefonos_Campo(apn->text(), 30)) || !escribir(141, telefonos_Campo(ip->text(), 30))
            || !escribir(171, telefonos_Campo(user->text(), 15)) || !escribir(186, telefonos_Campo(pass->text(), 15))
            || !escribir(65, telefonos_LE16(numeroPuerto)))
            return false;
        // Only bits 5, 4 and 3 change. From 0x10, with all three boxes ticked, the steps give
        // 0x30, 0x20 and 0x28.
        modo = check_tcp->isChecked() ? quint8(modo | 0x20) : quint8(modo & ~0x20);
        modo = gprs ? quint8(modo & ~0x10) : quint8(modo | 0x10);
        // Beacons depend on GPRS: with GPRS off the bit is cleared even if the box is ticked.
        modo = (gprs && check_balizas->isChecked()) ? quint8(modo | 0x08) : quint8(modo & ~0x08);
        if (!escribir(2, QByteArray(1, char(modo))))
            return false;
    } else if (v5 && lector_.gsm) {
        if (!escribir(62, telefonos_Campo(apn->text(), 30)))
            return false;
        if (version < 64) {
            if (servidorIP.size() != 4 || !escribir(92, servidorIP))
                return false;
        } else {
            if (!escribir(130, telefonos_Campo(ip->text(), 30)))
                return false;
            // Version 64 has no user and password fields, so they are skipped there without
            // counting as an error.
            if (version >= 65
                && (!escribir(162, telefonos_Campo(user->text(), 15)) || !escribir(177, telefonos_Campo(pass->text(), 15))))
                return false;
            if (!escribir(160, telefonos_LE16(numeroPuerto)))
                return false;
            modo = check_tcp->isChecked() ? quint8(modo | 0x04) : quint8(modo & ~0x04);
        }
        // Bit 1 set means GPRS off. From 0x00 with TCP ticked, the byte becomes 0x04 with GPRS and
        // 0x06 without.
        modo = gprs ? quint8(modo & ~0x02) : quint8(modo | 0x02);
        if (!escribir(2, QByteArray(1, char(modo))))
            return false;
    }
    // Written for each V5 from version 70, even without GSM; the value is then 0 whatever the spin
    // box shows.
    if (v5 && version >= 70 && !escribir(194, QByteArray(1, char(lector_.gsm ? max_online->value() : 0))))
        return false;
    // Every accepted type gets the phone numbers, blank-padded to 15 bytes each, the second at 14
    // + 15 = 29. An empty box therefore overwrites the stored number with blanks.
    return escribir(14, telefonos_Campo(telefono1->text(), 15)) && escribir(29, telefonos_Campo(telefono2->text(), 15));
}
