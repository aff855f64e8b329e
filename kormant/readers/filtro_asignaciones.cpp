/*
 * Asks which points or readers an assignment listing should cover and then starts that listing.
 * ListarAsignaciones runs the dialog, switched to readers first when asked, and hands its answer
 * to PrevisualizarAsignaciones. Inside, every click on a radio button goes through r_unoClick,
 * which leaves one choice standing with its own controls enabled. BitBtn1Click checks the input
 * and stores the range before it accepts, and Filtro turns the controls and that stored range into
 * the filter, so Filtro belongs after an accepted dialog.
 */
#include "kormant/readers/filtro_asignaciones.h"

#include "kormant/readers/busqueda_interfaz.h"
#include "kormant/readers/identificacion.h"
#include "platform/dialogos.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace {
// The literals break lines with \r\n while the widgets get plain \n. The parameter is a copy, so
// the replacement leaves the caller's string alone.
QString fpl_Lineas(QString t) { return t.replace(QStringLiteral("\r\n"), QStringLiteral("\n")); }
// A whole number of the text, trimmed.
bool fpl_Entero(const QString& t, qint64& v)
{
    // Empty text, letters or a number beyond 64 bits leave ok false and the result 0, so v is
    // overwritten even on failure: callers have to look at the return value, not at v.
    bool ok = false;
    v = t.trimmed().toLongLong(&ok);
    return ok;
}
}   // namespace

TFormFiltraPuntoLector::TFormFiltraPuntoLector(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormFiltraPuntoLector"));
    setWindowTitle(QStringLiteral("Filtrado de los puntos a listar"));
    auto* raiz = new QVBoxLayout(this);
    Label1 = new QLabel(fpl_Lineas(QStringLiteral("Puede escoger entre verlos todos, un rango determinado, ó \r\nsólo uno. Los rangos se "
                                                  "especifican por los números inicial y \r\nfinal, separados por un guión (p.e. 11-34).")),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    raiz->addWidget(Label1);
    // Carries the choice between points and readers without being shown: ComoLectores checks it
    // and boton_obtener_puntoLectorClick reads it.
    eslector = new QCheckBox(this);
    eslector->setObjectName(QStringLiteral("eslector"));
    eslector->hide();

    auto* rejilla = new QGridLayout;
    r_uno = new QRadioButton(QStringLiteral("Sólo uno"), this);
    r_uno->setObjectName(QStringLiteral("r_uno"));
    r_rango = new QRadioButton(QStringLiteral("Un rango"), this);
    r_rango->setObjectName(QStringLiteral("r_rango"));
    r_todos = new QRadioButton(QStringLiteral("Todos"), this);
    r_todos->setObjectName(QStringLiteral("r_todos"));
    // Qt refuses to uncheck the checked button of an auto-exclusive group, and r_unoClick starts
    // by unchecking all three. Keeping a single choice is therefore the job of r_unoClick.
    for (QRadioButton* r : {r_uno, r_rango, r_todos})
        r->setAutoExclusive(false);
    Edit_uno = new QLineEdit(this);
    Edit_uno->setObjectName(QStringLiteral("Edit_uno"));
    Edit_rango = new QLineEdit(this);
    Edit_rango->setObjectName(QStringLiteral("Edit_rango"));
    boton_obtener_puntoLector = new QPushButton(QStringLiteral("Leer número"), this);
    boton_obtener_puntoLector->setObjectName(QStringLiteral("boton_obtener_puntoLector"));
    boton_obtener_puntoLector->setToolTip(fpl_Lineas(QStringLiteral("Obtener el número de punto \r\ncolocandolo sobre el interface.")));
    // Enter in a text box presses the dialog's first auto-default button; without this line that
    // would be the reading button instead of Ok.
    boton_obtener_puntoLector->setAutoDefault(false);
    rejilla->addWidget(r_uno, 0, 0);
    rejilla->addWidget(Edit_uno, 0, 1);
    rejilla->addWidget(boton_obtener_puntoLector, 0, 2);
    rejilla->addWidget(r_rango, 1, 0);
    rejilla->addWidget(Edit_rango, 1, 1);
    rejilla->addWidget(r_todos, 2, 0);
    raiz->addLayout(rejilla);
    Label2 = new QLabel(fpl_Lineas(QStringLiteral("Puede escribir el número manualmente ó capturarlo a través \r\ndel interfaz.")), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    raiz->addWidget(Label2);

    auto* botones = new QHBoxLayout;
    BitBtn1 = new QPushButton(QStringLiteral("Ok"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn2 = new QPushButton(QStringLiteral("Cancelar"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    botones->addStretch(1);
    botones->addWidget(BitBtn1);
    botones->addWidget(BitBtn2);
    raiz->addLayout(botones);

    // With auto-exclusion off, a click on the button already chosen unchecks it; r_unoClick checks
    // it again, so a choice is always left. That second click also empties both text boxes.
    for (QRadioButton* r : {r_uno, r_rango, r_todos})
        connect(r, &QRadioButton::clicked, this, [this, r] {
            if (!enlazando_)
                r_unoClick(r);
        });
    connect(boton_obtener_puntoLector, &QPushButton::clicked, this, [this] { boton_obtener_puntoLectorClick(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
    TraducirFormulario(this);
    AjustarEstiloFormulario(this);
    // Sets the opening state, a single number, through the same path as a click, so that fonts,
    // enabled boxes and Label2 agree from the start.
    r_unoClick(r_uno);
}

void TFormFiltraPuntoLector::ComoLectores()
{
    eslector->setChecked(true);
    setWindowTitle(QStringLiteral("Filtrado de los lectores a listar"));
}

// Resets everything first and then enables only what the chosen button needs, so no state of the
// previous choice survives, typed text included. Label2, the hint on typing or capturing a number,
// is shown for the single number alone.
void TFormFiltraPuntoLector::r_unoClick(QRadioButton* elegido)
{
    enlazando_ = true;
    for (QRadioButton* r : {r_uno, r_rango, r_todos}) {
        QFont f = r->font();
        f.setBold(false);
        r->setFont(f);
        r->setChecked(false);
    }
    Edit_uno->clear();
    Edit_rango->clear();
    Edit_uno->setEnabled(false);
    Edit_rango->setEnabled(false);
    boton_obtener_puntoLector->setEnabled(false);
    elegido->setChecked(true);
    QFont f = elegido->font();
    f.setBold(true);
    elegido->setFont(f);
    if (elegido == r_uno) {
        Edit_uno->setEnabled(true);
        boton_obtener_puntoLector->setEnabled(true);
        Edit_uno->setFocus();
        Label2->show();
    } else if (elegido == r_rango) {
        Label2->hide();
        Edit_rango->setEnabled(true);
        Edit_rango->setFocus();
    } else {
        Label2->hide();
    }
    enlazando_ = false;
}

void TFormFiltraPuntoLector::boton_obtener_puntoLectorClick()
{
    // Without an open port there is nothing to read from, so the reading form is not even created.
    if (instalacion.PortNum <= 0) {
        MostrarMensaje(TextoTraducido(TextoSinComunicacionInterfaz()), 1, 0);
        return;
    }
    // The form is used as a reader without being run as a dialog here: its mode is set first,
    // BLeerClick does the reading, and the result is picked up from its punto and Label_id.
    TFormObtenerID f(this);
    f.ponerPuntoOlector(eslector->isChecked() ? 1 : 0);
    f.BLeerClick(false);
    // A special point was already reported by the reading itself.
    if (!f.punto.especial.isEmpty())
        return;
    // An empty label means no number was read; what the operator had typed then stays.
    if (!f.Label_id->text().isEmpty())
        Edit_uno->setText(f.Label_id->text());
}

void TFormFiltraPuntoLector::BitBtn1Click()
{
    // Cleared on every attempt, so a range from an earlier rejected try cannot reach Filtro.
    i_rango = 0;
    f_rango = 0;
    const QString incorrecto = TextoTraducido(QStringLiteral("Valor/es incorrecto/s."));
    if (r_rango->isChecked()) {
        const QString t = Edit_rango->text().trimmed();
        if (t.isEmpty())
            return;
        const int guion = t.indexOf(QLatin1Char('-'));
        // For "11-34" the hyphen is at 2, so left(2) gives 11 and mid(3) gives 34. Spaces around
        // either number are trimmed, while "-34" or "11-" leaves an empty half and is refused.
        // Both halves must parse before either is stored.
        if (guion >= 0) {
            qint64 a = 0, b = 0;
            if (!fpl_Entero(t.left(guion), a) || !fpl_Entero(t.mid(guion + 1), b)) {
                MostrarMensaje(incorrecto, 1, 0);
                return;
            }
            i_rango = a;
            f_rango = b;
        }
        accept();
    } else if (r_uno->isChecked()) {
        qint64 v = 0;
        // An empty box returns without a message and the dialog stays open.
        if (Edit_uno->text().trimmed().isEmpty())
            return;
        if (!fpl_Entero(Edit_uno->text(), v)) {
            MostrarMensaje(incorrecto, 1, 0);
            return;
        }
        accept();
    } else if (r_todos->isChecked()) {
        accept();
    }
}

FiltroAsignaciones TFormFiltraPuntoLector::Filtro() const
{
    // The text is parsed again without checking the result: BitBtn1Click accepts a single number
    // only after the same parse has succeeded.
    if (r_uno->isChecked()) {
        qint64 v = 0;
        fpl_Entero(Edit_uno->text(), v);
        return FiltroAsignaciones::Uno(v);
    }
    if (r_rango->isChecked())
        return FiltroAsignaciones::Rango(i_rango, f_rango);
    return {};
}

void ListarAsignaciones(bool lectores, QWidget* padre)
{
    TFormFiltraPuntoLector f(padre);
    if (lectores)
        f.ComoLectores();
    if (ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted)
        return;
    // The noun is translated apart from the sentence and then put in place of %s, so one sentence
    // serves both listings.
    if (!PrevisualizarAsignaciones(lectores, f.Filtro(), padre))
        MostrarMensaje(TextoTraducido(QStringLiteral("No se han encontrado asignaciones para los %s."))
                           .replace(QStringLiteral("%s"), TextoTraducido(lectores ? QStringLiteral("Lectores") : QStringLiteral("Puntos"))),
                       1, 0);
}
