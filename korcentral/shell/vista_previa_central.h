#pragma once
// KorCentral's reports: the company logo of a report (by edition: the
// settings row's in Oltamar, a company profile's in Brenvia), the way every
// report is previewed (the shared preview with the profile choice and the
// mail of an export through the configured account), and the printing of a
// plain list of lines.
#include "shared/imprimir_texto.h"
#include "shared/logo_perfil.h"
#include "shared/vista_previa_perfiles.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>

class QWidget;
class TMotorInforme;
struct TElementoInforme;

namespace central {

// The logo of `perfil` (Brenvia: the profile when 0 or more, else the
// current logo profile of configqx; Oltamar: the settings row), read on the
// caller's connection, so that worker threads building PDFs use their own.
// Without a stored picture: the image library's logo, centred, proportions kept.
LogoPerfil CargarLogoQR(QSqlDatabase db, int perfil);
// The same into a report's image element; the element keeps the profile.
void CargarLogoQR(QSqlDatabase db, TElementoInforme& imagen, int perfil);
// The logo into the report's "qrlogo" (else "QRImage1") on the main
// connection; a report laid out already is laid out again.
void AsignarLogoInforme(TMotorInforme& informe, int perfil);

struct TLogoQR {
    // The way every report of KorCentral is previewed: the profile the
    // report's logo keeps, else the configuration's profile, else the
    // current one; then the modal preview.
    static void PreviewModal(TMotorInforme& informe, QWidget* propietario = nullptr);
};

// The mail of an exported report by SMTP (subject, body, attachment); false
// with the reason. Until the program's mail delivery provides it, the
// operator is told it is not available yet.
extern std::function<bool(const QString& direccion, const QString& asunto, const QString& cuerpo, const QString& fichero,
                          QString& motivo)>
    EnviarEmailSMTPPrevia;

class TPrevFormCentral : public TPrevFormPerfiles {
    Q_OBJECT
public:
    explicit TPrevFormCentral(TMotorInforme* informe, QWidget* parent = nullptr);

protected:
    QSqlDatabase ConexionLogos() const override;
    int PerfilActual() const override;
    bool EnviarFicheroExportado(const QString& direccion, const QString& fichero, QString& motivo) override;
};

// KorCentral's design of a printed list: the logo of the configuration's
// profile (else the current one; Oltamar: the settings row's) in a box of
// 110 × 95, the configuration's notice as foot.
DisenoImpresionTexto DisenoImpresionCentral();
// Prints the lines under `encabezado` on the printer the user picks; the
// job is named `tituloTrabajo` in the printer queue.
void ImprimirTexto(const QString& encabezado, const QStringList& lineas, const QString& tituloTrabajo);

}  // namespace central
