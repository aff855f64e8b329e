#pragma once
// A live-control service definition as the wizards hand it over and as one
// stored br_services row reads back: the values common to every weekday row,
// and the lists each row gets its own copy of. No widgets and no database
// here: the wizards fill it, the main window's saver writes it and its loader
// reads a stored row into it.
#include <QDate>
#include <QList>
#include <QString>
#include <QTime>
#include <QVariant>

#include <optional>

namespace gestor {

// One entry of a service's phone list (br_tels): a phone, an address list or
// a range, in exactly one role.
struct TelefonoDefinicion {
    QString tel;
    QString telname;
    bool contact = false;
    bool advice = false;
    bool info = false;
    bool initial = false;
    int commtype = 0;    // -1 no notices, 0 SMS, 1 missed call, 2 e-mail
    int ncorder = 0;     // position among the alert recipients; 0 unordered
    int infotype = 0;    // as stored; the saver computes it for info rows
};

// A contact point of the service (br_buttons).
struct PuntoDefinicion {
    qint64 button = 0;
    QString buttonname;
};

// A calendar day of the service (days_br). Null times are invalid QTimes.
struct DiaDefinicion {
    int cyear = 0;
    QDate cdate;
    int type = 7;
    QString comment;
    int mode = 0;        // 0 excluded, 1 alternative hours
    QTime althini;
    QTime althend;
};

// A worker assigned to an Oltamar service (br_ops). An empty phone or
// terminal is stored as '0'.
struct OperarioDefinicion {
    QString tel;
    QString term;
    int op = 0;          // workers.code; rows with 0 are not written
    QTime lh;            // invalid: none given (stored as 00:00:00)
    double elap = 0;     // hours
};

struct DefinicionServicio {
    // The row this definition was read from (0 for a new definition).
    int servicio = 0;
    int wday = 0;
    int daysgroup = 0;
    bool bractive = false;

    int cliente = 0;
    QString clientname;
    QVariant zone;                 // null kept
    QString servname;
    int dias = 0;                  // weekday bitmask, Monday = 1 … Sunday = 64
    bool unaFecha = false;         // Oltamar: one row for `fecha`
    QDate fecha;
    QTime hini;
    QTime hend;
    bool night = false;
    double elap = 0;               // hours
    int mode = -1;                 // 1 fixed grid, 0 maximum gap, -1 start only
    int interval = 0;
    std::optional<int> inimargin;  // not written by the Oltamar savers
    int reqmax = 0;
    int reqsep = 0;
    int endmargin = 0;
    bool endall = false;
    bool endalert = false;
    bool ncorder = false;
    int ncsep = 0;
    bool cpos = false;
    bool endreport = false;
    QString endrecipients;
    bool inheritcal = false;       // written only where the column exists
    bool tieneInheritcal = false;  // read back: the row has the column

    // Oltamar only.
    bool oltamar = false;
    QTime lh;                      // invalid: null
    int identoper = 0;
    bool allops = true;

    // Information recipients are told about starts (1) and contacts (2):
    // the saver writes the sum on every info row.
    bool notificarInicios = false;
    bool notificarContactos = false;

    QList<TelefonoDefinicion> telefonos;
    QList<PuntoDefinicion> puntos;
    QList<DiaDefinicion> diasCalendario;
    QList<OperarioDefinicion> operarios;
};

// The bit of a weekday (1 Monday … 7 Sunday) in a days mask.
constexpr int BitDia(int dia) { return 1 << (dia - 1); }

}  // namespace gestor
