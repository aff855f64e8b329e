/*
 * Provides the maintenance tools of the configuration window: running SQL, listing connections,
 * checking tables, restoring, changing the connection and sending the system report. The window's
 * buttons are found by object name and connected once it exists, while the two pages built here
 * connect their own controls. Actions that destroy or change data ask first and go on only with an
 * answer of 6. The statements run here that change data do so within a transaction confirmed as
 * the last step, and a standard exception from them becomes a message instead of leaving the
 * click. A last hook lets other windows open the backup window.
 */
#include "kormant/shell/config_mantenimiento.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/core/ventanas.h"
#include "kormant/shell/config_web.h"
#include "kormant/shell/form_backup.h"
#include "kormant/shell/form_config.h"
#include "kormant/shell/form_principal.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/conjuntos_datos.h"
#include "shared/dialogos_pequenos.h"
#include "shared/estado.h"
#include "shared/lanzador.h"
#include "shared/mensajes.h"
#include "shared/quorvex_cliente.h"
#include "shared/red.h"
#include "shared/soporte_sistema.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSqlQueryModel>
#include <QSqlRecord>
#include <QSqlTableModel>
#include <QTableView>
#include <QTextStream>
#include <QVBoxLayout>

namespace {

// Shared by the two external programs looked for here, so that a missing one is reported in the
// same words with the path that was tried.
QString mant_NoSeEncuentra(const QString& ruta)
{
    return QStringLiteral("No se encuentra el fichero:") + QStringLiteral("\r") + ruta + QStringLiteral("\r\r")
           + QStringLiteral("Ejecute de nuevo la instalación.");
}

// A busy cursor for the life of the object.
struct mant_Cursor {
    // Qt stacks override cursors, so each one set needs exactly one restore; doing it in the
    // destructor keeps the pair together when an exception leaves the block.
    mant_Cursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~mant_Cursor() { QApplication::restoreOverrideCursor(); }
};

// The record viewer over a model, modal.
void mant_Ver(QAbstractItemModel* modelo, QWidget* padre)
{
    TFormVerRegistros f(padre);
    // The viewer works on the caller's model, a local variable in the functions here, so the model
    // has to outlive the modal call below.
    f.setDs(modelo);
    ServicioDialogos::actual().ejecutar(f);
}

// A name with no matching button is skipped without a word, so a renamed button simply stays
// unconnected. Calling this twice for the same button would run its action twice per click.
void mant_Conectar(QWidget* raiz, const char* nombre, const std::function<void()>& accion)
{
    if (auto* b = raiz->findChild<QPushButton*>(QLatin1String(nombre))) {
        // Connecting is also what enables the button.
        b->setEnabled(true);
        // The button is the context as well as the sender, so the connection ends with it.
        QObject::connect(b, &QPushButton::clicked, b, accion);
    }
}

}  // namespace

// Decides whether a text is read into the viewer or run as a change. The first line must begin
// with "select", in any case and after any blanks; a text whose first line is empty or a comment
// is therefore treated as a change and asks for confirmation.
bool EsConsultaSQL(const QStringList& lineas)
{
    if (lineas.isEmpty() || !lineas.first().trimmed().toLower().startsWith(QLatin1String("select")))
        return false;
    const QString texto = lineas.join(QLatin1Char('\n'));
    // A select with an "into" is not a plain reading: "select a into b from c" returns false. The
    // search starts at index 5, the final "t" of an unindented "select", and covers 6000
    // characters.
    return !texto.mid(5, 6000).toLower().contains(QLatin1String(" into "));
}

// Runs what the user typed. A query opens in the viewer without a question; other text needs
// confirmation and runs in a transaction. Blank text does nothing.
void BSqlClick(const QStringList& lineas, QWidget* padre)
{
    const QString texto = lineas.join(QLatin1Char('\n'));
    if (texto.trimmed().isEmpty())
        return;
    QSqlDatabase db = ConexionPrincipal();
    try {
        if (EsConsultaSQL(lineas)) {
            // The rows come as the viewer scrolls to them, read in a
            // reader's transaction. The model keeps the statement, so the
            // last record reads only the last rows where its order can be
            // turned round, and the rows on to the end where it cannot.
            TModeloPorPartes modelo;
            modelo.setContexto(QStringLiteral("Error en Sql"));
            {
                // The busy cursor covers only the opening, so it is gone before the viewer or the
                // message appears.
                mant_Cursor c;
                modelo.abrir(db, texto);
            }
            if (modelo.rowCount() > 0)
                mant_Ver(&modelo, padre);
            else
                MostrarMensaje(QStringLiteral("No hay registros que mostrar"), 0, 0);
            // The commit waits for the viewer to close, since rows are still being read while the
            // user scrolls.
            db.commit();
            return;
        }
        if (MostrarMensaje(QStringLiteral("¿Está seguro?"), 2, 1) != 6)
            return;
        // Stays at -1 when the driver cannot tell how many rows changed; in that case no success
        // message is shown.
        int afectados = -1;
        {
            mant_Cursor c;
            Transaccion t(db);
            QSqlQuery q(db);
            // The throw leaves the block before the transaction is confirmed and goes to the
            // handler below, which shows the statement with the error.
            if (!q.exec(texto))
                throw ErrorBaseDatos(TextoErrorSQL(q.lastError()));
            // The count has to be read while the query is active, so it comes before finish(),
            // which in turn releases the statement before the transaction is confirmed.
            afectados = q.numRowsAffected();
            q.finish();
            t.confirmar();
        }
        if (afectados >= 0)
            MostrarMensaje(QStringLiteral("Sql ejecutada con éxito.\r\n%1 registros afectados.").arg(afectados), 0, 0);
    } catch (const std::exception& e) {
        MostrarMensaje(QStringLiteral("Error en Sql:\r\n%1\r\n\r\nError: %2").arg(texto, QString::fromUtf8(e.what())), 1, 0);
    }
}

// Lists who is connected, from the server's monitoring table. The "distinct" joins repeated
// connections: two from the same address, user, process and protocol show as one row.
void BClientesActivosClick(QWidget* padre)
{
    try {
        QSqlQueryModel modelo;
        modelo.setQuery(Ejecutar(ConexionPrincipal(),
                                 QStringLiteral("select distinct cast(mon$remote_address as dshortname) as computer, cast(mon$user as dshortname) as username,"
                                                "trim(mon$remote_process) as process, trim(mon$remote_protocol) as protocol\n"
                                                "from mon$attachments\n"
                                                "order by mon$remote_address, mon$user, mon$remote_process"),
                                 {}, false));
        LeerFilasModelo(modelo);
        mant_Ver(&modelo, padre);
    } catch (const std::exception& e) {
        MostrarMensaje(QStringLiteral("Error: ") + QString::fromUtf8(e.what()), 1, 0);
    }
}

// Hands the checking of the tables to the external program. Its presence is tested first, so that
// a missing file gives the message about reinstalling and not a failed call.
void RevisarCrearTablas(bool interactivo)
{
    const QString ruta = RutaQuorvex();
    if (!QFileInfo::exists(ruta)) {
        MostrarMensaje(mant_NoSeEncuentra(ruta), 3, 0);
        return;
    }
    try {
        LlamarComprobarDatos(QStringLiteral("KORMANT"), 1, interactivo);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en BCrearBDClick:\r") + QString::fromUtf8(e.what()));
    }
}

// Prefers the copy under Tools and uses the one beside the application only when Tools has none.
// With neither present it still returns the Tools path, so the caller must test the file, and its
// message names the usual place.
QString RutaKorRestore()
{
    const QString enTools = dir_aplicacion + QStringLiteral("Tools/korrestore");
    return QFileInfo(enTools).isFile() || !QFileInfo(dir_aplicacion + QStringLiteral("korrestore")).isFile()
               ? enTools
               : dir_aplicacion + QStringLiteral("korrestore");
}

// Only explains the steps and starts the tool; the restore itself is not done here.
void IniciarRestauracion()
{
    const QString pregunta = QStringLiteral(
        "Para efectuar una restauración de un fichero de backup debe seguir estos pasos:\r\r"
        "\t1. Todos los usuarios deben cerrar todos los programas del sistema.\r"
        "\t2. Ejecute la herramienta KorRestore que encontrará en la carpeta \\Tools\\ del sistema.\r"
        "\t3. Espere a que finalice la restauración antes de volver a usar el sistema.\r\r"
        "¿Desea ejecutar la herramienta KorRestore ahora?");
    if (MostrarMensaje(pregunta, 2, 1) != 6)
        return;
    const QString herramienta = RutaKorRestore();
    // Needed because the path comes back even when no such file exists.
    if (!QFileInfo(herramienta).isFile()) {
        MostrarMensaje(mant_NoSeEncuentra(herramienta), 3, 0);
        return;
    }
    AbrirApp(herramienta, {QStringLiteral("/d=KORMANT")});
}

void BInsertarContactosOLClick()
{
    if (MostrarMensaje(QStringLiteral("¿Está seguro?"), 2, 1) != 6)
        return;
    try {
        QSqlDatabase db = ConexionPrincipal();
        // The block below closes the transaction before the result is shown, so none stays open
        // while the user reads the message.
        int cuenta = 0;
        {
            Transaccion t(db);
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("execute procedure INSERTAR_TELS_CONTACTO")))
                throw ErrorBaseDatos(TextoErrorSQL(q.lastError()));
            cuenta = q.numRowsAffected();
            // The procedure may report its count as a row instead of as affected rows, so the
            // larger one wins: -1 affected and a returned 12 give 12. Zero or less ends in the
            // message without a number.
            if (Siguiente(q))
                cuenta = qMax(cuenta, q.value(0).toInt());
            q.finish();
            t.confirmar();
        }
        if (cuenta <= 0)
            MostrarMensaje(QStringLiteral("Proceso ejecutado"), 0, 0);
        else
            MostrarMensaje(QString::number(cuenta) + QStringLiteral(" teléfonos han sido insertados o actualizados"), 0, 0);
    } catch (const std::exception& e) {
        MostrarMensaje(QStringLiteral("Error: ") + QString::fromUtf8(e.what()), 0, 0);
    }
}

void BorrarTrasladosReferencia()
{
    if (MostrarMensaje(QStringLiteral("Esto eliminará todos los tiempos de referencia de traslados.\r"
                                      "Deberá definirlos de nuevo o establecerlos a partir de los teiempos reales obtenidos")
                           + QStringLiteral("\r") + QStringLiteral("¿Está seguro?"),
                       1, 3)
        != 6)
        return;
    try {
        QSqlDatabase db = ConexionPrincipal();
        Transaccion t(db);
        // There is no condition: the whole table is emptied, which is why the question above warns
        // that the times must be defined again.
        Ejecutar(db, QStringLiteral("delete from journeys"));
        t.confirmar();
    } catch (const std::exception& e) {
        MostrarMensaje(QStringLiteral("Error: ") + QString::fromUtf8(e.what()), 3, 0);
    }
}

void CambiarDSN()
{
    if (MostrarMensaje(QStringLiteral("Esto le permite configurar el servidor y la ruta de datos a la que el se conecta el programa.\r\n"
                                      "No use esta opción si no está seguro de lo que hace.\r\n\r\n¿Continuar?"),
                       1, 1)
        != 6)
        return;
    // Declared outside the block so that the normal cursor is back before the message. The new
    // connection takes effect at the next start, and no message appears if nothing changed.
    bool cambiado = false;
    {
        mant_Cursor c;
        cambiado = CambiarConexionServidor();
    }
    if (cambiado)
        MostrarMensaje(QStringLiteral("Debe reiniciar el programa para que los cambios se hagan efectivos."), 0, 0);
}

QString RutaInformeSistema()
{
    // The name is joined straight on, so the application folder must end in a separator; the tool
    // paths above rely on the same.
    return dir_aplicacion + QStringLiteral("kornova_sys.txt");
}

// Replaces the previous report, in UTF-8 with a line break at the end. Saving is optional: a file
// that cannot be opened, or an exception, is passed over without a message.
void GuardarInformeSistema(const QString& texto)
{
    try {
        QFile f(RutaInformeSistema());
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
            f.write(texto.toUtf8() + '\n');
    } catch (...) {
    }
}

// Puts the title, the contact details, the trimmed report and the time one under another, with a
// line of 20 dashes between them. The time is an argument, so the result depends on nothing else;
// hours and minutes have two digits, as in 09:07.
QString CuerpoInformeSistema(const QString& titulo, const QString& contacto, const QString& informe, const QDateTime& ahora)
{
    const QString raya = QString(20, QLatin1Char('-'));
    const QString fin = QStringLiteral("\r\n");
    return titulo + fin + raya + fin + contacto + fin + raya + fin + informe.trimmed() + fin + raya + fin
           + ahora.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

void EnviarInformeSistema(const QString& titulo, const QString& informe)
{
    QString contacto;
    TextoSolicitudInformacion(titulo, contacto);
    // Empty contact details stop the sending; no mail is prepared.
    if (contacto.isEmpty())
        return;
    EnviarEmailMailto(kCorreoSoporte, titulo, CuerpoInformeSistema(titulo, contacto, informe, QDateTime::currentDateTime()));
}

// Builds the page that shows one table of the database in a grid, empty until a table is chosen.
// The page is returned without a parent, so the caller must place it in one; the model belongs to
// the page and goes with it.
QWidget* CrearPaginaFicheros()
{
    auto* p = new QWidget;
    p->setObjectName(QStringLiteral("TabFicheros"));
    auto* v = new QVBoxLayout(p);
    auto* fila = new QHBoxLayout;
    fila->addWidget(new QLabel(QStringLiteral("Tabla")));
    auto* combo = new QComboBox;
    combo->setObjectName(QStringLiteral("combo_tabla"));
    combo->setMinimumWidth(220);
    fila->addWidget(combo);
    fila->addStretch(1);
    v->addLayout(fila);
    auto* grid = new QTableView;
    grid->setObjectName(QStringLiteral("grid_tabla"));
    v->addWidget(grid, 1);
    // Said under the grid when the table's rows could not all be read.
    auto* incompleta = new QLabel(QStringLiteral("La lista está incompleta: no se han podido leer todos los registros de la tabla."));
    incompleta->setObjectName(QStringLiteral("label_incompleta"));
    incompleta->setStyleSheet(QStringLiteral("color: #b00000;"));
    incompleta->setWordWrap(true);
    incompleta->hide();
    v->addWidget(incompleta);
    // A table of any size shows at once: its rows come as the grid scrolls.
    auto* modelo = new TTablaPorPartes(p, ConexionPrincipal());
    modelo->setObjectName(QStringLiteral("tTabla"));
    // A changed row is written when the user moves to another row, not cell by cell.
    modelo->setEditStrategy(QSqlTableModel::OnRowChange);
    grid->setModel(modelo);
    // Reading goes on after the table is opened, so a failure while scrolling also has to bring up
    // the warning.
    AlQuedarIncompleta(modelo, incompleta, [incompleta] { incompleta->show(); });
    // The user tables of the database, listed when the page is built.
    try {
        // A null system flag counts as 0, so such tables are listed too; a relation with view code
        // is a view and is left out. The names are trimmed because the catalogue pads them with
        // blanks.
        QSqlQuery q = Ejecutar(ConexionPrincipal(), QStringLiteral("select trim(rdb$relation_name) from rdb$relations\n"
                                                                   "where coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null\n"
                                                                   "order by 1"));
        while (Siguiente(q))
            combo->addItem(q.value(0).toString());
    } catch (const std::exception& e) {
        AlertaProgramacion(QString::fromUtf8(e.what()));
    }
    // Adding the first name selects it, so the choice is cleared; otherwise that table would look
    // chosen over an empty grid, and picking it would signal no change. This comes before the
    // connection so that the handler does not run for it.
    combo->setCurrentIndex(-1);
    QObject::connect(combo, &QComboBox::currentIndexChanged, p, [combo, modelo, incompleta](int i) {
        if (i < 0)
            return;
        // Drops the previous table's columns and rows first, so they do not remain if the new one
        // fails to open.
        modelo->clear();
        modelo->setTable(combo->itemText(i));
        modelo->setContexto(QStringLiteral("Error en la tabla ") + combo->itemText(i));
        // Hidden before reading starts, so that a warning raised by the new table is not wiped
        // out.
        incompleta->hide();
        try {
            modelo->seleccionar();
        } catch (const std::exception& e) {
            incompleta->show();
            AlertaProgramacion(QStringLiteral("Error en la tabla ") + combo->itemText(i) + QStringLiteral(":\r")
                               + QString::fromUtf8(e.what()));
        }
    });
    return p;
}

// Builds the page for typing SQL, also returned without a parent. Its buttons are connected here,
// so they need no entry in InstalarHerramientasConfig.
QWidget* CrearPaginaComandosSQL()
{
    auto* p = new QWidget;
    p->setObjectName(QStringLiteral("TabComandosSQL"));
    auto* v = new QVBoxLayout(p);
    auto* memo = new QPlainTextEdit;
    memo->setObjectName(QStringLiteral("MemoSQL"));
    v->addWidget(memo, 1);
    auto* fila = new QHBoxLayout;
    auto* sql = new QPushButton(QStringLiteral("Ejecutar Sql"));
    sql->setObjectName(QStringLiteral("BSql"));
    auto* crear = new QPushButton(QStringLiteral("Revisar / Crear tablas"));
    crear->setObjectName(QStringLiteral("BCrearBD"));
    fila->addWidget(sql);
    fila->addWidget(crear);
    fila->addStretch(1);
    v->addLayout(fila);
    QObject::connect(sql, &QPushButton::clicked, p, [memo, p] {
        // The text is split because the test for a query looks at the first line; BSqlClick joins
        // it again. The window is asked for at the click, when the page already sits inside one;
        // during construction it would be the page itself.
        BSqlClick(memo->toPlainText().split(QLatin1Char('\n')), p->window());
    });
    QObject::connect(crear, &QPushButton::clicked, p, [] {
        RevisarCrearTablas(true);
        // The tables may have been created or changed just now, so the open configuration window,
        // if there is one, reloads its municipalities.
        if (Formconfig)
            Formconfig->RefrescarMunicipios();
    });
    return p;
}

// Call it once, after the window has its buttons, since those not yet there are skipped. The
// actions keep a reference to the window; their buttons are its descendants, so the connections do
// not outlive it.
void InstalarHerramientasConfig(TFormconfig& f)
{
    mant_Conectar(&f, "BBackup", [&f] {
        AbrirCopiaSeguridad(&f);
        // The page shows the record of the copy just made.
        const TAjustesConfig& c = Configuracion();
        // Pairs each label's object name with a pointer to its stored text, which avoids copying
        // the strings. A label that is not on the window is skipped.
        for (const auto& [nombre, valor] : {std::pair{"label_f_ultbackup", &c.label_f_ultbackup}, std::pair{"label_h_ultbackup", &c.label_h_ultbackup},
                                            std::pair{"label_u_ultbackup", &c.label_u_ultbackup}})
            if (auto* l = f.findChild<QLabel*>(QLatin1String(nombre)))
                l->setText(*valor);
    });
    mant_Conectar(&f, "BRestore", [] { IniciarRestauracion(); });
    mant_Conectar(&f, "BCambiarDSN", [] { CambiarDSN(); });
    mant_Conectar(&f, "BClientesActivos", [&f] { BClientesActivosClick(&f); });
    mant_Conectar(&f, "BInsertarContactosOL", [] { BInsertarContactosOLClick(); });
    mant_Conectar(&f, "BBorrarTaslados", [] { BorrarTrasladosReferencia(); });
    mant_Conectar(&f, "BRefrescar", [&f] {
        // The report box is disabled while its text is rebuilt and enabled again afterwards.
        f.sistema->setEnabled(false);
        f.RefrescarInformeSistema();
        f.sistema->setEnabled(true);
    });
    mant_Conectar(&f, "BEmailSistema", [&f] {
        // The label's text becomes the title of the mail; the fixed text stands in when the label
        // is not found.
        auto* l = f.findChild<QLabel*>(QStringLiteral("Label_infosistema"));
        EnviarInformeSistema(l ? l->text() : QStringLiteral("Información de configuración de sistema:"), f.sistema->toPlainText());
    });
    InstalarPaginaWeb(f);
}

// Fills the hook through which other windows open the backup window without depending on this
// code.
void RegistrarHerramientasConfig()
{
    Ventanas().copiaSeguridad = [] {
        // An open modal window is preferred as parent, so the backup window opens above it;
        // otherwise the main window serves, and with neither the parent is null.
        QWidget* padre = QApplication::activeModalWidget();
        if (!padre && VentanaPrincipal())
            padre = VentanaPrincipal()->Ventana();
        AbrirCopiaSeguridad(padre);
    };
}
