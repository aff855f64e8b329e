/*
 * Copies the services that are not disabled, with their phones, points and calendar, from the
 * database into exchange files, packs these into one archive named with the office's code, and
 * gives the user a dialog to run it and mail the result. The dialog fills its fields from the
 * settings file and the code from the database; the export button checks them, calls the export
 * function and then sends the archive if asked. A changed code lives only in the dialog's field,
 * which the export reads directly. It reaches the database when the dialog closes, together with
 * the folder, address and window position.
 */
#include "korgestor/services/exportar_servicios.h"

#include "korgestor/services/archivo_servicios.h"
#include "korgestor/services/ficheros_intercambio.h"
#include "platform/archivo_ini.h"
#include "shared/bd.h"
#include "shared/conjuntos_datos.h"
#include "shared/dialogos_ficheros.h"
#include "shared/emails.h"
#include "shared/estado.h"
#include "shared/exportar_texto.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/soporte_sistema.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

namespace gestor {

namespace {

// A row whose disabled is null does not match 'F' and stays behind too. The phone, point and day
// queries repeat this condition in their subqueries: change it in all four together, or the
// archive would carry rows of services it does not contain.
const QString kSqlServiciosExportar = QStringLiteral("select *\nfrom br_services\nwhere disabled = 'F'");
const QString kSqlTelefonosExportar = QStringLiteral(
    "select *\nfrom br_tels\nwhere service in (\n    select service\n    from br_services\n    where disabled = 'F'\n)");
const QString kSqlPuntosExportar = QStringLiteral(
    "select *\nfrom br_buttons\nwhere service in (\n    select service\n    from br_services\n    where disabled = 'F'\n)");
// Day types are taken whole, since this query ties them to no service.
const QString kSqlTiposDiasExportar = QStringLiteral("select *\nfrom daytypes_br");
// Here the service number is in the column code, not service as in the phone and point tables.
const QString kSqlDiasExportar = QStringLiteral(
    "select *\nfrom days_br\nwhere code in (\n    select service\n    from br_services\n    where disabled = 'F'\n)");
// The inner join drops points without a matching client as well as those of disabled clients, and
// adds the client's name to each row.
const QString kSqlPuntosClienteExportar = QStringLiteral(
    "select b.code, b.client, b.name, b.type,b.main, b.ordered, b.incidtype, b.inspparam, b.task,"
    "b.durctrl, b.mindur, b.maxdur, b.family,c.name as clientname from buttons b join clients c "
    "on b.client = c.code where c.disabled = 'F' order by b.client, b.code");
// Only rounds that hang from a main button of type 'RON' are taken. The order keeps the rows of
// one round together in their iorder sequence, with button settling ties.
const QString kSqlRondasClienteExportar = QStringLiteral(
    "select p.code, p.button, p.iorder, p.task from patrolbtns p "
    "where p.code in (select code from buttons where type = 'RON' and main = 'T') order by p.code, p.iorder, p.button");

const QString kCodigoEnBlancoExportar = QStringLiteral(
    "El código de exportación está en blanco.\rDebe escribir un código que informe de la procedencia de los datos al\r"
    "sistema que los recibe, para que puedan ser corectamente gestionados.\r\rMientras no lo haga, no podrá exportar los servicios.");
// The constructor reads and GuardarAjustes writes under this section; with another name, the
// settings already stored would no longer be found.
const QString kSeccionExportar = QStringLiteral("ExportacionBR");
const QString kFalloExportar = QStringLiteral("No se ha podido exportar la información.");

// The exchange headers carry the column names in lower case, as the tables
// are documented, whatever case the server reports them in.
class LectorExportacion : public LectorConjuntoDatos {
public:
    using LectorConjuntoDatos::LectorConjuntoDatos;
    QString etiqueta(int campo) const override { return nombre(campo).toLower(); }
};

}  // namespace

// Returns the path of the archive, or an empty string when nothing usable came out. Only
// ErrorExportacion is handled inside; BExportarClick catches ErrorBaseDatos around the call.
QString ExportarServiciosBR(QSqlDatabase db, const QString& carpeta, const QString& codigo, bool brenvia, const QDateTime& momento)
{
    // The centre finds the office's rows by this code: one it could not
    // read back from the archive's name must not be written.
    if (!CodigoDelegacionValido(codigo)) {
        MostrarMensaje(QStringLiteral("El código debe ser una cadena de entre 3 y 10 caracteres, y\rsolo debe contener numeros y letras."), 3,
                       0);
        return {};
    }
    // The loose files go to a temporary folder that is deleted with its contents when this object
    // goes out of scope, on every return path. It must therefore live until the files have been
    // compressed, and the archive itself has to be written elsewhere.
    QTemporaryDir privada;
    if (!privada.isValid()) {
        MostrarMensaje(kFalloExportar + QStringLiteral("\r") + privada.errorString(), 3, 0);
        return {};
    }
    // The order matters: the loop takes entries from the front, so the two client lists must stay
    // last.
    const QList<QPair<QString, QString>> miembros = {
        {kMiembroServicios, kSqlServiciosExportar}, {kMiembroTelefonos, kSqlTelefonosExportar},
        {kMiembroPuntos, kSqlPuntosExportar},       {kMiembroTiposDias, kSqlTiposDiasExportar},
        {kMiembroDias, kSqlDiasExportar},           {kMiembroPuntosCliente, kSqlPuntosClienteExportar},
        {kMiembroRondasCliente, kSqlRondasClienteExportar}};
    // With brenvia all seven members are written; without it the loop stops after the calendar
    // days (index 4). A member added to the list needs both numbers looked at again.
    const int cuantos = brenvia ? 7 : 5;
    QStringList escritos;
    for (int i = 0; i < cuantos; ++i) {
        // The query is opened by connection name, so it runs on the same connection as db.
        TConjuntoDatos q(nullptr, miembros[i].second, db.connectionName());
        q.abrir();
        LectorExportacion l(q);
        const QString ruta = QDir(privada.path()).filePath(miembros[i].first);
        try {
            GrabarFicheroIntercambio(l, ruta);
        } catch (const ErrorExportacion& e) {
            // An export error is shown and the loop goes on with the next member; the count after
            // the loop decides whether the export stands.
            AlertaProgramacion(QString::fromStdString(e.what()));
        }
        q.cerrar();
        // A member counts as written when its file is on disk, and only those names are passed on
        // to be compressed.
        if (QFileInfo(ruta).isFile())
            escritos << miembros[i].first;
    }
    // All or nothing: with six of seven files written, no archive is made.
    if (escritos.size() < cuantos) {
        MostrarMensaje(kFalloExportar, 1, 0);
        return {};
    }
    const QString zip = NombreArchivoServicios(carpeta, brenvia, codigo, momento);
    // No message here: the empty result makes BExportarClick report the failure.
    if (!ComprimirFicheros(privada.path(), escritos, zip) || !QFileInfo(zip).isFile())
        return {};
    return zip;
}

// A null brcode comes back as an empty string, which the window treats as having no code yet.
QString LeerCodigoExportacion(QSqlDatabase db)
{
    const QVariant v = ValorUnico(db, QStringLiteral("select brcode\nfrom configqx"));
    return v.isNull() ? QString() : v.toString().trimmed();
}

void GrabarCodigoExportacion(QSqlDatabase db, const QString& codigo)
{
    // If the update throws, confirmar is not reached and the change is not confirmed.
    Transaccion t(db);
    // A blank code is stored as NULL, which LeerCodigoExportacion turns back into an empty string.
    // Otherwise it is normalised: " ab12 " is stored as "AB12". Neither update has a where clause,
    // so each touches every row of configqx.
    if (codigo.trimmed().isEmpty())
        Ejecutar(db, QStringLiteral("update configqx set brcode = NULL"));
    else
        Ejecutar(db, QStringLiteral("update configqx set brcode = ?"), {codigo.trimmed().toUpper()});
    t.confirmar();
}

// ---- Window ----

TFormExportarServiciosBR::TFormExportarServiciosBR(QSqlDatabase db, bool brenvia, const QString& rutaIni, QWidget* propietario)
    : QDialog(propietario), db_(db), brenvia_(brenvia), rutaIni_(rutaIni)
{
    setObjectName(QStringLiteral("FormExportarServiciosBR"));
    setWindowTitle(QStringLiteral("Exportación de servicios de %1").arg(titulo_aplicacion));
    auto* g = new QGridLayout(this);
    // Two lines as written, not wrapped: a wrapped label gives the window no
    // height for its lines, and a window narrower than the text cut them.
    // Unwrapped, the window is never narrower or shorter than both lines.
    auto* explicacion = new QLabel(
        QStringLiteral("Es imprescindible identificar el sistema que envía los datos mediante un código alfanumérico para que sean \r\n"
                       "correctamente identificables en el destino. Sólo un administrador puede cambiar este código.")
            .replace(QStringLiteral(" \r\n"), QStringLiteral("\n")),
        this);
    g->addWidget(explicacion, 0, 0, 1, 3);
    codigobr = new QLineEdit(this);
    codigobr->setObjectName(QStringLiteral("codigobr"));
    // Read-only so that the code changes only through BCambiarCodigoClick, which asks for an
    // administrator.
    codigobr->setReadOnly(true);
    BCambiarCodigo = new QPushButton(QStringLiteral("Cambiar"), this);
    BCambiarCodigo->setObjectName(QStringLiteral("BCambiarCodigo"));
    g->addWidget(new QLabel(QStringLiteral("Código"), this), 1, 0);
    g->addWidget(codigobr, 1, 1);
    g->addWidget(BCambiarCodigo, 1, 2);
    ruta_exportacion = new QLineEdit(this);
    ruta_exportacion->setObjectName(QStringLiteral("ruta_exportacion"));
    BBuscaCarpetaExp = new QPushButton(QStringLiteral("..."), this);
    BBuscaCarpetaExp->setObjectName(QStringLiteral("BBuscaCarpetaExp"));
    g->addWidget(new QLabel(QStringLiteral("Carpeta para la exportación"), this), 2, 0);
    g->addWidget(ruta_exportacion, 2, 1);
    g->addWidget(BBuscaCarpetaExp, 2, 2);
    Check_email = new QCheckBox(QStringLiteral("Enviar por email el fichero exportado a"), this);
    Check_email->setObjectName(QStringLiteral("Check_email"));
    destino = new QLineEdit(this);
    destino->setObjectName(QStringLiteral("destino"));
    g->addWidget(Check_email, 3, 0);
    g->addWidget(destino, 3, 1, 1, 2);
    g->addWidget(new QLabel(QStringLiteral("Importante: Las delegaciones deben utilizar la misma versión del sistema que la central."), this),
                 4, 0, 1, 3);
    BExportar = new QPushButton(QStringLiteral("Exportar"), this);
    BExportar->setObjectName(QStringLiteral("BExportar"));
    BSalir = new QPushButton(QStringLiteral("Salir"), this);
    BSalir->setObjectName(QStringLiteral("BSalir"));
    g->addWidget(BExportar, 5, 1);
    g->addWidget(BSalir, 5, 2);
    connect(BCambiarCodigo, &QPushButton::clicked, this, &TFormExportarServiciosBR::BCambiarCodigoClick);
    connect(BBuscaCarpetaExp, &QPushButton::clicked, this, &TFormExportarServiciosBR::BBuscaCarpetaExpClick);
    connect(BExportar, &QPushButton::clicked, this, [this] { BExportarClick(); });
    // reject also ends in done, so leaving with this button saves the settings and the code; it
    // does not undo a changed code.
    connect(BSalir, &QPushButton::clicked, this, &QDialog::reject);

    // The default folder is dir_export or, failing that, Export under the program's folder.
    // dir_aplicacion is joined without a separator, so it must end in one: "C:/App/" gives
    // "C:/App/Export/".
    QString carpeta = dir_export;
    if (carpeta.isEmpty() && !dir_aplicacion.isEmpty())
        carpeta = dir_aplicacion + QStringLiteral("Export/");
    ruta_exportacion->setText(QDir::toNativeSeparators(carpeta));
    // Its own size first: the placement restored (or the default one) is
    // never smaller than what the texts need.
    adjustSize();
    // An empty settings path means nothing is remembered: the defaults stay, and GuardarAjustes
    // writes nothing.
    if (!rutaIni_.isEmpty()) {
        ArchivoIni ini(rutaIni_);
        ini.cargar();
        RestaurarPosicionVentana(this, ini, kSeccionExportar);
        Check_email->setChecked(ini.leerBool(kSeccionExportar, QStringLiteral("Check_email"), false));
        destino->setText(ini.leer(kSeccionExportar, QStringLiteral("destino")));
        // Asking whether the key exists keeps the default folder in the box when none was ever
        // stored, instead of replacing it with an empty text.
        if (ini.existeClave(kSeccionExportar, QStringLiteral("ruta_exportacion")))
            ruta_exportacion->setText(ini.leer(kSeccionExportar, QStringLiteral("ruta_exportacion")));
    }
    // A folder stored as blank falls back to the default.
    if (ruta_exportacion->text().trimmed().isEmpty())
        ruta_exportacion->setText(QDir::toNativeSeparators(carpeta));
    // Creates the default folder, not the one restored from the settings; if the latter is
    // missing, BExportarClick says so.
    if (!carpeta.isEmpty())
        QDir().mkpath(carpeta);
    codigobr->setText(LeerCodigoExportacion(db_));
}

// The warning comes at each showing while the code is blank, not only the first time.
void TFormExportarServiciosBR::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (codigobr->text().isEmpty())
        MostrarMensaje(kCodigoEnBlancoExportar, 1, 0);
}

void TFormExportarServiciosBR::BCambiarCodigoClick()
{
    // The warning about duplicated services appears only when there is a code to replace; a first
    // code goes straight to the administrator check. Any answer other than 6 stops here.
    if (!codigobr->text().isEmpty()
        && MostrarMensaje(QStringLiteral("No debe cambiar este código una vez que haya sido utilizado\r\n"
                                         "para exportar servicios, ya que el sistema de destino no será\r\n"
                                         "capaz de identificar sus servicios, y los duplicará.")
                              + QStringLiteral("\r\r¿Está seguro?"),
                          1, 3)
               != 6)
        return;
    // Only an administrator may change the code, as the window says.
    if (!ComprobarAdministrador || !ComprobarAdministrador())
        return;
    // The question works on a copy, so cancelling leaves the field as it was.
    QString respuesta = codigobr->text();
    if (!Preguntar(QStringLiteral("Código de exportación"), QStringLiteral("Introduzca un código alfanumérico de entre 3 y 10 caracteres:"),
                   respuesta, true, false))
        return;
    // Put in upper case before the check, the same form GrabarCodigoExportacion stores. "ab12"
    // becomes "AB12" and is taken; "ab" is too short, so the message appears and the old code
    // stays.
    respuesta = respuesta.trimmed().toUpper();
    if (CodigoDelegacionValido(respuesta)) {
        codigobr->setText(respuesta);
    } else if (respuesta.isEmpty()) {
        // Deleting needs its own confirmation. It only clears the field; done then stores it as
        // NULL.
        if (MostrarMensaje(QStringLiteral("Ha escrito un código de exportación nulo.\rSi lo borra, a partir de ese momento podrá usar este "
                                          "sistema para importar servicios,\rpero dejará de poder exportarlos.\r\rSi su sistema no actúa "
                                          "como central de control, no lo borre.\r\r¿Está seguro de que desea borrarlo?"),
                           1, 3)
            == 6)
            codigobr->clear();
    } else {
        MostrarMensaje(QStringLiteral("El código debe ser una cadena de entre 3 y 10 caracteres, y\rsolo debe contener numeros y letras."), 1,
                       0);
    }
}

void TFormExportarServiciosBR::BBuscaCarpetaExpClick()
{
    QString carpeta;
    SeleccionarCarpeta(QStringLiteral("Carpeta para la exportación:"), ruta_exportacion->text(), carpeta);
    // An empty carpeta, as when no folder was chosen, leaves the field untouched.
    if (!carpeta.isEmpty() && carpeta != ruta_exportacion->text())
        ruta_exportacion->setText(carpeta);
}

// Checks code, folder, access and address in that order, before any file is exported. The result
// covers the whole job: with the mail box ticked, true also needs the user's agreement and a
// successful sending.
bool TFormExportarServiciosBR::BExportarClick()
{
    // Taken from the field, so a code just changed is used even though the database does not have
    // it yet.
    const QString codigo = codigobr->text().trimmed();
    if (codigo.isEmpty()) {
        MostrarMensaje(kCodigoEnBlancoExportar, 3, 0);
        return false;
    }
    const QString carpeta = ruta_exportacion->text().trimmed();
    // The trimmed path goes back to the box, which is where GuardarAjustes takes it from.
    ruta_exportacion->setText(carpeta);
    if (carpeta.isEmpty()) {
        MostrarMensaje(QStringLiteral("No ha especificado la carpeta para la exportación"), 3, 0);
        ruta_exportacion->setFocus();
        return false;
    }
    if (!QFileInfo(carpeta).isDir()) {
        MostrarMensaje(QStringLiteral("No existe la ruta.") + QStringLiteral("\r") + carpeta, 3, 0);
        ruta_exportacion->setFocus();
        return false;
    }
    // ProbarAcceso may be unset, and then the test is skipped. Zero means the folder passed;
    // otherwise motivo goes into the message.
    if (ProbarAcceso) {
        QString motivo;
        if (ProbarAcceso(carpeta, motivo) != 0) {
            MostrarMensaje(QStringLiteral("La carpeta elegida para la exportación no ha superado la prueba de acceso.\r%1\rMotivo: %2.\r\r"
                                          "Debe elegir otra carpeta en la que tenga acceso de escritura.")
                               .arg(carpeta, motivo),
                           3, 0);
            return false;
        }
    }
    const QString para = destino->text().trimmed();
    // The address is checked only when it will be used; with the box unticked, its text does not
    // block the export.
    if (Check_email->isChecked()) {
        if (para.isEmpty()) {
            MostrarMensaje(QStringLiteral("No ha definido nigún destinatario para el email."), 3, 0);
            return false;
        }
        if (!EmailsValidos(para)) {
            MostrarMensaje(QStringLiteral("La dirección de email introducida no es correcta."), 3, 0);
            return false;
        }
    }
    // Disabled until export and mailing are over, so that a second click cannot start another run
    // while messages are open.
    BExportar->setEnabled(false);
    bool bien = false;
    try {
        // If this throws, the assignment does not happen: archivo keeps its earlier value and bien
        // stays false, so the mail step is skipped.
        archivo = ExportarServiciosBR(db_, carpeta, codigo, brenvia_, Ahora());
        bien = !archivo.isEmpty();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en BExportarClick:\r") + e.texto());
    }
    if (bien && Check_email->isChecked()) {
        // The order of the conditions matters: the user agrees first, then the hook is checked to
        // be set, and only then is it called. The code goes in the subject between brackets, as in
        // "[AB12]".
        bien = MostrarMensaje(QStringLiteral("Los datos serán enviados por email a los siguientes destinatarios:\r\r%1\r\r¿Está de acuerdo?")
                                  .arg(para),
                              2, 1)
                   == 6
               && EnviarCorreo
               && EnviarCorreo(para, QStringLiteral("Exportación de servicios de %1").arg(titulo_aplicacion) + QStringLiteral(" [") + codigo
                                         + QStringLiteral("]"),
                               QStringLiteral("Ajunto fichero con la definición de servicios a controlar por el programa %1 para ser "
                                              "importados por la central de control")
                                   .arg(titulo_aplicacion),
                               archivo);
    }
    BExportar->setEnabled(true);
    if (bien) {
        // accept passes through done, which saves everything; with any other answer the window
        // stays open for another export.
        if (MostrarMensaje(QStringLiteral("Los servicios han sido correctamente exportados.\r\n\r\n¿Desea cerrar esta pantalla?"), 2, 1) == 6)
            accept();
    } else {
        MostrarMensaje(kFalloExportar, 3, 0);
    }
    return bien;
}

// The keys must match those the constructor reads. The file is loaded before the new values are
// set and saved once at the end.
void TFormExportarServiciosBR::GuardarAjustes()
{
    if (rutaIni_.isEmpty())
        return;
    ArchivoIni ini(rutaIni_);
    ini.cargar();
    GuardarPosicionVentana(this, ini, kSeccionExportar);
    ini.escribirBool(kSeccionExportar, QStringLiteral("Check_email"), Check_email->isChecked());
    ini.escribir(kSeccionExportar, QStringLiteral("destino"), destino->text());
    ini.escribir(kSeccionExportar, QStringLiteral("ruta_exportacion"), ruta_exportacion->text());
    ini.guardar();
}

// Both accept and reject end here, so this is the one place where closing saves. The settings go
// first, so a database error does not lose them, and that error is shown without keeping the
// window open. The base call comes last because it hides the dialog, whose position has to be read
// before that.
void TFormExportarServiciosBR::done(int r)
{
    GuardarAjustes();
    try {
        GrabarCodigoExportacion(db_, codigobr->text());
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en GrabarCodigoExportacion:\r") + e.texto());
    }
    QDialog::done(r);
}

}  // namespace gestor
