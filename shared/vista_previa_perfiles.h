#pragma once
// The report preview of the control-room programs (KorCentral and
// KorGestor): the shared preview plus, in the Brenvia edition, the choice of
// the company profile whose logo the report shows (the report is laid out
// again with it), and the export with its mail action. Each program gives
// its connection, its current profile and its way of sending mail.
#include "shared/form_vista_previa.h"

#include <QSqlDatabase>

class TMotorInforme;

// Puts the logo of `perfil` into the report's "qrlogo" element (older
// reports: "QRImage1"), which keeps the profile; -1 = the current profile
// `perfilActual` (Brenvia); the Oltamar edition always takes the settings
// row's logo. A report laid out already is laid out again; a report without
// a logo element keeps its images.
void PonerLogoPerfilInforme(TMotorInforme& informe, QSqlDatabase db, bool korsec, int perfil, int perfilActual);
// The profile the report's logo shows (-1 current, or none).
int PerfilLogoInforme(const TMotorInforme& informe);

class TPrevFormPerfiles : public TPrevForm {
    Q_OBJECT
public:
    TPrevFormPerfiles(TMotorInforme* informe, bool korsec, QWidget* parent = nullptr);

    // Fills the profile list (`compprofs` by name), selects the report's
    // profile and drops the list down (Brenvia edition only).
    void MostrarPerfiles();
    // Shows the report with the logo of another company profile.
    void ElegirPerfil(int codigo);
    int PerfilInforme() const;

    // The export of the list item (0 PDF … 4 Word as rich text under
    // ".doc"): asks the file (its extension forced to the item's), asks
    // before overwriting (No asks again, Cancel ends), writes it and opens
    // it; in e-mail mode asks the address, mails the file and deletes it.
    void Exportar(int indice, bool email) override;

    // Texts of the program.
    QString textoSobrescribir = QStringLiteral("El fichero ya existe.\r\r¿Desea sobrescribirlo?");
    QString textoEnviado = QStringLiteral("Email enviado");

protected:
    virtual QSqlDatabase ConexionLogos() const = 0;
    virtual int PerfilActual() const = 0;
    // Sends the exported file to the address; false with the reason shown
    // after "Motivo: " when it was not sent.
    virtual bool EnviarFicheroExportado(const QString& direccion, const QString& fichero, QString& motivo) = 0;

private:
    bool korsec_ = false;
};
