/*
 * Decides who may use the program and what they may do, and builds the splash and the about box.
 * SolicitarAcceso reads the on/off flag of table cacc into the shared control_acceso, runs
 * TFormAcceso when the flag is on and stores the accepted list index in perfil_acceso.
 * TieneDerecho answers from those two globals, so SolicitarAcceso has to run first. Passwords and
 * rights are read from cacc again at each check, so a change in the table counts from the next
 * one. A database error ends in a refusal, with a message except in TieneDerecho.
 */
#include "korgestor/shell/acceso_gestor.h"

#include "korgestor/shell/arranque_gestor.h"
#include "korgestor/shell/bd_gestor.h"
#include "korgestor/shell/correo_gestor.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/columnas_cifradas.h"
#include "shared/consultas_bd.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/lanzador.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/red.h"
#include "shared/soporte_sistema.h"
#include "shared/tiempo.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTime>
#include <QVBoxLayout>

#include <functional>

namespace gestor {

namespace {
// The supplier's contact points shown and used by the about box.
const QString kAccCorreoInformacion = QStringLiteral("info@korvanel.es");
// Kept without a final slash, because UrlPresentacion appends a path that starts with one.
const QString kAccWebProveedor = QStringLiteral("https://www.korvanel.es");
const QString kAccTelefonoProveedor = QStringLiteral("900 100 200");

// Gives a label the look of a link only; the click works once an AccEtiquetaPulsable is attached
// to it. The blue is the same style that the filter puts back when the mouse leaves.
QLabel* accEnlace(const QString& texto, QWidget* padre)
{
    auto* l = new QLabel(texto, padre);
    l->setStyleSheet(QStringLiteral("color: blue;"));
    l->setCursor(Qt::PointingHandCursor);
    return l;
}

// A label that answers a click.
class AccEtiquetaPulsable : public QObject {
public:
    // The filter becomes a child of its label, so Qt deletes both together and callers can create
    // it with new and keep no pointer.
    AccEtiquetaPulsable(QLabel* l, std::function<void()> accion) : QObject(l), accion_(std::move(accion))
    {
        l->installEventFilter(this);
    }
    // The cast to QLabel holds because the constructor installs this filter on a QLabel and
    // nowhere else; do not install it on other widgets.
    bool eventFilter(QObject* o, QEvent* e) override
    {
        auto* l = static_cast<QLabel*>(o);
        if (e->type() == QEvent::MouseButtonRelease && accion_)
            accion_();
        else if (e->type() == QEvent::Enter)
            l->setStyleSheet(QStringLiteral("color: purple; text-decoration: underline;"));
        else if (e->type() == QEvent::Leave)
            l->setStyleSheet(QStringLiteral("color: blue;"));
        // False lets the event go on to the label, so its own handling still takes place.
        return false;
    }

private:
    // May be empty: eventFilter tests it before the call, and the label then only changes its
    // colours.
    std::function<void()> accion_;
};
}  // namespace

// Builds the dialog with no profile selected and an empty password. The widgets are children of
// the dialog, directly or through its layouts, so Qt frees them with it.
TFormAcceso::TFormAcceso(QWidget* propietario) : QDialog(propietario)
{
    setObjectName(QStringLiteral("FormAcceso"));
    setWindowTitle(QStringLiteral("Acceso Korvanel Quellix"));
    setStyleSheet(QStringLiteral("QDialog { background: white; }"));
    auto* imagen = new QLabel(this);
    imagen->setObjectName(QStringLiteral("Image_access"));
    imagen->setPixmap(ImagenLibreria(QStringLiteral("access")));
    Label_user = new QLabel(usuario_windows, this);
    Label_user->setObjectName(QStringLiteral("Label_user"));
    QFont negrita = Label_user->font();
    negrita.setBold(true);
    Label_user->setFont(negrita);
    auto* i1 = new QLabel(QStringLiteral("Elija su perfil de acceso y escriba la contraseña correspondiente:"), this);
    i1->setObjectName(QStringLiteral("Label_i1"));
    Label_perfil = new QLabel(QStringLiteral("Perfil"), this);
    Label_perfil->setObjectName(QStringLiteral("Label_perfil"));
    Combo_perfil = new QComboBox(this);
    Combo_perfil->setObjectName(QStringLiteral("Combo_perfil"));
    // The order is part of the data: the index picks the password in claves and ends up in
    // perfil_acceso. 0 is the administrator, whom TieneDerecho lets through, and 2 is refused by
    // ConectarYAcceder, so entries cannot be reordered alone.
    Combo_perfil->addItems({QStringLiteral("Administrador"), QStringLiteral("Operador"), QStringLiteral("Capturador")});
    // Adding items to an empty combo selects the first one. Going back to -1 means that no profile
    // counts as chosen until SolicitarAcceso or the user picks one.
    Combo_perfil->setCurrentIndex(-1);
    auto* lclave = new QLabel(QStringLiteral("Contraseña"), this);
    password = new QLineEdit(this);
    password->setObjectName(QStringLiteral("password"));
    password->setEchoMode(QLineEdit::Password);
    Label_olvidopass = accEnlace(QStringLiteral("No recuerdo la contraseña"), this);
    Label_olvidopass->setObjectName(QStringLiteral("Label_olvidopass"));
    Label_olvidopass->setStyleSheet(QStringLiteral("color: blue; text-decoration: underline;"));
    BOk = new QPushButton(ImagenLibreria(QStringLiteral("bok")), QStringLiteral("Acceder"), this);
    BOk->setObjectName(QStringLiteral("BOk"));
    BOk->setDefault(true);
    BCancel = new QPushButton(ImagenLibreria(QStringLiteral("bcancel")), QStringLiteral("Cancelar"), this);
    BCancel->setObjectName(QStringLiteral("BCancel"));

    auto* rejilla = new QGridLayout;
    rejilla->addWidget(Label_perfil, 0, 0);
    rejilla->addWidget(Combo_perfil, 0, 1);
    rejilla->addWidget(lclave, 1, 0);
    rejilla->addWidget(password, 1, 1);
    auto* botones = new QHBoxLayout;
    botones->addWidget(Label_olvidopass);
    botones->addStretch();
    botones->addWidget(BOk);
    botones->addWidget(BCancel);
    auto* texto = new QVBoxLayout;
    texto->addWidget(Label_user);
    texto->addWidget(i1);
    texto->addLayout(rejilla);
    auto* arriba = new QHBoxLayout;
    arriba->addWidget(imagen, 0, Qt::AlignTop);
    arriba->addLayout(texto);
    auto* todo = new QVBoxLayout(this);
    todo->addLayout(arriba);
    todo->addLayout(botones);

    // activated is emitted for a choice by the user, not for setCurrentIndex, so the preselection
    // in SolicitarAcceso does not pass here. A password typed for another profile is dropped.
    connect(Combo_perfil, &QComboBox::activated, this, [this] {
        password->clear();
        if (Combo_perfil->currentIndex() >= 0)
            password->setFocus();
    });
    connect(password, &QLineEdit::returnPressed, this, &TFormAcceso::Acceder);
    connect(BOk, &QPushButton::clicked, this, &TFormAcceso::Acceder);
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
    new AccEtiquetaPulsable(Label_olvidopass, [this] { OlvidoClave(); });
    // Comes last, when all the child widgets and their Spanish texts exist.
    TraducirFormulario(this);
}

// Shows a number derived from the current second and compares the typed answer with
// RespuestaClaveOlvidada of that same number. It tells the user about a wrong answer itself, so a
// caller needs no message of its own.
bool ClaveOlvidadaGestor()
{
    // Taken once and kept: the answer must be checked against the number on the screen, even if
    // minutes pass before it is typed.
    const int reto = RetoClaveOlvidada(QTime::currentTime().second());
    QString respuesta;
    const QString mensaje = TextoTraducido(QStringLiteral("El personal técnico de Korvanel debe proporcionarle una\rclave para acceder a "
                                                          "esta opción.\r\nIntroduzca la clave correspondiente a: %d"))
                                .replace(QStringLiteral("%d"), QString::number(reto));
    if (!Preguntar(TextoTraducido(QStringLiteral("Acceso protegido por clave")), mensaje, respuesta, false, true))
        return false;
    const QString texto = respuesta.trimmed();
    bool numero = false;
    const int dada = texto.toInt(&numero);
    // Something that is not a number is not an attempt: no message.
    if (!texto.isEmpty() && !numero)
        return false;
    // An empty answer also gets here, with numero false, and falls through to the message like a
    // wrong number. "12a" has already left above without one.
    if (numero && dada == RespuestaClaveOlvidada(reto))
        return true;
    MostrarMensaje(TextoTraducido(QStringLiteral("Clave RTC no válida.")), 3, 0);
    return false;
}

// Clears the three outputs first, so an early return leaves empty strings and not the caller's old
// values. Database errors are not caught here; Acceder and OlvidoClave each show them and stop.
void LeerClavesAcceso(QString& padm, QString& pop, QString& pcap)
{
    padm.clear();
    pop.clear();
    pcap.clear();
    if (!ExisteTabla(QStringLiteral("cacc")))
        return;
    // The column order must match q.value(0) to q.value(2) below. Each column is selected through
    // LecturaColumnaCifrada and its value converted by TextoColumnaCifrada; the two belong
    // together.
    QSqlQuery q = Ejecutar(DATA(), QStringLiteral("select ") + LecturaColumnaCifrada(QStringLiteral("padm")) + QStringLiteral(", ")
                                       + LecturaColumnaCifrada(QStringLiteral("pop")) + QStringLiteral(", ")
                                       + LecturaColumnaCifrada(QStringLiteral("pcap")) + QStringLiteral("\nfrom cacc"));
    if (!Siguiente(q))
        return;
    padm = TextoColumnaCifrada(q.value(0));
    pop = TextoColumnaCifrada(q.value(1));
    pcap = TextoColumnaCifrada(q.value(2));
}

// Loads the three stored passwords at each attempt and compares the one at the combo's index with
// the typed text. A profile whose stored password is blank is accepted with the field left empty.
void TFormAcceso::Acceder()
{
    QString claves[3];
    try {
        LeerClavesAcceso(claves[0], claves[1], claves[2]);
    } catch (const ErrorBaseDatos& e) {
        // Without the stored passwords nobody is let in.
        MostrarMensaje(e.texto(), 3, 0);
        return;
    }
    const int i = Combo_perfil->currentIndex();
    // The range test comes first because the index is -1 with no selection and claves has three
    // elements. The comparison is case sensitive, hence the hint about capitals in the message.
    if (i >= 0 && i <= 2 && password->text() == claves[i]) {
        accept();
        return;
    }
    MostrarMensaje(TextoTraducido(QStringLiteral("Contraseña incorrecta.\r\nCompruebe las mayúsculas.")), 1, 0);
    password->setFocus();
    // With the text selected, the next key typed replaces the failed password.
    password->selectAll();
}

// Goes through three gates in order: a selected profile, the technicians' challenge, and a
// successful read of the table. It does not accept the dialog; it fills in the password and the
// user still has to press "Acceder".
void TFormAcceso::OlvidoClave()
{
    const int i = Combo_perfil->currentIndex();
    if (i < 0) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Debe seleccionar algún %s.")).replace(QStringLiteral("%s"), Label_perfil->text().toLower()),
                       1, 0);
        return;
    }
    // No message here: ClaveOlvidadaGestor has already shown one where it is due.
    if (!ClaveOlvidadaGestor())
        return;
    QString claves[3];
    try {
        LeerClavesAcceso(claves[0], claves[1], claves[2]);
    } catch (const ErrorBaseDatos& e) {
        MostrarMensaje(e.texto(), 3, 0);
        return;
    }
    const QString clave = claves[i];
    if (!clave.isEmpty()) {
        password->setText(clave);
        MostrarMensaje(TextoTraducido(QStringLiteral("Su contraseña es: \"%s\".")).replace(QStringLiteral("%s"), clave), 0, 0);
        return;
    }
    QString aviso = TextoTraducido(QStringLiteral("Su contraseña está en blanco.\r\n\r\nNo se recomienda dejar contraseñas en blanco."));
    // Index 0 is the administrator, who can act on the warning; the other profiles are told to
    // notify one.
    if (i != 0)
        aviso += QStringLiteral("\r\n") + TextoTraducido(QStringLiteral("Avise a un administrador."));
    MostrarMensaje(aviso, 0, 0);
}

// Resets control_acceso before reading, so a missing table or row means access control is off and
// the answer is true without a dialog. After a database error the flag is also still false, and
// TieneDerecho would then grant everything; callers must therefore stop on a false result, as
// ConectarYAcceder does.
bool SolicitarAcceso(QWidget* propietario, int perfilPreseleccionado)
{
    control_acceso = false;
    try {
        if (ExisteTabla(QStringLiteral("cacc"))) {
            QSqlQuery q = Ejecutar(DATA(), QStringLiteral("select onoff\nfrom cacc"));
            if (Siguiente(q))
                control_acceso = BooleanoBD(q.value(0));
        }
    } catch (const ErrorBaseDatos& e) {
        // The access table cannot be read: nobody gets in unchecked.
        MostrarMensaje(e.texto(), 3, 0);
        return false;
    }
    if (!control_acceso)
        return true;
    TFormAcceso acceso(propietario);
    // Values outside 0 to 2 fall back to the administrator: -1 (nothing given) and 7 (from
    // "/ACC=7") both select 0, while 2 stays 2. The password is still asked for whichever is
    // selected.
    acceso.Combo_perfil->setCurrentIndex(perfilPreseleccionado >= 0 && perfilPreseleccionado <= 2 ? perfilPreseleccionado : 0);
    acceso.Combo_perfil->setFocus();
    if (acceso.Combo_perfil->currentIndex() >= 0)
        acceso.password->setFocus();
    if (ServicioDialogos::actual().ejecutar(acceso) != QDialog::Accepted)
        return false;
    // Written only after acceptance, so cancelling leaves the earlier value of perfil_acceso
    // untouched.
    perfil_acceso = static_cast<qint16>(acceso.Combo_perfil->currentIndex());
    return true;
}

// Grants at once when access control is off or the profile is the administrator, without touching
// the database. For the others each doubt is a refusal: a name outside the pattern, a missing
// table, column or row, or a database error. The last one is silent, so a denied right may also
// mean a failed read.
bool TieneDerecho(const QString& derecho)
{
    if (!control_acceso || perfil_acceso == 0)
        return true;
    // The name becomes part of the statement: only a right column of the
    // access table is taken.
    static const QRegularExpression nombreDerecho(QStringLiteral("^check_op_[a-z0-9_]+$"));
    // Normalised before the test, so " Check_Op_BR " becomes "check_op_br" and passes; the pattern
    // itself accepts lower case only.
    const QString columna = derecho.trimmed().toLower();
    if (!nombreDerecho.match(columna).hasMatch())
        return false;
    try {
        // Asking for the column first turns a right that this database does not have into a plain
        // refusal instead of a failed statement.
        if (!ExisteTabla(QStringLiteral("cacc")) || !ExisteCampo(QStringLiteral("cacc"), columna))
            return false;
        QSqlQuery q = Ejecutar(DATA(), QStringLiteral("select ") + columna + QStringLiteral("\nfrom cacc"));
        return Siguiente(q) && BooleanoBD(q.value(0));
    } catch (const ErrorBaseDatos&) {
        return false;
    }
}

// Passes the check on to the function of similar name outside this namespace, using the program's
// connection. A closed connection refuses without a message, while a database error is shown and
// then refuses.
bool ComprobarAccesoAdministradorGestor(bool requerido)
{
    QSqlDatabase db = DATA();
    if (!db.isOpen())
        return false;
    try {
        return ::ComprobarAccesoAdministrador(db, requerido);
    } catch (const ErrorBaseDatos& e) {
        MostrarMensaje(e.texto(), 3, 0);
        return false;
    }
}

// Texts and title are fixed when the splash is built, so titulo_aplicacion and the language must
// be settled before. Label_status starts empty and is filled by whoever shows the splash.
TFormSplashGestor::TFormSplashGestor(QWidget* propietario) : QDialog(propietario, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormSplash"));
    auto* logokor = new QLabel(this);
    logokor->setPixmap(ImagenLibreria(QStringLiteral("logokor")));
    auto* logo = new QLabel(this);
    logo->setPixmap(ImagenLibreria(QStringLiteral("logobrman")));
    auto* titulo = new QLabel(QStringLiteral("Korvanel") + QStringLiteral("\n") + titulo_aplicacion + QStringLiteral("\n")
                                  + QStringLiteral("Manager"),
                              this);
    titulo->setObjectName(QStringLiteral("titulo"));
    QFont f = titulo->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 6);
    titulo->setFont(f);
    QString version;
    VersionPrograma(true, version);
    Label_version = new QLabel(TextoTraducido(QStringLiteral("Versión")) + QStringLiteral(": ") + version, this);
    Label_version->setObjectName(QStringLiteral("Label_version"));
    Label_status = new QLabel(this);
    Label_status->setObjectName(QStringLiteral("Label_status"));
    auto* l = new QVBoxLayout(this);
    auto* arriba = new QHBoxLayout;
    arriba->addWidget(logokor);
    arriba->addWidget(titulo);
    arriba->addWidget(logo);
    l->addLayout(arriba);
    l->addWidget(Label_version);
    l->addWidget(Label_status);
    TraducirFormulario(this);
}

// Builds the box with the title and description of the current edition, read from
// titulo_aplicacion at this moment.
TFormInfoBR::TFormInfoBR(QWidget* propietario) : QDialog(propietario)
{
    setObjectName(QStringLiteral("FormInfoBR"));
    // The placeholder is replaced after the translation, so the text is looked up in the same form
    // whatever the edition's title.
    setWindowTitle(TextoTraducido(QStringLiteral("Acerca de %s")).replace(QStringLiteral("%s"), titulo_aplicacion));
    auto* logo = new QLabel(this);
    logo->setPixmap(ImagenLibreria(QStringLiteral("logokor")));
    Label_descripcion = new QLabel(
        TextoTraducido(QStringLiteral("Con esta herramienta puede definir los servicios a controlar por %s, un sistema de\r\n"
                                      "control de los servicios y de las novedades en sus clientes vía GSM.\r\n"
                                      "El control de los servicios lo realiza otro programa."))
            .replace(QStringLiteral("%s"), titulo_aplicacion),
        this);
    Label_descripcion->setObjectName(QStringLiteral("Label_descripcion"));
    QString version;
    VersionPrograma(true, version);
    Label_version = new QLabel(TextoTraducido(QStringLiteral("Versión")) + QStringLiteral(": ") + version, this);
    Label_version->setObjectName(QStringLiteral("Label_version"));
    auto* contacto = new QLabel(QStringLiteral("Para más información póngase en contacto con su proveedor por correo electrónico (%1) o por "
                                               "teléfono (%2).")
                                    .arg(kAccCorreoInformacion, kAccTelefonoProveedor),
                                this);
    contacto->setWordWrap(true);
    Label_email = accEnlace(QStringLiteral("Solicitar información por email"), this);
    Label_email->setObjectName(QStringLiteral("Label_email"));
    Label_web = accEnlace(QStringLiteral("Ver presentación en nuestra página web"), this);
    Label_web->setObjectName(QStringLiteral("Label_web"));
    CheckNoMostrar = new QCheckBox(QStringLiteral("No volver a mostrar este aviso."), this);
    CheckNoMostrar->setObjectName(QStringLiteral("CheckNoMostrar"));
    BOk = new QPushButton(ImagenLibreria(QStringLiteral("bok")), QStringLiteral("Ok"), this);
    BOk->setObjectName(QStringLiteral("BOk"));
    BOk->setDefault(true);
    auto* l = new QVBoxLayout(this);
    l->addWidget(logo);
    l->addWidget(Label_descripcion);
    l->addWidget(Label_version);
    l->addWidget(contacto);
    l->addWidget(Label_email);
    l->addWidget(Label_web);
    auto* abajo = new QHBoxLayout;
    abajo->addWidget(CheckNoMostrar);
    abajo->addStretch();
    abajo->addWidget(BOk);
    l->addLayout(abajo);
    connect(BOk, &QPushButton::clicked, this, &QDialog::accept);
    // Ticking the box also closes the dialog as accepted; unticking does nothing. The state can
    // still be read from CheckNoMostrar afterwards.
    connect(CheckNoMostrar, &QCheckBox::toggled, this, [this](bool marcado) {
        if (marcado)
            accept();
    });
    new AccEtiquetaPulsable(Label_email, [this] { SolicitarInformacion(); });
    new AccEtiquetaPulsable(Label_web, [this] { VerPresentacion(); });
    TraducirFormulario(this);
    // After the translation, because translated texts can change the size the layout asks for.
    setFixedSize(sizeHint());
}

// Puts together seven lines: title, contact, installed version and time, with a rule of 20 dashes
// between each two. The time is a parameter, so the result depends on the arguments alone.
QString TFormInfoBR::CuerpoSolicitud(const QString& titulo, const QString& contacto, const QString& version, const QDateTime& ahora)
{
    const QString raya(20, QLatin1Char('-'));
    return QStringList{titulo,
                       raya,
                       contacto,
                       raya,
                       QStringLiteral("Versión instalada: ") + version,
                       raya,
                       ahora.toString(QStringLiteral("dd/MM/yyyy HH:mm"))}
        .join(QStringLiteral("\r\n"));
}

// Only kKorsecGestor selects the first page; any other value gets the second, the same two-way
// split as in ClaseVentanaGestor.
QString TFormInfoBR::UrlPresentacion(const QString& tipodatos)
{
    return kAccWebProveedor + QStringLiteral("/index.php")
           + (tipodatos == kKorsecGestor ? QStringLiteral("/producto/quellix") : QStringLiteral("/producto/oltamar"));
}

// TextoSolicitudInformacion fills in the contact text, and no mail is prepared when it leaves it
// empty. The window title, which names the edition, serves as both subject and first line of the
// body.
void TFormInfoBR::SolicitarInformacion()
{
    QString contacto;
    TextoSolicitudInformacion(windowTitle(), contacto);
    if (contacto.isEmpty())
        return;
    QString version;
    VersionPrograma(true, version);
    // The mail address turns the line breaks into "%0D%0A".
    gestor::EnviarEmailMailto(kAccCorreoInformacion, windowTitle(), CuerpoSolicitud(windowTitle(), contacto, version, QDateTime::currentDateTime()));
}

// The edition is read at the click, not when the box was built.
void TFormInfoBR::VerPresentacion() { AbrirDocumento(UrlPresentacion(instalacion.tipodatos)); }

}  // namespace gestor
