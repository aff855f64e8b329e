/*
 * Edits the Dbname of one ODBC data source as three fields: server, port and path. The constructor
 * reads the stored text into original_ and splits it over the fields, and dbname() joins them
 * again. Accepting the dialog writes nothing by itself: the caller runs it and then calls
 * guardar(), which compares the joined text with original_ and writes only a difference.
 */
#include "quorvex/formulario_dsn.h"

#include "platform/fuentes_datos.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorvex {

FormularioDSN::FormularioDSN(const QString& fuente, QWidget* parent) : QDialog(parent), fuente_(fuente.toUpper())
{
    setObjectName(QStringLiteral("FormularioDSN"));
    setWindowTitle(QStringLiteral("Fuente de datos %1").arg(fuente_));
    servidor_ = new QLineEdit(this);
    servidor_->setObjectName(QStringLiteral("editServidor"));
    servidor_->setPlaceholderText(QStringLiteral("(local)"));
    puerto_ = new QLineEdit(QStringLiteral("3050"), this);
    puerto_->setObjectName(QStringLiteral("editPuerto"));
    // The port may still be left empty; dbname() then takes it as the default one.
    puerto_->setValidator(new QIntValidator(1, 65535, puerto_));
    ruta_ = new QLineEdit(this);
    ruta_->setObjectName(QStringLiteral("editRuta"));
    auto* examinar = new QPushButton(QStringLiteral("..."), this);
    examinar->setObjectName(QStringLiteral("BExaminar"));
    // A save dialog lets the user name a database that does not exist yet, and
    // DontConfirmOverwrite stops it asking about one that does.
    connect(examinar, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getSaveFileName(this, QStringLiteral("Base de datos"), ruta_->text(),
                                                       QStringLiteral("Bases de datos Firebird (*.fdb *.fbd *.gdb);;Todos (*)"),
                                                       nullptr, QFileDialog::DontConfirmOverwrite);
        if (!f.isEmpty())
            ruta_->setText(f);
    });

    ValoresFuenteDatos v;
    LeerFuenteDatos(true, fuente_, v);
    original_ = ValorFuenteDatos(v, QStringLiteral("Dbname")).trimmed();
    const int p = original_.indexOf(QLatin1Char(':'));
    // A colon at index 1 belongs to a drive letter, so "C:\datos\b.fdb" stays whole as a local
    // path. In "srv/3051:/datos/b.fdb" p is 8, which gives server "srv", port "3051" and path
    // "/datos/b.fdb".
    if (p > 1) {
        const QString srv = original_.left(p);
        ruta_->setText(original_.mid(p + 1));
        servidor_->setText(srv.section(QLatin1Char('/'), 0, 0));
        // Without a port in the text the field keeps the 3050 it was created with.
        if (srv.contains(QLatin1Char('/')))
            puerto_->setText(srv.section(QLatin1Char('/'), 1));
    } else {
        ruta_->setText(original_);
    }

    auto* fila = new QHBoxLayout;
    fila->addWidget(ruta_, 1);
    fila->addWidget(examinar);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Servidor:"), servidor_);
    form->addRow(QStringLiteral("Puerto:"), puerto_);
    form->addRow(QStringLiteral("Base de datos:"), fila);
    auto* botones = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    botones->button(QDialogButtonBox::Ok)->setText(QStringLiteral("Aceptar"));
    botones->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("BAceptar"));
    botones->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Cancelar"));
    // OK goes through aceptar() and not straight to accept(), so that an empty path keeps the form
    // open.
    connect(botones, &QDialogButtonBox::accepted, this, &FormularioDSN::aceptar);
    connect(botones, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* l = new QVBoxLayout(this);
    l->addLayout(form);
    l->addWidget(botones);
    resize(480, sizeHint().height());
}

QString FormularioDSN::dbname() const
{
    const QString srv = servidor_->text().trimmed();
    const QString ruta = ruta_->text().trimmed();
    if (srv.isEmpty())
        return ruta;
    // Port 3050 is left out: "srv" with 3050 gives "srv:path", with 3051 "srv/3051:path".
    const QString puerto = puerto_->text().trimmed();
    return (puerto.isEmpty() || puerto == QLatin1String("3050") ? srv : srv + QLatin1Char('/') + puerto) + QLatin1Char(':') + ruta;
}

// False means either no change or a failed write; error is filled only in the second case, and the
// caller tells them apart by it.
bool FormularioDSN::guardar(QString& error)
{
    const QString nuevo = dbname();
    if (nuevo == original_)
        return false;
    if (!EscribirFuenteDatos(true, fuente_, {{QStringLiteral("Driver"), QStringLiteral("Firebird")}, {QStringLiteral("Dbname"), nuevo}})) {
        error = QStringLiteral("No se puede escribir la fuente de datos en %1.").arg(RutaOdbcSistema());
        return false;
    }
    // Moved on only after a successful write, so a failed one can be tried again.
    original_ = nuevo;
    return true;
}

void FormularioDSN::aceptar()
{
    if (ruta_->text().trimmed().isEmpty()) {
        QMessageBox::warning(this, windowTitle(), QStringLiteral("Indique la ruta de la base de datos."));
        return;
    }
    accept();
}

}  // namespace quorvex
