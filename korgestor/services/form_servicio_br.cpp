/*
 * Runs a wizard that defines a service over eight stacked pages. FormShow loads phones, points and
 * days into the form; BSiguienteClick then leaves a page only if comprobarPagina accepts it, and
 * paginasPageChanged prepares the page that comes in. hora_iniChange dates both hour pickers and
 * sets noche, and the length limits and overlap checks rest on that, so it has to run before them.
 * BFinalizarClick repeats the hour and day checks and leaves the saving to the AlGuardar callback.
 * Margins, intervals and modes are kept apart from the service, in an ini file read by
 * RestaurarValores and written when the dialog closes.
 */
#include "korgestor/services/form_servicio_br.h"

#include "platform/dialogos.h"
#include "korgestor/services/calendario_servicio.h"

#include "korgestor/services/solapes_servicio.h"
#include "shared/bd.h"
#include "shared/campos_hora.h"
#include "shared/consultas_bd.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QPixmap>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace gestor {

namespace {

// The literals hold accented letters, so they must be decoded as UTF-8 before they are looked up
// for translation.
QString TrBR(const char* texto)
{
    return TextoTraducido(QString::fromUtf8(texto));
}

QPushButton* BotonAsistenteBR(QWidget* padre, const char* nombre, const char* texto)
{
    auto* b = new QPushButton(TrBR(texto), padre);
    b->setObjectName(QString::fromLatin1(nombre));
    return b;
}

// The object name is more than a label for the boxes kept in the ini file: Check_fijo is stored
// under "Check_fijo_Checked", so a renamed box no longer finds its saved state.
QCheckBox* CajaAsistenteBR(QWidget* padre, const char* nombre, const char* texto)
{
    auto* c = new QCheckBox(TrBR(texto), padre);
    c->setObjectName(QString::fromLatin1(nombre));
    return c;
}

QSpinBox* NumeroAsistenteBR(QWidget* padre, const char* nombre, int valor, int minimo, int maximo, int paso = 1)
{
    auto* s = new QSpinBox(padre);
    s->setObjectName(QString::fromLatin1(nombre));
    // The range is set before the value because a spin box clamps what it is given to the range in
    // force: 300 would be cut to 99 under Qt's default limits.
    s->setRange(minimo, maximo);
    s->setSingleStep(paso);
    s->setValue(valor);
    return s;
}

QTreeWidget* ListaAsistenteBR(QWidget* padre, const char* nombre)
{
    auto* t = new QTreeWidget(padre);
    t->setObjectName(QString::fromLatin1(nombre));
    t->setHeaderHidden(true);
    t->setRootIsDecorated(false);
    return t;
}

// Appends a page, so the order of the calls in the constructor fixes the page indexes and has to
// agree with the Pag constants. A null titulo leaves the heading out, and vl returns the layout to
// fill.
QWidget* PaginaAsistenteBR(QStackedWidget* paginas, const char* nombre, const char* titulo, QVBoxLayout*& vl)
{
    auto* p = new QWidget(paginas);
    p->setObjectName(QString::fromLatin1(nombre));
    vl = new QVBoxLayout(p);
    if (titulo) {
        auto* l = new QLabel(TrBR(titulo), p);
        QFont f = l->font();
        f.setBold(true);
        l->setFont(f);
        vl->addWidget(l);
    }
    paginas->addWidget(p);
    return p;
}

// A row of "Agregar", "Editar", "Eliminar" below a list.
QHBoxLayout* BotonesListaBR(QWidget* padre, QPushButton*& agregar, QPushButton*& editar, QPushButton*& eliminar,
                            const QString& sufijo)
{
    auto* h = new QHBoxLayout;
    agregar = new QPushButton(TrBR("Agregar"), padre);
    agregar->setObjectName(QStringLiteral("BAgregar") + sufijo);
    h->addWidget(agregar);
    // Here editar is read before it is written: null together with an empty sufijo leaves the
    // "Editar" button out, while a non-empty sufijo creates it in either case.
    if (editar || !sufijo.isEmpty()) {
        editar = new QPushButton(TrBR("Editar"), padre);
        editar->setObjectName(QStringLiteral("BEditar") + sufijo);
        h->addWidget(editar);
    }
    eliminar = new QPushButton(TrBR("Eliminar"), padre);
    eliminar->setObjectName(QStringLiteral("BEliminar") + sufijo);
    h->addWidget(eliminar);
    h->addStretch();
    return h;
}

}  // namespace

// Builds and wires all the pages once; the service's own data is loaded later, by FormShow.
// Handlers are connected after the widgets exist, and the closing steps set by hand the states
// that no signal has set yet.
TFormServicioBR::TFormServicioBR(QWidget* propietario) : QDialog(propietario)
{
    setObjectName(QStringLiteral("TFormServicioBR"));
    setWindowTitle(TrBR("Asistente de servicios"));
    setModal(true);
    auto* vl = new QVBoxLayout(this);
    paginas = new QStackedWidget(this);
    paginas->setObjectName(QStringLiteral("paginas"));
    vl->addWidget(paginas, 1);

    // 0: hours and weekdays.
    QVBoxLayout* pl = nullptr;
    QWidget* p = PaginaAsistenteBR(paginas, "horas", nullptr, pl);
    Label21 = new QLabel(TrBR("Creación de un nuevo servicio en el cliente"), p);
    Label21->setObjectName(QStringLiteral("Label21"));
    label_cliente = new QLabel(p);
    label_cliente->setObjectName(QStringLiteral("label_cliente"));
    pl->addWidget(Label21);
    pl->addWidget(label_cliente);
    auto* g0 = new QGridLayout;
    nombre = new QLineEdit(p);
    nombre->setObjectName(QStringLiteral("nombre"));
    nombre->setMaxLength(60);
    g0->addWidget(new QLabel(TrBR("Nombre"), p), 0, 0);
    g0->addWidget(nombre, 0, 1, 1, 3);
    // Only the hour is shown, but the picker carries a date as well. That hidden date lets a
    // window from 22:00 to 06:00 end on the following day.
    hora_ini = new QDateTimeEdit(p);
    hora_ini->setObjectName(QStringLiteral("hora_ini"));
    hora_ini->setDisplayFormat(QStringLiteral("HH:mm"));
    hora_fin = new QDateTimeEdit(p);
    hora_fin->setObjectName(QStringLiteral("hora_fin"));
    hora_fin->setDisplayFormat(QStringLiteral("HH:mm"));
    g0->addWidget(new QLabel(TrBR("Inicio"), p), 1, 0);
    g0->addWidget(hora_ini, 1, 1);
    g0->addWidget(new QLabel(TrBR("Fin"), p), 1, 2);
    g0->addWidget(hora_fin, 1, 3);
    Check_duracion = CajaAsistenteBR(p, "Check_duracion", "Especificar duración esperada");
    // The box and the duration start disabled, since hora_iniChange derives the duration from the
    // two hours.
    Check_duracion->setEnabled(false);
    duracion = new QTimeEdit(p);
    duracion->setObjectName(QStringLiteral("duracion"));
    duracion->setDisplayFormat(QStringLiteral("HH:mm"));
    duracion->setEnabled(false);
    g0->addWidget(Check_duracion, 2, 0, 1, 2);
    g0->addWidget(duracion, 2, 2);
    pl->addLayout(g0);
    auto* hd = new QHBoxLayout;
    static const char* const kDiasBR[7] = {"Lunes", "Martes", "Miercoles", "Jueves", "Viernes", "Sábado", "Domingo"};
    // The array counts from 0 and weekdays from 1, so Monday is Check_dia[0], is named "Check_1"
    // and uses BitDia(1); Sunday is Check_dia[6] and "Check_7".
    for (int d = 0; d < 7; ++d) {
        Check_dia[d] = new QCheckBox(TrBR(kDiasBR[d]), p);
        Check_dia[d]->setObjectName(QStringLiteral("Check_%1").arg(d + 1));
        hd->addWidget(Check_dia[d]);
    }
    pl->addLayout(hd);
    auto* hb = new QHBoxLayout;
    BTodos = BotonAsistenteBR(p, "BTodos", "Todos");
    BNinguno = BotonAsistenteBR(p, "BNinguno", "Ninguno");
    BCalendario = BotonAsistenteBR(p, "BCalendario", "Calendario del servicio");
    hb->addWidget(BTodos);
    hb->addWidget(BNinguno);
    hb->addStretch();
    hb->addWidget(BCalendario);
    pl->addLayout(hb);
    check_calend_cliente = CajaAsistenteBR(p, "check_calend_cliente", "Heredar calendarios generales y del cliente");
    check_calend_cliente->setVisible(false);
    pl->addWidget(check_calend_cliente);
    pl->addStretch();

    // 1: contact phones.
    p = PaginaAsistenteBR(paginas, "contacto", "Teléfonos de contacto", pl);
    arbol_contacto = ListaAsistenteBR(p, "arbol_contacto");
    pl->addWidget(arbol_contacto, 1);
    BEditarContacto = nullptr;
    pl->addLayout(BotonesListaBR(p, BAgregarContacto, BEditarContacto, BEliminarContacto, QStringLiteral("Contacto")));

    // 2: contact points.
    p = PaginaAsistenteBR(paginas, "posicion", "Puntos de contacto", pl);
    pl->addWidget(new QLabel(TrBR("Los puntos de contacto requieren lectores M2M Korvanel y puntos específicos Korvanel."), p));
    arbol_puntos = ListaAsistenteBR(p, "arbol_puntos");
    pl->addWidget(arbol_puntos, 1);
    // The null pointer and the empty suffix together tell BotonesListaBR to leave out "Editar":
    // points can be added and deleted here, not edited.
    QPushButton* sinEditar = nullptr;
    pl->addLayout(BotonesListaBR(p, BNuevoPunto, sinEditar, BBorrarPunto, QString()));
    // With an empty suffix the helper names the buttons plain "BAgregar" and "BEliminar", so their
    // proper names are set afterwards.
    BNuevoPunto->setObjectName(QStringLiteral("BNuevoPunto"));
    BBorrarPunto->setObjectName(QStringLiteral("BBorrarPunto"));

    // 3: margins, end control and report.
    p = PaginaAsistenteBR(paginas, "margenes", nullptr, pl);
    pl->addWidget(new QLabel(TrBR("Si el servicio no se inicia a tiempo se genera una alerta de servicio no iniciado."), p));
    auto* hm = new QHBoxLayout;
    // The limit of 120 holds only until the page is entered: paginasPageChanged then sets the
    // maximum from the length of the service window.
    margen = NumeroAsistenteBR(p, "margen", 5, 1, 120);
    hm->addWidget(new QLabel(TrBR("Alerta si tarda más de"), p));
    hm->addWidget(margen);
    hm->addWidget(new QLabel(TrBR("minutos en contactar"), p));
    hm->addStretch();
    pl->addLayout(hm);
    auto* hf = new QHBoxLayout;
    Check_margenfin = CajaAsistenteBR(p, "Check_margenfin", "Solicitar un contacto en los");
    margenfin = NumeroAsistenteBR(p, "margenfin", 10, 1, 120);
    hf->addWidget(Check_margenfin);
    hf->addWidget(margenfin);
    hf->addWidget(new QLabel(TrBR("últimos minutos del servicio"), p));
    hf->addStretch();
    pl->addLayout(hf);
    grupo_fin = new QGroupBox(p);
    grupo_fin->setObjectName(QStringLiteral("grupo_fin"));
    auto* gfl = new QVBoxLayout(grupo_fin);
    Check_fin_todos = CajaAsistenteBR(grupo_fin, "Check_fin_todos", "A todos los teléfonos de contacto");
    // Exactly one of the two recipients starts ticked, and Check_finClick keeps it so when the
    // user clicks either.
    Check_fin_todos->setChecked(true);
    Check_fin_iniciales = CajaAsistenteBR(grupo_fin, "Check_fin_iniciales", "Solo a los teléfonos iniciales");
    check_fin_alerta = CajaAsistenteBR(grupo_fin, "check_fin_alerta", "Enviar una alerta si no se recibe el contacto de finalización");
    gfl->addWidget(Check_fin_todos);
    gfl->addWidget(Check_fin_iniciales);
    gfl->addWidget(check_fin_alerta);
    pl->addWidget(grupo_fin);
    auto* linf = new QLabel(TrBR("Informe de fin de servicio"), p);
    linf->setObjectName(QStringLiteral("label_informe"));
    pl->addWidget(linf);
    auto* hi = new QHBoxLayout;
    Check_informe = CajaAsistenteBR(p, "Check_informe", "Enviar informe a");
    emails_informe = new QLineEdit(p);
    emails_informe->setObjectName(QStringLiteral("emails_informe"));
    emails_informe->setMaxLength(500);
    emails_informe->setEnabled(false);
    hi->addWidget(Check_informe);
    hi->addWidget(emails_informe, 1);
    pl->addLayout(hi);
    pl->addStretch();

    // 4: control mode.
    p = PaginaAsistenteBR(paginas, "control", nullptr, pl);
    auto* gc = new QGridLayout;
    Check_fijo = CajaAsistenteBR(p, "Check_fijo", "Debe llamar cada");
    interv_fijo = NumeroAsistenteBR(p, "interv_fijo", 60, 5, 999, 5);
    Check_interv = CajaAsistenteBR(p, "Check_interv", "No deben pasar mas de");
    // The starting control mode; RestaurarValores may replace it with the one saved in the ini
    // file.
    Check_interv->setChecked(true);
    interv_pasados = NumeroAsistenteBR(p, "interv_pasados", 60, 5, 999, 5);
    Check_nocontrol = CajaAsistenteBR(p, "Check_nocontrol", "No controlar los contactos del servicio (sólo el inicio)");
    gc->addWidget(Check_fijo, 0, 0);
    gc->addWidget(interv_fijo, 0, 1);
    gc->addWidget(new QLabel(TrBR("minutos del servicio"), p), 0, 2);
    gc->addWidget(Check_interv, 1, 0);
    gc->addWidget(interv_pasados, 1, 1);
    gc->addWidget(new QLabel(TrBR("minutos sin llamar"), p), 1, 2);
    gc->addWidget(Check_nocontrol, 2, 0, 1, 3);
    pl->addLayout(gc);
    grupo_peticiones = new QGroupBox(p);
    grupo_peticiones->setObjectName(QStringLiteral("grupo_peticiones"));
    auto* gp = new QGridLayout(grupo_peticiones);
    max_avisos = NumeroAsistenteBR(grupo_peticiones, "max_avisos", 2, 1, 10);
    sep_pet = NumeroAsistenteBR(grupo_peticiones, "sep_pet", 7, 1, 60);
    gp->addWidget(new QLabel(TrBR("Número máximo de peticiones de contacto"), grupo_peticiones), 0, 0);
    gp->addWidget(max_avisos, 0, 1);
    gp->addWidget(new QLabel(TrBR("Separar las peticiones de contacto"), grupo_peticiones), 1, 0);
    gp->addWidget(sep_pet, 1, 1);
    gp->addWidget(new QLabel(TrBR("minutos"), grupo_peticiones), 1, 2);
    pl->addWidget(grupo_peticiones);
    pl->addStretch();

    // 5: alert recipients.
    p = PaginaAsistenteBR(paginas, "alertas", "Teléfonos / emails de alertas", pl);
    pl->addWidget(new QLabel(TrBR("Si no especifica ninguno, las alertas se enviarán al teléfono de alertas por defecto del programa de control."), p));
    auto* ho = new QHBoxLayout;
    Check_orden_nc = CajaAsistenteBR(p, "Check_orden_nc", "Enviar las alertas a los destinatarios siguiendo un orden");
    Check_orden_nc->setChecked(true);
    label_separar = new QLabel(TrBR("Separar los avisos"), p);
    label_separar->setObjectName(QStringLiteral("label_separar"));
    sep_orden_nc = NumeroAsistenteBR(p, "sep_orden_nc", 4, 1, 50);
    label_minutos_nc = new QLabel(TrBR("minutos"), p);
    label_minutos_nc->setObjectName(QStringLiteral("label_minutos_nc"));
    ho->addWidget(Check_orden_nc);
    ho->addWidget(label_separar);
    ho->addWidget(sep_orden_nc);
    ho->addWidget(label_minutos_nc);
    ho->addStretch();
    pl->addLayout(ho);
    auto* ha = new QHBoxLayout;
    arbol_alertas = ListaAsistenteBR(p, "arbol_alertas");
    auto* mover = new QVBoxLayout;
    BSubirAlerta = BotonAsistenteBR(p, "BSubirAlerta", "Subir");
    BBajarAlerta = BotonAsistenteBR(p, "BBajarAlerta", "Bajar");
    mover->addWidget(BSubirAlerta);
    mover->addWidget(BBajarAlerta);
    mover->addStretch();
    ha->addWidget(arbol_alertas, 1);
    ha->addLayout(mover);
    pl->addLayout(ha, 1);
    pl->addLayout(BotonesListaBR(p, BAgregarAlerta, BEditarAlerta, BEliminarAlerta, QStringLiteral("Alerta")));

    // 6: information recipients.
    p = PaginaAsistenteBR(paginas, "info", "Teléfonos / emails informativos del cliente", pl);
    arbol_informat = ListaAsistenteBR(p, "arbol_informat");
    pl->addWidget(arbol_informat, 1);
    pl->addLayout(BotonesListaBR(p, BAgregarInfo, BEditarInfo, BEliminarInfo, QStringLiteral("Info")));
    Check_inicio = CajaAsistenteBR(p, "Check_inicio", "Notificar los inicios de los servicios");
    Check_contactos = CajaAsistenteBR(p, "Check_contactos", "Notificar los contactos dentro de los servicios");
    pl->addWidget(Check_inicio);
    pl->addWidget(Check_contactos);

    // 7: summary.
    p = PaginaAsistenteBR(paginas, "resumen", nullptr, pl);
    label_resumen = new QLabel(TrBR("Resumen del servicio"), p);
    label_resumen->setObjectName(QStringLiteral("label_resumen"));
    QFont fr = label_resumen->font();
    fr.setBold(true);
    label_resumen->setFont(fr);
    pl->addWidget(label_resumen);
    resumen = new QPlainTextEdit(p);
    resumen->setObjectName(QStringLiteral("resumen"));
    resumen->setReadOnly(true);
    resumen->setFrameShape(QFrame::NoFrame);
    resumen->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The text keeps 5 pixels from each side of the memo.
    resumen->document()->setDocumentMargin(5);
    pl->addWidget(resumen, 1);
    BPrint = BotonAsistenteBR(p, "BPrint", "Imprimir");
    pl->addWidget(BPrint, 0, Qt::AlignRight);

    auto* nav = new QHBoxLayout;
    nav->setObjectName(QStringLiteral("panel_botones"));
    BCancelar = BotonAsistenteBR(this, "BCancelar", "Cancelar");
    BAnterior = BotonAsistenteBR(this, "BAnterior", "Anterior");
    BSiguiente = BotonAsistenteBR(this, "BSiguiente", "Siguiente");
    BFinalizar = BotonAsistenteBR(this, "BFinalizar", "Finalizar");
    BFinalizar->setEnabled(false);
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("panel_navegacion"));
    panel->setLayout(nav);
    nav->addWidget(BCancelar);
    nav->addStretch();
    nav->addWidget(BAnterior);
    nav->addWidget(BSiguiente);
    nav->addWidget(BFinalizar);
    vl->addWidget(panel);

    // Handlers.
    for (QDateTimeEdit* e : {hora_ini, hora_fin})
        AlCambiarHora(e, this, [this](const QWidget* tecleado) { hora_iniChange(tecleado); });
    // Page preparation hangs on the change of index, so the buttons only have to set the index and
    // the right page gets prepared.
    connect(paginas, &QStackedWidget::currentChanged, this, [this] { paginasPageChanged(); });
    connect(BSiguiente, &QPushButton::clicked, this, &TFormServicioBR::BSiguienteClick);
    connect(BAnterior, &QPushButton::clicked, this, &TFormServicioBR::BAnteriorClick);
    connect(BFinalizar, &QPushButton::clicked, this, &TFormServicioBR::BFinalizarClick);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // These use clicked rather than toggled, so they answer the user and not setChecked.
    // RestaurarValores can therefore load a saved mode without running the exclusion rules.
    for (QCheckBox* c : {Check_fijo, Check_interv, Check_nocontrol})
        connect(c, &QCheckBox::clicked, this, [this, c](bool m) { Check_fijoClick(c, m); });
    for (QCheckBox* c : {Check_fin_todos, Check_fin_iniciales})
        connect(c, &QCheckBox::clicked, this, [this, c] { Check_finClick(c); });
    // This one uses toggled, so changes made from code also enable or disable the group, unless
    // signals are blocked. Places that block them must set the group themselves.
    connect(Check_margenfin, &QCheckBox::toggled, this, [this](bool m) { HabilitarControles(grupo_fin, m, QString()); grupo_fin->setEnabled(m); });
    connect(Check_informe, &QCheckBox::toggled, emails_informe, &QWidget::setEnabled);
    connect(Check_orden_nc, &QCheckBox::clicked, this, &TFormServicioBR::Check_orden_ncClick);
    connect(Check_inicio, &QCheckBox::clicked, this, &TFormServicioBR::Check_inicioClick);
    connect(Check_contactos, &QCheckBox::clicked, this, &TFormServicioBR::Check_inicioClick);
    connect(BTodos, &QPushButton::clicked, this, &TFormServicioBR::BTodosClick);
    connect(BNinguno, &QPushButton::clicked, this, &TFormServicioBR::BNingunoClick);
    connect(BCalendario, &QPushButton::clicked, this, &TFormServicioBR::BCalendarioClick);
    connect(BPrint, &QPushButton::clicked, this, &TFormServicioBR::BPrintClick);
    connect(BSubirAlerta, &QPushButton::clicked, this, &TFormServicioBR::BSubirAlertaClick);
    connect(BBajarAlerta, &QPushButton::clicked, this, &TFormServicioBR::BBajarAlertaClick);
    connect(BNuevoPunto, &QPushButton::clicked, this, &TFormServicioBR::BNuevoPuntoClick);
    connect(BBorrarPunto, &QPushButton::clicked, this, &TFormServicioBR::BBorrarPuntoClick);
    // Ties each list and its buttons to the role that CreaTelefono and BorraTelefono receive.
    // Contact points are wired apart, because they have handlers of their own.
    const struct {
        QPushButton* agregar;
        QPushButton* editar;
        QPushButton* eliminar;
        QTreeWidget* lista;
        int rol;
    } listas[] = {{BAgregarContacto, BEditarContacto, BEliminarContacto, arbol_contacto, RolContacto},
                  {BAgregarAlerta, BEditarAlerta, BEliminarAlerta, arbol_alertas, RolAlerta},
                  {BAgregarInfo, BEditarInfo, BEliminarInfo, arbol_informat, RolInformacion}};
    for (const auto& l : listas) {
        // Copied out so that the lambdas below can hold them by value: l and the table are gone by
        // the time a button is clicked.
        const int rol = l.rol;
        QTreeWidget* lista = l.lista;
        connect(l.agregar, &QPushButton::clicked, this, [this, rol] { CreaTelefono(false, rol); });
        // Shared by the button and the double click. Without a current item there is nothing to
        // edit, and the call is dropped.
        const auto editar = [this, rol, lista] {
            if (lista->topLevelItemCount() > 0 && lista->currentItem())
                CreaTelefono(true, rol);
        };
        connect(l.editar, &QPushButton::clicked, this, editar);
        connect(lista, &QTreeWidget::itemDoubleClicked, this, editar);
        connect(l.eliminar, &QPushButton::clicked, this, [this, rol, lista] {
            if (lista->topLevelItemCount() > 0 && lista->currentItem())
                BorraTelefono(rol);
        });
    }

    // Button pictures by name; a missing picture leaves the caption alone.
    const struct {
        QPushButton* boton;
        const char* imagen;
    } dibujos[] = {{BCancelar, "bcancel"},       {BAnterior, "barrowleft"},       {BSiguiente, "barrowright"},
                   {BFinalizar, "bok"},          {BPrint, "bprint"},              {BAgregarContacto, "bdbinsert"},
                   {BAgregarAlerta, "bdbinsert"}, {BAgregarInfo, "bdbinsert"},     {BNuevoPunto, "bdbinsert"},
                   {BEditarContacto, "bdbedit"},  {BEditarAlerta, "bdbedit"},       {BEditarInfo, "bdbedit"},
                   {BEliminarContacto, "bdbdelete"}, {BEliminarAlerta, "bdbdelete"}, {BEliminarInfo, "bdbdelete"},
                   {BBorrarPunto, "bdbdelete"},   {BCalendario, "bplanner"}};
    for (const auto& x : dibujos) {
        QPixmap p;
        if (CargarImagen(p, QString::fromLatin1(x.imagen)))
            x.boton->setIcon(QIcon(p));
    }
    TraducirFormulario(this);
    // Inheriting the general and client calendars needs both calendar tables.
    bool calendarios = false;
    // A database that is closed or fails counts as having no calendar tables: the box ends up
    // disabled and unticked, and the wizard still opens.
    try {
        QSqlDatabase db = ConexionPrincipal();
        calendarios = db.isOpen() && ExisteTabla(db, QStringLiteral("CALENDAR")) && ExisteTabla(db, QStringLiteral("CALTYPES"));
    } catch (const ErrorBaseDatos&) {
        calendarios = false;
    }
    check_calend_cliente->setEnabled(calendarios);
    check_calend_cliente->setChecked(calendarios);
    // Zero marks a new service, which can be finished from the last page only; a positive value
    // opens "Finalizar" on every page.
    servicio = 0;
    grupo = 0;
    const QDateTime hoy(QDate::currentDate(), QTime(0, 0));
    {
        // The two hours are set one after the other, so their signals are blocked to keep anything
        // from reacting to a half-set pair.
        const QSignalBlocker b1(hora_ini);
        const QSignalBlocker b2(hora_fin);
        hora_ini->setDateTime(hoy);
        hora_fin->setDateTime(hoy);
    }
    // Nothing has toggled the box yet, so the group under it has to be matched to its state by
    // hand.
    HabilitarControles(grupo_fin, Check_margenfin->isChecked(), QString());
    grupo_fin->setEnabled(Check_margenfin->isChecked());
    paginas->setCurrentIndex(PagHoras);
    // Setting the index to the page already shown raises no signal, so the navigation buttons are
    // prepared by a direct call.
    paginasPageChanged();
    // Enter in a field must not press "Todos" or another button beside it.
    ProtegerIntro(*this);
}

TFormServicioBR::~TFormServicioBR() = default;

namespace {

const QString kSeccionAsistenteBR = QStringLiteral("asistentebr");

}  // namespace

// Loads the dialog's position and the user's last margins, intervals and modes. An empty path
// turns the feature off, and GuardarValores then writes nothing either. A key that is absent
// leaves its control as it was, because the current value is passed as the default.
void TFormServicioBR::RestaurarValores(const QString& rutaIni)
{
    rutaIni_ = rutaIni;
    if (rutaIni_.isEmpty())
        return;
    ArchivoIni ini(rutaIni_);
    ini.cargar();
    const QString& s = kSeccionAsistenteBR;
    RestaurarPosicionVentana(this, ini, s, QSize(620, 480));
    for (QCheckBox* c : {Check_fijo, Check_interv, Check_nocontrol, Check_margenfin, Check_fin_iniciales, Check_fin_todos}) {
        // The handlers are kept silent while the boxes change one by one; the lines after both
        // loops then set the dependent groups from the final state.
        const QSignalBlocker b(c);
        c->setChecked(ini.leerBool(s, c->objectName() + QStringLiteral("_Checked"), c->isChecked()));
    }
    // Each stored number is clamped to the range the control has at this moment: a saved margen of
    // 300 becomes 120 while the maximum is still the one set in the constructor.
    for (QSpinBox* n : {margen, margenfin, interv_fijo, interv_pasados, max_avisos, sep_pet, sep_orden_nc})
        n->setValue(ini.leerEntero(s, n->objectName() + QStringLiteral("_Position"), n->value()));
    HabilitarControles(grupo_fin, Check_margenfin->isChecked(), QString());
    grupo_fin->setEnabled(Check_margenfin->isChecked());
    // "No control" makes contact requests pointless, the same rule Check_fijoClick applies on a
    // click.
    grupo_peticiones->setEnabled(!Check_nocontrol->isChecked());
}

void TFormServicioBR::GuardarValores() const
{
    if (rutaIni_.isEmpty())
        return;
    ArchivoIni ini(rutaIni_);
    // The file is read first and this dialog's keys are then set on top of what it holds.
    ini.cargar();
    const QString& s = kSeccionAsistenteBR;
    GuardarPosicionVentana(this, ini, s);
    for (const QCheckBox* c : {Check_fijo, Check_interv, Check_nocontrol, Check_margenfin, Check_fin_iniciales, Check_fin_todos})
        ini.escribirBool(s, c->objectName() + QStringLiteral("_Checked"), c->isChecked());
    for (const QSpinBox* n : {margen, margenfin, interv_fijo, interv_pasados, max_avisos, sep_pet, sep_orden_nc})
        ini.escribirEntero(s, n->objectName() + QStringLiteral("_Position"), n->value());
    ini.guardar();
}

// Accepting and rejecting both end in done, so the settings are kept after "Cancelar" too. They
// are written before the base class closes the dialog.
void TFormServicioBR::done(int resultado)
{
    GuardarValores();
    QDialog::done(resultado);
}

QSqlDatabase TFormServicioBR::ConexionTelefonos() const
{
    return ConexionPrincipal();
}

// Spontaneous show events come from the window system, for example when a minimised window is
// restored. Loading again at that point would run over what the user has entered.
void TFormServicioBR::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (!e->spontaneous())
        FormShow();
}

// The order matters: the data is loaded before the lists are redrawn, and the hours are dated
// before paginasPageChanged measures the window. AlCargar comes last, so the callback finds the
// form complete.
void TFormServicioBR::FormShow()
{
    BFinalizar->setEnabled(servicio > 0);
    // Spreads the bit mask over the seven boxes; DiasMarcados does the reverse with the same
    // BitDia.
    for (int d = 0; d < 7; ++d)
        Check_dia[d]->setChecked((dias & BitDia(d + 1)) != 0);
    CargarTelefonos();
    CargarPuntos();
    CargarDias();
    RefrescarListas();
    hora_iniChange();
    paginasPageChanged();
    if (AlCargar)
        AlCargar();
}

// Puts both pickers on real dates, starting today. For 22:00 to 06:00 the start is later than the
// end, so noche is set, the end moves to tomorrow and the duration becomes 8 hours. Equal hours
// give no night and a length of zero, which the page checks refuse. tecleado is the field being
// typed in, or null when both may be dated.
void TFormServicioBR::hora_iniChange(const QWidget* tecleado)
{
    // Dating the pickers changes their values, and without the blockers that would call this
    // method again from within itself.
    const QSignalBlocker b1(hora_ini);
    const QSignalBlocker b2(hora_fin);
    // Today is read once, so that both ends rest on the same day even if midnight passes during
    // the call.
    const QDate hoy = QDate::currentDate();
    const QTime ini = hora_ini->time();
    const QTime fin = hora_fin->time();
    noche = ini > fin;
    const QDateTime desde(hoy, ini);
    const QDateTime hasta(noche ? hoy.addDays(1) : hoy, fin);
    // The field being typed in is dated when the typing ends.
    if (hora_ini != tecleado)
        hora_ini->setDateTime(desde);
    if (hora_fin != tecleado)
        hora_fin->setDateTime(hasta);
    // The expected duration always equals the window's length here.
    duracion->setTime(QTime(0, 0).addSecs(int(desde.secsTo(hasta))));
}

// Gives the length as a fraction of a day, from the hours alone and whatever dates the pickers
// carry. For 22:00 to 06:00 that is 1 - 0.9167 + 0.25 = 0.3333, or 8 hours. Equal hours give 1, a
// whole day.
double TFormServicioBR::LongitudVentana() const
{
    const QTime ini = hora_ini->time();
    const QTime fin = hora_fin->time();
    const double a = ini.msecsSinceStartOfDay() / 86400000.0;
    const double b = fin.msecsSinceStartOfDay() / 86400000.0;
    return fin > ini ? b - a : 1.0 - a + b;
}

// Reads the boxes, not the dias field, which is brought up to date only when a caller stores this
// result.
int TFormServicioBR::DiasMarcados() const
{
    int r = 0;
    for (int d = 0; d < 7; ++d)
        if (Check_dia[d]->isChecked())
            r |= BitDia(d + 1);
    return r;
}

// Zero is refused by the page checks, and more than one day makes BFinalizarClick set grupodias.
int TFormServicioBR::NumDiasMarcados() const
{
    int n = 0;
    for (int d = 0; d < 7; ++d)
        n += Check_dia[d]->isChecked() ? 1 : 0;
    return n;
}

// Days run from 1 to 7, and the range is tested first so that any other number gives false instead
// of reading outside the array.
bool TFormServicioBR::DiaMarcado(int dia) const
{
    return dia >= 1 && dia <= 7 && Check_dia[dia - 1]->isChecked();
}

// The stacked widget stays silent when the page does not change, so in that case the preparation
// is called directly and the page is still refreshed.
void TFormServicioBR::IrAPagina(int pagina)
{
    if (paginas->currentIndex() == pagina)
        paginasPageChanged();
    else
        paginas->setCurrentIndex(pagina);
}

// Prepares the page that has just become current: navigation buttons first, then limits, lists or
// text that depend on earlier pages. It also runs without a change of page, so it must stay
// harmless when repeated.
void TFormServicioBR::paginasPageChanged()
{
    const int pg = paginas->currentIndex();
    const int ultima = paginas->count() - 1;
    BSiguiente->setEnabled(pg < ultima);
    BAnterior->setEnabled(pg > 0);
    // A stored service has all its data already and can be finished from any page; a new one has
    // to reach the summary first.
    BFinalizar->setEnabled(servicio > 0 || pg == ultima);
    // Length of the window in whole minutes, from the pickers' date-times.
    const int minutos = int(hora_ini->dateTime().secsTo(hora_fin->dateTime()) / 60);
    switch (pg) {
    case PagContacto:
        mostrarSoloRol(RolContacto);
        break;
    case PagMargenes:
        // The margins cannot exceed the window: 480 minutes allow a margen up to 480 and a
        // margenfin up to 240. qMax keeps the range valid for a very short window, and a value
        // above the new maximum is pulled down by the spin box.
        margen->setMaximum(qMax(margen->minimum(), minutos));
        margenfin->setMaximum(qMax(margenfin->minimum(), minutos / 2));
        HabilitarControles(grupo_fin, Check_margenfin->isChecked(), QString());
        grupo_fin->setEnabled(Check_margenfin->isChecked());
        break;
    case PagControl:
        // The limit comes from margen, whose maximum was set from the window's length on the
        // margins page. It therefore depends on that page having been entered since the hours last
        // changed.
        interv_fijo->setMaximum(qMax(interv_fijo->minimum(), margen->maximum()));
        interv_pasados->setMaximum(qMax(interv_pasados->minimum(), margen->maximum()));
        if (isActiveWindow()) {
            if (Check_fijo->isChecked())
                interv_fijo->setFocus();
            else if (Check_interv->isChecked())
                interv_pasados->setFocus();
        }
        break;
    case PagAlertas:
        mostrarSoloRol(RolAlerta);
        Check_orden_ncClick();
        if (isActiveWindow())
            arbol_alertas->setFocus();
        break;
    case PagInfo: {
        mostrarSoloRol(RolInformacion);
        const QSignalBlocker b1(Check_inicio);
        const QSignalBlocker b2(Check_contactos);
        const QList<int> info = VistaTelefonos(RolInformacion);
        if (!info.isEmpty()) {
            // The two boxes are taken from the first information phone only once; later visits
            // keep what the user has ticked. An infotype of 1 ticks the starts, 2 the contacts and
            // 3 both.
            if (!info_inicializada_) {
                const int t = tTelefonos.at(info.first()).infotype;
                Check_inicio->setChecked(t == 1 || t == 3);
                Check_contactos->setChecked(t == 2 || t == 3);
                info_inicializada_ = true;
            }
        } else {
            // Without information phones there is nothing to read, so the defaults are put back on
            // each visit. The flag is left alone, so the first phone added later can still set the
            // boxes.
            Check_inicio->setChecked(true);
            Check_contactos->setChecked(false);
        }
        break;
    }
    case PagResumen:
        // Written afresh on each visit, so that it reflects changes made after going back to an
        // earlier page.
        GenerarResumen();
        break;
    default:
        break;
    }
}

void TFormServicioBR::mostrarSoloRol(int rol)
{
    // Every list is rebuilt from tTelefonos, so each page shows its role only.
    Q_UNUSED(rol);
    RefrescarListas();
}

// Decides whether the user may go forward from the page, and false keeps it open. It also stores
// results that later steps use: dias and dias_antes from the hours page, iniciales_ from the
// contacts page. Pages without a case of their own pass.
bool TFormServicioBR::comprobarPagina(int pagina)
{
    switch (pagina) {
    case PagHoras: {
        if (nombre->text().trimmed().isEmpty()) {
            MostrarMensaje(TrBR("Falta el nombre del %s.").replace(QStringLiteral("%s"), TrBR("servicio").toLower()), 3, 0);
            return false;
        }
        // Whole date-times are compared; equal hours get the same date from hora_iniChange, so
        // they are caught here.
        if (hora_ini->dateTime() == hora_fin->dateTime()) {
            MostrarMensaje(TrBR("Las horas de inicio y fin son iguales ó incorrectas."), 1, 0);
            return false;
        }
        if (NumDiasMarcados() == 0) {
            MostrarMensaje(TrBR("Debe haber al menos un día seleccionado."), 1, 0);
            return false;
        }
        dias = qint16(DiasMarcados());
        // The question appears only when an earlier set of days exists and differs, and any answer
        // other than 6 stays on the page.
        if (dias_antes > 0 && dias_antes != dias
            && MostrarMensaje(TrBR("Ha cambiado los días para el servicio.") + QStringLiteral("\r\r") + TrBR("¿Está seguro?"), 1, 3) != 6)
            return false;
        // The accepted days become the new reference, so the same change is not asked about again
        // on the next pass or on finishing.
        dias_antes = dias;
        if (hora_ini->time().toString(QStringLiteral("HH:mm:ss")) == QLatin1String("00:00:00")) {
            // A window never starts at midnight exactly: KorCentral would take
            // it for the end of the day before.
            const QSignalBlocker b(hora_ini);
            // The picker still reads 00:00, as seconds are not displayed. A window from 00:00 to
            // 08:00 now measures 28799 seconds, so paginasPageChanged counts 479 whole minutes.
            hora_ini->setTime(QTime(0, 0, 1));
        }
        return true;
    }
    case PagContacto: {
        // Having no contact phone only brings a notice here, because contact points may take their
        // place; the next page refuses when both are missing.
        const QList<int> contactos = VistaTelefonos(RolContacto);
        if (contactos.isEmpty())
            MostrarMensaje(TrBR("No ha especificado ningún teléfono de contacto.\rSi no lo hace, deberá asociar puntos del Control de "
                                "Posición para\rpoder realizar los contactos del servicio.\r\rEs recomendable que haya almenos un "
                                "teléfono de contacto."),
                           0, 0);
        bool inicial = false;
        // Every contact phone is tried on each marked day. The first clash leaves at once, so the
        // lines after the loop run only when all of them fit.
        for (int i : contactos) {
            const TelefonoDefinicion& t = tTelefonos.at(i);
            inicial = inicial || t.initial;
            for (int d = 1; d <= 7; ++d)
                if (DiaMarcado(d) && !TelefonoCompatible(t.tel, d))
                    return false;
        }
        // "Only the initial phones" makes sense only if some contact phone is marked initial. The
        // result is kept in iniciales_ for Check_finClick.
        Check_fin_iniciales->setEnabled(inicial);
        iniciales_ = inicial;
        if (!inicial)
            Check_fin_todos->setChecked(true);
        return true;
    }
    case PagPosicion: {
        // Here the lack of both phones and points is final, since the service would have no means
        // of contact.
        if (VistaTelefonos(RolContacto).isEmpty() && tPuntos.isEmpty()) {
            MostrarMensaje(TrBR("No ha especificado ningún teléfono ni punto de control para\rpoder realizar los contactos del servicio."), 1, 0);
            return false;
        }
        // Points are checked like phones, on each marked day, with the button number passed as
        // text.
        for (int i : VistaPuntos())
            for (int d = 1; d <= 7; ++d)
                if (DiaMarcado(d) && !PuntoCompatible(QString::number(tPuntos.at(i).button), d))
                    return false;
        return true;
    }
    case PagMargenes:
        // The recipients matter only while a final contact is requested; with Check_margenfin off
        // the page passes whatever they hold.
        if (Check_margenfin->isChecked() && !Check_fin_todos->isChecked() && !Check_fin_iniciales->isChecked()) {
            MostrarMensaje(TrBR("Debe especificar a qué teléfonos se manda la petición de margen final."), 3, 0);
            return false;
        }
        return true;
    case PagAlertas:
        // An empty alert list is allowed, but only after a confirmation that returns 6.
        if (VistaTelefonos(RolAlerta).isEmpty()
            && MostrarMensaje(TrBR("No ha especificado ningún teléfono de alertas.\rSi no especifica ninguno, las alertas generadas en "
                                   "este turno se enviarán\ral telefono de alertas por defecto indicado en el programa de control.\r\r"
                                   "Desea continuar de este modo?"),
                              1, 1)
                   != 6)
            return false;
        return true;
    case PagInfo:
        // The question concerns phones that would receive nothing, so it is put only when there is
        // at least one and neither event is ticked.
        if (isActiveWindow() && !VistaTelefonos(RolInformacion).isEmpty() && !Check_inicio->isChecked() && !Check_contactos->isChecked()
            && MostrarMensaje(TrBR("No ha definido ningún evento para notificar al cliente, por lo que los\rteléfonos o emails no "
                                   "recibirán nada.\r\r¿Continuar así?"),
                              1, 1)
                   != 6)
            return false;
        return true;
    default:
        return true;
    }
}

void TFormServicioBR::BSiguienteClick()
{
    const int pg = paginas->currentIndex();
    if (pg >= paginas->count() - 1)
        return;
    // The check runs while the page is still showing, so its messages appear over the fields they
    // speak of. The move itself then triggers the preparation of the next page.
    if (!comprobarPagina(pg))
        return;
    paginas->setCurrentIndex(pg + 1);
}

// Going back is not checked, so a user can leave an incomplete page to correct an earlier one.
void TFormServicioBR::BAnteriorClick()
{
    if (paginas->currentIndex() > 0)
        paginas->setCurrentIndex(paginas->currentIndex() - 1);
}

// A stored service can be finished from any page, without passing the checks of "Siguiente", so
// hours and days are tested again here. Each refusal returns with the dialog still open.
void TFormServicioBR::BFinalizarClick()
{
    if (hora_ini->dateTime() >= hora_fin->dateTime()) {
        MostrarMensaje(TrBR("Las horas de inicio y fin son iguales ó incorrectas."), 1, 0);
        return;
    }
    if (NumDiasMarcados() == 0) {
        MostrarMensaje(TrBR("Debe haber al menos un día seleccionado."), 1, 0);
        return;
    }
    // More than one marked day makes the service a group of days; this is set before AlGuardar
    // runs, together with dias.
    grupodias = NumDiasMarcados() > 1;
    dias = qint16(DiasMarcados());
    if (dias_antes > 0 && dias_antes != dias
        && MostrarMensaje(TrBR("Ha cambiado los días para el servicio.") + QStringLiteral("\r\r") + TrBR("¿Está seguro?"), 1, 3) != 6)
        return;
    // Called without a field, it dates both pickers, including one skipped while it was being
    // typed in, so AlGuardar finds dates, noche and duration in agreement.
    hora_iniChange();
    bool permitido = false;
    try {
        // A database error during the access check is shown and counts as a refusal, so nothing is
        // saved.
        permitido = ComprobarAccesoAdministrador(ConexionPrincipal(), false);
    } catch (const ErrorBaseDatos& e) {
        MostrarMensaje(e.texto(), 3, 0);
        permitido = false;
    }
    // AlGuardar runs only for a permitted user, and its false keeps the dialog open with the data
    // in place. Without a callback the dialog simply accepts.
    if (permitido && (!AlGuardar || AlGuardar()))
        accept();
}

// Makes the three boxes exclude each other. Requests are enabled first and disabled again only
// when "no control" ends up ticked, so leaving that mode by any route brings the group back.
void TFormServicioBR::Check_fijoClick(QCheckBox* caja, bool marcado)
{
    HabilitarControles(grupo_peticiones, true, QString());
    grupo_peticiones->setEnabled(true);
    QCheckBox* otras[2] = {nullptr, nullptr};
    if (caja == Check_fijo)
        otras[0] = Check_interv, otras[1] = Check_nocontrol;
    else if (caja == Check_interv)
        otras[0] = Check_fijo, otras[1] = Check_nocontrol;
    else
        otras[0] = Check_fijo, otras[1] = Check_interv;
    if (caja == Check_nocontrol) {
        if (marcado) {
            for (QCheckBox* o : otras) {
                // The signals of the other boxes are blocked so that unticking them reaches no
                // handler.
                const QSignalBlocker b(o);
                o->setChecked(false);
            }
            grupo_peticiones->setEnabled(false);
        }
        // Clicked off: no mode at all (no periodic control, requests still on).
        return;
    }
    if (!marcado) {
        // A chosen interval mode is only left by choosing another one.
        const QSignalBlocker b(caja);
        // The click has already unticked the box by the time this runs, so it has to be ticked
        // again.
        caja->setChecked(true);
        return;
    }
    // Clicking Check_interv while Check_fijo is on, for example, unticks Check_fijo here and then
    // moves the focus to interv_pasados.
    for (QCheckBox* o : otras) {
        const QSignalBlocker b(o);
        o->setChecked(false);
    }
    if (isActiveWindow())
        (caja == Check_fijo ? interv_fijo : interv_pasados)->setFocus();
}

// Keeps one of the two recipients ticked whatever is clicked. Clicking "all" always leaves it on,
// even if it was on before.
void TFormServicioBR::Check_finClick(QCheckBox* caja)
{
    const QSignalBlocker b1(Check_fin_todos);
    const QSignalBlocker b2(Check_fin_iniciales);
    if (caja == Check_fin_todos) {
        Check_fin_todos->setChecked(true);
        Check_fin_iniciales->setChecked(false);
        return;
    }
    // "Initial only" is honoured when the contacts page found an initial phone; otherwise the
    // choice falls back to "all" on the next line.
    Check_fin_iniciales->setChecked(Check_fin_iniciales->isEnabled() && iniciales_);
    Check_fin_todos->setChecked(!Check_fin_iniciales->isChecked());
}

// Only warns: both boxes may stay off, and comprobarPagina asks again when the page is left.
void TFormServicioBR::Check_inicioClick()
{
    if (!Check_inicio->isChecked() && !Check_contactos->isChecked())
        MostrarMensaje(TrBR("Si no marca alguna de las dos opciones, los teléfonos informativos no tendrán efecto"), 1, 0);
}

// The mask is stored at once, but dias_antes is not touched, so the question about changed days
// still comes when the page is checked.
void TFormServicioBR::BTodosClick()
{
    for (QCheckBox* c : Check_dia)
        c->setChecked(true);
    dias = qint16(DiasMarcados());
}

// Leaves dias at zero for the moment; neither "Siguiente" nor "Finalizar" accepts the form until a
// day is ticked.
void TFormServicioBR::BNingunoClick()
{
    for (QCheckBox* c : Check_dia)
        c->setChecked(false);
    dias = qint16(DiasMarcados());
}

// A callback in AbrirCalendario replaces the usual calendar editor. Either one receives the whole
// form.
void TFormServicioBR::BCalendarioClick()
{
    if (AbrirCalendario) {
        AbrirCalendario(*this);
        return;
    }
    EditarCalendarioServicioBR(*this);
}

// ---- Overlap checks ------------------------------------------------------------

namespace {

// Gathers what the overlap checks need from the form as it stands. The hours go without dates, so
// noche is what tells them that the window passes midnight, and it has to be current.
VentanaSolape VentanaAsistenteBR(const TFormServicioBR& f)
{
    VentanaSolape v;
    v.inicio = f.hora_ini->time();
    v.fin = f.hora_fin->time();
    v.noche = f.noche;
    v.servicio = f.servicio;
    v.grupo = f.grupo;
    return v;
}

}  // namespace

// The day is the weekday number from 1 to 7 on which the window starts. Night windows go through
// TelefonoCompatibleNoche; both routes end in the same check.
bool TFormServicioBR::TelefonoCompatible(const QString& telefono, int dia)
{
    if (noche)
        return TelefonoCompatibleNoche(telefono, dia);
    return TelefonoCompatibleBR(ConexionPrincipal(), telefono, dia, VentanaAsistenteBR(*this));
}

bool TFormServicioBR::TelefonoCompatibleNoche(const QString& telefono, int dia)
{
    VentanaSolape v = VentanaAsistenteBR(*this);
    // Set outright, so that a direct call checks the phone as a night window whatever the form's
    // own flag says.
    v.noche = true;
    return TelefonoCompatibleBR(ConexionPrincipal(), telefono, dia, v);
}

// Points need no separate night method: the window built from the form already carries noche.
bool TFormServicioBR::PuntoCompatible(const QString& punto, int dia)
{
    return PuntoCompatibleBR(ConexionPrincipal(), punto, dia, VentanaAsistenteBR(*this));
}

}  // namespace gestor
