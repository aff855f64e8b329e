#pragma once
// A branch office sends its enabled services to the control centre: the
// delegation code of the installation (configqx.brcode), the archive written
// into a chosen folder and, when asked, mailed.
#include <QDateTime>
#include <QDialog>
#include <QSqlDatabase>
#include <QString>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace gestor {

// Writes the services archive of the enabled services into `carpeta`. The
// members are written in a private temporary folder and zipped from there,
// so nothing of the user's in `carpeta` is touched but the archive itself.
// Returns the archive's path; empty when it could not be written (the
// reason has been shown). Database errors are thrown.
QString ExportarServiciosBR(QSqlDatabase db, const QString& carpeta, const QString& codigo, bool brenvia,
                            const QDateTime& momento = QDateTime::currentDateTime());

// The installation's delegation code; empty when it does not export.
QString LeerCodigoExportacion(QSqlDatabase db);
// Stores the code (blank = null: the installation no longer exports). The
// value is bound, never pasted into the statement.
void GrabarCodigoExportacion(QSqlDatabase db, const QString& codigo);

class TFormExportarServiciosBR : public QDialog {
    Q_OBJECT
public:
    // `rutaIni`: the program's ini, where the window keeps its placement,
    // the e-mail choice and the folder (section ExportacionBR); empty: none.
    TFormExportarServiciosBR(QSqlDatabase db, bool brenvia, const QString& rutaIni = {}, QWidget* propietario = nullptr);

    // Hooks the program fills: the administrator password check (the code
    // may only be changed by an administrator), the folder write test
    // (0 = passed, reason in the text) and the mail sender.
    std::function<bool()> ComprobarAdministrador;
    std::function<int(const QString& carpeta, QString& motivo)> ProbarAcceso;
    std::function<bool(const QString& destinatarios, const QString& asunto, const QString& cuerpo, const QString& adjunto)>
        EnviarCorreo;
    // The clock of the archive name (tests fix it).
    std::function<QDateTime()> Ahora = [] { return QDateTime::currentDateTime(); };

    QLineEdit* codigobr;
    QPushButton* BCambiarCodigo;
    QLineEdit* ruta_exportacion;
    QPushButton* BBuscaCarpetaExp;
    QCheckBox* Check_email;
    QLineEdit* destino;
    QPushButton* BExportar;
    QPushButton* BSalir;

    void BCambiarCodigoClick();
    void BBuscaCarpetaExpClick();
    // True when the export ended well.
    bool BExportarClick();

    // The last archive written.
    QString archivo;

protected:
    void done(int r) override;
    void showEvent(QShowEvent* e) override;

private:
    void GuardarAjustes();
    QSqlDatabase db_;
    bool brenvia_;
    QString rutaIni_;
};

}  // namespace gestor
