#pragma once
// The maintenance tools of the configuration form: backup and restore, the
// change of data source, the connected clients, the contact phones of the
// live-control services, the reset of the reference journeys, the system
// report and its mail, and, for the technician pages, the free SQL window,
// the table browser and the table check. They run on the window thread
// against the main connection.
#include <QDateTime>
#include <QString>
#include <QStringList>

class QWidget;
class TFormconfig;

// Wires the tools into the form's pages (Datos, Análisis, Sistema) and adds
// the web-synchronisation page; called once when the form is built.
void InstalarHerramientasConfig(TFormconfig& f);
// The shell's hooks reached from the main window (backup).
void RegistrarHerramientasConfig();

// Whether the SQL window opens the text as a query (rows shown) rather than
// running it after a question: its first line, trimmed, begins with "select"
// and the text from its sixth character on (at most 6000 characters) does
// not hold " into ".
bool EsConsultaSQL(const QStringList& lineas);
// "Ejecutar Sql": the memo's lines.
void BSqlClick(const QStringList& lineas, QWidget* padre);
// "Listar clientes conectados".
void BClientesActivosClick(QWidget* padre);
// "Revisar / Crear tablas" (the data-check library, mode 1).
void RevisarCrearTablas(bool interactivo);
// "Restaurar copia de seguridad": the question, then the restore tool.
void IniciarRestauracion();
// The restore tool: Tools/korrestore beside the program, else beside it.
QString RutaKorRestore();
// "Insertar teléfonos de contactos …".
void BInsertarContactosOLClick();
// "Borrar traslados referencia".
void BorrarTrasladosReferencia();
// "Cambiar la conexión con el servidor".
void CambiarDSN();
// The system report file (dir_aplicacion + "kornova_sys.txt"), written on
// every refresh; errors are swallowed.
QString RutaInformeSistema();
void GuardarInformeSistema(const QString& texto);
// "Enviar informe a Korvanel": the mail's body from the caption, the
// contact text, the report and the time.
QString CuerpoInformeSistema(const QString& titulo, const QString& contacto, const QString& informe, const QDateTime& ahora);
void EnviarInformeSistema(const QString& titulo, const QString& informe);

// Technician pages the maintenance pages hold: "Ficheros" (table browser over
// the database's user tables) and "Comandos SQL y tablas" (MemoSQL, BSql,
// BCrearBD).
QWidget* CrearPaginaFicheros();
QWidget* CrearPaginaComandosSQL();
