#pragma once
// KorGestor's report preview and the logo of its reports: the preview is the
// shared one with the company-profile choice of the Brenvia edition (the
// report is laid out again with the chosen logo), KorGestor's export texts
// and the e-mail of an export through EnviarEmail.
#include "shared/form_vista_previa.h"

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

class TPrevFormGestor : public TPrevForm {
    Q_OBJECT
public:
    explicit TPrevFormGestor(TMotorInforme* informe, QWidget* parent = nullptr);

    // The export of the list item, or its e-mail: KorGestor's texts, the
    // extension forced to the item's, the file deleted once mailed.
    void Exportar(int indice, bool email) override;

    // Fills the profile list (`compprofs` by name), selects the report's
    // profile and drops the list down (Brenvia edition only).
    void MostrarPerfiles();
    // Shows the report with the logo of another company profile.
    void ElegirPerfil(int codigo);
    // The profile the report's logo shows (-1 current, or none).
    int PerfilInforme() const;
};

}  // namespace gestor
