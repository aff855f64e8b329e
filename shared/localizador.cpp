#include "shared/localizador.h"

#include "shared/recursos_pe.h"

#include <QWidget>

TdwsLocalizerInt::TdwsLocalizerInt() = default;
TdwsLocalizerInt::~TdwsLocalizerInt() = default;
bool TdwsLocalizerInt::GetLanguageLoaded() const { return lib_ != nullptr; }
unsigned TdwsLocalizerInt::GetLocaleID() const { return localeId_; }
int TdwsLocalizerInt::GetCodePage() const { return 1252; }
QString TdwsLocalizerInt::GetResourceFolder() const { return resourceFolder_; }
void TdwsLocalizerInt::SetResourceFolder(const QString& carpeta) { resourceFolder_ = carpeta; }
bool TdwsLocalizerInt::InitializeLanguage(unsigned, bool) { return false; }
void TdwsLocalizerInt::TranslateComponent(QObject*) {}
int TdwsLocalizerInt::GetLanguages(const TdwsInstalledLanguage&, bool) { return 0; }
int TdwsLocalizerInt::GetLanguages(QList<QPair<QString, unsigned>>*, bool) { return 0; }
bool TdwsLocalizerInt::LoadSystemLanguage(unsigned, bool) { return false; }
void TdwsLocalizerInt::Descargar() { lib_.reset(); localeId_ = 0; }
QString TdwsLocalizerInt::CadenaRecurso(int) const { return {}; }
TdwsLocalizerInt& Localizer() { static TdwsLocalizerInt l; return l; }
unsigned LcidDeLocale(const QString&) { return 0; }
QString NombreLocale(unsigned) { return {}; }
int PaginaCodigosLocale(unsigned) { return 0; }
unsigned IdiomaWindows() { return LCID_ESPANOL; }
unsigned IdiomaDeNombreLocale(const QString&) { return LCID_INGLES; }
void EstablecerIdioma(unsigned) {}
void CargarIdioma() {}
bool TraducirFormulario(QWidget*) { return true; }
void ListarIdiomas(QList<QPair<QString, unsigned>>& lista) { lista.clear(); }
QString TextoTraducido(const QString& t) { return t; }
QString CadenaRecurso(int) { return {}; }
int NumeroCadenaRecurso(const QString&) { return 0; }
