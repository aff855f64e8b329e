#pragma once
// A KorMant shell over a real database copy: its own program ini, a fresh
// settings store and no windows of other parts wired in.
#include "kormant/core/ajustes_config.h"
#include "kormant/shell/arranque.h"
#include "kormant/shell/form_config.h"
#include "kormant/shell/form_principal.h"
#include "shared/bd.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"
#include "tests/support/esperar.h"

#include <QCoreApplication>

class PruebaShell : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/kormant.ini"));
        dir_aplicacion = tmp_.path() + QLatin1Char('/');
        Configuracion() = TAjustesConfig();
        Ventanas() = VentanasKorMant();
        perfil_acceso = 0;
        instalacion.PortNum = 0;
        instalacion.puerto = QStringLiteral("?");
        dialogos().limpiar();
    }
    void TearDown() override
    {
        delete Formconfig;
        delete FormMain;
        QCoreApplication::processEvents();
        EstablecerRutaIniPrograma({});
        prueba::ConBaseDatos::TearDown();
    }
    static DialogosGuionados& dialogos() { return DialogosGuionados::instancia(); }
    // The main window's first activation run whole: it starts from the event
    // loop once the window shows, and its reads arrive from a thread of their
    // own, so the loop turns while it waits (a loaded machine may take a while).
    static bool EsperarActivacion(const TFormMain* v)
    {
        return prueba::EsperarConEventos([v] { return v->ActivacionTerminada(); }, 60000);
    }
    // Runs a statement on the test database in its own transaction.
    void sql(const QString& s, const QVariantList& v = {})
    {
        Transaccion t(db());
        Ejecutar(db(), s, v);
        t.confirmar();
    }
    QStringList textosMensajes() const
    {
        QStringList r;
        for (const auto& m : dialogos().mensajes)
            r << m.texto;
        return r;
    }
};
