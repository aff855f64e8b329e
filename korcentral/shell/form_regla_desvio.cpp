/*
 * Edits one automatic forwarding rule and writes it to br_forwards. The criterion decides whether
 * the value is typed in Valor or chosen in combovalor, whose choice is copied into Valor as a
 * code. On accepting, ComprobarReglaDesvio turns the fields into a ReglaDesvio or a reason for
 * refusal, GuardarReglaDesvio stores it, and alGuardar is told before the dialog closes. The
 * connection is kept by name and looked up at each use; placement and criterion go to the ini file
 * when the window hides.
 */
#include "korcentral/shell/form_regla_desvio.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/bd_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/shell/barra_aceptar.h"
#include "korcentral/shell/conexion_central.h"
#include "korcentral/shell/idioma_central.h"
#include "shared/bd.h"
#include "shared/emails.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "platform/archivo_ini.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace central {

// The manual forward compares criteria as whole texts, so the blanks around "=" are part of the
// stored format. Any value other than reader or phone gives the client prefix.
QString PrefijoCriterio(int criterio)
{
    switch (criterio) {
    case CriterioLector:
        return QStringLiteral("reader = ");
    case CriterioTelefono:
        return QStringLiteral("tel = ");
    default:
        return QStringLiteral("client = ");
    }
}

// Stops at the first failure. regla is filled along the way, so after a refusal it may hold the
// criterion and some of the addresses; use it only when the result is Ninguno.
FalloRegla ComprobarReglaDesvio(int criterio, const QString& valor, int formato, const QString& destino, ReglaDesvio& regla,
                                QString* emailMalo)
{
    const QString v = valor.trimmed();
    if (v.isEmpty())
        return FalloRegla::Valor;
    // "72" passes; "0", "-3" and "7A" are refused. Phone and client values are taken as any text
    // that is not blank.
    if (criterio == CriterioLector) {
        bool ok = false;
        const qint64 n = v.toLongLong(&ok);
        if (!ok || n < 1)
            return FalloRegla::Valor;
    }
    if (criterio == CriterioCliente && formato == FormatoBinario)
        return FalloRegla::Incompatible;
    regla.criteria = PrefijoCriterio(criterio) + v;
    regla.formato = formato;
    regla.destinatarios.clear();
    QString texto = destino;
    // With semicolons turned into commas, a run of commas and blanks is one separator: "uno; dos
    // ,tres" gives uno, dos and tres, with no empty parts.
    texto.replace(QLatin1Char(';'), QLatin1Char(','));
    for (const QString& d : texto.trimmed().split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts)) {
        if (!EmailsValidos(d)) {
            if (emailMalo)
                *emailMalo = d;
            return FalloRegla::Email;
        }
        regla.destinatarios << d;
    }
    // A missing recipient is found last, so a bad value or an incompatible format is reported
    // before it.
    return regla.destinatarios.isEmpty() ? FalloRegla::SinDestino : FalloRegla::Ninguno;
}

// Reports failure through the return value and error; a std::exception or database error does not
// leave the function. confirmar is reached only after the statement has run without an exception.
bool GuardarReglaDesvio(QSqlDatabase db, int id, const ReglaDesvio& regla, QString& error)
{
    try {
        Transaccion t(db);
        // All addresses of the rule go into one recipient field, joined by commas; the manual
        // forward reads that field back as one text.
        const QString destinatarios = regla.destinatarios.join(QLatin1Char(','));
        if (id > 0)
            Ejecutar(db, QStringLiteral("update br_forwards set criteria = ?, recipient = ?, format = ? where id = ?"),
                     {regla.criteria, destinatarios, regla.formato, id});
        else
            Ejecutar(db, QStringLiteral("insert into br_forwards (criteria, recipient, format) values (?, ?, ?)"),
                     {regla.criteria, destinatarios, regla.formato});
        t.confirmar();
        return true;
    } catch (const ErrorBaseDatos& e) {
        error = e.texto();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    return false;
}

TFormReglaDesvio::TFormReglaDesvio(QSqlDatabase db, QWidget* parent)
    : QDialog(parent), conexion_(db.isValid() ? db.connectionName() : kConexionPrincipal)
{
    setObjectName(QStringLiteral("FormReglaDesvio"));
    setWindowTitle(QStringLiteral("Nueva regla de reenvío automático"));
    auto* raiz = new QVBoxLayout(this);
    raiz->addWidget(new QLabel(QStringLiteral("Para definir una regla debe indicar el criterio (campo) que lo originará \r\n"
                                              "y el valor que ha de tener dicho campo para que se realice."),
                               this));
    auto* rejilla = new QGridLayout;
    criterio = new QComboBox(this);
    criterio->setObjectName(QStringLiteral("criterio"));
    criterio->addItems({QStringLiteral("Lector"), QStringLiteral("Teléfono"), QStringLiteral("Cliente")});
    rejilla->addWidget(new QLabel(QStringLiteral("Critério"), this), 0, 0);
    rejilla->addWidget(criterio, 0, 1);
    Valor = new QLineEdit(this);
    Valor->setObjectName(QStringLiteral("Valor"));
    // textEdited is emitted for the user's typing and not for setText, so this does not call
    // itself. setText moves the cursor to the end, so the position is put back to allow typing in
    // the middle.
    connect(Valor, &QLineEdit::textEdited, this, [this](const QString& t) {
        const int p = Valor->cursorPosition();
        Valor->setText(t.toUpper());
        Valor->setCursorPosition(p);
    });
    combovalor = new QComboBox(this);
    combovalor->setObjectName(QStringLiteral("combovalor"));
    combovalor->setPlaceholderText(QStringLiteral("(seleccionar)"));
    combovalor->hide();
    rejilla->addWidget(new QLabel(QStringLiteral("Valor"), this), 1, 0);
    rejilla->addWidget(Valor, 1, 1);
    // Shares its grid cell with Valor; criterioSelect shows one and hides the other.
    rejilla->addWidget(combovalor, 1, 1);
    check_nombres = new QCheckBox(QStringLiteral("Buscar por nombre"), this);
    check_nombres->setObjectName(QStringLiteral("check_nombres"));
    check_nombres->setChecked(true);
    rejilla->addWidget(check_nombres, 2, 1);
    rejilla->addWidget(new QLabel(QStringLiteral("No todos los tipos de lectores soportan esta característica."), this), 3, 1);
    rejilla->addWidget(new QLabel(QStringLiteral("Tras definir el criterio y su valor, indique el email al que será reenviado.\r\n"
                                                 "Si desea reenviarlo a varios emails, defina una regla para cada uno."),
                                  this),
                       4, 0, 1, 2);
    destino = new QLineEdit(this);
    destino->setObjectName(QStringLiteral("destino"));
    rejilla->addWidget(new QLabel(QStringLiteral("Destinatario"), this), 5, 0);
    rejilla->addWidget(destino, 5, 1);
    combo_formato = new QComboBox(this);
    combo_formato->setObjectName(QStringLiteral("combo_formato"));
    combo_formato->addItems({QStringLiteral("Binario"), QStringLiteral("PDF"), QStringLiteral("Texto")});
    rejilla->addWidget(new QLabel(QStringLiteral("Formato envío"), this), 6, 0);
    rejilla->addWidget(combo_formato, 6, 1);
    rejilla->addWidget(new QLabel(QStringLiteral("Elija el formato del fichero a enviar.\r\n"
                                                 "Si desea un fichero capturable por una aplicación Korvanel, elija 'Binario'."),
                                  this),
                       7, 0, 1, 2);
    raiz->addLayout(rejilla);
    raiz->addWidget(new QLabel(QStringLiteral("Ejemplo: El Criterio = Lector y el Valor = 72 hacen que todos los datos \r\n"
                                              "del lector 72 sean reenviados."),
                               this));
    raiz->addLayout(BarraAceptarCancelar(this, BOk, BCancel));
    BOk->setDefault(true);
    TraducirFormulario(this);
    try {
        ArchivoIni ini(RutaIniPrograma());
        if (ini.cargar()) {
            RestaurarPosicionVentana(this, ini, kSeccionReglaDesvio);
            // Text that is not a number reads as 0, the reader criterion. An index outside the
            // list is ignored.
            const int c = ini.leer(kSeccionReglaDesvio, QStringLiteral("criterio_ItemIndex")).toInt();
            if (c >= CriterioLector && c <= CriterioCliente)
                criterio->setCurrentIndex(c);
        }
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en FormCreate:\r") + QString::fromUtf8(e.what()));
    }

    // Connected after the stored criterion is restored, so criterioChange is called by hand below.
    // activated comes only from the user's choice: a new dialog therefore starts with the free
    // text field, and the list appears once a criterion is picked, even the same one again.
    connect(criterio, &QComboBox::currentIndexChanged, this, &TFormReglaDesvio::criterioChange);
    connect(criterio, &QComboBox::activated, this, &TFormReglaDesvio::criterioSelect);
    connect(check_nombres, &QCheckBox::clicked, this, &TFormReglaDesvio::check_nombresClick);
    connect(combovalor, &QComboBox::currentIndexChanged, this, &TFormReglaDesvio::combovalorChange);
    connect(BOk, &QPushButton::clicked, this, &TFormReglaDesvio::BOkClick);
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
    criterioChange();
}

// Accepting, cancelling and closing all hide the window, so this one place covers them.
void TFormReglaDesvio::hideEvent(QHideEvent* e)
{
    QDialog::hideEvent(e);
    try {
        ArchivoIni ini(RutaIniPrograma());
        ini.cargar();
        GuardarPosicionVentana(this, ini, kSeccionReglaDesvio);
        ini.escribir(kSeccionReglaDesvio, QStringLiteral("criterio_ItemIndex"), QString::number(criterio->currentIndex()));
        ini.guardar();
    } catch (const std::exception& ex) {
        AlertaProgramacion(QStringLiteral("Error en FormClose:\r") + QString::fromUtf8(ex.what()));
    }
}

void TFormReglaDesvio::criterioChange()
{
    const int c = criterio->currentIndex();
    // The phone criterion has no list of names to choose from.
    check_nombres->setVisible(c == CriterioLector || c == CriterioCliente);
}

void TFormReglaDesvio::criterioSelect()
{
    const int c = criterio->currentIndex();
    // ComprobarReglaDesvio refuses a client rule in binary, so the format is moved to PDF as soon
    // as the client criterion is chosen.
    if (c == CriterioCliente && combo_formato->currentIndex() == FormatoBinario)
        combo_formato->setCurrentIndex(FormatoPDF);
    if (c == CriterioLector || c == CriterioCliente) {
        CargarValores();
        combovalor->show();
        Valor->hide();
        combovalor->setFocus();
    } else {
        combovalor->hide();
        Valor->show();
        Valor->setFocus();
    }
}

QSqlDatabase TFormReglaDesvio::Conexion() const { return ConexionVentana(conexion_); }

// Refills the list with codes from readers or clients and selects the entry whose code is in
// Valor. A code that is not listed leaves the list without selection while Valor keeps its text.
void TFormReglaDesvio::CargarValores()
{
    const QString actual = Valor->text().trimmed();
    // Clearing the list would otherwise fire combovalorChange and empty Valor. The block lasts
    // until the function returns, so the final selection is silent as well.
    QSignalBlocker b(combovalor);
    combovalor->clear();
    // Without the database now the list stays empty.
    const QSqlDatabase db = Conexion();
    if (!db.isValid())
        return;
    try {
        // An entry without name is shown by its code: code 72 gives "#72". "?" is left for a row
        // whose code is null too.
        QString sql = QStringLiteral("select code, coalesce(nullif(name,''), '#'||code, '?') as name ");
        // For an installation of kind kKorsec the clients that are groups are left out; in the
        // other kinds they are listed.
        if (criterio->currentIndex() == CriterioLector)
            sql += QStringLiteral("from readers");
        else if (instalacion.tipodatos == kKorsec)
            sql += QStringLiteral("from clients where isgroup = 'F' and disabled = 'F'");
        else
            sql += QStringLiteral("from clients where disabled = 'F'");
        QSqlQuery q = Ejecutar(db, sql);
        QList<QPair<QString, QString>> filas;
        while (Siguiente(q))
            filas << qMakePair(QString::number(q.value(0).toLongLong()), TextoBD(q.value(1)));
        const bool porNombre = check_nombres->isChecked();
        // Codes are compared as numbers, so 9 comes before 10. The sort is stable, so rows with
        // equal names keep the order of the query.
        std::stable_sort(filas.begin(), filas.end(), [porNombre](const auto& x, const auto& y) {
            return porNombre ? x.second.localeAwareCompare(y.second) < 0 : x.first.toLongLong() < y.first.toLongLong();
        });
        // The shown text may be the name, but the item's data is the code, and that is what goes
        // into Valor and the rule.
        for (const auto& f : filas)
            combovalor->addItem(porNombre ? f.second : f.first, f.first);
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en criterioSelect:\r") + e.texto());
    }
    // findData gives -1 for an unknown code, which shows the placeholder.
    combovalor->setCurrentIndex(actual.isEmpty() ? -1 : combovalor->findData(actual));
}

void TFormReglaDesvio::check_nombresClick()
{
    // The sort order and the shown text both depend on the box, so the list is read again.
    if (combovalor->isVisible() || criterio->currentIndex() != CriterioTelefono)
        CargarValores();
}

void TFormReglaDesvio::combovalorChange()
{
    Valor->setText(combovalor->currentIndex() >= 0 ? combovalor->currentData().toString() : QString());
}

void TFormReglaDesvio::BOkClick()
{
    // A choice in the list wins over the text. For a phone it must not: the hidden list may still
    // hold a choice made under an earlier criterion.
    if (combovalor->currentIndex() >= 0 && criterio->currentIndex() != CriterioTelefono)
        Valor->setText(combovalor->currentData().toString());
    Valor->setText(Valor->text().trimmed());
    ReglaDesvio regla;
    QString malo;
    switch (ComprobarReglaDesvio(criterio->currentIndex(), Valor->text(), combo_formato->currentIndex(), destino->text(), regla,
                                 &malo)) {
    case FalloRegla::Valor:
        MostrarMensaje(QStringLiteral("Valor incorrecto."), 3, 0);
        (combovalor->isVisible() ? static_cast<QWidget*>(combovalor) : Valor)->setFocus();
        return;
    case FalloRegla::Incompatible:
        MostrarMensaje(QStringLiteral("El criterio de reenvío no es compatible con el formato seleccionado."), 1, 0);
        return;
    case FalloRegla::Email:
        MostrarMensaje(QStringLiteral("Email de destino incorecto") + QStringLiteral(":") + QStringLiteral("\r") + malo, 3, 0);
        return;
    // Without a recipient the dialog stays open and shows no message.
    case FalloRegla::SinDestino:
        return;
    case FalloRegla::Ninguno:
        break;
    }
    const QSqlDatabase db = Conexion();
    if (!db.isValid()) {
        MostrarMensaje(TextoSinConexion(), 1, 0);
        return;
    }
    QString error;
    // id counts only in edit mode; otherwise 0 is passed, which makes GuardarReglaDesvio insert.
    if (!GuardarReglaDesvio(db, edicion ? id : 0, regla, error)) {
        AlertaProgramacion(QStringLiteral("Error:\r") + error);
        return;
    }
    // An empty std::function throws when called, hence the test. The listener runs while the
    // dialog is still open.
    if (alGuardar)
        alGuardar(regla.criteria);
    accept();
}

}  // namespace central
