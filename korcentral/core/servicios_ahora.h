#pragma once
// The services of now: the rows br_getservices lists (and br_servpant shows
// on the console), worked out in the program from definitions kept between
// reads.
//
// The cycle and the console list every service every few seconds. Reading
// tens of thousands of rows through the engine each time cost more than all
// the rest of their work, and most of them have not changed since the last
// read. So each read asks the database first, in one cheap statement, for
// its clock and for what changed:
//   - the definition rows of the days that can matter now (the rows the
//     procedure would read) and the calendar entries of those days are kept,
//     with the row count and record versions of br_services, of the
//     calendar's days near now and (KORMANT) of clients: any committed
//     insert, update or delete changes them and the rows are read again. They
//     are also read again when the days near now move (midnight, margins) and
//     at least every few minutes. Definitions read under the same signature
//     are one block shared by every reader of the process (the console and
//     the cycle keep one copy, and read it once);
//   - the control rows (br_control) are kept too, and each read fetches only
//     those whose record version was written by a transaction that may have
//     committed since the last read: before its snapshot each read asks the
//     engine for the oldest transaction still active, and every write the
//     snapshot does not show is of that transaction or a newer one (a
//     transaction number grows with each start), so the next read asks for
//     the rows whose record version is that number or more. A committed
//     insert or update, from this program's threads or from any other
//     program, is therefore seen at the next read; a deleted row shows as a
//     row count lower than the rows kept, and all are read again. All are
//     read again too at least as often as the definitions, and when this
//     read's transaction number is below the mark (a database restored or
//     replaced by a copy under the same name numbers its transactions anew).
//
// The service day, the hours that apply (a calendar day's alternative
// hours), the control window and timestatus follow br_getservices exactly,
// on the database's clock; a test compares both over a week.
#include <QDate>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QTime>
#include <QVariant>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace central {

// The control row of a service (`br_control`).
struct FilaControl {
    int servicio = 0;
    QDate cdate;
    int status = 0;
    int reqno = 0, ncadvno = 0, ncadvmax = 0;
    bool ncadvised = false, dayadvised = false, endreportsent = false;
    QString dayname;
    QDateTime firstcontact, lastcontact, nextcontact, lastadvice;
    // Which columns were null in the database (bits of ColumnaControl); the
    // console shows a null as blank, the cycle reads it as 0 or false.
    quint32 nulos = 0;
};
enum ColumnaControl : quint32 {
    kCtlStatus = 1u << 0, kCtlReqno = 1u << 1, kCtlNcadvno = 1u << 2, kCtlNcadvmax = 1u << 3,
    kCtlNcadvised = 1u << 4, kCtlDayadvised = 1u << 5, kCtlEndreportsent = 1u << 6,
};

// A definition row of br_services as the live control reads it. Texts and
// the zone are kept as read (a null text is a null QString).
struct DefinicionServicio {
    int servicio = 0;
    int wday = 0;            // 1 Monday .. 7 Sunday; 0 (or null) for a one-date row
    QDate wdate;             // the date of a one-date row
    QTime hini, hend;        // null when the row has none
    bool night = false;
    QVariant zona;           // KORMANT: the client's zone code (integer); KORSEC: the row's text
    QString brcode, clientname, servname, endrecipients;
    QTime lh;                // KORMANT
    double elap = 0;
    int cliente = 0, minpres = 0, identoper = 0, inimargin = 0, endmargin = 0, reqsep = 0, reqmax = 0;
    int mode = 0, interval = 0, ncsep = 0, days = 0;
    // The flags as stored: 'T', 'F' or 0 for null.
    char cnight = 0, ncorder = 0, endall = 0, endalert = 0, endreport = 0, inheritcal = 0, allops = 0;
    // Which of the columns above were null (bits of ColumnaDefinicion).
    quint32 nulos = 0;
};
enum ColumnaDefinicion : quint32 {
    kDefCliente = 1u << 0, kDefElap = 1u << 1, kDefMinpres = 1u << 2, kDefIdentoper = 1u << 3,
    kDefInimargin = 1u << 4, kDefEndmargin = 1u << 5, kDefReqsep = 1u << 6, kDefReqmax = 1u << 7,
    kDefMode = 1u << 8, kDefInterval = 1u << 9, kDefNcsep = 1u << 10, kDefDays = 1u << 11,
};

// One service of now: its definition row, its service day and what the
// calendar says of that day.
struct ServicioAhora {
    const DefinicionServicio* def = nullptr;
    QDate cdate;                  // the service day
    QTime hini, hend;             // the hours that apply that day
    std::optional<int> calmode;   // none: no calendar entry for the day
    QString calcomment;
    int timestatus = 0;           // 0 in its control window, 1 before it (today), 2 over
};

// The definitions of one signature and the calendar entries of their days,
// as one read left them; shared, never changed once made.
struct BloqueDefiniciones;

class ServiciosAhora {
public:
    explicit ServiciosAhora(bool kormant);
    ~ServiciosAhora();
    ServiciosAhora(ServiciosAhora&&) noexcept;
    ServiciosAhora& operator=(ServiciosAhora&&) noexcept;

    // Reads the database's clock and what changed, the definitions again when
    // needed, and the control rows that may have changed; then works out the
    // services of now for the margins (minutes before a start, after an end),
    // in service order. Throws ErrorBaseDatos.
    void Leer(QSqlDatabase db, int imin, int emin);

    const std::vector<ServicioAhora>& Servicios() const { return servicios_; }
    // The control row of a service, if it has one (of whatever day).
    const FilaControl* Control(int servicio) const
    {
        const auto it = controles_.constFind(servicio);
        return it == controles_.cend() ? nullptr : &it.value();
    }
    const QHash<int, FilaControl>& Controles() const { return controles_; }
    // The database's clock at the last read.
    const QDateTime& Ahora() const { return ahora_; }
    // How many times this object took definitions read anew (by itself or by
    // another reader of the same signature), and how many it read itself
    // (tests, benchmarks).
    int LecturasDefiniciones() const { return lecturas_; }
    int DefinicionesLeidasAqui() const { return leidasAqui_; }
    // The control rows the last read fetched, and whether it fetched them all.
    int ControlesLeidos() const { return controlesLeidos_; }
    bool ControlesLeidosTodos() const { return controlesTodos_; }
    // The definitions the services of the last read point into; they live
    // as long as someone holds this.
    std::shared_ptr<const BloqueDefiniciones> Definiciones() const { return bloque_; }
    // Forgets what is kept: the next read reads everything again.
    void Olvidar()
    {
        firma_.reset();
        marca_.reset();
    }

    struct Firma {
        QDate hoy;
        int x[5] = {};
        QDate lo, hi, calDesde, calHasta;
        qint64 valores[9] = {};
        bool operator==(const Firma&) const = default;
    };

private:
    void LeerDefiniciones(QSqlDatabase db, const Firma& f);
    // The control rows whose record version is `desde` or more (all without
    // it) into the kept ones.
    void LeerControles(QSqlDatabase db, std::optional<qint64> desde, qint64 filas);

    bool kormant_;
    std::optional<Firma> firma_;
    int lecturas_ = 0;
    int leidasAqui_ = 0;
    std::shared_ptr<const BloqueDefiniciones> bloque_;
    QHash<int, FilaControl> controles_;
    // Transactions from this number on may have written control rows the
    // last read did not see; none: the next read reads them all.
    std::optional<qint64> marca_;
    QElapsedTimer todosLeidos_;   // since every control row was last read
    int controlesLeidos_ = 0;
    bool controlesTodos_ = false;
    std::vector<ServicioAhora> servicios_;
    QDateTime ahora_;
    QString base_;   // the database the kept rows are of
};

}  // namespace central
