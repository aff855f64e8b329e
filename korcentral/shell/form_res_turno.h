#pragma once
// The summary of a service: how it is defined and, in Oltamar, how its day
// is going, as plain lines in a small reusable window that can print them
// and ask KorGestor to open the service. The same window serves the
// contacts tree of a service (form_contactos.h) and the AT command log of a
// GSM terminal (form_comandos.h) through derived classes.
//
// The lines are built by functions that read the definition rows on the
// connection they are given; the windows live on the window thread.
#include <QDate>
#include <QDialog>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QWidget;

namespace central {

// The lines of the Brenvia summary of `servicio` (a line may hold line
// breaks); an empty list when the service has no definition row. Database
// errors reach the caller as ErrorBaseDatos.
QStringList LineasResumenSeg(QSqlDatabase db, int servicio);

// The Oltamar summary: the definition and the state of the service day
// nearest to `hoy` (today when null). `hay` is false when the service has
// no definition row; a failure after the definition row was read leaves
// the lines written so far.
struct ResumenOltamar {
    bool hay = false;
    QStringList definicion;
    QStringList estado;
};
ResumenOltamar LineasResumenMant(QSqlDatabase db, int servicio, const QDate& hoy = QDate());

class TForm_ResTurno : public QDialog {
    Q_OBJECT
public:
    // `conPestanas`: the Oltamar window, with the tabs "Definición" and
    // "Estado actual" over the buttons.
    explicit TForm_ResTurno(QWidget* parent = nullptr, bool conPestanas = false);

    QPlainTextEdit* resumen = nullptr;
    QWidget* Panel_sup = nullptr;
    QLabel* imagen_sup = nullptr;
    QLabel* texto_sup = nullptr;
    QWidget* Panel_botones = nullptr;
    QPushButton* BImprimir = nullptr;
    QPushButton* BEditarServ = nullptr;
    QPushButton* BCerrar = nullptr;
    QPushButton* BOk = nullptr;
    QTabWidget* tabs = nullptr;
    QPlainTextEdit* m_resume = nullptr;
    QPlainTextEdit* m_status = nullptr;

    int servicio = 0;

    virtual void BOkClick();
    void BCerrarClick();
    void BImprimirClick();
    void BEditarServClick();
    // What "Imprimir" prints: the definition and, after two empty lines
    // and a rule of 90 "-", the state; a window without tabs prints its
    // memo.
    QStringList LineasImpresion() const;

    // The section of the program's ini file that keeps the position.
    QString seccionPosicion = QStringLiteral("resumen");

protected:
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void ColocarBotones();

private:
    bool colocada_ = false;
};

// The one summary window; null before the first summary.
TForm_ResTurno* FormResTurno();
// Build the summary of `servicio` and show the window (not modal); nothing
// is shown for a code without definition rows. Window thread.
void MostrarResumenSeg(QSqlDatabase db, int servicio, QWidget* padre = nullptr);
void MostrarResumenMant(QSqlDatabase db, int servicio, QWidget* padre = nullptr);
// The routine of the running edition.
void MostrarResumen(QSqlDatabase db, int servicio, QWidget* padre = nullptr);
// Reads again the service of the summary on screen, as the console reads
// its services again: a memo whose text changed takes the new one and keeps
// the operator's place in it (tab, scroll and selection). Nothing happens
// while the window is hidden, or when the service can no longer be read
// (the summary then stays as it was). Window thread.
void RefrescarResumen(QSqlDatabase db);
// The same in three steps, so that the read runs off the window thread: the
// open summary's service and kind (`servicio` 0: none open, or hidden), the
// read (any thread; errors reach the caller), and the paint, which keeps
// what the window showed when the read found nothing or the summary now
// shows another service.
struct LecturaResumen {
    int servicio = 0;
    bool tabs = false;
    ResumenOltamar mant;
    QStringList seg;
};
LecturaResumen ResumenAbierto();
void LeerResumen(QSqlDatabase db, LecturaResumen& l);
void PintarResumen(const LecturaResumen& l);

}  // namespace central
