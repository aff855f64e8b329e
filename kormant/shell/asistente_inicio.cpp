/*
 * Builds and runs a modal wizard that explains the system page by page and opens the windows where
 * its data are defined. A static table supplies the pages; the constructor turns each row into a
 * page of a stacked widget, then looks some up by name to add buttons. Those buttons call the
 * hooks in Ventanas(), most of them after an access check made at the click. The city chosen on
 * the calendar page is written straight into the shared configuration and into the configuration
 * form if it exists. Buttons and the Page Up and Page Down keys share one navigation path.
 */
#include "kormant/shell/asistente_inicio.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "kormant/core/estado_kormant.h"
#include "kormant/core/ventanas.h"
#include "kormant/shell/form_config.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/consultas_bd.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <functional>

namespace {

// The busy cursor while a window opened from the wizard is up.
class AsistenteCursorEspera {
public:
    // Qt keeps override cursors on a stack, so this push needs exactly one matching pop, which the
    // destructor gives even when the window throws.
    AsistenteCursorEspera() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~AsistenteCursorEspera() { QApplication::restoreOverrideCursor(); }
    // A copy would pop the cursor a second time.
    AsistenteCursorEspera(const AsistenteCursorEspera&) = delete;
    AsistenteCursorEspera& operator=(const AsistenteCursorEspera&) = delete;
};

// Opens a window of another part, when that part provides it.
void AsistenteAbrir(const std::function<void()>& ventana)
{
    // Calling an empty std::function throws, so a hook nobody has filled makes the button do
    // nothing.
    if (!ventana)
        return;
    AsistenteCursorEspera cursor;
    ventana();
}

// One row of the page table. The name becomes the widget's object name, by which the constructor
// finds the page again; title and text are UTF-8 bytes, decoded when the page is built.
struct PaginaAsistente {
    const char* nombre;
    const char* titulo;
    const char* texto;
};

// The order here is the order of the pages: row 0 is shown first and the last row is where
// "Siguiente" becomes "Finalizar". A name changed here must also change in the constructor's
// lookups. A page with an empty text shows just its title.
const PaginaAsistente kPaginasAsistente[] = {
    {"pag_introduccion", "Bienvenido",
     "Este asistente le presenta, página a página, las ideas con las que trabaja el sistema y le permite abrir en cada "
     "paso la ventana donde se definen los datos correspondientes.\n\nUse los botones «Siguiente» y «Atras» (o las "
     "teclas Av Pág y Re Pág) para moverse por las páginas, «Inicio» para volver a la primera y «Salir» para cerrar el "
     "asistente en cualquier momento."},
    {"pag_asignaciones", "Asignaciones de lectores y puntos",
     "Los lectores y los puntos de control se asignan, a lo largo del tiempo, a operarios y a clientes. Cada asignación "
     "tiene una fecha de inicio, de modo que un mismo lector o punto puede pasar de unas manos a otras sin perder su "
     "historia.\n\nControl de rondas (presencia): el operario lleva el lector y los puntos están instalados en los "
     "clientes.\nControl horario: el cliente tiene el lector y cada operario lleva su propio punto o tarjeta."},
    {"pag_operarios_turnos", "Operarios y turnos",
     "Defina los operarios que prestan los servicios y los turnos horarios que cumplen. Los turnos permiten comparar "
     "las horas trabajadas con las previstas en el control horario."},
    {"pag_zonas", "Clientes y zonas",
     "Defina los clientes a los que se prestan los servicios y agrúpelos por zonas para filtrar las consultas y los "
     "informes."},
    {"pag_clientes", "Datos de los clientes",
     "Los campos «Código» de la ficha del cliente son libres: sirven para agrupar clientes según su propio criterio "
     "(delegación, tipo de contrato …).\n\nCada operario puede tener un servicio por defecto, que se aplica a sus "
     "lecturas cuando no corresponden a ningún otro servicio."},
    {"pag_calendarios", "Calendarios y ubicación de la empresa",
     "Los festivos se organizan en calendarios jerárquicos: nacionales, de la comunidad, de la provincia y del "
     "municipio. Elija el municipio de la empresa para que se apliquen los festivos que le corresponden."},
    {"pag_servicios", "Servicios",
     "Los servicios definen qué puntos de control se visitan en cada cliente. El tiempo de presencia del operario se "
     "reparte entre los servicios según los puntos leídos."},
    {"pag_captura", "Captura de lecturas",
     "Las lecturas de los lectores se capturan directamente conectando el lector al ordenador, a través de la red GSM "
     "o mediante un buffer de descarga que almacena las lecturas de varios lectores."},
    {"pag_resumen", "Consultas",
     "Con los datos definidos y las lecturas capturadas, las consultas de presencia muestran los servicios "
     "prestados en los clientes y las de horario las horas trabajadas por los operarios."},
    {"pag_contratos", "Contratos", ""},
    {"pag_ges_datos", "Protección de los datos",
     "Los datos del sistema son responsabilidad de su empresa: haga copias de seguridad con regularidad y guárdelas "
     "fuera del ordenador. Controle el acceso al programa con las contraseñas de la configuración."},
    {"pag_config_red", "Uso en red local",
     "La base de datos puede instalarse en un servidor de la red local, de modo que varios ordenadores trabajen a la "
     "vez sobre los mismos datos. Indique en la configuración el servidor y la ruta de la base de datos."},
};

}  // namespace

TFormAsistenteInicio::TFormAsistenteInicio(QWidget* parent)
    : QDialog(parent, Qt::Tool | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("FormAsistenteInicio"));
    setWindowTitle(QStringLiteral("Asistente de Iniciación al sistema Korvanel"));
    setModal(true);
    auto* v = new QVBoxLayout(this);
    paginas = new QStackedWidget(this);
    paginas->setObjectName(QStringLiteral("paginas"));
    v->addWidget(paginas, 1);
    for (const PaginaAsistente& p : kPaginasAsistente)
        NuevaPagina(p.nombre, QString::fromUtf8(p.titulo), QString::fromUtf8(p.texto));

    // Gives null for a name that is not in the table, and BotonPagina uses the page without
    // testing it, so the pages must be built before this and the names must match.
    const auto pagina = [this](const char* nombre) { return paginas->findChild<QWidget*>(QLatin1String(nombre)); };
    // The windows behind the page buttons, with the access rule of each.
    const auto conectar = [this](QPushButton* b, std::function<bool()> permitido, std::function<void()> ventana) {
        // The permission is asked at each click, not when the wizard is built, so it follows the
        // access state of that moment. Both functions are moved into the connection because the
        // parameters end with this call.
        connect(b, &QPushButton::clicked, this, [permitido = std::move(permitido), ventana = std::move(ventana)] {
            if (permitido())
                ventana();
        });
    };
    // Returns a check to be run later rather than its result; the rule and the right are captured
    // by value because the check outlives this call.
    const auto regla = [](ReglaAcceso r, const QString& derecho = {}) {
        return [r, derecho] { return ComprobarAcceso(r, derecho); };
    };
    QWidget* op = pagina("pag_operarios_turnos");
    conectar(BotonPagina(op, "BitBtn5", QStringLiteral("Definir Operarios")), regla(ReglaAcceso::NoCapturador),
             [] { AsistenteAbrir(Ventanas().operarios); });
    conectar(BotonPagina(op, "BitBtn3", QStringLiteral("Definir Turnos Horarios")),
             regla(ReglaAcceso::Derecho, QStringLiteral("check_op_turnos")), [] { AsistenteAbrir(Ventanas().turnos); });
    QWidget* zo = pagina("pag_zonas");
    conectar(BotonPagina(zo, "BitBtn6", QStringLiteral("Definir Clientes")), regla(ReglaAcceso::NoCapturador),
             [] { AsistenteAbrir(Ventanas().clientes); });
    // A refusal of the zones says nothing.
    conectar(BotonPagina(zo, "BitBtn11", QStringLiteral("Definir Zonas")),
             [] { return AccesoPermitido(Configuracion(), perfil_acceso, ReglaAcceso::Derecho, QStringLiteral("Check_op_zonas")); },
             [] { AsistenteAbrir(Ventanas().zonas); });
    conectar(BotonPagina(pagina("pag_servicios"), "BitBtn18", QStringLiteral("Definir Servicios")),
             regla(ReglaAcceso::Derecho, QStringLiteral("check_op_servicios")), [] { AsistenteAbrir(Ventanas().servicios); });
    // This button asks for no access rule of its own; its check is constantly true.
    conectar(BotonPagina(pagina("pag_captura"), "BitBtn7", QStringLiteral("Abrir la pantalla de captura")),
             [] { return true; }, [] { AsistenteAbrir(Ventanas().capturar); });
    QWidget* re = pagina("pag_resumen");
    conectar(BotonPagina(re, "BitBtn8", QStringLiteral("Consultas de Presencias")),
             regla(ReglaAcceso::Derecho, QStringLiteral("check_op_presencia")), [] { AsistenteAbrir(Ventanas().presencia); });
    conectar(BotonPagina(re, "BitBtn9", QStringLiteral("Consultas de Horario")),
             regla(ReglaAcceso::Derecho, QStringLiteral("check_op_horario")), [] { AsistenteAbrir(Ventanas().horario); });

    // The company's location.
    QWidget* ca = pagina("pag_calendarios");
    auto* lugar = new QFormLayout;
    combo_municipio = new QComboBox(ca);
    combo_municipio->setObjectName(QStringLiteral("combo_municipio"));
    lugar->addRow(QStringLiteral("Municipio:"), combo_municipio);
    const auto etiqueta = [ca, lugar](const char* nombre, const QString& texto) {
        auto* l = new QLabel(ca);
        l->setObjectName(QLatin1String(nombre));
        lugar->addRow(texto, l);
        return l;
    };
    Label_prov = etiqueta("Label_prov", QStringLiteral("Provincia:"));
    Label_com = etiqueta("Label_com", QStringLiteral("Comunidad:"));
    Label_pais = etiqueta("Label_pais", QStringLiteral("País:"));
    // The page holds title (0), explanation (1) and stretch (2), so index 2 puts the city form
    // under the explanation and moves the stretch to 3. The button added next goes in at 3,
    // between form and stretch.
    static_cast<QVBoxLayout*>(ca->layout())->insertLayout(2, lugar);
    BitBtn14 = BotonPagina(ca, "BitBtn14", QStringLiteral("Calendarios generales"));
    // Stays disabled until combo_municipioClick finds a city selected.
    BitBtn14->setEnabled(false);
    connect(BitBtn14, &QPushButton::clicked, this, [this] {
        // The chooser is preset from the configured city, which the handler set.
        if (combo_municipio->currentData().toInt() > 0)
            AsistenteAbrir(Ventanas().calendariosGenerales);
    });
    // The activated signal comes from the user's choice and not from setCurrentIndex, which is why
    // the constructor calls the handler itself after presetting the city.
    connect(combo_municipio, &QComboBox::activated, this, [this] { combo_municipioClick(); });

    // Bottom panel.
    auto* abajo = new QHBoxLayout;
    CheckquitarAyuda = new QCheckBox(QStringLiteral("No mostrar más este asistente"), this);
    CheckquitarAyuda->setObjectName(QStringLiteral("CheckquitarAyuda"));
    abajo->addWidget(CheckquitarAyuda);
    abajo->addStretch(1);
    const auto boton = [this, abajo](const char* nombre, const QString& texto, const char* imagen) {
        auto* b = new QPushButton(texto, this);
        b->setObjectName(QLatin1String(nombre));
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter would then
        // press one of them. BotonPagina does the same for the page buttons.
        b->setAutoDefault(false);
        QPixmap p;
        // An image that cannot be loaded leaves the button with its text alone.
        if (imagen && CargarImagen(p, QLatin1String(imagen)))
            b->setIcon(QIcon(p));
        abajo->addWidget(b);
        return b;
    };
    BitBtn13 = boton("BitBtn13", QStringLiteral("Inicio"), nullptr);
    BitBtn4 = boton("BitBtn4", QStringLiteral("Atras"), nullptr);
    BitBtn2 = boton("BitBtn2", QStringLiteral("Siguiente"), nullptr);
    BitBtn1 = boton("BitBtn1", QStringLiteral("Salir"), "bexit");
    BitBtn10 = boton("BitBtn10", QStringLiteral("Finalizar"), "bok");
    BitBtn12 = boton("BitBtn12", QStringLiteral("Siguiente"), "bexecute");
    // These two are never shown or connected: they hold the icons that IrAPagina puts on BitBtn2,
    // so they must exist before the first page change.
    BitBtn10->hide();
    BitBtn12->hide();
    v->addLayout(abajo);
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn4, &QPushButton::clicked, this, [this] { BitBtn4Click(); });
    connect(BitBtn13, &QPushButton::clicked, this, [this] { IrAPagina(0); });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);

    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    resize(620, 440);
    // The list has to be filled before the configured city can be looked up in it.
    LlenarMunicipios();
    {
        QSignalBlocker b(combo_municipio);
        // findData gives -1 for a city that is not in the list, and qMax turns that into row 0,
        // the "(seleccionar)" entry.
        combo_municipio->setCurrentIndex(qMax(0, combo_municipio->findData(Configuracion().combo_municipio)));
    }
    // Brings the place labels and the calendar button into line with the preset city.
    combo_municipioClick();
    // Page Down and Page Up move through the pages whichever control has the focus.
    qApp->installEventFilter(this);
}

TFormAsistenteInicio::~TFormAsistenteInicio()
{
    // qApp is null once the application object is gone, and then there is no filter left to
    // remove.
    if (qApp)
        qApp->removeEventFilter(this);
}

// Builds a page as title, explanation and closing stretch, in that order. BotonPagina and the
// insertion of the city form count on this layout, so another item here shifts their positions.
QWidget* TFormAsistenteInicio::NuevaPagina(const char* nombre, const QString& titulo, const QString& texto)
{
    auto* p = new QWidget(paginas);
    p->setObjectName(QLatin1String(nombre));
    auto* v = new QVBoxLayout(p);
    auto* panel = new QLabel(titulo, p);
    // The prefix keeps the label's name different from the page's, so a lookup by page name finds
    // the page.
    panel->setObjectName(QStringLiteral("titulo_") + QLatin1String(nombre));
    QFont f = panel->font();
    f.setPointSize(f.pointSize() + 4);
    f.setBold(true);
    panel->setFont(f);
    panel->setFrameShape(QFrame::StyledPanel);
    panel->setMargin(8);
    v->addWidget(panel);
    auto* explicacion = new QLabel(texto, p);
    explicacion->setWordWrap(true);
    explicacion->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    v->addWidget(explicacion);
    v->addStretch(1);
    // Appends, so a page's index equals its row in the table.
    paginas->addWidget(p);
    return p;
}

QPushButton* TFormAsistenteInicio::BotonPagina(QWidget* pagina, const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto, pagina);
    b->setObjectName(QLatin1String(nombre));
    b->setAutoDefault(false);
    // Buttons go above the page's closing stretch.
    auto* v = static_cast<QVBoxLayout*>(pagina->layout());
    // With the three initial items the first button goes in at index 2 and a second one at 3, so
    // buttons keep the order of creation and the stretch stays last.
    v->insertWidget(v->count() - 1, b, 0, Qt::AlignLeft);
    return b;
}

void TFormAsistenteInicio::LlenarMunicipios()
{
    QSignalBlocker b(combo_municipio);
    combo_municipio->clear();
    // Code 0 stands for no city; the handlers act just on codes above 0.
    combo_municipio->addItem(QStringLiteral("(seleccionar)"), 0);
    try {
        QSqlQuery q = Ejecutar(ConexionPrincipal(), QStringLiteral("select code, name\nfrom cities\norder by name"));
        while (Siguiente(q))
            combo_municipio->addItem(TextoBD(q.value(1)), q.value(0).toInt());
    } catch (const std::exception& e) {
        // The wizard goes on after a failed query, with the placeholder and whatever rows were
        // added before the error.
        AlertaProgramacion(QStringLiteral("Error en municipios:\r") + QString::fromUtf8(e.what()));
    }
}

// Shows where the chosen city lies and passes it on to the configuration. The labels are cleared
// first, so they stay blank for the placeholder or a failed lookup. Choosing the placeholder does
// not erase the configured city, since the writes are inside the test for a positive code.
void TFormAsistenteInicio::combo_municipioClick()
{
    Label_prov->clear();
    Label_com->clear();
    Label_pais->clear();
    const int codigo = combo_municipio->currentData().toInt();
    if (codigo > 0) {
        combo_municipio->setProperty("tag", codigo);
        try {
            // Looked up before anything is stored: if this throws, the configuration keeps its
            // previous city and names.
            const UbicacionLugar u = UbicacionCiudad(ConexionPrincipal(), codigo);
            Label_prov->setText(u.nombreProvincia);
            Label_com->setText(u.nombreComunidad);
            Label_pais->setText(u.nombreNacion);
            // The company's location follows the wizard; the configuration
            // stores it when it next closes.
            Configuracion().combo_municipio = codigo;
            // The store keeps the place's names too; a form not built yet
            // shows them from there.
            Configuracion().Label_prov = u.nombreProvincia;
            Configuracion().Label_com = u.nombreComunidad;
            Configuracion().Label_pais = u.nombreNacion;
            // The configuration form may not have been built; the values stored above are enough
            // in that case.
            if (Formconfig) {
                if (Formconfig->combo_municipio) {
                    // Signals are held while the other combo is moved, and its handler is then
                    // called once, explicitly. If its list lacks the code, its selection is left
                    // alone.
                    QSignalBlocker b(Formconfig->combo_municipio);
                    const int i = Formconfig->combo_municipio->findData(codigo);
                    if (i >= 0)
                        Formconfig->combo_municipio->setCurrentIndex(i);
                }
                Formconfig->combo_municipioClick();
            }
        } catch (...) {
        }
    }
    BitBtn14->setEnabled(codigo > 0);
}

void TFormAsistenteInicio::IrAPagina(int indice)
{
    // Valid indices run from 0 to count - 1; anything else leaves the current page as it is.
    if (indice < 0 || indice >= paginas->count())
        return;
    paginas->setCurrentIndex(indice);
    const bool ultima = indice == paginas->count() - 1;
    // One button serves as both next and finish. The last-page test here must agree with the one
    // in BitBtn2Click, or the caption would promise a different action from the one that runs.
    BitBtn2->setText(ultima ? QStringLiteral("Finalizar") : QStringLiteral("Siguiente"));
    BitBtn2->setIcon(ultima ? BitBtn10->icon() : BitBtn12->icon());
}

void TFormAsistenteInicio::BitBtn2Click()
{
    // On the last page this closes the dialog, and so does Page Down there, because the key clicks
    // this same button.
    if (paginas->currentIndex() == paginas->count() - 1)
        accept();
    else
        IrAPagina(paginas->currentIndex() + 1);
}

void TFormAsistenteInicio::BitBtn4Click()
{
    // On the first page there is nowhere to go back to, so the click is ignored.
    if (paginas->currentIndex() > 0)
        IrAPagina(paginas->currentIndex() - 1);
}

void TFormAsistenteInicio::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Each showing starts at the first page, and this call also gives BitBtn2 its first icon and
    // caption.
    IrAPagina(0);
}

// Installed on the application, so it sees the events of every widget before they do, and must
// pick out its own.
bool TFormAsistenteInicio::eventFilter(QObject* objeto, QEvent* evento)
{
    if (evento->type() == QEvent::KeyPress && isVisible()) {
        auto* w = qobject_cast<QWidget*>(objeto);
        // isAncestorOf counts only widgets within the same window, so windows opened from the
        // wizard, and the open list of the city combo, keep their own use of these keys.
        if (w && (w == this || isAncestorOf(w))) {
            const int tecla = static_cast<QKeyEvent*>(evento)->key();
            if (tecla == Qt::Key_PageDown) {
                BitBtn2->click();
                // Consuming the key stops the focused control from acting on it too; a focused
                // city combo would otherwise change its selection.
                return true;
            }
            if (tecla == Qt::Key_PageUp) {
                BitBtn4->click();
                return true;
            }
        }
    }
    return QDialog::eventFilter(objeto, evento);
}

// The flag goes in as the check box's initial state and comes back as the user left it; storing it
// is up to the caller.
void AbrirAsistenteInicio(bool& noMostrarMas)
{
    QWidget* dueno = VentanaPrincipal() ? VentanaPrincipal()->Ventana() : nullptr;
    TFormAsistenteInicio f(dueno);
    f.CheckquitarAyuda->setChecked(noMostrarMas);
    ServicioDialogos::actual().ejecutar(f);
    // Read while the dialog still exists, and whichever way it was closed: leaving with "Salir"
    // keeps the choice just as finishing does.
    noMostrarMas = f.CheckquitarAyuda->isChecked();
}
