#pragma once
// "Ajuste de previsión de servicios contratados": before the forecast is
// printed, the due visits that fall on a holiday or have no guard can be
// moved to another day, given a guard or cancelled. The changes go into the
// follow-up work table row by row (by `indice`), so that the forecast report
// lists them as the user left them.
#include <QDate>
#include <QDialog>
#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QPushButton;
class QTableWidget;

// One due visit as the window edits it.
struct TFilaAjusteFestivos {
    int indice = 0;
    int contrato = 0, servicio = 0, cliente = 0;
    int operario = 0;          // the line's guard; 0 when the line has none
    int operarioreal = 0;      // the guard chosen here; 0 while none is chosen
    QDate diaprev;
    QString nombreoperario, nombrecliente, nombreservicio;
    QString comentarioprev;    // "Motivo"
    bool ok = false;           // a guard is chosen, not cancelled, no holiday
    bool cancelar = false;
};

// The holiday of a day: the client's calendar first, then the guard's;
// empty when the day is no holiday of either.
using TBuscaFestivo = std::function<QString(int cliente, int operario, const QDate& dia)>;
// The lookup on the database's calendars, cached by owner and day.
TBuscaFestivo BuscaFestivosBD(QSqlDatabase db);

// The due visits that need a look: no visit made, a period from today to the
// horizon's end, and a holiday comment or no line guard. Filled as the window
// expects them. Throws ErrorBaseDatos.
QList<TFilaAjusteFestivos> CandidatosAjusteFestivos(QSqlDatabase trabajo, const QDate& hoy, int dias);
// Writes the edited visits into the work table by `indice`: a cancelled one
// is deleted, the others get their guard, day and reason. A statement that
// fails goes to the error alert and the next row follows.
void AplicarAjusteFestivos(QSqlDatabase trabajo, const QList<TFilaAjusteFestivos>& filas);

class TFormAjusteFestivos : public QDialog {
    Q_OBJECT
public:
    // `filas`: the visits as the forecast gave them (both lists start equal).
    TFormAjusteFestivos(QSqlDatabase db, const QList<TFilaAjusteFestivos>& filas, QWidget* parent = nullptr);
    ~TFormAjusteFestivos() override;

    QList<TFilaAjusteFestivos> lista;     // edited
    QList<TFilaAjusteFestivos> inicial;   // as they came

    TBuscaFestivo festivo;
    QDate hoy;

    QTableWidget* festivos = nullptr;
    QDateEdit* dia = nullptr;
    QComboBox* operario = nullptr;        // "(Sin cambiar)" first
    QCheckBox* check_cancelar = nullptr;
    QPushButton* BAceptar = nullptr;
    QPushButton* BCancelar = nullptr;
    QPushButton* BSalir = nullptr;
    QPushButton* BRestaurar = nullptr;

    int filaActual() const;
    void IrAFila(int fila);
    // The edits of the current row, as the controls make them.
    bool CambiarDia(const QDate& d);      // false: refused ("Fecha incorrecta")
    void ElegirOperario(int codigo);
    void CambiarCancelar(bool cancelar);
    void Evaluar(int fila);
    void Restaurar();
    void BSalirClick();
    // Row colour: grey cancelled, olive no guard, green ready, red holiday.
    static QColor ColorFila(const TFilaAjusteFestivos& f);

private:
    void crearControles();
    void pintarFila(int fila);
    QSqlDatabase db_;
    QDate diaRecordado_;
};

// The adjustment step of the forecast: candidates, window, changes written.
// True when changes were written; nothing is shown without candidates.
bool AjustarFestivosPrevision(QWidget* padre, QSqlDatabase db, QSqlDatabase trabajo, const QDate& hoy, int dias);
