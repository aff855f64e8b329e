/*
 * Asks for a point number, typed by hand or read through the interface connected to the PC. Both
 * ways end in the same text field, so a number that was read can still be edited and passes the
 * same check as a typed one. The dialog is accepted only once that text parses as an integer,
 * after which the caller can get the value with Numero.
 */
#include "kormant/readers/form_nuevo_punto.h"

#include "kormant/readers/identificacion.h"

#include "kormant/readers/busqueda_interfaz.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TFormNuevoPunto::TFormNuevoPunto(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormNuevoPunto"));
    setWindowTitle(QStringLiteral("Introduzca el número del punto"));
    auto* v = new QVBoxLayout(this);
    Label_texto = new QLabel(
        QStringLiteral("Puede escribir el número manualmente ó leerlo por\r\nmedio del interfaz conectado al PC."), this);
    Label_texto->setObjectName(QStringLiteral("Label_texto"));
    v->addWidget(Label_texto);
    auto* fila = new QHBoxLayout;
    numero = new QLineEdit(this);
    numero->setObjectName(QStringLiteral("numero"));
    BLeer = new QPushButton(QStringLiteral("Leer número"), this);
    BLeer->setObjectName(QStringLiteral("BLeer"));
    BLeer->setAutoDefault(false);
    fila->addWidget(numero, 1);
    fila->addWidget(BLeer);
    v->addLayout(fila);
    auto* pie = new QHBoxLayout;
    pie->addStretch(1);
    BOk = new QPushButton(QStringLiteral("Aceptar"), this);
    BOk->setObjectName(QStringLiteral("BOk"));
    BOk->setDefault(true);
    BCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    BCancelar->setObjectName(QStringLiteral("BCancelar"));
    BCancelar->setAutoDefault(false);
    pie->addWidget(BOk);
    pie->addWidget(BCancelar);
    v->addLayout(pie);
    connect(BLeer, &QPushButton::clicked, this, [this] { BLeerClick(); });
    // Goes through BOkClick instead of straight to accept, so that invalid text keeps the dialog
    // open.
    connect(BOk, &QPushButton::clicked, this, [this] { BOkClick(); });
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
}

// Surrounding blanks are ignored: " 25 " gives 25, while "12a", an empty field or a number too
// large for 64 bits gives false and leaves valor as it was.
bool TFormNuevoPunto::Numero(qint64& valor) const
{
    bool ok = false;
    const qint64 n = numero->text().trimmed().toLongLong(&ok);
    if (ok)
        valor = n;
    return ok;
}

void TFormNuevoPunto::BLeerClick()
{
    // Checked before the reading form is created, so without a configured port the user gets the
    // message and no reading is tried.
    if (instalacion.PortNum <= 0) {
        MostrarMensaje(TextoTraducido(TextoSinComunicacionInterfaz()), 1, 0);
        return;
    }
    // The form is used here only for its reading: its click handler is called directly and the
    // result is then taken from f.punto. A reading that yields no number above 0 keeps what the
    // user had typed.
    TFormObtenerID f(this);
    f.ponerPuntoOlector(0);
    f.BLeerClick(false);
    // A special point is reported by the reading and changes nothing.
    if (f.punto.especial.isEmpty() && f.punto.numero > 0)
        numero->setText(QString::number(f.punto.numero));
}

void TFormNuevoPunto::BOkClick()
{
    // An empty field is ignored without a message and the dialog stays open; the error below is
    // for text that is present but not a number.
    if (numero->text().trimmed().isEmpty())
        return;
    qint64 n = 0;
    if (!Numero(n)) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No se ha podido realizar la asignación, número de punto / lector incorrecto"))
                           + QStringLiteral("."),
                       1, 0);
        return;
    }
    accept();
}
