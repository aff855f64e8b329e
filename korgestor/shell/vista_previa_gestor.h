#pragma once
// KorGestor's report preview and the logo of its reports: the shared
// preview with the company-profile choice of the Brenvia edition (the
// report is laid out again with the chosen logo), KorGestor's export texts
// and the e-mail of an export through EnviarEmail.
#include "shared/vista_previa_perfiles.h"

class QWidget;
class TMotorInforme;

namespace gestor {

// Puts the logo of `perfil` (-1: the current profile; ignored in the Oltamar
// edition, whose logo is the settings row's) into the report's "qrlogo"
// element (older reports: "QRImage1"), which keeps the profile; a report laid
// out already is laid out again. A report without either keeps its image.
void PonerLogoInforme(TMotorInforme& informe, int perfil);

// The way every report is previewed: the logo of the profile the report
// shows (the current one the first time), then the modal preview.
void PreviewModal(TMotorInforme& informe, QWidget* propietario = nullptr);

class TPrevFormGestor : public TPrevFormPerfiles {
    Q_OBJECT
public:
    explicit TPrevFormGestor(TMotorInforme* informe, QWidget* parent = nullptr);

protected:
    QSqlDatabase ConexionLogos() const override;
    int PerfilActual() const override;
    bool EnviarFicheroExportado(const QString& direccion, const QString& fichero, QString& motivo) override;
};

}  // namespace gestor
