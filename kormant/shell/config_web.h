#pragma once
// The configuration's "Sincronización WEB" page: the remote reader server's
// address, the installation code, branch code, TLS, automatic download of pending readings, and the
// client synchronisation with the server's web view (a `.kws` file of the
// clients and their points uploaded by FTP). The values live in the store of
// kormant/readers/ajustes_web.h; the page edits them.
#include "kormant/readers/ajustes_web.h"

#include <QDateTime>
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class TFormconfig;

class TPaginaWeb : public QWidget {
    Q_OBJECT
public:
    explicit TPaginaWeb(QWidget* parent = nullptr);

    QLineEdit *m2m_servidor = nullptr, *m2m_cod_deleg = nullptr, *m2m_usuario = nullptr;
    QLineEdit* m2m_cod_instalacion = nullptr;   // the installation code (configqx.codinst)
    QCheckBox *check_m2m_ssl = nullptr, *check_m2m_balizas = nullptr;
    QLabel *Label_m2m_id = nullptr, *Label_status_balizas = nullptr, *Label_m2m_fh = nullptr, *Label_status_clientes = nullptr;
    QWidget* Panel_ftp = nullptr;
    QPushButton *BTestHTTP = nullptr, *BSincroCli = nullptr, *BTestFTP = nullptr;

    // The controls show the store's values again.
    void CargarControles();
    void BTestHTTPClick();
    void check_m2m_balizasClick();
    void BSincroCliClick();
    void BTestFTPClick();

protected:
    void showEvent(QShowEvent* e) override;

private:
    bool cargando_ = false;
};

// The page's values kept in the program ini and the installation's FTP
// area, read into the store when the settings are prepared.
void CargarAjustesWeb();
// Adds the page to the form and hooks its save into the form's close.
void InstalarPaginaWeb(TFormconfig& f);
// Start-up, just before the message loop: the database values of the page.
// Those read ahead by LeerDatosM2MArranque are taken instead, once.
void LeerDatosM2MKorMant();
// The same values read ahead on a thread with its own connection `db`,
// touching nothing of the store; what could not be read there is read, and
// its failure told, by LeerDatosM2MKorMant as ever.
void LeerDatosM2MArranque(QSqlDatabase db);

// Prerequisites of the page's buttons, in order: the installation serial,
// the installation code, the branch code. The first missing one is warned
// (when `avisar`) and false is returned.
bool PrerrequisitoSerie(bool avisar);
bool PrerrequisitoCodigoInstalacion(const AjustesWebKorMant& w, bool avisar);
bool PrerrequisitoDelegacion(const AjustesWebKorMant& w, bool avisar);

// The FTP area: host ("ftp." + the server's host unless set), port, TLS.
QString ServidorFtpWeb(const AjustesWebKorMant& w);
// The installation's remote folder: "/httpdocs", "/m2m-server" when the
// server name contains `marca`, "/data/" + the serial (its safe part).
QString CarpetaFtpWeb(const AjustesWebKorMant& w, const QString& marca);
// "websync_<serial>_<installation>_<branch>_<yyyyMMdd_HHmmss>.kws", each
// part reduced to [A-Za-z0-9_-].
QString NombreFicheroWeb(const AjustesWebKorMant& w, const QString& delegacion, const QDateTime& ahora);

// Writes the sync file into Export/ and uploads it; the number of clients it
// was made for, -1 when nothing was uploaded.
int SincronizarClientesWeb(AjustesWebKorMant& w);
// The connection test, each step in a message box.
void TestFTP(AjustesWebKorMant& w);
