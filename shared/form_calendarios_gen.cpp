/*
 * Lets the user choose whose calendar to edit and opens the editor for it. Nation, region and town
 * each have a combo and a button, and the choice is repeated in the button's caption; the company
 * has only a button and needs its town configured first. Both routes, AbrirNivel and AbrirEmpresa,
 * end in AbrirEditor, which passes the owner column, its value and the level from 1 to 4. Two
 * static functions, assigned from outside, give the company's town and open its configuration.
 */
#include "shared/form_calendarios_gen.h"

#include "shared/bd.h"
#include "shared/consultas_bd.h"
#include "shared/estilo.h"
#include "shared/form_calendario.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "platform/dialogos.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSqlQuery>
#include <QVBoxLayout>

// Empty until a provider assigns it through the reference; AbrirEmpresa then takes the town as 0,
// that is, not configured.
std::function<int()>& TFormCalendariosGen::MunicipioEmpresa()
{
    static std::function<int()> f;
    return f;
}

std::function<void()>& TFormCalendariosGen::AbrirConfiguracionContratos()
{
    static std::function<void()> f;
    return f;
}

TFormCalendariosGen::TFormCalendariosGen(QSqlDatabase db, QWidget* padre)
    : QDialog(padre), db_(db)
{
    setObjectName(QStringLiteral("FormCalendariosGen"));
    setWindowTitle(QStringLiteral("Calendarios"));
    auto* principal = new QVBoxLayout(this);
    auto* rejilla = new QGridLayout;
    auto nuevoCombo = [this](const char* nombre) {
        auto* c = new QComboBox(this);
        c->setObjectName(QString::fromLatin1(nombre));
        c->setMinimumWidth(220);
        return c;
    };
    combo_nacion = nuevoCombo("combo_nacion");
    combo_comunidad = nuevoCombo("combo_comunidad");
    combo_municipio = nuevoCombo("combo_municipio");
    const char* const nombres[4][2] = {{"BNaciones", "Calendario nacional"},
                                       {"BComunidades", "Calendario por comunidades"},
                                       {"BMunicipios", "Calendario por municipios"},
                                       {"BEmpresa", "Calendario de la empresa"}};
    QComboBox* combos[3] = {combo_nacion, combo_comunidad, combo_municipio};
    for (int i = 0; i < 4; ++i) {
        auto* b = new QPushButton(QString::fromUtf8(nombres[i][1]), this);
        b->setObjectName(QString::fromLatin1(nombres[i][0]));
        botones_[i] = b;
        // The fourth button, the company's, has no combo beside it.
        if (i < 3)
            rejilla->addWidget(combos[i], i, 0);
        rejilla->addWidget(b, i, 1);
    }
    principal->addLayout(rejilla);
    auto* salir = new QPushButton(QStringLiteral("Salir"), this);
    salir->setObjectName(QStringLiteral("BSalir"));
    auto* pie = new QHBoxLayout;
    pie->addStretch(1);
    pie->addWidget(salir);
    pie->addStretch(1);
    principal->addLayout(pie);

    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    // Each level button keeps its caption in its hint; the chosen name is added below it.
    for (QPushButton* b : botones_)
        b->setToolTip(b->text());

    RellenarCombo(combo_nacion, QStringLiteral("select code, name from nations order by name"));
    RellenarCombo(combo_comunidad, QStringLiteral("select code, name from countries order by name"));
    RellenarCombo(combo_municipio, QStringLiteral("select code, name from cities order by name"));
    // Connected after the combos are filled, so filling them does not run ActualizarBoton. Index i
    // opens level i + 1.
    for (int i = 0; i < 3; ++i) {
        QComboBox* c = combos[i];
        QPushButton* b = botones_[i];
        connect(c, &QComboBox::currentIndexChanged, this, [this, c, b](int) { ActualizarBoton(c, b); });
        connect(b, &QPushButton::clicked, this, [this, i] { AbrirNivel(i + 1); });
    }
    connect(botones_[3], &QPushButton::clicked, this, [this] { AbrirEmpresa(); });
    connect(salir, &QPushButton::clicked, this, [this] { close(); });
}

void TFormCalendariosGen::RellenarCombo(QComboBox* combo, const QString& sql)
{
    // Its invalid data is what ActualizarBoton and AbrirNivel test to know that nothing is chosen.
    // It must stay at index 0, where SeleccionarClave falls back.
    combo->addItem(QString(), QVariant());   // nothing chosen
    QSqlQuery q = Ejecutar(db_, sql);
    while (Siguiente(q))
        combo->addItem(q.value(1).toString().trimmed(), q.value(0));
    combo->setCurrentIndex(0);
}

// Compares keys as trimmed text, so the number 12 matches a stored "12 ". The search starts at 1
// to skip the blank entry, and a key not found selects that entry.
void TFormCalendariosGen::SeleccionarClave(QComboBox* combo, const QVariant& clave)
{
    int indice = 0;
    for (int i = 1; i < combo->count(); ++i)
        if (combo->itemData(i).toString().trimmed() == clave.toString().trimmed()) {
            indice = i;
            break;
        }
    combo->setCurrentIndex(indice);
}

// Sets the three combos to the town, its region and its nation; each change of index also
// refreshes the button through its signal. If the lookup fails the combos stay as they were, and
// AbrirEmpresa still opens the editor.
void TFormCalendariosGen::PreseleccionarMunicipio(int municipio)
{
    UbicacionLugar u;
    try {
        u = UbicacionCiudad(db_, municipio);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en UbicacionCiudad:\r") + QString::fromUtf8(e.what()));
        return;
    }
    SeleccionarClave(combo_nacion, u.nacion);
    SeleccionarClave(combo_comunidad, u.comunidad);
    SeleccionarClave(combo_municipio, u.municipio);
}

// Rebuilds the caption from the hint each time, so names do not pile up: "Calendario nacional"
// gains "(España)" on a second line and loses it when the blank entry is chosen.
void TFormCalendariosGen::ActualizarBoton(QComboBox* combo, QPushButton* boton)
{
    QString texto = boton->toolTip();
    if (combo->currentData().isValid())
        texto += QStringLiteral("\r\n(") + combo->currentText() + QLatin1Char(')');
    boton->setText(texto);
}

// The three fields must be set before the dialog runs, because the editor reads them when it is
// first shown. It lives on the stack and is gone when this method returns.
void TFormCalendariosGen::AbrirEditor(const QString& campo, const QString& valor, int tipo, const QString& titulo)
{
    TFormCalendario editor(db_, this);
    editor.campo = campo;
    editor.valor = valor;
    editor.tipo = tipo;
    editor.setWindowTitle(titulo);
    ServicioDialogos::actual().ejecutar(editor);
}

void TFormCalendariosGen::AbrirNivel(int nivel)
{
    static const char* const campos[3] = {"nation", "country", "city"};
    QComboBox* combos[3] = {combo_nacion, combo_comunidad, combo_municipio};
    if (nivel < 1 || nivel > 3)
        return;
    QComboBox* c = combos[nivel - 1];
    // With the blank entry chosen there is no owner to edit, so the button does nothing.
    if (!c->currentData().isValid())
        return;
    AbrirEditor(QString::fromLatin1(campos[nivel - 1]), c->currentData().toString().trimmed(), nivel,
                botones_[nivel - 1]->toolTip() + QStringLiteral(" - ") + c->currentText());
}

void TFormCalendariosGen::AbrirEmpresa()
{
    // A function and not a stored value, because the town is asked for again after the
    // configuration has been opened.
    auto municipio = [] { return MunicipioEmpresa() ? MunicipioEmpresa()() : 0; };
    if (municipio() <= 0) {
        MostrarMensaje(QStringLiteral("Para usar el calendario de empresa debe especificar la ubicación de\r"
                                      "su empresa en la pantalla de configuración."),
                       1, 0);
        if (AbrirConfiguracionContratos())
            AbrirConfiguracionContratos()();
    }
    // If the town is still not set, the company calendar is not opened.
    const int m = municipio();
    if (m <= 0)
        return;
    PreseleccionarMunicipio(m);
    AbrirEditor(QStringLiteral("company"), QStringLiteral("'T'"), 4, botones_[3]->toolTip());
}
