// A child process that keeps writing to, or reading from, a database, for
// the tests that kill programs at random moments (kill -9) and check that
// the others go on and that no committed row is lost. It connects with the
// client library as the programs do (user and password of the suite's
// default login) and prints one line per step on its standard output:
//   escribir <db> <writer>
//                  "conectado", then endlessly, each in one transaction:
//                  a row (writer, n) into FILAS and the same into COPIAS,
//                  and one more on the shared row of CONTADOR (a lock every
//                  writer needs), then "confirmada <writer> <n> <value>"
//                  once the commit has returned, with the value the shared
//                  row had in that transaction.
//                  A line on its standard input makes the next transaction
//                  stop after its writes, before its commit ("pendiente
//                  <writer> <n>"), until its standard input ends;
//   leer <db>      "conectado", then endlessly, in read-only transactions:
//                  "leidas <rows of FILAS>";
//   lanzar <db> <folder> gestor|control|supervisor|aviso
//                  "conectado", then changes the shared row of CONTADOR in a
//                  transaction it keeps open ("retenida"), starts a program
//                  of <folder> the way the programs do (KorMant's launchers
//                  of KorGestor, KorCentral and the supervisor, or the
//                  message box of a long wait) and says "lanzado"; then
//                  waits until its standard input ends.
// A failed transaction is rolled back and tried again ("reintento <text>");
// a lost connection ends the child ("error <text>", exit 1).
#include "platform/procesos.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/lanzador.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <ibase.h>
#include <poll.h>
#include <unistd.h>

namespace {

void esc_Linea(const std::string& texto)
{
    std::string l = texto + '\n';
    std::fwrite(l.data(), 1, l.size(), stdout);
    std::fflush(stdout);
}

std::string esc_Texto(const ISC_STATUS* st)
{
    char texto[512];
    std::string r;
    const ISC_STATUS* p = st;
    while (fb_interpret(texto, sizeof texto, &p)) {
        if (!r.empty())
            r += "; ";
        r += texto;
    }
    return r;
}

// Whether the error means the connection is gone (the server stopped).
bool esc_ConexionPerdida(const ISC_STATUS* st)
{
    return st[1] == isc_network_error || st[1] == isc_net_read_err || st[1] == isc_net_write_err
           || st[1] == isc_lost_db_connection || st[1] == isc_shutdown || st[1] == isc_att_shutdown;
}

[[noreturn]] void esc_Fallo(const ISC_STATUS* st)
{
    esc_Linea("error " + esc_Texto(st));
    std::exit(1);
}

// A step that failed on a living connection (a lock conflict, a deadlock)
// is undone and tried again; a lost connection ends the child.
void esc_Reintentar(const ISC_STATUS* st, isc_tr_handle& tr)
{
    if (esc_ConexionPerdida(st))
        esc_Fallo(st);
    esc_Linea("reintento " + esc_Texto(st));
    ISC_STATUS_ARRAY st2{};
    if (tr)
        isc_rollback_transaction(st2, &tr);
}

isc_db_handle esc_Conectar(const char* ruta)
{
    const CredencialesBD c;
    const QByteArray usuario = c.usuario.toUtf8(), clave = c.clave.toUtf8();
    std::string dpb;
    dpb += char(isc_dpb_version1);
    dpb += char(isc_dpb_user_name);
    dpb += char(usuario.size());
    dpb.append(usuario.constData(), size_t(usuario.size()));
    dpb += char(isc_dpb_password);
    dpb += char(clave.size());
    dpb.append(clave.constData(), size_t(clave.size()));
    ISC_STATUS_ARRAY st{};
    isc_db_handle db = 0;
    if (isc_attach_database(st, 0, ruta, &db, short(dpb.size()), dpb.data()))
        esc_Fallo(st);
    esc_Linea("conectado");
    return db;
}

// Read committed, waiting for a row another transaction keeps.
const char kTpbEscritura[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_wait};
const char kTpbLectura[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};

// A line waiting on the standard input (without waiting for one).
bool esc_OrdenPendiente()
{
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (::poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP)))
        return false;
    char c;
    return ::read(STDIN_FILENO, &c, 1) == 1;
}

// The one whole number a statement reads, in the transaction `tr`.
bool esc_Numero(ISC_STATUS* st, isc_db_handle& db, isc_tr_handle& tr, const char* sql, ISC_INT64& valor)
{
    XSQLDA* salida = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(1)));
    salida->version = SQLDA_VERSION1;
    salida->sqln = 1;
    isc_stmt_handle stmt = 0;
    short nulo = 0;
    bool leido = !isc_dsql_allocate_statement(st, &db, &stmt) && !isc_dsql_prepare(st, &tr, &stmt, 0, sql, 3, salida);
    if (leido) {
        salida->sqlvar[0].sqltype = SQL_INT64 + 1;
        salida->sqlvar[0].sqllen = sizeof valor;
        salida->sqlvar[0].sqldata = reinterpret_cast<char*>(&valor);
        salida->sqlvar[0].sqlind = &nulo;
        leido = !isc_dsql_execute(st, &tr, &stmt, 3, nullptr) && isc_dsql_fetch(st, &stmt, 3, salida) == 0;
    }
    if (stmt) {
        ISC_STATUS_ARRAY st2{};
        isc_dsql_free_statement(st2, &stmt, DSQL_drop);
    }
    std::free(salida);
    return leido;
}

int esc_Escribir(const char* ruta, long escritor)
{
    isc_db_handle db = esc_Conectar(ruta);
    bool retener = false;
    for (long n = 1;;) {
        retener = retener || esc_OrdenPendiente();
        ISC_STATUS_ARRAY st{};
        isc_tr_handle tr = 0;
        if (isc_start_transaction(st, &tr, 1, &db, short(sizeof kTpbEscritura), kTpbEscritura))
            esc_Fallo(st);
        // Numbers only: nothing from outside goes into the statements.
        const std::string valores = " (escritor, n) values (" + std::to_string(escritor) + ", " + std::to_string(n) + ")";
        const std::string fila = "insert into filas" + valores, copia = "insert into copias" + valores;
        const bool escrito = !isc_dsql_execute_immediate(st, &db, &tr, 0, fila.c_str(), 3, nullptr)
                             && !isc_dsql_execute_immediate(st, &db, &tr, 0, copia.c_str(), 3, nullptr)
                             && !isc_dsql_execute_immediate(st, &db, &tr, 0, "update contador set n = n + 1 where id = 1", 3, nullptr);
        ISC_INT64 valor = -1;
        const bool contado = escrito && esc_Numero(st, db, tr, "select n from contador where id = 1", valor);
        if (escrito && retener) {
            esc_Linea("pendiente " + std::to_string(escritor) + ' ' + std::to_string(n));
            char c;
            while (::read(STDIN_FILENO, &c, 1) > 0) {
            }
            return 0;
        }
        if (contado && !isc_commit_transaction(st, &tr)) {
            esc_Linea("confirmada " + std::to_string(escritor) + ' ' + std::to_string(n) + ' ' + std::to_string(static_cast<long long>(valor)));
            ++n;
            continue;
        }
        esc_Reintentar(st, tr);
    }
}

int esc_Leer(const char* ruta)
{
    isc_db_handle db = esc_Conectar(ruta);
    for (;;) {
        ISC_STATUS_ARRAY st{};
        isc_tr_handle tr = 0;
        if (isc_start_transaction(st, &tr, 1, &db, short(sizeof kTpbLectura), kTpbLectura))
            esc_Fallo(st);
        ISC_INT64 filas = -1;
        if (esc_Numero(st, db, tr, "select count(*) from filas", filas) && !isc_commit_transaction(st, &tr)) {
            esc_Linea("leidas " + std::to_string(static_cast<long long>(filas)));
            continue;
        }
        esc_Reintentar(st, tr);
    }
}

int esc_Lanzar(const char* ruta, const char* carpeta, const std::string& que)
{
    isc_db_handle db = esc_Conectar(ruta);
    ISC_STATUS_ARRAY st{};
    isc_tr_handle tr = 0;
    if (isc_start_transaction(st, &tr, 1, &db, short(sizeof kTpbEscritura), kTpbEscritura)
        || isc_dsql_execute_immediate(st, &db, &tr, 0, "update contador set n = n + 1 where id = 1", 3, nullptr))
        esc_Fallo(st);
    esc_Linea("retenida");
    dir_aplicacion = QString::fromLocal8Bit(carpeta) + QLatin1Char('/');
    if (que == "gestor")
        AbrirProgramaGestor();
    else if (que == "control")
        AbrirProgramaControl();
    else if (que == "supervisor")
        AbrirProgramaSupervisor();
    else if (!LanzarPrograma(dir_aplicacion + QStringLiteral("koraviso"), {QStringLiteral("Aviso"), QStringLiteral("Espera")}))
        return 1;
    esc_Linea("lanzado");
    char c;
    while (::read(STDIN_FILENO, &c, 1) > 0) {
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string modo = argc > 2 ? argv[1] : "";
    if (modo == "escribir" && argc > 3)
        return esc_Escribir(argv[2], std::atol(argv[3]));
    if (modo == "leer")
        return esc_Leer(argv[2]);
    if (modo == "lanzar" && argc > 4)
        return esc_Lanzar(argv[2], argv[3], argv[4]);
    std::fprintf(stderr, "uso: kor_hijo_escritor escribir <db> <escritor> | leer <db> | lanzar <db> <carpeta> <programa>\n");
    return 2;
}
