/*
 * Builds the window in which the operator writes an e-mail, then checks it and puts it in the send
 * queue. Showing the window empties its fields, so AbrirFormEmail posts the recipient and subject
 * to arrive after that. Sending goes in a fixed order: recipients, subject, database, copy of the
 * attachment, queue row, optional event. A step that stops the sending leaves the window open with
 * what was typed. Accepted addresses stay in a list shared by all openings, and the event check
 * box is kept in the program's ini file.
 */
#include "korcentral/shell/form_email.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/nombres_fichero.h"
#include "korcentral/engine/captura_central.h"
#include "korcentral/shell/conexion_central.h"
#include "korcentral/shell/utilidades_central.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/dialogos_ficheros.h"
#include "shared/emails.h"
#include "shared/estado.h"
#include "shared/mensajes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace central {

namespace {
const QString kSeccionEmail = QStringLiteral("enviaremail");
// The limit is inclusive: 1024 passes and 1025 is refused. The label under the file field states
// it as fixed text, so both change together.
constexpr qint64 kMaxAdjuntoKB = 1024;
// The addresses typed while the program runs, offered again on every opening.
QStringList& feDireccionesSesion()
{
    static QStringList d;
    return d;
}
}  // namespace

// Runs of separators count as one and empty pieces are dropped: "a; b,,c" gives a, b and c, while
// ";" alone gives an empty list.
QStringList SepararDestinatariosEmail(const QString& texto)
{
    QString t = texto;
    t.replace(QLatin1Char(';'), QLatin1Char(','));
    return t.split(QRegularExpression(QStringLiteral("[,\\s]+")), Qt::SkipEmptyParts);
}

TFormEmail::TFormEmail(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormEmail"));
    setWindowTitle(QStringLiteral("Escribir y enviar un nuevo email"));
    auto* raiz = new QVBoxLayout(this);
    auto* forma = new QFormLayout;
    Para = new QComboBox(this);
    Para->setEditable(true);
    // Enter must not add raw text to the list; BAceptarClick inserts the addresses itself once all
    // of them have passed the check.
    Para->setInsertPolicy(QComboBox::NoInsert);
    Para->addItems(feDireccionesSesion());
    forma->addRow(QStringLiteral("Para:"), Para);
    asunto = new QLineEdit(this);
    forma->addRow(QStringLiteral("Asunto:"), asunto);
    cuerpo = new QPlainTextEdit(this);
    forma->addRow(QStringLiteral("Mensaje:"), cuerpo);
    auto* filaFichero = new QHBoxLayout;
    fichero = new QLineEdit(this);
    // Read-only, so the operator can set a path only through AdjuntarFichero and its size check.
    fichero->setReadOnly(true);
    BAdjuntar = new QPushButton(QStringLiteral("Adjuntar..."), this);
    filaFichero->addWidget(fichero);
    filaFichero->addWidget(BAdjuntar);
    forma->addRow(QStringLiteral("Fichero:"), filaFichero);
    raiz->addLayout(forma);
    raiz->addWidget(new QLabel(QStringLiteral("Puede adjuntar ficheros de hasta 1 Megabyte."), this));
    Check_registrar = new QCheckBox(QStringLiteral("Registrar un evento"), this);
    Check_registrar->setChecked(true);
    raiz->addWidget(Check_registrar);
    auto* botones = new QHBoxLayout;
    botones->addStretch();
    BAceptar = new QPushButton(QStringLiteral("Enviar"), this);
    BCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    botones->addWidget(BAceptar);
    botones->addWidget(BCancelar);
    raiz->addLayout(botones);
    connect(BAceptar, &QPushButton::clicked, this, &TFormEmail::BAceptarClick);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    connect(BAdjuntar, &QPushButton::clicked, this, &TFormEmail::BAdjuntarClick);
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    // Without a saved value the box stays ticked.
    Check_registrar->setChecked(ini.leerBool(kSeccionEmail, QStringLiteral("Check_registrar"), true));
    resize(520, 420);
}

void TFormEmail::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    Para->setEditText(QString());
    asunto->clear();
    cuerpo->clear();
    fichero->clear();
}

// Accepting, cancelling and closing the window all end here, so the check box is saved even when
// no e-mail was sent.
void TFormEmail::done(int r)
{
    ArchivoIni ini(RutaIniPrograma());
    // Loaded again before writing because the main window keeps its own values in this same ini
    // file.
    ini.cargar();
    ini.escribirBool(kSeccionEmail, QStringLiteral("Check_registrar"), Check_registrar->isChecked());
    ini.guardar();
    QDialog::done(r);
}

bool TFormEmail::AdjuntarFichero(const QString& ruta)
{
    if (ruta.isEmpty() || !QFileInfo::exists(ruta))
        return false;
    if (TamanoFicheroKB(ruta) > kMaxAdjuntoKB) {
        MostrarMensaje(QStringLiteral("El fichero que quiere adjuntar supera el tamaño permitido"), 1, 0);
        return false;
    }
    fichero->setText(ruta);
    return true;
}

void TFormEmail::BAdjuntarClick()
{
    const QString actual = fichero->text();
    const QString carpeta = actual.isEmpty() ? dir_aplicacion : QFileInfo(actual).path();
    QString elegido;
    DialogoAbrirFichero(this, QStringLiteral("Adjuntar fichero al email"), carpeta, elegido);
    // If no file was chosen the path is empty, AdjuntarFichero returns false and the earlier
    // attachment stays.
    AdjuntarFichero(elegido);
}

void TFormEmail::BAceptarClick()
{
    const QString para = Para->currentText().trimmed();
    if (para.isEmpty()) {
        MostrarMensaje(QStringLiteral("Falta destinatario"), 3, 0);
        return;
    }
    const QStringList direcciones = SepararDestinatariosEmail(para);
    for (const QString& d : direcciones) {
        if (!EmailsValidos(d)) {
            MostrarMensaje(QStringLiteral("Email de destino incorecto") + QStringLiteral(":") + QStringLiteral("\r") + d, 3, 0);
            return;
        }
    }
    // Text made only of separators, such as ";", passes the first test but holds no address.
    if (direcciones.isEmpty())
        return;
    for (const QString& d : direcciones)
        if (Para->findText(d) < 0) {
            // Sorted, as the list shows them.
            int i = 0;
            // Finds the first item not below the new one, ignoring case: with a1 and c1 listed, B1
            // goes in at index 1. It relies on the list being sorted already.
            while (i < Para->count() && Para->itemText(i).compare(d, Qt::CaseInsensitive) < 0)
                ++i;
            Para->insertItem(i, d);
        }
    // Done before the subject is checked, so the addresses are remembered even if this sending
    // goes no further.
    feDireccionesSesion().clear();
    for (int i = 0; i < Para->count(); ++i)
        feDireccionesSesion() << Para->itemText(i);
    // The first item inserted into an empty combo box becomes current and replaces the typed text,
    // so the whole recipient text is put back.
    Para->setEditText(para);
    const QString subject = asunto->text().trimmed();
    if (subject.isEmpty()) {
        MostrarMensaje(QStringLiteral("Falta el asunto."), 3, 0);
        return;
    }
    // Without the database now nothing is queued (nor copied to attach).
    QSqlDatabase db = ConexionVentanaParaAccion();
    if (!db.isValid())
        return;
    // The e-mail thread attaches only files of the Export folder: the chosen
    // file travels as a copy there.
    QString adjunto;
    const QString origen = fichero->text().trimmed();
    if (!origen.isEmpty()) {
        const QString exportar = CarpetaExportCapturas(*Ajustes());
        if (exportar.isEmpty()) {
            MostrarMensaje(QStringLiteral("No se puede adjuntar el fichero: no hay carpeta de capturas GSM configurada."), 3, 0);
            return;
        }
        QDir().mkpath(exportar);
        const QFileInfo info(origen);
        // Only the last extension is split off: "datos.tar.gz" gives "datos.tar" and ".gz". The
        // folder and the name are joined without a separator, so the folder must already end in
        // one.
        const QString sufijo = info.suffix().isEmpty() ? QString() : QStringLiteral(".") + info.suffix();
        adjunto = NombreFicheroLibre(exportar + LimpiarNombreFichero(info.completeBaseName()), sufijo);
        if (!QFile::copy(origen, adjunto)) {
            MostrarMensaje(QStringLiteral("No se ha podido copiar el fichero adjunto:\r") + origen, 3, 0);
            return;
        }
    }
    // The subject travels inside the text, ahead of the body: subject Aviso and body Hola give
    // «Aviso»Hola.
    const QString texto = QStringLiteral("«") + subject + QStringLiteral("»") + cuerpo->toPlainText();
    if (!NuevoEmailCola(db, 0, para, texto, adjunto)) {
        // No queue row refers to the copy, so it is removed; the operator's own file is untouched.
        if (!adjunto.isEmpty())
            QFile::remove(adjunto);
        return;
    }
    // The main window's tick takes this flag, resets it and requests new queue counts.
    cola_modificada = true;
    if (Check_registrar->isChecked())
        EscribirEvento(db, 0, 0, TipoEvento::MensajeOperador, QStringLiteral("Enviado email a %1").arg(para) + QStringLiteral(": ") + subject,
                       para);
    accept();
}

void AbrirFormEmail(QWidget* padre, const QString& destino) { AbrirFormEmail(padre, destino, QString()); }

void AbrirFormEmail(QWidget* padre, const QString& destino, const QString& asunto)
{
    // The posted call holds a reference to this local window, which is also its context object: Qt
    // drops the call if the window is destroyed first. It has to be posted before the modal run,
    // which returns only when the window is done.
    TFormEmail f(padre);
    // Filled once the window has cleared its fields on showing.
    QMetaObject::invokeMethod(
        &f,
        [&f, destino, asunto] {
            f.Para->setEditText(destino);
            f.asunto->setText(asunto);
        },
        Qt::QueuedConnection);
    ServicioDialogos::actual().ejecutar(f);
}

}  // namespace central
