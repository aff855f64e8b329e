/*
 * Reads the client list, and on request one client's week and service branch, over a short-lived
 * connection on a worker thread. Pedir copies the connection settings and queues a job; the job
 * opens its own connection, runs the reads inside one transaction and returns a closure that hands
 * the result to the caller's callback. The row readers take a database handle and know nothing of
 * threads, while ServiciosDeRama turns rows already read into tree nodes without touching the
 * database. A result counts only when its leido flag is set, which happens last.
 */
#include "korgestor/shell/lectura_arbol.h"

#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/espera_bloqueos.h"
#include "shared/lectura_en_hilo.h"

#include <QSqlError>

#include <atomic>
#include <optional>

namespace gestor {

// ---------------------------------------------------------------- the reads

std::vector<FilaServicioRama> LeerRamaCliente(QSqlDatabase db, int cliente)
{
    // The telephones' statement is prepared once and run once per service.
    SentenciasPreparadas preparadas(db);
    // Unlike LeerSemanaCliente, this takes disabled services and any wday, so the branch can hold
    // services that the week lacks.
    QSqlQuery qs = Ejecutar(db, QStringLiteral("select *\nfrom br_services\nwhere client = ?\norder by servname, wday"), {cliente});
    const QString sqlTelefonos = QStringLiteral("select *\nfrom br_tels\nwhere service = ?\norder by service, contact desc, "
                                                "advice desc, ncorder, info desc, telname");
    std::vector<FilaServicioRama> servicios;
    while (Siguiente(qs)) {
        FilaServicioRama s;
        s.codigo = qs.value(QStringLiteral("service")).toInt();
        s.servname = TextoBD(qs.value(QStringLiteral("servname")));
        s.wday = qs.value(QStringLiteral("wday")).toInt();
        s.wdate = qs.value(QStringLiteral("wdate")).toDate();
        s.hini = qs.value(QStringLiteral("hini")).toTime();
        s.hend = qs.value(QStringLiteral("hend")).toTime();
        s.activo = BooleanoBD(qs.value(QStringLiteral("bractive")));
        servicios.push_back(std::move(s));
    }
    // The service rows are all in memory by now, so this cursor is closed before the telephone
    // queries start on the same connection.
    qs.finish();
    for (FilaServicioRama& s : servicios) {
        QSqlQuery& qt = preparadas.Ejecutar(sqlTelefonos, {s.codigo});
        while (Siguiente(qt)) {
            FilaTelefonoRama t;
            t.tel = TextoBD(qt.value(QStringLiteral("tel")));
            t.telname = TextoBD(qt.value(QStringLiteral("telname")));
            t.contact = BooleanoBD(qt.value(QStringLiteral("contact")));
            t.advice = BooleanoBD(qt.value(QStringLiteral("advice")));
            t.info = BooleanoBD(qt.value(QStringLiteral("info")));
            t.initial = BooleanoBD(qt.value(QStringLiteral("initial")));
            s.telefonos.push_back(std::move(t));
        }
        // The same prepared statement serves the next service, so its cursor has to be closed
        // before it runs again.
        qt.finish();
    }
    return servicios;
}

// Rows come back flat, by day and then start time; a day without services simply has no row.
// Values are read by position, so the column order of the select and the indexes below must change
// together.
std::vector<FilaSemana> LeerSemanaCliente(QSqlDatabase db, int cliente)
{
    // The seven days in one statement: one round trip, not one per day.
    QSqlQuery q = Ejecutar(db,
                           QStringLiteral("select wday, servname, hini, hend, bractive, service\nfrom br_services\nwhere client = ?\n"
                                          "and wday between 1 and 7\nand disabled = 'F'\norder by wday, hini"),
                           {cliente});
    std::vector<FilaSemana> filas;
    while (Siguiente(q)) {
        FilaSemana f;
        f.wday = q.value(0).toInt();
        f.servname = TextoBD(q.value(1));
        f.hini = q.value(2).toTime();
        f.hend = q.value(3).toTime();
        f.activo = BooleanoBD(q.value(4));
        f.servicio = q.value(5).toInt();
        filas.push_back(std::move(f));
    }
    return filas;
}

// Consumes the rows: strings are moved out, so the caller must not read `filas` afterwards. The
// order of services and telephones is kept as the queries gave it.
std::vector<ModeloClientesGestor::Servicio> ServiciosDeRama(std::vector<FilaServicioRama>&& filas, bool brenvia)
{
    std::vector<ModeloClientesGestor::Servicio> servicios;
    servicios.reserve(filas.size());
    for (FilaServicioRama& f : filas) {
        ModeloClientesGestor::Servicio s;
        s.codigo = f.codigo;
        s.activo = f.activo;
        NodoArbol n = NodoServicio(f.servname, f.wday, f.wdate, f.hini, f.hend, f.activo);
        s.texto = std::move(n.texto);
        s.imagen = n.imagen;
        for (FilaTelefonoRama& ft : f.telefonos) {
            ModeloClientesGestor::Telefono t;
            NodoArbol nt = NodoTelefono(ft.tel, ft.telname, ft.contact, ft.advice, ft.info, ft.initial, brenvia);
            // Moved only after NodoTelefono has read it; done earlier, the node text would be
            // built from a moved-from string.
            t.tel = std::move(ft.tel);
            t.texto = std::move(nt.texto);
            t.imagen = nt.imagen;
            s.telefonos.push_back(std::move(t));
        }
        servicios.push_back(std::move(s));
    }
    return servicios;
}

// Expects the code in column 0, the name in 1, brcode in 3 and the active flag in 4. The statement
// comes from the request, so any change to its columns must keep these positions.
ModeloClientesGestor::Cliente ClienteDeFila(const QSqlQuery& q, int filtroActivos)
{
    // A small record per client: the text and the icon are made when a row
    // is shown.
    ModeloClientesGestor::Cliente c;
    c.codigo = q.value(0).toInt();
    c.nombre = ModeloClientesGestor::Propia(TextoBD(q.value(1)));
    c.brcode = ModeloClientesGestor::Propia(TextoBD(q.value(3)));
    // Only the icon of this node is kept, so its text arguments are left blank.
    c.imagen = NodoCliente(QString(), QString(), ClienteActivoDeFila(q), filtroActivos).imagen;
    return c;
}

// Used for both the list icon and the detail's active flag, so the two cannot disagree for one
// row.
bool ClienteActivoDeFila(const QSqlQuery& q)
{
    return BooleanoBD(q.value(4));
}

// ---------------------------------------------------------------- the thread

namespace {

// The whole read on the thread's connection `c`, in one reader's transaction.
// Ends early, with nothing read, once `seguir` says the answer is not wanted.
void LeerArbolEn(QSqlDatabase c, const PeticionArbol& p, ResultadoArbol& r, const std::function<bool()>& seguir)
{
    // Held in an optional so that the transaction outlives the inner block, while `marca` covers
    // only its start.
    std::optional<Transaccion> lectura;
    {
        const InicioLectura marca;
        lectura.emplace(c);
    }
    std::vector<ModeloClientesGestor::Cliente> clientes;
    {
        QSqlQuery q = Ejecutar(c, p.clientes.sql, p.clientes.valores);
        while (Siguiente(q)) {
            // Leaving here skips the confirmation, and `leido` stays false because the clients
            // gathered so far are only in the local vector.
            if (!seguir())
                return;
            clientes.push_back(ClienteDeFila(q, p.filtroActivos));
            // Detail is read only for a client that is in the list. With p.cliente = 7 and rows 3,
            // 7, 9, the second row sets `detalle` and the loop goes on to 9; with rows 3 and 9, or
            // p.cliente = 0, neither week nor branch is read.
            if (p.cliente > 0 && clientes.back().codigo == p.cliente) {
                r.detalle = true;
                r.activo = ClienteActivoDeFila(q);
            }
        }
    }
    if (r.detalle) {
        r.cliente = p.cliente;
        r.semana = LeerSemanaCliente(c, p.cliente);
        if (p.rama) {
            r.rama = LeerRamaCliente(c, p.cliente);
            r.ramaLeida = true;
        }
    }
    // Confirmed before the list is handed over, so a failure here cannot leave a result marked as
    // read.
    lectura->confirmar();
    clientes.shrink_to_fit();
    r.clientes = std::move(clientes);
    r.leido = true;
}

// Opens a connection with `copia`'s settings as `nombre` on this thread,
// reads, and lets it go here, whatever happened.
void LeerArbolEnHilo(const CopiaConexion& copia, const QString& nombre, const PeticionArbol& p, ResultadoArbol& r,
                     const std::function<bool()>& seguir)
{
    {
        QSqlDatabase c = copia.anadir(nombre);
        QString error;
        if (!c.isValid()) {
            r.error = QStringLiteral("No se puede abrir una conexión para la lectura de clientes");
        } else if (!AbrirConexionLectura(c, seguir, error)) {
            // A server that takes no attachment is a lost link for the
            // window as much as for this thread.
            r.error = QStringLiteral("No se puede abrir una conexión para la lectura de clientes: ") + error;
            r.perdida = true;
        } else {
            try {
                LeerArbolEn(c, p, r, seguir);
            } catch (const std::exception& ex) {
                const auto* bd = dynamic_cast<const ErrorBaseDatos*>(&ex);
                // Drops whatever was filled in before the failure, such as `detalle` or the week,
                // so that an error never travels with half a result.
                r = ResultadoArbol{};
                r.error = bd ? bd->texto() : QString::fromUtf8(ex.what());
                r.perdida = (bd && bd->conexionPerdida()) || EsConexionPerdida(ex) || AdjuntoPerdido(c);
            }
        }
    }
    // Comes after the block on purpose: Qt wants no QSqlDatabase handle left in use when its
    // connection is removed, and `c` is gone by here.
    QuitarConexion(nombre);
}

// Shared by all instances and changed on worker threads, hence atomic.
std::atomic<int> lecturasEnCurso{0};

}  // namespace

int TLecturaArbol::HilosSueltos()
{
    return HilosLecturaSueltos();
}

int TLecturaArbol::LecturasEnCurso()
{
    return lecturasEnCurso.load();
}

TLecturaArbol::TLecturaArbol(QObject* parent) : QObject(parent), hilo_(new TPeticionesEnHilo({}, this)) {}

TLecturaArbol::~TLecturaArbol() = default;

void TLecturaArbol::Olvidar()
{
    hilo_->olvidar();
}

void TLecturaArbol::Pedir(const QString& conexion, const PeticionArbol& p, Respuesta respuesta)
{
    // Renewed before the lambda captures it by value, so the job works on its own copy and a later
    // request cannot change the settings under it.
    copia_.renovar(conexion);
    auto responder = std::make_shared<Respuesta>(std::move(respuesta));
    hilo_->pedir([copia = copia_, p, responder](const std::function<bool()>& querida) -> std::function<void()> {
        auto r = std::make_shared<ResultadoArbol>();
        ++lecturasEnCurso;
        LeerArbolEnHilo(copia, NombreConexionEnHilo(QStringLiteral("arbol-hilo")), p, *r, querida);
        --lecturasEnCurso;
        return [responder, r] {
            // A request may come without a callback; calling an empty std::function would throw.
            if (*responder)
                (*responder)(*r);
        };
    });
}

}  // namespace gestor
