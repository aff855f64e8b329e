#include "korgestor/shell/lectura_ahora.h"

#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/mensajes.h"

#include <QMetaObject>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>

#include <exception>

namespace gestor {

namespace {
const int kRegistroTiposAhora = [] {
    qRegisterMetaType<gestor::ResultadoAhora>();
    return 0;
}();
}  // namespace

QList<FilaAhora> LeerServiciosAhora(QSqlDatabase db)
{
    int imin = 0, emin = 0;
    {
        QSqlQuery c = Ejecutar(db, QStringLiteral("select cntcmrgnpant, cntcmrgnini, cntcmrgnend\nfrom br_config"));
        if (Siguiente(c) && BooleanoBD(c.value(0))) {
            imin = c.value(1).toInt();
            emin = c.value(2).toInt();
        }
    }
    QSqlQuery q = Ejecutar(db,
                           QStringLiteral("select service, client, wday, hini, hend, night, inimargin, endmargin, reqsep, reqmax, "
                                          "mode, interval, ncorder, ncsep, endall, \nclientname, servname, timestatus, endreport, "
                                          "endrecipients, brcode\nfrom br_getservices(?,?)"),
                           {imin, emin});
    QList<FilaAhora> filas;
    while (Siguiente(q))
        filas.append({q.value(0).toInt(), q.value(1).toInt(), TextoBD(q.value(16)), TextoBD(q.value(15)), TextoBD(q.value(20))});
    return filas;
}

TLecturaAhora::TLecturaAhora()
{
    (void)kRegistroTiposAhora;
    nombre_ = QStringLiteral("ahora-%1").arg(QUuid::createUuid().toString(QUuid::Id128));
    hilo_ = new QThread;
    hilo_->setObjectName(QStringLiteral("LecturaAhora"));
    moveToThread(hilo_);
    // The connection belongs to the thread: it is let go there at the end.
    connect(hilo_, &QThread::finished, this, [this] { Cerrar(); }, Qt::DirectConnection);
    hilo_->start();
}

TLecturaAhora::~TLecturaAhora()
{
    hilo_->quit();
    hilo_->wait();
    delete hilo_;
}

bool TLecturaAhora::Pedir(const QString& ruta, bool atendida)
{
    if (ocupada_.exchange(true))
        return false;
    QMetaObject::invokeMethod(this, [this, ruta, atendida] { Leer(ruta, atendida); }, Qt::QueuedConnection);
    return true;
}

void TLecturaAhora::Leer(const QString& ruta, bool atendida)
{
    ResultadoAhora r;
    r.atendida = atendida;
    // Nobody is there to answer a box on this thread: failures go to the
    // log, and the window decides what to show.
    const TrabajoDesatendido desatendido;
    if (ruta != ruta_)
        Cerrar();
    // An attachment kept from an earlier request may have died with a server
    // restart while the driver still calls it open; the window's own
    // connection may well be alive again by now. A lost link found on it is
    // this thread's alone: the read runs once more on a fresh attachment,
    // and only a loss found there too is the window's.
    const bool guardada = QSqlDatabase::contains(nombre_) && QSqlDatabase::database(nombre_, false).isOpen();
    LeerUnaVez(ruta, r);
    if (r.perdida && guardada) {
        Cerrar();
        r = ResultadoAhora{};
        r.atendida = atendida;
        LeerUnaVez(ruta, r);
    }
    // A lost attachment is let go, and opened anew at the next request.
    if (r.perdida)
        Cerrar();
    // Free before the result is read: the window's answer may ask again.
    ocupada_ = false;
    emit Leida(r);
}

void TLecturaAhora::LeerUnaVez(const QString& ruta, ResultadoAhora& r)
{
    bool abierta = QSqlDatabase::contains(nombre_) && QSqlDatabase::database(nombre_, false).isOpen();
    if (!abierta) {
        try {
            abierta = !ruta.isEmpty() && AbrirConexionFB(nombre_, ruta, r.error);
        } catch (const std::exception& e) {
            r.error = QString::fromUtf8(e.what());
        }
        // A server that takes no attachment is a lost link for the window
        // as much as for this thread.
        r.perdida = !abierta;
        if (abierta)
            ruta_ = ruta;
    }
    if (abierta) {
        QSqlDatabase db = QSqlDatabase::database(nombre_, false);
        try {
            r.filas = LeerServiciosAhora(db);
            r.leido = true;
        } catch (const std::exception& e) {
            const auto* bd = dynamic_cast<const ErrorBaseDatos*>(&e);
            r.error = bd ? bd->texto() : QString::fromUtf8(e.what());
            r.perdida = (bd && bd->conexionPerdida()) || EsConexionPerdida(e) || AdjuntoPerdido(db);
        }
    }
}

void TLecturaAhora::Cerrar()
{
    ruta_.clear();
    if (QSqlDatabase::contains(nombre_))
        QuitarConexion(nombre_);
}

}  // namespace gestor
