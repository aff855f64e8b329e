// The database every benchmark runs on: its own copy of the template
// database, opened as the main connection with the build's Firebird settings;
// and the floor of the benchmarks that write rows (SueloFbclient).
#pragma once

#include "platform/motor_firebird.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"

#include <QDateTime>
#include <QProcessEnvironment>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <ibase.h>

// The sizes a bench measures: those given on its command line, or its own.
template <typename T>
QList<T> TamanosBench(int argc, char** argv, const QList<T>& porDefecto)
{
    if (argc <= 1)
        return porDefecto;
    QList<T> tamanos;
    for (int i = 1; i < argc; ++i)
        tamanos << T(QString::fromLocal8Bit(argv[i]).toLongLong());
    return tamanos;
}

// Copies the template of the kind into `carpeta` and opens it: the
// database's path, or an empty text (the reason on stderr) when it cannot be
// opened.
inline QString AbrirBaseBench(const QString& carpeta, quorvex::Clase clase = quorvex::M)
{
    dir_fabricante = prueba::CarpetaBuild() + QStringLiteral("/Korvanel/");
    PrepararMotorFirebird(dir_fabricante);
    const QString ruta = carpeta + QStringLiteral("/bench.fdb");
    prueba::CopiarBaseDatos(ruta, clase);
    QString error;
    if (!AbrirConexionFB(kConexionPrincipal, ruta, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return {};
    }
    return ruta;
}

// The floor of the benchmarks that write rows to the database: what a
// competent engineer writes with the Firebird client library alone. One
// attachment, one transaction, each statement prepared once and executed per
// row with its values bound in place (no Qt SQL in between), one commit.
//
//     SueloFbclient suelo(ruta);
//     SueloFbclient::Sentencia& s = suelo.preparar("insert into t (a, b) values (?, ?)");
//     for (...) { s.entero(0, a); s.texto(1, b); s.ejecutar(); }
//     suelo.confirmar();
//
// A statement with a "returning" clause gives its first value by
// devuelto(). Statements live until the floor is destroyed. Failures go to stderr once and make bien() false; the
// transaction is rolled back unless confirmed.
class SueloFbclient {
public:
    class Sentencia {
    public:
        void entero(int i, qint64 v)
        {
            p_[i].i64 = v;
            poner(i, SQL_INT64, 8, &p_[i].i64);
        }
        void doble(int i, double v)
        {
            p_[i].dbl = v;
            poner(i, SQL_DOUBLE, 8, &p_[i].dbl);
        }
        void texto(int i, const QByteArray& utf8)
        {
            p_[i].txt = utf8;
            poner(i, SQL_TEXT, short(p_[i].txt.size()), p_[i].txt.data());
        }
        void texto(int i, const QString& v) { texto(i, v.toUtf8()); }
        void fecha(int i, const QDate& d)
        {
            p_[i].fecha = ISC_DATE(d.toJulianDay() - 2400001);   // days since 17 November 1858
            poner(i, SQL_TYPE_DATE, 4, &p_[i].fecha);
        }
        void hora(int i, const QTime& h)
        {
            p_[i].hora = ISC_TIME(h.msecsSinceStartOfDay() * 10);   // tenths of a millisecond
            poner(i, SQL_TYPE_TIME, 4, &p_[i].hora);
        }
        void fechaHora(int i, const QDateTime& fh)
        {
            p_[i].marca.timestamp_date = ISC_DATE(fh.date().toJulianDay() - 2400001);
            p_[i].marca.timestamp_time = ISC_TIME(fh.time().msecsSinceStartOfDay() * 10);
            poner(i, SQL_TIMESTAMP, 8, &p_[i].marca);
        }
        void nulo(int i)
        {
            poner(i, SQL_TEXT, 0, p_[i].txt.data());
            p_[i].ind = -1;
        }
        bool ejecutar()
        {
            if (!c_->bien_)
                return false;
            if (isc_dsql_execute2(c_->st_, &c_->tr_, &h_, SQL_DIALECT_V6, entrada_, salida_->sqld ? salida_ : nullptr))
                return c_->fallo("execute");
            return true;
        }
        qint64 devuelto() const { return salidaInd_ < 0 ? 0 : salidaValor_; }

        Sentencia(const Sentencia&) = delete;
        Sentencia& operator=(const Sentencia&) = delete;
        ~Sentencia()
        {
            if (h_)
                isc_dsql_free_statement(c_->st_, &h_, DSQL_drop);
            std::free(entrada_);
            std::free(salida_);
        }

    private:
        friend class SueloFbclient;
        struct Param {
            ISC_INT64 i64 = 0;
            double dbl = 0;
            ISC_DATE fecha = 0;
            ISC_TIME hora = 0;
            ISC_TIMESTAMP marca{};
            QByteArray txt;
            short ind = 0;
        };
        Sentencia(SueloFbclient* c, const char* sql) : c_(c)
        {
            entrada_ = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(kMaxParam)));
            entrada_->version = SQLDA_VERSION1;
            entrada_->sqln = kMaxParam;
            salida_ = static_cast<XSQLDA*>(std::calloc(1, XSQLDA_LENGTH(1)));
            salida_->version = SQLDA_VERSION1;
            salida_->sqln = 1;
            if (!c_->bien_)
                return;
            if (isc_dsql_allocate_statement(c_->st_, &c_->db_, &h_)
                || isc_dsql_prepare(c_->st_, &c_->tr_, &h_, 0, sql, SQL_DIALECT_V6, salida_)
                || isc_dsql_describe_bind(c_->st_, &h_, SQL_DIALECT_V6, entrada_)) {
                c_->fallo("prepare");
                return;
            }
            p_.resize(entrada_->sqld);
            if (salida_->sqld) {   // one integer returned
                XSQLVAR& v = salida_->sqlvar[0];
                v.sqltype = SQL_INT64 | 1;
                v.sqlscale = 0;
                v.sqllen = 8;
                v.sqldata = reinterpret_cast<ISC_SCHAR*>(&salidaValor_);
                v.sqlind = &salidaInd_;
            }
        }
        void poner(int i, short tipo, short largo, void* dato)
        {
            XSQLVAR& v = entrada_->sqlvar[i];
            v.sqltype = short(tipo | 1);
            v.sqlscale = 0;
            v.sqllen = largo;
            v.sqldata = static_cast<ISC_SCHAR*>(dato);
            p_[i].ind = 0;
            v.sqlind = &p_[i].ind;
        }
        static constexpr int kMaxParam = 40;
        SueloFbclient* c_;
        isc_stmt_handle h_ = 0;
        XSQLDA* entrada_ = nullptr;
        XSQLDA* salida_ = nullptr;
        std::vector<Param> p_;
        ISC_INT64 salidaValor_ = 0;
        short salidaInd_ = -1;
    };

    // Attaches to the database file at `ruta` with this process's
    // credentials and starts the one transaction.
    explicit SueloFbclient(const QString& ruta)
    {
        QByteArray dpb(1, char(isc_dpb_version1));
        for (const auto& [k, v] : {std::pair<char, QByteArray>{char(isc_dpb_user_name), Credenciales().usuario.toUtf8()},
                                   {char(isc_dpb_password), Credenciales().clave.toUtf8()},
                                   {char(isc_dpb_lc_ctype), QByteArrayLiteral("UTF8")}}) {
            dpb.append(k);
            dpb.append(char(v.size()));
            dpb.append(v);
        }
        const QByteArray r = QFile::encodeName(ruta);
        static const char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_wait};
        if (isc_attach_database(st_, 0, r.constData(), &db_, short(dpb.size()), dpb.constData()))
            fallo("attach");
        else if (isc_start_transaction(st_, &tr_, 1, &db_, short(sizeof tpb), tpb))
            fallo("start transaction");
    }
    ~SueloFbclient()
    {
        sentencias_.clear();
        if (tr_)
            isc_rollback_transaction(st_, &tr_);
        if (db_)
            isc_detach_database(st_, &db_);
    }
    SueloFbclient(const SueloFbclient&) = delete;
    SueloFbclient& operator=(const SueloFbclient&) = delete;

    Sentencia& preparar(const char* sql)
    {
        sentencias_.emplace_back(new Sentencia(this, sql));
        return *sentencias_.back();
    }
    bool confirmar()
    {
        if (!bien_)
            return false;
        if (isc_commit_transaction(st_, &tr_))
            return fallo("commit");
        return true;
    }
    bool bien() const { return bien_; }

private:
    bool fallo(const char* paso)
    {
        if (bien_) {
            char texto[512];
            const ISC_STATUS* v = st_;
            std::string mensaje;
            while (fb_interpret(texto, sizeof texto, &v))
                mensaje += std::string(mensaje.empty() ? "" : " - ") + texto;
            std::fprintf(stderr, "suelo fbclient, %s: %s\n", paso, mensaje.c_str());
        }
        bien_ = false;
        return false;
    }
    ISC_STATUS_ARRAY st_{};
    isc_db_handle db_ = 0;
    isc_tr_handle tr_ = 0;
    bool bien_ = true;
    std::vector<std::unique_ptr<Sentencia>> sentencias_;
};

// KorCentral's own copy in `carpeta`/bin under the name of the edition, so
// that its ini file and Temp/ are this run's, and the environment it starts
// in: no screen, window classes as sockets of this run's own, the data
// sources of `carpeta`. Empty when the program cannot be copied.
inline QString CopiaDeKorCentral(const QString& carpeta, QProcessEnvironment& entorno)
{
    const QString bin = carpeta + QStringLiteral("/bin");
    QDir().mkpath(bin);
    const QString programa = bin + QStringLiteral("/brenviacentral");
    const QString original = qEnvironmentVariableIsSet("KOR_BENCH_PROGRAMA") ? qEnvironmentVariable("KOR_BENCH_PROGRAMA")
                                                                             : prueba::CarpetaBuild() + QStringLiteral("/bin/korcentral");
    if (!QFile::copy(original, programa)) {
        std::fprintf(stderr, "cannot copy the program\n");
        return {};
    }
    QFile::setPermissions(programa, QFile::permissions(programa) | QFileDevice::ExeOwner);
    const QString sockets = carpeta + QStringLiteral("/sockets");
    QDir().mkpath(sockets);
    entorno = QProcessEnvironment::systemEnvironment();
    entorno.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    entorno.insert(QStringLiteral("TMPDIR"), sockets);
    entorno.insert(QStringLiteral("ODBCSYSINI"), carpeta);
    entorno.insert(QStringLiteral("KORVANEL_PROGRAMAS"), prueba::CarpetaBuild());
    return programa;
}
