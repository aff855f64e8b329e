/*
 * Ties the shared report preview, logo and text printing code to this program's settings and
 * window connection. Before a preview, a profile is chosen and its logo is put into the report,
 * and only then does the dialog open. The same fallback from the configured profile to the current
 * one serves printed lists. Exported files leave through Outlook or through a replaceable SMTP
 * function, depending on the mail settings.
 */
#include "korcentral/shell/vista_previa_central.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/bd_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/shell/conexion_central.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/correo_outlook.h"
#include "shared/estado.h"
#include "shared/informe.h"
#include "shared/mensajes.h"

namespace central {

namespace {

bool vpcBrenvia() { return instalacion.tipodatos == kKorsec; }

// The profile of the configuration when the Brenvia edition chose one.
int vpcPerfilConfiguracion()
{
    // Zero stands for "none chosen", which is why the callers test for a value above zero. It is
    // also the answer when the settings are not available.
    if (!vpcBrenvia())
        return 0;
    const auto a = Ajustes();
    return a ? a->perfil : 0;
}

}  // namespace

// Empty until something is assigned. EnviarFicheroExportado tests it first, because calling an
// empty std::function throws.
std::function<bool(const QString&, const QString&, const QString&, const QString&, QString&)> EnviarEmailSMTPPrevia;

LogoPerfil CargarLogoQR(QSqlDatabase db, int perfil)
{
    const bool korsec = vpcBrenvia();
    // The current logo is looked up only for a negative profile in the Brenvia edition; otherwise
    // 0 is passed and that read is skipped.
    return LeerLogoPerfil(db, korsec, perfil, korsec && perfil < 0 ? LeerLogoActual(db) : 0);
}

void CargarLogoQR(QSqlDatabase db, TElementoInforme& imagen, int perfil)
{
    AplicarLogoElemento(imagen, CargarLogoQR(db, perfil));
    // The tag keeps the profile as requested, so a negative one stays negative instead of becoming
    // the profile it led to.
    imagen.etiqueta = perfil;
}

void AsignarLogoInforme(TMotorInforme& informe, int perfil)
{
    const bool korsec = vpcBrenvia();
    QSqlDatabase db = ConexionVentana();
    PonerLogoPerfilInforme(informe, db, korsec, perfil, korsec && perfil < 0 ? LeerLogoActual(db) : 0);
}

void TLogoQR::PreviewModal(TMotorInforme& informe, QWidget* propietario)
{
    int perfil = PerfilLogoInforme(informe);
    // A profile of 0 or less has not been chosen: the configuration's, else
    // the current one (never the non-existent profile 0).
    if (perfil <= 0) {
        const int configurado = vpcPerfilConfiguracion();
        // A report with profile 0 and a configured profile 4 uses 4. With none configured it gets
        // -1, which AsignarLogoInforme resolves to the current logo in Brenvia.
        perfil = configurado > 0 ? configurado : -1;
    }
    AsignarLogoInforme(informe, perfil);
    TPrevFormCentral f(&informe, propietario);
    ServicioDialogos::actual().ejecutar(f);
}

TPrevFormCentral::TPrevFormCentral(TMotorInforme* informe, QWidget* parent) : TPrevFormPerfiles(informe, vpcBrenvia(), parent)
{
}

QSqlDatabase TPrevFormCentral::ConexionLogos() const { return ConexionVentana(); }

int TPrevFormCentral::PerfilActual() const { return LeerLogoActual(ConexionVentana()); }

bool TPrevFormCentral::EnviarFicheroExportado(const QString& direccion, const QString& fichero, QString& motivo)
{
    motivo.clear();
    const auto a = Ajustes();
    const QString asunto = QStringLiteral("Fichero exportado de ") + QStringLiteral("Korvanel ") + titulo_aplicacion;
    const QString cuerpo = QStringLiteral("Estimado cliente.\r\nAdjunto a este correo le envío el informe solicitado.");
    // The account type and its own "ok" flag must agree. Type 1 with only the SMTP flag set, for
    // example, falls through to the message about the configuration.
    if (a->tipoemail == 1 && a->outlook_ok)
        return EnviarEmailOutlook(ObtenerClaseOutlook(), direccion, asunto, cuerpo, fichero, a->outlook_html, motivo);
    if (a->tipoemail == 0 && a->smtp_ok) {
        if (!EnviarEmailSMTPPrevia) {
            MostrarMensaje(QStringLiteral("No disponible todavía."), 0, 0);
            motivo = QStringLiteral("No disponible todavía.");
            return false;
        }
        return EnviarEmailSMTPPrevia(direccion, asunto, cuerpo, fichero, motivo);
    }
    MostrarMensaje(QStringLiteral("No ha configurado correctamente los parámetros para el envío de emails.\r"
                                  "Revise la configuración de la cuenta"),
                   3, 0);
    return false;
}

DisenoImpresionTexto DisenoImpresionCentral()
{
    DisenoImpresionTexto d;
    d.avisoSinImpresoras = QStringLiteral("No hay ninguna impresora instalada en el equipo.");
    d.cajaLogo = QSize(110, 95);
    // Read once the printer is chosen, on the window thread's connection.
    d.leerLogo = [] {
        // The profile is looked up when the function runs, not when the design is built, so a
        // settings change in between is taken into account.
        const int configurado = vpcPerfilConfiguracion();
        return CargarLogoQR(ConexionVentana(), configurado > 0 ? configurado : -1);
    };
    d.pie = QStringLiteral("Korvanel ") + titulo_aplicacion + QStringLiteral(" - Centro de control");
    return d;
}

void ImprimirTexto(const QString& encabezado, const QStringList& lineas, const QString& tituloTrabajo)
{
    DisenoImpresionTexto d = DisenoImpresionCentral();
    d.tituloTrabajo = tituloTrabajo;
    ::ImprimirTexto(encabezado, lineas, d);
}

}  // namespace central
