// The Brenvia service wizard offscreen on a real KORSEC database: the page
// checks, the window and its margins, the control modes, the end-control
// recipients, the alert order, the phone dialog and the point picker with
// the overlap checks, the loading of a stored service and the summary.
#include "korgestor/services/form_servicio_br.h"
#include "korgestor/services/tests/base_servicios_prueba.h"
#include "shared/columnas_cifradas.h"
#include "shared/tiempo.h"
#include "tests/support/esperar.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QTest>
#include <QTreeWidget>

#include <memory>

namespace gestor {
namespace {

class AsistenteBR : public BaseServicios, public ::testing::Test {
protected:
    void SetUp() override
    {
        AbrirBase(quorvex::S);
        cliente_ = Cliente(QStringLiteral("Alfa"));
        f_ = std::make_unique<TFormServicioBR>();
        f_->cliente = cliente_;
        f_->label_cliente->setText(QStringLiteral("Alfa"));
        f_->nombre->setText(QStringLiteral("Servicio sin nombre"));
    }
    void TearDown() override
    {
        f_.reset();
        CerrarBase();
    }
    DialogosGuionados& d() { return DialogosGuionados::instancia(); }
    void Ventana(QTime a, QTime b)
    {
        f_->hora_ini->setTime(a);
        f_->hora_fin->setTime(b);
    }
    // Types an entry into the next phone dialog and accepts it.
    void Guion(const QString& numero, const QString& nombre = {}, bool inicial = false)
    {
        d().guiones << [numero, nombre, inicial](QDialog& dlg) {
            auto& t = static_cast<TFormTel&>(dlg);
            t.numero->setText(numero);
            t.nombre->setText(nombre);
            if (t.Check_inicial->isVisible() || t.Check_inicial->isEnabled())
                t.Check_inicial->setChecked(inicial);
            t.BAceptarClick();
            return t.result();
        };
    }
    QStringList Textos(QTreeWidget* a) const
    {
        QStringList r;
        for (int i = 0; i < a->topLevelItemCount(); ++i)
            r << a->topLevelItem(i)->text(0);
        return r;
    }

    int cliente_ = 0;
    std::unique_ptr<TFormServicioBR> f_;
};

TEST_F(AsistenteBR, PaginaDeHorasYVentana)
{
    f_->FormShow();
    EXPECT_FALSE(f_->BFinalizar->isEnabled()) << "a new service is finished from its summary only";

    // Refusals of page 0, one per rule.
    f_->nombre->clear();
    f_->BSiguienteClick();
    EXPECT_EQ(d().ultimoTexto(), "Falta el nombre del servicio.");
    f_->nombre->setText("Ronda");
    f_->BSiguienteClick();
    EXPECT_EQ(d().ultimoTexto(), "Las horas de inicio y fin son iguales ó incorrectas.") << "both pickers at 00:00";
    Ventana(QTime(0, 0), QTime(8, 0));
    f_->BSiguienteClick();
    EXPECT_EQ(d().ultimoTexto(), "Debe haber al menos un día seleccionado.");
    EXPECT_EQ(f_->paginas->currentIndex(), 0);
    f_->BFinalizarClick();
    EXPECT_EQ(d().ultimoTexto(), "Debe haber al menos un día seleccionado.");

    // A start at midnight becomes 00:00:01 when the page is left.
    f_->Check_dia[0]->setChecked(true);
    f_->BSiguienteClick();
    EXPECT_EQ(f_->paginas->currentIndex(), 1);
    EXPECT_EQ(f_->hora_ini->time(), QTime(0, 0, 1));
    EXPECT_EQ(f_->dias, 1);

    // A night window: the end falls tomorrow; the margins follow its length.
    Ventana(QTime(22, 0), QTime(6, 0));
    EXPECT_TRUE(f_->noche);
    EXPECT_EQ(f_->hora_fin->date(), f_->hora_ini->date().addDays(1));
    EXPECT_EQ(f_->duracion->time(), QTime(8, 0));
    EXPECT_NEAR(f_->LongitudVentana(), 8.0 / 24, 1e-9);
    f_->IrAPagina(TFormServicioBR::PagMargenes);
    EXPECT_EQ(f_->margen->maximum(), 480);
    EXPECT_EQ(f_->margenfin->maximum(), 240);
    f_->IrAPagina(TFormServicioBR::PagControl);
    EXPECT_EQ(f_->interv_fijo->maximum(), 480);
    EXPECT_EQ(f_->interv_pasados->maximum(), 480);

    // Changing the weekdays after page 0 was left asks once; No stays.
    f_->IrAPagina(TFormServicioBR::PagHoras);
    f_->Check_dia[1]->setChecked(true);
    d().respuestas << 7;
    f_->BSiguienteClick();
    EXPECT_EQ(d().ultimoTexto(), "Ha cambiado los días para el servicio.\r\r¿Está seguro?");
    EXPECT_EQ(f_->paginas->currentIndex(), 0);
    const int antes = d().mensajes.size();
    f_->BSiguienteClick();   // Yes by default
    EXPECT_EQ(d().mensajes.size(), antes + 1);
    EXPECT_EQ(f_->paginas->currentIndex(), 1);
    EXPECT_EQ(f_->dias_antes, 3);
}

TEST_F(AsistenteBR, ModosDeControlYRecipientesDelFinal)
{
    f_->FormShow();
    // The fixed interval cannot be left by clicking it.
    f_->Check_fijo->click();
    EXPECT_TRUE(f_->Check_fijo->isChecked());
    EXPECT_FALSE(f_->Check_interv->isChecked());
    f_->Check_fijo->click();
    EXPECT_TRUE(f_->Check_fijo->isChecked());
    // "No controlar" switches the requests off; clicked off, no mode stays.
    f_->Check_nocontrol->click();
    EXPECT_FALSE(f_->Check_fijo->isChecked());
    EXPECT_FALSE(f_->grupo_peticiones->isEnabled());
    f_->Check_nocontrol->click();
    EXPECT_FALSE(f_->Check_nocontrol->isChecked());
    EXPECT_FALSE(f_->Check_fijo->isChecked() || f_->Check_interv->isChecked());
    EXPECT_TRUE(f_->grupo_peticiones->isEnabled());

    // Without an initial contact phone, "only the initial ones" cannot be chosen.
    f_->Check_dia[0]->setChecked(true);
    Ventana(QTime(8, 0), QTime(12, 0));
    f_->BSiguienteClick();
    f_->tTelefonos << TelefonoDefinicion{"600100100", "Vigilante", true, false, false, false, 0, 0, 0};
    f_->BSiguienteClick();
    EXPECT_EQ(f_->paginas->currentIndex(), 2);
    f_->Check_margenfin->setChecked(true);
    f_->IrAPagina(TFormServicioBR::PagMargenes);
    f_->Check_fin_iniciales->setEnabled(true);
    f_->Check_fin_iniciales->click();
    EXPECT_FALSE(f_->Check_fin_iniciales->isChecked());
    EXPECT_TRUE(f_->Check_fin_todos->isChecked());
    // With one, it can; "all" always leaves itself on.
    f_->IrAPagina(TFormServicioBR::PagContacto);
    f_->tTelefonos[0].initial = true;
    f_->BSiguienteClick();
    f_->IrAPagina(TFormServicioBR::PagMargenes);
    f_->Check_fin_iniciales->click();
    EXPECT_TRUE(f_->Check_fin_iniciales->isChecked());
    EXPECT_FALSE(f_->Check_fin_todos->isChecked());
    f_->Check_fin_todos->click();
    EXPECT_TRUE(f_->Check_fin_todos->isChecked());
    EXPECT_FALSE(f_->Check_fin_iniciales->isChecked());

    // The next wizard on this computer starts from the values used last,
    // whether this one was finished or cancelled.
    const QString ini = tmp_.filePath("korgestor.ini");
    auto a = std::make_unique<TFormServicioBR>();
    a->RestaurarValores(ini);
    EXPECT_EQ(a->margen->value(), 5) << "the defaults until the first save";
    EXPECT_TRUE(a->Check_interv->isChecked());
    a->Check_fijo->click();
    a->margen->setValue(15);
    a->sep_orden_nc->setValue(9);
    a->reject();
    auto b = std::make_unique<TFormServicioBR>();
    b->RestaurarValores(ini);
    EXPECT_TRUE(b->Check_fijo->isChecked());
    EXPECT_FALSE(b->Check_interv->isChecked());
    EXPECT_EQ(b->margen->value(), 15);
    EXPECT_EQ(b->sep_orden_nc->value(), 9);
}

TEST_F(AsistenteBR, AlertasEnOrdenYTelefonos)
{
    f_->Check_dia[0]->setChecked(true);
    Ventana(QTime(8, 0), QTime(12, 0));
    f_->FormShow();
    f_->Check_dia[0]->setChecked(true);
    f_->IrAPagina(TFormServicioBR::PagAlertas);
    Guion("600200001", "Jefe");
    f_->BAgregarAlerta->click();
    Guion("jefe@alfa.es", "Correo");
    f_->BAgregarAlerta->click();
    Guion("600200003", "Central");
    f_->BAgregarAlerta->click();
    EXPECT_EQ(Textos(f_->arbol_alertas),
              (QStringList{"(1º) 600200001 (Jefe)", "(2º) jefe@alfa.es (Correo)", "(3º) 600200003 (Central)"}));
    EXPECT_EQ(f_->tTelefonos.at(1).commtype, 2) << "an address is told by e-mail";

    // The same number twice in one role is refused by the dialog.
    d().guiones << [](QDialog& dlg) {
        auto& t = static_cast<TFormTel&>(dlg);
        t.numero->setText("600200001");
        t.BAceptarClick();
        return t.result();
    };
    f_->BAgregarAlerta->click();
    EXPECT_EQ(f_->tTelefonos.size(), 3);

    // Moving: the first up and the last down change nothing.
    f_->SeleccionarTelefono(RolAlerta, 0);
    f_->BSubirAlertaClick();
    f_->SeleccionarTelefono(RolAlerta, 2);
    f_->BBajarAlertaClick();
    EXPECT_EQ(f_->tTelefonos.at(0).ncorder, 1);
    EXPECT_EQ(f_->tTelefonos.at(2).ncorder, 3);
    f_->SeleccionarTelefono(RolAlerta, 0);
    f_->BBajarAlertaClick();
    EXPECT_EQ(Textos(f_->arbol_alertas).first(), "(1º) jefe@alfa.es (Correo)");
    EXPECT_EQ(f_->TelefonoSeleccionado(RolAlerta), 0) << "the moved entry stays selected";

    // Off: every position 0 and new ones too; on again: 1 … N in the present order.
    f_->Check_orden_nc->click();
    for (const auto& t : f_->tTelefonos)
        EXPECT_EQ(t.ncorder, 0);
    EXPECT_FALSE(f_->BSubirAlerta->isEnabled());
    Guion("600200004", "Nuevo");
    f_->BAgregarAlerta->click();
    EXPECT_EQ(f_->tTelefonos.last().ncorder, 0);
    f_->Check_orden_nc->click();
    EXPECT_EQ(Textos(f_->arbol_alertas),
              (QStringList{"(1º) 600200001 (Jefe)", "(2º) 600200003 (Central)", "(3º) 600200004 (Nuevo)", "(4º) jefe@alfa.es (Correo)"}));
    Guion("600200005", "Quinto");
    f_->BAgregarAlerta->click();
    EXPECT_EQ(f_->tTelefonos.last().ncorder, 5);

    // Deleting an address asks once and names it "email"; No keeps it.
    f_->SeleccionarTelefono(RolAlerta, 1);
    d().respuestas << 7;
    f_->BEliminarAlerta->click();
    EXPECT_EQ(d().ultimoTexto(), "¿Desea borrar el email?");
    EXPECT_EQ(f_->tTelefonos.size(), 5);
    f_->SeleccionarTelefono(RolAlerta, 1);
    f_->BEliminarAlerta->click();
    EXPECT_EQ(f_->tTelefonos.size(), 4);

    // Contact phones: a range receives no notices, an initial one says so.
    f_->IrAPagina(TFormServicioBR::PagContacto);
    d().respuestas << 6;   // the range's size
    Guion("600100200300-49", "Centralita");
    f_->BAgregarContacto->click();
    Guion("600100100", "Vigilante", true);
    f_->BAgregarContacto->click();
    EXPECT_EQ(Textos(f_->arbol_contacto),
              (QStringList{"600100100 (Vigilante) [INICIAL]. Se le avisa con llamadas perdidas.",
                           "600100200300-49 (Centralita). No recibe avisos."}));
    // Editing keeps its place and changes the entry.
    f_->SeleccionarTelefono(RolContacto, f_->VistaTelefonos(RolContacto).first());
    d().guiones << [](QDialog& dlg) {
        auto& t = static_cast<TFormTel&>(dlg);
        EXPECT_EQ(t.numero->text(), "600100100");
        t.nombre->setText("Guarda");
        t.BAceptarClick();
        return t.result();
    };
    f_->BEditarContacto->click();
    EXPECT_EQ(Textos(f_->arbol_contacto).first(), "600100100 (Guarda) [INICIAL]. Se le avisa con llamadas perdidas.");
}

TEST_F(AsistenteBR, SolapesDeTelefonosYPuntos)
{
    const int vecino = Cliente(QStringLiteral("Vecino"));
    const int lunes = Servicio(vecino, 1, "Ronda lunes", QTime(10, 0), QTime(14, 0), false);
    Telefono(lunes, "600500500");
    Punto(lunes, 7001);
    Punto(Servicio(vecino, 3, "Ronda miércoles", QTime(10, 0), QTime(14, 0), false), 7001);
    sql("insert into buttons (code, client, name) values (?, ?, ?)", {7001, cliente_, "Puerta"});
    sql("insert into buttons (code, client, name) values (?, ?, ?)", {7002, cliente_, "Almacén"});

    Ventana(QTime(12, 0), QTime(16, 0));
    f_->FormShow();
    for (int dia : {1, 3, 5})
        f_->Check_dia[dia - 1]->setChecked(true);
    f_->BSiguienteClick();
    ASSERT_EQ(f_->paginas->currentIndex(), 1);

    // The phone dialog refuses a contact phone used at that time elsewhere.
    d().guiones << [](QDialog& dlg) {
        auto& t = static_cast<TFormTel&>(dlg);
        t.numero->setText("600500500");
        t.BAceptarClick();
        return t.result();
    };
    f_->BAgregarContacto->click();
    EXPECT_TRUE(f_->tTelefonos.isEmpty());
    EXPECT_EQ(d().ultimoTexto(), "El teléfono 600500500 ya está siendo utilizado en ese momento\ren el servicio: Ronda lunes: "
                                 + NombreDiaSemana(1) + " de 10:00 a 14:00\rdel cliente: \"Cliente "
                                 + QString::number(vecino) + "\".");
    // Leaving the page checks the list too (an entry that came from the store).
    f_->tTelefonos << TelefonoDefinicion{"600500500", "Vigilante", true, false, false, false, 0, 0, 0};
    f_->BSiguienteClick();
    EXPECT_EQ(f_->paginas->currentIndex(), 1);
    // As an alert recipient it is no conflict.
    f_->tTelefonos.first().contact = false;
    f_->tTelefonos.first().advice = true;
    d().limpiar();
    f_->BSiguienteClick();
    EXPECT_EQ(f_->paginas->currentIndex(), 2);
    EXPECT_TRUE(d().ultimoTexto().startsWith("No ha especificado ningún teléfono de contacto."));

    // Without contact phone nor point the points page cannot be left.
    f_->BSiguienteClick();
    EXPECT_EQ(d().ultimoTexto(), "No ha especificado ningún teléfono ni punto de control para\rpoder realizar los contactos del servicio.");

    // The picker: a point busy on two of three weekdays is told twice and not added.
    d().limpiar();
    d().guiones << [](QDialog& dlg) {
        auto& p = static_cast<TFormPunto&>(dlg);
        EXPECT_EQ(p.arbol_puntos->topLevelItemCount(), 2);
        p.BTodos->click();
        return int(QDialog::Accepted);
    };
    f_->BNuevoPuntoClick();
    EXPECT_EQ(d().mensajes.size(), 2);
    EXPECT_TRUE(d().mensajes.at(0).texto.startsWith("El punto 7001 ya está siendo utilizado"));
    ASSERT_EQ(f_->tPuntos.size(), 1);
    EXPECT_EQ(f_->tPuntos.first().button, 7002);
    EXPECT_EQ(f_->tPuntos.first().buttonname, "Almacén");
    // Picking it again adds nothing and says nothing.
    d().limpiar();
    d().guiones << [](QDialog& dlg) {
        auto& p = static_cast<TFormPunto&>(dlg);
        p.arbol_puntos->topLevelItem(0)->setSelected(true);
        return int(QDialog::Accepted);
    };
    f_->BNuevoPuntoClick();
    EXPECT_EQ(f_->tPuntos.size(), 1);
    EXPECT_TRUE(d().mensajes.isEmpty());
    EXPECT_EQ(Textos(f_->arbol_puntos), QStringList{"7002:Almacén"});
    // Deleting a point asks nothing.
    f_->SeleccionarPunto(0);
    f_->BBorrarPuntoClick();
    EXPECT_TRUE(f_->tPuntos.isEmpty());
    EXPECT_TRUE(d().mensajes.isEmpty());

    // A client without points is told so.
    f_->cliente = vecino;
    f_->BNuevoPuntoClick();
    EXPECT_EQ(d().ultimoTexto(), "El cliente no tiene puntos asignados.");
}

TEST_F(AsistenteBR, CargaDeUnServicioGuardadoYResumen)
{
    const int s = Servicio(cliente_, 2, "Apertura", QTime(7, 0), QTime(9, 30), false);
    Telefono(s, "600300300", 0, "Guarda");
    sql("insert into br_tels (service, tel, telname, contact, advice, info, initial, commtype, ncorder, infotype) "
        "values (?, ?, ?, 'F', 'T', 'F', 'F', 0, 2, 0)",
        {s, "600300301", "Jefe"});
    sql("insert into br_tels (service, tel, telname, contact, advice, info, initial, commtype, ncorder, infotype) "
        "values (?, ?, ?, 'F', 'F', 'T', 'F', 2, 0, 3)",
        {s, "info@alfa.es", "Cliente"});
    sql("insert into days_br (code, cyear, cdate, type, comment, mode) values (?, 2026, '2026-12-24', 3, 'Nochebuena', 0)", {s});

    f_->servicio = s;
    f_->grupo = s;
    f_->dias = 2;
    Ventana(QTime(7, 0), QTime(9, 30));
    f_->Check_margenfin->setChecked(false);
    f_->FormShow();
    EXPECT_TRUE(f_->BFinalizar->isEnabled()) << "an edited service can be finished from any page";
    EXPECT_TRUE(f_->Check_dia[1]->isChecked());
    ASSERT_EQ(f_->tTelefonos.size(), 3);
    ASSERT_EQ(f_->tDias.size(), 1);
    EXPECT_EQ(f_->tDias.first().type, 7) << "every opening resets the day types";
    EXPECT_EQ(ValorUnico(db(), "select count(*) from days_br where type <> 7").toInt(), 0);
    // The information boxes come from the stored rows.
    EXPECT_TRUE(f_->Check_inicio->isChecked());
    EXPECT_TRUE(f_->Check_contactos->isChecked());
    f_->FormShow();   // a second show gives the same
    EXPECT_EQ(f_->tTelefonos.size(), 3);

    f_->nombre->setText("Apertura");
    f_->IrAPagina(TFormServicioBR::PagResumen);
    const QStringList l = f_->resumen->toPlainText().split('\n');
    const QStringList esperadas{
        "Nombre: Apertura",
        "en el cliente \"Alfa\"",
        "",
        "Válido para los días " + NombreDiaCorto(2),
        "Inicio: 07:00",
        "Fin: 09:30",
        "     Duración: " + formato_hhmm(2.5 / 24),
        "",
        "Herencia de calendarios generales y del cliente: No",
        "",
        "Margen de inicio: 5 minutos.",
        "Método de control: No deben pasar más de 60 minutos sin recibir un contacto.",
        "Las peticiones de contacto se realizan cada 7 minutos.",
        "Límite de peticiones de contacto: 2",
        "Sin control de finalización",
        "",
        "Teléfonos de contacto:",
        "     600300300 (Guarda) [Inicial]. Se le avisa con llamadas perdidas.",
        "",
        "Puntos de contacto:",
        "     No definidos",
        "",
        "Teléfonos / emails de alertas:",
        "Las alertas se envían por orden con un intervalo de 4 minutos.",
        "     (2º) 600300301 (Jefe). Se le avisa con mensajes SMS.",
        "",
        "Teléfonos / emails informativos del cliente:",
        "     Notificar los inicios de los servicios.",
        "     Notificar los contactos dentro de los servicios.",
        "     info@alfa.es (Cliente). Se le avisa mediante email.",
    };
    EXPECT_EQ(l, esperadas);

    // No mode: no method line, still the separation and the limit; the final
    // control in the last minutes; alerts all at once without positions.
    f_->Check_interv->setChecked(false);
    f_->Check_margenfin->setChecked(true);
    f_->margenfin->setValue(10);
    f_->Check_orden_nc->click();
    f_->IrAPagina(TFormServicioBR::PagResumen);
    const QString t = f_->resumen->toPlainText();
    EXPECT_FALSE(t.contains("Método de control"));
    EXPECT_TRUE(t.contains("Las peticiones de contacto se realizan cada 7 minutos.\nLímite de peticiones de contacto: 2\n"
                           "Control de finalización en los últimos: 10 minutos. (Se solicita a todos los tels. de contacto)."));
    EXPECT_TRUE(t.contains("Las alertas se envían a todos los destinatarios a la vez.\n     600300301 (Jefe). Se le avisa con mensajes SMS."));

    // The calendar button opens the service's calendar editor.
    d().guiones << [](QDialog& dlg) -> int {
        EXPECT_EQ(dlg.objectName(), "TFormCalendarioServicio");
        return int(QDialog::Rejected);
    };
    f_->BCalendarioClick();
    EXPECT_TRUE(d().guiones.isEmpty());
}

}  // namespace
}  // namespace gestor

namespace gestor {
namespace {

// With access control on, only the administrator password closes the wizard.
TEST_F(AsistenteBR, FinalizarPideLaClaveDeAdministrador)
{
    if (ValorUnico(db(), "select count(*) from cacc").toInt() == 0)
        sql("insert into cacc (onoff) values ('F')");
    sql("update cacc set onoff = 'T', padm = " + LiteralColumnaCifrada("adm"));
    const auto responder = [](const QString& texto) {
        return [texto](QDialog& dlg) {
            QLineEdit* e = dlg.findChild<QLineEdit*>();
            if (!e)
                return int(QDialog::Rejected);
            e->setText(texto);
            return int(QDialog::Accepted);
        };
    };
    f_->FormShow();
    f_->Check_dia[4]->setChecked(true);
    Ventana(QTime(8, 0), QTime(9, 0));
    d().guiones << responder("otra");
    f_->BFinalizarClick();
    EXPECT_EQ(d().ultimoTexto(), "Contraseña incorrecta.");
    EXPECT_NE(f_->result(), int(QDialog::Accepted));
    d().guiones << responder("adm");
    f_->BFinalizarClick();
    EXPECT_EQ(f_->result(), int(QDialog::Accepted));
    EXPECT_EQ(f_->dias, BitDia(5));
    EXPECT_FALSE(f_->grupodias);
}

// Enter in "Nombre" presses no button of the page: the days stay as they
// were, on a new service and on an edit, however often it is pressed. A
// change of days is confirmed with "No" under Enter.
TEST_F(AsistenteBR, IntroEnElNombreNoTocaLosDias)
{
    for (const bool edicion : {false, true}) {
        SCOPED_TRACE(edicion ? "edición" : "nuevo");
        d().limpiar();
        f_ = std::make_unique<TFormServicioBR>();
        f_->cliente = cliente_;
        f_->nombre->setText(QStringLiteral("Ronda"));
        f_->dias = qint16(BitDia(1) | BitDia(3));
        if (edicion) {
            f_->servicio = 1;
            f_->BFinalizar->setText(QStringLiteral("Guardar"));
        }
        f_->show();
        f_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(f_.get()));
        ASSERT_EQ(f_->paginas->currentIndex(), int(TFormServicioBR::PagHoras));
        f_->nombre->setFocus();
        ASSERT_TRUE(prueba::EsperarConEventos([&] { return QApplication::focusWidget() == f_->nombre; }));
        QTest::keyClick(f_->nombre, Qt::Key_Return);
        QTest::keyClick(f_->nombre, Qt::Key_Enter, Qt::KeypadModifier);
        QTest::keyClick(f_->nombre, Qt::Key_Return);
        for (int dia = 0; dia < 7; ++dia)
            EXPECT_EQ(f_->Check_dia[dia]->isChecked(), dia == 0 || dia == 2) << dia;
        EXPECT_TRUE(d().mensajes.isEmpty()) << d().ultimoTexto().toStdString();
        EXPECT_TRUE(f_->isVisible());
        EXPECT_EQ(f_->result(), 0);
        EXPECT_EQ(f_->paginas->currentIndex(), int(TFormServicioBR::PagHoras));
        for (QPushButton* b : f_->findChildren<QPushButton*>())
            EXPECT_FALSE(b->isDefault()) << b->objectName().toStdString();
    }
    // The days changed after the first page was passed: asked, "No" first.
    Ventana(QTime(8, 0), QTime(12, 0));
    f_->BSiguienteClick();
    ASSERT_EQ(f_->paginas->currentIndex(), int(TFormServicioBR::PagContacto)) << d().ultimoTexto().toStdString();
    f_->BAnteriorClick();
    f_->Check_dia[6]->setChecked(true);
    d().respuestas << RespuestaMensaje::No;
    f_->BSiguienteClick();
    ASSERT_EQ(d().mensajes.size(), 1);
    EXPECT_TRUE(d().ultimoTexto().startsWith(QStringLiteral("Ha cambiado los días para el servicio."))) << d().ultimoTexto().toStdString();
    EXPECT_EQ(d().mensajes.first().botones, BotonesMensaje::SiNoConNo);
    EXPECT_EQ(f_->paginas->currentIndex(), int(TFormServicioBR::PagHoras));
}

}  // namespace
}  // namespace gestor
