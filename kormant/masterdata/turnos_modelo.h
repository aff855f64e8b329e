#pragma once
// The shift model behind the shift wizard: the working segments of a day, the
// cut hours that lie in the gaps between them, the alarm thresholds, and the
// storing of a shift in `turns` and `turndet`.
//
// Times of segments and cuts travel as text "HH:nn"; lengths of time and
// thresholds are fractions of a day here and hours in the database.
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QTime>

#include <array>

struct TAjustesConfig;

// A node of the segment list or of the combined list: a segment carries its
// start and end; a cut carries only its hour (empty end).
struct NodoTurno {
    QString inicio;
    QString fin;
    bool deBase = false;   // loaded from the database: its text reads "De … a …"
    bool esCorte() const { return fin.isEmpty(); }
    QString Texto() const;
    bool operator==(const NodoTurno& o) const { return inicio == o.inicio && fin == o.fin; }
};

// "HH:nn" of a time of day, and back (an invalid time when the text is not one).
QString TextoHoraTurno(const QTime& t);
QTime HoraTurno(const QString& texto);
// Fractions of a day and time pickers. A picker never keeps 00:00:00, so that
// 0 keeps meaning "not set": it becomes 00:00:01.
double FraccionDia(const QTime& t);
QTime HoraDeFraccion(double dias);
QTime HoraNoNula(const QTime& t);

// Whether the new segment s–e shares any moment with a listed segment: one
// inside the other, either way round, counts, and so does touching (a segment
// that starts exactly when a listed one ends). Segments whose start is later
// than their end run past midnight.
bool TramoSolapado(const QList<NodoTurno>& tramos, const QTime& s, const QTime& e);

// The cut-hour editor keeps the picked hour inside the gap [min, max]; a gap
// with max < min crosses midnight. `ultima` is the last accepted hour.
QTime AjustarHoraLimite(const QTime& t, const QTime& min, const QTime& max, const QTime& ultima);

class TModeloTurno {
public:
    enum class ResultadoTramo { Anadido, HorasMal, CruzaMedianoche, Solapado, NoPartida };

    QList<NodoTurno> tramos;     // sorted by start time
    QList<NodoTurno> completo;   // segment, cut, segment, cut … in gap order
    QStringList cortes;          // the cut hours in gap order
    // Index 1 = Monday … 7 = Sunday; fractions of a day, 0 = no threshold.
    std::array<double, 8> alarmasmin{};
    std::array<double, 8> alarmasmax{};
    bool partida = false;        // "El turno tiene jornada partida."
    bool noche = false;          // "El turno requiere trabajar a las 12 de la noche."

    // Adds a segment after the wizard's checks, in the order it makes them.
    ResultadoTramo InsertarTramo(const QTime& s, const QTime& e);
    void QuitarTramo(int indice);
    void LimpiarTramos();
    // Rebuilds the combined list and `cortes` from the segments; false when there is none.
    bool CalcularHorasCorte();
    // Every cut back to the middle of its gap.
    bool RecalcularHorasCorte();
    // Bounds of the cut at node `nodo` of the combined list; false when the node is no cut.
    bool LimitesCorte(int nodo, QString& min, QString& max) const;
    // The cut at node `nodo` takes the new hour ("HH:nn").
    void CambiarCorte(int nodo, const QString& nueva);
    // Per-weekday thresholds from the configuration: its minimum and maximum on working days, none on the rest.
    void InsertarAlarmasDefecto(const TAjustesConfig& c);

private:
    void CorteEnHueco(const QString& fin, const QString& inicio, const QStringList& previos, int& k);
};

// What the wizard gives back to be stored.
struct DatosTurno {
    QString nombre;
    QString observaciones;
    bool semanal = false;
    int horasSemana = 0;
    bool alarmasDia = false;
    double minHoras = 0;   // fractions of a day
    double maxHoras = 0;
    std::array<double, 8> alarmasmin{};
    std::array<double, 8> alarmasmax{};
    QList<NodoTurno> completo;
};

// Stores a new shift and its detail rows in one transaction and returns its
// code. Any failure, a detail row's included, rolls everything back and
// throws ErrorBaseDatos: no shift is left with fewer rows than the wizard showed.
int GuardarTurnoNuevo(QSqlDatabase db, const DatosTurno& d);
// Rewrites a shift and replaces its detail rows, all or nothing.
void GuardarTurnoEditado(QSqlDatabase db, int codigo, const DatosTurno& d);
// Loads a stored shift into the wizard's data and model (segments, cuts, the
// two check boxes that follow from them); false when the shift does not exist.
bool CargarTurno(QSqlDatabase db, int codigo, DatosTurno& d, TModeloTurno& m);
