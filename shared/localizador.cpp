/*
 * Picks the program's language, loads its texts from a resource file and writes them into the Qt
 * widgets. CargarIdioma takes an id from an ini file or the system locale, and EstablecerIdioma
 * sets the folder before InitializeLanguage opens the file, since the path is built from that
 * folder. TranslateComponent then reads (path, value) records and walks each path through
 * kPropiedadesVcl to a widget property. Numbered strings come from the same file through
 * CadenaRecurso, which falls back to the program's own texts. The loaded reader is shared state
 * behind locMutex.
 */
#include "shared/localizador.h"

#include "platform/ansi.h"
#include "platform/archivo_ini.h"
#include "platform/carpetas.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/recursos_pe.h"
#include "shared/traducciones_qt.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QButtonGroup>
#include <QComboBox>
#include <QDir>
#include <QDockWidget>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QMetaProperty>
#include <QMutex>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTextEdit>
#include <QToolBox>
#include <QtEndian>

#include <algorithm>
#include <optional>

// ---------------------------------------------------------------- locales

namespace {

// The display names hold accented letters and are read back with fromUtf8. Lookups scan the table
// from the top, so where several rows share a language the first one wins.
struct LocaleConocido {
    unsigned lcid;
    const char* nombreQt;   // empty: never the user's locale on this platform
    const char* nombre;     // display name as a Spanish-language system gives it
    int paginaCodigos;      // default ANSI code page
};

// By id, as the platform lists its locales.
constexpr LocaleConocido kLocales[] = {
    {0x0401, "ar_SA", "Árabe (Arabia Saudí)", 1256},
    {0x0402, "bg_BG", "Búlgaro (Bulgaria)", 1251},
    {0x0403, "ca_ES", "Catalán (España)", 1252},
    {0x0404, "zh_TW", "Chino (Taiwán)", 950},
    {0x0405, "cs_CZ", "Checo (República Checa)", 1250},
    {0x0406, "da_DK", "Danés (Dinamarca)", 1252},
    {0x0407, "de_DE", "Alemán (Alemania)", 1252},
    {0x0408, "el_GR", "Griego (Grecia)", 1253},
    {0x0409, "en_US", "Inglés (Estados Unidos)", 1252},
    {0x040A, "", "Español (España, alfabetización tradicional)", 1252},
    {0x040B, "fi_FI", "Finés (Finlandia)", 1252},
    {0x040C, "fr_FR", "Francés (Francia)", 1252},
    {0x040D, "he_IL", "Hebreo (Israel)", 1255},
    {0x040E, "hu_HU", "Húngaro (Hungría)", 1250},
    {0x0410, "it_IT", "Italiano (Italia)", 1252},
    {0x0411, "ja_JP", "Japonés (Japón)", 932},
    {0x0412, "ko_KR", "Coreano (Corea)", 949},
    {0x0413, "nl_NL", "Neerlandés (Países Bajos)", 1252},
    {0x0414, "nb_NO", "Noruego, bokmål (Noruega)", 1252},
    {0x0415, "pl_PL", "Polaco (Polonia)", 1250},
    {0x0416, "pt_BR", "Portugués (Brasil)", 1252},
    {0x0418, "ro_RO", "Rumano (Rumanía)", 1250},
    {0x0419, "ru_RU", "Ruso (Rusia)", 1251},
    {0x041A, "hr_HR", "Croata (Croacia)", 1250},
    {0x041B, "sk_SK", "Eslovaco (Eslovaquia)", 1250},
    {0x041D, "sv_SE", "Sueco (Suecia)", 1252},
    {0x041E, "th_TH", "Tailandés (Tailandia)", 874},
    {0x041F, "tr_TR", "Turco (Turquía)", 1254},
    {0x0422, "uk_UA", "Ucraniano (Ucrania)", 1251},
    {0x0424, "sl_SI", "Esloveno (Eslovenia)", 1250},
    {0x0425, "et_EE", "Estonio (Estonia)", 1257},
    {0x0426, "lv_LV", "Letón (Letonia)", 1257},
    {0x0427, "lt_LT", "Lituano (Lituania)", 1257},
    {0x042A, "vi_VN", "Vietnamita (Vietnam)", 1258},
    {0x042D, "eu_ES", "Euskera (España)", 1252},
    {0x0456, "gl_ES", "Gallego (España)", 1252},
    {0x0804, "zh_CN", "Chino (República Popular China)", 936},
    {0x0807, "de_CH", "Alemán (Suiza)", 1252},
    {0x0809, "en_GB", "Inglés (Reino Unido)", 1252},
    {0x080A, "es_MX", "Español (México)", 1252},
    {0x080C, "fr_BE", "Francés (Bélgica)", 1252},
    {0x0810, "it_CH", "Italiano (Suiza)", 1252},
    {0x0813, "nl_BE", "Neerlandés (Bélgica)", 1252},
    {0x0816, "pt_PT", "Portugués (Portugal)", 1252},
    {0x0C07, "de_AT", "Alemán (Austria)", 1252},
    {0x0C09, "en_AU", "Inglés (Australia)", 1252},
    {0x0C0A, "es_ES", "Español (España, alfabetización internacional)", 1252},
    {0x0C0C, "fr_CA", "Francés (Canadá)", 1252},
    {0x1009, "en_CA", "Inglés (Canadá)", 1252},
    {0x100A, "es_GT", "Español (Guatemala)", 1252},
    {0x1409, "en_NZ", "Inglés (Nueva Zelanda)", 1252},
    {0x1809, "en_IE", "Inglés (Irlanda)", 1252},
    {0x180A, "es_PA", "Español (Panamá)", 1252},
    {0x1C0A, "es_DO", "Español (República Dominicana)", 1252},
    {0x200A, "es_VE", "Español (Venezuela)", 1252},
    {0x240A, "es_CO", "Español (Colombia)", 1252},
    {0x280A, "es_PE", "Español (Perú)", 1252},
    {0x2C0A, "es_AR", "Español (Argentina)", 1252},
    {0x300A, "es_EC", "Español (Ecuador)", 1252},
    {0x340A, "es_CL", "Español (Chile)", 1252},
    {0x380A, "es_UY", "Español (Uruguay)", 1252},
    {0x3C0A, "es_PY", "Español (Paraguay)", 1252},
    {0x400A, "es_BO", "Español (Bolivia)", 1252},
    {0x440A, "es_SV", "Español (El Salvador)", 1252},
    {0x480A, "es_HN", "Español (Honduras)", 1252},
    {0x4C0A, "es_NI", "Español (Nicaragua)", 1252},
    {0x500A, "es_PR", "Español (Puerto Rico)", 1252},
    {0x540A, "es_US", "Español (Estados Unidos)", 1252},
};

// The code page the platform layer works in.
constexpr int kPaginaCodigosSistema = 1252;

// The result points into the static table, so it stays valid for the whole run. Null means the id
// is not listed; the callers turn that into an empty name or a zero code page.
const LocaleConocido* locBuscar(unsigned lcid)
{
    for (const LocaleConocido& l : kLocales)
        if (l.lcid == lcid)
            return &l;
    return nullptr;
}

QString locNormalizarNombre(QString n)
{
    // "pt_PT.UTF-8@euro" and "pt-PT" name the same locale as "pt_PT".
    n = n.section(QLatin1Char('.'), 0, 0).section(QLatin1Char('@'), 0, 0);
    n.replace(QLatin1Char('-'), QLatin1Char('_'));
    return n;
}

}  // namespace

// Gives 0 when no row matches, also for a bare language such as "es". "pt-br" becomes "pt_br",
// matches "pt_BR" without regard to case and gives 0x0416.
unsigned LcidDeLocale(const QString& nombreLocale)
{
    const QString n = locNormalizarNombre(nombreLocale);
    // The test for an empty nombreQt keeps an empty locale name from matching the 0x040A row.
    for (const LocaleConocido& l : kLocales)
        if (*l.nombreQt && n.compare(QLatin1String(l.nombreQt), Qt::CaseInsensitive) == 0)
            return l.lcid;
    return 0;
}

// Empty for an id outside the table; GetLanguages and IdiomaWindows rely on that to start their
// search by language alone.
QString NombreLocale(unsigned lcid)
{
    const LocaleConocido* l = locBuscar(lcid);
    return l ? QString::fromUtf8(l->nombre) : QString();
}

int PaginaCodigosLocale(unsigned lcid)
{
    const LocaleConocido* l = locBuscar(lcid);
    return l ? l->paginaCodigos : 0;
}

QString NombreLocaleQt(unsigned lcid)
{
    // Traditional-sort Spanish is Spanish of Spain to the platform.
    if (lcid == 0x040A)
        return QStringLiteral("es_ES");
    const LocaleConocido* l = locBuscar(lcid);
    return l ? QString::fromLatin1(l->nombreQt) : QString();
}

// ---------------------------------------------------------------- texts

namespace {

// Reads byte pairs in a fixed order, so the result does not depend on the machine's own byte
// order. No terminator is looked for, and an odd last byte is dropped: 5 bytes give 2 characters.
QString locUtf16LE(const QByteArray& datos)
{
    const int n = int(datos.size() / 2);
    QString r(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        r[i] = QChar(qFromLittleEndian<quint16>(datos.constData() + 2 * i));
    return r;
}

// The text as it comes back from the system's ANSI code page: characters the
// code page cannot hold become "?".
QString locPorPaginaAnsi(const QString& texto)
{
    QString r;
    r.reserve(texto.size());
    for (int i = 0; i < texto.size(); ++i) {
        const QChar c = texto.at(i);
        // A surrogate pair is one character to the reader, so it gives a single "?" and the result
        // is one unit shorter than the input. A lone surrogate goes on to the round trip below.
        if (c.isHighSurrogate() && i + 1 < texto.size() && texto.at(i + 1).isLowSurrogate()) {
            ++i;
            r.append(QLatin1Char('?'));
            continue;
        }
        // Each character makes the round trip alone, so one that the code page swaps for a similar
        // letter also ends up as "?" instead of passing as a different character.
        const QString uno(c);
        r.append(DesdeAnsi(TextoAnsi(uno)) == uno ? c : QLatin1Char('?'));
    }
    return r;
}

// Guards the loaded language: resource strings may be asked from any thread.
QMutex& locMutex()
{
    // Built on first use, so it is ready whenever the first caller comes. It is not recursive:
    // code that holds it must not call another function here that locks it, such as CadenaRecurso.
    static QMutex m;
    return m;
}

// An existing file with this path, its name compared without regard to case
// (language files keep the case their tool gave them); empty when none.
QString locFicheroSinCaso(const QString& ruta)
{
    const QFileInfo fi(ruta);
    // The exact path is tried first, which avoids listing the folder when the case already
    // matches.
    if (fi.isFile())
        return fi.absoluteFilePath();
    const QDir dir = fi.absoluteDir();
    if (!dir.exists())
        return {};
    // Only the file name is compared loosely; the folder must exist as written. If several names
    // differ just in case, the first in the name-sorted listing is taken.
    for (const QFileInfo& e : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name))
        if (e.fileName().compare(fi.fileName(), Qt::CaseInsensitive) == 0)
            return e.absoluteFilePath();
    return {};
}

}  // namespace

// ---------------------------------------------------------------- property map
//
// The property paths of language files name the published properties of the
// original forms' controls. This one table maps each of them onto the Qt
// widget that stands in for the control.

namespace {

// The same widget can be reached as different kinds of node: a grid is a Componente, and also the
// object behind its Columna, TituloColumna and Fuente nodes. The kind decides which rows of
// kPropiedadesVcl apply.
enum class TipoNodo { Componente, Columna, TituloColumna, Panel, Fuente };

// For Columna and TituloColumna, objeto is still the view and indice the header section. For
// Panel, objeto is the label itself and indice its position. Elsewhere indice stays -1.
struct NodoTraduccion {
    TipoNodo tipo = TipoNodo::Componente;
    QObject* objeto = nullptr;
    int indice = -1;
};

enum class ClasePropiedad {
    Texto,       // a string: set from the value
    Objeto,      // an object: the walk goes on into it
    Lista,       // a string list: "(n)" replaces line n
    Coleccion,   // a collection: "<n>" goes on into item n
};

// clase decides which pointers a row must fill: Texto needs texto, Objeto needs objeto, Coleccion
// needs objeto and item, Lista needs cuenta and linea. locPropiedad and locAplicar call them
// without a null test, so a new row has to keep to this.
struct PropiedadVcl {
    const char* nombre;
    TipoNodo sobre;
    ClasePropiedad clase;
    // Texto: with a value sets it; without, tells whether the node has the
    // property writable. Objeto and Coleccion: whether the node has it.
    bool (*texto)(const NodoTraduccion&, const QString*) = nullptr;
    std::optional<NodoTraduccion> (*objeto)(const NodoTraduccion&) = nullptr;
    std::optional<NodoTraduccion> (*item)(const NodoTraduccion&, int) = nullptr;
    int (*cuenta)(const NodoTraduccion&) = nullptr;   // Lista: -1 when the node has none
    void (*linea)(const NodoTraduccion&, int, const QString&) = nullptr;
};

// Sets the first of the Qt string properties that the object has writable.
bool locPropiedadQt(QObject* o, std::initializer_list<const char*> nombres, const QString* valor)
{
    // The order of nombres is a priority: with {"title", "text"} a group box takes its title and a
    // label, which has no title, its text. A null valor writes nothing and gives the same answer,
    // which is how locPropiedad probes a node.
    if (!o)
        return false;
    const QMetaObject* mo = o->metaObject();
    for (const char* n : nombres) {
        const int i = mo->indexOfProperty(n);
        if (i < 0)
            continue;
        const QMetaProperty p = mo->property(i);
        // A property with the right name but read-only or of another type is passed over, and the
        // next name gets its chance.
        if (!p.isWritable() || p.metaType().id() != QMetaType::QString)
            continue;
        if (valor)
            p.write(o, *valor);
        return true;
    }
    return false;
}

// The tab widget or tool box that shows this widget as one of its pages.
int locIndicePagina(QWidget* w, QTabWidget** tabs, QToolBox** caja)
{
    *tabs = nullptr;
    *caja = nullptr;
    // A tab widget keeps its pages in an inner stacked widget, so a page's parent is that stack
    // and the tab widget is one level further up.
    QWidget* pila = w ? w->parentWidget() : nullptr;
    if (!qobject_cast<QStackedWidget*>(pila))
        return -1;
    if (auto* t = qobject_cast<QTabWidget*>(pila->parentWidget())) {
        *tabs = t;
        return t->indexOf(w);
    }
    // A tool box keeps each page in a scroll area of its own.
    for (QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* tb = qobject_cast<QToolBox*>(p)) {
            *caja = tb;
            return tb->indexOf(w);
        }
    return -1;
}

// The order of the tests matters. QMenu is itself a QWidget and would otherwise be taken for a
// window, losing its title property. A page is tested next, because its caption belongs to the
// container and not to the page widget.
bool locCaption(const NodoTraduccion& n, const QString* v)
{
    QObject* o = n.objeto;
    if (auto* menu = qobject_cast<QMenu*>(o))
        return locPropiedadQt(menu, {"title"}, v);
    if (auto* w = qobject_cast<QWidget*>(o)) {
        QTabWidget* tabs;
        QToolBox* caja;
        const int i = locIndicePagina(w, &tabs, &caja);
        if (i >= 0) {
            if (v && tabs)
                tabs->setTabText(i, *v);
            if (v && caja)
                caja->setItemText(i, *v);
            return true;
        }
        if (w->isWindow() || qobject_cast<QDockWidget*>(w))
            return locPropiedadQt(w, {"windowTitle"}, v);
        // A line edit keeps its contents in a property called "text", so without this test the
        // last line would let a Caption entry overwrite what the user sees typed there.
        if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QPlainTextEdit*>(w) ||
            qobject_cast<QTextEdit*>(w))
            return false;   // edit boxes have Text, not Caption
    }
    return locPropiedadQt(o, {"title", "text"}, v);
}

bool locHint(const NodoTraduccion& n, const QString* v) { return locPropiedadQt(n.objeto, {"toolTip"}, v); }

bool locText(const NodoTraduccion& n, const QString* v)
{
    // A combo box has no "text" property, so it is handled apart. In an editable one
    // setCurrentText replaces the edit text; otherwise it selects the item with that text, and
    // changes nothing if there is none.
    if (auto* c = qobject_cast<QComboBox*>(n.objeto)) {
        if (v)
            c->setCurrentText(*v);
        return true;
    }
    return locPropiedadQt(n.objeto, {"text", "plainText"}, v);
}

bool locTextHint(const NodoTraduccion& n, const QString* v)
{
    return locPropiedadQt(n.objeto, {"placeholderText"}, v);
}

// Memo lines.
QPlainTextEdit* locPlano(const NodoTraduccion& n) { return qobject_cast<QPlainTextEdit*>(n.objeto); }
QTextEdit* locRico(const NodoTraduccion& n) { return qobject_cast<QTextEdit*>(n.objeto); }

// Splits as the list properties count lines: "" has 0 lines, "a" has 1, "a\nb\n" has 2, and "\n"
// has 1 empty line.
QStringList locLineasMemo(const QString& t)
{
    if (t.isEmpty())
        return {};
    QStringList l = t.split(QLatin1Char('\n'));
    if (l.size() > 1 && l.last().isEmpty())
        l.removeLast();   // a text ending in a line break has no extra line
    return l;
}

// An empty memo counts 0 and still has the property; -1 says that the object is no memo at all, so
// locPropiedad does not match it.
int locCuentaLines(const NodoTraduccion& n)
{
    if (auto* p = locPlano(n))
        return int(locLineasMemo(p->toPlainText()).size());
    if (auto* r = locRico(n))
        return int(locLineasMemo(r->toPlainText()).size());
    return -1;
}

// Expects an index below locCuentaLines, which locAplicar checks; that also guarantees that one of
// the two casts succeeds. The whole text is rebuilt and set as plain text, so rich formatting in a
// QTextEdit does not survive.
void locLineaLines(const NodoTraduccion& n, int i, const QString& v)
{
    const QString antes = locPlano(n) ? locPlano(n)->toPlainText() : locRico(n)->toPlainText();
    QStringList l = locLineasMemo(antes);
    l[i] = v;
    QString t = l.join(QLatin1Char('\n'));
    if (antes.endsWith(QLatin1Char('\n')))
        t += QLatin1Char('\n');
    if (auto* p = locPlano(n))
        p->setPlainText(t);
    else
        locRico(n)->setPlainText(t);
}

// Items of lists, combo boxes and radio groups (a group box or button group
// of radio buttons).
QList<QAbstractButton*> locRadios(QObject* o)
{
    QList<QAbstractButton*> r;
    if (auto* g = qobject_cast<QButtonGroup*>(o)) {
        r = g->buttons();
        // buttons() does not promise id order, while the item index of a language file counts by
        // id, so the buttons are sorted first.
        std::stable_sort(r.begin(), r.end(), [g](QAbstractButton* a, QAbstractButton* b) { return g->id(a) < g->id(b); });
    } else if (auto* caja = qobject_cast<QGroupBox*>(o)) {
        // Only direct children count, so radio buttons of a group box nested inside this one do
        // not shift the indexes.
        for (QRadioButton* b : caja->findChildren<QRadioButton*>(QString(), Qt::FindDirectChildrenOnly))
            r.append(b);
    }
    return r;
}

int locCuentaItems(const NodoTraduccion& n)
{
    if (auto* c = qobject_cast<QComboBox*>(n.objeto))
        return c->count();
    if (auto* l = qobject_cast<QListWidget*>(n.objeto))
        return l->count();
    if (qobject_cast<QButtonGroup*>(n.objeto) || qobject_cast<QGroupBox*>(n.objeto)) {
        const auto r = locRadios(n.objeto);
        // A group box without radio buttons is an ordinary frame and answers -1, so it has no
        // Items. A button group has them even when empty and answers 0.
        return qobject_cast<QButtonGroup*>(n.objeto) || !r.isEmpty() ? int(r.size()) : -1;
    }
    return -1;
}

// The index must be below locCuentaItems, as locAplicar ensures: item(i) gives null past the end
// of the list, and at(i) must stay inside it.
void locLineaItems(const NodoTraduccion& n, int i, const QString& v)
{
    if (auto* c = qobject_cast<QComboBox*>(n.objeto))
        c->setItemText(i, v);
    else if (auto* l = qobject_cast<QListWidget*>(n.objeto))
        l->item(i)->setText(v);
    else
        locRadios(n.objeto).at(i)->setText(v);
}

// Tabs of a tab control.
QTabBar* locBarra(const NodoTraduccion& n)
{
    // Tab widgets and bare tab bars both end in a QTabBar, so counting and writing need a single
    // path. Null means that the object is neither.
    if (auto* t = qobject_cast<QTabWidget*>(n.objeto))
        return t->tabBar();
    return qobject_cast<QTabBar*>(n.objeto);
}

int locCuentaTabs(const NodoTraduccion& n) { return locBarra(n) ? locBarra(n)->count() : -1; }
void locLineaTabs(const NodoTraduccion& n, int i, const QString& v) { locBarra(n)->setTabText(i, v); }

// Grid and list-view columns: the sections of the view's horizontal header.
std::optional<NodoTraduccion> locColumnas(const NodoTraduccion& n)
{
    // The collection has no node of its own: the view is handed back as it came, and locColumna
    // takes the numbered column from it.
    if (qobject_cast<QAbstractItemView*>(n.objeto) && !qobject_cast<QComboBox*>(n.objeto))
        return n;
    return std::nullopt;
}

std::optional<NodoTraduccion> locColumna(const NodoTraduccion& n, int i)
{
    auto* v = qobject_cast<QAbstractItemView*>(n.objeto);
    // Columns are counted in the model, so a view without a model has none. An index of -1, which
    // is what an unreadable number becomes, is refused here too.
    if (!v || !v->model() || i < 0 || i >= v->model()->columnCount())
        return std::nullopt;
    return NodoTraduccion{TipoNodo::Columna, n.objeto, i};
}

// locColumna has already checked the view, its model and the index before such a node exists, so
// none is checked again. The text goes into the model, so other views on the same model show it as
// well, and a model that refuses header data stays as it was.
bool locTituloColumna(const NodoTraduccion& n, const QString* v)
{
    auto* vista = qobject_cast<QAbstractItemView*>(n.objeto);
    if (v)
        vista->model()->setHeaderData(n.indice, Qt::Horizontal, *v);
    return true;
}

// Carries the column index along, so "Columns<2>.Title.Caption" and "Columns<2>.Caption" both set
// header section 2.
std::optional<NodoTraduccion> locTitle(const NodoTraduccion& n)
{
    return NodoTraduccion{TipoNodo::TituloColumna, n.objeto, n.indice};
}

// Status-bar panels: the labels of the status bar, in order.
std::optional<NodoTraduccion> locPaneles(const NodoTraduccion& n)
{
    if (qobject_cast<QStatusBar*>(n.objeto))
        return n;
    return std::nullopt;
}

std::optional<NodoTraduccion> locPanel(const NodoTraduccion& n, int i)
{
    // The object is a status bar, since locPaneles lets nothing else through. Other widgets placed
    // in the bar are not counted, so adding or removing a QLabel shifts the panel numbers that
    // language files use.
    const auto etiquetas = n.objeto->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly);
    if (i < 0 || i >= etiquetas.size())
        return std::nullopt;
    return NodoTraduccion{TipoNodo::Panel, etiquetas.at(i), i};
}

bool locTextoPanel(const NodoTraduccion& n, const QString* v) { return locPropiedadQt(n.objeto, {"text"}, v); }

std::optional<NodoTraduccion> locFuente(const NodoTraduccion& n)
{
    if (qobject_cast<QWidget*>(n.objeto))
        return NodoTraduccion{TipoNodo::Fuente, n.objeto, -1};
    return std::nullopt;
}

bool locNombreFuente(const NodoTraduccion& n, const QString* v)
{
    if (v) {
        // The cast needs no check because locFuente makes Fuente nodes from widgets alone. Only
        // the family changes; size, weight and style are kept from the current font.
        auto* w = static_cast<QWidget*>(n.objeto);
        QFont f = w->font();
        f.setFamily(*v);
        w->setFont(f);
    }
    return true;
}

// A row is picked by name and kind of node together, which is why "Caption" can stand here three
// times. In "Grid1.Columns<2>.Title.Caption" the walk goes from Componente to Columna by
// "Columns", to TituloColumna by "Title", and the last "Caption" writes the header text.
const PropiedadVcl kPropiedadesVcl[] = {
    {"Caption", TipoNodo::Componente, ClasePropiedad::Texto, locCaption},
    {"Hint", TipoNodo::Componente, ClasePropiedad::Texto, locHint},
    {"Text", TipoNodo::Componente, ClasePropiedad::Texto, locText},
    {"TextHint", TipoNodo::Componente, ClasePropiedad::Texto, locTextHint},
    {"Lines", TipoNodo::Componente, ClasePropiedad::Lista, nullptr, nullptr, nullptr, locCuentaLines, locLineaLines},
    {"Items", TipoNodo::Componente, ClasePropiedad::Lista, nullptr, nullptr, nullptr, locCuentaItems, locLineaItems},
    {"Tabs", TipoNodo::Componente, ClasePropiedad::Lista, nullptr, nullptr, nullptr, locCuentaTabs, locLineaTabs},
    {"Columns", TipoNodo::Componente, ClasePropiedad::Coleccion, nullptr, locColumnas, locColumna},
    {"Panels", TipoNodo::Componente, ClasePropiedad::Coleccion, nullptr, locPaneles, locPanel},
    {"Font", TipoNodo::Componente, ClasePropiedad::Objeto, nullptr, locFuente},
    {"Caption", TipoNodo::Columna, ClasePropiedad::Texto, locTituloColumna},
    {"Title", TipoNodo::Columna, ClasePropiedad::Objeto, nullptr, locTitle},
    {"Caption", TipoNodo::TituloColumna, ClasePropiedad::Texto, locTituloColumna},
    {"Text", TipoNodo::Panel, ClasePropiedad::Texto, locTextoPanel},
    {"Name", TipoNodo::Fuente, ClasePropiedad::Texto, locNombreFuente},
};

// The property of that name that the node has; null when none.
const PropiedadVcl* locPropiedad(const NodoTraduccion& n, const QString& nombre)
{
    // A matching name is not enough: the row is probed on the actual object, so "Lines" on a
    // button gives null and the entry is ignored. Probing changes nothing in the widget.
    for (const PropiedadVcl& p : kPropiedadesVcl) {
        if (p.sobre != n.tipo || nombre.compare(QLatin1String(p.nombre), Qt::CaseInsensitive) != 0)
            continue;
        bool tiene = false;
        switch (p.clase) {
        case ClasePropiedad::Texto: tiene = p.texto(n, nullptr); break;
        case ClasePropiedad::Objeto:
        case ClasePropiedad::Coleccion: tiene = p.objeto(n).has_value(); break;
        case ClasePropiedad::Lista: tiene = p.cuenta(n) >= 0; break;
        }
        if (tiene)
            return &p;
    }
    return nullptr;
}

enum class TipoIndice { Ninguno, Angulo, Parentesis };

// n is -1 when there is no index and also when the index cannot be read; tipo tells the two apart.
struct ElementoRuta {
    QString nombre;
    TipoIndice tipo = TipoIndice::Ninguno;
    int n = -1;
};

// "Columns<2>" gives the name "Columns", Angulo and 2; "Lines(3)" gives "Lines", Parentesis and 3;
// "Font" gives just the name. Text after the closing mark is ignored.
ElementoRuta locElemento(const QString& e)
{
    ElementoRuta r;
    int abre = int(e.indexOf(QLatin1Char('<')));
    QChar cierre = QLatin1Char('>');
    r.tipo = TipoIndice::Angulo;
    if (abre < 0) {
        abre = int(e.indexOf(QLatin1Char('(')));
        cierre = QLatin1Char(')');
        r.tipo = TipoIndice::Parentesis;
    }
    if (abre < 0) {
        r.nombre = e;
        r.tipo = TipoIndice::Ninguno;
        return r;
    }
    r.nombre = e.left(abre);
    const int fin = int(e.indexOf(cierre, abre + 1));
    bool ok = false;
    // A missing closing mark leaves an empty string, which fails to convert just as "(x)" does, so
    // both end as -1.
    const int n = (fin < 0 ? QString() : e.mid(abre + 1, fin - abre - 1)).toInt(&ok, 10);
    r.n = ok ? n : -1;
    return r;
}

// The component itself is tried first, so a path can name the form as well as a control in it. The
// search then covers descendants at any depth, and the first with that name is taken.
QObject* locComponente(QObject* c, const QString& nombre)
{
    if (c->objectName().compare(nombre, Qt::CaseInsensitive) == 0)
        return c;
    for (QObject* o : c->findChildren<QObject*>())
        if (o->objectName().compare(nombre, Qt::CaseInsensitive) == 0)
            return o;
    return nullptr;
}

// Applies one (path, value) entry to the component; throws ErrorTraduccion.
void locAplicar(QObject* c, const QString& ruta, const QString& valor)
{
    // The part before the first dot names the object and the rest is the property path. Entries
    // that lead nowhere are dropped in silence, so a language file may name controls or properties
    // that this form does not have.
    const int punto = int(ruta.indexOf(QLatin1Char('.')));
    if (punto < 0)
        return;
    QObject* destino = locComponente(c, ruta.left(punto));
    if (!destino)
        return;
    const QStringList elementos = ruta.mid(punto + 1).split(QLatin1Char('.'));
    // This node moves along the path: each Objeto or Coleccion step replaces it, and the next
    // element is looked up on the new one.
    NodoTraduccion nodo{TipoNodo::Componente, destino, -1};
    for (int i = 0; i < elementos.size(); ++i) {
        const ElementoRuta e = locElemento(elementos.at(i));
        const PropiedadVcl* p = locPropiedad(nodo, e.nombre);
        if (!p)
            return;
        if (i == elementos.size() - 1) {
            if (p->clase == ClasePropiedad::Texto)
                p->texto(nodo, &valor);
            return;   // an object, list or collection is not set from a string
        }
        switch (p->clase) {
        case ClasePropiedad::Texto:
            return;
        // A list ends the walk, so what follows its index in the path is not looked at. An index
        // past the last line is ignored, but a negative or unreadable one throws, and
        // TranslateComponent adds the path to the message.
        case ClasePropiedad::Lista: {
            if (e.tipo != TipoIndice::Parentesis)
                return;   // a string list has no properties to go on with
            if (e.n < 0)
                throw ErrorTraduccion(QStringLiteral("List index out of bounds (%1)").arg(e.n).toStdString());
            if (e.n < p->cuenta(nodo))
                p->linea(nodo, e.n, valor);
            return;
        }
        case ClasePropiedad::Coleccion: {
            if (e.tipo != TipoIndice::Angulo)
                return;
            // Unlike in a list, a bad index in a collection does not throw: the item function
            // returns nothing and the entry is skipped.
            const auto item = p->item(nodo, e.n);
            if (!item)
                return;
            nodo = *item;
            break;
        }
        case ClasePropiedad::Objeto: {
            if (e.tipo != TipoIndice::Ninguno)
                return;
            const auto o = p->objeto(nodo);
            if (!o)
                return;
            nodo = *o;
            break;
        }
        }
    }
}

// Class chain of a component, ancestors first, as resource names: the
// original library's classes that the Qt widget stands for, then the
// program's own classes.
QStringList locCadenaClases(QObject* c)
{
    // The order counts: TranslateComponent joins the resources in this sequence, so records of a
    // more derived class are applied later and override those of its ancestors.
    QStringList r{QStringLiteral("TCOMPONENT")};
    if (auto* w = qobject_cast<QWidget*>(c)) {
        r << QStringLiteral("TCONTROL") << QStringLiteral("TWINCONTROL");
        if (w->isWindow() && !qobject_cast<QMenu*>(w))
            r << QStringLiteral("TSCROLLINGWINCONTROL") << QStringLiteral("TCUSTOMFORM") << QStringLiteral("TFORM");
    }
    QStringList propias;
    // The walk runs from the object's own class up to QObject, and prepend turns it round so that
    // ancestors come first.
    for (const QMetaObject* m = c->metaObject(); m; m = m->superClass()) {
        QString n = QString::fromLatin1(m->className());
        // Drops a namespace, so "ui::FormX" becomes "FormX". Without a colon lastIndexOf gives -1,
        // and the cut starts at 0.
        n = n.mid(n.lastIndexOf(QLatin1Char(':')) + 1);
        if (n.size() > 1 && n.at(0) == QLatin1Char('Q') && n.at(1).isUpper())
            continue;   // Qt's own classes
        propias.prepend(n.toUpper());
    }
    // A form built from plain Qt classes goes by its name (FormX is of class TFormX).
    if (propias.isEmpty() && !c->objectName().isEmpty())
        propias << (QStringLiteral("T") + c->objectName()).toUpper();
    // A name already in the chain is left out, since its resource would otherwise be read and
    // applied twice.
    for (const QString& p : propias)
        if (!r.contains(p))
            r << p;
    return r;
}

}  // namespace

// ---------------------------------------------------------------- localizer

TdwsLocalizerInt::TdwsLocalizerInt()
    : resourceFolder_(CarpetaEjecutable()),
      exeName_(QFileInfo(::NombreEjecutable()).completeBaseName())
{
}

TdwsLocalizerInt::~TdwsLocalizerInt() = default;

bool TdwsLocalizerInt::GetLanguageLoaded() const
{
    QMutexLocker l(&locMutex());
    return lib_ != nullptr;
}

unsigned TdwsLocalizerInt::GetLocaleID() const { return localeId_; }

// Both an unlisted id and having no language loaded give 0 from the table, and the system's code
// page stands in.
int TdwsLocalizerInt::GetCodePage() const
{
    const int p = PaginaCodigosLocale(localeId_);
    return p > 0 ? p : kPaginaCodigosSistema;
}

QString TdwsLocalizerInt::GetResourceFolder() const { return resourceFolder_; }

// AbrirFichero joins the folder and the file name without adding a separator, so the stored folder
// has to end in one. The new folder counts from the next opening; a language already loaded stays.
void TdwsLocalizerInt::SetResourceFolder(const QString& carpeta) { resourceFolder_ = ConBarra(carpeta); }

// Reader and id are cleared under one lock. dllName_ is left alone and keeps the last path tried.
void TdwsLocalizerInt::Descargar()
{
    QMutexLocker l(&locMutex());
    lib_.reset();
    localeId_ = 0;
}

// The previous language is unloaded before the new file is tried, so a failed call leaves none
// loaded. Widgets that were already translated keep their texts, because nothing here restores the
// originals.
bool TdwsLocalizerInt::InitializeLanguage(unsigned id, bool traducirFormularios)
{
    Descargar();
    const bool abierto = AbrirFichero(id);
    // Qt's own texts (standard buttons, context menus, file dialogs) follow
    // the language in use: the file's, or Spanish when there is none.
    CargarTraduccionesQt(abierto ? id : LCID_ESPANOL);
    if (!abierto)
        return false;
    // In a program without a QApplication there are no widgets to walk, yet the strings are loaded
    // and the call still succeeds.
    if (traducirFormularios && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMenu*>(w) || w->windowType() == Qt::ToolTip || w->windowType() == Qt::Popup)
                continue;
            try {
                // Errors are caught window by window: a bad entry ends the translation of its own
                // window, and the remaining windows still get theirs.
                TranslateComponent(w);
            } catch (const std::exception& e) {
                AlertaProgramacion(QString::fromStdString(e.what()));
            }
        }
    }
    return true;
}

// For id 0x0C0A and a program called "app" the name is "app.0C0A.wlx": four hex digits padded with
// zeros. toUpper touches just the digits, not the folder or the program name.
bool TdwsLocalizerInt::AbrirFichero(unsigned id)
{
    dllName_ = resourceFolder_ + exeName_ + QLatin1Char('.') +
               QStringLiteral("%1").arg(id, 4, 16, QLatin1Char('0')).toUpper() + QStringLiteral(".wlx");
    const QString fichero = locFicheroSinCaso(dllName_);
    if (fichero.isEmpty())
        return false;
    // The file is opened into a local reader before the lock is taken, so lib_ holds nothing but
    // an opened reader and other threads do not wait for the disk.
    auto lib = std::make_unique<LectorRecursosPE>();
    if (!lib->abrir(fichero))
        return false;
    QMutexLocker l(&locMutex());
    lib_ = std::move(lib);
    localeId_ = id;
    return true;
}

void TdwsLocalizerInt::TranslateComponent(QObject* componente)
{
    if (!componente)
        return;
    // The records are copied out under the lock and applied after it is released. Setting a
    // property can run code that asks for a resource string, and that would block for ever on the
    // same mutex.
    QByteArray buffer;
    {
        QMutexLocker l(&locMutex());
        if (!lib_)
            return;
        for (const QString& clase : locCadenaClases(componente)) {
            QByteArray d;
            // The resources are joined with no gap, so each must end exactly at the end of a
            // record for the next one to be read correctly.
            if (lib_->recurso(RT_RCDATA, clase, d) && !d.isEmpty())
                buffer += d;
        }
    }
    // Records: a signed 32-bit byte length, then that many bytes of UTF-16LE.
    // Reading stops at a record that runs past the end.
    qsizetype pos = 0;
    const auto leer = [&buffer, &pos](QString& t) {
        if (pos + 4 > buffer.size())
            return false;
        const qint32 largo = qFromLittleEndian<qint32>(buffer.constData() + pos);
        // The length is compared with what is left instead of being added to pos, so a huge value
        // cannot overflow. Zero is valid and gives an empty string. A length of 6 holds 3
        // characters and moves pos on by 10.
        if (largo < 0 || largo > buffer.size() - pos - 4)
            return false;
        t = locUtf16LE(buffer.mid(pos + 4, largo));
        pos += 4 + largo;
        return true;
    };
    QString ruta, valor;
    // Records come in pairs, path first and value second; a path left without its value at the end
    // is not applied.
    while (leer(ruta) && leer(valor)) {
        try {
            locAplicar(componente, ruta, valor);
        } catch (const std::exception& e) {
            // The three-argument arg() replaces all marks in one pass, so a "%1" inside a
            // translated value is not expanded again. Throwing here leaves earlier records applied
            // and the rest unread.
            throw ErrorTraduccion(QStringLiteral("Error while translating \"%1\" and setting value \"%2\".\r\nError Message:\r\n%3")
                                      .arg(ruta, valor, QString::fromStdString(e.what()))
                                      .toStdString());
        }
    }
}

// With a null lineas it just counts. Entries are appended without clearing the list, which
// ListarIdiomas needs to keep its own first entry in place.
int TdwsLocalizerInt::GetLanguages(QList<QPair<QString, unsigned>>* lineas, bool ignorarGenerales)
{
    const QDir dir(resourceFolder_);
    int cuenta = 0;
    const QString prefijo = exeName_ + QLatin1Char('.');
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name)) {
        const QString n = f.fileName();
        // The 8 characters after the prefix are four hex digits and ".wlx", the form that
        // AbrirFichero builds.
        if (n.size() != prefijo.size() + 8 || !n.startsWith(prefijo, Qt::CaseInsensitive) ||
            !n.endsWith(QStringLiteral(".wlx"), Qt::CaseInsensitive))
            continue;
        bool ok = false;
        const int punto = int(n.indexOf(QLatin1Char('.')));
        unsigned id = n.mid(punto + 1, 4).toUInt(&ok, 16);
        // A name whose four characters are not hex is not dropped: this id has no row in the table
        // and passes the filter below, so the file is listed as unknown.
        if (!ok)
            id = 0xFFFFFFFFu;
        // An id with a zero second byte names a language without a country, such as 0x000A; these
        // are skipped on request, while 0x0816 stays.
        if (id == 0 || (ignorarGenerales && (id & 0xFF00u) == 0))
            continue;
        ++cuenta;
        if (!lineas)
            continue;
        QString nombre = NombreLocale(id);
        if (nombre.isEmpty()) {
            // The low byte is the language, so any country of it will do. For 0x0016 the first
            // match is 0x0416, "Portugués (Brasil)", and cutting at the bracket leaves
            // "Portugués".
            for (const LocaleConocido& l : kLocales)
                if ((l.lcid & 0xFF) == (id & 0xFF)) {
                    nombre = QString::fromUtf8(l.nombre);
                    break;
                }
            nombre = nombre.section(QLatin1Char('('), 0, 0).section(QLatin1Char('['), 0, 0).trimmed();
        }
        if (nombre.isEmpty())
            nombre = TextoTraducido(QStringLiteral("<unknown>"));
        lineas->append({nombre, id});
    }
    return cuenta;
}

// The list is complete before the first call, so the callback does not run in the middle of the
// folder scan. An empty callback still gets the count returned.
int TdwsLocalizerInt::GetLanguages(const TdwsInstalledLanguage& callback, bool ignorarGenerales)
{
    QList<QPair<QString, unsigned>> lista;
    const int n = GetLanguages(&lista, ignorarGenerales);
    if (callback)
        for (const auto& e : lista)
            callback(e.first, e.second);
    return n;
}

// Goes from the exact locale to the bare language and then to the default: for es_MX it tries
// 0x080A, then 0x000A, then porDefecto. A porDefecto of 0 means that there is no third try.
bool TdwsLocalizerInt::LoadSystemLanguage(unsigned porDefecto, bool traducirFormularios)
{
    const unsigned sistema = LcidDeLocale(QLocale::system().name());
    if (InitializeLanguage(sistema, traducirFormularios))
        return true;
    bool r = InitializeLanguage(sistema & 0xFF, traducirFormularios);
    if (!r && porDefecto != 0)
        r = InitializeLanguage(porDefecto, traducirFormularios);
    return r;
}

// An empty result covers every failure alike: no language loaded, a number outside the 16-bit
// range of resource ids, or a resource that is not there. The caller then uses the program's own
// text.
QString TdwsLocalizerInt::CadenaRecurso(int numero) const
{
    QMutexLocker l(&locMutex());
    QByteArray d;
    if (!lib_ || numero < 0 || numero > 0xFFFF || !lib_->recurso(RT_RCDATA, numero, d))
        return {};
    return locUtf16LE(d);
}

// One instance serves the whole program and is built at the first call, when its constructor reads
// the executable's folder and name.
TdwsLocalizerInt& Localizer()
{
    static TdwsLocalizerInt localizador;
    return localizador;
}

// ---------------------------------------------------------------- resource strings

QString CadenaRecurso(int numero)
{
    // Translated text passes through the ANSI code page, so it shows "?" wherever that page lacks
    // a character; the program's own text is returned as it is.
    const QString t = Localizer().CadenaRecurso(numero);
    if (!t.isEmpty()) {
        const QString ansi = locPorPaginaAnsi(t);
        if (!ansi.isEmpty())
            return ansi;
    }
    return CadenaPrograma(numero);
}

// The Spanish text is its own key: NumeroCadenaRecurso finds its number, and 0 means it has none.
// Whenever no translation is found the Spanish text comes back, so callers can show the result
// directly.
QString TextoTraducido(const QString& textoEspanol)
{
    const int n = NumeroCadenaRecurso(textoEspanol);
    if (n == 0)
        return textoEspanol;
    const QString t = CadenaRecurso(n);
    return t.isEmpty() ? textoEspanol : t;
}

// ---------------------------------------------------------------- language choice

unsigned IdiomaDeNombreLocale(const QString& nombre)
{
    // Matches words inside display names like those of kLocales, in lower case. Galician, Catalan
    // and Basque speakers get Spanish, and whatever is left, an empty name included, gets English.
    const QString n = nombre.toLower();
    if (n.contains(QStringLiteral("portugués")) || n.contains(QStringLiteral("português")))
        return LCID_PORTUGUES;
    for (const char* s : {"español", "spanish", "gallego", "galego", "catalán", "euskera"})
        if (n.contains(QString::fromUtf8(s)))
            return LCID_ESPANOL;
    return LCID_INGLES;
}

unsigned IdiomaWindows()
{
    const QString sistema = QLocale::system().name();
    QString nombre = NombreLocale(LcidDeLocale(sistema));
    if (nombre.isEmpty()) {
        // A country the table does not list: the language's first locale.
        const QString lengua = locNormalizarNombre(sistema).section(QLatin1Char('_'), 0, 0);
        // For "es_CR", which has no row, the language "es" first matches es_MX, whose name begins
        // with "Español", so the choice is Spanish. A language with no row leaves the name empty
        // and ends in English.
        for (const LocaleConocido& l : kLocales)
            if (!lengua.isEmpty() && QString::fromLatin1(l.nombreQt).section(QLatin1Char('_'), 0, 0) == lengua) {
                nombre = QString::fromUtf8(l.nombre);
                break;
            }
    }
    return IdiomaDeNombreLocale(nombre);
}

// The result of loading is not looked at: without a language file the program goes on with its own
// texts. idioma follows the id asked for and not the file found, and any id other than Portuguese
// gives "esp".
void EstablecerIdioma(unsigned id)
{
    Localizer().SetResourceFolder(dir_aplicacion + QStringLiteral("Languages"));
    Localizer().InitializeLanguage(id, true);
    idioma = id == LCID_PORTUGUES ? QStringLiteral("por") : QStringLiteral("esp");
}

// The program's own ini wins as a whole: if it exists, the installation's is not read, even when
// the key is missing from the first.
void CargarIdioma(const QString& iniPropio, const QString& iniInstalacion)
{
    QString fichero = iniPropio;
    if (!QFileInfo::exists(fichero))
        fichero = iniInstalacion;
    int valor = 0;
    if (!fichero.isEmpty() && QFileInfo::exists(fichero)) {
        ArchivoIni ini(fichero);
        ini.cargar();
        bool ok = false;
        // The value is a locale id in decimal, so 2070 stands for 0x0816, Portuguese of Portugal.
        // 0, a negative number or unreadable text leaves the choice to IdiomaWindows.
        valor = ini.leer(QStringLiteral("config"), QStringLiteral("label_idioma_caption"), QStringLiteral("0"))
                    .trimmed()
                    .toInt(&ok);
        if (!ok)
            valor = 0;
    }
    EstablecerIdioma(valor > 0 ? unsigned(valor) : IdiomaWindows());
}

// The program's own ini lies beside the executable and shares its base name.
void CargarIdioma()
{
    const QFileInfo fi(RutaEjecutable());
    CargarIdioma(fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".ini"),
                 dir_fabricante + QStringLiteral("Dornath/kormant.ini"));
}

// Having no form or no language loaded counts as success. After a failure the entries before the
// bad one remain applied.
bool TraducirFormulario(QWidget* form)
{
    if (!form)
        return true;
    try {
        Localizer().TranslateComponent(form);
    } catch (const std::exception&) {
        AlertaProgramacion(QStringLiteral("Error en TraducirFormulario(") + form->objectName() + QLatin1Char(')'));
        return false;
    }
    // Lets the new texts be painted at once. It also runs other pending events, so their handlers
    // can run before this function returns.
    QCoreApplication::processEvents();
    return true;
}

void ListarIdiomas(QList<QPair<QString, unsigned>>& lista)
{
    lista.clear();
    // The 0 is the value that CargarIdioma reads as "follow the system". It has to go in before
    // GetLanguages appends the installed files.
    lista.append({TextoTraducido(QStringLiteral("Selección automática")), 0});
    Localizer().SetResourceFolder(dir_aplicacion + QStringLiteral("Languages"));
    Localizer().GetLanguages(&lista, true);
}
