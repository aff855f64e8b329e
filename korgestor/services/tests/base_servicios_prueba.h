/*
 * Gives tests a private database file to work on and short calls to fill it. AbrirBase comes
 * first: it copies the database into a temporary folder, clears state left by earlier tests and
 * opens the main connection that the other helpers use. The seeding helpers go through sql or
 * nuevo, which commit at once, so the code under test finds the rows in its own transactions.
 * CerrarBase belongs at the end, before the folder is deleted along with the object.
 */
#pragma once
// A database copy of either kind opened as the program's connection, with
// helpers that seed clients, services, phones and points.
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTime>

#include <gtest/gtest.h>

namespace gestor {

class BaseServicios {
protected:
    void AbrirBase(quorvex::Clase clase)
    {
        // A failed ASSERT leaves only this function; the calling test goes on unless it checks for
        // the failure itself.
        ASSERT_TRUE(tmp_.isValid());
        dir_temp = tmp_.path() + QStringLiteral("/Temp/");
        QDir().mkpath(dir_temp);
        DialogosGuionados::instancia().limpiar();
        EstablecerCredenciales({});
        ruta_ = tmp_.path() + (clase == quorvex::S ? QStringLiteral("/korsec.fdb") : QStringLiteral("/kormant.fdb"));
        prueba::CopiarBaseDatos(ruta_, clase);
        QString error;
        ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, ruta_, error)) << error.toStdString();
        kormant_ = clase == quorvex::M;
    }
    void CerrarBase() { prueba::CerrarConexiones({kConexionPrincipal, QStringLiteral("segunda_servicios")}); }

    QSqlDatabase db() const { return ConexionPrincipal(); }

    void sql(const QString& texto, const QVariantList& valores = {})
    {
        Transaccion t(db());
        Ejecutar(db(), texto, valores);
        t.confirmar();
    }
    // Meant for an insert with a "returning" clause: gives the first column of the first row, or 0
    // when no row comes back.
    int nuevo(const QString& texto, const QVariantList& valores = {})
    {
        Transaccion t(db());
        QSqlQuery q = Ejecutar(db(), texto, valores);
        int id = Siguiente(q) ? q.value(0).toInt() : 0;
        // The key has been read by now; the query is closed so that no cursor is open at the
        // commit.
        q.finish();
        t.confirmar();
        return id;
    }

    int Cliente(const QString& nombre, const QString& tel1 = {}, const QString& fax = {})
    {
        return nuevo(QStringLiteral("insert into clients (name, tel1, fax, disabled) values (?, ?, ?, 'F') returning code"),
                     {nombre, tel1.isEmpty() ? QVariant() : QVariant(tel1), fax.isEmpty() ? QVariant() : QVariant(fax)});
    }

    // One service row; returns its key. `grupo` 0 makes the row its own group.
    int Servicio(int cliente, int wday, const QString& nombre, QTime hini, QTime hend, bool noche,
                 bool deshabilitado = false, int grupo = 0)
    {
        // The night flag is stored as given and not worked out from the hours, so a test can seed
        // a row that crosses midnight without it. days gets one bit per weekday: 1 gives 1, 3
        // gives 4, 7 gives 64.
        const int id = nuevo(QStringLiteral("insert into br_services (client, wday, clientname, servname, hini, hend, night, "
                                            "disabled, daysgroup, days) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) returning service"),
                             {cliente, wday, QStringLiteral("Cliente %1").arg(cliente), nombre, hini, hend,
                              noche ? QStringLiteral("T") : QStringLiteral("F"), deshabilitado ? QStringLiteral("T") : QStringLiteral("F"),
                              grupo, 1 << (qMax(wday, 1) - 1)});
        // The key is known only after the insert, hence the second statement to make the row its
        // own group.
        if (grupo == 0)
            sql(QStringLiteral("update br_services set daysgroup = service where service = ?"), {id});
        return id;
    }
    // A phone in one role: 0 contact, 1 alert, 2 information.
    void Telefono(int servicio, const QString& tel, int rol = 0, const QString& nombre = {})
    {
        // Exactly one of the three flags is 'T' for roles 0 to 2; any other role leaves them all
        // 'F'.
        sql(QStringLiteral("insert into br_tels (service, tel, telname, contact, advice, info, initial, commtype, ncorder, infotype) "
                           "values (?, ?, ?, ?, ?, ?, 'T', 1, 0, 0)"),
            {servicio, tel, nombre, rol == 0 ? QStringLiteral("T") : QStringLiteral("F"),
             rol == 1 ? QStringLiteral("T") : QStringLiteral("F"), rol == 2 ? QStringLiteral("T") : QStringLiteral("F")});
    }
    void Punto(int servicio, qint64 punto, const QString& nombre = {})
    {
        sql(QStringLiteral("insert into br_buttons (service, button, buttonname) values (?, ?, ?)"), {servicio, punto, nombre});
    }

    QTemporaryDir tmp_;
    QString ruta_;
    bool kormant_ = true;
};

}  // namespace gestor
