#pragma once
// The state a test of KorGestor's main window starts from, in the test's own
// folder: that folder as data-source store, its temporary folder and its
// settings file; no scripted answer, no pending service or client, no
// access control.
#include "korgestor/shell/arranque_gestor.h"
#include "korgestor/shell/form_main_gestor.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "tests/support/dialogos_guionados.h"

#include <QDir>
#include <QFile>
#include <QString>

namespace gestor {

inline void EstadoInicialVentanaGestor(const QString& carpeta)
{
    qputenv("ODBCSYSINI", QFile::encodeName(carpeta));
    dir_temp = carpeta + QStringLiteral("/Temp/");
    QDir().mkpath(dir_temp);
    DialogosGuionados::instancia().limpiar();
    EstablecerCredenciales({});
    servicio_pendiente = 0;
    cliente_pendiente = 0;
    perfil_acceso = -1;
    control_acceso = false;
    TFormMain::RutaIni = carpeta + QStringLiteral("/korgestor.ini");
}

}  // namespace gestor
