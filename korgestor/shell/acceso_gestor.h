#pragma once
// KorGestor's access: the login against the installation's access table
// `cacc`, the right checks, the splash and the about box.
#include <QDialog>
#include <QString>

class QCheckBox;
class QDateTime;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace gestor {

// Login dialog: profile list and password.
class TFormAcceso : public QDialog {
    Q_OBJECT
public:
    explicit TFormAcceso(QWidget* propietario = nullptr);

    QLabel* Label_user;
    QLabel* Label_perfil;
    QComboBox* Combo_perfil;
    QLineEdit* password;
    QLabel* Label_olvidopass;
    QPushButton* BOk;
    QPushButton* BCancel;

    // "Acceder": accepts when the typed text equals the selected profile's
    // stored password (exact); otherwise warns and keeps the dialog open.
    void Acceder();
    // "No recuerdo la contraseña": the technicians' challenge, then the
    // selected profile's password is shown.
    void OlvidoClave();
};

// The technicians' challenge: true with the right answer; an empty or wrong
// number is told ("Clave RTC no válida."), an answer that is not a number and
// cancelling are not.
bool ClaveOlvidadaGestor();

// The passwords of the three profiles (administrator, operator, capturer),
// unscrambled; empty without the table or its row.
void LeerClavesAcceso(QString& padm, QString& pop, QString& pcap);

// The login at start: reads cacc.onoff into control_acceso; with access
// control off it answers true at once (perfil_acceso unchanged); otherwise
// the dialog with `perfilPreseleccionado` selected: true and perfil_acceso set
// when accepted, false when cancelled.
bool SolicitarAcceso(QWidget* propietario, int perfilPreseleccionado);

// A right (a Boolean column of cacc): true without access control or for the
// administrator; otherwise the column's value (false without table or row).
// Only the known right columns are accepted.
bool TieneDerecho(const QString& derecho);

// The administrator password check before a sensitive operation; with
// `requerido` the operation is refused while access control is off.
bool ComprobarAccesoAdministradorGestor(bool requerido);

// Splash of the start-up.
class TFormSplashGestor : public QDialog {
    Q_OBJECT
public:
    explicit TFormSplashGestor(QWidget* propietario = nullptr);
    QLabel* Label_version;
    QLabel* Label_status;
};

// About box.
class TFormInfoBR : public QDialog {
    Q_OBJECT
public:
    explicit TFormInfoBR(QWidget* propietario = nullptr);
    QLabel* Label_version;
    QLabel* Label_descripcion;
    QLabel* Label_email;
    QLabel* Label_web;
    QCheckBox* CheckNoMostrar;
    QPushButton* BOk;

    // The body of the information request mail (lines joined by CR LF; the mail
    // address encodes them as "%0D%0A").
    static QString CuerpoSolicitud(const QString& titulo, const QString& contacto, const QString& version, const QDateTime& ahora);
    // The presentation page of the edition.
    static QString UrlPresentacion(const QString& tipodatos);

    void SolicitarInformacion();
    void VerPresentacion();
};

}  // namespace gestor
