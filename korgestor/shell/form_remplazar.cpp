/*
 * Builds the replacement dialog in code and checks what the user typed before it accepts. The
 * check boxes form two groups that behave like radio buttons: MarcarUnico keeps one box checked in
 * each, and Tipo and Ambito turn that box into an enum value. BAceptarClick is the path to
 * acceptance; it may rewrite the two text fields with trimmed or normalised text, so they should
 * be read after the dialog has accepted. PonerCliente can be called whenever the selected client
 * changes.
 */
#include "korgestor/shell/form_remplazar.h"

#include "korgestor/services/rango_telefonos.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace gestor {

namespace {

// The parent widget owns the new box, and the layout only places it. The returned pointer is
// stored in a member of the dialog.
QCheckBox* CasillaRemplazar(QWidget* padre, QVBoxLayout* l, const char* nombre, const QString& texto)
{
    auto* c = new QCheckBox(texto, padre);
    c->setObjectName(QString::fromLatin1(nombre));
    l->addWidget(c);
    return c;
}

// A hyphen marks a range, except in a text with "@", because an e-mail address may contain hyphens
// too.
bool EsRangoRemplazar(const QString& t)
{
    return !t.contains(QLatin1Char('@')) && t.contains(QLatin1Char('-'));
}

}  // namespace

TFormRemplazar::TFormRemplazar(QWidget* propietario) : QDialog(propietario)
{
    setObjectName(QStringLiteral("TFormRemplazar"));
    setWindowTitle(TextoTraducido(QStringLiteral("Reemplazar teléfono / email")));
    auto* vl = new QVBoxLayout(this);
    label_opciones = new QLabel(TextoTraducido(QStringLiteral("En esta pantalla puede introducir un número de teléfono o dirección de email\r\n"
                                                              "para sustituirlo por otro en todos los servicios dónde aparezca.")),
                                this);
    label_opciones->setObjectName(QStringLiteral("label_opciones"));
    vl->addWidget(label_opciones);
    Label3 = new QLabel(TextoTraducido(QStringLiteral("Quedan excluidos los servicios de otras delegaciones.")), this);
    Label3->setObjectName(QStringLiteral("Label3"));
    vl->addWidget(Label3);
    auto* rejilla = new QGridLayout;
    label1 = new QLabel(TextoTraducido(QStringLiteral("Móvil / email a sustituir")), this);
    label1->setObjectName(QStringLiteral("label1"));
    origen = new QLineEdit(this);
    origen->setObjectName(QStringLiteral("origen"));
    Label2 = new QLabel(TextoTraducido(QStringLiteral("Sustituir por")), this);
    Label2->setObjectName(QStringLiteral("Label2"));
    destino = new QLineEdit(this);
    destino->setObjectName(QStringLiteral("destino"));
    rejilla->addWidget(label1, 0, 0);
    rejilla->addWidget(origen, 0, 1);
    rejilla->addWidget(Label2, 1, 0);
    rejilla->addWidget(destino, 1, 1);
    vl->addLayout(rejilla);

    grupo_tipo = new QGroupBox(TextoTraducido(QStringLiteral("Filtro por tipo")), this);
    grupo_tipo->setObjectName(QStringLiteral("grupo_tipo"));
    auto* lt = new QVBoxLayout(grupo_tipo);
    Check_telcontacto = CasillaRemplazar(grupo_tipo, lt, "Check_telcontacto", TextoTraducido(QStringLiteral("Sólo teléfonos de contacto")));
    Check_telalerta = CasillaRemplazar(grupo_tipo, lt, "Check_telalerta", TextoTraducido(QStringLiteral("Sólo teléfonos / emails de alertas")));
    Check_telinfo = CasillaRemplazar(grupo_tipo, lt, "Check_telinfo", TextoTraducido(QStringLiteral("Sólo teléfonos / emails informativos")));
    check_emailfin =
        CasillaRemplazar(grupo_tipo, lt, "check_emailfin", TextoTraducido(QStringLiteral("Sólo emails de informe de fin de servicio")));
    Check_teltodos = CasillaRemplazar(grupo_tipo, lt, "Check_teltodos", TextoTraducido(QStringLiteral("Todos")));
    // This and the later check of Check_servcliselec set up the one-box-per-group state that
    // MarcarUnico then maintains.
    Check_telcontacto->setChecked(true);
    vl->addWidget(grupo_tipo);

    grupo_serv = new QGroupBox(TextoTraducido(QStringLiteral("Filtro por cliente / servicio")), this);
    grupo_serv->setObjectName(QStringLiteral("grupo_serv"));
    auto* ls = new QVBoxLayout(grupo_serv);
    // The caption is kept with its "%s" so that PonerCliente can fill it again for another client.
    // Until its first call the box shows the placeholder.
    formato_cliente_ = TextoTraducido(QStringLiteral("Sólo en el cliente seleccionado: %s"));
    Check_servcliselec = CasillaRemplazar(grupo_serv, ls, "Check_servcliselec", formato_cliente_);
    Check_servactivo =
        CasillaRemplazar(grupo_serv, ls, "Check_servactivo", TextoTraducido(QStringLiteral("Sólo en servicios activos (de todos los clientes)")));
    Check_servtodos = CasillaRemplazar(grupo_serv, ls, "Check_servtodos", TextoTraducido(QStringLiteral("Todos los clientes y servicios")));
    Check_servcliselec->setChecked(true);
    vl->addWidget(grupo_serv);

    auto* botones = new QHBoxLayout;
    botones->addStretch();
    BAceptar = new QPushButton(TextoTraducido(QStringLiteral("Aceptar")), this);
    BAceptar->setObjectName(QStringLiteral("BAceptar"));
    BCancelar = new QPushButton(TextoTraducido(QStringLiteral("Cancelar")), this);
    BCancelar->setObjectName(QStringLiteral("BCancelar"));
    botones->addWidget(BAceptar);
    botones->addWidget(BCancelar);
    vl->addLayout(botones);

    const QList<QCheckBox*> tipos{Check_telcontacto, Check_telalerta, Check_telinfo, check_emailfin, Check_teltodos};
    const QList<QCheckBox*> ambitos{Check_servcliselec, Check_servactivo, Check_servtodos};
    // Each lambda holds its own copy of the list and the box's pointer; the boxes are children of
    // the dialog and live as long as it does. The clicked signal comes from user clicks and not
    // from setChecked, so MarcarUnico does not trigger itself.
    for (QCheckBox* c : tipos)
        connect(c, &QCheckBox::clicked, this, [this, tipos, c] { MarcarUnico(tipos, c); });
    for (QCheckBox* c : ambitos)
        connect(c, &QCheckBox::clicked, this, [this, ambitos, c] { MarcarUnico(ambitos, c); });
    connect(BAceptar, &QPushButton::clicked, this, &TFormRemplazar::BAceptarClick);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormRemplazar::MarcarUnico(const QList<QCheckBox*>& grupo, QCheckBox* pulsado)
{
    // Exactly one box of a group stays checked; a click on the checked one
    // leaves it checked.
    for (QCheckBox* c : grupo) {
        // Keeps the box from emitting toggled while the group is rearranged. Qt has already
        // flipped the clicked box by now, so a click on the checked one unchecked it and the next
        // line checks it again.
        const QSignalBlocker b(c);
        c->setChecked(c == pulsado);
    }
}

void TFormRemplazar::PonerCliente(const QString& nombre)
{
    // Works on a copy, because replace() changes the string it is called on and the member must
    // keep its "%s".
    QString t = formato_cliente_;
    Check_servcliselec->setText(t.replace(QStringLiteral("%s"), nombre));
}

int TFormRemplazar::Tipo() const
{
    // One box is checked at a time, so the order of these tests does not affect the result. The
    // contact type is what remains when no other box is checked.
    if (Check_telalerta->isChecked())
        return kRemplazoAlertas;
    if (Check_telinfo->isChecked())
        return kRemplazoInformativos;
    if (check_emailfin->isChecked())
        return kRemplazoEmailFin;
    if (Check_teltodos->isChecked())
        return kRemplazoTodos;
    return kRemplazoContacto;
}

int TFormRemplazar::Ambito() const
{
    // As in Tipo, the first box of the group needs no test: the selected client is the result when
    // neither wider scope is checked.
    if (Check_servactivo->isChecked())
        return kAmbitoActivos;
    if (Check_servtodos->isChecked())
        return kAmbitoTodos;
    return kAmbitoClienteSeleccionado;
}

void TFormRemplazar::BAceptarClick()
{
    // The trimmed text goes back into the field, so the checks below and any later reader see the
    // same value. A destination made only of spaces therefore counts as empty.
    destino->setText(destino->text().trimmed());
    if (origen->text().isEmpty() || destino->text().isEmpty()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Faltan datos necesarios.\r\rPor favor, rellene todos los campos.")), 1, 0);
        return;
    }
    const bool destinoEmail = destino->text().contains(QLatin1Char('@'));
    // A contact phone cannot be an e-mail address. The alert, informative and "all" types take
    // either kind, and "@" alone tells them apart.
    if (Check_telcontacto->isChecked() && destinoEmail) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No puede insertar un email en este tipo de teléfono")), 1, 0);
        return;
    }
    // The opposite rule: the end-of-service report goes by e-mail, so a phone number or a range is
    // refused here.
    if (check_emailfin->isChecked() && !destinoEmail) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Este tipo de de destinatario debe ser un email")), 1, 0);
        return;
    }
    const bool rangoOrigen = EsRangoRemplazar(origen->text());
    const bool rangoDestino = EsRangoRemplazar(destino->text());
    // Two single values need no parsing and no confirmation.
    if (!rangoOrigen && !rangoDestino) {
        accept();
        return;
    }
    try {
        // A count stays 0 for a field that is not a range, which later decides which sentences the
        // question contains.
        int cuentas[2] = {0, 0};
        // Each field is paired with its label so that an error message can name the field at
        // fault.
        const std::pair<QLineEdit*, QLabel*> campos[2] = {{origen, label1}, {destino, Label2}};
        for (int k = 0; k < 2; ++k) {
            QLineEdit* campo = campos[k].first;
            if (!EsRangoRemplazar(campo->text()))
                continue;
            QString normal;
            cuentas[k] = AnalizarRangoTelefonos(campo->text(), normal);
            // A count of zero or less means that the range could not be used. The dialog stays
            // open, and an origin normalised in the first pass keeps its new text.
            if (cuentas[k] <= 0) {
                MostrarMensaje(campos[k].second->text() + QStringLiteral(":") + QStringLiteral("\r") +
                                   TextoTraducido(QStringLiteral("El rango introducido no es válido")),
                               1, 0);
                return;
            }
            campo->setText(normal);
        }
        // The line breaks are added even if one of the sentences is missing. With only an origin
        // range, a blank gap separates its sentence from the final question.
        QString pregunta;
        if (cuentas[0] > 0)
            pregunta += TextoTraducido(QStringLiteral("El rango de origen abarca abarca %d teléfonos")).replace(QStringLiteral("%d"),
                                                                                                             QString::number(cuentas[0]));
        pregunta += QStringLiteral("\r");
        if (cuentas[1] > 0)
            pregunta += TextoTraducido(QStringLiteral("El rango de destino abarca %d teléfonos")).replace(QStringLiteral("%d"),
                                                                                                       QString::number(cuentas[1]));
        pregunta += QStringLiteral("\r\r") + TextoTraducido(QStringLiteral("¿Está seguro?"));
        // An answer of 7 returns to the dialog with the normalised ranges still in the fields; any
        // other answer goes on to accept().
        if (MostrarMensaje(pregunta, 1, 1) == 7)
            return;
    } catch (const std::exception& e) {
        // A failure while parsing is reported and leaves the dialog open, so nothing is accepted
        // with an unchecked range.
        AlertaProgramacion(QStringLiteral("Error al comprobar rangos:\r") + QString::fromLocal8Bit(e.what()));
        return;
    }
    accept();
}

}  // namespace gestor
