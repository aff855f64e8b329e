#pragma once
// Master-data tests: a real database copy, a fresh settings store with its own
// program ini, and the scripted dialog service cleared.
#include "kormant/core/ajustes_config.h"
#include "kormant/masterdata/lista_por_clave.h"
#include "shared/bd.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/esperar.h"

#include <QCoreApplication>
#include <QSqlQuery>
#include <QStringList>

class PruebaMaestros : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/kormant.ini"));
        Configuracion() = TAjustesConfig();
        dialogos().limpiar();
    }
    void TearDown() override
    {
        QCoreApplication::processEvents();
        // What the windows let go at closing ends, and closes its connections, on its own.
        EXPECT_TRUE(prueba::EsperarCondicion([] { return TConsultaEnHilo::HilosSueltos() == 0; }, 180000));
        EstablecerRutaIniPrograma({});
        prueba::ConBaseDatos::TearDown();
    }
    static DialogosGuionados& dialogos() { return DialogosGuionados::instancia(); }
    void sql(const QString& s, const QVariantList& v = {})
    {
        Transaccion t(db());
        Ejecutar(db(), s, v);
        t.confirmar();
    }
    int contar(const QString& s, const QVariantList& v = {}) { return ValorUnico(db(), s, v).toInt(); }
    QStringList textos() const
    {
        QStringList r;
        for (const auto& m : dialogos().mensajes)
            r << m.texto;
        return r;
    }
    void cliente(int codigo, const QString& nombre)
    {
        sql(QStringLiteral("insert into clients (code, name, disabled) values (?, ?, 'F')"), {codigo, nombre});
    }
    void operario(int codigo, const QString& nombre)
    {
        sql(QStringLiteral("insert into workers (code, name, disabled) values (?, ?, 'F')"), {codigo, nombre});
    }
};
