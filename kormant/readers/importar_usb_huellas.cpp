/*
 * Imports punches and users of fingerprint clocks from comma-separated USB files and from an
 * Access database read through libmdb. Free functions do the reading and storing; the window
 * gathers the options, keeps the previews in memory and passes them on, so an import stores what
 * was previewed and does not read the source again. Database access goes through FuenteFilasMdb,
 * whose rows are maps keyed by lower-case column name, so another source can take the place of
 * libmdb. A source must be open before a database preview, and the capture table must be shaped
 * before readings are appended to it.
 */
#include "kormant/readers/importar_usb_huellas.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "kormant/core/ventanas.h"
#include "kormant/readers/busqueda_interfaz.h"
#include "kormant/readers/importar_capturas.h"
#include "platform/ansi.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/dialogos_ficheros.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QStandardItemModel>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>

#include <mdbtools.h>

namespace {
const QString kSeccionAnviz = QStringLiteral("FormAnviz");

// A column that the row lacks and one with a null value both give an empty text, so callers need
// no test for either. The column must be written in lower case, as the keys of the rows are.
QString usb_Texto(const QVariantMap& fila, const char* columna)
{
    return fila.value(QLatin1String(columna)).toString().trimmed();
}

// libmdb delivers dates as text, while another source may hold real dates, so both are taken. The
// first pattern is the one abrir asks libmdb for; the others cover a bare date and month-first
// dates with a two or four digit year. Text that fits none gives an invalid date-time, which
// callers can test.
QDateTime usb_FechaHora(const QVariant& v)
{
    if (v.metaType().id() == QMetaType::QDateTime)
        return v.toDateTime();
    if (v.metaType().id() == QMetaType::QDate)
        return v.toDate().startOfDay();
    const QString t = v.toString().trimmed();
    for (const char* f : {"yyyy-MM-dd HH:mm:ss", "yyyy-MM-dd", "MM/dd/yy HH:mm:ss", "MM/dd/yyyy HH:mm:ss"}) {
        const QDateTime d = QDateTime::fromString(t, QLatin1String(f));
        if (d.isValid())
            return d;
    }
    return {};
}

// The source over libmdb: each table read whole, every value as text.
class usb_FuenteLibmdb : public FuenteFilasMdb {
public:
    ~usb_FuenteLibmdb() override { cerrar(); }
    // Closes whatever was open before trying the new file, so after a failure no database is open,
    // not even the former one; CambiarOrigen opens that one again itself. A catalog that cannot be
    // read counts as a failure too, and the handle is closed again.
    bool abrir(const QString& ruta, QString& error) override
    {
        cerrar();
        error.clear();
        const QByteArray nombre = QFile::encodeName(ruta);
        mdb_ = mdb_open(nombre.constData(), MDB_NOFLAGS);
        if (!mdb_) {
            error = QStringLiteral("No se puede abrir ") + ruta;
            return false;
        }
        // Must agree with the first pattern of usb_FechaHora, which parses the text this format
        // produces. Changing one without the other turns the times of the punches invalid.
        mdb_set_date_fmt(mdb_, "%Y-%m-%d %H:%M:%S");
        if (!mdb_read_catalog(mdb_, MDB_TABLE)) {
            error = QStringLiteral("No se puede leer el catálogo de ") + ruta;
            cerrar();
            return false;
        }
        for (unsigned i = 0; i < mdb_->num_catalog; ++i) {
            auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb_->catalog, i));
            // The catalog entries are filtered by type, and the names are kept in lower case
            // because ActualizarBotonesBD looks for "checkinout" and "userinfo" in that form.
            if (e->object_type == MDB_TABLE)
                tablas_ << QString::fromUtf8(e->object_name).toLower();
        }
        return true;
    }
    bool abierta() const override { return mdb_ != nullptr; }
    QStringList tablas() const override { return tablas_; }
    // Reads a whole table into memory, replacing what the caller's list held. False means the
    // database is not open or the table does not exist, with the reason in error; an empty table
    // is a success without rows.
    bool filas(const QString& tabla, QList<QVariantMap>& filas, QString& error) override
    {
        filas.clear();
        if (!mdb_) {
            error = QStringLiteral("Base de datos no abierta");
            return false;
        }
        // Callers name tables in lower case, so the name as stored is looked up in the catalog
        // first, ignoring case, and the table is read under it.
        QString real;
        for (unsigned i = 0; i < mdb_->num_catalog; ++i) {
            auto* e = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb_->catalog, i));
            if (e->object_type == MDB_TABLE && QString::fromUtf8(e->object_name).compare(tabla, Qt::CaseInsensitive) == 0)
                real = QString::fromUtf8(e->object_name);
        }
        QByteArray nombre = real.toUtf8();
        MdbTableDef* t = real.isEmpty() ? nullptr : mdb_read_table_by_name(mdb_, nombre.data(), MDB_TABLE);
        if (!t) {
            error = QStringLiteral("No existe la tabla ") + tabla;
            return false;
        }
        mdb_read_columns(t);
        mdb_rewind_table(t);
        const int n = int(t->num_cols);
        // One buffer per column, into which libmdb writes the value of the current row. Both
        // vectors get their full size here because binding hands out addresses inside them, and
        // growing them later would leave libmdb writing to freed memory. The copies of the
        // QByteArray share one block at first; the non-const data() below gives each column a
        // block of its own.
        std::vector<QByteArray> valores(size_t(n), QByteArray(MDB_BIND_SIZE, '\0'));
        std::vector<int> largos(size_t(n), 0);
        QStringList columnas;
        for (int i = 0; i < n; ++i) {
            auto* c = static_cast<MdbColumn*>(g_ptr_array_index(t->columns, i));
            columnas << QString::fromUtf8(c->name).toLower();
            mdb_bind_column(t, i + 1, valores[size_t(i)].data(), &largos[size_t(i)]);
        }
        while (mdb_fetch_row(t)) {
            QVariantMap fila;
            // The buffers are overwritten by the next fetch, so the values are copied into the map
            // now. A length of 0 becomes a null value, which makes null and empty text look the
            // same to callers.
            for (int i = 0; i < n; ++i)
                fila.insert(columnas[i], largos[size_t(i)] > 0 ? QVariant(QString::fromUtf8(valores[size_t(i)].constData(), largos[size_t(i)]))
                                                               : QVariant());
            filas.append(fila);
        }
        mdb_free_tabledef(t);
        return true;
    }

private:
    // Called by abrir and by the destructor, hence the test for a null handle. The table names go
    // with the handle, so tablas() does not report those of a database already closed.
    void cerrar()
    {
        if (mdb_)
            mdb_close(mdb_);
        mdb_ = nullptr;
        tablas_.clear();
    }
    MdbHandle* mdb_ = nullptr;
    QStringList tablas_;
};

}  // namespace

std::unique_ptr<FuenteFilasMdb> CrearFuenteMdb()
{
    return std::make_unique<usb_FuenteLibmdb>();
}

// The keys of datos must be in lower case, since the name asked for is lowered before the lookup.
// A missing table fails with the same text as the libmdb source, so callers can treat both alike.
bool FuenteFilasMemoria::filas(const QString& tabla, QList<QVariantMap>& filas, QString& error)
{
    const auto it = datos.constFind(tabla.toLower());
    if (it == datos.cend()) {
        error = QStringLiteral("No existe la tabla ") + tabla;
        return false;
    }
    filas = *it;
    return true;
}

// ---- USB files ----

QStringList DividirLineaUSB(const QString& linea)
{
    // One pass with a single state, inside or outside quotes. A comma inside quotes belongs to the
    // field: 3,"a,b","x""y" gives the three fields 3, a,b and x"y. An empty line gives one empty
    // field, never an empty list, and a quote left open takes the rest of the line into its field.
    QStringList r;
    QString campo;
    bool comillas = false;
    for (int i = 0; i < linea.size(); ++i) {
        const QChar c = linea[i];
        if (comillas) {
            if (c == QLatin1Char('"')) {
                // Two quotes in a row inside a quoted field stand for one quote character; the
                // second is skipped so that it does not end the field.
                if (i + 1 < linea.size() && linea[i + 1] == QLatin1Char('"')) {
                    campo += c;
                    ++i;
                } else {
                    comillas = false;
                }
            } else {
                campo += c;
            }
        } else if (c == QLatin1Char('"')) {
            comillas = true;
        } else if (c == QLatin1Char(',')) {
            r << campo;
            campo.clear();
        } else if (c != QLatin1Char('\r') && c != QLatin1Char('\n')) {
            campo += c;
        }
    }
    r << campo;
    return r;
}

// Joins what went wrong with one file under its bare name, and gives an empty text when there is
// nothing to tell. BPrevisualizarUSBClick uses that emptiness to decide whether the file appears
// in the notice.
QString FicheroUSBLeido::Incidencia(const QString& nombre) const
{
    QStringList l;
    if (!mensaje.isEmpty())
        l << mensaje;
    if (errores > 0)
        l << QStringLiteral("Ha habido %1 errores").arg(errores);
    if (sinOperario > 0)
        l << QStringLiteral("Se han encontrado %1 lecturas correspondientes a huellas no registradas en el sistema.\r\n"
                            "Asigne las huellas a sus correspondientes operarios antes de realizar la importación.")
                 .arg(sinOperario);
    if (l.isEmpty())
        return {};
    return QFileInfo(nombre).fileName() + QStringLiteral(":") + QStringLiteral("\r") + l.join(QLatin1Char('\r'));
}

// The first line must carry the clock number, "kqdatatotal" and the number of punches; "kq" lines
// follow and a "kqdataend" line closes the file. correcto becomes true in one place, at an end
// line in the expected position. Reading stops at the first punch with bad data, and the rows read
// until then stay in filas, so a caller must look at correcto and not just at whether there are
// rows.
FicheroUSBLeido LeerFicheroUSBHuellas(const QString& fichero, const QString& formatoFecha, const QString& formatoHora,
                                      const HuellasConocidas& huellas)
{
    FicheroUSBLeido r;
    QFile f(fichero);
    if (!f.open(QIODevice::ReadOnly)) {
        r.mensaje = QStringLiteral("No es un fichero importable.");
        return r;
    }
    const QList<QByteArray> lineas = f.readAll().split('\n');
    // value() gives an empty text for a missing line or field, so an empty file or a short header
    // falls into the checks below without reading past a list.
    const QStringList cabecera = DividirLineaUSB(DesdeAnsi(lineas.value(0)));
    const int reloj = cabecera.value(0).trimmed().toInt();
    if (reloj < 1 || cabecera.value(1).trimmed() != QLatin1String("kqdatatotal")) {
        r.mensaje = QStringLiteral("No es un fichero importable.");
        return r;
    }
    const int total = cabecera.value(2).trimmed().toInt();
    if (total < 1) {
        r.mensaje = QStringLiteral("No contiene registros válidos.");
        return r;
    }
    r.filas.reserve(total);
    // The values of the last punch line read: a line of another clock or
    // kind is passed over and the next checks look at them.
    FichajeHuella ultimo;
    for (int n = 1; n < lineas.size(); ++n) {
        const QStringList c = DividirLineaUSB(DesdeAnsi(lineas[n]));
        const QString tipo = c.value(1).trimmed();
        if (tipo == QLatin1String("kqdataend")) {
            // Line numbers count from 1: the end is line N + 2.
            if (n + 1 == total + 2)
                r.correcto = true;
            else
                r.mensaje = QStringLiteral("Contiene datos incorrectos.");
            return r;
        }
        // Blank lines and lines of another kind or clock are skipped without an error. Because of
        // this, the rows kept from one file all have the same clock, which ImportarFicheroUSB
        // relies on when it registers a single reader.
        if (c.size() < 2 || c.value(0).trimmed().toInt() != reloj || tipo != QLatin1String("kq"))
            continue;
        FichajeHuella p;
        p.lector = c.value(0).trimmed().toInt();
        p.huella = c.value(2).trimmed().toInt();
        p.fechahora = LeerFechaHoraFormato(c.value(3), formatoFecha, formatoHora);
        if (p.lector <= 0 || p.huella <= 0 || !p.fechahora.isValid()) {
            r.mensaje = QStringLiteral("Contiene datos incorrectos.");
            return r;
        }
        // The status is kept when it is a number, in its plain form, so " 01" becomes "1"; any
        // other text leaves it empty.
        bool numero = false;
        const int status = c.value(4).trimmed().toInt(&numero);
        if (numero)
            p.status = QString::number(status);
        const auto h = huellas.constFind(p.huella);
        if (h != huellas.cend()) {
            p.operario = h->operario;
            p.nombre = h->nombre;
        } else {
            ++r.sinOperario;
        }
        r.filas.append(p);
        ultimo = p;
    }
    // No end line: a fault without a message of its own.
    return r;
}

// ---- database ----

QList<FichajeHuella> PrevisualizarRegistrosMdb(FuenteFilasMdb& fuente, const OpcionesRegistrosMdb& o, const HuellasConocidas& huellas,
                                               int& sinOperario, qint64& ultimoLeido, QString& error)
{
    // Reads the tables whole, filters the punches, puts them in log id order to find the last one,
    // and finally sorts them by clock and time. ImportarRegistrosMdb depends on that last order.
    // Both counters start at 0, so they are also defined when a table is missing and the result is
    // empty.
    sinOperario = 0;
    ultimoLeido = 0;
    QList<FichajeHuella> r;
    QList<QVariantMap> registros, usuarios, estados;
    // Both tables are needed; the first that fails leaves its reason in error and ends the
    // preview.
    if (!fuente.filas(QStringLiteral("checkinout"), registros, error) || !fuente.filas(QStringLiteral("userinfo"), usuarios, error))
        return r;
    // The status table just supplies texts, so a database without it is accepted: its error goes
    // to a variable nobody reads, and the statuses stay empty.
    QString ignorado;
    fuente.filas(QStringLiteral("status"), estados, ignorado);
    QHash<QString, QString> nombres, textos;
    for (const QVariantMap& u : usuarios)
        nombres.insert(usb_Texto(u, "userid"), usb_Texto(u, "name"));
    for (const QVariantMap& s : estados)
        textos.insert(usb_Texto(s, "statuschar"), usb_Texto(s, "statustext"));
    // With ultimoID 120 and not all asked for, ids 119 and 120 are skipped and 121 is the first
    // one read. Asking for all sets the limit to 0, which still leaves out a punch without a
    // positive id.
    const qint64 desde = o.todos || o.ultimoID <= 0 ? 0 : o.ultimoID;
    struct Fila {
        qint64 id;
        FichajeHuella f;
    };
    QList<Fila> filas;
    for (const QVariantMap& c : registros) {
        if (usb_Texto(c, "sensorid").isEmpty())
            continue;
        const QString tipo = usb_Texto(c, "checktype");
        if (o.soloEntradaSalida && tipo != QLatin1String("I") && tipo != QLatin1String("O"))
            continue;
        const qint64 id = c.value(QStringLiteral("logid")).toLongLong();
        if (id <= desde)
            continue;
        FichajeHuella f;
        f.id = id;
        f.lector = c.value(QStringLiteral("sensorid")).toInt();
        f.fechahora = usb_FechaHora(c.value(QStringLiteral("checktime")));
        f.huella = c.value(QStringLiteral("userid")).toInt();
        // A type without an entry in the status table gives an empty status, not the code itself.
        if (o.textoStatus)
            f.status = textos.value(tipo);
        filas.append({id, f});
    }
    // Sorted by id so that the last pass of the loop below leaves the highest id in ultimoLeido.
    // That id is of a punch kept by the filters; those filtered out do not move it.
    std::sort(filas.begin(), filas.end(), [](const Fila& a, const Fila& b) { return a.id < b.id; });
    for (Fila& x : filas) {
        const auto h = huellas.constFind(x.f.huella);
        if (h != huellas.cend()) {
            x.f.operario = h->operario;
            x.f.nombre = h->nombre;
        } else {
            // Counts punches and not fingerprints: one unknown user with five punches adds 5.
            ++sinOperario;
        }
        ultimoLeido = x.id;
        r.append(x.f);
    }
    // Groups the punches by clock, in time order. The sort is stable, so punches of one clock at
    // the same instant keep their id order.
    std::stable_sort(r.begin(), r.end(), [](const FichajeHuella& a, const FichajeHuella& b) {
        return a.lector != b.lector ? a.lector < b.lector : a.fechahora < b.fechahora;
    });
    return r;
}

// Takes the punches in the order PrevisualizarRegistrosMdb leaves them, by clock and then time;
// the detection of a new clock and of repeated punches both compare with the previous row alone.
// Punches without guard are passed over and counted nowhere. A discarded repeat still counts as
// imported, so the figures shown match when repeats were dropped on request.
ImportacionRegistrosMdb ImportarRegistrosMdb(const QList<FichajeHuella>& previa, bool descartarRepetidos, TConjuntoMemoria& tabla)
{
    ImportacionRegistrosMdb r;
    QList<FichajeHuella> guardar;
    QList<int> lectores, operarios;
    int lector = -1;
    QString anterior;
    for (const FichajeHuella& f : previa) {
        if (f.operario <= 0)
            continue;
        ++r.conOperario;
        // A change of clock adds it once to the readers and forgets the last key, so the same
        // guard and minute on two clocks is not taken for a repeat.
        if (f.lector != lector) {
            lector = f.lector;
            lectores << lector;
            anterior.clear();
        }
        // The key stops at the minute: guard 12 at 08:15:03 and at 08:15:40 gives the same key,
        // and the second punch is dropped when asked. If guard 15 punches between the two, both of
        // guard 12 stay, because the key compared is the last one.
        const QString clave = QString::number(f.operario) + QLatin1Char('#') + f.fechahora.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
        if (descartarRepetidos && clave == anterior) {
            ++r.importados;
            continue;
        }
        anterior = clave;
        guardar << f;
        operarios << f.operario;
        ++r.importados;
    }
    // The clocks are registered first, so the readers are dealt with before the readings that name
    // them are appended.
    RegistrarLectoresHuellas(lectores, ProveedorAnviz);
    AnadirLecturasHuellas(tabla, guardar, ProveedorAnviz, 0);
    AsignarPuntosVirtuales(operarios, ProveedorAnviz);
    return r;
}

// Lists the source's users with the guard already linked to each user number, or code 0 when there
// is none. Nothing is stored here. The department table is optional: without it the altcode stays
// empty. A column absent from the source gives an empty value and no error.
QList<UsuarioHuellas> PrevisualizarUsuariosMdb(FuenteFilasMdb& fuente, bool departamento, const HuellasConocidas& huellas,
                                               int& sinOperario, QString& error)
{
    sinOperario = 0;
    QList<UsuarioHuellas> r;
    QList<QVariantMap> usuarios, departamentos;
    if (!fuente.filas(QStringLiteral("userinfo"), usuarios, error))
        return r;
    QString ignorado;
    fuente.filas(QStringLiteral("dept"), departamentos, ignorado);
    QHash<QString, QString> nombresDep;
    for (const QVariantMap& d : departamentos)
        nombresDep.insert(usb_Texto(d, "deptid"), usb_Texto(d, "deptname"));
    for (const QVariantMap& u : usuarios) {
        UsuarioHuellas x;
        x.fp = u.value(QStringLiteral("userid")).toInt();
        const auto h = huellas.constFind(x.fp);
        if (h != huellas.cend()) {
            x.code = h->operario;
            x.name = h->nombre;
        } else {
            ++sinOperario;
        }
        x.nameanviz = usb_Texto(u, "name");
        x.vat = usb_Texto(u, "idcard");
        x.tel1 = usb_Texto(u, "telephone");
        x.tel2 = usb_Texto(u, "mobile");
        x.address = usb_Texto(u, "address");
        x.city = usb_Texto(u, "nativeplace");
        x.created = usb_FechaHora(u.value(QStringLiteral("employdate")));
        x.born = usb_FechaHora(u.value(QStringLiteral("brithday")));
        if (departamento)
            x.altcode = nombresDep.value(usb_Texto(u, "deptid")).toUpper();
        r.append(x);
    }
    std::stable_sort(r.begin(), r.end(), [](const UsuarioHuellas& a, const UsuarioHuellas& b) { return a.fp < b.fp; });
    return r;
}

// Handles one user at a time: insert or update the guard, then link the fingerprint, then assign
// the virtual point. The guard and the link are separate transactions, so a link that fails leaves
// the guard stored. A failure is shown and the loop goes on with the next user. The list is
// changed in place: names are filled in and new codes written back, so the caller's rows know
// their guard afterwards.
ResumenUsuariosHuellas ImportarUsuariosHuellas(QList<UsuarioHuellas>& usuarios, bool actualizar, bool departamento)
{
    ResumenUsuariosHuellas r;
    QSqlDatabase db = ConexionPrincipal();
    const HuellasConocidas huellas = HuellasConocidasConAlerta(ProveedorAnviz);
    for (UsuarioHuellas& u : usuarios) {
        ++r.procesados;
        // The name of a linked guard is kept; the clock's name serves for users that have none, so
        // an update does not replace a guard's name with the clock's.
        if (u.name.isEmpty())
            u.name = u.nameanviz;
        // The columns of workers the row fills: fixed names, bound values.
        QStringList columnas;
        QVariantList valores;
        // Adds a column and its value together, so both lists stay in the same order for the
        // markers of the SQL. Empty values are left out, which means an update keeps what the
        // guard already has instead of blanking it.
        const auto poner = [&](const char* columna, const QVariant& v, bool vacio) {
            if (!vacio) {
                columnas << QLatin1String(columna);
                valores << v;
            }
        };
        poner("name", u.name.left(60), u.name.isEmpty());
        poner("vat", u.vat.left(20), u.vat.isEmpty());
        poner("address", u.address.left(120), u.address.isEmpty());
        poner("city", u.city.left(60), u.city.isEmpty());
        poner("tel1", u.tel1.left(20), u.tel1.isEmpty());
        poner("tel2", u.tel2.left(20), u.tel2.isEmpty());
        if (departamento)
            poner("altcode", u.altcode.left(20), u.altcode.isEmpty());
        poner("created", u.created, !u.created.isValid());
        poner("born", u.born.date(), !u.born.isValid());
        bool existe = false;
        try {
            existe = u.code > 0 && ValorUnico(db, QStringLiteral("select count(*) from workers where code = ?"), {u.code}).toInt() > 0;
        } catch (...) {
        }
        bool nuevo = false;
        try {
            // With updating turned off a known guard is only counted, but the loop still goes on
            // to its fingerprint link.
            if (existe && !actualizar) {
                ++r.existentes;
            } else if (existe) {
                // Without columns there is nothing to set and an update would not be valid SQL;
                // the guard still counts as updated.
                if (!columnas.isEmpty()) {
                    Transaccion t(db);
                    QStringList asignaciones;
                    for (const QString& c : columnas)
                        asignaciones << c + QStringLiteral(" = ?");
                    QVariantList v = valores;
                    // The code goes last because its marker stands in the where clause, after
                    // those of the columns.
                    v << u.code;
                    Ejecutar(db, QStringLiteral("update workers set ") + asignaciones.join(QStringLiteral(", ")) + QStringLiteral(" where code = ?"), v);
                    t.confirmar();
                }
                ++r.actualizados;
            } else {
                // The new code comes back from the insert itself: another
                // computer may insert a guard right after it.
                Transaccion t(db);
                QStringList marcas;
                for (int i = 0; i < columnas.size(); ++i)
                    marcas << QStringLiteral("?");
                // A user without any filled column is inserted with default values, since an
                // insert with an empty column list is not valid SQL. Either form returns the code
                // of the new guard.
                QSqlQuery q = Ejecutar(db,
                                       columnas.isEmpty() ? QStringLiteral("insert into workers default values returning code")
                                                          : QStringLiteral("insert into workers (") + columnas.join(QStringLiteral(", "))
                                                                + QStringLiteral(") values (") + marcas.join(QStringLiteral(", "))
                                                                + QStringLiteral(") returning code"),
                                       valores);
                if (!Siguiente(q))
                    throw ErrorBaseDatos(QStringLiteral("El alta no devuelve el código del operario"));
                u.code = q.value(0).toInt();
                // Ends the reading of the returned row before the transaction is confirmed, so no
                // open result is left on the connection.
                q.finish();
                t.confirmar();
                nuevo = true;
                ++r.insertados;
            }
        } catch (const std::exception& e) {
            AlertaProgramacion(QString::fromUtf8(e.what()));
            continue;
        }
        if (u.code <= 0)
            continue;
        const auto h = huellas.constFind(u.fp);
        // Already linked to this guard: nothing to insert, but it counts among the fingerprints
        // assigned. The links were read once before the loop, so those made during this run are
        // not among them.
        if (h != huellas.cend() && h->operario == u.code) {
            ++r.huellas;
            continue;
        }
        bool enlazada = false;
        try {
            Transaccion t(db);
            Ejecutar(db, QStringLiteral("insert into workersfps (worker, provider, code, provname) values (?, ?, ?, ?)"),
                     {u.code, int(ProveedorAnviz), u.fp, NombreProveedorHuellas(ProveedorAnviz)});
            t.confirmar();
            enlazada = true;
            ++r.huellas;
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Fallo en SQL:\r") + QString::fromUtf8(e.what()));
        }
        // The point is assigned once the link has been confirmed. For guard 25 it is 25 + 100000 x
        // 2 = 200025, the number written to the log below.
        if (enlazada) {
            AsignarPuntosVirtuales({u.code}, ProveedorAnviz);
            try {
                GuardarRegistroOperario(QStringLiteral("Creado: ") + QString::number(u.code) + QStringLiteral(" - ") + u.name
                                        + QStringLiteral(" -> Punto: ") + QString::number(PuntoVirtualHuella(u.code, ProveedorAnviz))
                                        + QStringLiteral(" desde ") + QStringLiteral("01/01/1900"));
            } catch (...) {
            }
        }
        Q_UNUSED(nuevo);
    }
    return r;
}

// ---- the form ----

namespace {
// The name given here is also the key under which the constructor loads and done stores the box,
// so renaming it loses the stored setting.
QCheckBox* usb_Casilla(const char* nombre, const QString& texto, bool defecto)
{
    auto* c = new QCheckBox(texto);
    c->setObjectName(QLatin1String(nombre));
    c->setChecked(defecto);
    return c;
}
QPushButton* usb_Boton(const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto);
    b->setObjectName(QLatin1String(nombre));
    return b;
}
// An overload beside the reader of row values above: the type of the first argument, a name or a
// row, decides which one is called.
QLineEdit* usb_Texto(const char* nombre, const QString& texto)
{
    auto* e = new QLineEdit(texto);
    e->setObjectName(QLatin1String(nombre));
    return e;
}
}  // namespace

// Builds the three pages, connects them, loads the settings and places the shared path panel, in
// that order, because the last steps need the widgets of all pages. A source may be passed in;
// without one the libmdb source is created, so fuente_ is never null. The database is not opened
// here. importar is not owned and must outlive the window, since the imports write into its tabla.
TFormAnviz::TFormAnviz(TFormImportarCapturas* importar, QWidget* parent, std::unique_ptr<FuenteFilasMdb> fuente)
    : QDialog(parent), importar_(importar), fuente_(fuente ? std::move(fuente) : CrearFuenteMdb())
{
    setObjectName(QStringLiteral("FormAnviz"));
    setWindowTitle(QStringLiteral("Importación de sistema BioOffice (Anviz)"));
    auto* v = new QVBoxLayout(this);
    Paginas = new QTabWidget;
    Paginas->setObjectName(QStringLiteral("Paginas"));
    v->addWidget(Paginas, 1);

    // USB
    tab_usb = new QWidget;
    tab_usb->setObjectName(QStringLiteral("tab_usb"));
    auto* u = new QVBoxLayout(tab_usb);
    auto* fu = new QFormLayout;
    origenusb = usb_Texto("origenusb", QString());
    filtrousb = usb_Texto("filtrousb", QStringLiteral("kq*.txt"));
    formatofechausb = usb_Texto("formatofechausb", QStringLiteral("yyyy-mm-dd"));
    formatohorausb = usb_Texto("formatohorausb", QStringLiteral("hh:mm:ss"));
    BBuscaOrigenUSB = usb_Boton("BBuscaOrigenUSB", QStringLiteral("..."));
    auto* carpetaUSB = new QHBoxLayout;
    carpetaUSB->addWidget(origenusb, 1);
    carpetaUSB->addWidget(BBuscaOrigenUSB);
    fu->addRow(QStringLiteral("Carpeta de origen"), carpetaUSB);
    fu->addRow(QStringLiteral("Filtro"), filtrousb);
    fu->addRow(QStringLiteral("Formato de fecha"), formatofechausb);
    fu->addRow(QStringLiteral("Formato de hora"), formatohorausb);
    u->addLayout(fu);
    Check_subcarpetas = usb_Casilla("Check_subcarpetas", QStringLiteral("Buscar en subcarpetas"), true);
    Check_prev_auto = usb_Casilla("Check_prev_auto", QStringLiteral("Auto - previsualizar ficheros"), false);
    auto* cu = new QHBoxLayout;
    cu->addWidget(Check_subcarpetas);
    cu->addWidget(Check_prev_auto);
    u->addLayout(cu);
    auto* bu = new QHBoxLayout;
    BBuscarUSB = usb_Boton("BBuscarUSB", QStringLiteral("Buscar ficheros"));
    BPrevisualizarUSB = usb_Boton("BPrevisualizarUSB", QStringLiteral("Previsualizar seleccionados"));
    BImportarUSB = usb_Boton("BImportarUSB", QStringLiteral("Importar seleccionados"));
    bu->addWidget(BBuscarUSB);
    bu->addWidget(BPrevisualizarUSB);
    bu->addWidget(BImportarUSB);
    u->addLayout(bu);
    ficherosusb = new QListWidget;
    ficherosusb->setObjectName(QStringLiteral("ficherosusb"));
    u->addWidget(ficherosusb);
    paginasusb = new QTabWidget;
    paginasusb->setObjectName(QStringLiteral("paginasusb"));
    u->addWidget(paginasusb, 1);
    Paginas->addTab(tab_usb, QStringLiteral("Importar registros desde USB"));

    // database punches
    Tab_reg = new QWidget;
    Tab_reg->setObjectName(QStringLiteral("Tab_reg"));
    auto* r = new QVBoxLayout(Tab_reg);
    // The source database's path and its "...": one control for both
    // database pages, moved to the one shown (the users page may be the
    // only one the window shows).
    PanelOrigen = new QWidget(Tab_reg);
    PanelOrigen->setObjectName(QStringLiteral("PanelOrigen"));
    auto* po = new QHBoxLayout(PanelOrigen);
    po->setContentsMargins(0, 0, 0, 0);
    auto* etiquetaOrigen = new QLabel(QStringLiteral("Base de datos de origen"), PanelOrigen);
    etiquetaOrigen->setObjectName(QStringLiteral("Label_origen"));
    origen = usb_Texto("origen", QString());
    // Chosen with "...", which connects it; a path typed here would never be.
    origen->setReadOnly(true);
    BBuscaOrigen = usb_Boton("BBuscaOrigen", QStringLiteral("..."));
    po->addWidget(etiquetaOrigen);
    po->addWidget(origen, 1);
    po->addWidget(BBuscaOrigen);
    r->addWidget(PanelOrigen);
    auto* fr = new QFormLayout;
    combo_registros = new QComboBox;
    combo_registros->setObjectName(QStringLiteral("combo_registros"));
    combo_registros->addItems({QStringLiteral("Nuevos"), QStringLiteral("Todos")});
    fr->addRow(QStringLiteral("Registros a importar:"), combo_registros);
    UltimoID = usb_Texto("UltimoID", QStringLiteral("0"));
    // Hidden outside development mode but still in use: it holds the id of the last imported
    // punch, which is loaded, stored and compared like the visible fields.
    UltimoID->setVisible(EsModoDesarrollo());
    fr->addRow(UltimoID);
    r->addLayout(fr);
    Check_repetidos = usb_Casilla("Check_repetidos", QStringLiteral("Descartar puntos repetidos\r\nen el mismo minuto"), false);
    Check_texto_status = usb_Casilla("Check_texto_status", QStringLiteral("Importar texto de \"Status\"\r\nal campo \"Observaciones\""), true);
    Check_solo_io = usb_Casilla("Check_solo_io", QStringLiteral("Importar sólamente registros\r\nde entrada / salida"), false);
    for (QCheckBox* c : {Check_repetidos, Check_texto_status, Check_solo_io})
        r->addWidget(c);
    auto* br = new QHBoxLayout;
    BPrevisualizarReg = usb_Boton("BPrevisualizarReg", QStringLiteral("Previsualizar"));
    BImportarReg = usb_Boton("BImportarReg", QStringLiteral("Importar"));
    br->addWidget(BPrevisualizarReg);
    br->addWidget(BImportarReg);
    r->addLayout(br);
    auto* gridReg = new QTableView;
    // The preview handlers find this grid by its name through findChild, as they do "DBGridOper";
    // after a rename the preview would be read but not shown.
    gridReg->setObjectName(QStringLiteral("DBGridReg"));
    gridReg->setSelectionBehavior(QAbstractItemView::SelectRows);
    gridReg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridReg->verticalHeader()->hide();
    r->addWidget(gridReg, 1);
    Paginas->addTab(Tab_reg, QStringLiteral("Importar registros desde MDB"));

    // users
    Tab_oper = new QWidget;
    Tab_oper->setObjectName(QStringLiteral("Tab_oper"));
    auto* o = new QVBoxLayout(Tab_oper);
    Check_act_op = usb_Casilla("Check_act_op", QStringLiteral(" Actualizar los ya existentes"), true);
    QString codigo = Configuracion().Edit_codigo_op.toLower();
    Check_dep = usb_Casilla("Check_dep", QStringLiteral("Importar Departamento al\r\ncampo \"%1\"").arg(codigo), true);
    o->addWidget(Check_act_op);
    o->addWidget(Check_dep);
    auto* bo = new QHBoxLayout;
    BPrevisualizarOper = usb_Boton("BPrevisualizarOper", QStringLiteral("Previsualizar"));
    BImportarOper = usb_Boton("BImportarOper", QStringLiteral("Importar"));
    bo->addWidget(BPrevisualizarOper);
    bo->addWidget(BImportarOper);
    o->addLayout(bo);
    auto* gridOper = new QTableView;
    gridOper->setObjectName(QStringLiteral("DBGridOper"));
    gridOper->setEditTriggers(QAbstractItemView::NoEditTriggers);
    gridOper->verticalHeader()->hide();
    o->addWidget(gridOper, 1);
    Paginas->addTab(Tab_oper, QStringLiteral("Importar operarios desde MDB"));

    auto* pie = new QHBoxLayout;
    BSalir = usb_Boton("BSalir", QStringLiteral("Salir"));
    pie->addStretch(1);
    pie->addWidget(BSalir);
    pie->addStretch(1);
    v->addLayout(pie);

    connect(BBuscaOrigenUSB, &QPushButton::clicked, this, &TFormAnviz::BBuscaOrigenUSBClick);
    connect(BBuscaOrigen, &QPushButton::clicked, this, &TFormAnviz::BBuscaOrigenClick);
    connect(BBuscarUSB, &QPushButton::clicked, this, &TFormAnviz::BBuscarUSBClick);
    connect(BPrevisualizarUSB, &QPushButton::clicked, this, &TFormAnviz::BPrevisualizarUSBClick);
    connect(BImportarUSB, &QPushButton::clicked, this, &TFormAnviz::BImportarUSBClick);
    connect(BPrevisualizarReg, &QPushButton::clicked, this, &TFormAnviz::BPrevisualizarRegClick);
    connect(BImportarReg, &QPushButton::clicked, this, &TFormAnviz::BImportarRegClick);
    connect(BPrevisualizarOper, &QPushButton::clicked, this, &TFormAnviz::BPrevisualizarOperClick);
    connect(BImportarOper, &QPushButton::clicked, this, &TFormAnviz::BImportarOperClick);
    // parar_ is set before the window closes, so that a preview of punches still running does not
    // refresh the buttons when it ends.
    connect(BSalir, &QPushButton::clicked, this, [this] {
        parar_ = true;
        reject();
    });
    // Connected after the pages were added: adding the first page makes it current, and that would
    // already run this. The panel is placed before connecting, so a failure message appears with
    // the path in view.
    connect(Paginas, &QTabWidget::currentChanged, this, [this](int) {
        ColocarOrigen();
        ConectarOrigen();
        ActualizarBotonesBD();
    });

    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    // Each field is stored under its object name, and the text set while building serves as the
    // default. done goes through the same lists, so a new setting has to be added in both.
    for (QLineEdit* e : {origen, origenusb, filtrousb, formatofechausb, formatohorausb, UltimoID})
        e->setText(ini.leer(kSeccionAnviz, e->objectName(), e->text()));
    for (QCheckBox* c : {Check_act_op, Check_repetidos, Check_dep, Check_solo_io, Check_texto_status, Check_subcarpetas, Check_prev_auto})
        c->setChecked(ini.leerBool(kSeccionAnviz, c->objectName(), c->isChecked()));
    AjustarEstiloFormulario(this);
    if (!TraducirFormulario(this))
        AlertaProgramacion(QStringLiteral("Error en TraducirFormulario(") + objectName() + QStringLiteral(")"));
    {
        // The page kept from last time; its database is connected once the
        // window is on the screen (showEvent), not while it is being built.
        const QSignalBlocker sinAvisos(Paginas);
        // A stored page outside 0 to 2 is brought to the nearest end: 7 becomes 2 and -1 becomes
        // 0.
        Paginas->setCurrentIndex(qBound(0, ini.leerEntero(kSeccionAnviz, QStringLiteral("pagina"), 0), 2));
    }
    // The blocked signal would have done these two steps, so they are called by hand.
    ColocarOrigen();
    ActualizarBotonesBD();
}

TFormAnviz::~TFormAnviz() = default;

// Accepting, cancelling and closing the window all end here, so the options, the id counter and
// the page are stored in each case.
void TFormAnviz::done(int r)
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    for (QLineEdit* e : {origen, origenusb, filtrousb, formatofechausb, formatohorausb, UltimoID})
        ini.escribir(kSeccionAnviz, e->objectName(), e->text());
    for (QCheckBox* c : {Check_act_op, Check_repetidos, Check_dep, Check_solo_io, Check_texto_status, Check_subcarpetas, Check_prev_auto})
        ini.escribirBool(kSeccionAnviz, c->objectName(), c->isChecked());
    ini.escribirEntero(kSeccionAnviz, QStringLiteral("pagina"), Paginas->currentIndex());
    ini.guardar();
    QDialog::done(r);
}

// Reduces the window to its users page. The signals are blocked so that moving to that page does
// not open the database yet; showEvent does that when the window is shown afterwards. The hidden
// pages keep their indexes, so the page stored by done still fits.
void TFormAnviz::SoloOperarios()
{
    {
        const QSignalBlocker sinAvisos(Paginas);
        Paginas->setTabVisible(0, false);
        Paginas->setTabVisible(1, false);
        Paginas->setCurrentWidget(Tab_oper);
    }
    ColocarOrigen();
    ActualizarBotonesBD();
}

void TFormAnviz::showEvent(QShowEvent* e)
{
    // A spontaneous show comes from the window system, for example when a minimised window is
    // restored, and must not start another connection. The queued call is tied to this window and
    // is dropped if the window is destroyed first.
    QDialog::showEvent(e);
    // On the screen with a path set: its database is connected, after the
    // window has been drawn (a failure is told over the window, not before it).
    if (!e->spontaneous())
        QMetaObject::invokeMethod(
            this,
            [this] {
                ConectarOrigen();
                ActualizarBotonesBD();
            },
            Qt::QueuedConnection);
}

// Moves the one path panel to the top of the database page shown. It does nothing on the USB page
// or when the panel is already there, so it can be called after any change of page.
void TFormAnviz::ColocarOrigen()
{
    QWidget* pagina = Paginas->currentWidget();
    if (pagina != Tab_reg && pagina != Tab_oper)
        return;
    if (PanelOrigen->parentWidget() == pagina)
        return;
    auto* capas = qobject_cast<QVBoxLayout*>(pagina->layout());
    if (!capas)
        return;
    // Taken out of the old layout first, so that the former page does not go on managing a widget
    // that now belongs to the other one.
    if (QWidget* antes = PanelOrigen->parentWidget(); antes && antes->layout())
        antes->layout()->removeWidget(PanelOrigen);
    capas->insertWidget(0, PanelOrigen);   // reparents it to the page shown
    // A widget that changes parent is hidden by Qt, so it has to be shown again.
    PanelOrigen->show();
}

// Opens the stored path when a database page needs it, and does nothing once a source is open.
// After a failure the source is still closed, so the next change to a database page tries again
// and repeats the message.
void TFormAnviz::ConectarOrigen()
{
    if (fuente_->abierta() || origen->text().isEmpty() || Paginas->currentWidget() == tab_usb)
        return;
    QString error;
    if (!fuente_->abrir(origen->text(), error))
        MostrarMensaje(QStringLiteral("No se ha podido conectar con la base de datos de Anviz en\r%1").arg(origen->text()), 1, 0);
}

void TFormAnviz::BBuscaOrigenClick()
{
    const QString actual = origen->text();
    const QFileInfo f(actual);
    // Starts in the folder of the current database if it still exists, otherwise at the root of
    // the file system.
    const QString carpeta = !actual.isEmpty() && f.absoluteDir().exists() ? f.absolutePath() : QDir::rootPath();
    QString fichero;
    DialogoAbrirFichero(this, QStringLiteral("Base de datos de origen"), carpeta, fichero,
                        {{QStringLiteral("Access database files"), QStringLiteral("*.mdb")}});
    if (fichero.isEmpty() || !QFileInfo(fichero).isFile())
        return;
    CambiarOrigen(fichero);
}

void TFormAnviz::BBuscaOrigenUSBClick()
{
    const QString actual = origenusb->text();
    const QString inicio = !actual.isEmpty() && QDir(actual).exists() ? actual : dir_aplicacion;
    QString carpeta;
    SeleccionarCarpeta(QStringLiteral("Carpeta de origen"), inicio, carpeta);
    if (!carpeta.isEmpty() && QDir(carpeta).exists())
        origenusb->setText(QDir::toNativeSeparators(carpeta));
}

// The preview buttons depend on the tables of the open source, the import buttons on there being
// previewed rows. Nothing updates them by itself: call this after opening a source or changing
// previaReg_ or previaOper_.
void TFormAnviz::ActualizarBotonesBD()
{
    const QStringList t = fuente_->abierta() ? fuente_->tablas() : QStringList();
    BPrevisualizarReg->setEnabled(t.contains(QStringLiteral("checkinout")));
    BPrevisualizarOper->setEnabled(t.contains(QStringLiteral("userinfo")));
    BImportarReg->setEnabled(!previaReg_.isEmpty());
    BImportarOper->setEnabled(!previaOper_.isEmpty());
}

// Opens another database and records its path only when that worked. On failure the former path
// stays and its database is opened again, because the attempt has already closed it.
bool TFormAnviz::CambiarOrigen(const QString& ruta)
{
    const QString antes = origen->text();
    QString error;
    if (!fuente_->abrir(ruta, error)) {
        MostrarMensaje(QStringLiteral("No se ha podido conectar con la base de datos de Anviz en\r%1").arg(ruta), 1, 0);
        origen->setText(antes);
        if (!antes.isEmpty())
            fuente_->abrir(antes, error);
        ActualizarBotonesBD();
        return false;
    }
    origen->setText(ruta);
    ActualizarBotonesBD();
    // The counter holds an id of the former database. Kept at 500, it would hide all punches of a
    // new database whose ids run from 1 to 300, so it goes back to 0. Choosing the same file again
    // keeps it.
    if (ruta != antes && UltimoID->text().toLongLong() > 0) {
        UltimoID->setText(QStringLiteral("0"));
        MostrarMensaje(QStringLiteral("Ha cambiado la ruta a la base de datos de origen, por lo que\r"
                                      "el contador de registros importados ya no es válido.\r\rSe importarán todos los registros."),
                       1, 0);
    }
    return true;
}

// Fills the list with names relative to the folder, all ticked, so the operator unticks what is
// not wanted. A folder that does not exist leaves the list empty and previews nothing.
void TFormAnviz::BBuscarUSBClick()
{
    ficherosusb->clear();
    if (!QDir(origenusb->text()).exists())
        return;
    for (const QString& n : BuscarFicherosHuellas(origenusb->text(), filtrousb->text(), Check_subcarpetas->isChecked())) {
        auto* it = new QListWidgetItem(n, ficherosusb);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(Qt::Checked);
    }
    if (Check_prev_auto->isChecked())
        BPrevisualizarUSBClick();
}

QStringList TFormAnviz::MarcadosUSB() const
{
    return TextosMarcados(ficherosusb);
}

// Reads the ticked files and builds a page for each, replacing the former previews. previasUSB_,
// ficherosPrevios_ and the pages share one index. The problems found are gathered in incidencias_,
// shown once at the end and kept, because BImportarUSBClick asks about them again before
// importing.
void TFormAnviz::BPrevisualizarUSBClick()
{
    incidencias_.clear();
    // Pages first, rows second: the grids were given addresses inside previasUSB_.
    VaciarPaginasPrevia(paginasusb);
    previasUSB_.clear();
    ficherosPrevios_ = MarcadosUSB();
    const HuellasConocidas huellas = HuellasConocidasConAlerta(ProveedorAnviz);
    // The list is completed before any grid is built, since appending may move the row lists whose
    // addresses the grids receive.
    for (const QString& n : ficherosPrevios_)
        previasUSB_.append(LeerFicheroUSBHuellas(QDir(origenusb->text()).filePath(n), formatofechausb->text(), formatohorausb->text(), huellas));
    for (int i = 0; i < previasUSB_.size(); ++i) {
        const FicheroUSBLeido& l = previasUSB_[i];
        QTableView* grid = RejillaFichajes(&previasUSB_[i].filas, true);
        connect(grid, &QTableView::customContextMenuRequested, this, [this, grid, i](const QPoint& p) {
            const QModelIndex idx = grid->indexAt(p);
            if (!idx.isValid() || i >= previasUSB_.size())
                return;
            FichajeHuella& f = previasUSB_[i].filas[idx.row()];
            QMenu m(this);
            QAction* asignar = m.addAction(QStringLiteral("Asignar esta huella a un operario"));
            QAction* ficha = m.addAction(QStringLiteral("Abrir ficha del operario"));
            // A punch can be linked when it has no guard and a real user number; the card needs a
            // guard and the guards' window closed.
            asignar->setEnabled(f.operario == 0 && f.huella > 0);
            ficha->setEnabled(f.operario > 0 && !(Ventanas().operariosAbierta && Ventanas().operariosAbierta()));
            QAction* elegida = m.exec(grid->viewport()->mapToGlobal(p));
            if (elegida == ficha) {
                AbrirFichaOperarioHuella(f.operario);
            } else if (elegida == asignar && ComprobarAcceso(ReglaAcceso::Derecho, QStringLiteral("check_op_asignaciones"))) {
                int codigo = 0;
                QString nombre;
                if (!Ventanas().elegirOperario) {
                    MostrarMensaje(QStringLiteral("No disponible todavía"), 0, 0);
                } else if (Ventanas().elegirOperario(QStringLiteral("Seleccione el operario al que corresponde el código de la huella"), codigo,
                                                     nombre)
                           && codigo > 0 && AsignarHuellaOperario(codigo, f.huella, ProveedorAnviz)) {
                    // Every punch of that fingerprint in the shown file now has its guard.
                    for (FichajeHuella& x : previasUSB_[i].filas)
                        if (x.huella == f.huella) {
                            x.operario = codigo;
                            x.nombre = nombre;
                        }
                    grid->viewport()->update();
                }
            }
        });
        paginasusb->addTab(grid, QApplication::style()->standardIcon(l.correcto ? QStyle::SP_DialogApplyButton : QStyle::SP_DialogCancelButton),
                           ficherosPrevios_[i]);
        // Unticking a faulty file keeps it out of the import, which takes ticked files alone. The
        // operator can still tick it again on purpose.
        if (!l.correcto)
            for (auto* it : ficherosusb->findItems(ficherosPrevios_[i], Qt::MatchExactly))
                it->setCheckState(Qt::Unchecked);
        const QString inc = l.Incidencia(ficherosPrevios_[i]);
        if (!inc.isEmpty())
            incidencias_ += (incidencias_.isEmpty() ? QString() : QStringLiteral("\r\r")) + inc;
        QCoreApplication::processEvents();
    }
    if (!incidencias_.isEmpty())
        MostrarMensaje(QStringLiteral("Ha habido incidencias") + QStringLiteral(":") + QStringLiteral("\r\r") + incidencias_, 0, 0);
}

// Appends one previewed file to the capture table and puts the outcome in resultado. A file the
// operator declines returns true, as that is no failure and must not keep the window open; a file
// without rows returns false.
bool TFormAnviz::ImportarFicheroUSB(int pagina, QString& resultado)
{
    const QString nombre = ficherosPrevios_[pagina];
    const QString prefijo = QFileInfo(nombre).fileName() + QStringLiteral(":") + QStringLiteral("\r");
    if (MostrarMensaje(QStringLiteral("Exportacion del fichero:\r%1\r\r¿Es correcto?").arg(nombre), 2, 1) != 6) {
        resultado = prefijo + QStringLiteral("Cancelado");
        return true;
    }
    const FicheroUSBLeido& l = previasUSB_[pagina];
    if (l.filas.isEmpty()) {
        resultado = prefijo + QStringLiteral("No hay datos a importar.");
        return false;
    }
    // The rows are numbered from 1 again in each file: three punches get 1, 2 and 3, and the next
    // file starts at 1.
    AnadirLecturasHuellas(importar_->tabla, l.filas, ProveedorAnviz, 1);
    QList<int> operarios;
    for (const FichajeHuella& f : l.filas)
        if (f.operario > 0)
            operarios << f.operario;
    AsignarPuntosVirtuales(operarios, ProveedorAnviz);
    // The first row's clock is enough, because LeerFicheroUSBHuellas passes over lines of any
    // other clock.
    RegistrarLectoresHuellas({l.filas.first().lector}, ProveedorAnviz);
    resultado = prefijo + QStringLiteral("Traspasados %1 de %2 registros. (%3 errores).").arg(l.filas.size()).arg(l.filas.size()).arg(0);
    return true;
}

// Asks about the problems kept from the last preview, shapes the capture table, previews if there
// are no pages yet, and then takes the previewed files that are still ticked. A file ticked after
// the preview is left out, since it has no rows in memory.
void TFormAnviz::BImportarUSBClick()
{
    if (!incidencias_.isEmpty()
        && MostrarMensaje(QStringLiteral("Ha habido incidencias") + QStringLiteral(":") + QStringLiteral("\r\r") + incidencias_
                              + QStringLiteral("\r\r") + QStringLiteral("¿Está seguro?"),
                          1, 1)
               != 6)
        return;
    PrepararDataSetLecturas(importar_->tabla);
    if (paginasusb->count() == 0)
        BPrevisualizarUSBClick();
    const QStringList marcados = MarcadosUSB();
    bool ok = true;
    QStringList resultados;
    for (int i = 0; i < ficherosPrevios_.size(); ++i) {
        if (!marcados.contains(ficherosPrevios_[i]))
            continue;
        paginasusb->setCurrentIndex(i);
        QString r;
        if (!ImportarFicheroUSB(i, r))
            ok = false;
        resultados << r;
    }
    MostrarMensaje(QStringLiteral("Resultado:\r\r%1\r\rRecuerde que debe asignar los lectores de huellas a sus clientes\r"
                                  "para poder usarlos en el control horario.")
                       .arg(resultados.join(QStringLiteral("\r\r"))),
                   0, 0);
    // The window stays open when a file had no rows, so that the choice can be corrected;
    // otherwise it closes with the capture import on the matching page.
    if (ok) {
        if (importar_->Tab_formato)
            importar_->Tab_formato->setCurrentIndex(PaginaAnviz);
        accept();
    }
}

// Reads the punches into previaReg_ with the options on the page. The highest id goes to
// candidatoID_ and not yet to the counter, so a preview that is never imported does not move the
// point from which new punches are read.
void TFormAnviz::BPrevisualizarRegClick()
{
    BPrevisualizarReg->setEnabled(false);
    BImportarReg->setEnabled(false);
    parar_ = false;
    QString error;
    const HuellasConocidas huellas = HuellasConocidasConAlerta(ProveedorAnviz);
    OpcionesRegistrosMdb o;
    o.soloEntradaSalida = Check_solo_io->isChecked();
    o.todos = combo_registros->currentIndex() == 1;
    o.ultimoID = UltimoID->text().toLongLong();
    o.textoStatus = Check_texto_status->isChecked();
    previaReg_ = PrevisualizarRegistrosMdb(*fuente_, o, huellas, sinOperarioReg_, candidatoID_, error);
    if (auto* grid = Tab_reg->findChild<QTableView*>(QStringLiteral("DBGridReg"))) {
        // setModel does not delete the model it replaces, so the old one is deleted here, after
        // the grid has stopped using it.
        QAbstractItemModel* anterior = grid->model();
        grid->setModel(ModeloFichajes(&previaReg_, true, grid));
        delete anterior;
    }
    if (!error.isEmpty())
        AlertaProgramacion(QStringLiteral("Error al abrir consulta:\r") + error);
    else if (previaReg_.isEmpty())
        MostrarMensaje(QStringLiteral("No hay registros que mostrar"), 0, 0);
    if (sinOperarioReg_ > 0)
        MostrarMensaje(QStringLiteral("Existen %1 huellas desconocidas.\rRealice primero una asignación de huellas a operarios.").arg(sinOperarioReg_), 1, 0);
    if (!parar_)
        ActualizarBotonesBD();
}

// Works on the previewed rows with no new reading of the database. The option about repeats is
// taken now, so it can be changed after the preview, while the others took effect when the punches
// were read.
void TFormAnviz::BImportarRegClick()
{
    if (previaReg_.isEmpty()) {
        MostrarMensaje(QStringLiteral("No hay datos a importar."), 1, 0);
        return;
    }
    if (sinOperarioReg_ > 0
        && MostrarMensaje(QStringLiteral("Existen %1 huellas desconocidas.\r¿Desea continuar de todos modos?").arg(sinOperarioReg_), 1, 1) != 6)
        return;
    PrepararDataSetLecturas(importar_->tabla);
    const ImportacionRegistrosMdb r = ImportarRegistrosMdb(previaReg_, Check_repetidos->isChecked(), importar_->tabla);
    // From here on "Nuevos" starts after the last punch previewed; done stores the value when the
    // window closes.
    UltimoID->setText(QString::number(candidatoID_));
    previaReg_.clear();
    if (r.errores > 0)
        MostrarMensaje(QStringLiteral("Importados %1 de %2 registros").arg(r.importados).arg(r.conOperario) + QStringLiteral("\r")
                           + QStringLiteral("Ha habido %1 errores").arg(r.errores),
                       1, 0);
    else
        MostrarMensaje(QStringLiteral("Importados %1 de %2 registros").arg(r.importados).arg(r.conOperario), 0, 0);
    if (importar_->Tab_formato)
        importar_->Tab_formato->setCurrentIndex(PaginaAnviz);
    accept();
}

// Fills the grid with a copy of the users as text, in contrast to the punches, whose grid is given
// the list itself. A later change to previaOper_ therefore shows after the next preview.
void TFormAnviz::BPrevisualizarOperClick()
{
    QString error;
    const HuellasConocidas huellas = HuellasConocidasConAlerta(ProveedorAnviz);
    int sin = 0;
    previaOper_ = PrevisualizarUsuariosMdb(*fuente_, Check_dep->isChecked(), huellas, sin, error);
    if (auto* grid = Tab_oper->findChild<QTableView*>(QStringLiteral("DBGridOper"))) {
        auto* modelo = new QStandardItemModel(int(previaOper_.size()), 10, grid);
        modelo->setHorizontalHeaderLabels({QStringLiteral("Cod. Kor."), QStringLiteral("Nombre Korvanel"), QStringLiteral("Cod. Huella"),
                                           QStringLiteral("Nombre Anviz"), QStringLiteral("Dni"), QStringLiteral("Dirección"),
                                           QStringLiteral("Población"), QStringLiteral("Teléfono"), QStringLiteral("Móvil"),
                                           QStringLiteral("Creado")});
        for (int i = 0; i < previaOper_.size(); ++i) {
            const UsuarioHuellas& u = previaOper_[i];
            // Ten values in the order of the ten headings above; a column added to one list has to
            // be added to the other and to the model's size. Users without a guard are shown in
            // grey.
            const QStringList v = {QString::number(u.code), u.name, QString::number(u.fp), u.nameanviz, u.vat, u.address, u.city,
                                   u.tel1, u.tel2, u.created.toString(QStringLiteral("dd/MM/yy"))};
            for (int c = 0; c < v.size(); ++c) {
                auto* it = new QStandardItem(v[c]);
                if (u.code == 0)
                    it->setBackground(Qt::lightGray);
                modelo->setItem(i, c, it);
            }
        }
        QAbstractItemModel* anterior = grid->model();
        grid->setModel(modelo);
        delete anterior;
    }
    if (!error.isEmpty())
        AlertaProgramacion(QStringLiteral("Error al abrir consulta:\r") + error);
    else if (previaOper_.isEmpty())
        MostrarMensaje(QStringLiteral("No hay registros que mostrar"), 0, 0);
    if (sin > 0)
        MostrarMensaje(QStringLiteral("%1 operarios desconocidos.").arg(sin), 0, 0);
    ActualizarBotonesBD();
}

// Imports the previewed users and tells the totals, leaving the window open. It stops early when
// all of them have a guard and updating is off, as no guard would be inserted or changed.
void TFormAnviz::BImportarOperClick()
{
    if (previaOper_.isEmpty()) {
        MostrarMensaje(QStringLiteral("No hay datos a importar."), 1, 0);
        return;
    }
    const bool todosConocidos = std::all_of(previaOper_.cbegin(), previaOper_.cend(), [](const UsuarioHuellas& u) { return u.code > 0; });
    if (todosConocidos && !Check_act_op->isChecked()) {
        MostrarMensaje(QStringLiteral("No hay operarios nuevos.\rSi desea actualizar los ya existentes, deberá\r"
                                      "activar la casilla de opción correspondiente."),
                       0, 0);
        return;
    }
    // previaOper_ is passed to be changed: users just inserted get their new code there, so
    // pressing the button again treats them as known guards and does not insert them twice.
    const ResumenUsuariosHuellas r = ImportarUsuariosHuellas(previaOper_, Check_act_op->isChecked(), Check_dep->isChecked());
    QString texto = QStringLiteral("Proceso concluido:\r%1 operarios proceados.\r%2 operarios insertados.\r%3 operarios actualizados.\r"
                                   "%4 operarios ya existentes.\r%5 huellas asignadas.")
                        .arg(r.procesados)
                        .arg(r.insertados)
                        .arg(r.actualizados)
                        .arg(r.existentes)
                        .arg(r.huellas);
    if (EsModoDesarrollo() && r.huellas != r.insertados && r.huellas != r.insertados + r.actualizados)
        texto += QStringLiteral("\r\r") + QStringLiteral("Ha fallado algo.");
    MostrarMensaje(texto, 0, 0);
}

// The window exists for the length of this call, and its result goes back to the caller. importar
// serves both as the parent and as the receiver of the readings.
int ImportarDatosHuellasUSB(TFormImportarCapturas& importar)
{
    TFormAnviz f(&importar, &importar);
    return ServicioDialogos::actual().ejecutar(f);
}
