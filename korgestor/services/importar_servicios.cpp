/*
 * Replaces what the database holds of one office with the contents of an unpacked services
 * archive, inside a single transaction, and provides the dialog that drives it. The dialog unpacks
 * the chosen archive into a temporary folder, which the preview and the import then read. The
 * import opens the members, deletes the office's old details, updates or creates clients and
 * services by their office mark, and streams the detail rows under the local ids. Nothing is
 * committed until the caller's acceptance function agrees, so a cancellation, an error or a
 * refusal leaves the stored data as it was.
 */
#include "korgestor/services/importar_servicios.h"

#include "korgestor/services/archivo_servicios.h"
#include "korgestor/services/ficheros_intercambio.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/conjuntos_datos.h"
#include "shared/dialogos_ficheros.h"
#include "shared/dialogos_pequenos.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/tiempo.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <optional>
#include <vector>

namespace gestor {

namespace {

// The constructor reads this ini section and done() writes it, so both must use the same name or
// the remembered position, state and folder are lost.
const QString kSeccionImportar = QStringLiteral("ImportacionBR");

// Reads the members' values by column name.
struct FilasMiembroImportar {
    // Held by reference: the data set must outlive the reader, and its rows may be replaced at
    // will, since v() looks at the rows present at the moment of the call. Some members are
    // streamed by putting each row in the set as row 0.
    TConjuntoMemoria& c;
    QHash<QString, int> indices;
    // The names come as literals: each one's column is looked up once.
    mutable QHash<const char*, int> porLiteral;
    // The column positions are captured here once, so the data set needs its final field list
    // before the reader is built; a field added later would not be found.
    explicit FilasMiembroImportar(TConjuntoMemoria& conjunto) : c(conjunto)
    {
        for (int i = 0; i < c.campos.size(); ++i)
            indices.insert(c.campos[i].nombre, i);
    }
    int indice(const char* campo) const
    {
        // The cache compares the address of the name, not its text. String literals suit this, as
        // their addresses stay fixed; a reused character buffer would get the column of whatever
        // name it held first.
        const auto it = porLiteral.constFind(campo);
        if (it != porLiteral.cend())
            return it.value();
        const int i = indices.value(QString::fromLatin1(campo), -1);
        // A missing column is remembered too, as -1, so asking for it again costs no second search
        // by text.
        porLiteral.insert(campo, i);
        return i;
    }
    QVariant v(int fila, const char* campo) const
    {
        const int i = indice(campo);
        // Both a column the set lacks and a row too short to reach it come back as a null value,
        // which entero() turns into 0 and bandera() into "F".
        return i < 0 ? QVariant() : c.filas.at(fila).value(i);
    }
    bool tiene(const char* campo) const { return indice(campo) >= 0; }
    // Integers and flags as the services table takes them: empty = 0 / 'F'.
    int entero(int fila, const char* campo) const { return v(fila, campo).toInt(); }
    QString bandera(int fila, const char* campo) const
    {
        // Anything that is not a T after trimming and upper-casing counts as "F": null, blank text
        // or another letter. " t " gives "T".
        const QString t = v(fila, campo).toString().trimmed().toUpper();
        return t == QLatin1String("T") ? QStringLiteral("T") : QStringLiteral("F");
    }
};

// Fills the placeholders from left to right, taking "%" and the one character after it as a
// placeholder whatever the letter is. "Imported %d of %d %s." with 3, 5 and "rondas" gives
// "Imported 3 of 5 rondas.". Surplus values are dropped, placeholders without a value stay as they
// are, and "%%" is not an escape.
QString FmtImportar(const char* patron, const QVariantList& args)
{
    QString r = QString::fromLatin1(patron);
    qsizetype desde = 0;
    for (const QVariant& a : args) {
        const qsizetype p = r.indexOf(QLatin1Char('%'), desde);
        if (p < 0 || p + 1 >= r.size())
            break;
        const QString t = a.toString();
        r.replace(p, 2, t);
        desde = p + t.size();   // a value holding "%" is not a placeholder
    }
    return r;
}

// A statement prepared once for many rows; errors become the developer
// alert and false, and the transaction goes on (each statement is atomic).
bool EjecutarPreparadaImportar(QSqlQuery& q, const QVariantList& valores)
{
    // Values are bound by position, so the list must follow the order of the question marks in the
    // statement. Each call overwrites the values of the previous row.
    for (int i = 0; i < valores.size(); ++i)
        q.bindValue(i, valores[i]);
    if (q.exec())
        return true;
    AlertaProgramacion(QStringLiteral("Error en la importación de servicios:\r") + TextoErrorSQL(q.lastError()));
    return false;
}

// A statement that cannot be prepared throws, whereas a row that fails in
// EjecutarPreparadaImportar only returns false. The exception leaves ImportarServiciosBR with its
// transaction unconfirmed and is caught in BImportarClick.
QSqlQuery PrepararImportar(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw ErrorBaseDatos(TextoErrorSQL(q.lastError()));
    return q;
}

// The local rows of the office: number at the office -> (local key, brcode).
struct FilaLocalImportar {
    int clave = 0;
    QString marca;
};
// Maps the office's own numbers to local rows: with the prefix "ABC-", the mark "ABC-17" is filed
// under 17. The prefix is cut off by length because the query ignores case and the stored mark may
// be in lower case. A mark whose rest is not a number is left out, so such a row is neither
// updated nor deleted as absent. If two rows carry the same number, the one read last stands.
QHash<int, FilaLocalImportar> LeerFilasOficinaImportar(QSqlDatabase db, const QString& sql, const QString& prefijo)
{
    QHash<int, FilaLocalImportar> r;
    QSqlQuery q = Ejecutar(db, sql, {prefijo});
    while (Siguiente(q)) {
        const QString marca = q.value(1).toString();
        bool ok = false;
        const int numero = marca.mid(prefijo.size()).trimmed().toInt(&ok);
        if (ok)
            r.insert(numero, {q.value(0).toInt(), marca});
    }
    return r;
}

QVariant NuloSiVacioImportar(const QVariant& v, QMetaType::Type tipo)
{
    // A null is swapped for a null that carries the column's type, so that the binding is typed
    // for an empty cell as well; other values pass unchanged.
    return v.isNull() ? QVariant(QMetaType(tipo)) : v;
}

// Rows of one table written in blocks: each block of kFilasBloqueImportar
// rows is one "execute block" prepared once (its parameters typed as the
// table's columns), so that a large member costs few round trips. A block
// that fails leaves nothing behind (it is one statement); its rows, and the
// last rows short of a block, then go one by one through a prepared insert,
// so that each failure is reported on its own. `resultado` hears of every
// row: its tag, whether it was saved, its values.
class InsercionBloquesImportar {
public:
    // A larger block saves few calls and costs more to prepare and to free
    // (its compiled statement grows with every row).
    static constexpr int kFilasBloqueImportar = 32;
    using Resultado = std::function<void(int etiqueta, bool guardada, const QVariantList& fila)>;

    // The table and column names are pasted into the SQL as text, so they must be names fixed in
    // the code, as the callers here give them. `resultado` is called from inside volcar(), so
    // whatever it captures by reference must live as long as this object is used.
    InsercionBloquesImportar(QSqlDatabase db, const QString& tabla, const QStringList& columnas, Resultado resultado)
        : db_(db), tabla_(tabla), columnas_(columnas), resultado_(std::move(resultado))
    {
        pendientes_.reserve(kFilasBloqueImportar);
    }
    // Queues one row, which must have exactly one value per column in the order of `columnas`: the
    // block is bound with a running counter, so a short row would shift the values of all the rows
    // after it. The 32nd row triggers the write. The destructor writes nothing, so the caller must
    // finish with volcar().
    void anadir(QVariantList fila, int etiqueta)
    {
        pendientes_.append({std::move(fila), etiqueta});
        if (pendientes_.size() == kFilasBloqueImportar)
            volcar();
    }
    // Writes what is waiting.
    void volcar()
    {
        bool hecho = false;
        // A group short of a full block is not worth a block and goes straight to the single
        // inserts: 70 rows become two blocks of 32 and 6 single rows. The size is tested first, so
        // a small member never has the block prepared.
        if (pendientes_.size() == kFilasBloqueImportar && prepararBloque()) {
            int n = 0;
            // The counter runs row by row and column by column, the same order in which
            // prepararBloque() lists the parameters. With 10 columns, column 3 of row 2 is
            // parameter 2 * 10 + 3 = 23, all counted from 0.
            for (const Pendiente& p : std::as_const(pendientes_))
                for (const QVariant& v : p.fila)
                    bloque_->bindValue(n++, v);
            hecho = bloque_->exec();
            if (hecho)
                for (const Pendiente& p : std::as_const(pendientes_))
                    resultado_(p.etiqueta, true, p.fila);
        }
        // Reached for a short group, for a block that could not be prepared and for one that
        // failed. A failed block raises no alert of its own; the rows at fault do so when they are
        // retried alone.
        if (!hecho)
            for (const Pendiente& p : std::as_const(pendientes_))
                resultado_(p.etiqueta, insertarSola(p.fila), p.fila);
        // Emptied last, since the callbacks above receive references to the rows stored in this
        // list.
        pendientes_.clear();
    }

private:
    // `etiqueta` is not stored in the table; it comes back to the callback so that a result can be
    // tied to its origin. The detail import passes the office's service number in it, the rounds
    // pass 0.
    struct Pendiente {
        QVariantList fila;
        int etiqueta;
    };
    bool prepararBloque()
    {
        // One failed preparation settles the matter for this object: the later rows go one by one,
        // without preparing again or repeating the alert.
        if (sinBloque_)
            return false;
        if (bloque_)
            return true;
        QStringList parametros, sentencias;
        for (int i = 0; i < kFilasBloqueImportar; ++i) {
            QStringList nombres;
            for (int j = 0; j < columnas_.size(); ++j) {
                // Parameters are named by row and column, which keeps them unique within the
                // block. For br_tels, row 1 and column 2 give "p1_2 type of column br_tels.telname
                // = ?", so the database takes the type from the column itself.
                const QString p = QStringLiteral("p%1_%2").arg(i).arg(j);
                parametros << p + QStringLiteral(" type of column ") + tabla_ + QLatin1Char('.') + columnas_[j] + QStringLiteral(" = ?");
                nombres << QLatin1Char(':') + p;
            }
            sentencias << QStringLiteral("  insert into ") + tabla_ + QStringLiteral(" (") + columnas_.join(QStringLiteral(", "))
                              + QStringLiteral(") values (") + nombres.join(QStringLiteral(", ")) + QStringLiteral(");");
        }
        bloque_.emplace(db_);
        bloque_->setForwardOnly(true);
        if (!bloque_->prepare(QStringLiteral("execute block (") + parametros.join(QStringLiteral(", ")) + QStringLiteral(") as begin\n")
                              + sentencias.join(QLatin1Char('\n')) + QStringLiteral("\nend"))) {
            // The alert needs the text of the failed query, so it comes before the reset that
            // destroys it.
            AlertaProgramacion(QStringLiteral("Error en la importación de servicios:\r") + TextoErrorSQL(bloque_->lastError()));
            bloque_.reset();
            sinBloque_ = true;
            return false;
        }
        return true;
    }
    bool insertarSola(const QVariantList& fila)
    {
        // Prepared at the first row that needs it, so a member whose rows all fit in full blocks
        // never pays for it. PrepararImportar throws when this statement cannot be prepared:
        // unlike the block, there is no slower way to fall back on.
        if (!sola_) {
            QStringList marcas;
            for (int j = 0; j < columnas_.size(); ++j)
                marcas << QStringLiteral("?");
            sola_.emplace(PrepararImportar(db_, QStringLiteral("insert into ") + tabla_ + QStringLiteral(" (") + columnas_.join(QStringLiteral(", "))
                                                    + QStringLiteral(") values (") + marcas.join(QStringLiteral(", ")) + QLatin1Char(')')));
        }
        return EjecutarPreparadaImportar(*sola_, fila);
    }

    QSqlDatabase db_;
    QString tabla_;
    QStringList columnas_;
    Resultado resultado_;
    QList<Pendiente> pendientes_;
    std::optional<QSqlQuery> bloque_, sola_;
    bool sinBloque_ = false;
};

// Reads a whole member (the small ones the import sorts) into `c`.
bool CargarMiembroImportar(LectorFicheroIntercambio& lector, TConjuntoMemoria& c)
{
    // Drops the rows from before but keeps the fields. The reader must already be open; rows are
    // taken until it gives no more.
    c.filas.clear();
    QVariantList fila;
    while (lector.siguiente(fila))
        c.filas << fila;
    return true;
}

}  // namespace

QStringList ColumnasImportacionServicios()
{
    return ColumnasVistaServicios() << QStringLiteral("zone") << QStringLiteral("inheritcal") << QStringLiteral("endalert");
}

// The order given here is the order of the columns in the preview grid. The import reads the
// values by name and does not depend on it.
QStringList ColumnasVistaServicios()
{
    return {QStringLiteral("client"),    QStringLiteral("wday"),      QStringLiteral("service"),       QStringLiteral("wdate"),
            QStringLiteral("clientname"), QStringLiteral("servname"), QStringLiteral("hini"),          QStringLiteral("hend"),
            QStringLiteral("night"),     QStringLiteral("elap"),      QStringLiteral("inimargin"),     QStringLiteral("interval"),
            QStringLiteral("reqsep"),    QStringLiteral("reqmax"),    QStringLiteral("mode"),          QStringLiteral("endmargin"),
            QStringLiteral("endall"),    QStringLiteral("ncorder"),   QStringLiteral("ncsep"),         QStringLiteral("days"),
            QStringLiteral("daysgroup"), QStringLiteral("disabled"),  QStringLiteral("bractive"),      QStringLiteral("brcode"),
            QStringLiteral("cpos"),      QStringLiteral("endreport"), QStringLiteral("endrecipients")};
}

// Gives `c` the fields of a table, with the names, types and lengths the connected database
// reports, and no rows. An empty `columnas` means the whole table; otherwise the requested order
// is kept. The set is closed before its fields change and created again at the end.
void CrearDataSetTabla(QSqlDatabase db, TConjuntoMemoria& c, const QString& tabla, const QStringList& columnas)
{
    c.filas.clear();
    c.cerrar();
    c.campos.clear();
    QStringList pedidas;
    if (!columnas.isEmpty()) {
        // A column this database lacks is not asked of the archive (the
        // table's columns read once, not one query per column).
        QSet<QString> existentes;
        // The system table holds names in upper case and padded with blanks, hence the trim in the
        // query and the upper-casing of both the table and the requested columns.
        QSqlQuery q = Ejecutar(db, QStringLiteral("select trim(rdb$field_name) from rdb$relation_fields where rdb$relation_name = ?"),
                               {tabla.trimmed().toUpper()});
        while (Siguiente(q))
            existentes.insert(q.value(0).toString());
        for (const QString& col : columnas)
            if (existentes.contains(col.trimmed().toUpper()))
                pedidas << col;
    }
    // Asking for zero rows still yields the full record description, which is all that is needed
    // here.
    QSqlQuery q = Ejecutar(db, QStringLiteral("select first 0 ") + (columnas.isEmpty() ? QStringLiteral("*") : pedidas.join(QStringLiteral(", ")))
                                   + QStringLiteral("\nfrom ") + tabla);
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i) {
        DefinicionCampo d;
        // Lower case, because the readers and the loops that mark required fields look the names
        // up in that form.
        d.nombre = r.fieldName(i).toLower();
        d.tipo = r.field(i).metaType();
        d.tamano = r.field(i).length();
        c.campos << d;
    }
    c.crear();
}

// `carpeta` must hold the unpacked members and `codigo` the office code. The caller learns from
// `confirmada` whether the data was stored: the counts alone do not tell, since a refused import
// returns them as well. A statement that cannot be prepared leaves as ErrorBaseDatos, and the
// transaction is then undone.
ResultadoImportacionBR ImportarServiciosBR(QSqlDatabase db, const QString& carpeta, const QString& codigo, bool brenvia, int estado,
                                           const std::function<bool(const ResultadoImportacionBR&)>& aceptar, QProgressBar* barra,
                                           const std::function<bool()>& cancelar)
{
    ResultadoImportacionBR res;
    // The code decides which stored rows are deleted, so it is checked before the transaction
    // begins.
    if (!CodigoDelegacionValido(codigo)) {
        MostrarMensaje(QStringLiteral("El fichero no contiene información válida para ser importada ó está vacío."), 3, 0);
        return res;
    }
    const QString cod = codigo.toUpper();
    // The hyphen closes the code: "ABC-" matches the mark "ABC-17" but not "ABCD-17", so offices
    // whose codes begin alike are kept apart. The code is in upper case because the queries
    // compare it with upper(brcode).
    const QString prefijo = cod + QLatin1Char('-');
    const QDir dir(carpeta);
    auto log = [&res](int tabs, const QString& t) { res.registro << QString(tabs, QLatin1Char('\t')) + t; };

    Transaccion trans(db);
    // Stays false on each early return below, so leaving the function there gives up all that was
    // written.
    bool confirmar = false;

    // Every member is checked (its header) before anything is written; the
    // small ones the import sorts (services, guard-tour points) are read
    // whole, the others are streamed row by row while they are written.
    TConjuntoMemoria tServ, tTel, tPun, tTipos, tDias, tPuntosCli, tRondasCli;
    // Optional because an archive may lack these two members; an empty reader later means there is
    // nothing to import from it. A member that is there but does not open stops the import.
    std::optional<LectorFicheroIntercambio> lPuntosCli, lRondasCli;
    // Guard-tour points and rounds travel only from a Brenvia office.
    if (brenvia) {
        if (QFileInfo(dir.filePath(kMiembroPuntosCliente)).isFile()) {
            CrearDataSetTabla(db, tPuntosCli, QStringLiteral("buttons"),
                              {QStringLiteral("code"), QStringLiteral("client"), QStringLiteral("name"), QStringLiteral("type"),
                               QStringLiteral("main"), QStringLiteral("ordered"), QStringLiteral("incidtype"), QStringLiteral("inspparam"),
                               QStringLiteral("task"), QStringLiteral("durctrl"), QStringLiteral("mindur"), QStringLiteral("maxdur"),
                               QStringLiteral("family")});
            // This is not a column of buttons: the member carries the client's name beside each
            // point so that a client known only by its points can be created. It must be added
            // before the reader is given the fields.
            tPuntosCli.campos << DefinicionCampo{QStringLiteral("clientname"), QMetaType(QMetaType::QString), 60, false};
            lPuntosCli.emplace(dir.filePath(kMiembroPuntosCliente), tPuntosCli.campos);
            if (!lPuntosCli->abrir())
                return res;
        }
        if (QFileInfo(dir.filePath(kMiembroRondasCliente)).isFile()) {
            CrearDataSetTabla(db, tRondasCli, QStringLiteral("patrolbtns"));
            lRondasCli.emplace(dir.filePath(kMiembroRondasCliente), tRondasCli.campos);
            if (!lRondasCli->abrir())
                return res;
        }
    }
    CrearDataSetTabla(db, tServ, QStringLiteral("br_services"), ColumnasImportacionServicios());
    CrearDataSetTabla(db, tTel, QStringLiteral("br_tels"));
    CrearDataSetTabla(db, tPun, QStringLiteral("br_buttons"));
    CrearDataSetTabla(db, tTipos, QStringLiteral("daytypes_br"));
    CrearDataSetTabla(db, tDias, QStringLiteral("days_br"));
    // The key columns are marked as required here, before the readers below are built from these
    // field lists.
    for (DefinicionCampo& d : tServ.campos)
        if (d.nombre == QLatin1String("service") || d.nombre == QLatin1String("client"))
            d.requerido = true;
    for (TConjuntoMemoria* c : {&tTel, &tPun})
        for (DefinicionCampo& d : c->campos)
            if (d.nombre == QLatin1String("service"))
                d.requerido = true;
    for (DefinicionCampo& d : tDias.campos)
        if (d.nombre == QLatin1String("code") || d.nombre == QLatin1String("cdate"))
            d.requerido = true;
    for (DefinicionCampo& d : tTipos.campos)
        if (d.nombre == QLatin1String("type"))
            d.requerido = true;
    LectorFicheroIntercambio lServ(dir.filePath(kMiembroServicios), tServ.campos), lTel(dir.filePath(kMiembroTelefonos), tTel.campos),
        lPun(dir.filePath(kMiembroPuntos), tPun.campos), lTipos(dir.filePath(kMiembroTiposDias), tTipos.campos),
        lDias(dir.filePath(kMiembroDias), tDias.campos);
    // Unlike the guard-tour members, these five must all open. Nothing has been written yet, so
    // stopping here leaves the database untouched.
    if (!lServ.abrir() || !lTel.abrir() || !lPun.abrir() || !lTipos.abrir() || !lDias.abrir())
        return res;
    CargarMiembroImportar(lServ, tServ);
    if (lPuntosCli)
        CargarMiembroImportar(*lPuntosCli, tPuntosCli);

    // Built now that the field lists are final. PC and R have no columns when their members are
    // missing and then answer with nulls; TD and R will serve rows that are put into their sets
    // one at a time.
    const FilasMiembroImportar S(tServ), TD(tTipos), PC(tPuntosCli), R(tRondasCli);
    // Enabled rows, in client and service order.
    QList<int> orden;
    // A service disabled at the office is treated as if it were not in the archive: it is not
    // imported, and its local row, if there is one, is deleted further down.
    for (int i = 0; i < tServ.filas.size(); ++i)
        if (S.bandera(i, "disabled") == QLatin1String("F"))
            orden << i;
    // The services loop saves a client when the client number changes, so the rows of one client
    // must stand together. The empty cells count as number 0 and come before the positive ones.
    std::sort(orden.begin(), orden.end(), [&S](int a, int b) {
        const int ca = S.entero(a, "client"), cb = S.entero(b, "client");
        return ca != cb ? ca < cb : S.entero(a, "service") < S.entero(b, "service");
    });
    res.servicios = int(orden.size());
    // Refused before the first delete, so an archive without enabled services cannot empty the
    // office's stored data.
    if (orden.isEmpty()) {
        MostrarMensaje(QStringLiteral("El fichero no contiene información válida para ser importada ó está vacío."), 3, 0);
        return res;
    }

    // Progress: one step per service row and per detail row. The events run
    // (for the bar and the "Cancelar" button) a few times a second.
    const auto filasDe = [&dir](const QString& m) { return qMax(0, ContarLineasIntercambio(dir.filePath(m)) - 1); };
    // The header line is taken off each count: 41 lines are 40 steps. Day types, guard-tour points
    // and rounds are not counted and advance the bar by 0.
    const int pasos = res.servicios + filasDe(kMiembroTelefonos) + filasDe(kMiembroPuntos) + filasDe(kMiembroDias);
    if (barra) {
        barra->setMaximum(pasos);
        barra->setValue(0);
        barra->show();
    }
    int hecho = 0;
    QElapsedTimer reloj;
    reloj.start();
    // A start in the past makes the first call refresh at once: 0 - (-1000) is already over the
    // 100 ms limit.
    qint64 ultimaVez = -1000;
    // Adds `n` steps and returns false once the user has cancelled; from then on it keeps
    // returning false, so callers must leave at once. Without a bar no events are run here, and a
    // cancellation can then come only from what `cancelar` itself finds.
    const auto avanzar = [&](int n) {
        hecho += n;
        if (barra && reloj.elapsed() - ultimaVez >= 100) {
            ultimaVez = reloj.elapsed();
            barra->setValue(qMin(hecho, pasos));
            // Runs a pending click on "Cancelar", whose flag is asked for just below; in the
            // reverse order the click would wait for the next call.
            QCoreApplication::processEvents();
        }
        if (cancelar && cancelar())
            res.cancelada = true;
        return !res.cancelada;
    };
    // Sets the counts back to zero because none of those rows will be kept. The log so far is
    // returned with one closing line.
    const auto cancelada = [&res] {
        res.servicios = res.importados = res.guardados = res.telefonos = 0;
        res.registro << QStringLiteral("Import cancelled by the user.");
        return res;   // the transaction is rolled back
    };

    // ---- The office's old rows ----
    const QString deOficinaServ = QStringLiteral("(select service from br_services where upper(brcode) starting with ?)");
    // Both subqueries have the office prefix as their single parameter, which is why the loop
    // below can bind one value to whichever statement it runs.
    const QString deOficinaCli = QStringLiteral("(select code from clients where upper(brcode) starting with ?)");
    struct Borrado {
        QString sql;
        QString que;
        bool registrarBorrados;
    };
    // Only details are deleted here. The services and clients stay, because these deletes find
    // their rows through them and because updating them in place keeps their local ids.
    QList<Borrado> borrados = {
        {QStringLiteral("delete from br_tels where service in ") + deOficinaServ, QStringLiteral("teléfonos"), true},
        {QStringLiteral("delete from br_buttons where service in ") + deOficinaServ, QStringLiteral("puntos"), true},
        {QStringLiteral("delete from days_br where code in ") + deOficinaServ, QStringLiteral("días"), true}};
    // Rounds go before points, since the rounds are found through the rows of buttons. Both
    // deletes run for a Brenvia office whether or not the archive brings new points.
    if (brenvia) {
        borrados << Borrado{QStringLiteral("delete from patrolbtns where code in (select code from buttons where client in ") + deOficinaCli
                                + QStringLiteral(")"),
                            QStringLiteral("rondas"), false}
                 << Borrado{QStringLiteral("delete from buttons where client in ") + deOficinaCli, QStringLiteral("puntos de ronda"), true};
    }
    for (const Borrado& b : borrados) {
        QSqlQuery q(db);
        // The prefix is bound between preparing and running, inside the condition, so both kinds
        // of failure reach the same branch. A failed delete is logged and the import goes on.
        if (q.prepare(b.sql) && (q.addBindValue(prefijo), q.exec())) {
            if (b.registrarBorrados && q.numRowsAffected() > 0)
                log(0, FmtImportar("Deleted %d %s from delegation local data.", {q.numRowsAffected(), b.que}));
        } else {
            log(0, FmtImportar("Unable to delete %s from the delegation local data.", {b.que}));
            AlertaProgramacion(QStringLiteral("Error en la importación de servicios:\r") + TextoErrorSQL(q.lastError()));
        }
    }
    if (!avanzar(0))
        return cancelada();

    // What the archive holds, for telling which local rows have disappeared. The sets are filled
    // from `orden`, so disabled services do not count as present.
    QSet<int> clientesArchivo, serviciosArchivo;
    QHash<int, QString> nombreClienteArchivo;
    for (int i : orden) {
        clientesArchivo.insert(S.entero(i, "client"));
        serviciosArchivo.insert(S.entero(i, "service"));
        // Keeps the name from the client's first row, as a fallback for points that come without
        // one.
        if (!nombreClienteArchivo.contains(S.entero(i, "client")))
            nombreClienteArchivo.insert(S.entero(i, "client"), S.v(i, "clientname").toString());
    }
    // A client may have guard-tour points and no enabled service; it must count as present or its
    // local row would be deleted.
    if (lPuntosCli)
        for (int i = 0; i < tPuntosCli.filas.size(); ++i)
            clientesArchivo.insert(PC.entero(i, "client"));
    // These two tables mirror the database from here on: deleted rows are taken out and created
    // ones put in, so later lookups need no query.
    QHash<int, FilaLocalImportar> clientesLocales = LeerFilasOficinaImportar(
        db, QStringLiteral("select code, brcode from clients where upper(brcode) starting with ?"), prefijo);
    QHash<int, FilaLocalImportar> serviciosLocales = LeerFilasOficinaImportar(
        db, QStringLiteral("select service, brcode from br_services where upper(brcode) starting with ?"), prefijo);

    // Rows of the office no longer in the archive.
    const auto borrarAusentes = [&](QHash<int, FilaLocalImportar>& locales, const QSet<int>& enArchivo, const QString& sql, const QString& que) {
        // Walks the local rows and deletes those whose office number is not in the archive. The
        // iterator moves on through erase() or by one step, never both. A row that cannot be
        // deleted stays in the table, so being listed there does not prove that a number is in the
        // archive.
        int n = 0;
        bool fallo = false;
        QSqlQuery q = PrepararImportar(db, sql);
        for (auto it = locales.begin(); it != locales.end();) {
            if (enArchivo.contains(it.key())) {
                ++it;
                continue;
            }
            if (EjecutarPreparadaImportar(q, {it.value().clave})) {
                // The driver may answer -1 when it does not know the number of rows, which must
                // not lower the count.
                n += qMax(0, q.numRowsAffected());
                it = locales.erase(it);
            } else {
                fallo = true;
                ++it;
            }
        }
        if (n > 0)
            log(0, FmtImportar("Deleted %d not longer existing %s from the delegation.", {n, que}));
        if (fallo)
            log(0, FmtImportar("Unable to delete not longer existing %s from the delegation.", {que}));
    };
    borrarAusentes(clientesLocales, clientesArchivo, QStringLiteral("delete from clients where code = ?"), QStringLiteral("clientes"));
    borrarAusentes(serviciosLocales, serviciosArchivo, QStringLiteral("delete from br_services where service = ?"), QStringLiteral("servicios"));

    // ---- Clients ----
    QSqlQuery qCliIns = PrepararImportar(
        db, QStringLiteral("insert into clients (name, brcode, comments, bractive, disabled) values (?, ?, ?, ?, 'F') returning code"));
    // Two updates because of `activo`: the points know nothing of the client's state and must
    // leave bractive as it is, while the services set it.
    QSqlQuery qCliUpd = PrepararImportar(db, QStringLiteral("update clients set name = ?, brcode = ?, bractive = ? where code = ?"));
    QSqlQuery qCliNombre = PrepararImportar(db, QStringLiteral("update clients set name = ?, brcode = ? where code = ?"));
    // The local client of an office client number, created or updated; 0
    // when it could not be saved. `activo` empty leaves bractive alone.
    const auto guardarCliente = [&](int numero, const QString& nombre, const QString& activo) -> int {
        const QString marca = prefijo + QString::number(numero);
        // Cut to 60 characters, the length declared above for the client name of the points
        // member.
        const QString nombreLocal = nombre.left(60);
        auto it = clientesLocales.find(numero);
        if (it != clientesLocales.end()) {
            log(0, FmtImportar("%s %s [%s] already exists. Updated.", {QStringLiteral("Cliente"), nombreLocal, marca}));
            const bool ok = activo.isEmpty() ? EjecutarPreparadaImportar(qCliNombre, {nombreLocal, marca, it.value().clave})
                                             : EjecutarPreparadaImportar(qCliUpd, {nombreLocal, marca, activo, it.value().clave});
            if (!ok) {
                log(0, FmtImportar("Unable to save %s %s.", {QStringLiteral("cliente"), numero}));
                return 0;
            }
            it.value().marca = marca;
            return it.value().clave;
        }
        log(0, FmtImportar("%s %s [%s] does not exist. Created.", {QStringLiteral("Cliente"), nombreLocal, marca}));
        const QString comentario = QStringLiteral("Delegation client imported by %1").arg(titulo_aplicacion);
        // A client created from its points has no state yet and starts as 'F'; when one of its
        // services is reached, the same client is found in the table and updated with the real
        // state. The new key comes back through "returning", so success needs both the insert and
        // a row to read.
        if (!EjecutarPreparadaImportar(qCliIns, {nombreLocal, marca, comentario, activo.isEmpty() ? QStringLiteral("F") : activo})
            || !Siguiente(qCliIns)) {
            log(0, FmtImportar("Unable to save %s %s.", {QStringLiteral("cliente"), numero}));
            return 0;
        }
        const int clave = qCliIns.value(0).toInt();
        // Closes the result so that the same prepared statement can run again for the next client.
        qCliIns.finish();
        // Without this entry the services pass would not find a client created by the points pass
        // and would insert it twice.
        clientesLocales.insert(numero, {clave, marca});
        return clave;
    };

    // ---- Guard-tour points and rounds (Brenvia) ----
    if (lPuntosCli && !tPuntosCli.filas.isEmpty()) {
        // Points keep the office's code as their local key, unlike clients and services, so the
        // rounds that refer to them need no translation. A stored point with the same code is
        // overwritten.
        QSqlQuery qPunto = PrepararImportar(
            db, QStringLiteral("update or insert into buttons (code, client, name, type, main, ordered, incidtype, inspparam, task, durctrl, "
                               "mindur, maxdur) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) matching (code)"));
        QList<int> filas;
        for (int i = 0; i < tPuntosCli.filas.size(); ++i)
            filas << i;
        // Groups the points by client, so that each client is saved once, and orders them by code,
        // compared as 64-bit numbers.
        std::stable_sort(filas.begin(), filas.end(), [&PC](int a, int b) {
            const int ca = PC.entero(a, "client"), cb = PC.entero(b, "client");
            return ca != cb ? ca < cb : PC.v(a, "code").toLongLong() < PC.v(b, "code").toLongLong();
        });
        int guardados = 0;
        int anterior = 0;
        // A separate flag, because 0 is a possible client number (an empty cell reads as 0) and
        // cannot stand for "no client yet".
        bool hayAnterior = false;
        int clienteLocal = 0;
        for (int i : filas) {
            if (!avanzar(0))
                return cancelada();
            const int numero = PC.entero(i, "client");
            if (!hayAnterior || numero != anterior) {
                const QVariant nombre = PC.v(i, "clientname");
                // The empty last argument leaves the active state of an existing client alone. A
                // missing name is taken from the client's services in the archive.
                clienteLocal = guardarCliente(numero, nombre.isNull() ? nombreClienteArchivo.value(numero) : nombre.toString(), QString());
                anterior = numero;
                hayAnterior = true;
            }
            if (clienteLocal == 0) {
                log(0, FmtImportar("Unable to save %s %s.", {QStringLiteral("cliente"), numero}));
                continue;
            }
            if (EjecutarPreparadaImportar(qPunto, {PC.v(i, "code"), clienteLocal, PC.v(i, "name"), PC.v(i, "type"), PC.v(i, "main"), PC.v(i, "ordered"),
                                           PC.v(i, "incidtype"), PC.v(i, "inspparam"), PC.v(i, "task"), PC.v(i, "durctrl"),
                                           PC.v(i, "mindur"), PC.v(i, "maxdur")}))
                ++guardados;
            else
                log(2, FmtImportar("Unable to save %s %s.", {QStringLiteral("punto de ronda"), PC.v(i, "code")}));
        }
        log(1, FmtImportar("Imported %d of %d %s.", {guardados, tPuntosCli.filas.size(), QStringLiteral("puntos de ronda")}));
    }
    if (lRondasCli) {
        int leidas = 0, guardadas = 0;
        InsercionBloquesImportar rondas(db, QStringLiteral("patrolbtns"),
                                        {QStringLiteral("code"), QStringLiteral("button"), QStringLiteral("iorder"), QStringLiteral("task")},
                                        [&](int, bool ok, const QVariantList& fila) {
                                            if (ok)
                                                ++guardadas;
                                            else
                                                log(2, FmtImportar("Unable to save %s %s.", {QStringLiteral("ronda"), fila.value(0)}));
                                        });
        QVariantList fila;
        while (lRondasCli->siguiente(fila)) {
            // The set holds just the row being streamed, so R reads it as row 0 by column name and
            // the member is never held whole in memory. The values must follow the column list
            // given to `rondas` above.
            tRondasCli.filas = {fila};   // small rows: read by name
            rondas.anadir({R.v(0, "code"), R.v(0, "button"), R.v(0, "iorder"), R.v(0, "task")}, 0);
            // Every 32 rows the user gets a chance to cancel; the steps stay at 0 because rounds
            // are not part of the bar's total.
            if (++leidas % InsercionBloquesImportar::kFilasBloqueImportar == 0 && !avanzar(0))
                return cancelada();
        }
        // Must come before the count is logged: of 70 rounds, the last 6 are still waiting here.
        rondas.volcar();
        if (leidas > 0)
            log(1, FmtImportar("Imported %d of %d %s.", {guardadas, leidas, QStringLiteral("rondas")}));
    }

    // ---- Day types ----
    {
        // Day types are merged by their key and were not deleted beforehand, so a type the archive
        // does not mention stays. They are stored before the days, which carry a type of their
        // own.
        QSqlQuery qTipo = PrepararImportar(db, QStringLiteral("update or insert into daytypes_br (type, name, colour) values (?, ?, ?) matching (type)"));
        int n = 0, leidos = 0;
        QVariantList fila;
        while (lTipos.siguiente(fila)) {
            ++leidos;
            tTipos.filas = {fila};
            if (EjecutarPreparadaImportar(qTipo, {TD.v(0, "type"), TD.v(0, "name"), TD.v(0, "colour")}))
                ++n;
            else
                log(0, FmtImportar("Cannot insert %s %s.", {QStringLiteral("tipo de días"), TD.v(0, "type")}));
        }
        if (leidos > 0)
            log(0, FmtImportar("Imported %d of %d %s.", {n, leidos, QStringLiteral("tipos de días")}));
    }

    // ---- Services ----
    const QString columnasServ = QStringLiteral(
        "client, wday, clientname, servname, hini, hend, night, elap, inimargin, interval, reqsep, reqmax, mode, endmargin, endall, "
        "ncorder, ncsep, days, daysgroup, disabled, cpos, endreport, endrecipients, zone, bractive, brcode");
    // The update is built from the same list as the insert, so one list of 26 values serves both;
    // the update adds the row's key as value 27. A column added to the list needs its question
    // mark in the insert and its value, in the same place, in `valores`.
    QStringList asignaciones;
    for (const QString& c : columnasServ.split(QStringLiteral(", ")))
        asignaciones << c + QStringLiteral(" = ?");
    QSqlQuery qServIns = PrepararImportar(db, QStringLiteral("insert into br_services (") + columnasServ
                                                  + QStringLiteral(") values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                                                                   "returning service"));
    QSqlQuery qServUpd = PrepararImportar(db, QStringLiteral("update br_services set ") + asignaciones.join(QStringLiteral(", "))
                                                  + QStringLiteral(" where service = ?"));
    QSqlQuery qGrupo = PrepararImportar(db, QStringLiteral("update br_services set daysgroup = ? where service = ?"));

    // The services saved by this import (office number -> local id), and
    // where each one's details go in the log once the detail members have
    // been streamed: after the service's own line.
    QHash<int, int> importados;
    // The three positions are phones, points and days, in that order; the `clase` argument of
    // importarDetalles and the names in kQue follow it.
    struct DetallesLog {
        int guardados[3] = {0, 0, 0};
        int total[3] = {0, 0, 0};
        QStringList fallos[3];
    };
    QHash<int, DetallesLog> detallesLog;
    QHash<int, int> detallesTras;   // log line index -> office service number

    // Rows whose group's first row was not yet saved get their group after.
    QList<QPair<int, int>> gruposPendientes;   // (local service, office group)
    int ultimoCliente = 0;
    bool hayUltimo = false;
    int clienteLocal = 0;
    // Saves the services one by one. A row that fails is logged and skipped, which leaves
    // `importados` below `servicios`, and the dialog reports the difference.
    for (int i : orden) {
        if (!avanzar(1))
            return cancelada();
        QString activo;
        // The user's choice decides the state of all the rows, or leaves each with the one it had
        // at the office.
        if (estado == ImportadosActivados)
            activo = QStringLiteral("T");
        else if (estado == ImportadosNoActivados)
            activo = QStringLiteral("F");
        else
            activo = S.bandera(i, "bractive");
        const int numCliente = S.entero(i, "client");
        const int numServicio = S.entero(i, "service");
        if (!hayUltimo || numCliente != ultimoCliente) {
            clienteLocal = guardarCliente(numCliente, S.v(i, "clientname").toString(), activo);
            ultimoCliente = numCliente;
            hayUltimo = true;
        }
        // Without a local client the service has no owner to point to, so it is left out, and its
        // details with it.
        if (clienteLocal == 0) {
            log(0, FmtImportar("Unable to save %s %s.", {QStringLiteral("cliente"), numCliente}));
            continue;
        }
        const QString marca = prefijo + QString::number(numServicio);
        const QString nombre = S.v(i, "servname").toString();
        // Groups keep their shape locally: the office's group number becomes
        // the local id of the row that number names.
        const int grupoOficina = S.entero(i, "daysgroup");
        // Example: office service 40 belongs to group 38. If 38 has local id 912, then 912 is
        // stored. If 38 is in no local row yet, 0 is stored for now and the pair waits in
        // gruposPendientes. Numbers below 1 name no row and are stored unchanged.
        int grupoLocal = grupoOficina;
        bool grupoPendiente = false;
        if (grupoOficina >= 1) {
            // Both tests are needed: a local row whose deletion failed is still in
            // serviciosLocales although the archive no longer has it, and a group must not point
            // to it.
            if (serviciosLocales.contains(grupoOficina) && serviciosArchivo.contains(grupoOficina))
                grupoLocal = serviciosLocales.value(grupoOficina).clave;
            else {
                grupoLocal = 0;
                grupoPendiente = true;
            }
        }
        // One value per name of columnasServ, in that order. Empty numbers become 0 and empty
        // flags "F", while texts and times keep a typed null.
        QVariantList valores = {clienteLocal,
                                S.entero(i, "wday"),
                                NuloSiVacioImportar(S.v(i, "clientname"), QMetaType::QString),
                                NuloSiVacioImportar(S.v(i, "servname"), QMetaType::QString),
                                NuloSiVacioImportar(S.v(i, "hini"), QMetaType::QTime),
                                NuloSiVacioImportar(S.v(i, "hend"), QMetaType::QTime),
                                S.bandera(i, "night"),
                                S.v(i, "elap").toDouble(),
                                S.entero(i, "inimargin"),
                                S.entero(i, "interval"),
                                S.entero(i, "reqsep"),
                                S.entero(i, "reqmax"),
                                S.entero(i, "mode"),
                                S.entero(i, "endmargin"),
                                S.bandera(i, "endall"),
                                S.bandera(i, "ncorder"),
                                S.entero(i, "ncsep"),
                                S.entero(i, "days"),
                                grupoLocal,
                                S.bandera(i, "disabled"),
                                S.bandera(i, "cpos"),
                                S.bandera(i, "endreport"),
                                NuloSiVacioImportar(S.v(i, "endrecipients"), QMetaType::QString),
                                NuloSiVacioImportar(S.v(i, "zone"), QMetaType::QString),
                                activo,
                                marca};
        int servicioLocal = 0;
        // A service known from an earlier import keeps its local id, which is what the groups of
        // other rows may already refer to.
        auto it = serviciosLocales.find(numServicio);
        if (it != serviciosLocales.end()) {
            log(1, FmtImportar("%s %s [%s] already exists. Updated.", {QStringLiteral("Servicio"), nombre, marca}));
            valores << it.value().clave;
            if (EjecutarPreparadaImportar(qServUpd, valores)) {
                servicioLocal = it.value().clave;
                it.value().marca = marca;
            }
        } else {
            log(1, FmtImportar("%s %s [%s] does not exist. Created.", {QStringLiteral("Servicio"), nombre, marca}));
            if (EjecutarPreparadaImportar(qServIns, valores) && Siguiente(qServIns)) {
                servicioLocal = qServIns.value(0).toInt();
                qServIns.finish();
                // Lets later rows of the same group resolve at once, and makes a number repeated
                // in the archive update this row instead of inserting another.
                serviciosLocales.insert(numServicio, {servicioLocal, marca});
            }
        }
        if (servicioLocal == 0) {
            log(1, FmtImportar("Unable to save %s %s.", {QStringLiteral("servicio"), numServicio}));
            continue;
        }
        ++res.guardados;
        if (grupoPendiente)
            gruposPendientes << qMakePair(servicioLocal, grupoOficina);
        ++res.importados;
        importados.insert(numServicio, servicioLocal);
        // The service's own line is the last one logged at this point: with 12 lines in the log,
        // its index is 11. A new log call between that line and this one would attach the details
        // to the wrong place.
        detallesTras.insert(int(res.registro.size()) - 1, numServicio);
    }

    // ---- The services' details, streamed from their members ----
    // Each detail row goes under its service's local id, the other columns
    // as the member has them; `ajustar` mends a row's values before.
    const auto importarDetalles = [&](LectorFicheroIntercambio& lector, const QString& tabla, int clase, const QStringList& columnas,
                                      const QString& que, const QString& columnaNombre,
                                      const std::function<void(QVariantList&)>& ajustar) {
        // The order of the columns in the member may differ from `columnas`, so each column's
        // position is found once. A column the member lacks gets -1 and is stored as null.
        std::vector<int> indices;   // of each column in the member's rows; the first is the service
        for (const QString& c : columnas) {
            int k = -1;
            for (int j = 0; j < lector.campos().size(); ++j)
                if (lector.campos().at(j).nombre == c)
                    k = j;
            indices.push_back(k);
        }
        const int nombre = int(columnas.indexOf(columnaNombre));
        // Called from volcar(), possibly many rows after the row was queued, which is why the
        // service number travels as the tag. Failures are kept per service and reach the log at
        // the end.
        InsercionBloquesImportar insercion(db, tabla, columnas, [&](int numServicio, bool ok, const QVariantList& fila) {
            DetallesLog& d = detallesLog[numServicio];
            if (ok) {
                ++d.guardados[clase];
                if (clase == 0)
                    ++res.telefonos;
            } else {
                d.fallos[clase] << QStringLiteral("\t\t") + FmtImportar("Unable to save %s %s.", {que, TextoVisible(fila.value(nombre))});
            }
        });
        QVariantList fila;
        int leidas = 0;
        while (lector.siguiente(fila)) {
            // The bar moves in steps of 32 and the rest is added at the end: 70 rows give 32, 32
            // and 6. Rows that are skipped count too. Leaving here drops the queued rows, which
            // does no harm as the transaction is undone.
            if (++leidas % InsercionBloquesImportar::kFilasBloqueImportar == 0 && !avanzar(InsercionBloquesImportar::kFilasBloqueImportar))
                return false;
            // A member without its service column gives number 0, as does an empty cell.
            const int numServicio = indices[0] < 0 ? 0 : fila.at(indices[0]).toInt();
            const auto it = importados.constFind(numServicio);
            if (it == importados.cend())
                continue;   // a row of a service not imported, or of none
            ++detallesLog[numServicio].total[clase];
            QVariantList valores;
            valores.reserve(qsizetype(indices.size()));
            // The first value is the local id in place of the office's number; the others start at
            // position 1.
            valores << it.value();
            for (size_t j = 1; j < indices.size(); ++j)
                valores << (indices[j] < 0 ? QVariant() : fila.at(indices[j]));
            if (ajustar)
                ajustar(valores);
            insercion.anadir(std::move(valores), numServicio);
        }
        insercion.volcar();
        return avanzar(leidas % InsercionBloquesImportar::kFilasBloqueImportar);
    };
    // The && stops at the first member in which the user cancels, so the following ones are not
    // read. The first name in each list must be the column that holds the service, called "code"
    // in days_br.
    const bool seguir =
        importarDetalles(lTel, QStringLiteral("br_tels"), 0,
                         {QStringLiteral("service"), QStringLiteral("tel"), QStringLiteral("telname"), QStringLiteral("contact"),
                          QStringLiteral("advice"), QStringLiteral("info"), QStringLiteral("initial"), QStringLiteral("commtype"),
                          QStringLiteral("infotype"), QStringLiteral("ncorder")},
                         QStringLiteral("teléfono"), QStringLiteral("tel"), {})
        && importarDetalles(lPun, QStringLiteral("br_buttons"), 1,
                            {QStringLiteral("service"), QStringLiteral("button"), QStringLiteral("buttonname")}, QStringLiteral("punto"),
                            QStringLiteral("button"), {})
        && importarDetalles(lDias, QStringLiteral("days_br"), 2,
                            {QStringLiteral("code"), QStringLiteral("cyear"), QStringLiteral("cdate"), QStringLiteral("type"),
                             QStringLiteral("comment"), QStringLiteral("mode"), QStringLiteral("althini"), QStringLiteral("althend")},
                            QStringLiteral("día"), QStringLiteral("cdate"), [](QVariantList& v) {
                                // A day keeps its mode and alternative hours: a day with
                                // other hours must not turn into an excluded day.
                                if (v[5].isNull())
                                    v[5] = 0;
                                // Positions 6 and 7 are althini and althend in the list above, and
                                // 5 is mode; a change in that list must be carried over here.
                                for (int k : {6, 7})
                                    v[k] = NuloSiVacioImportar(v[k], QMetaType::QTime);
                            });
    if (!seguir)
        return cancelada();

    // Runs once all the services have been tried, so a group can name a row that came later in the
    // order. If the row it names could not be saved, the service's own id is used.
    for (const auto& [servicio, grupo] : gruposPendientes) {
        // The group's first row is now saved; a group that named no row of
        // the archive makes the row its own group.
        const int local = serviciosLocales.contains(grupo) && serviciosArchivo.contains(grupo) ? serviciosLocales.value(grupo).clave : servicio;
        EjecutarPreparadaImportar(qGrupo, {local, servicio});
    }

    // Each service's detail lines go after its own line, as if written then.
    if (!detallesLog.isEmpty()) {
        static const QString kQue[3] = {QStringLiteral("teléfonos"), QStringLiteral("puntos"), QStringLiteral("días")};
        QStringList registro;
        for (int i = 0; i < res.registro.size(); ++i) {
            registro << res.registro[i];
            // detallesTras refers to positions in the original log, so the lines are copied to a
            // new list; inserting into the old one would shift the positions still to come.
            const auto it = detallesTras.constFind(i);
            if (it == detallesTras.cend())
                continue;
            // A service without detail rows gets an empty record here, which adds no line.
            const DetallesLog d = detallesLog.value(it.value());
            for (int k = 0; k < 3; ++k) {
                registro << d.fallos[k];
                if (d.total[k] > 0)
                    registro << QStringLiteral("\t\t") + FmtImportar("Imported %d of %d %s.", {d.guardados[k], d.total[k], kQue[k]});
            }
        }
        res.registro = registro;
    }
    if (barra)
        barra->setValue(barra->maximum());
    // The last point at which a cancellation is heard: after this, the outcome depends on
    // `aceptar` alone.
    if (!avanzar(0))
        return cancelada();

    // The question is asked when at least one service was saved, and with the transaction still
    // open. Without an acceptance function nothing is stored.
    if (res.importados > 0 && aceptar && aceptar(res))
        confirmar = true;
    if (confirmar) {
        trans.confirmar();
        // Set after the commit, so an exception thrown by it does not leave the result marked as
        // stored.
        res.confirmada = true;
    }
    return res;
}

// ---- Window ----

TFormImportarServiciosBR::TFormImportarServiciosBR(QSqlDatabase db, bool brenvia, const QString& rutaIni, QWidget* propietario)
    : QDialog(propietario), db_(db), brenvia_(brenvia), rutaIni_(rutaIni)
{
    setObjectName(QStringLiteral("FormImportarServiciosBR"));
    setWindowTitle(QStringLiteral("Importación de servicios de %1").arg(titulo_aplicacion));
    auto* g = new QGridLayout(this);
    auto* explicacion = new QLabel(QStringLiteral("Importante: Cada vez que importe datos de una delegación, todos los datos que existan\r\n"
                                                  "previamente de esa delegación serán eliminados y sustituidos por los nuevos."),
                                   this);
    explicacion->setWordWrap(true);
    g->addWidget(explicacion, 0, 0, 1, 3);
    BAbrirFichero = new QPushButton(QStringLiteral("Buscar nuevo fichero para la importación"), this);
    BAbrirFichero->setObjectName(QStringLiteral("BAbrirFichero"));
    g->addWidget(BAbrirFichero, 1, 0, 1, 3);
    // Never shown: it keeps the path of the chosen archive, which the next file search uses for
    // its starting folder and done() writes to the ini.
    Label_fichero = new QLabel(this);
    Label_fichero->setObjectName(QStringLiteral("Label_fichero"));
    Label_fichero->hide();
    auto* grupo = new QGroupBox(QStringLiteral("Datos del fichero seleccionado"), this);
    auto* gg = new QGridLayout(grupo);
    codigo = new QLineEdit(grupo);
    codigo->setObjectName(QStringLiteral("codigo"));
    codigo->setReadOnly(true);
    gg->addWidget(new QLabel(QStringLiteral("Código"), grupo), 0, 0);
    gg->addWidget(codigo, 0, 1);
    Label_info_br = new QLabel(grupo);
    Label_info_br->setObjectName(QStringLiteral("Label_info_br"));
    gg->addWidget(Label_info_br, 1, 0, 1, 2);
    BVer = new QPushButton(QStringLiteral("Ver datos"), grupo);
    BVer->setObjectName(QStringLiteral("BVer"));
    gg->addWidget(BVer, 1, 2);
    g->addWidget(grupo, 2, 0, 1, 3);
    auto* estado = new QGroupBox(QStringLiteral("Estado de los servicios importados"), this);
    // BImportarClick finds this box by its object name, so the two must agree.
    estado->setObjectName(QStringLiteral("rgEstado"));
    auto* ge = new QGridLayout(estado);
    rbActivados = new QRadioButton(QStringLiteral("Activados"), estado);
    rbNoActivados = new QRadioButton(QStringLiteral("No activados"), estado);
    rbIgual = new QRadioButton(QStringLiteral("Igual que en origen"), estado);
    rgEstado = new QButtonGroup(this);
    // The button ids are the values that ImportarServiciosBR takes as `estado`, and also what is
    // saved in the ini.
    rgEstado->addButton(rbActivados, ImportadosActivados);
    rgEstado->addButton(rbNoActivados, ImportadosNoActivados);
    rgEstado->addButton(rbIgual, ImportadosComoOrigen);
    rbIgual->setChecked(true);
    ge->addWidget(rbActivados, 0, 0);
    ge->addWidget(rbNoActivados, 0, 1);
    ge->addWidget(rbIgual, 0, 2);
    g->addWidget(estado, 3, 0, 1, 3);
    BImportar = new QPushButton(QStringLiteral("Importar"), this);
    BImportar->setObjectName(QStringLiteral("BImportar"));
    g->addWidget(new QLabel(QStringLiteral("Haga clic en \"%1\" para incorporar los nuevos datos al sistema:").arg(BImportar->text()), this),
                 4, 0, 1, 2);
    g->addWidget(BImportar, 4, 2);
    label_mensaje = new QLabel(this);
    label_mensaje->setObjectName(QStringLiteral("label_mensaje"));
    label_mensaje->hide();
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->hide();
    BCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    BCancelar->setObjectName(QStringLiteral("BCancelar"));
    BCancelar->hide();
    g->addWidget(label_mensaje, 5, 0, 1, 3);
    g->addWidget(ProgressBar, 6, 0, 1, 2);
    g->addWidget(BCancelar, 6, 2);
    BSalir = new QPushButton(QStringLiteral("Salir"), this);
    BSalir->setObjectName(QStringLiteral("BSalir"));
    g->addWidget(BSalir, 7, 1);
    // MostrarInfoArchivo enables both once an archive with services and phones has been unpacked.
    BVer->setEnabled(false);
    BImportar->setEnabled(false);
    connect(BAbrirFichero, &QPushButton::clicked, this, &TFormImportarServiciosBR::BAbrirFicheroClick);
    connect(BVer, &QPushButton::clicked, this, &TFormImportarServiciosBR::BVerClick);
    connect(BImportar, &QPushButton::clicked, this, [this] { BImportarClick(); });
    connect(BSalir, &QPushButton::clicked, this, &QDialog::reject);
    // Only raises a flag; the import reads it in its next call to avanzar() and undoes its work.
    connect(BCancelar, &QPushButton::clicked, this, [this] { cancelarPedido_ = true; });
    // Without an ini path nothing is restored, and done() saves nothing.
    if (!rutaIni_.isEmpty()) {
        ArchivoIni ini(rutaIni_);
        ini.cargar();
        RestaurarPosicionVentana(this, ini, kSeccionImportar);
        // A stored number that belongs to no button gives null here, and the choice set above
        // stays.
        if (QAbstractButton* b = rgEstado->button(ini.leerEntero(kSeccionImportar, QStringLiteral("rgEstado"), ImportadosComoOrigen)))
            b->setChecked(true);
        // Only the folder of the last archive is used, to start the dialog there.
        Label_fichero->setText(ini.leer(kSeccionImportar, QStringLiteral("Label_fichero")));
    }
}

TFormImportarServiciosBR::~TFormImportarServiciosBR() = default;

void TFormImportarServiciosBR::BorrarFicherosTemporales()
{
    // Destroying the temporary folder object removes the folder and its files from disk. The path
    // is cleared with it, since an empty dir_imp is how the handlers know there is no archive.
    privada_.reset();
    dir_imp.clear();
}

void TFormImportarServiciosBR::BAbrirFicheroClick()
{
    // The previous archive is dropped before the user chooses, so closing the file dialog without
    // a choice leaves nothing to view or import.
    BVer->setEnabled(false);
    BImportar->setEnabled(false);
    BorrarFicherosTemporales();
    // Starts in the folder of the last archive, and in the program's folder when there is none or
    // it no longer exists.
    QString inicial = QFileInfo(Label_fichero->text()).absolutePath();
    if (Label_fichero->text().isEmpty() || !QFileInfo(inicial).isDir())
        inicial = dir_aplicacion;
    QString ruta;
    DialogoAbrirFichero(this, BAbrirFichero->text(), inicial, ruta, {{QStringLiteral("Zip files"), QStringLiteral("*.zip")}});
    if (!ruta.isEmpty())
        MostrarInfoArchivo(ruta);
}

// Unpacks the archive and shows its code and counts. Everything is reset first, so a refusal at
// any step leaves both buttons off. True means that it was unpacked, not that it can be imported:
// with no services or no phones the buttons stay off.
bool TFormImportarServiciosBR::MostrarInfoArchivo(const QString& ruta)
{
    BVer->setEnabled(false);
    BImportar->setEnabled(false);
    BorrarFicherosTemporales();
    codigo->clear();
    Label_info_br->clear();
    Label_fichero->setText(ruta);
    ProgressBar->setValue(0);
    label_mensaje->clear();
    if (QFileInfo(ruta).suffix().toLower() != QLatin1String("zip")) {
        MostrarMensaje(QStringLiteral("El formato del fichero no es correcto."), 3, 0);
        return false;
    }
    // The office's rows are found by the code in the archive's name; an
    // archive renamed without a valid one cannot say whose rows to replace.
    const QString cod = CodigoDeArchivoServicios(ruta);
    if (cod.isEmpty()) {
        MostrarMensaje(QStringLiteral("El nombre del fichero no contiene un código de delegación válido.\r"
                                      "El código va entre corchetes y tiene de 3 a 10 letras y números."),
                       3, 0);
        return false;
    }
    privada_ = std::make_unique<QTemporaryDir>();
    if (!privada_->isValid()) {
        MostrarMensaje(QStringLiteral("No se ha podido importar toda la información.\rError: ") + privada_->errorString(), 3, 0);
        privada_.reset();
        return false;
    }
    if (!ExtraerArchivoServicios(ruta, privada_->path())) {
        privada_.reset();
        return false;
    }
    // Ends in a slash because the member names are appended to it directly.
    dir_imp = privada_->path() + QLatin1Char('/');
    codigo->setText(cod);
    // One line is the header, so a member of 13 lines has 12 services. A file with no lines gives
    // -1, shown as 0.
    const int s = ContarLineasIntercambio(dir_imp + kMiembroServicios) - 1;
    const int t = ContarLineasIntercambio(dir_imp + kMiembroTelefonos) - 1;
    Label_info_br->setText(QStringLiteral("%1 servicios con %2 teléfonos.").arg(qMax(0, s)).arg(qMax(0, t)));
    BVer->setEnabled(s > 0 && t > 0);
    BImportar->setEnabled(s > 0 && t > 0);
    return true;
}

void TFormImportarServiciosBR::BVerClick()
{
    // Checks the files as well as the path, since the temporary folder could have lost them after
    // it was unpacked.
    if (dir_imp.isEmpty() || !QFileInfo(dir_imp + kMiembroServicios).isFile() || !QFileInfo(dir_imp + kMiembroTelefonos).isFile()) {
        MostrarMensaje(QStringLiteral("No hay ficheros para importar.\rUse el botón \"%1\"").arg(BAbrirFichero->text()), 1, 0);
        return;
    }
    TConjuntoMemoria t;
    try {
        // This sits in a try because building the fields queries the database, and a failure there
        // must end in an alert instead of leaving the handler.
        CrearDataSetTabla(db_, t, QStringLiteral("br_services"), ColumnasVistaServicios());
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en BVerClick:\r") + e.texto());
        return;
    }
    if (!CargarFicheroTexto(dir_imp + kMiembroServicios, t, ProgressBar))
        return;
    QStandardItemModel modelo;
    QStringList cab;
    for (const DefinicionCampo& d : t.campos)
        cab << d.nombre;
    modelo.setHorizontalHeaderLabels(cab);
    // -1 when the database lacks the column; no row is then filtered out. Otherwise the preview
    // hides the disabled services, as the import does.
    const int iDis = t.indiceCampo(QStringLiteral("disabled"));
    for (const QVariantList& fila : t.filas) {
        if (iDis >= 0 && fila.value(iDis).toString() == QLatin1String("T"))
            continue;
        QList<QStandardItem*> items;
        for (const QVariant& v : fila)
            items << new QStandardItem(TextoVisible(v));
        modelo.appendRow(items);
    }
    // Declared after the model it shows, so the window is destroyed first.
    TFormVerRegistros f(this);
    f.setWindowTitle(QStringLiteral("Registros en el fichero de importación"));
    f.setDs(&modelo);
    ServicioDialogos::actual().ejecutar(f);
}

// Runs the import on the unpacked archive and returns its result, which is a blank one when no
// archive is ready. The temporary files are removed whatever the outcome, so another import needs
// the archive to be opened again.
ResultadoImportacionBR TFormImportarServiciosBR::BImportarClick()
{
    ResultadoImportacionBR r;
    if (dir_imp.isEmpty() || codigo->text().isEmpty())
        return r;
    BImportar->setEnabled(false);
    label_mensaje->clear();
    label_mensaje->hide();
    // While the import runs the events run too (the bar, "Cancelar"): the
    // rest of the window waits.
    importando_ = true;
    // Clears a request left by an earlier run, which would otherwise stop this one at its first
    // check.
    cancelarPedido_ = false;
    // These controls could otherwise be used in the middle of the import and change the folder it
    // is reading. "Cancelar" is left out so that it keeps working.
    for (QWidget* w : std::initializer_list<QWidget*>{BAbrirFichero, BVer, BSalir, findChild<QGroupBox*>(QStringLiteral("rgEstado"))})
        if (w)
            w->setEnabled(false);
    BCancelar->setEnabled(true);
    BCancelar->show();
    try {
        r = ImportarServiciosBR(
            db_, dir_imp, codigo->text(), brenvia_, rgEstado->checkedId(),
            [this](const ResultadoImportacionBR& p) {
                ProgressBar->setValue(ProgressBar->maximum());
                // `servicios` counts the enabled rows of the archive and `importados` those saved;
                // any service that failed makes them differ.
                if (p.importados == p.servicios) {
                    const QString t = QStringLiteral("Todos los servicios han sido correctamente importados");
                    label_mensaje->setText(t);
                    MostrarMensaje(t + QStringLiteral(":\r\n\r\n") + PrimeraMayuscula(QStringLiteral("servicios")) + QStringLiteral(": %1\r\n")
                                           .arg(p.guardados)
                                       + PrimeraMayuscula(QStringLiteral("teléfonos")) + QStringLiteral(": %1").arg(p.telefonos),
                                   0, 0);
                } else {
                    const QString t = QStringLiteral("Algún servicio no ha sido correctamente importado (%1 de %2)").arg(p.importados).arg(p.servicios);
                    label_mensaje->setText(t);
                    MostrarMensaje(t, 1, 0);
                }
                label_mensaje->show();
                if (EsModoDesarrollo()) {
                    TFormObservaciones o(this);
                    o.resize(700, 500);
                    o.setWindowTitle(windowTitle());
                    o.Label1->setText(QStringLiteral("Resultado de la importación:"));
                    o.Memo1->setReadOnly(true);
                    o.Memo1->setPlainText(p.registro.join(QStringLiteral("\r\n")));
                    o.BCancelar->hide();
                    ServicioDialogos::actual().ejecutar(o);
                }
                ProgressBar->hide();
                // The import no longer asks about cancelling once this function is called, so the
                // button goes before the question.
                BCancelar->hide();
                // "Sí" writes the archive over the stored services; Enter leaves them as they were.
                return MostrarMensaje(QStringLiteral("¿Aceptar los datos importados?"), 2, 3) == 6;
            },
            ProgressBar, [this] { return cancelarPedido_; });
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en BImportarClick:\r") + e.texto());
    }
    // Reached after a database error too, since the catch above ends it; otherwise done() would go
    // on refusing to close the window.
    importando_ = false;
    BCancelar->hide();
    // BVer is not switched back on, because the files it shows are deleted a few lines below.
    for (QWidget* w : std::initializer_list<QWidget*>{BAbrirFichero, BSalir, findChild<QGroupBox*>(QStringLiteral("rgEstado"))})
        if (w)
            w->setEnabled(true);
    ProgressBar->hide();
    if (r.cancelada) {
        label_mensaje->setText(QStringLiteral("Importación cancelada: no se ha guardado ningún dato."));
        label_mensaje->show();
        MostrarMensaje(label_mensaje->text(), 0, 0);
    }
    BorrarFicherosTemporales();
    BImportar->setEnabled(false);
    BVer->setEnabled(false);
    return r;
}

// Qt brings "Salir", the Escape key and the window's close button here through reject(), so this
// one override covers every usual way of closing.
void TFormImportarServiciosBR::done(int r)
{
    if (importando_) {
        // Closing while an import runs only asks it to stop: the window
        // stays until it has rolled back.
        cancelarPedido_ = true;
        return;
    }
    BorrarFicherosTemporales();
    if (!rutaIni_.isEmpty()) {
        ArchivoIni ini(rutaIni_);
        ini.cargar();
        // The position and choices are saved before QDialog::done() hides the window.
        GuardarPosicionVentana(this, ini, kSeccionImportar);
        ini.escribirEntero(kSeccionImportar, QStringLiteral("rgEstado"), rgEstado->checkedId());
        ini.escribir(kSeccionImportar, QStringLiteral("Label_fichero"), Label_fichero->text());
        ini.guardar();
    }
    QDialog::done(r);
}

}  // namespace gestor
