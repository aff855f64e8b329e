// The options window of the activity reports and the main window's two
// entries to it.
#include "korgestor/shell/form_main_gestor.h"
#include "korgestor/shell/informes_gestor.h"
#include "korgestor/shell/utilidades_gestor.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/dialogos_ficheros.h"
#include "shared/estado.h"
#include "shared/exportar_excel.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QStandardItem>
#include <QStandardItemModel>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace gestor {

namespace {

// Builds an exclusive set of radio buttons in which each id equals the position of its text. The
// rest of the window relies on that: checkedId is handed on as the report type or output and is
// what the ini file stores. The list must hold at least one text, because button(0) is used
// without a test.
QButtonGroup* GrupoRadiosInformes(QWidget* padre, QVBoxLayout* l, const QStringList& textos)
{
    auto* g = new QButtonGroup(padre);
    for (int i = 0; i < textos.size(); ++i) {
        auto* r = new QRadioButton(textos[i], padre);
        // The name is the parent's object name plus the position, such as rg_informe0, so the
        // caller has to name the box before calling this.
        r->setObjectName(padre->objectName() + QString::number(i));
        // The explicit id matters: without it QButtonGroup hands out negative ids and the
        // comparisons on checkedId would no longer work.
        g->addButton(r, i);
        l->addWidget(r);
    }
    // One button is checked from the start, so checkedId does not return -1 for "none".
    g->button(0)->setChecked(true);
    return g;
}

// The object name is passed as Latin-1 text and repeats the member's name. The initial tick is set
// before the constructor connects signals, so it runs no handler.
QCheckBox* CasillaInformes(QWidget* padre, const char* nombre, const QString& texto, bool marcada)
{
    auto* c = new QCheckBox(texto, padre);
    c->setObjectName(QString::fromLatin1(nombre));
    c->setChecked(marcada);
    return c;
}

// Section shared by RestaurarOpciones and GuardarOpciones. Both must use the same text, otherwise
// saved options are not found again.
const QString kSeccionInformes = QStringLiteral("informes\\");

}  // namespace

// Creates the controls, gives them their defaults and connects the signals last. The enabled
// states and Separador are not settled here: the opener fills the lists and the public fields,
// then calls FormShow to bring them into line.
TFormInformes::TFormInformes(bool brenvia, QWidget* propietario) : QDialog(propietario), brenvia_(brenvia)
{
    setObjectName(QStringLiteral("TFormInformes"));
    setWindowTitle(TextoTraducido(QStringLiteral("Informes de %s")).replace(QStringLiteral("%s"), titulo_aplicacion));
    auto* vl = new QVBoxLayout(this);
    auto* arriba = new QHBoxLayout;
    auto* gi = new QGroupBox(TextoTraducido(QStringLiteral("Elija el tipo de informe")), this);
    gi->setObjectName(QStringLiteral("rg_informe"));
    auto* gil = new QVBoxLayout(gi);
    QStringList tipos;
    // The seven types get the ids 0 to 6. rg_informeClick decides by these numbers which options
    // apply, so a new or moved type needs its ranges checked there.
    for (int i = 0; i < 7; ++i)
        tipos << TextoTipoInforme(i);
    rg_informe = GrupoRadiosInformes(gi, gil, tipos);
    arriba->addWidget(gi);
    auto* ge = new QGroupBox(TextoTraducido(QStringLiteral("Destino del informe")), this);
    ge->setObjectName(QStringLiteral("rg_exportar"));
    auto* gel = new QVBoxLayout(ge);
    // The order of the four texts produces the ids compared with kSalidaExcel, kSalidaHTML and
    // kSalidaTexto. Moving one would select another output.
    rg_exportar = GrupoRadiosInformes(ge, gel,
                                      {TextoTraducido(QStringLiteral("Informe")), TextoTraducido(QStringLiteral("Exportar a Excel")),
                                       TextoTraducido(QStringLiteral("Exportar a HTML")), TextoTraducido(QStringLiteral("Exportar a texto"))});
    auto* lsep = new QLabel(TextoTraducido(QStringLiteral("Separador (sólo Texto)")), ge);
    lsep->setObjectName(QStringLiteral("label_separador"));
    gel->addWidget(lsep);
    ComboSeparador = new QComboBox(ge);
    ComboSeparador->setObjectName(QStringLiteral("ComboSeparador"));
    // The positions are tied to the switch in ComboSeparadorChange and to the upper limit 4 in
    // RestaurarOpciones. A sixth separator needs a change in both.
    ComboSeparador->addItems({QStringLiteral("TAB"), QStringLiteral("ESPACE"), QStringLiteral(";"), QStringLiteral(","), QStringLiteral("#")});
    gel->addWidget(ComboSeparador);
    arriba->addWidget(ge);
    vl->addLayout(arriba);

    auto* g = new QGridLayout;
    int fila = 0;
    g->addWidget(new QLabel(TextoTraducido(QStringLiteral("Desde")), this), fila, 0);
    dia_ini = new QDateEdit(this);
    dia_ini->setObjectName(QStringLiteral("dia_ini"));
    dia_ini->setCalendarPopup(true);
    hora_ini = new QTimeEdit(this);
    hora_ini->setObjectName(QStringLiteral("hora_ini"));
    hora_ini->setDisplayFormat(QStringLiteral("HH:mm"));
    g->addWidget(dia_ini, fila, 1);
    g->addWidget(hora_ini, fila, 2);
    ++fila;
    g->addWidget(new QLabel(TextoTraducido(QStringLiteral("Hasta")), this), fila, 0);
    dia_fin = new QDateEdit(this);
    dia_fin->setObjectName(QStringLiteral("dia_fin"));
    dia_fin->setCalendarPopup(true);
    hora_fin = new QTimeEdit(this);
    hora_fin->setObjectName(QStringLiteral("hora_fin"));
    hora_fin->setDisplayFormat(QStringLiteral("HH:mm"));
    g->addWidget(dia_fin, fila, 1);
    g->addWidget(hora_fin, fila, 2);
    Check_Todoeldia = CasillaInformes(this, "Check_Todoeldia", TextoTraducido(QStringLiteral("Dias completos")), true);
    g->addWidget(Check_Todoeldia, fila, 3);
    ++fila;
    cbTurnos = new QComboBox(this);
    cbTurnos->setObjectName(QStringLiteral("cbTurnos"));
    // The index itself is the scope: 0 the selected service, 1 the selected client, 2 the active
    // services, 3 all services. It goes unchanged into the options and the ini file.
    cbTurnos->addItems({TextoTraducido(QStringLiteral("Sólo el servicio seleccionado")), TextoTraducido(QStringLiteral("Sólo el cliente seleccionado")),
                        TextoTraducido(QStringLiteral("Sólo los servicios activos")), TextoTraducido(QStringLiteral("Todos los servicios"))});
    g->addWidget(cbTurnos, fila, 0, 1, 2);
    lSeleccionado = new QLabel(this);
    lSeleccionado->setObjectName(QStringLiteral("lSeleccionado"));
    g->addWidget(lSeleccionado, fila, 2, 1, 2);
    ++fila;
    Check_otrosgrupo = CasillaInformes(this, "Check_otrosgrupo", TextoTraducido(QStringLiteral("Incluir otros servicios del grupo")), true);
    g->addWidget(Check_otrosgrupo, fila, 0, 1, 2);
    ++fila;
    g->addWidget(new QLabel(TextoTraducido(QStringLiteral("Delegaciones")), this), fila, 0);
    combo_deleg = new QComboBox(this);
    combo_deleg->setObjectName(QStringLiteral("combo_deleg"));
    g->addWidget(combo_deleg, fila, 1);
    g->addWidget(new QLabel(TextoTraducido(QStringLiteral("Zonas")), this), fila, 2);
    combo_zona = new QComboBox(this);
    combo_zona->setObjectName(QStringLiteral("combo_zona"));
    // The first entry carries an empty QVariant, so choosing it leaves the zone in the options
    // without a value. The province and alternative code lists below start the same way.
    combo_zona->addItem(QStringLiteral("(") + TextoTraducido(QStringLiteral("Todas")) + QStringLiteral(")"), QVariant());
    g->addWidget(combo_zona, fila, 3);
    ++fila;
    g->addWidget(new QLabel(TextoTraducido(QStringLiteral("Provincia")), this), fila, 0);
    combo_provincia = new QComboBox(this);
    combo_provincia->setObjectName(QStringLiteral("combo_provincia"));
    combo_provincia->addItem(QStringLiteral("(") + TextoTraducido(QStringLiteral("Todas")) + QStringLiteral(")"), QVariant());
    g->addWidget(combo_provincia, fila, 1);
    label_codalt = new QLabel(TextoTraducido(QStringLiteral("Cod. alt.")), this);
    label_codalt->setObjectName(QStringLiteral("label_codalt"));
    g->addWidget(label_codalt, fila, 2);
    combo_codalt = new QComboBox(this);
    combo_codalt->setObjectName(QStringLiteral("combo_codalt"));
    combo_codalt->addItem(QStringLiteral("(") + TextoTraducido(QStringLiteral("Todos")) + QStringLiteral(")"), QVariant());
    g->addWidget(combo_codalt, fila, 3);
    ++fila;
    g->addWidget(new QLabel(TextoTraducido(QStringLiteral("Filtrar terminal")), this), fila, 0);
    filtro_terminal = new QComboBox(this);
    filtro_terminal->setObjectName(QStringLiteral("filtro_terminal"));
    g->addWidget(filtro_terminal, fila, 1);
    g->addWidget(new QLabel(TextoTraducido(QStringLiteral("Filtrar teléfono")), this), fila, 2);
    filtro_tel = new QLineEdit(this);
    filtro_tel->setObjectName(QStringLiteral("filtro_tel"));
    g->addWidget(filtro_tel, fila, 3);
    ++fila;
    Check_agrupar = CasillaInformes(this, "Check_agrupar", TextoTraducido(QStringLiteral("Agrupar por servicio")), true);
    Check_numtel = CasillaInformes(this, "Check_numtel", TextoTraducido(QStringLiteral("Mostrar números de teléfonos")), true);
    Check_his_ops = CasillaInformes(this, "Check_his_ops", TextoTraducido(QStringLiteral("Mostrar datos de los trabajadores")), true);
    check_salto = CasillaInformes(this, "check_salto", TextoTraducido(QStringLiteral("Salto de página")), true);
    g->addWidget(Check_agrupar, fila, 0);
    g->addWidget(Check_numtel, fila, 1);
    g->addWidget(Check_his_ops, fila, 2);
    g->addWidget(check_salto, fila, 3);
    vl->addLayout(g);

    auto* botones = new QHBoxLayout;
    botones->addStretch();
    BOk = new QPushButton(TextoTraducido(QStringLiteral("Ok")), this);
    BOk->setObjectName(QStringLiteral("BOk"));
    BCancel = new QPushButton(TextoTraducido(QStringLiteral("Cancelar")), this);
    BCancel->setObjectName(QStringLiteral("BCancel"));
    botones->addWidget(BOk);
    botones->addWidget(BCancel);
    vl->addLayout(botones);

    // Defaults: the current month up to today, whole days.
    const QDate hoy = QDate::currentDate();
    // Opened on the 17th, the range runs from the 1st to the 17th. Stored dates may replace both
    // ends later, in RestaurarOpciones.
    dia_ini->setDate(QDate(hoy.year(), hoy.month(), 1));
    dia_fin->setDate(hoy);
    cbTurnos->setCurrentIndex(3);
    // With brenvia_ set these three filters stay disabled. rg_informeClick repeats the condition,
    // since it enables them again whenever the type changes.
    for (QWidget* w : std::initializer_list<QWidget*>{combo_zona, combo_provincia, combo_codalt})
        w->setEnabled(!brenvia_);

    // Connected after the defaults, so setting those ran no handler. idClicked reports user clicks
    // and not setChecked, while currentIndexChanged and toggled also fire for changes made by
    // code; that difference is why FormShow has to call the handlers itself.
    connect(rg_informe, &QButtonGroup::idClicked, this, &TFormInformes::rg_informeClick);
    connect(rg_exportar, &QButtonGroup::idClicked, this, &TFormInformes::rg_exportarClick);
    connect(cbTurnos, &QComboBox::currentIndexChanged, this, &TFormInformes::cbTurnosChange);
    connect(Check_Todoeldia, &QCheckBox::toggled, this, &TFormInformes::Check_TodoeldiaClick);
    connect(ComboSeparador, &QComboBox::currentIndexChanged, this, &TFormInformes::ComboSeparadorChange);
    connect(filtro_terminal, &QComboBox::currentIndexChanged, this, &TFormInformes::ComboSeparadorChange);
    connect(BOk, &QPushButton::clicked, this, &TFormInformes::BOkClick);
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormInformes::CargarTerminales()
{
    filtro_terminal->clear();
    filtro_terminal->addItem(TextoTraducido(QStringLiteral("Todos")));
    try {
        QSqlQuery q = Ejecutar(ConexionPrincipal(), QStringLiteral("select distinct tel from br_terms where tel is not null order by tel"));
        while (Siguiente(q))
            filtro_terminal->addItem(TextoBD(q.value(0)));
    } catch (const std::exception&) {
        // Without the terminals table the list offers "Todos" only.
    }
}

// Runs the handlers once for the values now in the controls. It has to be called after the lists,
// the stored options and the selected client and service are in place, as restoring a radio button
// by code does not trigger its click handler.
void TFormInformes::FormShow()
{
    rg_informeClick();
    rg_exportarClick();
    cbTurnosChange();
    Check_TodoeldiaClick();
    if (ComboSeparador->currentIndex() < 0)
        ComboSeparador->setCurrentIndex(0);
    // Separador is derived from the combo here too, so it has a value even if the user never
    // touches the list.
    ComboSeparadorChange();
}

// Enables the options that fit the type. Type 0 takes worker data and the page break; types 1 to 3
// take grouping, 1 to 4 phone numbers, and 0 to 3 the scope and the delegation, zone, province and
// code filters. Disabled boxes keep their tick, which Opciones has to allow for.
void TFormInformes::rg_informeClick()
{
    const int t = rg_informe->checkedId();
    Check_otrosgrupo->setEnabled(t >= 1 && t <= 3);
    Check_agrupar->setEnabled(t >= 1 && t <= 3);
    Check_numtel->setEnabled(t >= 1 && t <= 4);
    Check_his_ops->setEnabled(t == 0);
    check_salto->setEnabled(t == 0);
    const bool filtros = t >= 0 && t <= 3;
    // A disabled first radio button is the sign that the window was opened for one service. The
    // scope must then stay locked on that service even though the type would allow a choice.
    cbTurnos->setEnabled(filtros && rg_informe->button(0)->isEnabled());
    combo_deleg->setEnabled(filtros);
    combo_zona->setEnabled(filtros && !brenvia_);
    combo_codalt->setEnabled(filtros && !brenvia_);
    combo_provincia->setEnabled(filtros && !brenvia_);
    // Has to come last: it settles Check_otrosgrupo from the scope and the day group as well as
    // from the type.
    cbTurnosChange();
}

void TFormInformes::rg_exportarClick()
{
    ComboSeparador->setEnabled(rg_exportar->checkedId() == kSalidaTexto);
    // The label is not kept in a member but looked up by its object name and used without a test,
    // so the name given in the constructor must not change.
    findChild<QLabel*>(QStringLiteral("label_separador"))->setEnabled(rg_exportar->checkedId() == kSalidaTexto);
}

// Shows the name of the selected service or client for scopes 0 and 1 and hides it for the others.
// It also decides whether the rest of the service's group can be included.
void TFormInformes::cbTurnosChange()
{
    const int a = cbTurnos->currentIndex();
    lSeleccionado->setVisible(a == 0 || a == 1);
    // For scopes 2 and 3 the client's name is written as well, but the label is hidden by then.
    lSeleccionado->setText(TextoTraducido(QStringLiteral("Seleccionado")) + QStringLiteral(": ") + (a == 0 ? nombreServicio : nombreCliente));
    const int t = rg_informe->checkedId();
    // Dynamic property set by AbrirInformesGestor when the service has a day group above 0. If it
    // was not set, the value reads as false and the box stays disabled.
    const bool aplicable = Check_otrosgrupo->property("aplicable").toBool();
    // With scope 0 and a service in day group 5, type 2 enables the box and type 5 disables it. In
    // the window opened for one service the type no longer matters, because its buttons are
    // disabled.
    Check_otrosgrupo->setEnabled(a == 0 && aplicable && (t <= 3 || !rg_informe->button(0)->isEnabled()));
}

// Ticking the box overwrites both times with a whole day; the previous times are not remembered.
// Unticking only opens the fields for editing, with the whole-day values still in them.
void TFormInformes::Check_TodoeldiaClick()
{
    const bool todo = Check_Todoeldia->isChecked();
    hora_ini->setEnabled(!todo);
    hora_fin->setEnabled(!todo);
    if (todo) {
        hora_ini->setTime(QTime(0, 0, 0));
        // The seconds make the range reach the end of the last minute: 23:59:00 would leave out
        // what happens after it.
        hora_fin->setTime(QTime(23, 59, 59));
    }
}

// Translates the position in the list into the character passed to the report. Index 0 and an
// empty selection (-1) both fall to the default, the tab.
void TFormInformes::ComboSeparadorChange()
{
    switch (ComboSeparador->currentIndex()) {
    case 1:
        Separador = QLatin1Char(' ');
        break;
    case 2:
        Separador = QLatin1Char(';');
        break;
    case 3:
        Separador = QLatin1Char(',');
        break;
    case 4:
        Separador = QLatin1Char('#');
        break;
    default:
        Separador = QLatin1Char('\t');
        break;
    }
}

// Refuses choices that cannot be carried out and keeps the window open with its settings, so the
// user can correct them. accept is reached when both tests pass.
void TFormInformes::BOkClick()
{
    // excel is filled in by the opener from ExcelInstalado; the window does not look for the
    // program itself.
    if (rg_exportar->checkedId() == kSalidaExcel && !excel) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Excel no está instalado en este equipo.")), 1, 0);
        return;
    }
    if (cbTurnos->currentIndex() == 0 && servicio <= 0) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Ningún servicio seleccionado.")), 1, 0);
        return;
    }
    accept();
}

// Turns the controls into plain values for the report. The general rule is that a disabled control
// counts as not chosen, since it may still hold an old tick or index. porServicio is not set here;
// the caller adds it.
OpcionesInforme TFormInformes::Opciones() const
{
    OpcionesInforme o;
    o.brenvia = brenvia_;
    o.tipo = rg_informe->checkedId();
    // Dates and times are joined into full moments. With whole days, the 1st to the 17th becomes
    // the 1st at 00:00:00 to the 17th at 23:59:59.
    o.desde = QDateTime(dia_ini->date(), hora_ini->time());
    o.hasta = QDateTime(dia_fin->date(), hora_fin->time());
    o.ambito = cbTurnos->currentIndex();
    o.ambitoHabilitado = cbTurnos->isEnabled();
    o.servicio = servicio;
    o.cliente = cliente;
    o.daysgroup = daysgroup;
    o.otrosGrupo = Check_otrosgrupo->isEnabled() && Check_otrosgrupo->isChecked();
    // Index 0 stands in both for a disabled list and for an empty one, whose currentIndex is -1.
    o.indiceDelegacion = combo_deleg->isEnabled() ? qMax(0, combo_deleg->currentIndex()) : 0;
    o.delegacion = combo_deleg->currentText();
    // A disabled filter leaves its field as OpcionesInforme initialises it. The same holds for the
    // province and the code below.
    if (combo_zona->isEnabled())
        o.zona = combo_zona->currentData();
    if (combo_provincia->isEnabled())
        o.provincia = combo_provincia->currentData().toString();
    if (combo_codalt->isEnabled())
        o.codalt = combo_codalt->currentData().toString();
    o.terminal = filtro_terminal->currentIndex() > 0 ? filtro_terminal->currentText() : QString();
    o.telefono = filtro_tel->text().trimmed();
    o.agrupar = Check_agrupar->isEnabled() && Check_agrupar->isChecked();
    o.numtel = Check_numtel->isChecked();
    o.hisOps = Check_his_ops->isEnabled() && Check_his_ops->isChecked();
    o.salto = check_salto->isEnabled() && check_salto->isChecked();
    o.salida = rg_exportar->checkedId();
    return o;
}

// Applies the stored options over the constructor's defaults. combo_deleg must be filled first,
// because its index is checked against the number of entries. The zone, province, code, terminal
// and phone filters and check_salto are not stored, so they do not come back. FormShow must
// follow.
void TFormInformes::RestaurarOpciones(const QString& ruta)
{
    ArchivoIni ini(ruta);
    ini.cargar();
    const QString s = kSeccionInformes;
    // Centred at the size its controls need: a smaller first size would grow
    // at the first show and push the buttons past the screen's bottom edge.
    if (layout())
        layout()->activate();
    RestaurarPosicionVentana(this, ini, s, sizeHint().expandedTo(minimumSizeHint()));
    // button returns null for an id outside the group, so a stored 9 changes nothing and the first
    // type stays checked.
    if (QAbstractButton* b = rg_informe->button(ini.leerEntero(s, QStringLiteral("rg_informe.ItemIndex"), 0)))
        b->setChecked(true);
    const int deleg = ini.leerEntero(s, QStringLiteral("combo_deleg.ItemIndex"), 0);
    // The list can be shorter than when the index was saved: a stored 5 with three entries is
    // ignored.
    if (deleg >= 0 && deleg < combo_deleg->count())
        combo_deleg->setCurrentIndex(deleg);
    // Out-of-range values are pulled to the nearest end, so 7 becomes 3 and -1 becomes 0; a
    // missing key gives 3, the whole list of services.
    cbTurnos->setCurrentIndex(qBound(0, ini.leerEntero(s, QStringLiteral("cbTurnos.ItemIndex"), 3), 3));
    // Text that is not an ISO date yields an invalid QDate, and the field keeps the date it had.
    // The lambda for times follows the same rule.
    const auto fecha = [&](const QString& k, QDateEdit* e) {
        const QDate d = QDate::fromString(ini.leer(s, k), Qt::ISODate);
        if (d.isValid())
            e->setDate(d);
    };
    const auto hora = [&](const QString& k, QTimeEdit* e) {
        const QTime t = QTime::fromString(ini.leer(s, k), Qt::ISODate);
        if (t.isValid())
            e->setTime(t);
    };
    fecha(QStringLiteral("dia_ini.Date"), dia_ini);
    hora(QStringLiteral("hora_ini.Time"), hora_ini);
    fecha(QStringLiteral("dia_fin.Date"), dia_fin);
    hora(QStringLiteral("hora_fin.Time"), hora_fin);
    // If this stays ticked, the restored times do not last: Check_TodoeldiaClick, called by
    // FormShow, replaces them with the whole day. They count when the stored value is false.
    Check_Todoeldia->setChecked(ini.leerBool(s, QStringLiteral("Check_Todoeldia.Checked"), true));
    if (QAbstractButton* b = rg_exportar->button(ini.leerEntero(s, QStringLiteral("rg_exportar.ItemIndex"), 0)))
        b->setChecked(true);
    ComboSeparador->setCurrentIndex(qBound(0, ini.leerEntero(s, QStringLiteral("ComboSeparador.ItemIndex"), 0), 4));
    Check_agrupar->setChecked(ini.leerBool(s, QStringLiteral("Check_agrupar.Checked"), true));
    Check_numtel->setChecked(ini.leerBool(s, QStringLiteral("Check_numtel.Checked"), true));
    Check_otrosgrupo->setChecked(ini.leerBool(s, QStringLiteral("Check_otrosgrupo.Checked"), true));
    Check_his_ops->setChecked(ini.leerBool(s, QStringLiteral("Check_his_ops.Checked"), true));
}

// Writes the keys that RestaurarOpciones reads, so a key renamed here must be renamed there. New
// keys have to be written before the guardar call at the end.
void TFormInformes::GuardarOpciones(const QString& ruta) const
{
    ArchivoIni ini(ruta);
    ini.cargar();
    const QString s = kSeccionInformes;
    GuardarPosicionVentana(this, ini, s);
    ini.escribirEntero(s, QStringLiteral("rg_informe.ItemIndex"), rg_informe->checkedId());
    ini.escribirEntero(s, QStringLiteral("combo_deleg.ItemIndex"), combo_deleg->currentIndex());
    ini.escribirEntero(s, QStringLiteral("cbTurnos.ItemIndex"), cbTurnos->currentIndex());
    // ISO text does not depend on the user's regional format and is what the restoring side
    // parses. For times it includes the seconds, so 23:59:59 survives.
    ini.escribir(s, QStringLiteral("dia_ini.Date"), dia_ini->date().toString(Qt::ISODate));
    ini.escribir(s, QStringLiteral("hora_ini.Time"), hora_ini->time().toString(Qt::ISODate));
    ini.escribir(s, QStringLiteral("dia_fin.Date"), dia_fin->date().toString(Qt::ISODate));
    ini.escribir(s, QStringLiteral("hora_fin.Time"), hora_fin->time().toString(Qt::ISODate));
    ini.escribirBool(s, QStringLiteral("Check_Todoeldia.Checked"), Check_Todoeldia->isChecked());
    ini.escribirEntero(s, QStringLiteral("rg_exportar.ItemIndex"), rg_exportar->checkedId());
    ini.escribirEntero(s, QStringLiteral("ComboSeparador.ItemIndex"), ComboSeparador->currentIndex());
    ini.escribirBool(s, QStringLiteral("Check_agrupar.Checked"), Check_agrupar->isChecked());
    ini.escribirBool(s, QStringLiteral("Check_numtel.Checked"), Check_numtel->isChecked());
    ini.escribirBool(s, QStringLiteral("Check_otrosgrupo.Checked"), Check_otrosgrupo->isChecked());
    ini.escribirBool(s, QStringLiteral("Check_his_ops.Checked"), Check_his_ops->isChecked());
    ini.guardar();
}

namespace {

// The options window, filled from the main window; runs the report on OK.
void AbrirInformesGestor(TFormMain& w, bool porServicio)
{
    // The order below matters. Lists are filled before stored indexes are applied, the client and
    // service are known before the labels are built, and FormShow comes after every change to the
    // controls and before the dialog runs.
    TFormInformes f(w.Brenvia(), &w);
    // Copied in the same order, so indiceDelegacion means the same entry here as in the main
    // window's list.
    for (int i = 0; i < w.Combo_deleg->count(); ++i)
        f.combo_deleg->addItem(w.Combo_deleg->itemText(i));
    f.combo_deleg->setCurrentIndex(0);
    f.CargarTerminales();
    f.excel = ExcelInstalado();
    QSqlDatabase db = ConexionPrincipal();
    // In the other case the three lists keep just their "all" entry, matching their disabled
    // state.
    if (!w.Brenvia()) {
        // The queries share one try block: if the zones fail, the lists after them are not loaded
        // either. The alert does not stop the window from opening.
        try {
            QSqlQuery q = Ejecutar(db, QStringLiteral("select code, name\nfrom zones\norder by name"));
            // The zone shows its name and carries its code. Provinces and alternative codes carry
            // their own text, because that text is the filter value.
            while (Siguiente(q))
                f.combo_zona->addItem(TextoBD(q.value(1)), q.value(0));
            QSqlQuery p = Ejecutar(db, QStringLiteral("select name\nfrom states\norder by name"));
            while (Siguiente(p))
                f.combo_provincia->addItem(TextoBD(p.value(0)), TextoBD(p.value(0)));
            QSqlQuery a = Ejecutar(db, QStringLiteral("select distinct altcode\nfrom clients\nwhere altcode > ''\norder by altcode"));
            while (Siguiente(a))
                f.combo_codalt->addItem(TextoBD(a.value(0)), TextoBD(a.value(0)));
            const QString etiqueta = TextoBD(ValorUnico(db, QStringLiteral("select caltcode from configqx")));
            if (!etiqueta.isEmpty())
                f.label_codalt->setText(etiqueta);
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en las listas del filtro de informes:\r") + QString::fromUtf8(e.what()));
        }
    }
    f.cliente = w.ClienteActual();
    f.servicio = w.ServicioActual();
    // Takes the names from the tree's model. The service is searched among the client's child rows
    // by its code; if those rows are not there, its name waits for the query below.
    if (const QModelIndex c = w.modelo_clientes->IndiceCliente(f.cliente); f.cliente > 0 && c.isValid()) {
        f.nombreCliente = c.data().toString();
        for (int k = 0; k < w.modelo_clientes->rowCount(c); ++k) {
            const QModelIndex s = w.modelo_clientes->index(k, 0, c);
            if (s.data(TFormMain::RolCodigo).toInt() == f.servicio)
                f.nombreServicio = s.data().toString();
        }
    }
    // The database gives the day group and replaces the name found in the tree. Without a row,
    // daysgroup and the name stay as they were.
    if (f.servicio > 0) {
        try {
            QSqlQuery q = Ejecutar(db, QStringLiteral("select daysgroup, servname from br_services where service = ?"), {f.servicio});
            if (Siguiente(q)) {
                f.daysgroup = q.value(0).toInt();
                f.nombreServicio = TextoBD(q.value(1));
            }
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en el grupo de días del servicio:\r") + QString::fromUtf8(e.what()));
        }
    }
    // Must be set before FormShow, whose handlers read it to enable the box.
    f.Check_otrosgrupo->setProperty("aplicable", f.daysgroup > 0);
    const QString ini = TFormMain::RutaIniPrograma();
    // The per-service window starts from the constructor's defaults. It neither reads nor saves
    // the stored options, so its fixed type and scope do not overwrite the user's choices for the
    // general window.
    if (!porServicio)
        f.RestaurarOpciones(ini);
    if (porServicio) {
        // Fixes type 1 and scope 0. Disabling the buttons does more than block clicks:
        // rg_informeClick and cbTurnosChange recognise this mode by it.
        f.rg_informe->button(1)->setChecked(true);
        for (QAbstractButton* b : f.rg_informe->buttons())
            b->setEnabled(false);
        f.cbTurnos->setCurrentIndex(0);
    } else {
        // Starts with the main window's zone when it has one. findData gives -1 if the value is
        // missing and 0 for the "all" entry, so just a result above 0 is worth selecting. The code
        // filter follows the same pattern.
        if (!w.combo_zona->currentData().isNull() && f.combo_zona->findData(w.combo_zona->currentData()) > 0)
            f.combo_zona->setCurrentIndex(f.combo_zona->findData(w.combo_zona->currentData()));
        if (!w.combo_codalt->currentData().toString().isEmpty() && f.combo_codalt->findData(w.combo_codalt->currentData()) > 0)
            f.combo_codalt->setCurrentIndex(f.combo_codalt->findData(w.combo_codalt->currentData()));
    }
    f.FormShow();
    const int r = ServicioDialogos::actual().ejecutar(f);
    // Saved before the result is looked at, so the options and window position are kept after a
    // cancel too.
    if (!porServicio)
        f.GuardarOpciones(ini);
    if (r != QDialog::Accepted)
        return;
    // The dialog is closed but f still exists, and isEnabled does not depend on visibility, so its
    // controls can still be read.
    OpcionesInforme o = f.Opciones();
    o.porServicio = porServicio;
    QString fichero;
    // The other two outputs need no file and go on with an empty name.
    if (o.salida == kSalidaHTML || o.salida == kSalidaTexto) {
        const bool html = o.salida == kSalidaHTML;
        DialogoGuardarFichero(&w, TextoTraducido(QStringLiteral("Fichero de destino")), dir_export, fichero, {},
                              {{html ? QStringLiteral("HTML file") : QStringLiteral("Text file"), html ? QStringLiteral("*.html") : QStringLiteral("*.txt")}});
        if (fichero.isEmpty())
            return;
        const QString ext = html ? QStringLiteral(".html") : QStringLiteral(".txt");
        const QFileInfo fi(fichero);
        // The extension follows the chosen output whatever was typed. completeBaseName drops just
        // the last suffix: "lista.v2.dat" becomes "lista.v2.html" for HTML.
        fichero = fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + ext;
    }
    const QString zona = f.combo_zona->currentText();
    // Override cursors are stacked, so this call and the restore after the report must stay
    // paired.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    EjecutarInforme(o, f.cbTurnos->currentText(), zona, fichero, f.Separador, &w);
    QApplication::restoreOverrideCursor();
}

}  // namespace

// General entry: type and scope are free, and the options stored by the last use are restored.
void BInformesBRClick(TFormMain& w)
{
    AbrirInformesGestor(w, false);
}

// Entry for the service selected in the main window, with type and scope fixed.
void BEventosServClick(TFormMain& w)
{
    AbrirInformesGestor(w, true);
}

}  // namespace gestor
