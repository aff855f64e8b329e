#include "shared/dialogos_pequenos.h"

#include <QAbstractItemModel>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableView>

TFormSplash::TFormSplash(QWidget* parent) : QDialog(parent)
{
    Label_version = new QLabel(QStringLiteral("Versión"), this);
    Label_abriendo = new QLabel(QStringLiteral("Abriendo ..."), this);
}
void TFormSplash::Progreso(const QString& t) { Label_abriendo->setText(t); }
void TFormSplash::paintEvent(QPaintEvent* e) { QDialog::paintEvent(e); }
TFormAviso::TFormAviso(QWidget* owner) : QDialog(owner) { mensaje = new QLabel(this); }
QString TFormAviso::mens() const { return mensaje->text(); }
void TFormAviso::Setmens(const QString& t) { mensaje->setText(t); }
TFormMensaje::TFormMensaje(QWidget* parent) : QDialog(parent) { mensaje = new QLabel(this); }
void TFormMensaje::showEvent(QShowEvent* e) { QDialog::showEvent(e); }
TFormPregunta::TFormPregunta(QWidget* parent) : QDialog(parent)
{
    mensaje = new QLabel(this);
    respuesta = new QLineEdit(this);
    BOk = new QPushButton(QStringLiteral("Aceptar"), this);
    BCancel = new QPushButton(QStringLiteral("Cancelar"), this);
}
void TFormPregunta::Ajustar() {}
void TFormPregunta::showEvent(QShowEvent* e) { QDialog::showEvent(e); }
TFormObservaciones::TFormObservaciones(QWidget* parent) : QDialog(parent)
{
    Label1 = new QLabel(this);
    Memo1 = new QPlainTextEdit(this);
    BAceptar = new QPushButton(QStringLiteral("OK"), this);
    BCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
}
void TFormObservaciones::done(int r) { QDialog::done(r); }
TFormVerRegistros::TFormVerRegistros(QWidget* parent) : QDialog(parent)
{
    grid = new QTableView(this);
    Label_pos = new QLabel(this);
}
void TFormVerRegistros::setDs(QAbstractItemModel* m) { ds_ = m; grid->setModel(m); }
void TFormVerRegistros::ActualizarPosicion() {}
bool TFormVerRegistros::eventFilter(QObject* o, QEvent* e) { return QDialog::eventFilter(o, e); }
