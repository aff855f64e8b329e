// The last page of the Brenvia wizard: a plain-text summary of the service
// being defined, built from the controls and lists each time the page is
// shown, and its printing.
#include "korgestor/services/form_servicio_br.h"

#include "shared/bd.h"
#include "shared/imprimir_texto.h"
#include "shared/localizador.h"
#include "shared/tiempo.h"

#include <QCheckBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTimeEdit>

#include <exception>

namespace gestor {

namespace {

QString TrResumenBR(const char* texto)
{
    return TextoTraducido(QString::fromUtf8(texto));
}

// Indent put before the lines that hang from a heading or from the line above.
const QString kBlancosResumenBR = QStringLiteral("     ");

}  // namespace

// Gathers the lines in a list and writes them to the control in one go at the end. It changes none
// of the service's data, so it can run as often as the page is shown.
void TFormServicioBR::GenerarResumen()
{
    resumen->clear();
    QStringList l;
    const auto volcar = [&] { resumen->setPlainText(l.join(QLatin1Char('\n'))); };
    try {
        l << TrResumenBR("Nombre") + QStringLiteral(": ") + nombre->text();
        // The placeholder is replaced after the translation, so a translated text has to keep its
        // "%s"; the "%d" of later lines works the same way.
        l << TrResumenBR("en el cliente \"%s\"").replace(QStringLiteral("%s"), label_cliente->text());
        l << QString();
        QStringList cortos;
        for (int d = 1; d <= 7; ++d)
            if (DiaMarcado(d))
                cortos << NombreDiaCorto(d);
        l << TrResumenBR("Válido para los días") + QStringLiteral(" ") + cortos.join(QStringLiteral(", "));
        l << TrResumenBR("Inicio") + QStringLiteral(": ") + hora_ini->time().toString(QStringLiteral("HH:mm"));
        l << TrResumenBR("Fin") + QStringLiteral(": ") + hora_fin->time().toString(QStringLiteral("HH:mm"));
        // The milliseconds are turned into a fraction of a day for formato_hhmm: 01:30 is
        // 5,400,000 ms, and divided by 86,400,000 gives 0.0625. The label changes to the expected
        // duration when Check_duracion is ticked.
        l << kBlancosResumenBR + (Check_duracion->isChecked() ? TrResumenBR("Duración esperada") : TrResumenBR("Duración")) + QStringLiteral(": ")
                 + formato_hhmm(duracion->time().msecsSinceStartOfDay() / 86400000.0);
        l << QString();
        // The answer is "Si" when the box is both enabled and ticked and the "calendar" table
        // exists. The inner try turns a database error into "No", so that the rest of the summary
        // is still written instead of ending here.
        bool hereda = check_calend_cliente->isEnabled() && check_calend_cliente->isChecked();
        if (hereda) {
            try {
                hereda = ExisteTabla(ConexionPrincipal(), QStringLiteral("calendar"));
            } catch (const ErrorBaseDatos&) {
                hereda = false;
            }
        }
        l << TrResumenBR("Herencia de calendarios generales y del cliente") + QStringLiteral(": ") + (hereda ? TrResumenBR("Si") : TrResumenBR("No"));
        l << QString();
        l << TrResumenBR("Margen de inicio") + QStringLiteral(": ") + QString::number(margen->value()) + QStringLiteral(" ") + TrResumenBR("minutos")
                 + QStringLiteral(".");
        const QString metodo = TrResumenBR("Método de control") + QStringLiteral(": ");
        // Without control, the method's interval, the separation between requests and their limit
        // are all left out. The end control below is independent of this and is still listed.
        if (Check_nocontrol->isChecked()) {
            l << metodo + TrResumenBR("No controlado") + QStringLiteral(".");
        } else {
            // If both boxes were ticked, the maximum time without a contact would win; with
            // neither ticked, no method line is written.
            if (Check_interv->isChecked())
                l << metodo + TrResumenBR("No deben pasar más de") + QStringLiteral(" ") + QString::number(interv_pasados->value()) + QStringLiteral(" ")
                         + TrResumenBR("minutos sin recibir un contacto") + QStringLiteral(".");
            else if (Check_fijo->isChecked())
                l << metodo + TrResumenBR("Se debe recibir un contacto cada") + QStringLiteral(" ") + QString::number(interv_fijo->value())
                         + QStringLiteral(" ") + TrResumenBR("minutos desde el inicio del servicio") + QStringLiteral(".");
            // The separation is mentioned only when it applies, which is read from the enabled
            // state of the field and its group, not from its value.
            if (sep_pet->isEnabled() && grupo_peticiones->isEnabled())
                l << TrResumenBR("Las peticiones de contacto se realizan cada %d minutos.").replace(QStringLiteral("%d"), QString::number(sep_pet->value()));
            // Uses the text as the spin box shows it, with any prefix or suffix, where the other
            // numbers come from value().
            l << TrResumenBR("Límite de peticiones de contacto") + QStringLiteral(": ") + max_avisos->text();
        }
        // Check_fin_todos alone picks the wording: when it is not ticked, the text says that only
        // the initial phones are asked.
        if (Check_margenfin->isChecked())
            l << TrResumenBR("Control de finalización en los últimos") + QStringLiteral(": ") + QString::number(margenfin->value()) + QStringLiteral(" ")
                     + TrResumenBR("minutos") + QStringLiteral(".") + QStringLiteral(" (")
                     + (Check_fin_todos->isChecked() ? TrResumenBR("Se solicita a todos los tels. de contacto")
                                                     : TrResumenBR("Se solicita sólo a los tels. iniciales"))
                     + QStringLiteral(").");
        else
            l << TrResumenBR("Sin control de finalización");
        if (Check_informe->isChecked())
            l << TrResumenBR("Informe de fin de servicio") + QStringLiteral(": ") + emails_informe->text();
        l << QString();

        const QString noDefinidos = kBlancosResumenBR + TrResumenBR("No definidos");
        l << TrResumenBR("Teléfonos de contacto") + QStringLiteral(":");
        // The same sorted view that fills the wizard's list, so the summary and the page show the
        // phones in the same order.
        const QList<int> contactos = VistaTelefonos(RolContacto);
        for (int i : contactos) {
            const TelefonoDefinicion& t = tTelefonos.at(i);
            QString s = kBlancosResumenBR + t.tel.trimmed() + QStringLiteral(" (") + t.telname.trimmed() + QStringLiteral(")");
            if (t.initial)
                s += QStringLiteral(" [") + TrResumenBR("Inicial") + QStringLiteral("]");
            s += QStringLiteral(". ")
                 + (t.commtype == -1  ? TrResumenBR("No recibe avisos.")
                    : t.commtype == 1 ? TrResumenBR("Se le avisa con llamadas perdidas.")
                                      : TrResumenBR("Se le avisa con mensajes SMS."));
            l << s;
        }
        if (contactos.isEmpty())
            l << noDefinidos;
        l << QString();
        l << TrResumenBR("Puntos de contacto") + QStringLiteral(":");
        for (int i : VistaPuntos())
            l << kBlancosResumenBR + tPuntos.at(i).buttonname.trimmed() + QStringLiteral(" (") + QString::number(tPuntos.at(i).button) + QStringLiteral(")");
        if (tPuntos.isEmpty())
            l << noDefinidos;
        l << QString();
        l << TrResumenBR("Teléfonos / emails de alertas") + QStringLiteral(":");
        l << (Check_orden_nc->isChecked()
                  ? TrResumenBR("Las alertas se envían por orden con un intervalo de %d minutos.").replace(QStringLiteral("%d"), QString::number(sep_orden_nc->value()))
                  : TrResumenBR("Las alertas se envían a todos los destinatarios a la vez."));
        // Shared by the alert and the information recipients. `posicion` lets the order through
        // for alerts alone: a recipient with ncorder 2 starts with "(2º) " there, and the same row
        // has no number among the information recipients. Order 0 is not shown in either.
        const auto lineaAviso = [&](const TelefonoDefinicion& t, bool posicion) {
            QString s = kBlancosResumenBR;
            if (posicion && t.ncorder > 0)
                s += QStringLiteral("(") + QString::number(t.ncorder) + QStringLiteral("º) ");
            s += t.tel.trimmed() + QStringLiteral(" (") + t.telname.trimmed() + QStringLiteral(")") + QStringLiteral(". ")
                 + (t.commtype == 2 ? TrResumenBR("Se le avisa mediante email.") : TrResumenBR("Se le avisa con mensajes SMS."));
            return s;
        };
        const QList<int> alertas = VistaTelefonos(RolAlerta);
        for (int i : alertas)
            l << lineaAviso(tTelefonos.at(i), true);
        if (alertas.isEmpty())
            l << noDefinidos;
        l << QString();
        l << TrResumenBR("Teléfonos / emails informativos del cliente") + QStringLiteral(":");
        const QList<int> info = VistaTelefonos(RolInformacion);
        // The two boxes say what the information recipients receive, so they are listed only when
        // there is at least one recipient.
        if (!info.isEmpty()) {
            if (Check_inicio->isChecked())
                l << kBlancosResumenBR + Check_inicio->text() + QStringLiteral(".");
            if (Check_contactos->isChecked())
                l << kBlancosResumenBR + Check_contactos->text() + QStringLiteral(".");
            for (int i : info)
                l << lineaAviso(tTelefonos.at(i), false);
        } else {
            l << noDefinidos;
        }
    } catch (const std::exception&) {
        // The text stops where the failure happened.
    }
    // Placed after the catch so that it runs in both cases: a failure shows the lines gathered up
    // to that point instead of an empty page.
    volcar();
}

void TFormServicioBR::BPrintClick()
{
    const QString titulo = label_resumen->text();
    // Prints the text now in the control, without generating it again, so the paper matches what
    // the operator sees.
    const QStringList lineas = resumen->toPlainText().split(QLatin1Char('\n'));
    // An empty std::function throws when called, hence the test; when a handler is set, it
    // replaces the shared printing entirely.
    if (Imprimir) {
        Imprimir(titulo, lineas);
        return;
    }
    ImprimirTexto(titulo, lineas, DisenoImpresionTexto{});
}

}  // namespace gestor
