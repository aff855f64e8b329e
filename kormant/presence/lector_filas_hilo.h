// The rows of one select, in its order, read ahead on a connection and a
// thread of their own when the caller's connection can be cloned.
//
// A long analysis spends much of its time in the database's procedure; with
// the rows handed over in blocks, that work overlaps the caller's walk and
// work-table writes. When the connection cannot be cloned the select runs on
// the caller's connection, row by row, as a plain query would.
#pragma once

#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/lectura_en_hilo.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariantList>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace lector_filas_hilo {
// A name for each reader's own connection.
QString NombreConexionLector();
// Prepares and runs `sql` with its values bound; the error text when it fails.
std::optional<QString> EjecutarConsultaLector(QSqlQuery& q, const QString& sql, const QVariantList& valores);
}  // namespace lector_filas_hilo

template <typename Fila>
class TLectorFilasHilo {
public:
    // Fills one row from the query's current record.
    using Conversor = std::function<void(const QSqlQuery&, Fila&)>;
    // Builds the converter from the select's columns (it may throw
    // ErrorBaseDatos when a column is missing).
    using FabricaConversor = std::function<Conversor(const QSqlRecord&)>;

    TLectorFilasHilo(QSqlDatabase db, QString sql, QVariantList valores, FabricaConversor fabrica, bool enParalelo = true)
        : d_(std::make_unique<Impl>())
    {
        d_->db = db;
        d_->sql = std::move(sql);
        d_->valores = std::move(valores);
        d_->fabrica = std::move(fabrica);
        const QString origen = db.connectionName();
        if (!enParalelo || origen.isEmpty() || !db.isOpen()) {
            d_->AbrirDirecto();
            return;
        }
        Impl* d = d_.get();
        const QString nombre = lector_filas_hilo::NombreConexionLector();
        d->hilo = std::thread([d, copia = CopiaConexion(db), nombre] { d->Leer(copia, nombre); });
        std::unique_lock<std::mutex> l(d->m);
        d->hayDatos.wait(l, [&] { return d->apertura != Apertura::Pendiente; });
        if (d->apertura == Apertura::SinConexion) {
            l.unlock();
            d->hilo.join();
            d->AbrirDirecto();
        }
    }
    // Stops the reader and waits for it.
    ~TLectorFilasHilo()
    {
        if (d_->hilo.joinable()) {
            {
                std::lock_guard<std::mutex> l(d_->m);
                d_->parar = true;
            }
            d_->hayHueco.notify_all();
            d_->hilo.join();
        }
    }
    TLectorFilasHilo(const TLectorFilasHilo&) = delete;
    TLectorFilasHilo& operator=(const TLectorFilasHilo&) = delete;

    // The next row; false at the end. A database error throws ErrorBaseDatos,
    // whether it came with the first row or later (after the rows before it).
    bool Siguiente(Fila& f)
    {
        Impl& d = *d_;
        if (d.directo) {
            if (d.error)
                throw ErrorBaseDatos(*d.error);
            if (!::Siguiente(*d.consulta))
                return false;
            if (!d.conversor)
                d.conversor = d.fabrica(d.consulta->record());
            d.conversor(*d.consulta, f);
            return true;
        }
        if (d.pos >= d.actual.size()) {
            std::unique_lock<std::mutex> l(d.m);
            d.hayDatos.wait(l, [&] { return !d.bloques.empty() || d.terminado; });
            if (d.bloques.empty()) {
                if (d.error)
                    throw ErrorBaseDatos(*d.error);
                return false;
            }
            d.actual = std::move(d.bloques.front());
            d.bloques.pop_front();
            d.pos = 0;
            d.hayHueco.notify_one();
        }
        f = std::move(d.actual[d.pos++]);
        return true;
    }
    // Whether the select runs on a thread of its own.
    bool EnParalelo() const { return !d_->directo; }

private:
    static constexpr std::size_t kFilasBloque = 2048;
    static constexpr std::size_t kBloquesEnEspera = 16;   // bounds how far the reader runs ahead
    enum class Apertura { Pendiente, Abierta, SinConexion };

    struct Impl {
        QSqlDatabase db;
        QString sql;
        QVariantList valores;
        FabricaConversor fabrica;
        Conversor conversor;   // the caller's connection only

        std::optional<QSqlQuery> consulta;
        bool directo = false;

        std::thread hilo;
        std::mutex m;
        std::condition_variable hayDatos, hayHueco;
        Apertura apertura = Apertura::Pendiente;
        std::deque<std::vector<Fila>> bloques;
        bool terminado = false;
        std::optional<QString> error;
        std::atomic<bool> parar{false};
        std::vector<Fila> actual;
        std::size_t pos = 0;

        void AbrirDirecto()
        {
            directo = true;
            consulta.emplace(db);
            error = lector_filas_hilo::EjecutarConsultaLector(*consulta, sql, valores);
        }
        void Avisar(Apertura a)
        {
            std::lock_guard<std::mutex> l(m);
            apertura = a;
            hayDatos.notify_all();
        }
        void Entregar(std::vector<Fila>&& bloque)
        {
            std::unique_lock<std::mutex> l(m);
            hayHueco.wait(l, [&] { return parar.load() || bloques.size() < kBloquesEnEspera; });
            if (parar.load())
                return;
            bloques.push_back(std::move(bloque));
            hayDatos.notify_one();
        }
        void Terminar(std::optional<QString> e)
        {
            std::lock_guard<std::mutex> l(m);
            error = std::move(e);
            terminado = true;
            hayDatos.notify_all();
        }
        void Leer(const CopiaConexion& copia, const QString& nombre)
        {
            {
                QSqlDatabase c = copia.anadir(nombre);
                if (!c.open()) {
                    Avisar(Apertura::SinConexion);
                } else {
                    Avisar(Apertura::Abierta);
                    std::optional<QString> fallo;
                    try {
                        QSqlQuery q(c);
                        fallo = lector_filas_hilo::EjecutarConsultaLector(q, sql, valores);
                        if (!fallo) {
                            Conversor conv;
                            std::vector<Fila> bloque;
                            bloque.reserve(kFilasBloque);
                            while (!parar.load() && ::Siguiente(q)) {
                                if (!conv)
                                    conv = fabrica(q.record());
                                conv(q, bloque.emplace_back());
                                if (bloque.size() == kFilasBloque) {
                                    Entregar(std::move(bloque));
                                    bloque = {};
                                    bloque.reserve(kFilasBloque);
                                }
                            }
                            if (q.lastError().isValid())
                                fallo = TextoErrorSQL(q.lastError());
                            if (!bloque.empty())
                                Entregar(std::move(bloque));
                        }
                    } catch (const ErrorBaseDatos& ex) {
                        fallo = ex.texto();
                    }
                    Terminar(std::move(fallo));
                }
            }
            QuitarConexion(nombre);
        }
    };
    std::unique_ptr<Impl> d_;
};
