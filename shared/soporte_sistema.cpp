#include "shared/soporte_sistema.h"

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

bool ObtenerInfoSistema(InfoSistema&) { return false; }
bool EsSistema64Bits() { return true; }
void ObtenerMemoria(EstadoMemoria&) {}
void VersionWindows(QString& t) { t.clear(); }
void NombreProcesador(QString& t) { t.clear(); }
void VelocidadProcesador(QString& t) { t.clear(); }
QString TextoTamano(const QString& f, const QString&, quint64) { return f; }
void InformeSistema(QStringList& l, const DatosInformeSistema&) { l.clear(); }
bool Preguntar(const QString&, const QString&, QString& r, bool, bool) { r.clear(); return false; }
TFormDatosContacto::TFormDatosContacto(QWidget* parent) : QDialog(parent) {}
QString TFormDatosContacto::Texto() const { return {}; }
void TextoSolicitudInformacion(const QString&, QString& t) { t.clear(); }
int RetoClaveOlvidada(int s) { return s; }
int RespuestaClaveOlvidada(int r) { return r; }
bool ClaveOlvidada() { return false; }
void ListarPuertosCOM(QStringList& l) { l.clear(); }
QStringList OrdenarPuertosCOM(const QStringList& n) { return n; }
void BuscarFicheros(const QString&, const QString&, QStringList&, const QString&, bool) {}
qint64 TamanoFichero(const QString&) { return 0; }
void PonerSoloLectura(const QString&) {}
void QuitarSoloLectura(const QString&) {}
void OcultarFichero(const QString&) {}
QIcon IconoFichero(const QString&, bool) { return {}; }
int ContarLineas(const QString&) { return 0; }
void IrALineaMemo(QPlainTextEdit*, int) {}
