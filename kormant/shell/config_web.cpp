/*
 * Exports the clients to a text file and uploads it by FTP, tests that connection, and provides
 * the form page that edits the web settings. The settings live in one shared store, AjustesWeb():
 * ini files and the database fill it, the page's controls write each edit straight into it, and
 * the form's save hook writes it out. The buttons check their prerequisites first, then work on
 * the store and report in the page's labels. At start, the database values can be read ahead by
 * LeerDatosM2MArranque and taken later by LeerDatosM2MKorMant, which also refreshes the page if it
 * exists.
 */
#include "kormant/shell/config_web.h"

#include "kormant/shell/form_config.h"
#include "platform/archivo_ini.h"
#include "platform/ftp.h"
#include "shared/bd.h"
#include "shared/conjuntos_datos.h"
#include "shared/ediciones.h"
#include "shared/estado.h"
#include "shared/exportar_texto.h"
#include "shared/mensajes.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

// The prerequisite checks share these texts, so a missing value is told in the same words
// whichever button or tick box found it.
const QString kAvisoSerieWeb = QStringLiteral("No se ha podido determinar el número de serie de su sistema\r"
                                              "Si lo desconoce, póngase en contacto con el servicio de soporte de Korvanel.");
const QString kAvisoInstalacionWeb = QStringLiteral("Su sistema no tiene asignado un código de instalación.\r"
                                                    "Póngase en contacto con nuestro equipo de soporte para resolver esta situación.");
const QString kAvisoDelegacionWeb = QStringLiteral("Debe especificar su código de delegación M2M en la pantalla de configuración.\r"
                                                   "Si lo desconoce, póngase en contacto con el servicio de soporte de Korvanel.");
// The maker's own domain, looked for by the connection test.
const QString kDominioFabricanteWeb = QStringLiteral("korvanel");

// Wait cursor for the life of the object: the destructor restores it on early returns and
// exceptions too. Override cursors stack in Qt, so each set needs its own restore.
struct web_Cursor {
    web_Cursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~web_Cursor() { QApplication::restoreOverrideCursor(); }
};

// Reduces a server setting to its bare host name in lower case. The scheme goes first, because its
// own colon and slashes would otherwise cut the text too early; then the path and the port are
// dropped, so "Host:8080/ruta" gives "host".
QString web_Host(const QString& servidor)
{
    QString s = servidor.trimmed().toLower();
    for (const char* esquema : {"http://", "https://"})
        if (s.startsWith(QLatin1String(esquema)))
            s.remove(0, int(qstrlen(esquema)));
    s = s.section(QLatin1Char('/'), 0, 0);
    return s.section(QLatin1Char(':'), 0, 0);
}

// Builds the FTP account from the settings. A port above zero is used as it stands; zero or less
// picks the usual one, 990 with implicit TLS and 21 without. So port 0 with the SSL box ticked
// gives 990, while 2121 stays 2121 in both cases.
CuentaFtp web_Cuenta(const AjustesWebKorMant& w)
{
    CuentaFtp c;
    c.servidor = ServidorFtpWeb(w);
    c.tlsImplicito = w.check_m2m_ssl;
    c.puerto = w.ftp_puerto > 0 ? w.ftp_puerto : (w.check_m2m_ssl ? 990 : 21);
    c.usuario = w.ftp_usuario;
    c.clave = w.ftp_clave;
    c.ficheroCA = w.ficheroCA;
    c.segundosConexion = 5;
    c.pasivo = true;
    return c;
}

// Looks for a name in the listing of a folder, ignoring case. A listing that fails is told to the
// user and also returns false, so callers can't tell it from an absent name and go on to try
// creating the folder.
bool web_Existe(ClienteFtp& ftp, const QString& carpeta, const QString& nombre)
{
    QStringList nombres;
    QString error;
    if (!ftp.Listar(carpeta, nombres, error)) {
        AlertaProgramacion(QStringLiteral("Error en SincronizarClientesWeb.ExisteCarpetaFTP:\r") + error);
        return false;
    }
    for (const QString& n : nombres)
        if (n.toUpper() == nombre.toUpper())
            return true;
    return false;
}

}  // namespace

// ---- prerequisites and names ----

bool PrerrequisitoSerie(bool avisar)
{
    // A serial number of "*" counts as not set, just like an empty or blank one. With avisar false
    // the check is silent and only the result tells.
    const QString s = instalacion.nserie.trimmed();
    if (!s.isEmpty() && s != QLatin1String("*"))
        return true;
    if (avisar)
        MostrarMensaje(kAvisoSerieWeb, 1, 0);
    return false;
}

// Blank text counts as missing here and in PrerrequisitoDelegacion, so spaces alone do not pass.
bool PrerrequisitoCodigoInstalacion(const AjustesWebKorMant& w, bool avisar)
{
    if (!w.codigo_instalacion.trimmed().isEmpty())
        return true;
    if (avisar)
        MostrarMensaje(kAvisoInstalacionWeb, 1, 0);
    return false;
}

bool PrerrequisitoDelegacion(const AjustesWebKorMant& w, bool avisar)
{
    if (!w.m2m_cod_deleg.trimmed().isEmpty())
        return true;
    if (avisar)
        MostrarMensaje(kAvisoDelegacionWeb, 1, 0);
    return false;
}

// An explicit FTP server wins. Otherwise the name is derived from the M2M server, so a setting of
// "host:8080" leads to "ftp.host".
QString ServidorFtpWeb(const AjustesWebKorMant& w)
{
    return !w.ftp_servidor.trimmed().isEmpty() ? w.ftp_servidor.trimmed() : QStringLiteral("ftp.") + web_Host(w.m2m_servidor);
}

// Remote folder of this installation: the data folder ends in the serial number, and servers whose
// name contains marca have one more level, "/m2m-server", before it. Only the server name is put
// in lower case, so marca must be passed in lower case.
QString CarpetaFtpWeb(const AjustesWebKorMant& w, const QString& marca)
{
    QString c = QStringLiteral("/httpdocs");
    if (w.m2m_servidor.toLower().contains(marca))
        c += QStringLiteral("/m2m-server");
    return c + QStringLiteral("/data/") + ParteNombreSegura(instalacion.nserie.trimmed());
}

// The name joins serial number, installation code, delegation and a time to the second, so exports
// made in different seconds get different names. ParteNombreSegura is applied to each stored part,
// since these become pieces of a file name; the time needs none.
QString NombreFicheroWeb(const AjustesWebKorMant& w, const QString& delegacion, const QDateTime& ahora)
{
    return QStringLiteral("websync_") + ParteNombreSegura(instalacion.nserie.trimmed()) + QLatin1Char('_')
           + ParteNombreSegura(w.codigo_instalacion.trimmed()) + QLatin1Char('_') + ParteNombreSegura(delegacion.trimmed())
           + QLatin1Char('_') + ahora.toString(QStringLiteral("yyyyMMdd_HHmmss")) + QStringLiteral(".kws");
}

// ---- sync and test ----

int SincronizarClientesWeb(AjustesWebKorMant& w)
{
    // Returns the number of clients counted, or -1 for each way of not finishing, including no
    // clients at all. Callers therefore treat a negative result as the error and never see zero.
    if (!PrerrequisitoSerie(false))
        return -1;
    PrerrequisitoCodigoInstalacion(w, true);
    int resultado = -1;
    try {
        // The delegation in the file name is the one read here, not the text held in w. An empty
        // one ends the synchronisation without a message.
        const QString delegacion = LeerCodigoDelegacion();
        if (delegacion.isEmpty())
            return -1;
        QSqlDatabase db = ConexionPrincipal();
        // This count decides whether there is anything to send and is the figure returned at the
        // end. It is taken from the clients table, while the file comes from CLIENTSANDBUTTONSNOW,
        // so it need not equal the number of lines exported.
        const int clientes = ValorUnico(db, QStringLiteral("select count(*) from clients where brcode is null and disabled = 'F'")).toInt();
        if (clientes <= 0) {
            MostrarMensaje(QStringLiteral("No hay información entre los límites seleccionados."), 1, 0);
            return -1;
        }
        // Without a configured export folder, "Export/" is appended directly to dir_aplicacion,
        // which must therefore end in a separator. mkpath creates missing parents and accepts a
        // folder that is already there.
        const QString carpetaExport = !dir_export.isEmpty() ? dir_export : dir_aplicacion + QStringLiteral("Export/");
        QDir().mkpath(carpetaExport);
        const QString nombre = NombreFicheroWeb(w, delegacion, QDateTime::currentDateTime());
        const QString local = QDir(carpetaExport).filePath(nombre);
        {
            // The data set lives only in this inner block, so it is destroyed before the transfer
            // starts and is not held during the network work.
            TConjuntoDatos q(nullptr,
                             QStringLiteral("SELECT CODE,NAME,ADDRESS,ZIP,CITYCODE,CITY,TEL1,TEL2,ZONE,ZONENAME,BUTTON,0 AS BUTTONFAMILY, "
                                            "'PUNTO nº ' || BUTTON as BUTTONNAME, NULL AS BUTTONTYPE, NULL AS BUTTONMAIN, "
                                            "NULL AS BUTTONORDERED, VAT, ALTCODE FROM CLIENTSANDBUTTONSNOW"),
                             kConexionPrincipal);
            GrabarFicheroTexto(q, local, QLatin1Char(';'));
        }
        // The upload goes ahead only if the export really left a file on disk.
        if (!QFileInfo(local).isFile())
            return -1;
        ClienteFtp ftp(web_Cuenta(w));
        QString error;
        if (!ftp.Conectar(error)) {
            MostrarMensaje(QStringLiteral("Error de conexión FTP:\r") + error, 3, 0);
            return -1;
        }
        const QString carpeta = CarpetaFtpWeb(w, QStringLiteral(".es"));
        const QString remoto = carpeta + QStringLiteral("/export2/") + nombre;
        // Creation and upload share this flag: if export2 can't be created, the upload is skipped
        // and error still holds the reason for the message below.
        bool ok = true;
        if (!web_Existe(ftp, carpeta, QStringLiteral("export2")))
            ok = ftp.CrearCarpeta(carpeta, QStringLiteral("export2"), error);
        if (ok)
            ok = ftp.Subir(local, carpeta + QStringLiteral("/export2"), nombre, error);
        // The session is closed before the outcome is judged, so success and failure both pass
        // through here.
        ftp.Desconectar();
        if (!ok) {
            AlertaProgramacion(QStringLiteral("Error FTP en SincronizarClientesWeb:\rFichero local:") + local + QStringLiteral("\r")
                               + QStringLiteral("Fichero remoto:") + remoto + QStringLiteral("\r\r") + error);
            return -1;
        }
        // Set only after the upload has succeeded; an exception before this point ends in the
        // handler below with -1.
        resultado = clientes;
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en SincronizarClientesWeb:\r") + QString::fromUtf8(e.what()));
        resultado = -1;
    }
    return resultado;
}

// Walks through the FTP steps and tells each one in a message: connect, open the client's folder,
// find "export" or create it. No file is sent, but the test can leave a new folder on the server.
void TestFTP(AjustesWebKorMant& w)
{
    ClienteFtp ftp(web_Cuenta(w));
    QString error;
    if (!ftp.Conectar(error)) {
        MostrarMensaje(QStringLiteral("Error de conexión FTP:\r") + error, 3, 0);
        MostrarMensaje(QStringLiteral("Desconectado"), 0, 0);
        return;
    }
    MostrarMensaje(QStringLiteral("Conectado con servidor FTP"), 0, 0);
    MostrarMensaje(QStringLiteral("Establecido modo pasivo"), 0, 0);
    const QString carpeta = CarpetaFtpWeb(w, kDominioFabricanteWeb);
    QStringList nombres;
    // A failed listing is taken as a missing client folder. Nothing is created in that case, and
    // the test goes on to the disconnection.
    if (!ftp.Listar(carpeta, nombres, error)) {
        MostrarMensaje(QStringLiteral("No se encuentra directorio remoto del cliente"), 1, 0);
    } else {
        MostrarMensaje(QStringLiteral("Situado en directorio remoto del cliente"), 0, 0);
        const QString export1 = QStringLiteral("export");
        if (!web_Existe(ftp, carpeta, export1)) {
            MostrarMensaje(QStringLiteral("No existe la carpeta \"%1\" -> Creando...").arg(export1), 0, 0);
            if (!ftp.CrearCarpeta(carpeta, export1, error))
                MostrarMensaje(QStringLiteral("Error en TestFTP:\r\r") + error, 3, 0);
        }
        // The folder is looked up again rather than trusting the creation call, so "encontrada"
        // appears only when the server's own listing shows it.
        if (web_Existe(ftp, carpeta, export1))
            MostrarMensaje(QStringLiteral("Carpeta \"%1\" encontrada.").arg(export1), 0, 0);
    }
    MostrarMensaje(QStringLiteral("Des-establecido modo pasivo"), 0, 0);
    ftp.Desconectar();
    MostrarMensaje(QStringLiteral("Desconectado"), 0, 0);
}

// ---- the page ----

TPaginaWeb::TPaginaWeb(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("TabWeb"));
    auto* v = new QVBoxLayout(this);
    auto* servidor = new QGroupBox(QStringLiteral("Servidor M2M"));
    auto* f = new QFormLayout(servidor);
    m2m_servidor = new QLineEdit;
    m2m_servidor->setObjectName(QStringLiteral("m2m_servidor"));
    f->addRow(QStringLiteral("Servidor M2M:"), m2m_servidor);
    check_m2m_ssl = new QCheckBox(QStringLiteral("Usar conexiones seguras (encriptación SSL)"));
    check_m2m_ssl->setObjectName(QStringLiteral("check_m2m_ssl"));
    f->addRow(check_m2m_ssl);
    m2m_cod_instalacion = new QLineEdit;
    m2m_cod_instalacion->setObjectName(QStringLiteral("m2m_cod_instalacion"));
    // The limit applies to what is typed in the box; text put into the store by other means is not
    // shortened by it.
    m2m_cod_instalacion->setMaxLength(20);
    f->addRow(QStringLiteral("Código de instalación:"), m2m_cod_instalacion);
    m2m_cod_deleg = new QLineEdit;
    m2m_cod_deleg->setObjectName(QStringLiteral("m2m_cod_deleg"));
    f->addRow(QStringLiteral("Código de delegación M2M:"), m2m_cod_deleg);
    check_m2m_balizas = new QCheckBox(QStringLiteral("Descargar balizas de lecturas (recomendado)"));
    check_m2m_balizas->setObjectName(QStringLiteral("check_m2m_balizas"));
    f->addRow(check_m2m_balizas);
    Label_m2m_id = new QLabel;
    Label_m2m_id->setObjectName(QStringLiteral("Label_m2m_id"));
    f->addRow(QStringLiteral("Último ID descargado:"), Label_m2m_id);
    auto* prueba = new QHBoxLayout;
    BTestHTTP = new QPushButton(QStringLiteral("Comprobar"));
    BTestHTTP->setObjectName(QStringLiteral("BTestHTTP"));
    Label_status_balizas = new QLabel;
    Label_status_balizas->setObjectName(QStringLiteral("Label_status_balizas"));
    prueba->addWidget(BTestHTTP);
    prueba->addWidget(Label_status_balizas, 1);
    f->addRow(prueba);
    v->addWidget(servidor);

    Panel_ftp = new QGroupBox(QStringLiteral("Administrador de la delegación"));
    Panel_ftp->setObjectName(QStringLiteral("Panel_ftp"));
    auto* g = new QFormLayout(Panel_ftp);
    m2m_usuario = new QLineEdit;
    m2m_usuario->setObjectName(QStringLiteral("m2m_usuario"));
    g->addRow(QStringLiteral("Usuario:"), m2m_usuario);
    auto* sincro = new QHBoxLayout;
    BSincroCli = new QPushButton(QStringLiteral("Sincronizar ahora todos los clientes"));
    BSincroCli->setObjectName(QStringLiteral("BSincroCli"));
    BTestFTP = new QPushButton(QStringLiteral("test"));
    BTestFTP->setObjectName(QStringLiteral("BTestFTP"));
    sincro->addWidget(BSincroCli);
    sincro->addWidget(BTestFTP);
    sincro->addStretch(1);
    g->addRow(sincro);
    Label_m2m_fh = new QLabel;
    Label_m2m_fh->setObjectName(QStringLiteral("Label_m2m_fh"));
    g->addRow(QStringLiteral("Última:"), Label_m2m_fh);
    Label_status_clientes = new QLabel;
    Label_status_clientes->setObjectName(QStringLiteral("Label_status_clientes"));
    g->addRow(Label_status_clientes);
    v->addWidget(Panel_ftp);
    v->addStretch(1);

    // The handlers below capture this reference to the shared store, so edits take effect there at
    // once, before anything is saved.
    AjustesWebKorMant& w = AjustesWeb();
    // While CargarControles fills the boxes, cargando_ is true and the handlers do nothing.
    // Otherwise loading would write values back into the store in their normalised form.
    connect(m2m_servidor, &QLineEdit::textChanged, this, [this, &w](const QString& t) {
        if (!cargando_)
            w.m2m_servidor = t.trimmed().toLower();
    });
    connect(m2m_cod_deleg, &QLineEdit::textChanged, this, [this, &w](const QString& t) {
        if (cargando_)
            return;
        // The code is stored in capitals but not trimmed, which is why its users trim it
        // themselves.
        w.m2m_cod_deleg = t.toUpper();
        if (t != w.m2m_cod_deleg) {
            // setText moves the cursor to the end, so its place is saved and put back; otherwise
            // typing in the middle of the code would jump. The blocker stops the rewritten text
            // from entering this handler again.
            const int p = m2m_cod_deleg->cursorPosition();
            QSignalBlocker b(m2m_cod_deleg);
            m2m_cod_deleg->setText(w.m2m_cod_deleg);
            m2m_cod_deleg->setCursorPosition(p);
        }
    });
    connect(m2m_cod_instalacion, &QLineEdit::textChanged, this, [this, &w](const QString& t) {
        if (cargando_)
            return;
        // The store gets the trimmed code, while the box is only put in capitals. Typing "ab "
        // stores "AB" and shows "AB ", so a space isn't taken away under the user's hands.
        w.codigo_instalacion = t.trimmed().toUpper();
        if (t != t.toUpper()) {
            const int p = m2m_cod_instalacion->cursorPosition();
            QSignalBlocker b(m2m_cod_instalacion);
            m2m_cod_instalacion->setText(t.toUpper());
            m2m_cod_instalacion->setCursorPosition(p);
        }
    });
    connect(m2m_usuario, &QLineEdit::textChanged, this, [this, &w](const QString& t) {
        if (!cargando_)
            w.m2m_usuario = t;
    });
    connect(check_m2m_ssl, &QCheckBox::toggled, this, [this, &w](bool v) {
        if (!cargando_)
            w.check_m2m_ssl = v;
    });
    connect(check_m2m_balizas, &QCheckBox::toggled, this, [this, &w](bool v) {
        if (cargando_)
            return;
        // Stored before the check below, which may set it back to false. In the opposite order a
        // refused tick would end up stored as true.
        w.check_m2m_balizas = v;
        if (v)
            check_m2m_balizasClick();
    });
    connect(BTestHTTP, &QPushButton::clicked, this, &TPaginaWeb::BTestHTTPClick);
    connect(BSincroCli, &QPushButton::clicked, this, &TPaginaWeb::BSincroCliClick);
    connect(BTestFTP, &QPushButton::clicked, this, &TPaginaWeb::BTestFTPClick);
    // Last, once every control exists and is connected.
    CargarControles();
}

// Copies the store into the controls. It can be called repeatedly, as the constructor, each
// showing of the page and LeerDatosM2MKorMant do.
void TPaginaWeb::CargarControles()
{
    const AjustesWebKorMant& w = AjustesWeb();
    // setText and setChecked emit the same signals as a user's edit, so the flag must cover all of
    // the assignments up to the end.
    cargando_ = true;
    m2m_servidor->setText(w.m2m_servidor);
    check_m2m_ssl->setChecked(w.check_m2m_ssl);
    m2m_cod_instalacion->setText(w.codigo_instalacion);
    m2m_cod_deleg->setText(w.m2m_cod_deleg);
    check_m2m_balizas->setChecked(w.check_m2m_balizas);
    Label_m2m_id->setText(w.Label_m2m_id);
    m2m_usuario->setText(w.m2m_usuario);
    Label_m2m_fh->setText(w.Label_m2m_fh);
    cargando_ = false;
}

void TPaginaWeb::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Reloaded at each showing, so changes made to the store while the page was out of sight
    // appear.
    CargarControles();
    // The client synchronisation is a developer's tool.
    const bool desarrollo = EsModoDesarrollo();
    // The search goes down through nested children, so the labels and boxes inside the group are
    // covered while the group itself stays enabled. It is worked out again at each showing.
    for (QWidget* c : Panel_ftp->findChildren<QWidget*>())
        c->setEnabled(desarrollo);
    BTestFTP->setVisible(desarrollo);
}

// Asks the server how many readings are waiting and shows the answer beside the button. The
// delegation is checked before GrabarDatosM2M runs, the serial number and installation code after
// it, so a stop at those two still leaves the settings saved.
void TPaginaWeb::BTestHTTPClick()
{
    AjustesWebKorMant& w = AjustesWeb();
    if (!PrerrequisitoDelegacion(w, true))
        return;
    GrabarDatosM2M(w);
    if (!PrerrequisitoSerie(true) || !PrerrequisitoCodigoInstalacion(w, true))
        return;
    Label_status_balizas->setText(QStringLiteral("..."));
    // Lets the label paint its dots before the query occupies the window thread.
    QCoreApplication::processEvents();
    int n = -1;
    QString error;
    {
        web_Cursor c;
        try {
            // The query works on a separate settings object. The server and last identifier it may
            // have changed are copied back by hand, as nothing else carries them to the store.
            AjustesM2M a = AjustesM2MDeWeb(w);
            n = ConsultarRegistrosPendientes(a, w.m2m_cod_deleg, error);
            w.m2m_servidor = a.m2m_servidor;
            w.Label_m2m_id = a.Label_m2m_id;
            Label_m2m_id->setText(w.Label_m2m_id);
        } catch (const std::exception& e) {
            // Covers a failure after the query has already set n, so that the result below is read
            // as an error.
            n = -1;
            error = QString::fromUtf8(e.what());
        }
    }
    // Three outcomes: a positive n is the number of records waiting, zero means none, and a
    // negative value shows the error text.
    if (n > 0)
        Label_status_balizas->setText(QStringLiteral("OK: ")
                                      + QStringLiteral("Hay %1 nuevos registros en la nube listos para ser descargados.").arg(n));
    else if (n < 0)
        Label_status_balizas->setText(QStringLiteral("Error: ") + error);
    else
        Label_status_balizas->setText(QStringLiteral("OK: ") + QStringLiteral("No hay nuevos registros en la nube."));
    QCoreApplication::processEvents();
}

// Checks whether downloading may stay ticked and unticks it if a prerequisite is missing. The
// conditions are chained, so evaluation stops at the first that fails and the user gets one
// warning at most.
void TPaginaWeb::check_m2m_balizasClick()
{
    AjustesWebKorMant& w = AjustesWeb();
    // Only a user's click warns; a programmatic change unticks silently.
    const bool avisar = window() && window()->isActiveWindow();
    const bool ok = PrerrequisitoSerie(avisar) && PrerrequisitoCodigoInstalacion(w, avisar) && PrerrequisitoDelegacion(w, avisar);
    if (ok)
        return;
    // The store is changed directly because the blocked signal below keeps the toggled handler
    // from doing it.
    w.check_m2m_balizas = false;
    QSignalBlocker b(check_m2m_balizas);
    check_m2m_balizas->setChecked(false);
}

// Runs the whole synchronisation from the page: prerequisites, saving, web login, then export and
// upload. Each refused check returns before the button is disabled, so only the later exits have
// to enable it again.
void TPaginaWeb::BSincroCliClick()
{
    AjustesWebKorMant& w = AjustesWeb();
    if (!PrerrequisitoSerie(true) || !PrerrequisitoCodigoInstalacion(w, true))
        return;
    if (!PrerrequisitoDelegacion(w, true))
        return;
    bool numero = false;
    // Only a code that reads as a negative number is refused here. "-5" stops with the message,
    // while "0" and a code with letters such as "AB1" go on.
    const qlonglong codigo = w.m2m_cod_deleg.trimmed().toLongLong(&numero);
    if (numero && codigo < 0) {
        MostrarMensaje(QStringLiteral("El código de delegación M2M especificado no es válido.\r"
                                      "Si lo desconoce, póngase en contacto con el servicio de soporte de Korvanel."),
                       1, 0);
        return;
    }
    if (w.m2m_usuario.trimmed().isEmpty()) {
        MostrarMensaje(QStringLiteral("Debe especificar el administrador de la delegación M2M en la pantalla de configuración.\r"
                                      "Si lo desconoce, póngase en contacto con el servicio de soporte de Korvanel."),
                       1, 0);
        return;
    }
    GrabarDatosM2M(w);
    // Disabled because processEvents below handles pending clicks, and a second one would start
    // another synchronisation inside this one.
    BSincroCli->setEnabled(false);
    QString error;
    AjustesM2M a = AjustesM2MDeWeb(w);
    const bool dentro = LoginWEB(a, error);
    // Copied back before the result is tested, so a server changed during the login is kept even
    // if the login fails.
    w.m2m_servidor = a.m2m_servidor;
    if (!dentro) {
        Label_status_clientes->setText(QStringLiteral("Error de autentificación (usuario o contraseña incorrectas)."));
        MostrarMensaje(error, 1, 0);
        BSincroCli->setEnabled(true);
        return;
    }
    int n = -1;
    {
        web_Cursor c;
        Label_status_clientes->setText(QStringLiteral("Sincronizando") + QStringLiteral("..."));
        QCoreApplication::processEvents();
        n = SincronizarClientesWeb(w);
    }
    if (n < 0) {
        Label_status_clientes->setText(QStringLiteral("Error."));
    } else {
        Label_status_clientes->setText(QStringLiteral("OK: ") + QStringLiteral("%1 clientes sincronizados").arg(n));
        // The time of the last synchronisation moves only on success; after an error the label
        // keeps the previous one. It goes into the store, and this method does not save it.
        w.Label_m2m_fh = QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        Label_m2m_fh->setText(w.Label_m2m_fh);
    }
    BSincroCli->setEnabled(true);
    QCoreApplication::processEvents();
}

void TPaginaWeb::BTestFTPClick()
{
    TestFTP(AjustesWeb());
}

// ---- wiring ----

void CargarAjustesWeb()
{
    // Per-computer values and the FTP area of the installation.
    AjustesWebKorMant& w = AjustesWeb();
    {
        ArchivoIni ini(RutaIniPrograma());
        ini.cargar();
        CargarIniWeb(w, ini);
    }
    {
        ArchivoIni ini(RutaIniEdicion(QStringLiteral("KORMANT")));
        ini.cargar();
        CargarCuentaFtpWeb(w, ini);
    }
}

// Adds the page to the form's tabs, which take ownership of it, and gives the form the function it
// calls to save the web settings.
void InstalarPaginaWeb(TFormconfig& f)
{
    auto* pagina = new TPaginaWeb;
    f.paginas->addTab(pagina, QStringLiteral("Sincronización WEB"));
    // The hook captures nothing and asks for the store when it runs, so it saves the values of
    // that moment. The ini file is loaded first, then changed and written back, in that order.
    f.grabarDatosM2M = [] {
        GrabarDatosM2M(AjustesWeb());
        ArchivoIni ini(RutaIniPrograma());
        ini.cargar();
        GuardarIniWeb(AjustesWeb(), ini);
        ini.guardar();
    };
}

namespace {
// The database values read ahead, until the start's step takes them.
struct web_Adelanto {
    // True only after a complete read, and cleared when the values are taken, so they serve once.
    bool leido = false;
    AjustesWebKorMant valores;
};
// One slot for the whole program, created at the first call. The language protects that creation
// between threads, but nothing locks later use, so the reading must have finished before the
// values are taken.
web_Adelanto& web_Adelantado()
{
    static web_Adelanto a;
    return a;
}
}  // namespace

// Reads the database values into the slot through the connection given, without touching the
// shared store or the page. The slot is emptied first, so values from an earlier read can't
// remain. An exception is dropped without a message: the flag stays false, and LeerDatosM2MKorMant
// then reads for itself and reports its own failure.
void LeerDatosM2MArranque(QSqlDatabase db)
{
    web_Adelanto& a = web_Adelantado();
    a = web_Adelanto();
    try {
        LeerDatosM2M(a.valores, db);
        a.leido = true;
    } catch (const std::exception&) {
    }
}

void LeerDatosM2MKorMant()
{
    web_Adelanto& a = web_Adelantado();
    // Takes the values read ahead and clears the flag in one step. A later call without a new
    // advance read therefore goes to the database instead of bringing old values back over the
    // user's edits.
    if (std::exchange(a.leido, false)) {
        // Only the values kept in the database: the rest of the store came
        // from the ini files.
        AjustesWebKorMant& w = AjustesWeb();
        w.codigo_instalacion = a.valores.codigo_instalacion;
        w.m2m_cod_deleg = a.valores.m2m_cod_deleg;
        w.Label_m2m_id = a.valores.Label_m2m_id;
        w.check_m2m_balizas = a.valores.check_m2m_balizas;
        w.check_m2m_ssl = a.valores.check_m2m_ssl;
    } else {
        try {
            // Without values read ahead, the database is read straight into the shared store; an
            // exception is reported and does not stop the start.
            LeerDatosM2M(AjustesWeb());
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en LeerDatosM2M:\r") + QString::fromUtf8(e.what()));
        }
    }
    // The form may not have been built yet. If it has, its page is refilled so that it shows the
    // values just loaded.
    if (Formconfig)
        if (auto* p = Formconfig->findChild<TPaginaWeb*>())
            p->CargarControles();
}
