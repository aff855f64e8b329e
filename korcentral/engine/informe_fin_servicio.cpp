/*
 * Writes one service's history for one control date to a PDF and queues it by e-mail to the
 * service's end recipients. The export folder is resolved first, then the file name is chosen, the
 * PDF exported and the message queued with the file attached. Standard exceptions become alerts
 * and a false result, so they do not reach the calling cycle.
 */
#include "korcentral/engine/informe_fin_servicio.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/nombres_fichero.h"
#include "korcentral/engine/pdf_historial_servicio.h"
#include "korcentral/engine/receptor_hilos.h"
#include "shared/bd.h"

#include <QFile>

namespace central {

namespace {
// Shared by the PDF title, the file name, the mail subject and the body.
const QString kTituloFinServicio = QStringLiteral("Informe de fin de servicio");
}  // namespace

// The folder is joined as it stands, so carpeta must already end in a separator. Only servname is
// cleaned.
QString FicheroInformeFinServicio(const QString& carpeta, const QString& servname, const QDateTime& ahora)
{
    return NombreFicheroLibre(carpeta + ahora.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QLatin1Char('_')
                                  + kTituloFinServicio + QLatin1Char('_') + LimpiarNombreFichero(servname),
                              QStringLiteral(".pdf"));
}

QString CuerpoInformeFinServicio(const QString& servname, const QString& clientname, const QDateTime& ahora)
{
    return kTituloFinServicio + QStringLiteral(":\r\n\"") + servname + QStringLiteral("\" en cliente \"") + clientname
        + QStringLiteral("\"\r\n(") + QStringLiteral("Ver fichero adjunto") + QStringLiteral(")\r\n\r\n")
        + ahora.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
}

bool EnviarInformeFinServicio(TCicloServicios& ciclo, const FilaServicio& s, const FilaControl& c, bool* avisado)
{
    // Cleared first, so the caller reads a defined value on every return; a null pointer is
    // accepted.
    if (avisado)
        *avisado = false;
    try {
        QString carpeta;
        if (!CarpetaExportInformes(ciclo.A(), carpeta)) {
            const QString texto = TextoSinCarpetaExport(carpeta);
            ciclo.NuevoEvento(0, 0, TipoEvento::FalloTecnico, texto);
            AlertaMantenimiento(ciclo.Db(), texto, {}, CopiaCola{50, false});
            ciclo.colas = true;
            // Set only when the export folder is unavailable; the other failures return false and
            // leave it false.
            if (avisado)
                *avisado = true;
            return false;
        }
        // Read once, so the file name and the mail body carry the same time.
        const QDateTime ahora = ciclo.Ahora();
        const QString fichero = FicheroInformeFinServicio(carpeta, s.servname, ahora);
        try {
            TFormPDF pdf(ciclo.Db(), ciclo.A().perfil);
            pdf.label_titulo = kTituloFinServicio;
            pdf.NombreFicheroPdf = fichero;
            pdf.Abrir(QStringLiteral("a.service = ? and a.cdate = ?"), {s.servicio, c.cdate});
            // A history without rows writes no file and raises no alert; the existence test below
            // then returns false.
            if (!pdf.Filas().empty())
                pdf.ExportarPDF();
        } catch (const std::exception& e) {
            ciclo.Alerta(QStringLiteral("Error en EnviarInformeFinServicio en llamada a FormPDF.ExportarPDF:\r\r")
                         + QString::fromUtf8(e.what()));
            return false;
        }
        // Also stops a mail from being queued with an attachment that is not on disk.
        if (!QFile::exists(fichero))
            return false;
        return ciclo.NuevoEmailCola(s.servicio, s.endrecipients,
                                    MensajeConAsunto(kTituloFinServicio,
                                                     CuerpoInformeFinServicio(s.servname, s.clientname, ahora)),
                                    fichero);
    } catch (const std::exception& e) {
        ciclo.Alerta(QStringLiteral("Error en EnviarInformeFinServicio:\r\r") + QString::fromUtf8(e.what()));
        return false;
    }
}

}  // namespace central
