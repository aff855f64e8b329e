// The e-mail, mailbox and forwarding pages of the configuration wizard.
#include "korcentral/shell/form_config.h"

#include "korcentral/core/globales.h"
#include "korcentral/engine/correo_central.h"
#include "korcentral/engine/hilo_pop.h"
#include "korcentral/shell/dialogos_central.h"
#include "korcentral/shell/form_regla_desvio.h"
#include "shared/bd.h"
#include "shared/correo_outlook.h"
#include "shared/emails.h"
#include "shared/mensajes.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableWidget>

#include <exception>

namespace central {

namespace {

const QString fccTextoCorrecto = QStringLiteral("El email está correctamente configurado.");
const QString fccTextoIncorrecto = QStringLiteral("La configuración no es correcta.");
const QString fccAvisoSupervisor = QStringLiteral("Esta conprobación debe realizarse desde el PC que está realizando el control");
// The three rule handlers (new, edit, delete) show this as a notice and then carry on, because
// rules may be defined before the account works.
const QString fccAvisoEmailIncorrecto = QStringLiteral("La configuración de email no es correcta.") + QStringLiteral("\r\n")
                                        + QStringLiteral("No se podrán realizar los reenvíos que defina mientras no la configure.");

// A change of encryption proposes its usual port: the setting and its box
// take it when it differs from the one written.
void fccProponerPuerto(QWidget* forma, QString& puerto, const QString& propuesto, const QString& caja)
{
    // An unchanged proposal leaves the box untouched, so neither its text nor its cursor moves.
    if (propuesto == puerto)
        return;
    // `puerto` is a reference to a field of the edited copy. It is written before the box is
    // looked up, so the copy has the port even if the page has no box of that name.
    puerto = propuesto;
    if (auto* e = forma->findChild<QLineEdit*>(caja))
        e->setText(propuesto);
}

}  // namespace

// Turns a technical error text into one sentence for the operator. Keywords are tried first, as
// substrings in any case, and the first hit wins; then come the program's own Spanish openings,
// and last a general refusal. Blank input gives an empty string. EtiquetaPrueba compares the
// result with its input to decide whether the text must also go to the log.
QString MotivoPruebaCorreo(const QString& tecnico)
{
    const QString t = tecnico.trimmed();
    if (t.isEmpty())
        return {};
    struct Caso {
        const char* clave;
        const char* motivo;
    };
    // The order matters: a failed log-in over a secure link is a log-in fault.
    static const Caso casos[] = {
        {"resolve", "No se encuentra el servidor de correo. Revise su nombre."},
        {"login", "El servidor de correo no acepta el usuario o la contraseña."},
        {"auth", "El servidor de correo no acepta el usuario o la contraseña."},
        {"password", "El servidor de correo no acepta el usuario o la contraseña."},
        {"timed out", "El servidor de correo no responde."},
        {"timeout", "El servidor de correo no responde."},
        {"ssl", "No se puede establecer la conexión segura con el servidor de correo. Revise el tipo de cifrado y el puerto."},
        {"tls", "No se puede establecer la conexión segura con el servidor de correo. Revise el tipo de cifrado y el puerto."},
        {"certificate", "No se puede establecer la conexión segura con el servidor de correo. Revise el tipo de cifrado y el puerto."},
        {"connect", "No se puede conectar con el servidor de correo. Revise el servidor y el puerto."},
        {"recipient", "El servidor de correo no acepta la dirección de destino."},
        {"rcpt", "El servidor de correo no acepta la dirección de destino."},
        {"outlook", "No se puede usar el programa de correo del equipo."},
    };
    // "SSL connect error" contains both "ssl" and "connect"; the "ssl" row comes first, so the
    // operator is sent to the encryption and the port. "SSL login failed" stops earlier still, at
    // "login". A Spanish text that contains a keyword, such as "outlook", is replaced here too,
    // before its opening words are looked at.
    for (const Caso& c : casos)
        if (t.contains(QLatin1String(c.clave), Qt::CaseInsensitive))
            return QString::fromUtf8(c.motivo);
    // The program's own reasons are already the operator's.
    static const char* const propios[] = {"No ", "El ", "La ", "Los ", "Las ", "Error de", "Error en", "Sin "};
    // These openings are case sensitive and most end in a space, so that an English text is not
    // taken for a Spanish one: "Not connected" does not start with "No ".
    for (const char* p : propios)
        if (t.startsWith(QLatin1String(p)))
            return t;
    return QStringLiteral("El servidor de correo ha rechazado el envío.");
}

// Writes a test result in green or red. `error` counts only when `ok` is false, so callers that
// merely repaint a stored flag leave it out and get the plain sentence.
void TFormConfig::EtiquetaPrueba(QLabel* etiqueta, bool ok, const QString& error)
{
    if (!etiqueta)
        return;
    QString t = ok ? fccTextoCorrecto : fccTextoIncorrecto;
    if (!ok && !error.trimmed().isEmpty()) {
        const QString motivo = MotivoPruebaCorreo(error);
        // The library's words are for support, in the error log.
        if (motivo != error.trimmed())
            AlertaProgramacion(QStringLiteral("Error en la prueba de la cuenta de email:\r") + error.trimmed());
        t += QStringLiteral(":") + QStringLiteral("\r") + motivo;
    }
    etiqueta->setText(t);
    etiqueta->setStyleSheet(ok ? QStringLiteral("color: green;") : QStringLiteral("color: red;"));
}

void TFormConfig::MostrarTipoCuenta()
{
    if (auto* panel = findChild<QWidget*>(QStringLiteral("Panel_outlook")))
        panel->setVisible(edicion_.tipoemail == 1);
    // Repaints the label from the flags kept in the copy; nothing is sent or connected.
    EtiquetaPrueba(findChild<QLabel*>(QStringLiteral("Label_email_prueba")), EmailOk(edicion_));
}

// Runs the Outlook lookup when the copy's account type is 1 and otherwise hides the panel. The
// class name it finds is left in the label CadenaClaseOutlook, where BProbarEmailClick reads it
// back as the class to send with.
void TFormConfig::tipoemailClick()
{
    auto* panel = findChild<QWidget*>(QStringLiteral("Panel_outlook"));
    if (edicion_.tipoemail == 1 && panel) {
        auto* vo = findChild<QLabel*>(QStringLiteral("Label_vo"));
        auto* clase = findChild<QLabel*>(QStringLiteral("CadenaClaseOutlook"));
        if (vo) {
            vo->setText(QStringLiteral("Buscando Outlook") + QStringLiteral(" ..."));
            vo->setStyleSheet(QStringLiteral("color: black;"));
        }
        panel->show();
        const QString nombre = ObtenerClaseOutlook();
        if (clase)
            clase->setText(nombre);
        // The version is the number after the class prefix: "Outlook.Application.12" leaves "12",
        // which is shown as 2007. An empty name, or one without a number, fails the conversion and
        // counts as 0, meaning not found.
        QString resto = nombre;
        resto.remove(QStringLiteral("Outlook.Application."));
        bool ok = false;
        int version = resto.trimmed().toInt(&ok);
        if (!ok)
            version = 0;
        if (vo) {
            if (version <= 0) {
                vo->setText(QStringLiteral("Outlook no encontrado"));
                vo->setStyleSheet(QStringLiteral("color: red;"));
                AlertaProgramacion(QStringLiteral("Outlook no encontrado") + QStringLiteral(":\r") + nombre);
            } else {
                static const QMap<int, QString> nombres = {{10, QStringLiteral("2002")}, {11, QStringLiteral("2003")},
                                                           {12, QStringLiteral("2007")}, {13, QStringLiteral("XP")},
                                                           {14, QStringLiteral("2010")}, {15, QStringLiteral("2013")}};
                // A version outside the table is shown as its bare number, so 16 reads "Conectado
                // con Outlook 16".
                vo->setText(QStringLiteral("Conectado con Outlook %1").arg(nombres.value(version, QString::number(version))));
                vo->setStyleSheet(QStringLiteral("color: green;"));
            }
        }
        // The notice is for found versions below 12. Version 0 is left out because the red text
        // already covers it.
        if (auto* aviso = findChild<QLabel*>(QStringLiteral("Label_aviso_outlook")))
            aviso->setVisible(version > 0 && version < 12);
        for (const char* n : {"outlook_html"})
            if (auto* w = findChild<QWidget*>(QString::fromLatin1(n)))
                w->setEnabled(version > 0);
        panel->show();
    } else if (panel) {
        panel->hide();
    }
    EtiquetaPrueba(findChild<QLabel*>(QStringLiteral("Label_email_prueba")), EmailOk(edicion_));
}

// Works from the copy, so `smtp_encrip` must already hold the new choice when this runs.
void TFormConfig::smtp_encripChange()
{
    fccProponerPuerto(this, edicion_.smtp_puerto, PuertoSmtpPropuesto(edicion_.smtp_puerto, edicion_.smtp_encrip),
                      QStringLiteral("smtp_puerto"));
}

void TFormConfig::pop_encripChange()
{
    fccProponerPuerto(this, edicion_.pop_port, PuertoPopPropuesto(edicion_.pop_port, edicion_.pop_encrip), QStringLiteral("pop_port"));
}

// Sends a real message with the values of the copy and records the outcome in `outlook_ok` or
// `smtp_ok`, according to the account type; the other flag stays as it was. The path is port
// check, recipient question, address check, sending, reload of the controls and, last, the label.
void TFormConfig::BProbarEmailClick()
{
    if (modo_supervisor) {
        MostrarMensaje(fccAvisoSupervisor, 1, 0);
        return;
    }
    auto* boton = findChild<QPushButton*>(QStringLiteral("BProbarEmail"));
    auto* etiqueta = findChild<QLabel*>(QStringLiteral("Label_email_prueba"));
    if (boton)
        boton->setEnabled(false);
    // Each exit after the button is disabled must call this, or the button stays disabled. It also
    // reloads the controls from the copy, so texts for the result label are written after it and
    // the reload cannot replace them.
    auto fin = [&] {
        if (boton)
            boton->setEnabled(true);
        CargarControles();
    };
    const QString fallo = ComprobarPuertoSmtp(edicion_.smtp_puerto, edicion_.smtp_encrip);
    if (!fallo.isEmpty()) {
        // A port that fails the check withdraws an earlier good result, although nothing was sent.
        edicion_.smtp_ok = false;
        fin();
        if (etiqueta) {
            etiqueta->setText(fallo);
            etiqueta->setStyleSheet(QStringLiteral("color: red;"));
        }
        return;
    }
    // The account's own address is offered as recipient. `destino` is a separate string, so typing
    // another address does not alter the account. Leaving the question ends the test with both
    // result flags unchanged.
    QString destino = edicion_.smtp_cuenta;
    if (!central::Preguntar(QStringLiteral("Configuración de envío de emails"), QStringLiteral("Introduzca la dirección de email:"), destino,
                   false, false)) {
        fin();
        return;
    }
    if (!EmailsValidos(destino.trimmed())) {
        fin();
        if (etiqueta)
            etiqueta->setText(QStringLiteral("Email de destino incorecto"));
        MostrarMensaje(QStringLiteral("Email de destino incorecto"), 1, 0);
        return;
    }
    if (etiqueta) {
        etiqueta->setText(QStringLiteral("..."));
        etiqueta->setStyleSheet({});
    }
    // Lets the "..." be painted before the sending holds up this thread. Events are handled here,
    // clicks included, so the button has to be disabled by now.
    QApplication::processEvents();
    QString error;
    const QString asunto = QStringLiteral("Comprobación de configuración de email");
    const QString cuerpo = QStringLiteral("Si recibe este mensaje, entonces la configuración es correcta.");
    if (edicion_.tipoemail == 1) {
        const auto* clase = findChild<QLabel*>(QStringLiteral("CadenaClaseOutlook"));
        edicion_.outlook_ok = EnviarEmailOutlook(clase ? clase->text() : QString(), destino.trimmed(), asunto, cuerpo, {},
                                                 edicion_.outlook_html, error);
    } else {
        // The test uses the values on the page, saved or not.
        edicion_.smtp_ok = EnviarEmailSMTP(edicion_, destino.trimmed(), asunto, cuerpo, {}, error,
                                           [etiqueta](const QString& t) {
                                               if (etiqueta)
                                                   etiqueta->setText(t);
                                           });
    }
    fin();
    EtiquetaPrueba(etiqueta, EmailOk(edicion_), error);
}

// Tries the mailbox with the values of the copy. The early exits for missing or mismatched data
// keep `pop_ok` and paint its stored value again, so the label does not stay at "...". Only a real
// connection attempt changes the flag.
void TFormConfig::BProbarPopClick()
{
    if (modo_supervisor) {
        MostrarMensaje(fccAvisoSupervisor, 1, 0);
        return;
    }
    auto* boton = findChild<QPushButton*>(QStringLiteral("BProbarPop"));
    auto* etiqueta = findChild<QLabel*>(QStringLiteral("Label_prueba_pop"));
    if (boton)
        boton->setEnabled(false);
    if (etiqueta) {
        etiqueta->setText(QStringLiteral("..."));
        etiqueta->setStyleSheet(QStringLiteral("color: black;"));
    }
    QApplication::processEvents();
    auto fin = [&] {
        if (boton)
            boton->setEnabled(true);
    };
    const AjustesCentral& a = edicion_;
    if (a.pop_host.trimmed().isEmpty() || a.pop_port.trimmed().isEmpty() || a.pop_user.trimmed().isEmpty()
        || a.pop_pass.trimmed().isEmpty()) {
        MostrarMensaje(QStringLiteral("Some connection parameters are missing."), 1, 0);
        EtiquetaPrueba(etiqueta, edicion_.pop_ok);
        fin();
        return;
    }
    const QString host = a.pop_host.trimmed().toLower();
    for (const QString& dominio : RemitentesServidorM2M()) {
        const QString d = dominio.mid(dominio.indexOf(QLatin1Char('@')) + 1);
        if (!d.isEmpty() && host.contains(d) && !a.pop_user.toLower().contains(d)) {
            MostrarMensaje(QStringLiteral("User does not belong to specified server."), 1, 0);
            EtiquetaPrueba(etiqueta, edicion_.pop_ok);
            fin();
            return;
        }
    }
    QString error;
    edicion_.pop_ok = ProbarConexionPOP(edicion_, error);
    // `cargando_` marks the change of the box as the program's and not the operator's. It must be
    // lowered again straight after, or later edits would pass for loading too.
    cargando_ = true;
    if (auto* c = findChild<QCheckBox*>(QStringLiteral("pop_ok")))
        c->setChecked(edicion_.pop_ok);
    cargando_ = false;
    EtiquetaPrueba(etiqueta, edicion_.pop_ok, error);
    fin();
}

// Fills the mailbox with the outgoing account's server, user and password and tests it at once. It
// needs an SMTP account whose test has passed; an Outlook account has no such values to copy.
void TFormConfig::Label49Click()
{
    if (edicion_.tipoemail == 1) {
        MostrarMensaje(QStringLiteral("Not compatible with Outlook yet."), 1, 0);
        return;
    }
    if (!edicion_.smtp_ok) {
        MostrarMensaje(QStringLiteral("La configuración de email no es correcta."), 1, 0);
        return;
    }
    // The old result belonged to other data. Clearing it first matters because BProbarPopClick can
    // leave early, in supervisor mode for instance, and would then keep the flag as it finds it.
    edicion_.pop_ok = false;
    edicion_.pop_host = edicion_.smtp_servidor;
    // 110 is the standard port of POP3 without implicit encryption.
    edicion_.pop_port = QStringLiteral("110");
    edicion_.pop_user = edicion_.smtp_user;
    edicion_.pop_pass = edicion_.smtp_pass;
    CargarControles();
    BProbarPopClick();
}

// ---- forwarding rules ---------------------------------------------------------------

void TFormConfig::EtiquetaReglas()
{
    // The count comes from the database and not from the filtered view, so it can be higher than
    // the number of rows on show.
    if (auto* l = findChild<QLabel*>(QStringLiteral("Label_renvios_cuantos")))
        l->setText(QStringLiteral("Hay %1 reglas definidas:").arg(ContarReglasReenvio(DB())));
}

// Reads all the rules again, filters them into `filasVista_` and refills the table. Row i of the
// table is element i of `filasVista_`; the search, edit and delete handlers depend on that, so
// both must change together.
void TFormConfig::CargarReenvios()
{
    if (!Conectado() || !reenvios_)
        return;
    // The selection is remembered by rule id, because row numbers shift when rules are added,
    // deleted or filtered. 0 stands for no selection.
    const int idActual = reenvios_->currentRow() >= 0 && reenvios_->currentRow() < filasVista_.size()
        ? filasVista_.at(reenvios_->currentRow()).id
        : 0;
    filas_.clear();
    try {
        QSqlQuery q = Ejecutar(DB(), QStringLiteral("select id, criteria, recipient, format from br_forwards order by criteria, format"));
        while (Siguiente(q))
            filas_ << FilaReenvio{q.value(0).toInt(), TextoBD(q.value(1)), TextoBD(q.value(2)), q.value(3).toInt()};
    } catch (const ErrorBaseDatos& e) {
        // A failed read is logged and the refill goes on with the rows read so far, possibly none.
        AlertaProgramacion(QStringLiteral("Error en qReenviosBeforeOpen:\r") + e.texto());
    }
    // An empty list shows every view.
    if (filas_.isEmpty() && edicion_.filtro_reenvios != 0) {
        edicion_.filtro_reenvios = 0;
        if (auto* c = findChild<QComboBox*>(QStringLiteral("rg_filtro_reenvios"))) {
            // Without the blocker, a handler on the combo could start this load again from inside
            // itself.
            QSignalBlocker b(c);
            c->setCurrentIndex(0);
        }
    }
    filasVista_.clear();
    for (const FilaReenvio& f : filas_)
        if (ReenvioEnVista(f.criteria, edicion_.filtro_reenvios))
            filasVista_ << f;
    reenvios_->setRowCount(filasVista_.size());
    int fila = -1;
    for (int i = 0; i < filasVista_.size(); ++i) {
        int icono = 0;
        const QString texto = TextoReenvio(filasVista_.at(i), &icono);
        auto* ic = new QTableWidgetItem(QString::number(icono));
        // The table takes ownership of its items and deletes the ones they replace.
        reenvios_->setItem(i, 0, ic);
        reenvios_->setItem(i, 1, new QTableWidgetItem(texto));
        if (filasVista_.at(i).id == idActual)
            fila = i;
    }
    // If the remembered rule is gone or filtered out, the first row is selected. With an empty
    // view `fila` stays -1 and no cell is current.
    if (fila < 0 && !filasVista_.isEmpty())
        fila = 0;
    reenvios_->setCurrentCell(fila, 1);
    EtiquetaReglas();
}

void TFormConfig::rg_filtro_reenviosClick() { CargarReenvios(); }

void TFormConfig::Edit_buscarChange()
{
    auto* e = findChild<QLineEdit*>(QStringLiteral("Edit_buscar"));
    if (!e || !reenvios_)
        return;
    // The search runs over the filtered rows, so its index is directly a table row. Without a
    // match the selection stays where it was.
    const int i = BuscarReenvio(filasVista_, edicion_.filtro_reenvios, e->text());
    if (i >= 0)
        reenvios_->setCurrentCell(i, 1);
}

void TFormConfig::BNuevaReglaClick()
{
    if (!Conectado())
        return;
    if (!EmailOk(edicion_))
        MostrarMensaje(fccAvisoEmailIncorrecto, 1, 0);
    TFormReglaDesvio* e = Editor();
    // The editor is one reused window, so the mode, the id and the texts of an earlier edit must
    // be reset before it is shown. Id 0 goes with a rule that has no row yet.
    e->edicion = false;
    e->id = 0;
    e->Valor->clear();
    e->destino->clear();
    e->Valor->setFocus();
    e->criterioSelect();
    e->show();
}

TFormReglaDesvio* TFormConfig::Editor()
{
    if (!editorRegla_) {
        // The wizard is the Qt parent and destroys the editor with itself, which also keeps the
        // `this` captured below valid for as long as the editor lives.
        editorRegla_ = new TFormReglaDesvio(DB(), this);
        editorRegla_->alGuardar = [this](const QString& criteria) {
            // The rules act at once, so the flag of the settings in effect follows them.
            const bool hay = HayReglasReenvio(DB());
            ajustes_central.reenviar = hay;
            // The copy gets the flag too; otherwise a later "Aceptar" would put the old value back
            // over the settings in effect.
            edicion_.reenviar = hay;
            PublicarAjustes();
            CargarReenvios();
            // Selects the saved rule by its criteria, since no id is passed. If several rows share
            // the criteria, the last one stays selected; if the view hides the rule, the selection
            // made by the reload stands.
            for (int i = 0; i < filasVista_.size(); ++i)
                if (filasVista_.at(i).criteria == criteria)
                    reenvios_->setCurrentCell(i, 1);
        };
    }
    return editorRegla_;
}

void TFormConfig::BEditarReglaClick()
{
    if (!Conectado() || !reenvios_)
        return;
    const int fila = reenvios_->currentRow();
    if (fila < 0 || fila >= filasVista_.size())
        return;
    if (!EmailOk(edicion_))
        MostrarMensaje(fccAvisoEmailIncorrecto, 1, 0);
    // Taken by value, so a reload of `filasVista_` cannot change the row while the editor is being
    // filled.
    const FilaReenvio f = filasVista_.at(fila);
    int criterio = -1;
    // The kind of rule is not a column of its own: it is recognised by the prefix of the criteria,
    // and the rest of the text is the value. A rule with none of the three prefixes cannot be
    // edited.
    for (int c : {CriterioLector, CriterioTelefono, CriterioCliente})
        if (f.criteria.startsWith(PrefijoCriterio(c))) {
            criterio = c;
            break;
        }
    if (criterio < 0) {
        MostrarMensaje(QStringLiteral("Criterio incorrecto."), 3, 0);
        return;
    }
    Editor();
    editorRegla_->edicion = true;
    editorRegla_->id = f.id;
    {
        // Setting the index sends a signal only when it really changes. Blocking it and calling
        // criterioChange by hand makes the handler run exactly once in both cases.
        QSignalBlocker b(editorRegla_->criterio);
        editorRegla_->criterio->setCurrentIndex(criterio);
    }
    editorRegla_->criterioChange();
    // Filled after criterioChange, so that nothing the handler does to this field can overwrite
    // the rule's value.
    editorRegla_->Valor->setText(f.criteria.mid(PrefijoCriterio(criterio).size()));
    editorRegla_->combo_formato->setCurrentIndex(f.format);
    editorRegla_->destino->setText(f.recipient);
    editorRegla_->criterioSelect();
    editorRegla_->destino->setFocus();
    editorRegla_->show();
}

// Deletes the selected rule at once, without asking for confirmation.
void TFormConfig::BEliminaReglaClick()
{
    if (!Conectado() || !reenvios_)
        return;
    const int fila = reenvios_->currentRow();
    if (fila < 0 || fila >= filasVista_.size())
        return;
    if (!EmailOk(edicion_))
        MostrarMensaje(fccAvisoEmailIncorrecto, 1, 0);
    try {
        Transaccion t(DB());
        Ejecutar(DB(), QStringLiteral("delete from br_forwards where id = ?"), {filasVista_.at(fila).id});
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en BEliminaReglaClick:\r") + e.texto());
    }
    // Asked of the database again, not worked out from the list, so it is right after a failed
    // delete too. Removing the last rule gives false and turns `reenviar` off in the settings in
    // effect and in the copy.
    const bool hay = HayReglasReenvio(DB());
    ajustes_central.reenviar = hay;
    edicion_.reenviar = hay;
    PublicarAjustes();
    CargarReenvios();
}

}  // namespace central
