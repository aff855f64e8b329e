/*
 * Lets the operator enter one phone, phone range or email for a service, typed by hand, picked
 * from the database or built in a small range dialog. PrepararRol fixes the role, and from it what
 * may be typed, which buttons work and which table each picker reads, so it has to run before the
 * operator uses the dialog. The picker and the range dialog only write their result into the
 * number field (the picker also the name); BAceptarClick is the one place that checks that field
 * before the dialog closes with OK. The opener, reached through papa_, supplies the client, the
 * connection, the entries already in the service and the ticked weekdays. Without an opener the
 * dialog still runs, but the checks against those lists are skipped.
 */
#include "korgestor/services/form_tel.h"

#include "korgestor/services/rango_telefonos.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/emails.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/tiempo.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace gestor {

namespace {

// The object name repeats the member's name, so the button can be found by it through Qt's
// findChild. The icon is optional: when CargarImagen answers false the button keeps its text
// alone.
QPushButton* ftBoton(const QString& nombre, const QString& texto, QWidget* padre, const QString& imagen = {})
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(nombre);
    if (!imagen.isEmpty()) {
        QPixmap p;
        if (CargarImagen(p, imagen))
            b->setIcon(p);
    }
    return b;
}

QCheckBox* ftCasilla(const QString& nombre, const QString& texto, QWidget* padre, bool marcada)
{
    auto* c = new QCheckBox(texto, padre);
    c->setObjectName(nombre);
    c->setChecked(marcada);
    return c;
}

// The word that names the guards in the picker's caption, replaced without
// regard to case.
const QString kFtPalabraVigilante = QStringLiteral("vigilante");
// The three characters "#13" mark the line break of a two-line caption; ftDosLineas turns them
// into a real one. PrepararRol swaps "vigilante" here, and "inspector" in the email caption, for
// the word of the role, so the captions must keep those words.
const QString kFtCaptionMovil = QStringLiteral("Asignar móvil#13de vigilante");
const QString kFtCaptionEmail = QStringLiteral("Asignar email#13de inspector");
const QString kFtCaptionFijo = QStringLiteral("Asignar teléf.#13del cliente");

// The marker is plain text, not a control character: "Asignar móvil#13de vigilante" becomes
// "Asignar móvil" over "de vigilante". A text without the marker comes back unchanged, so applying
// this twice does no harm.
QString ftDosLineas(const QString& s)
{
    QString r = s;
    return r.replace(QStringLiteral("#13"), QStringLiteral("\n"));
}

// Puts the value in place of each "%s". The template is taken by value, so the caller's text is
// not altered by the replacement.
QString ftFormatear(QString plantilla, const QString& valor)
{
    return plantilla.replace(QStringLiteral("%s"), valor);
}

}  // namespace

// ---------------------------------------------------------------------------
// TFormTel

TFormTel::TFormTel(OrigenTelefonos* papa, QWidget* propietario) : QDialog(propietario), papa_(papa)
{
    setObjectName(QStringLiteral("FormTel"));
    setWindowTitle(TextoTraducido(QStringLiteral("Nuevo teléfono para el servicio")));
    auto* raiz = new QVBoxLayout(this);

    auto* rejilla = new QGridLayout;
    label1 = new QLabel(TextoTraducido(QStringLiteral("Móvil / email")), this);
    label1->setObjectName(QStringLiteral("label1"));
    numero = new QLineEdit(this);
    numero->setObjectName(QStringLiteral("numero"));
    // The limit also holds for texts set from code: a longer value from a picker is cut to its
    // first 60 characters, just as the name below is cut to 20.
    numero->setMaxLength(60);
    label_nombre = new QLabel(TextoTraducido(QStringLiteral("Nombre")), this);
    label_nombre->setObjectName(QStringLiteral("label_nombre"));
    nombre = new QLineEdit(this);
    nombre->setObjectName(QStringLiteral("nombre"));
    nombre->setMaxLength(20);
    rejilla->addWidget(label1, 0, 0);
    rejilla->addWidget(numero, 0, 1);
    rejilla->addWidget(label_nombre, 1, 0);
    rejilla->addWidget(nombre, 1, 1);
    raiz->addLayout(rejilla);

    label_opciones = new QLabel(this);
    label_opciones->setObjectName(QStringLiteral("label_opciones"));
    label_opciones->setWordWrap(true);
    raiz->addWidget(label_opciones);

    auto* botones = new QHBoxLayout;
    BAsignaMovil = ftBoton(QStringLiteral("BAsignaMovil"), TextoTraducido(kFtCaptionMovil), this);
    BAsignaEmail = ftBoton(QStringLiteral("BAsignaEmail"), TextoTraducido(kFtCaptionEmail), this);
    BAsignaFijoCli = ftBoton(QStringLiteral("BAsignaFijoCli"), TextoTraducido(kFtCaptionFijo), this);
    BRango = ftBoton(QStringLiteral("BRango"), TextoTraducido(QStringLiteral("Rango ...")), this);
    // These two start disabled because which of them makes sense depends on the role; PrepararRol
    // enables one of the two and disables the other.
    BAsignaEmail->setEnabled(false);
    BAsignaFijoCli->setEnabled(false);
    for (QPushButton* b : {BAsignaMovil, BAsignaEmail, BAsignaFijoCli, BRango})
        botones->addWidget(b);
    raiz->addLayout(botones);

    GroupBox1 = new QGroupBox(TextoTraducido(QStringLiteral("Opciones del teléfono")), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    auto* grupo = new QVBoxLayout(GroupBox1);
    Check_avisos = ftCasilla(QStringLiteral("Check_avisos"), TextoTraducido(QStringLiteral("Enviar avisos al teléfono")), GroupBox1, true);
    Panel_avisos = new QWidget(GroupBox1);
    Panel_avisos->setObjectName(QStringLiteral("Panel_avisos"));
    auto* panel = new QVBoxLayout(Panel_avisos);
    panel->setContentsMargins(16, 0, 0, 0);
    // This box and the next start with opposite values, and the later changes to them are made in
    // pairs, so exactly one of missed call and text message is ticked at a time.
    Check_llamada = ftCasilla(QStringLiteral("Check_llamada"), TextoTraducido(QStringLiteral("Avisar con llamada perdida")), Panel_avisos, true);
    Check_mensaje = ftCasilla(QStringLiteral("Check_mensaje"), TextoTraducido(QStringLiteral("Avisar con mensaje de texto")), Panel_avisos, false);
    panel->addWidget(Check_llamada);
    panel->addWidget(Check_mensaje);
    Check_inicial = ftCasilla(QStringLiteral("Check_inicial"), TextoTraducido(QStringLiteral("Es inicial (puede abrir el servicio)")), GroupBox1, true);
    Check_fijo = ftCasilla(QStringLiteral("Check_fijo"), TextoTraducido(QStringLiteral("es fijo")), GroupBox1, false);
    // Never shown and not placed in the layout: it serves as a flag. The pickers set it when they
    // know whether the number is a fixed line, and BAceptarClick reads it before allowing text
    // messages.
    Check_fijo->setVisible(false);
    grupo->addWidget(Check_avisos);
    grupo->addWidget(Panel_avisos);
    grupo->addWidget(Check_inicial);
    raiz->addWidget(GroupBox1);

    auto* pie = new QHBoxLayout;
    pie->addStretch();
    BAceptar = ftBoton(QStringLiteral("BAceptar"), TextoTraducido(QStringLiteral("Aceptar")), this, QStringLiteral("bok"));
    BCancelar = ftBoton(QStringLiteral("BCancelar"), TextoTraducido(QStringLiteral("Cancelar")), this, QStringLiteral("bcancel"));
    // As the default button, Aceptar also answers to Enter in the number or name field, so the
    // checks of BAceptarClick run in that case too.
    BAceptar->setDefault(true);
    pie->addWidget(BAceptar);
    pie->addWidget(BCancelar);
    raiz->addLayout(pie);

    connect(BAceptar, &QPushButton::clicked, this, &TFormTel::BAceptarClick);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(BRango, &QPushButton::clicked, this, &TFormTel::BRangoClick);
    connect(BAsignaMovil, &QPushButton::clicked, this, &TFormTel::BAsignaMovilClick);
    connect(BAsignaEmail, &QPushButton::clicked, this, &TFormTel::BAsignaEmailClick);
    connect(BAsignaFijoCli, &QPushButton::clicked, this, &TFormTel::BAsignaFijoCliClick);
    connect(Check_avisos, &QCheckBox::clicked, this, &TFormTel::Check_avisosClick);
    // The pair excludes each other; setChecked fires no click, so the other
    // box's handler does not run.
    connect(Check_llamada, &QCheckBox::clicked, this, [this](bool m) { Check_mensaje->setChecked(!m); });
    // Unticking a box ticks the other one: clicking a ticked message box off gives m = false and
    // so turns the missed call on. The operator cannot leave both empty.
    connect(Check_mensaje, &QCheckBox::clicked, this, [this](bool m) { Check_llamada->setChecked(!m); });
    // An address cannot receive a call, so the first "@" in the field moves the choice to the text
    // message. textChanged also fires for setText, which covers addresses that come from a picker.
    // Removing the "@" does not move the choice back.
    connect(numero, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (t.contains(QLatin1Char('@')))
            marcarLlamada(false);
    });

    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    // The notice options exist only in the Brenvia edition.
    const bool brenvia = papa_ && papa_->EdicionBrenvia();
    // A dialog with no opener counts as not being the Brenvia edition. Hiding the group leaves its
    // boxes with their values, and the code goes on reading and setting them.
    GroupBox1->setVisible(brenvia);
    if (!brenvia)
        resize(width(), 220);
}

// Captions keep the "#13" marker until the dialog is first shown and are split here. On later
// showings the marker is already gone and the texts stay as they are.
void TFormTel::showEvent(QShowEvent* e)
{
    for (QPushButton* b : {BAsignaMovil, BAsignaEmail, BAsignaFijoCli})
        b->setText(ftDosLineas(b->text()));
    QDialog::showEvent(e);
}

// Sets both boxes because setChecked emits no click, so the handlers that keep the pair opposite
// would not correct the second one.
void TFormTel::marcarLlamada(bool llamada)
{
    Check_llamada->setChecked(llamada);
    Check_mensaje->setChecked(!llamada);
}

// Switches the dialog to one role: permissions, labels, enabled buttons and the two selectors that
// BAsignaMovilClick and BAsignaEmailClick follow later. The captions are built from local copies
// of the base texts each time, so calling it again with another role starts from "vigilante" and
// "inspector" and not from a word already swapped.
void TFormTel::PrepararRol(qint16 rol, bool oltamar)
{
    tipo = rol;
    // Emails and ranges exclude each other by role: a contact may be a range but not an address,
    // while the other roles take addresses but no ranges. BAceptarClick enforces both flags.
    permitiremails = rol != RolContacto;
    permitirrangos = rol == RolContacto;
    QString movil = TextoTraducido(kFtCaptionMovil);
    QString email = TextoTraducido(kFtCaptionEmail);
    const QRegularExpression vigilante(kFtPalabraVigilante, QRegularExpression::CaseInsensitiveOption);
    if (rol == RolContacto) {
        label1->setText(PrimeraMayuscula(TextoTraducido(QStringLiteral("teléfono"))));
        label_opciones->setText(TextoTraducido(QStringLiteral(
            "Defina los teléfonos desde los que se realizarán los contactos del servicio.\rPuede introducirlos a mano, "
            "o asignar directamente los del cliente.")));
        Check_fijo->setEnabled(true);
        BAsignaFijoCli->setEnabled(true);
        BAsignaEmail->setEnabled(false);
        BRango->setVisible(true);
        // In the Oltamar edition the mobile button of a contact is disabled, though the selector
        // still points at the workers; the caption then reads "operario" on a greyed button.
        selectorMovil = oltamar ? SelectorMovil::Operario : SelectorMovil::Vigilante;
        BAsignaMovil->setEnabled(!oltamar);
    } else {
        label1->setText(TextoTraducido(QStringLiteral("Móvil / email")));
        // The Oltamar edition hides the notice options: they keep their
        // initial states there (missed call unless an address is typed).
        if (!oltamar) {
            // Disabling only stops the operator: marcarLlamada can still set the box from code.
            // Recipients in these roles are told by text, so the missed call is turned off and
            // locked.
            Check_llamada->setEnabled(false);
            Check_inicial->setEnabled(false);
            Check_fijo->setEnabled(false);
            marcarLlamada(false);
        }
        BRango->setVisible(false);
        BAsignaEmail->setEnabled(true);
        BAsignaFijoCli->setEnabled(false);
        BAsignaMovil->setEnabled(true);
        if (rol == RolAlerta) {
            label_opciones->setText(TextoTraducido(QStringLiteral(
                "Como destinatarios de las alertas puede usar teléfonos móviles o emails.\rPuede introducirlos a mano, "
                "o asignar directamente los de los inspectores.")));
            // Alerts go to inspectors, except that in the Oltamar edition the mobile comes from
            // the workers' table. The email picker uses the inspectors in both editions.
            selectorMovil = oltamar ? SelectorMovil::Operario : SelectorMovil::Inspector;
            selectorEmail = SelectorEmail::Inspector;
        } else {
            label_opciones->setText(TextoTraducido(QStringLiteral(
                "Defina cualquier teléfono móvil o email del cliente al que presta el servicio.\rLos avisos se harán "
                "siempre mediante texto.")));
            selectorMovil = SelectorMovil::Cliente;
            selectorEmail = SelectorEmail::Cliente;
            // The base caption names the inspector, so it needs its own swap: "Asignar email#13de
            // inspector" becomes "Asignar email#13de cliente" when no translation changes the
            // words.
            email.replace(QRegularExpression(QStringLiteral("inspector"), QRegularExpression::CaseInsensitiveOption),
                          TextoTraducido(QStringLiteral("cliente")));
        }
    }
    // Words the mobile button from the same selector that decides which picker it opens, so the
    // caption and the query cannot disagree. With SelectorMovil::Inspector, "Asignar móvil#13de
    // vigilante" ends in "inspector"; the guard case needs no swap.
    switch (selectorMovil) {
    case SelectorMovil::Operario:
        movil.replace(vigilante, TextoTraducido(QStringLiteral("operario")));
        break;
    case SelectorMovil::Inspector:
        movil.replace(vigilante, TextoTraducido(QStringLiteral("inspector")));
        break;
    case SelectorMovil::Cliente:
        movil.replace(vigilante, TextoTraducido(QStringLiteral("cliente")));
        break;
    case SelectorMovil::Vigilante:
        break;
    }
    // Before the first showing the marker is left in place for showEvent. Once the dialog is
    // visible showEvent has already run, so the line break has to be made here.
    BAsignaMovil->setText(isVisible() ? ftDosLineas(movil) : movil);
    BAsignaEmail->setText(isVisible() ? ftDosLineas(email) : email);
}

// Enables or disables the notice panel along with the box above it. The second call comes last so
// that the role decides about the missed call: outside the contact role it stays disabled even
// when notices are switched back on.
void TFormTel::Check_avisosClick()
{
    HabilitarControles(Panel_avisos, Check_avisos->isChecked(), QString());
    Check_llamada->setEnabled(tipo == RolContacto);
}

// Runs the checks from the cheapest to the dearest: the text itself first, then questions to the
// operator, then the opener's lists and the other services. The first failure returns with the
// dialog still open and the focus on the number, and accept() is reached only when none of them
// objects.
void TFormTel::BAceptarClick()
{
    // The label's text goes into the messages, so the operator reads the word shown beside the
    // field: a repeated contact is reported with the "teléfono" caption, an alert with "Móvil /
    // email".
    const QString etiqueta = label1->text();
    // An empty text refuses in silence. It is used where the field is empty, where the operator
    // has just answered no, or where the weekday check fails.
    auto rechazar = [this](const QString& texto) {
        if (!texto.isEmpty())
            MostrarMensaje(texto, 1, 0);
        numero->setFocus();
    };
    // 1. Blanks around are never part of an entry; an empty one is ignored.
    numero->setText(numero->text().trimmed());
    QString entrada = numero->text();
    if (entrada.isEmpty())
        return rechazar({});
    // 2. Characters.
    if (!permitiremails) {
        // An "@" is stopped here for contacts, so the address check that follows only matters for
        // roles that permit emails. The hyphen has to pass because it is the range separator
        // handled further down.
        for (const QChar c : entrada) {
            if (!c.isDigit() && c != QLatin1Char('+') && c != QLatin1Char('-'))
                return rechazar(ftFormatear(TextoTraducido(QStringLiteral("El %s contiene algún caracter no permitido.")), etiqueta));
        }
    }
    // 3. Addresses.
    if (entrada.contains(QLatin1Char('@')) && !EmailsValidos(entrada))
        return rechazar(TextoTraducido(QStringLiteral("La dirección de email introducida no es correcta.")));
    // 4. Ranges.
    if (entrada.contains(QLatin1Char('-')) && !entrada.contains(QLatin1Char('@'))) {
        if (!permitirrangos)
            return rechazar(TextoTraducido(QStringLiteral("No puede insertar un rango en este tipo de teléfono")));
        QString normal;
        const int n = AnalizarRangoTelefonos(entrada, normal);
        // Zero is the parser's answer for a text it cannot take as a range. This is tested before
        // the question, which would otherwise ask the operator to confirm zero phones.
        if (n == 0)
            return rechazar(TextoTraducido(QStringLiteral("El rango introducido no es válido.")));
        const QString pregunta = TextoTraducido(QStringLiteral("El rango abarca abarca %d teléfonos")).replace(QStringLiteral("%d"), QString::number(n))
            + QStringLiteral("\r\r") + TextoTraducido(QStringLiteral("¿Está seguro?"));
        if (MostrarMensaje(pregunta, 1, 1) != RespuestaMensaje::Si)
            return rechazar({});
        // From here on the normalised form stands for what was typed. The duplicate and weekday
        // checks below use it, so entrada must be updated together with the field.
        numero->setText(normal);
        entrada = normal;
    }
    // 5. Text messages to a fixed line.
    if (Check_fijo->isChecked() && Check_mensaje->isEnabled() && Check_mensaje->isChecked()) {
        if (MostrarMensaje(TextoTraducido(QStringLiteral("¿Está seguro de que quiere avisar a un teléfono fijo con mensajes de texto?\rNo todos los operadores de telefonía lo permiten.")),
                           1, 1)
            != RespuestaMensaje::Si)
            return rechazar({});
    }
    // 6. Duplicates in the opener's list.
    if (papa_) {
        const QList<EntradaTelefono> lista = papa_->EntradasTelefonos();
        // Tells whether an entry belongs to the role being edited. Roles are separate flags on an
        // entry, and a role that is neither contact nor alert is taken as information.
        auto delRol = [this](const EntradaTelefono& e) {
            return tipo == RolContacto ? e.contacto : tipo == RolAlerta ? e.alerta : e.informacion;
        };
        // The number that was being edited is let through, or accepting an entry without changing
        // it would fail: with numero_edit "600100200", typing "600100200" again passes, while
        // another number already in the list is refused. The comparison is on exact text.
        for (const EntradaTelefono& e : lista) {
            if (delRol(e) && e.tel == entrada && e.tel != numero_edit)
                return rechazar(ftFormatear(TextoTraducido(QStringLiteral("El %s ya está en la lista.")), etiqueta));
        }
        // The entries of the own role were dealt with above, so this pass looks at the others: a
        // number cannot gain a second role by being typed again. numero_edit gives no exemption
        // here.
        for (const EntradaTelefono& e : lista) {
            if (!delRol(e) && e.tel == entrada) {
                // When an entry has several roles the message names one, with alert before
                // information; contact is what remains when neither flag is set.
                const QString rolOtro = e.alerta        ? TextoTraducido(QStringLiteral("alerta"))
                                        : e.informacion ? TextoTraducido(QStringLiteral("informacion"))
                                                        : TextoTraducido(QStringLiteral("contacto"));
                return rechazar(ftFormatear(TextoTraducido(QStringLiteral("El teléfono introducido ya está siendo utilizado en este\rservicio como teléfono de %s.")),
                                            rolOtro));
            }
        }
        // 7. Other services on the ticked weekdays.
        if (tipo == RolContacto) {
            // Only contacts are compared with other services, and only on the weekdays the opener
            // has ticked: with days 1 and 3 ticked, TelefonoCompatible is called at most twice.
            // The first incompatible day ends the check.
            for (int d = 1; d <= 7; ++d) {
                if (papa_->DiaMarcado(d) && !papa_->TelefonoCompatible(entrada, d))
                    return rechazar({});
            }
        }
    }
    accept();
}

// The button is hidden for roles without ranges, and the test repeats the rule for a call that
// arrives some other way. Cancelling leaves the number as it was; a range taken from the dialog
// passes through BAceptarClick like a typed one.
void TFormTel::BRangoClick()
{
    if (!permitirrangos) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No puede insertar un rango en este tipo de teléfono")), 1, 0);
        return;
    }
    TFormRangoTel rango(this);
    if (ServicioDialogos::actual().ejecutar(rango) == QDialog::Accepted)
        numero->setText(rango.resultado);
}

// Shared path of the assign buttons: runs the query, lets the operator choose a row and copies it
// to the number and the name. The columns are read by position, so each query must select the name
// first and the phone or email second. It answers false, with both fields untouched, on a database
// error, an empty result, a cancelled list or an invalid address.
bool TFormTel::elegir(const QString& titulo, const QStringList& sql, const QString& vacio, bool email)
{
    QList<TFormBuscarTel::Fila> filas;
    QVariantList valores;
    const int cliente = papa_ ? papa_->ClienteTelefonos() : 0;
    // Binds the client once for each line that holds a "?", not once for each mark, so a query
    // must put its marks on separate lines. The fixed-line query has four such lines and gets the
    // client four times; the inspectors' query has none and gets no values.
    for (const QString& l : sql)
        if (l.contains(QLatin1Char('?')))
            valores << cliente;
    try {
        QSqlQuery q = Ejecutar(papa_ ? papa_->ConexionTelefonos() : ConexionPrincipal(), sql.join(QLatin1Char('\n')), valores);
        while (Siguiente(q))
            filas.append({TextoBD(q.value(0)), TextoBD(q.value(1))});
    } catch (const ErrorBaseDatos& e) {
        // A picker over a table this database lacks must not take the dialog down.
        AlertaProgramacion(e.texto() + QStringLiteral("\r\r") + sql.join(QStringLiteral("\r\n")));
        return false;
    }
    // An empty result shows the caller's own message and opens no list, so the picker below starts
    // with at least one row.
    if (filas.isEmpty()) {
        MostrarMensaje(vacio, 1, 0);
        return false;
    }
    TFormBuscarTel lista(filas, this);
    lista.setWindowTitle(titulo);
    if (email)
        lista.label_tel->setText(TextoTraducido(QStringLiteral("Email:")));
    // The row index is tested as well as the answer, because reading the selection with no current
    // row would give an empty entry and wipe the fields.
    if (ServicioDialogos::actual().ejecutar(lista) != QDialog::Accepted || lista.filaActual() < 0)
        return false;
    const TFormBuscarTel::Fila f = lista.seleccion();
    // Stored addresses are checked before they reach the field, with the same test as typed ones.
    // The blanks around them are dropped first, as they are when copied.
    if (email && !EmailsValidos(f.tel.trimmed())) {
        MostrarMensaje(TextoTraducido(QStringLiteral("La dirección de email introducida no es correcta.")), 3, 0);
        return false;
    }
    // Writing the number fires textChanged, so an address moves the notice choice to text at this
    // point, before the caller sets its own boxes.
    numero->setText(f.tel.trimmed());
    nombre->setText(f.nom);
    return true;
}

// PrepararRol has already chosen the source and worded the button from it; this only follows that
// choice.
void TFormTel::BAsignaMovilClick()
{
    switch (selectorMovil) {
    case SelectorMovil::Vigilante: return BAsignaMovilKor();
    case SelectorMovil::Operario: return BAsignaMovilOp();
    case SelectorMovil::Inspector: return BAsignaMovilInsp();
    case SelectorMovil::Cliente: return BAsignaMovilCli();
    }
}

void TFormTel::BAsignaEmailClick()
{
    if (selectorEmail == SelectorEmail::Cliente)
        BAsignaEmailCli();
    else
        BAsignaEmailInsp();
}

// Offers the guards that are not disabled and have a mobile. A guard's mobile is not a fixed line
// and is not taken as one that may open the service, hence the two boxes cleared at the end.
void TFormTel::BAsignaMovilKor()
{
    elegir(TextoTraducido(QStringLiteral("Asignación de móvil de")) + QLatin1Char(' ') + TextoTraducido(kFtPalabraVigilante),
           {QStringLiteral("select name as nom, mobile as tel"), QStringLiteral("from guards"),
            QStringLiteral("where disabled = 'F'"), QStringLiteral("and mobile is not null"), QStringLiteral("order by name")},
           TextoTraducido(QStringLiteral("No hay vigilantes con teléfonos móviles.")), false);
    Check_fijo->setChecked(false);
    Check_inicial->setChecked(false);
}

// The same as for guards, but over the workers' table, whose mobile is read from tel2; the alias
// gives it the column name the other queries use.
void TFormTel::BAsignaMovilOp()
{
    elegir(TextoTraducido(QStringLiteral("Asignación de móvil de")) + QLatin1Char(' ') + TextoTraducido(kFtPalabraVigilante),
           {QStringLiteral("select name as nom, tel2 as tel"), QStringLiteral("from workers"),
            QStringLiteral("where disabled = 'F'"), QStringLiteral("and tel2 is not null"), QStringLiteral("order by name")},
           TextoTraducido(QStringLiteral("No hay operarios con teléfonos móviles")), false);
    Check_fijo->setChecked(false);
    Check_inicial->setChecked(false);
}

// Lists inspectors with a mobile, with no filter on the client. The option boxes are not touched:
// they stay as the role and the operator left them.
void TFormTel::BAsignaMovilInsp()
{
    elegir(TextoTraducido(QStringLiteral("Asignación de móvil de inspector")),
           {QStringLiteral("select name as nom, mobile as tel"), QStringLiteral("from inspectors"),
            QStringLiteral("where mobile is not null"), QStringLiteral("order by name")},
           TextoTraducido(QStringLiteral("No hay inspectores con teléfonos móviles.")), false);
}

// The only mobile picker limited to the service's client: its single "?" receives the client that
// the opener reports.
void TFormTel::BAsignaMovilCli()
{
    elegir(TextoTraducido(QStringLiteral("Asignación de teléfono del cliente")),
           {QStringLiteral("select name as nom, mobile as tel"), QStringLiteral("from clientcontacts"),
            QStringLiteral("where client = ?"), QStringLiteral("and mobile is not null"), QStringLiteral("order by name")},
           TextoTraducido(QStringLiteral("No hay móviles en la ficha del cliente.")), false);
}

// Passing true makes the list label its value as an email and makes elegir validate the chosen
// address. An address is neither a fixed line nor able to open the service, and it can only be
// told by text.
void TFormTel::BAsignaEmailInsp()
{
    elegir(TextoTraducido(QStringLiteral("Asignación de email de inspector")),
           {QStringLiteral("select name as nom, email as tel"), QStringLiteral("from inspectors"),
            QStringLiteral("where email is not null"), QStringLiteral("order by name")},
           TextoTraducido(QStringLiteral("No hay inspectores con dirección de email.")), true);
    Check_fijo->setChecked(false);
    Check_inicial->setChecked(false);
    marcarLlamada(false);
}

// Joins the client's contacts with its own record in localclients. Both halves are filtered by
// client, each with its mark on its own line so that elegir binds two values. UNION drops
// identical rows, so the same name and email present in both tables appear once.
void TFormTel::BAsignaEmailCli()
{
    elegir(TextoTraducido(QStringLiteral("Asignación de email del cliente")),
           {QStringLiteral("select name as nom, email as tel"), QStringLiteral("from clientcontacts"),
            QStringLiteral("where (client = ?"), QStringLiteral("and email is not null)"), QStringLiteral("union"),
            QStringLiteral("select name as nom, email as tel"), QStringLiteral("from localclients"),
            QStringLiteral("where (code = ?"), QStringLiteral("and email is not null)")},
           TextoTraducido(QStringLiteral("No hay emails en la ficha del cliente.")), true);
    Check_fijo->setChecked(false);
    Check_inicial->setChecked(false);
    marcarLlamada(false);
}

// Gathers the contacts' phones and the two phones and fax of the client's card. The card's phones
// have no person's name, so the query supplies 'FIJO 1' and 'FIJO 2'. UNION compares whole rows:
// one number stored as both tel1 and tel2 is listed twice, under its two names.
void TFormTel::BAsignaFijoCliClick()
{
    elegir(TextoTraducido(QStringLiteral("Asignación de teléfono del cliente")),
           {QStringLiteral("select name as nom, tel as tel"), QStringLiteral("from clientcontacts"),
            QStringLiteral("where (client = ?"), QStringLiteral("and tel is not null)"), QStringLiteral("union"),
            QStringLiteral("select 'FIJO 1' as nom, tel1 as tel"), QStringLiteral("from clients"),
            QStringLiteral("where (code = ?"), QStringLiteral("and tel1 is not null)"), QStringLiteral("union"),
            QStringLiteral("select 'FIJO 2' as nom, tel2 as tel"), QStringLiteral("from clients"),
            QStringLiteral("where (code = ?"), QStringLiteral("and tel2 is not null)"), QStringLiteral("union"),
            QStringLiteral("select name||' - FAX' as nom, fax as tel"), QStringLiteral("from clients"),
            QStringLiteral("where (code = ?"), QStringLiteral("and fax is not null)")},
           TextoTraducido(QStringLiteral("No hay teléfonos en la ficha del cliente.")), false);
    // The reverse of the mobile pickers: a fixed line at the client's premises may open the
    // service, and it is told by a missed call because not every operator delivers texts to fixed
    // lines.
    Check_fijo->setChecked(true);
    Check_inicial->setChecked(true);
    marcarLlamada(true);
}

// ---------------------------------------------------------------------------
// TFormBuscarTel

TFormBuscarTel::TFormBuscarTel(const QList<Fila>& filas, QWidget* propietario) : QDialog(propietario), filas_(filas)
{
    setObjectName(QStringLiteral("FormBuscarTel"));
    auto* raiz = new QVBoxLayout(this);
    arbol = new QTreeWidget(this);
    arbol->setObjectName(QStringLiteral("arbol"));
    arbol->setHeaderHidden(true);
    QPixmap icono = ImagenLibreria(QStringLiteral("12"));
    for (const Fila& f : filas_) {
        auto* n = new QTreeWidgetItem(arbol, {f.nom + QStringLiteral(": ") + f.tel});
        if (!icono.isNull())
            n->setIcon(0, icono);
    }
    raiz->addWidget(arbol);
    auto* datos = new QGridLayout;
    label_nom = new QLabel(TextoTraducido(QStringLiteral("Nombre:")), this);
    label_tel = new QLabel(TextoTraducido(QStringLiteral("Teléfono:")), this);
    label_tel->setObjectName(QStringLiteral("label_tel"));
    nom = new QLabel(this);
    nom->setObjectName(QStringLiteral("nom"));
    tel = new QLabel(this);
    tel->setObjectName(QStringLiteral("tel"));
    datos->addWidget(label_nom, 0, 0);
    datos->addWidget(nom, 0, 1);
    datos->addWidget(label_tel, 1, 0);
    datos->addWidget(tel, 1, 1);
    raiz->addLayout(datos);
    auto* nav = new QHBoxLayout;
    BPrimero = ftBoton(QStringLiteral("BPrimero"), QStringLiteral("|<"), this);
    BAnterior = ftBoton(QStringLiteral("BAnterior"), QStringLiteral("<"), this);
    BSiguiente = ftBoton(QStringLiteral("BSiguiente"), QStringLiteral(">"), this);
    BUltimo = ftBoton(QStringLiteral("BUltimo"), QStringLiteral(">|"), this);
    for (QPushButton* b : {BPrimero, BAnterior, BSiguiente, BUltimo})
        nav->addWidget(b);
    nav->addStretch();
    BAceptar = ftBoton(QStringLiteral("BAceptar"), TextoTraducido(QStringLiteral("Aceptar")), this, QStringLiteral("bok"));
    BCancelar = ftBoton(QStringLiteral("BCancelar"), TextoTraducido(QStringLiteral("Cancelar")), this, QStringLiteral("bcancel"));
    nav->addWidget(BAceptar);
    nav->addWidget(BCancelar);
    raiz->addLayout(nav);

    // Rows outside the list are ignored, so ">" on the last row does nothing. "<" is clamped at 0
    // by its caller, which keeps it on the first row and also makes it go there when no row is
    // current.
    auto ir = [this](int fila) {
        if (fila >= 0 && fila < arbol->topLevelItemCount())
            arbol->setCurrentItem(arbol->topLevelItem(fila));
    };
    connect(BPrimero, &QPushButton::clicked, this, [ir] { ir(0); });
    connect(BAnterior, &QPushButton::clicked, this, [this, ir] { ir(qMax(0, filaActual() - 1)); });
    connect(BSiguiente, &QPushButton::clicked, this, [this, ir] { ir(filaActual() + 1); });
    connect(BUltimo, &QPushButton::clicked, this, [this, ir] { ir(arbol->topLevelItemCount() - 1); });
    connect(arbol, &QTreeWidget::currentItemChanged, this, [this] { mostrarActual(); });
    connect(arbol, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
    // Accepting needs a current row; without one the click does nothing and the dialog stays open.
    connect(BAceptar, &QPushButton::clicked, this, [this] {
        if (arbol->currentItem())
            accept();
    });
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    // This comes after the connections so that selecting the first row fires currentItemChanged
    // and fills the name and phone labels. Placed earlier, the dialog would open with a row
    // selected and empty labels.
    if (arbol->topLevelItemCount() > 0)
        arbol->setCurrentItem(arbol->topLevelItem(0));
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
}

int TFormBuscarTel::filaActual() const
{
    return arbol->currentItem() ? arbol->indexOfTopLevelItem(arbol->currentItem()) : -1;
}

// With no current row the index is -1, and value() then returns an empty Fila where at() would be
// out of range.
TFormBuscarTel::Fila TFormBuscarTel::seleccion() const
{
    return filas_.value(filaActual());
}

void TFormBuscarTel::mostrarActual()
{
    const Fila f = seleccion();
    nom->setText(f.nom);
    tel->setText(f.tel);
}

// ---------------------------------------------------------------------------
// TFormRangoTel

TFormRangoTel::TFormRangoTel(QWidget* propietario) : QDialog(propietario)
{
    setObjectName(QStringLiteral("FormRangoTel"));
    setWindowTitle(TextoTraducido(QStringLiteral("Rango de teléfonos")));
    auto* raiz = new QVBoxLayout(this);
    ayuda = new QLabel(this);
    ayuda->setObjectName(QStringLiteral("ayuda"));
    ayuda->setWordWrap(true);
    // The help text is stored with "\r\n" and changed to "\n" after translation, so the text
    // looked up for translating keeps its original line ends.
    ayuda->setText(TextoTraducido(QStringLiteral(
                       "Un rango agrupa varios teléfonos consecutivos, como las líneas que hay tras una centralita.\r\n"
                       "- Sólo se permite aplicar los comodines a los tres últimos dígitos.\r\n"
                       "- Los números pertenecientes a rangos no recibirán notificaciones del sistema.\r\n\r\n"
                       "Puede escribirlo en 2 maneras:\r\n- Teléfonos inicial y final completos, separados por un guión\r\n"
                       "- Teléfono inicial, un guión, y luego los últimos dígitos que varían\r\n\r\n"
                       "Ejemplos:\r\n"
                       "1000-1009, o también 1000-9: 10 teléfonos\r\n"
                       "600100200300-600100200349, o también 600100200300-49: 50 teléfonos\r\n"
                       "+34600100200-+34600100210, o también +34600100200-10: 11 teléfonos"))
                       .replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    raiz->addWidget(ayuda);
    rango = new QLineEdit(this);
    rango->setObjectName(QStringLiteral("rango"));
    // Sends the field's key presses through eventFilter below, which compares against rango and so
    // needs it assigned first.
    rango->installEventFilter(this);
    raiz->addWidget(rango);
    auto* pie = new QHBoxLayout;
    pie->addStretch();
    BAceptar = ftBoton(QStringLiteral("BAceptar"), TextoTraducido(QStringLiteral("Aceptar")), this, QStringLiteral("bok"));
    BCancelar = ftBoton(QStringLiteral("BCancelar"), TextoTraducido(QStringLiteral("Cancelar")), this, QStringLiteral("bcancel"));
    pie->addWidget(BAceptar);
    pie->addWidget(BCancelar);
    raiz->addLayout(pie);
    connect(BAceptar, &QPushButton::clicked, this, &TFormRangoTel::BAceptarClick);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
}

// Lets the field receive only digits, "+", "-" and editing keys. Returning false passes the event
// on to the field, returning true swallows it. Only key presses are filtered, so text that arrives
// another way is judged by the range parser in BAceptarClick.
bool TFormRangoTel::eventFilter(QObject* objeto, QEvent* evento)
{
    if (objeto == rango && evento->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(evento);
        const QString t = k->text();
        // These are recognised by key code because several of them, such as Backspace, Tab and
        // Return, carry a control character as their text and would fail the character test below.
        const bool control = k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Tab || k->key() == Qt::Key_Return
            || k->key() == Qt::Key_Enter || k->key() == Qt::Key_Left || k->key() == Qt::Key_Right
            || k->key() == Qt::Key_Delete || k->key() == Qt::Key_Home || k->key() == Qt::Key_End;
        // Keys that produce no text, such as Shift on its own, cannot put anything in the field
        // and are let through.
        if (control || t.isEmpty())
            return false;
        const QChar c = t.at(0);
        if (t.size() == 1 && (c.isDigit() || c == QLatin1Char('+') || c == QLatin1Char('-')))
            return false;
        return true;   // every other key is dropped
    }
    return QDialog::eventFilter(objeto, evento);
}

// Closes with OK only for a valid range that the operator confirms; otherwise the dialog stays
// open for correction. The help's own example "1000-1009" asks about 10 phones.
void TFormRangoTel::BAceptarClick()
{
    // Cleared first so that an invalid range or a "no" never leaves the result of an earlier
    // attempt for the opener to read.
    resultado.clear();
    QString normal;
    const int n = AnalizarRangoTelefonos(rango->text().trimmed(), normal);
    // Leaves the parsed count on the button as a dynamic property, readable from outside the
    // dialog; nothing in this class reads it back.
    BAceptar->setProperty("tag", n);
    if (n > 0) {
        const QString pregunta = TextoTraducido(QStringLiteral("El rango abarca abarca %d teléfonos")).replace(QStringLiteral("%d"), QString::number(n))
            + QStringLiteral("\r\r") + TextoTraducido(QStringLiteral("¿Está seguro?"));
        if (MostrarMensaje(pregunta, 1, 1) == RespuestaMensaje::Si) {
            resultado = normal;
            accept();
        }
    } else {
        MostrarMensaje(TextoTraducido(QStringLiteral("El rango introducido no es válido")), 1, 0);
    }
}

}  // namespace gestor
