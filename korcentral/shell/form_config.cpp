/*
 * Runs the console's settings dialog, along with the plain functions that check, complete and word
 * its values. The controls edit a private copy, edicion_, taken from ajustes_central at
 * construction, on every showing and on closing; CargarControles puts the copy back on screen.
 * Accepting only marks modalResult_ and closes: closeEvent then calls PasoAceptar, which
 * validates, saves the row and makes the copy the settings in effect, and whose false result keeps
 * the window open. The rest of the console is reached through the optional callbacks in entorno_,
 * which are tested before being called here.
 */
#include "korcentral/shell/form_config.h"

#include "korcentral/core/bd_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/shell/dialogos_central.h"
#include "korcentral/shell/form_descarga_masiva.h"
#include "korcentral/shell/form_mensajes.h"
#include "korcentral/shell/form_regla_desvio.h"
#include "korcentral/shell/form_sonidos.h"
#include "korcentral/shell/form_ver_registros.h"
#include "korcentral/shell/idioma_central.h"
#include "korcentral/shell/lanzadores_central.h"
#include "korcentral/shell/utilidades_central.h"
#include "platform/carpetas.h"
#include "shared/bd.h"
#include "shared/cambio_horario.h"
#include "shared/consultas_bd.h"
#include "shared/dialogos_gestor.h"
#include "shared/estado.h"
#include "shared/idioma_programa.h"
#include "shared/mensajes.h"
#include "shared/soporte_sistema.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTimeEdit>

#include <algorithm>
#include <cmath>
#include <exception>

namespace central {

namespace {

QPointer<TFormConfig> fcFormulario;

bool fcTieneArroba(const QString& t) { return t.contains(QLatin1Char('@')); }

}  // namespace

TFormConfig* FormConfigCentral() { return fcFormulario.data(); }

// ---- logic of the pages ---------------------------------------------------------

QStringList ZonasHorarias()
{
    QStringList l;
    // Gives 24 entries, from GMT -12 to GMT +11, so an entry's position is its hour plus 12.
    // IndiceZonaHoraria and TFormConfig::BuscaCambioHorario rely on that offset, so the three must
    // change together.
    for (int h = -12; h <= 11; ++h)
        l << (h < 0 ? QStringLiteral("GMT -%1").arg(-h) : h == 0 ? QStringLiteral("GMT 0") : QStringLiteral("GMT +%1").arg(h));
    return l;
}

int IndiceZonaHoraria(int horas)
{
    // GMT +1 gives position 13 and GMT -12 gives 0. An offset of 12 would give 24, past the end of
    // the list, and returns -1, which leaves a combo box with nothing selected.
    const int i = horas + 12;
    return i >= 0 && i < 24 ? i : -1;
}

void AplicarDefectosEquipo(AjustesCentral& a, const QString& carpetaPrograma)
{
    a.hora_local = IndiceZonaHoraria(LeerZonaHorariaSistema());
    QString carpeta = QDir::fromNativeSeparators(carpetaPrograma);
    if (!carpeta.isEmpty() && !carpeta.endsWith(QLatin1Char('/')))
        carpeta += QLatin1Char('/');
    // A sound slot takes its default only when that file exists in the program folder; otherwise
    // it keeps what it had. The default's name is stored as it stands, without the folder used for
    // the test.
    for (const RanuraSonido& r : RanurasSonido())
        if (QFileInfo::exists(carpeta + r.defecto))
            a.*(r.campo) = r.defecto;
}

// Each account type looks at its own flag: 0 needs smtp_ok and 1 needs outlook_ok. Any other type
// counts as not configured, whatever the flags say.
bool EmailOk(const AjustesCentral& a) { return (a.tipoemail == 0 && a.smtp_ok) || (a.tipoemail == 1 && a.outlook_ok); }

// Gathers all the problems in `lineas` instead of stopping at the first, while `control` keeps
// only the first one's control name, for the caller to focus. It can also change `a` by filling in
// the maintenance recipient, so the caller has to reload the controls afterwards. Returns true
// when no problem was added.
bool ValidarConfig(AjustesCentral& a, QSqlDatabase db, bool supervisor, bool desarrollo, QString& lineas, QString& control)
{
    lineas.clear();
    control.clear();
    auto problema = [&](const QString& texto, const QString& nombre) {
        lineas += QStringLiteral("\r -> ") + texto;
        if (control.isEmpty())
            control = nombre;
    };
    // With captures turned off the output folder is not checked at all. Otherwise it must exist,
    // and outside supervisor mode it must also pass the access test, where 0 means success.
    if (!a.capturas_off) {
        const QString ruta = a.ruta_gsm.trimmed();
        if (ruta.isEmpty() || !QFileInfo(ruta).isDir()) {
            problema(QStringLiteral("Falta o es incorrecta la ruta de ficheros de salida."), QStringLiteral("RutaGSM"));
        } else if (!supervisor) {
            QString mensaje;
            if (ProbarAccesoCarpeta(ruta, mensaje) != 0)
                problema(QStringLiteral("Ruta de ficheros GSM") + QStringLiteral(". ") + mensaje + QStringLiteral("."),
                         QStringLiteral("RutaGSM"));
        }
    }
    if (a.movil_alertas.trimmed().isEmpty())
        problema(QStringLiteral("Falta el teléfono /email de alertas de los servicios."), QStringLiteral("movil_alertas"));
    // With both maintenance fields blank, the alerts' recipient is copied to one of them: the
    // email field when it has an '@', the mobile field otherwise.
    if (a.mant_movil.trimmed().isEmpty() && a.mant_email.trimmed().isEmpty() && !a.movil_alertas.trimmed().isEmpty()) {
        if (fcTieneArroba(a.movil_alertas))
            a.mant_email = a.movil_alertas;
        else
            a.mant_movil = a.movil_alertas;
    }
    // After the copy above this can only fail when the alerts' recipient is blank too, so that
    // single blank field yields two lines in the report.
    if (a.mant_movil.trimmed().isEmpty() && a.mant_email.trimmed().isEmpty())
        problema(QStringLiteral("Falta el teléfono / email de alertas de mantenimiento."), QStringLiteral("mant_movil"));

    // A working email account is demanded only if something would use it: a forwarding rule or a
    // recipient with an '@'. The br_tels table is queried last, and only when none of these has
    // settled the question.
    bool correo = ContarReglasReenvio(db) > 0 || fcTieneArroba(a.movil_alertas) || fcTieneArroba(a.movil_avisos)
        || fcTieneArroba(a.mant_movil) || fcTieneArroba(a.mant_email);
    if (!correo) {
        try {
            correo = ValorUnico(db, QStringLiteral("select count(*) from br_tels where tel containing '@'")).toInt() > 0;
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en ValidarConfig:\r") + e.texto());
        }
    }
    if (correo && !EmailOk(a))
        problema(QStringLiteral("La configuración de email no es correcta."),
                 a.tipoemail == 1 ? QStringLiteral("outlook_html") : QStringLiteral("smtp_servidor"));

    if (a.online) {
        bool ok = false;
        const int n = a.m2m_cod_deleg.trimmed().toInt(&ok);
        // The code has to be a whole number above zero; -1 is accepted in development mode only.
        // Blank text, letters and 0 are all refused.
        if (!ok || !(n > 0 || (desarrollo && n == -1)))
            problema(QStringLiteral("La configuración para la recepción de lecturas on-line no es correcta."),
                     QStringLiteral("m2m_cod_deleg"));
    }
    return lineas.isEmpty();
}

QString NormalizarPuertosNo(const QString& texto)
{
    QString t = texto;
    // Puts a space after each comma that is directly followed by "C"; one already followed by a
    // space is not matched. "COM1,COM3," becomes "COM1, COM3," here and "COM1, COM3" once the
    // final comma is cut.
    t.replace(QStringLiteral(",C"), QStringLiteral(", C"));
    t = t.trimmed();
    if (t.endsWith(QLatin1Char(',')))
        t.chop(1);
    if (t.startsWith(QLatin1Char(',')))
        t.remove(0, 1);
    // The second trim removes the space that may follow a dropped leading comma: ",COM1" has
    // become " COM1" by this point.
    return t.trimmed();
}

void RangoAlertaSMS(int limite, int& minimo, int& maximo)
{
    // The alert must lie between a third and nine tenths of the daily limit, both rounded down: a
    // limit of 100 gives 33 to 90. The minimum is never 0, so a limit of 1 gives minimum 1 and
    // maximum 0; the caller has to cope with that crossed range.
    maximo = int(std::trunc(limite * 0.9));
    minimo = limite / 3;
    if (minimo == 0)
        minimo = 1;
}

QString PuertoSmtpPropuesto(const QString& actual, int encriptacion)
{
    // A port already typed is kept, even if it does not suit the encryption; the proposal only
    // fills a blank field.
    if (!actual.trimmed().isEmpty())
        return actual;
    switch (encriptacion) {
    case 1:
        return QStringLiteral("465");
    case 2:
        return QStringLiteral("587");
    default:
        return QStringLiteral("25");
    }
}

QString PuertoPopPropuesto(const QString& actual, int encriptacion)
{
    if (!actual.trimmed().isEmpty())
        return actual;
    // Both encrypted modes share port 995, unlike SMTP, where each mode has its own.
    return encriptacion == 1 || encriptacion == 2 ? QStringLiteral("995") : QStringLiteral("110");
}

// Returns the reason for refusing the port, or an empty text when it is accepted. Text that is not
// a number, zero and negatives are refused first.
QString ComprobarPuertoSmtp(const QString& puerto, int encriptacion)
{
    bool ok = false;
    const int n = puerto.trimmed().toInt(&ok);
    if (!ok || n <= 0)
        return QStringLiteral("Incorrect port number");
    // Only one mismatch is refused: 465 or 587 without encryption. The opposite one, such as 25
    // with encryption 1, passes.
    if ((n == 465 || n == 587) && encriptacion == 0)
        return QStringLiteral("Port number not allowed for non encrypted connections");
    return {};
}

// Turns a stored rule into a sentence for the list, replacing the column name in its criteria with
// a readable word. The icon number is handed back only when the caller passes a pointer, and is 0
// when no known column is found.
QString TextoReenvio(const FilaReenvio& f, int* icono)
{
    struct Clase {
        const char* columna;
        int icono;
        QString palabra;
    };
    const Clase clases[] = {{"reader =", 6, PrimeraMayuscula(QStringLiteral("Lector"))},
                            {"tel =", 13, PrimeraMayuscula(QStringLiteral("teléfono"))},
                            {"client =", 7, PrimeraMayuscula(QStringLiteral("cliente"))}};
    QString criterio = f.criteria;
    int ic = 0;
    for (const Clase& c : clases) {
        const QString col = QString::fromLatin1(c.columna);
        const int p = criterio.indexOf(col, 0, Qt::CaseInsensitive);
        if (p < 0)
            continue;
        ic = c.icono;
        // Subtracting 2 leaves the column's " =" in place: for "tel = 600" only the three letters
        // of "tel" are replaced and " = 600" stays.
        criterio.replace(p, col.size() - 2, c.palabra);
        break;
    }
    if (icono)
        *icono = ic;
    static const char* const sufijos[] = {" (bin)", " (pdf)", " (txt)"};
    QString t = QStringLiteral("Datos de \"%1\" se reenvían a \"%2\"").arg(criterio, f.recipient);
    // The test keeps the index inside the three suffixes; any other format adds no suffix.
    if (f.format >= 0 && f.format <= 2)
        t += QString::fromLatin1(sufijos[f.format]);
    return t;
}

namespace {
// Indexed by view number. Entry 0 is null because that view covers all kinds of rule, so code must
// check that the view is 1 to 3 before reading a prefix, as both functions below do.
const char* const fcPrefijosVista[] = {nullptr, "reader = ", "tel = ", "client = "};
}  // namespace

bool ReenvioEnVista(const QString& criteria, int vista)
{
    // A view outside 1 to 3 filters nothing.
    if (vista <= 0 || vista > 3)
        return true;
    return criteria.startsWith(QString::fromLatin1(fcPrefijosVista[vista]), Qt::CaseInsensitive);
}

// Finds the first rule whose value begins with the typed text, ignoring case, and returns its
// position in `filas`. Blank text or no match returns -1. In view 2, typing "600" finds "tel =
// 600123" but not "client = 600".
int BuscarReenvio(const QList<FilaReenvio>& filas, int vista, const QString& texto)
{
    const QString t = texto.trimmed();
    if (t.isEmpty())
        return -1;
    for (int i = 0; i < filas.size(); ++i) {
        const QString& c = filas.at(i).criteria;
        if (vista > 0 && vista <= 3) {
            if (c.startsWith(QString::fromLatin1(fcPrefijosVista[vista]) + t, Qt::CaseInsensitive))
                return i;
        } else {
            // "Todo": the value of whichever kind the rule is.
            const int p = c.indexOf(QStringLiteral(" = "));
            // The value starts three characters after the separator's position: in "client = 12"
            // the separator is at 6 and the value at 9. A rule without " = " is never matched
            // here.
            if (p >= 0 && c.mid(p + 3).startsWith(t, Qt::CaseInsensitive))
                return i;
        }
    }
    return -1;
}

// ---- the wizard -----------------------------------------------------------------

TFormConfig::TFormConfig(EntornoConfig entorno, QWidget* parent) : QDialog(parent), entorno_(std::move(entorno))
{
    setObjectName(QStringLiteral("FormConfig"));
    setWindowTitle(QStringLiteral("Asistente de configuración"));
    fcFormulario = this;
    // A stored view "Clientes" opens as "Todo" (only a view of the list).
    if (ajustes_central.filtro_reenvios == 3)
        ajustes_central.filtro_reenvios = 0;
    // Taken after the view is corrected above, so the copy carries the corrected value too.
    edicion_ = ajustes_central;
    CrearPaginas();
    TraducirFormulario(this);
    CargarControles();
}

TFormConfig::~TFormConfig()
{
    // Clears the shared pointer only if it still points to this dialog, since one built later
    // would have replaced it.
    if (fcFormulario == this)
        fcFormulario = nullptr;
}

// Without a provider this returns an invalid connection, which Conectado reads as not connected.
QSqlDatabase TFormConfig::DB() const { return entorno_.db ? entorno_.db() : QSqlDatabase(); }

bool TFormConfig::Conectado() const
{
    // The callback, when present, decides alone; the connection itself is examined only without
    // it.
    if (entorno_.conectado)
        return entorno_.conectado();
    const QSqlDatabase d = DB();
    return d.isValid() && d.isOpen();
}

void TFormConfig::CargarControles()
{
    // The flag covers just the loaders. The dependent controls and the clock change dates are
    // worked out afterwards, when all the values are in place.
    cargando_ = true;
    for (const auto& c : cargadores_)
        c();
    cargando_ = false;
    ActualizarDependientes();
    BuscaCambioHorario();
}

void TFormConfig::Mostrar()
{
    if (gestor::FormAviso)
        gestor::FormAviso->hide();
    // The page left open last time may have been hidden since; the first page is shown then.
    if (!paginas->isTabVisible(paginas->currentIndex()))
        paginas->setCurrentIndex(0);
    show();
    raise();
    activateWindow();
}

void TFormConfig::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    try {
        if (auto* b = findChild<QPushButton*>(QStringLiteral("BDesprot"))) {
            // Every showing starts with the communication page locked. setChecked does not emit
            // clicked, so the handler is called directly to apply the state.
            b->setChecked(false);
            BDesprotClick();
        }
        if (gestor::FormAviso)
            gestor::FormAviso->hide();
        if (Conectado()) {
            QString error;
            // A failed load is reported only when it brings a text. In either case the dialog goes
            // on with ajustes_central as it stands.
            if (!CargarConfig(DB(), &error) && !error.isEmpty())
                AlertaProgramacion(error);
        }
        // Every showing starts from the settings in effect.
        edicion_ = ajustes_central;
        // A blank output folder gets the default one, except in supervisor mode. This must follow
        // the copy above, which would overwrite the path, and precede CargarControles, which shows
        // it.
        if (Conectado() && !modo_supervisor && edicion_.ruta_gsm.trimmed().isEmpty())
            BDefectoGSMClick();
        CargarControles();
        // The loaded row's account type: look for Outlook when it is chosen.
        tipoemailClick();
        nivel_registro_eventosClick();
        if (Conectado()) {
            LeerDescargaMasiva();
            CargarReenvios();
            // The status row's counters: the last M2M record and today's SMS.
            QSqlQuery q = Ejecutar(DB(), QStringLiteral("select gprsid, smsno, smsdate from br_status"));
            if (Siguiente(q)) {
                MostrarIdM2M(q.value(0).toInt());
                // The stored count belongs to the day in smsdate: 40 messages dated yesterday are
                // shown as 0 today.
                MostrarSMSEnviados(q.value(2).toDate() == QDate::currentDate() ? q.value(1).toInt() : 0);
            }
        }
    } catch (const ErrorBaseDatos& ex) {
        AlertaProgramacion(QStringLiteral("Error el Formconfig.FormShow:") + ex.texto());
    } catch (const std::exception& ex) {
        AlertaProgramacion(QStringLiteral("Error el Formconfig.FormShow:") + QString::fromUtf8(ex.what()));
    }
}

void TFormConfig::keyPressEvent(QKeyEvent* e)
{
    // Escape would close the dialog past the buttons' bookkeeping.
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(e);
}

void TFormConfig::BSiguienteClick()
{
    const int n = paginas->count();
    int i = paginas->currentIndex();
    // Moves on past hidden pages and wraps from the last to the first: with 5 pages, 4 leads to 0.
    // The loop takes at most n steps, so it ends even if no other page is visible.
    for (int k = 0; k < n; ++k) {
        i = (i + 1) % n;
        if (paginas->isTabVisible(i))
            break;
    }
    paginas->setCurrentIndex(i);
}

void TFormConfig::BAnteriorClick()
{
    const int n = paginas->count();
    int i = paginas->currentIndex();
    for (int k = 0; k < n; ++k) {
        // Adding n keeps the remainder from going negative: from page 0 of 5 this gives 4, while
        // -1 % 5 is -1 in C++.
        i = (i - 1 + n) % n;
        if (paginas->isTabVisible(i))
            break;
    }
    paginas->setCurrentIndex(i);
}

void TFormConfig::BAceptarClick()
{
    // Only 1 makes closeEvent try to save. The mark has to be set before close(), which runs
    // closeEvent.
    modalResult_ = 1;
    if (entorno_.actEventos)
        entorno_.actEventos();
    close();
}

void TFormConfig::BCancelarClick()
{
    modalResult_ = 2;
    close();
}

void TFormConfig::SeleccionarControl(const QString& nombre)
{
    QWidget* w = findChild<QWidget*>(nombre);
    if (!w)
        return;
    // The page holding the control is brought forward before the focus is set, as a control on a
    // page that is not showing could not be seen with it.
    for (int i = 0; i < paginas->count(); ++i) {
        if (paginas->widget(i)->isAncestorOf(w)) {
            paginas->setCurrentIndex(i);
            break;
        }
    }
    w->setFocus();
    raise();
    activateWindow();
}

// Does the saving for an accepted dialog and tells closeEvent whether it may go on. False means
// the window stays open, either to correct a value or because access or saving failed.
bool TFormConfig::PasoAceptar()
{
    QSqlDatabase db = DB();
    QString lineas, control;
    if (!ValidarConfig(edicion_, db, modo_supervisor, EsModoDesarrollo(), lineas, control)) {
        // The maintenance recipient may have been filled from the alerts'.
        CargarControles();
        const int r = MostrarMensaje(QStringLiteral("Aún no ha terminado de configurar el sistema.\rNo podré utilizarlo mientras no lo haga.")
                                         + QStringLiteral("\r") + lineas + QStringLiteral("\r\r")
                                         + QStringLiteral("¿Desea abandonar la configuración?"),
                                     1, 1);
        // Any answer but yes returns to the dialog at the first faulty control. A yes goes on to
        // the steps below, saving included, with the settings still incomplete.
        if (r != RespuestaMensaje::Si) {
            SeleccionarControl(control);
            return false;
        }
    } else {
        CargarControles();
    }
    if (!ComprobarAccesoAdministrador(db)) {
        // Back to 0, so that closing the window some other way afterwards does not start another
        // save.
        modalResult_ = 0;
        return false;
    }
    // The copy becomes the settings only when the row is saved.
    AjustesCentral nuevo = edicion_;
    // These two fields keep the values in effect; whatever the copy holds for them does not reach
    // the settings.
    nuevo.reenviar = ajustes_central.reenviar;
    nuevo.label_idioma = ajustes_central.label_idioma;
    const AjustesCentral anterior = ajustes_central;
    // GuardarConfig is not given the settings, so the new ones must be in ajustes_central before
    // the call. The previous ones are kept at hand and put back if it fails.
    ajustes_central = nuevo;
    QString error;
    if (!GuardarConfig(db, &error)) {
        ajustes_central = anterior;
        AlertaProgramacion(error.isEmpty() ? QStringLiteral("Error saving config:\r") : error);
        MostrarMensaje(QStringLiteral("No se ha podido guardar la configuración.\rInténtelo de nuevo."), 3, 0);
        modalResult_ = 0;
        return false;
    }
    // The row is already saved here, so an error in these steps is reported but does not undo
    // anything, and the function still returns true.
    try {
        QString ruta = QDir::fromNativeSeparators(ajustes_central.ruta_gsm).toLower();
        // The closing slash is added only when missing, so the export folder never gets a double
        // one: on Windows, "C:\Datos" gives "c:/datos/Export/".
        if (!ruta.endsWith(QLatin1Char('/')))
            ruta += QLatin1Char('/');
        dir_export = ruta + QStringLiteral("Export/");
        // The row is saved; the ini part of this computer may not be, and the
        // operator is told rather than left believing it was.
        QString motivoIni;
        if (!GuardarAjustesIni(&motivoIni))
            MostrarMensaje(motivoIni, 1, 0);
        AplicarAjustesCompartidos();
        modo_debug = ajustes_central.debug;
        PublicarAjustes();
        // In supervisor mode a flag is left in the shared status row; elsewhere the events
        // callback is run directly.
        if (modo_supervisor) {
            Transaccion t(db);
            Ejecutar(db, QStringLiteral("update br_status set refconf = 'T'"));
            t.confirmar();
        } else if (entorno_.actEventos) {
            entorno_.actEventos();
        }
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error saving config:\r") + e.texto());
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error saving config:\r") + QString::fromUtf8(e.what()));
    }
    return true;
}

void TFormConfig::closeEvent(QCloseEvent* e)
{
    // Without a connection nothing can be saved, so an accepted dialog closes like a cancelled
    // one.
    if (modalResult_ == 1 && Conectado() && !PasoAceptar()) {
        e->ignore();
        return;
    }
    // What was typed and not saved is thrown away; the controls and the
    // console's events title show the settings in effect again.
    edicion_ = ajustes_central;
    CargarControles();
    nivel_registro_eventosClick();
    try {
        // The configuration check runs on each completed close while connected, after a cancel as
        // well, since the settings in effect may be incomplete either way.
        if (Conectado() && entorno_.comprobarConfig && !entorno_.comprobarConfig() && entorno_.configNoOk)
            entorno_.configNoOk();
        if (entorno_.actFicheros)
            entorno_.actFicheros();
    } catch (const std::exception& ex) {
        AlertaProgramacion(QStringLiteral("Error en FormClose:\r") + QString::fromUtf8(ex.what()));
    }
    e->accept();
    QDialog::closeEvent(e);
}

// ---- time page --------------------------------------------------------------------

void TFormConfig::CargarZonasHorarias()
{
    auto* c = findChild<QComboBox*>(QStringLiteral("Hora_local"));
    if (!c)
        return;
    // Filling the list and choosing an entry would otherwise send change signals, as if the
    // operator had picked a zone.
    QSignalBlocker b(c);
    c->clear();
    c->addItems(ZonasHorarias());
    c->setCurrentIndex(edicion_.hora_local);
}

void TFormConfig::BuscaCambioHorario()
{
    // The combo's position minus 12 gives back the hours: 13 is GMT +1. The leading :: is needed
    // to reach the shared function, because the plain name would find this method.
    const CambiosHorario c = ::BuscaCambioHorario(edicion_.hora_local - 12, QDate::currentDate().year());
    if (auto* w = findChild<QDateEdit*>(QStringLiteral("fecha_iv")))
        w->setDate(c.fecha_iv);
    if (auto* w = findChild<QDateEdit*>(QStringLiteral("fecha_vi")))
        w->setDate(c.fecha_vi);
    if (auto* w = findChild<QTimeEdit*>(QStringLiteral("hora_iv")))
        w->setTime(c.hora_iv);
    if (auto* w = findChild<QTimeEdit*>(QStringLiteral("hora_vi")))
        w->setTime(c.hora_vi);
}

void TFormConfig::BCambiosIVClick() { BuscaCambioHorario(); }

// ---- GSM downloads page -------------------------------------------------------

void TFormConfig::BDefectoGSMClick()
{
    const QString carpeta = dir_fabricante + QStringLiteral("CapturasGSM");
    QDir().mkpath(carpeta);
    // The path is changed only if the folder really exists after mkpath, so a failed creation
    // leaves the previous one alone.
    if (QFileInfo(carpeta).isDir()) {
        edicion_.ruta_gsm = carpeta;
        if (auto* e = findChild<QLineEdit*>(QStringLiteral("RutaGSM")))
            e->setText(carpeta);
    }
}

void TFormConfig::Check_capturas_offClick()
{
    auto* c = findChild<QCheckBox*>(QStringLiteral("Check_capturas_off"));
    if (c && c->isChecked() && !modo_supervisor) {
        c->setChecked(false);
        // Box and copy are both put back, so the copy cannot keep a tick the screen no longer
        // shows.
        edicion_.capturas_off = false;
        MostrarMensaje(QStringLiteral("Esta opción sólo está permitida en modo supervisor"), 0, 0);
    }
    if (entorno_.actFicheros)
        entorno_.actFicheros();
}

void TFormConfig::BDescargaMasivaClick()
{
    if (!Conectado())
        return;
    try {
        TFormDescargaMasiva f(DB(), this);
        if (auto* b = findChild<QPushButton*>(QStringLiteral("BDescargaMasiva")))
            f.setWindowTitle(b->text());
        if (auto* l = findChild<QLabel*>(QStringLiteral("ult_petic_masiva")))
            f.ult_petic_masiva->setText(l->text());
        // The callback is handed to the dialog before it runs, as it is the dialog that uses it.
        f.alForzar = entorno_.forzarDescargaMasiva;
        if (ServicioDialogos::actual().ejecutar(f) == QDialog::Accepted) {
            const ProgramaDescargaMasiva p = f.Programa();
            // The first text is empty because only the programme has changed;
            // MostrarDescargaMasiva then leaves the label of the last request as it is.
            MostrarDescargaMasiva({}, p.activa, p.hora);
            if (entorno_.situarIndicadores)
                entorno_.situarIndicadores();
        }
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en BDescargaMasivaClick:\r") + QString::fromUtf8(e.what()));
    }
}

void TFormConfig::LeerDescargaMasiva()
{
    // A supervisor's check only reads: the labels are right from the first
    // showing, before the master timer's next check.
    try {
        const ComprobacionDescargaMasiva r = ComprobarDescargaMasiva(DB(), true, QDateTime::currentDateTime());
        MostrarDescargaMasiva(r.ultima, r.programada, r.hora);
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en ComprobarDescargaMasiva:\r") + e.texto());
    }
}

void TFormConfig::MostrarDescargaMasiva(const QString& ultima, bool programada, const QTime& hora)
{
    if (auto* l = findChild<QLabel*>(QStringLiteral("ult_petic_masiva")); l && !ultima.isEmpty())
        l->setText(ultima);
    if (auto* l = findChild<QLabel*>(QStringLiteral("label_petic_masiva"))) {
        l->setText(TextoProgramaDescargaMasiva(programada, hora));
        l->setStyleSheet(programada ? QStringLiteral("color: green;") : QStringLiteral("color: grey;"));
    }
}

void TFormConfig::MostrarSMSEnviados(int n)
{
    if (auto* l = findChild<QLabel*>(QStringLiteral("Label_sms")))
        l->setText(QString::number(n));
}

void TFormConfig::MostrarIdM2M(int id)
{
    if (auto* l = findChild<QLabel*>(QStringLiteral("Label_m2m_id")))
        l->setText(QString::number(id));
}

void TFormConfig::MostrarVersionServidor(const QString& version)
{
    if (auto* l = findChild<QLabel*>(QStringLiteral("Label_version_sfb")))
        l->setText(version);
}

// ---- test buttons and alerts page -----------------------------------------------

void TFormConfig::Bprobar_avisosClick(QLineEdit* campo)
{
    if (!campo)
        return;
    const QString destino = campo->text().trimmed();
    if (destino.isEmpty() || !Conectado())
        return;
    // The test message is only put in the queue, as an email when the recipient has an '@' and as
    // an SMS otherwise. It uses the text in the field, whether or not the settings have been
    // saved.
    if (fcTieneArroba(destino))
        NuevoEmailCola(DB(), 0, destino, QStringLiteral("Mensaje de prueba."), {});
    else
        NuevoAvisoCola(DB(), 0, destino,
                       QStringLiteral("Korvanel ") + titulo_aplicacion + QStringLiteral(". ") + QStringLiteral("Mensaje de prueba."),
                       TipoAviso::SMS);
    if (entorno_.actColas)
        entorno_.actColas();
}

void TFormConfig::movil_alertasExit()
{
    const QString t = edicion_.movil_alertas;
    if (t.trimmed().isEmpty())
        return;
    // The '@' chooses which maintenance field to fill. Only that one has to be blank, whereas
    // ValidarConfig requires both to be; a recipient already written in it is never replaced.
    QString AjustesCentral::*campo = fcTieneArroba(t) ? &AjustesCentral::mant_email : &AjustesCentral::mant_movil;
    if (!(edicion_.*campo).trimmed().isEmpty())
        return;
    edicion_.*campo = t;
    CargarControles();
}

// ---- messages page ----------------------------------------------------------------

void TFormConfig::BMensajesClick()
{
    TFormMensajes f(this);
    // The dialog reads from the wizard's copy and writes to it, so its changes are still lost if
    // the wizard is cancelled afterwards. BSonidosClick works the same way.
    f.Cargar(edicion_);
    if (ServicioDialogos::actual().ejecutar(f) == QDialog::Accepted) {
        f.Volcar(edicion_);
        CargarControles();
    }
}

void TFormConfig::BSonidosClick()
{
    TFormSonidos f(this);
    f.setWindowTitle(QStringLiteral("Avisos sonoros del sistema"));
    f.Cargar(edicion_);
    if (ServicioDialogos::actual().ejecutar(f) == QDialog::Accepted) {
        f.Volcar(edicion_);
        CargarControles();
    }
}

void TFormConfig::limite_sms_diaChange()
{
    auto* alerta = findChild<QSpinBox*>(QStringLiteral("alerta_sms_dia"));
    if (!alerta)
        return;
    int minimo = 0, maximo = 0;
    RangoAlertaSMS(edicion_.limite_sms_dia, minimo, maximo);
    // The larger of the two bounds is used because a limit of 0 or 1 gives a maximum below the
    // minimum; the range is then just 1.
    alerta->setRange(minimo, std::max(minimo, maximo));
    // Read back because setRange pulls the value into the new range: with an alert of 95, a limit
    // of 100 lowers it to 90, and the copy must follow.
    edicion_.alerta_sms_dia = alerta->value();
}

void TFormConfig::BResetSMSClick()
{
    if (!Conectado())
        return;
    try {
        Transaccion t(DB());
        QSqlQuery q = Ejecutar(DB(), QStringLiteral("update br_status set smsno = 0, smsdate = CURRENT_DATE"));
        const int n = q.numRowsAffected();
        t.confirmar();
        // The label goes to 0 only after the commit and only if exactly one row was changed, so it
        // does not show a reset that did not happen.
        if (n == 1)
            MostrarSMSEnviados(0);
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en BResetSMSClick:\r") + e.texto());
    }
}

// ---- communication page -----------------------------------------------------------

void TFormConfig::BDesprotClick()
{
    auto* b = findChild<QPushButton*>(QStringLiteral("BDesprot"));
    if (!b)
        return;
    // In supervisor mode the page cannot be unlocked: the button pops back up before its state is
    // applied below. The explanation is given only when the window is the active one.
    if (b->isChecked() && modo_supervisor) {
        b->setChecked(false);
        if (isActiveWindow())
            MostrarMensaje(QStringLiteral("Ud. está usando el modo SUPERVISOR.") + QStringLiteral("\r")
                               + QStringLiteral("Esta opción sólo está accesible desde el PC de control."),
                           1, 0);
    }
    // Runs in every case, so the page always follows the button's final state.
    HabilitarControles(Pagina(QStringLiteral("TabSheet9")), b->isChecked(), QStringLiteral("BDesprot;Label33;Label44"));
}

void TFormConfig::Check_debugClick()
{
    // The warning is for turning the option on: it is skipped when debugging is already in effect,
    // and also when the window is not the active one.
    if (edicion_.debug && !modo_debug && isActiveWindow())
        MostrarMensaje(QStringLiteral("Activar esta opción procova que todo el flujo de información en\rlos puertos serie queda "
                                      "registrada en archivos de texto.\rEsto es útil sólo con fines de depuración o detección de "
                                      "errores.\r\rNo la active si no es necesario, ya que relentizará el\rfuncionamiento del sistema."),
                       1, 0);
    if (entorno_.situarIndicadores)
        entorno_.situarIndicadores();
}

void TFormConfig::Check_descolgarClick()
{
    auto* c = findChild<QCheckBox*>(QStringLiteral("Check_descolgar"));
    if (!c || !c->isChecked())
        return;
    const int r = MostrarMensaje(
        QStringLiteral("El sistema descolgará las llamadas de voz recibidas por los terminales\rdurante dos segundos, y luego las "
                       "cortará.\r\rActive esta opción sólo cuando sea estrictamente necesario, ya que puede\rgenerar costes por "
                       "establecimiento de llamada.\r\rConsulte con su proveedor de telefonía antes de activarla.")
            + QStringLiteral("\r\r") + QStringLiteral("¿Está seguro?"),
        1, 1);
    // Both confirmations are needed. ClaveOlvidada is called only if the first question was not
    // answered no, because && stops there.
    const bool ok = r != RespuestaMensaje::No && ClaveOlvidada();
    if (!ok) {
        // The signals are blocked so that removing the tick does not set off the box's own
        // handlers.
        QSignalBlocker b(c);
        c->setChecked(false);
    }
    edicion_.descolgar = ok;
}

void TFormConfig::puertos_noExit()
{
    edicion_.puertos_no = NormalizarPuertosNo(edicion_.puertos_no);
    // The field is rewritten only when the tidied text differs, which avoids a needless change
    // signal.
    if (auto* e = findChild<QLineEdit*>(QStringLiteral("puertos_no")); e && e->text() != edicion_.puertos_no)
        e->setText(edicion_.puertos_no);
}

// ---- on-line page ------------------------------------------------------------------

void TFormConfig::Check_onlineClick(QCheckBox* origen)
{
    if (!origen || !origen->isChecked())
        return;
    ActualizarDependientes();
}

void TFormConfig::BCambiarIDM2MClick()
{
    try {
        auto* etiqueta = findChild<QLabel*>(QStringLiteral("Label_m2m_id"));
        const int actual = etiqueta ? etiqueta->text().toInt() : 0;
        // A missing label or a 0 offers an empty field instead of "0", which would be refused
        // below anyway.
        QString respuesta = actual > 0 ? QString::number(actual) : QString();
        if (!central::Preguntar(titulo_aplicacion, QStringLiteral("Nuevo valor") + QStringLiteral(":"), respuesta, false, false))
            return;
        bool ok = false;
        const int n = respuesta.trimmed().toInt(&ok);
        if (!ok || n < 1) {
            MostrarMensaje(QStringLiteral("Numero incorrecto"), 3, 0);
            return;
        }
        {
            // The inner block ends the transaction before the number is shown and passed on, so
            // the reception thread, on its own connection, can already read it.
            Transaccion t(DB());
            Ejecutar(DB(), QStringLiteral("update br_status set gprsid = ?"), {n});
            t.confirmar();
        }
        MostrarIdM2M(n);
        // The reception thread asks the server for the pending count itself,
        // on its own connection: the window does not wait for it.
        if (entorno_.cambiarIdHTTP)
            entorno_.cambiarIdHTTP(n);
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en BCambiarIDM2MClick:\r\r") + e.texto());
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en BCambiarIDM2MClick:\r\r") + QString::fromUtf8(e.what()));
    }
}

// ---- queues page --------------------------------------------------------------------

void TFormConfig::BVaciarColaClick()
{
    if (!Conectado())
        return;
    if (MostrarMensaje(QStringLiteral("¿Está seguro?"), 2, 3) != RespuestaMensaje::Si)
        return;
    // Events go through the console's callback when there is one and straight to the database
    // otherwise. The success and failure paths below share it.
    auto evento = [this](int tipo, const QString& texto) {
        if (entorno_.evento)
            entorno_.evento(tipo, texto);
        else
            EscribirEvento(DB(), 0, 0, tipo, texto, {});
    };
    try {
        int n = 0;
        {
            Transaccion t(DB());
            n = Ejecutar(DB(), QStringLiteral("delete from br_queue")).numRowsAffected();
            t.confirmar();
        }
        // Reached only after the commit: a failed delete throws, so the queue is not marked as
        // changed and no emptying is logged.
        cola_modificada = true;
        evento(4, QStringLiteral("Vaciado de la cola de avisos: %1 registros eliminados.").arg(n));
        if (entorno_.actColas)
            entorno_.actColas();
    } catch (const ErrorBaseDatos& e) {
        // The delete's transaction went back whole: nothing went, and the
        // operator is told in the alert's words for a database error.
        if (Exhaustivo())
            evento(TipoEvento::ColaNoVaciada, QStringLiteral("No se ha podido vaciar la cola de avisos: ") + e.texto());
        AlertaProgramacion(QStringLiteral("Error en BVaciarColaClick:\r") + e.texto());
    }
}

void TFormConfig::BVerColaClick()
{
    try {
        MostrarVisorCola(this, DB(), VistaCola::Avisos);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en BVerColaClick:\r") + QString::fromUtf8(e.what()));
    }
}

// ---- maintenance, event log, monitoring ----------------------------------------------

void TFormConfig::check_control_coberturaClick()
{
    ActualizarDependientes();
    if (entorno_.situarIndicadores)
        entorno_.situarIndicadores();
}

void TFormConfig::nivel_registro_eventosClick()
{
    if (!Conectado() || !entorno_.tituloEventos)
        return;
    auto* c = findChild<QComboBox*>(QStringLiteral("nivel_registro_eventos"));
    if (!c)
        return;
    QString t = c->currentText();
    const int p = t.indexOf(QStringLiteral(" -"));
    if (p >= 0)
        t = t.left(p);
    entorno_.tituloEventos(QStringLiteral(" (") + t + QStringLiteral(")"));
}

void TFormConfig::check_monitorwebClick() { ActualizarDependientes(); }

// ---- personalisation and start pages ------------------------------------------------

void TFormConfig::Combo_idiomaChange(int indice)
{
    auto* c = findChild<QComboBox*>(QStringLiteral("Combo_idioma"));
    if (!c || indice < 0)
        return;
    // The first entry stands for the code "0"; the others carry their code as item data.
    const QString lcid = indice == 0 ? QStringLiteral("0") : c->itemData(indice).toString();
    if (auto* l = findChild<QLabel*>(QStringLiteral("Label_idioma")))
        l->setText(lcid);
    // The language is a choice of this computer, written at once.
    QString motivoIni;
    // As this is written outside PasoAceptar, cancelling the wizard does not undo it. The message
    // that follows is either the request to restart or the reason why it could not be written.
    const bool guardado = GuardarIdiomaIni(lcid, &motivoIni);
    edicion_.label_idioma = lcid;
    MostrarMensaje(guardado ? QStringLiteral("Debe reiniciar el programa para que los cambios se hagan efectivos.") : motivoIni, 1, 0);
}

void TFormConfig::BManualClick()
{
    // The manual of the language the program speaks: with no language file
    // loaded the screens are Spanish, whatever the computer's locale asked for.
    QString codigo = IdiomaNombresFecha().trimmed();
    if (codigo.isEmpty())
        codigo = QStringLiteral("esp");
    // Codes "esp" and "por" share one file name and the rest use the English one. The folder still
    // depends on the code, so "por" is looked up under help/por.
    const QString nombre = codigo == QLatin1String("esp") || codigo == QLatin1String("por") ? QStringLiteral("Manual Brenvia.pdf")
                                                                                            : QStringLiteral("Brenvia user guide.pdf");
    // One folder serves KorCentral and KorMant, however each spells it.
    const QString ruta = RutaSinDistinguirMayusculas(dir_aplicacion, QStringLiteral("help/") + codigo + QLatin1Char('/') + nombre);
    if (QFileInfo::exists(ruta))
        AbrirDocumento(ruta);
    else
        MostrarMensaje(QStringLiteral("The requested file is not present:\r\"%1\"\rPlease contact at \"%2\" in order to get an "
                                      "appropriate document.")
                           .arg(ruta, kCorreoContactoCentral),
                       0, 0);
}

}  // namespace central
