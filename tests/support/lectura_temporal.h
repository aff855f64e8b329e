#pragma once
// A reading on an attachment of its own, for tests whose database server is
// stopped and started under them: the test's own connection would be lost
// with the programs' ones.
#include "shared/bd.h"
#include "shared/conexion.h"

#include "tests/support/esperar.h"

#include <QString>
#include <QVariant>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace prueba {

// The first column of the first row of `sql` on `cadena`; invalid when the
// server does not answer or the statement fails.
inline QVariant LeerTemporal(const QString& cadena, const QString& sql)
{
    QVariant v;
    try {
        ConConexionTemporal(cadena, [&](QSqlDatabase& db) { v = ValorUnico(db, sql); });
    } catch (const ErrorBaseDatos&) {
    }
    return v;
}

// `sql` read again and again on a thread of its own, each time on an
// attachment of its own, the last answer kept: for a test that times a
// window's event loop while it waits for the database to reach a state. On a
// loaded machine an attachment can take seconds, and taken on the window's
// thread the test's own read would count as the window's pause.
class LecturaContinua {
public:
    LecturaContinua(QString cadena, QString sql, int pausaMs = 100)
        : hilo_([this, cadena = std::move(cadena), sql = std::move(sql), pausaMs] {
              std::unique_lock<std::mutex> l(m_);
              while (!fin_) {
                  l.unlock();
                  const QVariant v = LeerTemporal(cadena, sql);
                  l.lock();
                  ultimo_ = v;
                  ++lecturas_;
                  cv_.wait_for(l, std::chrono::milliseconds(pausaMs), [this] { return fin_; });
              }
          })
    {
    }
    LecturaContinua(const LecturaContinua&) = delete;
    LecturaContinua& operator=(const LecturaContinua&) = delete;
    ~LecturaContinua()
    {
        {
            const std::lock_guard<std::mutex> l(m_);
            fin_ = true;
        }
        cv_.notify_all();
        hilo_.join();
    }

    // The last answer (invalid before the first, or when that read failed).
    QVariant ultimo() const
    {
        const std::lock_guard<std::mutex> l(m_);
        return ultimo_;
    }
    // An answer read wholly after this call, the event loop turning
    // meanwhile; invalid when none came within `ms`.
    QVariant nuevo(int ms = 120000) const
    {
        long long desde = 0;
        {
            const std::lock_guard<std::mutex> l(m_);
            // The read under way may have begun before this call.
            desde = lecturas_ + 1;
        }
        if (!EsperarConEventos([&] { return cuenta() > desde; }, ms))
            return {};
        return ultimo();
    }

private:
    long long cuenta() const
    {
        const std::lock_guard<std::mutex> l(m_);
        return lecturas_;
    }

    mutable std::mutex m_;
    std::condition_variable cv_;
    bool fin_ = false;
    QVariant ultimo_;
    long long lecturas_ = 0;
    std::thread hilo_;
};

}  // namespace prueba
