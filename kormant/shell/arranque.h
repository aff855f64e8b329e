#pragma once
// KorMant's program entry: the fixed start-up sequence that runs once before
// the message loop.
#include "kormant/core/estado_kormant.h"

#include <QSqlDatabase>
#include <QString>

#include <functional>

class QMainWindow;

// Steps of the sequence that other parts of the program provide. A step left
// empty is not run; the ones returning bool end the start-up on false.
struct PasosArranque {
    std::function<void()> cargarIdioma;                 // language choice and loading
    std::function<QMainWindow*()> crearVentanaPrincipal;
    std::function<void(const QString&)> mostrarSplash;  // shows the splash with a progress text
    std::function<void(const QString&)> progresoSplash;
    std::function<bool()> abrirBaseDatosLocal;          // local work database in Temp/
    std::function<void()> guardarPosicionVentana;
    // What the start reads of the database for its settings, read ahead on
    // the data check's thread with that thread's own connection while the
    // main connection opens; the steps that follow take what it left and read
    // on the main connection only what it could not read.
    std::function<void(QSqlDatabase)> leerAjustes;
    std::function<void()> crearFormularioConfig;        // the settings store
    std::function<void()> leerNumeroSerie;
    std::function<bool()> leerDatosCAcceso;             // false: the access settings are unknown
    std::function<bool()> solicitarAcceso;              // login; false ends the program
    std::function<void()> adelantarBusquedaInterfaz;    // its first probe, sent while the database connects
    std::function<void()> descartarBusquedaInterfaz;    // that probe let go when the start ends before the search
    std::function<void()> buscarInterfaz;               // touch-interface search
    std::function<void()> registrarVistaPrevia;
    std::function<void()> capturar;                     // unattended capture
    std::function<void()> leerDatosM2M;                 // remote-server settings
    std::function<void()> cerrarTodo;                   // closes the main window and the settings store
    std::function<void()> cerrarSinPreguntar;           // the main window's close without its question
};

// Runs the sequence and the message loop; returns the exit code. SIGTERM,
// SIGINT and SIGHUP end it as the main window's own close does, without
// questions, with exit code 0; before the message loop they end the start-up.
int EjecutarKorMant(const PasosArranque& pasos);
