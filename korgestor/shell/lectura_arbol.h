#pragma once
// The clients tree read off the window thread, for the program's own
// refreshes (the link coming back, another program saying the data changed):
// over a slow link the read takes many round trips, and the window must keep
// painting and taking keys meanwhile. A thread of its own clones the main
// connection by name, reads the clients of the filter (and the chosen
// client's week and branch, so that nothing is read on the window thread when
// the rows are shown) in one reader's transaction, closes its connection and
// hands plain values back. Only the latest request's answer is given; the
// window never waits for the thread, not even when it closes.
#include "korgestor/shell/form_main_gestor_nodos.h"
#include "korgestor/shell/modelo_clientes_gestor.h"
#include "shared/lectura_en_hilo.h"

#include <QDate>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QTime>

#include <functional>
#include <memory>
#include <vector>

namespace gestor {

// A client's phone and service as the database holds them; the window makes
// their texts (NodoTelefono, NodoServicio).
struct FilaTelefonoRama {
    QString tel, telname;
    bool contact = false, advice = false, info = false, initial = false;
};
struct FilaServicioRama {
    int codigo = 0;
    QString servname;
    int wday = 0;
    QDate wdate;
    QTime hini, hend;
    bool activo = false;
    std::vector<FilaTelefonoRama> telefonos;
};
// A service of the client's week (weekdays 1 to 7), in day and start order.
struct FilaSemana {
    int wday = 0;
    int servicio = 0;
    QString servname;
    QTime hini, hend;
    bool activo = false;
};

// The client's services and phones. Throws ErrorBaseDatos.
std::vector<FilaServicioRama> LeerRamaCliente(QSqlDatabase db, int cliente);
// The client's weekly services that are not disabled. Throws ErrorBaseDatos.
std::vector<FilaSemana> LeerSemanaCliente(QSqlDatabase db, int cliente);
// The tree's services of a branch as read.
std::vector<ModeloClientesGestor::Servicio> ServiciosDeRama(std::vector<FilaServicioRama>&& filas, bool brenvia);
// The small record of the row the clients statement (SqlFiltrarClientes) is on.
ModeloClientesGestor::Cliente ClienteDeFila(const QSqlQuery& q, int filtroActivos);
// Whether that row's client has its control on.
bool ClienteActivoDeFila(const QSqlQuery& q);

struct PeticionArbol {
    ConsultaSQL clientes;   // the filter's statement
    int filtroActivos = kFiltroTodos;
    int cliente = 0;        // the client to be chosen again (0: none)
    bool rama = false;      // its services and phones come too
};

struct ResultadoArbol {
    bool leido = false;   // the rows below are the list as it stands
    std::vector<ModeloClientesGestor::Cliente> clientes;
    // The chosen client, when the list has it: its week, its control and,
    // when asked, its branch.
    bool detalle = false;
    int cliente = 0;
    bool activo = false;
    bool ramaLeida = false;
    std::vector<FilaServicioRama> rama;
    std::vector<FilaSemana> semana;
    bool perdida = false;   // the link was lost (or no attachment could be made)
    QString error;          // why the read failed, for the log
};

class TLecturaArbol : public QObject {
public:
    explicit TLecturaArbol(QObject* parent = nullptr);
    // Never waits: a read under way ends on its thread, its answer goes
    // nowhere, and the thread lets its connection go and ends on its own.
    // The program waits for such threads only when it closes.
    ~TLecturaArbol() override;

    using Respuesta = std::function<void(ResultadoArbol& r)>;
    // Reads on a connection of the thread's own to the database of the
    // connection `conexion` (its settings taken here as they are now, or as
    // they were at the last request while a handover has it elsewhere);
    // `respuesta` gets the outcome here, on this object's thread,
    // unless another request or Olvidar came meanwhile. A request made while
    // one runs waits for it and replaces any other waiting.
    void Pedir(const QString& conexion, const PeticionArbol& p, Respuesta respuesta);
    // The answer under way or waiting is not wanted any more.
    void Olvidar();
    // A request asked and not answered yet.
    bool Pendiente() const { return hilo_->pendiente(); }
    // The threads of readers already gone that have not ended yet.
    static int HilosSueltos();
    // The reads running now on the threads of every reader (their answer
    // wanted or not).
    static int LecturasEnCurso();

private:
    TPeticionesEnHilo* hilo_;
    CopiaConexion copia_;
};

}  // namespace gestor
