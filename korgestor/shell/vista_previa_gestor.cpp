/*
 * Puts the edition's logo into a report and shows the report in a modal preview. PreviewModal sets
 * the logo before it builds the window, then runs the window through the dialog service.
 * TPrevFormGestor supplies the shared preview with KorGestor's connection, current profile,
 * messages and e-mail.
 */
#include "korgestor/shell/vista_previa_gestor.h"

#include "korgestor/shell/arranque_gestor.h"
#include "korgestor/shell/bd_gestor.h"
#include "korgestor/shell/correo_gestor.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/estado.h"
#include "shared/informe.h"

namespace gestor {

namespace {

bool vpgBrenvia()
{
    return instalacion.tipodatos == kKorsecGestor;
}

}  // namespace

void PonerLogoInforme(TMotorInforme& informe, int perfil)
{
    const bool korsec = vpgBrenvia();
    // The current profile is looked up just for a negative perfil in the edition with profiles;
    // otherwise 0 is passed.
    PonerLogoPerfilInforme(informe, DATA(), korsec, perfil, korsec && perfil < 0 ? LeerLogoActual() : 0);
}

void PreviewModal(TMotorInforme& informe, QWidget* propietario)
{
    PonerLogoInforme(informe, PerfilLogoInforme(informe));
    // The window keeps to this scope and is given the report's address, so the report must last
    // until ejecutar returns.
    TPrevFormGestor f(&informe, propietario);
    ServicioDialogos::actual().ejecutar(f);
}

TPrevFormGestor::TPrevFormGestor(TMotorInforme* informe, QWidget* parent)
    : TPrevFormPerfiles(informe, vpgBrenvia(), parent)
{
    textoSobrescribir = QStringLiteral("El fichero ya existe.\r\n¿Desea sobrescribirlo?");
    textoEnviado = QStringLiteral("Email enviado.");
}

QSqlDatabase TPrevFormGestor::ConexionLogos() const { return DATA(); }

int TPrevFormGestor::PerfilActual() const { return LeerLogoActual(); }

bool TPrevFormGestor::EnviarFicheroExportado(const QString& direccion, const QString& fichero, QString& motivo)
{
    motivo.clear();
    return EnviarEmail(direccion, QStringLiteral("Fichero exportado de Korvanel ") + titulo_aplicacion,
                       QStringLiteral("Estimado cliente.\r\nAdjunto a este correo le envío el informe solicitado.\r\n"), fichero);
}

}  // namespace gestor
