#pragma once
// Run-time translation of the program from language files.
//
// A language file is a resource-only Windows library named
// "<executable>.<locale id in 4+ hex digits>.wlx" (KorMant.0816.wlx) in the
// program's Languages/ folder. It is read as data through our own PE
// resource reader; nothing in it is ever loaded or run. It carries:
//  - RCDATA resources with an integer id: the translation of the resource
//    string of that number (UTF-16LE, no terminator);
//  - RCDATA resources named after a class in upper case (TFORMCLIENTES):
//    pairs of (property path, value) records that translate a form.
// The Spanish texts of the program stay the fallback of every lookup.
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

class QObject;
class QWidget;
class LectorRecursosPE;

// Raised by TranslateComponent when a value cannot be applied.
class ErrorTraduccion : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using TdwsInstalledLanguage = std::function<void(const QString& nombre, unsigned id)>;

class TdwsLocalizer {
public:
    virtual ~TdwsLocalizer() = default;
    virtual bool GetLanguageLoaded() const = 0;
    virtual unsigned GetLocaleID() const = 0;
    virtual int GetCodePage() const = 0;
    virtual QString GetResourceFolder() const = 0;
    virtual void SetResourceFolder(const QString& carpeta) = 0;
    virtual bool InitializeLanguage(unsigned id, bool traducirFormularios) = 0;
    // Throws ErrorTraduccion.
    virtual void TranslateComponent(QObject* componente) = 0;
    virtual int GetLanguages(const TdwsInstalledLanguage& callback, bool ignorarGenerales) = 0;
    // Entries are (display name, locale id); lineas may be null.
    virtual int GetLanguages(QList<QPair<QString, unsigned>>* lineas, bool ignorarGenerales) = 0;
    virtual bool LoadSystemLanguage(unsigned porDefecto, bool traducirFormularios) = 0;

    bool LanguageLoaded() const { return GetLanguageLoaded(); }
    unsigned LocaleID() const { return GetLocaleID(); }
};

class TdwsLocalizerInt : public TdwsLocalizer {
public:
    TdwsLocalizerInt();
    ~TdwsLocalizerInt() override;

    bool GetLanguageLoaded() const override;
    unsigned GetLocaleID() const override;
    int GetCodePage() const override;
    QString GetResourceFolder() const override;
    void SetResourceFolder(const QString& carpeta) override;
    bool InitializeLanguage(unsigned id, bool traducirFormularios) override;
    void TranslateComponent(QObject* componente) override;
    int GetLanguages(const TdwsInstalledLanguage& callback, bool ignorarGenerales) override;
    int GetLanguages(QList<QPair<QString, unsigned>>* lineas, bool ignorarGenerales) override;
    bool LoadSystemLanguage(unsigned porDefecto, bool traducirFormularios) override;

    // Unloads the language (the program runs in Spanish again).
    void Descargar();
    // Name of the last language file tried.
    QString NombreFichero() const { return dllName_; }
    // The executable's name without extension, as language files are named
    // after it (taken from the running program; programs started under
    // another name and tests set it).
    QString NombreEjecutable() const { return exeName_; }
    void EstablecerNombreEjecutable(const QString& nombre) { exeName_ = nombre; }
    // Text of a resource string of the loaded language; empty when the
    // language has none (or no language is loaded).
    QString CadenaRecurso(int numero) const;

private:
    // Opens the language file of the id; false when there is none.
    bool AbrirFichero(unsigned id);
    std::unique_ptr<LectorRecursosPE> lib_;
    unsigned localeId_ = 0;
    QString dllName_;
    QString resourceFolder_;
    QString exeName_;
};

// The process-wide localizer, created on first use.
TdwsLocalizerInt& Localizer();

// Locale ids (LCID) and their names.
unsigned LcidDeLocale(const QString& nombreLocale);   // "pt_PT" → 0x0816; 0 when unknown
QString NombreLocale(unsigned lcid);                  // display name; empty when unknown
int PaginaCodigosLocale(unsigned lcid);               // default ANSI code page; 0 when unknown
QString NombreLocaleQt(unsigned lcid);                // 0x0816 → "pt_PT"; empty when unknown

// ---- Language choice and form translation ----

// Locale ids offered.
constexpr unsigned LCID_PORTUGUES = 2070;
constexpr unsigned LCID_ESPANOL = 3082;
constexpr unsigned LCID_INGLES = 2057;

// The language of the user's default locale among the three offered.
unsigned IdiomaWindows();
// The rule of IdiomaWindows over a locale display name.
unsigned IdiomaDeNombreLocale(const QString& nombre);
// Loads the language file of the id (Spanish when there is none) and sets `idioma`.
void EstablecerIdioma(unsigned id);
// Chooses the language at start-up: key label_idioma_caption of section
// config in the program's own ini (the executable's path with ".ini"); only
// when that file is missing, in the installation ini
// dir_fabricante + "Dornath/kormant.ini"; 0 or none: the user's locale.
void CargarIdioma();
// The same with the two ini files named by the caller.
void CargarIdioma(const QString& iniPropio, const QString& iniInstalacion);
// Translates a form; false (with a developer alert) when a value failed.
bool TraducirFormulario(QWidget* form);
// "Selección automática" (id 0) and the installed languages.
void ListarIdiomas(QList<QPair<QString, unsigned>>& lista);

// ---- Resource strings ----

// The translated text of a Spanish resource string of the program: the text
// itself when it is not in the string table or the language lacks it.
QString TextoTraducido(const QString& textoEspanol);
// The same by string number (the program's own Spanish text as fallback).
QString CadenaRecurso(int numero);
// Number of a Spanish text in the program's string table; 0 when absent.
int NumeroCadenaRecurso(const QString& textoEspanol);
// The program's own (Spanish) text of a string number; empty when absent.
QString CadenaPrograma(int numero);
// Adds a string to the program's string table. Numbers are fixed once given,
// since language files refer to them; a number already taken by another
// text is refused (false).
bool RegistrarCadenaRecurso(int numero, const QString& textoEspanol);
// The whole string table (number, Spanish text), by number: what a language
// file may translate.
QList<QPair<int, QString>> TablaCadenasRecurso();
