// An office exports its services and a centre imports them, on two real
// KORSEC databases: the archive's name and members, the rows the centre
// ends up with (clients and services marked by the office's code, groups
// mapped to local ids, days keeping their modes), a second import that
// replaces the first, the rejected import, and the two windows.
#include "korgestor/services/archivo_servicios.h"
#include "korgestor/services/exportar_servicios.h"
#include "korgestor/services/ficheros_intercambio.h"
#include "korgestor/services/importar_servicios.h"
#include "korgestor/services/tests/base_servicios_prueba.h"
#include "shared/dialogos_pequenos.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlRecord>
#include <QTest>
#include <QTimer>

namespace gestor {
namespace {

// Name under which the office's database is registered with Qt. The fixture looks the connection
// up by this name each time, so SetUp, of() and TearDown must all use the same one.
const QString kConexionOficina = QStringLiteral("oficina_intercambio");

// Fixture with two databases: db(), from the base class, is the centre that imports, and of() is
// the office that exports. An archive written to carpeta_ is what carries the data from one to the
// other, so a test changes the office with sqlOf(), exports, imports and then reads the centre
// with uno().
class IntercambioServicios : public BaseServicios, public ::testing::Test {
protected:
    // Edition that both databases are created with. A derived fixture changes it by overriding
    // this; that works because SetUp calls it after construction, when virtual dispatch already
    // reaches the derived class.
    virtual quorvex::Clase clase() const { return quorvex::S; }
    void SetUp() override
    {
        AbrirBase(clase());   // the centre
        const QString rutaOficina = tmp_.path() + QStringLiteral("/oficina.fdb");
        // The office gets a database file of its own, so what the tests write there reaches the
        // centre through an archive only.
        prueba::CopiarBaseDatos(rutaOficina, clase());
        QString error;
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against an
        // office that did not open. TearDown still runs.
        ASSERT_TRUE(AbrirConexionFB(kConexionOficina, rutaOficina, error)) << error.toStdString();
        carpeta_ = tmp_.path() + QStringLiteral("/exp");
        QDir().mkpath(carpeta_);
        SembrarOficina();
    }
    void TearDown() override
    {
        // The office's file lies inside the temporary folder of the base class, so its connection
        // is closed before the base class does its own closing.
        prueba::CerrarConexiones({kConexionOficina});
        CerrarBase();
    }
    QSqlDatabase of() const { return QSqlDatabase::database(kConexionOficina); }
    // Runs one statement on the office in its own transaction and commits it at once, so that an
    // export made afterwards reads the change.
    void sqlOf(const QString& t, const QVariantList& v = {})
    {
        Transaccion tr(of());
        Ejecutar(of(), t, v);
        tr.confirmar();
    }
    // For an "insert ... returning" statement: gives the first column of the first row, which is
    // the new id, or 0 when no row comes back.
    int nuevoOf(const QString& t, const QVariantList& v = {})
    {
        Transaccion tr(of());
        QSqlQuery q = Ejecutar(of(), t, v);
        const int id = Siguiente(q) ? q.value(0).toInt() : 0;
        // Ends the open result before the commit, while the transaction it was read in still
        // exists.
        q.finish();
        tr.confirmar();
        return id;
    }
    // Adds an office service with fixed hours and margins. Some values are there to be checked
    // after the import: the client name carries double quotes, which the export drops, and the
    // interval is null, which must arrive as 0. The day mask has one bit for each weekday: wday 1
    // gives 1, wday 3 gives 4. Pass grupo 0 for a service that heads its own group.
    int ServicioOf(int cliente, int wday, const QString& nombre, int grupo, bool deshabilitado = false, bool activo = true)
    {
        const int id = nuevoOf(QStringLiteral("insert into br_services (client, wday, clientname, servname, hini, hend, night, elap, "
                                              "inimargin, interval, reqsep, reqmax, mode, endmargin, disabled, bractive, daysgroup, days, "
                                              "endrecipients) values (?, ?, ?, ?, '08:00:00', '10:00:00', 'F', 2, 5, null, 5, 3, 0, 0, ?, ?, ?, ?, "
                                              "'a@b.es') returning service"),
                               {cliente, wday, QStringLiteral("Cliente \"%1\"").arg(cliente), nombre, deshabilitado ? QStringLiteral("T") : QStringLiteral("F"),
                                activo ? QStringLiteral("T") : QStringLiteral("F"), grupo,
                                1 << (wday - 1)});
        // A service heading its own group stores its own id there, and that id is known only once
        // the row is inserted, hence the second statement.
        if (grupo == 0)
            sqlOf(QStringLiteral("update br_services set daysgroup = service where service = ?"), {id});
        return id;
    }
    // Adds a phone to an office service. Everything but the number is fixed, so tests tell phones
    // apart by service and number or just count them.
    void TelefonoOf(int s, const QString& tel)
    {
        sqlOf(QStringLiteral("insert into br_tels (service, tel, telname, contact, advice, info, initial, commtype, ncorder, infotype) "
                             "values (?, ?, 'x', 'T', 'F', 'F', 'T', 1, 0, 0)"),
              {s, tel});
    }
    // Leaves the office with three enabled services (two of Alfa, one of Beta) holding four
    // phones, which are the 3 and the 4 the tests expect. The disabled service has a phone and a
    // day of its own, so the counts would go up if its details were exported.
    void SembrarOficina()
    {
        // The generators of the office run ahead of the centre's so that the
        // office's numbers never happen to be the centre's own.
        for (int i = 0; i < 40; ++i)
            nuevoOf(QStringLiteral("insert into clients (name, disabled) values ('relleno', 'T') returning code"));
        alfa_ = nuevoOf(QStringLiteral("insert into clients (name, disabled) values ('Alfa', 'F') returning code"));
        beta_ = nuevoOf(QStringLiteral("insert into clients (name, disabled) values ('Beta', 'F') returning code"));
        // These are disabled so that they use up service numbers without ever entering an archive.
        for (int i = 0; i < 30; ++i)
            ServicioOf(alfa_, 1, QStringLiteral("relleno"), 0, true);
        lunes_ = ServicioOf(alfa_, 1, QStringLiteral("Vigilancia"), 0, false, true);
        // The second service belongs to the group of the first and is not active. It shows whether
        // the group is translated to the centre's id and whether the active flag is kept or
        // overridden by each import mode.
        martes_ = ServicioOf(alfa_, 2, QStringLiteral("Vigilancia"), lunes_, false, false);
        beta1_ = ServicioOf(beta_, 3, QStringLiteral("Beta uno"), 0);
        baja_ = ServicioOf(beta_, 4, QStringLiteral("De baja"), 0, true);
        TelefonoOf(lunes_, QStringLiteral("600111222"));
        TelefonoOf(lunes_, QStringLiteral("600333444"));
        TelefonoOf(martes_, QStringLiteral("600111222"));
        TelefonoOf(beta1_, QStringLiteral("911000000"));
        TelefonoOf(baja_, QStringLiteral("999"));
        // The button number is larger than 32 bits can hold (4294967295 at most), so a conversion
        // to int anywhere on the way would change it.
        sqlOf(QStringLiteral("insert into br_buttons (service, button, buttonname) values (?, 123456789012, 'Puerta')"), {lunes_});
        // One day without hours of its own (mode 0) and, below, one with them (mode 1, 09:00 to
        // 13:30), so that both kinds make the journey.
        sqlOf(QStringLiteral("insert into days_br (code, cyear, cdate, type, comment, mode) values (?, 2026, '2026-12-25', 7, 'Navidad', 0)"),
              {lunes_});
        sqlOf(QStringLiteral("insert into days_br (code, cyear, cdate, type, comment, mode, althini, althend) "
                             "values (?, 2026, '2026-12-24', 7, 'Nochebuena', 1, '09:00:00', '13:30:00')"),
              {lunes_});
        // A day of the disabled service: it must not appear in the days member.
        sqlOf(QStringLiteral("insert into days_br (code, cyear, cdate, type, comment, mode) values (?, 2026, '2026-01-01', 7, 'baja', 0)"), {baja_});
        // Gives day type 7 a recognisable name, to see that the centre takes over the office's
        // description of the type.
        sqlOf(QStringLiteral("update daytypes_br set name = 'Festivo oficina', colour = 255 where type = 7"));
        // Stored in lower case on purpose: reading it back gives NORTE1, the form used in archive
        // names and in the marks of imported rows.
        GrabarCodigoExportacion(of(), QStringLiteral("norte1"));
    }
    // Exports the office in the Brenvia edition at a fixed moment, so the archive's name is known
    // beforehand. Each call in a test therefore produces the same name, and tests delete the
    // earlier archive before exporting again.
    QString Exportar()
    {
        return ExportarServiciosBR(of(), carpeta_, LeerCodigoExportacion(of()), true, QDateTime(QDate(2017, 9, 20), QTime(14, 30)));
    }
    // Imports an archive into the centre the way a user would: unpack it, take the office's code
    // from its name, import, and answer the final question with `aceptar`. The unpacked members
    // live in a temporary folder that disappears on return. The extraction is checked with EXPECT
    // because GoogleTest's ASSERT macros cannot be used in a function that returns a value.
    ResultadoImportacionBR Importar(const QString& zip, int estado = ImportadosComoOrigen, bool aceptar = true)
    {
        QTemporaryDir privada;
        EXPECT_TRUE(ExtraerArchivoServicios(zip, privada.path()));
        return ImportarServiciosBR(db(), privada.path(), CodigoDeArchivoServicios(zip), true, estado,
                                   [aceptar](const ResultadoImportacionBR&) { return aceptar; });
    }
    // Reads a single value from the centre, never from the office.
    QVariant uno(const QString& t, const QVariantList& v = {}) { return ValorUnico(db(), t, v); }
    // Translates a mark such as "NORTE1-71" (office code, dash, the office's service id) into the
    // centre's own service id.
    int local(const QString& marca) { return uno(QStringLiteral("select service from br_services where brcode = ?"), {marca}).toInt(); }

    QString carpeta_;
    // Ids in the office's database. They differ from the centre's and are only good for queries on
    // of() or for building marks.
    int alfa_ = 0, beta_ = 0, lunes_ = 0, martes_ = 0, beta1_ = 0, baja_ = 0;
};

// Answers the code question of the export window with `texto`.
std::function<int(QDialog&)> ResponderCodigoExportacion(const QString& texto)
{
    // The text is captured by value because the returned function is called later, when the
    // argument it came from may be gone.
    return [texto](QDialog& dlg) {
        auto* e = dlg.findChild<QLineEdit*>(QStringLiteral("respuesta"));
        // A dialog without that field is not the code question, so it is rejected instead of being
        // accepted by mistake.
        if (!e)
            return int(QDialog::Rejected);
        e->setText(texto);
        return int(QDialog::Accepted);
    };
}

// Returns what a command prints on standard output. It waits 20 seconds at most, and a program
// that cannot start yields an empty string, so the checks on its contents then fail.
QString SalidaProgramaIntercambio(const QString& programa, const QStringList& args)
{
    QProcess p;
    p.start(programa, args);
    p.waitForFinished(20000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST_F(IntercambioServicios, LaOficinaExportaYLaCentralImportaConGruposYModosDeDia)
{
    EXPECT_EQ(LeerCodigoExportacion(of()), QStringLiteral("NORTE1"));
    const QString zip = Exportar();
    ASSERT_EQ(zip, carpeta_ + QStringLiteral("/BrenviaQX[NORTE1]2017-09-20_1430.zip"));
    EXPECT_EQ(QDir(carpeta_).entryList(QDir::Files), QStringList{QStringLiteral("BrenviaQX[NORTE1]2017-09-20_1430.zip")})
        << "only the archive remains in the folder";
    // In the listing the member's name comes after a space and ends the line. Matching both sides
    // keeps a longer name that merely contains this one from passing.
    const QString lista = SalidaProgramaIntercambio(QStringLiteral("unzip"), {QStringLiteral("-l"), zip});
    for (const QString& m : MiembrosArchivoServicios(true))
        EXPECT_TRUE(lista.contains(QStringLiteral(" ") + m + QStringLiteral("\n"))) << m.toStdString() << lista.toStdString();
    const QByteArray servicios = SalidaProgramaIntercambio(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, kMiembroServicios}).toUtf8();
    EXPECT_TRUE(servicios.startsWith("\"client\"\t\"wday\"\t\"service\"\t\"wdate\"\t\"clientname\"")) << servicios.left(80).toStdString();
    EXPECT_FALSE(servicios.contains("De baja")) << "a disabled service is not exported";
    EXPECT_TRUE(servicios.contains(QStringLiteral("\"Cliente %1\"").arg(alfa_).toUtf8())) << "the quotes of a value are dropped";
    const QString dias = SalidaProgramaIntercambio(QStringLiteral("unzip"), {QStringLiteral("-p"), zip, kMiembroDias});
    // Three lines: the header and the two days of the Monday service. A fourth would be the day of
    // the disabled service.
    EXPECT_EQ(dias.count(QStringLiteral("\r\n")), 3) << dias.toStdString();

    // The centre holds its own services first, whose ids are other numbers.
    const int propio = Cliente(QStringLiteral("Propio"));
    // Gives the centre rows without a mark, which the import must neither renumber nor delete;
    // they are counted again after it.
    for (int i = 0; i < 3; ++i)
        Servicio(propio, 1, QStringLiteral("Propio"), QTime(8, 0), QTime(9, 0), false);
    const ResultadoImportacionBR r = Importar(zip);
    EXPECT_TRUE(r.confirmada);
    EXPECT_EQ(r.servicios, 3);
    EXPECT_EQ(r.importados, 3);
    // Two phones of the Monday service, one of the Tuesday one and one of Beta. The fifth phone in
    // the office hangs from the disabled service.
    EXPECT_EQ(r.telefonos, 4);

    const QString a = QStringLiteral("NORTE1-%1").arg(alfa_), b = QStringLiteral("NORTE1-%1").arg(beta_);
    // The client is created with the name written in its services, without the quotes, and not
    // with "Alfa", its name in the office's clients table.
    EXPECT_EQ(uno(QStringLiteral("select name from clients where brcode = ?"), {a}).toString(), QStringLiteral("Cliente %1").arg(alfa_));
    EXPECT_EQ(uno(QStringLiteral("select count(*) from clients where brcode in (?, ?)"), {a, b}).toInt(), 2);
    EXPECT_EQ(uno(QStringLiteral("select count(*) from br_services where brcode starting with 'NORTE1-'")).toInt(), 3);
    const int l = local(QStringLiteral("NORTE1-%1").arg(lunes_)), m = local(QStringLiteral("NORTE1-%1").arg(martes_));
    ASSERT_GT(l, 0);
    ASSERT_GT(m, 0);
    // Had both ids been equal, the group checks below would pass even if the office's number were
    // copied untranslated.
    EXPECT_NE(l, lunes_);
    EXPECT_EQ(uno(QStringLiteral("select daysgroup from br_services where service = ?"), {l}).toInt(), l);
    EXPECT_EQ(uno(QStringLiteral("select daysgroup from br_services where service = ?"), {m}).toInt(), l) << "the group names the local row";
    // This import keeps the state of origin, so the active service arrives as T and the other as
    // F. The value is trimmed so that padding in the column does not matter.
    EXPECT_EQ(uno(QStringLiteral("select bractive from br_services where service = ?"), {l}).toString().trimmed(), QStringLiteral("T"));
    EXPECT_EQ(uno(QStringLiteral("select bractive from br_services where service = ?"), {m}).toString().trimmed(), QStringLiteral("F"));
    EXPECT_EQ(uno(QStringLiteral("select interval from br_services where service = ?"), {l}).toInt(), 0) << "an empty interval is 0";
    EXPECT_EQ(uno(QStringLiteral("select endrecipients from br_services where service = ?"), {l}).toString(), QStringLiteral("a@b.es"));
    EXPECT_EQ(uno(QStringLiteral("select count(*) from br_tels where service = ?"), {l}).toInt(), 2);
    EXPECT_EQ(uno(QStringLiteral("select buttonname from br_buttons where service = ? and button = 123456789012"), {l}).toString(),
              QStringLiteral("Puerta"));
    // Ordered by date, 24 December (own hours) comes before 25 December (no hours), although they
    // were inserted the other way round.
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select mode, althini, althend, comment from days_br where code = ? order by cdate"), {l});
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(q.value(0).toInt(), 1) << "a day with other hours keeps them";
    EXPECT_EQ(q.value(1).toTime(), QTime(9, 0));
    EXPECT_EQ(q.value(2).toTime(), QTime(13, 30));
    EXPECT_EQ(q.value(3).toString(), QStringLiteral("Nochebuena"));
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(q.value(0).toInt(), 0);
    // A third row would mean that a day of another service was attached to this one or that one
    // was written twice.
    EXPECT_FALSE(Siguiente(q));
    q.finish();
    EXPECT_EQ(uno(QStringLiteral("select name from daytypes_br where type = 7")).toString(), QStringLiteral("Festivo oficina"));
    EXPECT_EQ(uno(QStringLiteral("select count(*) from br_services where brcode is null and client = ?"), {propio}).toInt(), 3)
        << "the centre's own services are untouched";

    // Second import: Beta left the office; Alfa's mark was lowered locally.
    Transaccion t(db());
    Ejecutar(db(), QStringLiteral("update clients set brcode = lower(brcode) where brcode = ?"), {a});
    t.confirmar();
    // The client's local code is kept to prove later that the same row was found again in spite of
    // the change of case, and not replaced by a new one.
    const int codigoAlfa = uno(QStringLiteral("select code from clients where upper(brcode) = ?"), {a}).toInt();
    // With all its services disabled Beta contributes nothing to the next archive, so the centre
    // has to drop both its client and its service.
    sqlOf(QStringLiteral("update br_services set disabled = 'T' where client = ?"), {beta_});
    // The next export uses the same fixed moment and so the same file name.
    QFile::remove(zip);
    const QString zip2 = Exportar();
    const ResultadoImportacionBR r2 = Importar(zip2, ImportadosNoActivados);
    EXPECT_EQ(r2.importados, 2);
    EXPECT_EQ(uno(QStringLiteral("select count(*) from clients where brcode = ?"), {b}).toInt(), 0);
    EXPECT_EQ(uno(QStringLiteral("select count(*) from br_services where brcode = ?"), {QStringLiteral("NORTE1-%1").arg(beta1_)}).toInt(), 0);
    // The row keeps its local code and its mark is back in upper case: marks are matched without
    // regard to case and rewritten.
    EXPECT_EQ(uno(QStringLiteral("select brcode from clients where code = ?"), {codigoAlfa}).toString(), a);
    // The service is updated in place. Its phones and days, in contrast, are deleted and written
    // again, which is why the next two counts must stay at 2.
    EXPECT_EQ(local(QStringLiteral("NORTE1-%1").arg(lunes_)), l) << "local ids survive";
    EXPECT_EQ(uno(QStringLiteral("select count(*) from br_tels where service = ?"), {l}).toInt(), 2) << "details replaced, not doubled";
    EXPECT_EQ(uno(QStringLiteral("select count(*) from days_br where code = ?"), {l}).toInt(), 2);
    // The mode chosen wins over the archive: the Monday service is active in the office and still
    // arrives inactive, and so does its client.
    EXPECT_EQ(uno(QStringLiteral("select count(*) from br_services where brcode starting with 'NORTE1-' and bractive = 'T'")).toInt(), 0);
    EXPECT_EQ(uno(QStringLiteral("select bractive from clients where code = ?"), {codigoAlfa}).toString().trimmed(), QStringLiteral("F"));
}

TEST_F(IntercambioServicios, RechazarLaImportacionDejaLaBaseComoEstaba)
{
    const QString zip = Exportar();
    ASSERT_FALSE(zip.isEmpty());
    // Row counts reveal added or deleted rows. The name of day type 7 is taken as well, since the
    // import changes that row in place and a count would not show it.
    const auto foto = [this] {
        QStringList r;
        for (const char* t : {"clients", "br_services", "br_tels", "br_buttons", "days_br"})
            r << uno(QStringLiteral("select count(*) from ") + QString::fromLatin1(t)).toString();
        r << uno(QStringLiteral("select name from daytypes_br where type = 7")).toString();
        return r;
    };
    const QStringList antes = foto();
    const ResultadoImportacionBR r = Importar(zip, ImportadosActivados, false);
    // The services are counted as imported because they were written before the question was
    // asked; answering No then undoes them, as the unchanged snapshot shows.
    EXPECT_EQ(r.importados, 3);
    EXPECT_FALSE(r.confirmada);
    EXPECT_EQ(foto(), antes);
}

// Every row of the tables an import writes, as text, sorted.
QStringList FotoTablasImportacion(QSqlDatabase db)
{
    // The text of the rows is compared, not only their number, so an altered value is noticed even
    // when no row is added or removed.
    QStringList r;
    for (const char* t : {"clients", "br_services", "br_tels", "br_buttons", "days_br", "daytypes_br", "buttons", "patrolbtns"}) {
        QStringList filas;
        QSqlQuery q = Ejecutar(db, QStringLiteral("select * from ") + QString::fromLatin1(t));
        while (Siguiente(q)) {
            QStringList valores;
            // A null is written differently from an empty text, so turning one into the other
            // counts as a change.
            for (int i = 0; i < q.record().count(); ++i)
                valores << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString());
            filas << QString::fromLatin1(t) + QLatin1Char(':') + valores.join(QLatin1Char('|'));
        }
        // The query sets no order and the database may return the rows in any, so they are sorted
        // to make two snapshots comparable.
        filas.sort();
        r << filas;
    }
    return r;
}

// Stopped at any point (after the old rows were deleted, among the services,
// among the details, just before the question), the import leaves every
// table as it was and asks nothing.
TEST_F(IntercambioServicios, CancelarLaImportacionDejaLasTablasComoEstaban)
{
    ASSERT_TRUE(Importar(Exportar()).confirmada);   // the centre holds the office's rows
    // The office changes a name and adds a phone after the first import. Without a difference
    // between the archive and the centre, an import that kept its work despite being stopped could
    // go unnoticed.
    sqlOf(QStringLiteral("update br_services set servname = 'Cambiado' where service = ?"), {lunes_});
    TelefonoOf(beta1_, QStringLiteral("911999999"));
    QFile::remove(carpeta_ + QStringLiteral("/BrenviaQX[NORTE1]2017-09-20_1430.zip"));
    const QString zip = Exportar();
    const QStringList antes = FotoTablasImportacion(db());
    ASSERT_FALSE(antes.isEmpty());
    // An import that is never stopped asks eight times, so 1 is the first opportunity to stop and
    // 8 the last before the question.
    for (int parada : {1, 3, 5, 7, 8}) {
        SCOPED_TRACE(parada);
        QTemporaryDir privada;
        ASSERT_TRUE(ExtraerArchivoServicios(zip, privada.path()));
        int llamadas = 0;
        bool preguntada = false;
        // The last argument is asked during the import whether to stop: with parada 3 it answers
        // no, no, yes. The acceptance callback would say yes if it were called, so only the stop
        // can explain that nothing was saved.
        const ResultadoImportacionBR r = ImportarServiciosBR(
            db(), privada.path(), CodigoDeArchivoServicios(zip), true, ImportadosActivados,
            [&preguntada](const ResultadoImportacionBR&) { return preguntada = true; }, nullptr,
            [&llamadas, parada] { return ++llamadas >= parada; });
        // An exact match also shows that the import does not ask again after being told to stop.
        EXPECT_EQ(llamadas, parada) << "asked until it said stop";
        EXPECT_TRUE(r.cancelada);
        EXPECT_FALSE(r.confirmada);
        EXPECT_FALSE(preguntada);
        EXPECT_EQ(FotoTablasImportacion(db()), antes);
    }
    // Never stopped, the same import is asked eight times and goes through.
    QTemporaryDir privada;
    ASSERT_TRUE(ExtraerArchivoServicios(zip, privada.path()));
    int llamadas = 0;
    const ResultadoImportacionBR r = ImportarServiciosBR(db(), privada.path(), CodigoDeArchivoServicios(zip), true, ImportadosActivados,
                                                         [](const ResultadoImportacionBR&) { return true; }, nullptr, [&llamadas] {
                                                             ++llamadas;
                                                             return false;
                                                         });
    EXPECT_EQ(llamadas, 8);
    EXPECT_TRUE(r.confirmada);
    // The phone Beta had from the start and the one added above, so the changes that the stopped
    // imports discarded do arrive with this one.
    EXPECT_EQ(uno(QStringLiteral("select count(*) from br_tels where service = ?"), {local(QStringLiteral("NORTE1-%1").arg(beta1_))}).toInt(), 2);
}

// Many phones go in blocks; a block holding a phone the table cannot take
// is written row by row, so that only that phone is lost and logged.
TEST_F(IntercambioServicios, LosTelefonosEnBloquesYUnoQueNoCabe)
{
    const QString zip = Exportar();
    QTemporaryDir privada;
    ASSERT_TRUE(ExtraerArchivoServicios(zip, privada.path()));
    // The rows are appended to the unpacked member, not to the archive; the import reads the
    // unpacked files, so the archive need not be rebuilt.
    QFile f(privada.filePath(kMiembroTelefonos));
    ASSERT_TRUE(f.open(QIODevice::Append));
    // The eight fields that follow the service and the number, in the order of the member's
    // header, tab separated and quoted like the exported ones.
    const QByteArray resto = "\"x\"\t\"T\"\t\"F\"\t\"F\"\t\"T\"\t\"0\"\t\"1\"\t\"0\"\r\n";
    for (int i = 0; i < 200; ++i) {
        // Row 100 gets 70 digits, too long for the column. The others get distinct nine-digit
        // numbers, for instance 710000005 for row 5.
        const QByteArray tel = i == 100 ? QByteArray(70, '7') : "7" + QByteArray::number(10000000 + i);
        // The rows name the service by the office's id, as an exported one does; the import
        // translates it.
        f.write("\"" + QByteArray::number(beta1_) + "\"\t\"" + tel + "\"\t" + resto);
    }
    // Closing flushes the buffered rows to disk before the import opens the file.
    f.close();
    const ResultadoImportacionBR r = ImportarServiciosBR(db(), privada.path(), CodigoDeArchivoServicios(zip), true, ImportadosActivados,
                                                         [](const ResultadoImportacionBR&) { return true; });
    EXPECT_TRUE(r.confirmada);
    // The four seeded phones plus the 200 appended, less the one that does not fit.
    EXPECT_EQ(r.telefonos, 4 + 199);
    EXPECT_EQ(uno(QStringLiteral("select count(*) from br_tels where service = ?"), {local(QStringLiteral("NORTE1-%1").arg(beta1_))}).toInt(),
              200);
    EXPECT_TRUE(r.registro.contains(QStringLiteral("\t\tUnable to save teléfono ") + QString(70, QLatin1Char('7')) + QLatin1Char('.')));
    // The log counts by service: Beta's had one phone and receives 200 more, so 201 were offered
    // and 200 saved, while the result's total of 203 covers all the services.
    EXPECT_TRUE(r.registro.contains(QStringLiteral("\t\tImported 200 of 201 teléfonos.")));
}

// The window's "Cancelar", pressed while the import runs: nothing kept, the
// user told so, the window usable again.
TEST_F(IntercambioServicios, VentanaDeImportacionCancelar)
{
    const QString zip = Exportar();
    const QStringList antes = FotoTablasImportacion(db());
    TFormImportarServiciosBR f(db(), true);
    // The window has to be shown, because isVisible() is false for any button inside a hidden
    // window and the checks on "Cancelar" would mean nothing.
    f.show();
    ASSERT_TRUE(f.MostrarInfoArchivo(zip));
    EXPECT_FALSE(f.BCancelar->isVisible());
    DialogosGuionados::instancia().limpiar();
    bool visible = false;
    // The timer is set before the blocking call and can fire only when events are processed inside
    // it. The click therefore lands in the middle of the import, and the button states are read
    // just before it.
    QTimer::singleShot(0, &f, [&f, &visible] {
        visible = f.BCancelar->isVisible() && f.BCancelar->isEnabled() && !f.BSalir->isEnabled();
        QTest::mouseClick(f.BCancelar, Qt::LeftButton);
    });
    const ResultadoImportacionBR r = f.BImportarClick();
    EXPECT_TRUE(visible) << "\"Cancelar\" beside the bar while it runs, the rest waits";
    EXPECT_TRUE(r.cancelada);
    EXPECT_FALSE(r.confirmada);
    EXPECT_EQ(FotoTablasImportacion(db()), antes);
    // This text also proves that the import ended through the cancellation, since an ordinary
    // failure would leave the tables unchanged too.
    EXPECT_EQ(DialogosGuionados::instancia().ultimoTexto(), QStringLiteral("Importación cancelada: no se ha guardado ningún dato."));
    EXPECT_FALSE(f.BCancelar->isVisible());
    EXPECT_TRUE(f.BSalir->isEnabled());
}

TEST_F(IntercambioServicios, VentanaDeImportacionRechazaNombresSinCodigoYCuentaFilas)
{
    const QString zip = Exportar();
    TFormImportarServiciosBR f(db(), true);
    // A renamed archive says nothing of the office whose rows it replaces.
    const QString renombrado = carpeta_ + QStringLiteral("/servicios.zip");
    ASSERT_TRUE(QFile::copy(zip, renombrado));
    DialogosGuionados::instancia().limpiar();
    EXPECT_FALSE(f.MostrarInfoArchivo(renombrado));
    EXPECT_FALSE(f.BImportar->isEnabled());
    EXPECT_TRUE(DialogosGuionados::instancia().ultimoTexto().contains(QStringLiteral("código de delegación")));
    // No file of this name exists, so the extension alone is enough for the refusal and its
    // message.
    EXPECT_FALSE(f.MostrarInfoArchivo(carpeta_ + QStringLiteral("/a.rar")));
    EXPECT_EQ(DialogosGuionados::instancia().ultimoTexto(), QStringLiteral("El formato del fichero no es correcto."));

    ASSERT_TRUE(f.MostrarInfoArchivo(zip));
    EXPECT_EQ(f.codigo->text(), QStringLiteral("NORTE1"));
    EXPECT_EQ(f.Label_info_br->text(), QStringLiteral("3 servicios con 4 teléfonos."));
    EXPECT_TRUE(f.BImportar->isEnabled());
    EXPECT_FALSE(f.dir_imp.startsWith(carpeta_)) << "members go to a private folder";
    EXPECT_EQ(QDir(carpeta_).entryList({QStringLiteral("qexp*")}, QDir::Files), QStringList{});
    DialogosGuionados::instancia().limpiar();
    // The value -1 stays if the preview never opens, if another kind of dialog appears or if it
    // has no data set, so none of these can be mistaken for an empty list.
    int filasVistas = -1;
    // The script is run in place of a user at the dialog, and reads the number of rows while the
    // preview still exists.
    DialogosGuionados::instancia().guiones = {[&filasVistas](QDialog& dlg) {
        if (auto* v = qobject_cast<TFormVerRegistros*>(&dlg))
            filasVistas = v->ds() ? v->ds()->rowCount() : -1;
        return int(QDialog::Accepted);
    }};
    f.BVerClick();
    EXPECT_EQ(filasVistas, 3) << "the preview shows the enabled rows";
    EXPECT_TRUE(DialogosGuionados::instancia().mensajes.isEmpty());
    DialogosGuionados::instancia().limpiar();
    DialogosGuionados::instancia().respuestas = {1, 6};   // the summary, then "¿Aceptar los datos importados?"
    const ResultadoImportacionBR r = f.BImportarClick();
    EXPECT_TRUE(r.confirmada);
    // Exactly two messages: a further one would have found no scripted answer, and a lost question
    // would mean importing without consent.
    ASSERT_EQ(DialogosGuionados::instancia().mensajes.size(), 2);
    EXPECT_EQ(DialogosGuionados::instancia().mensajes.last().porDefecto, RespuestaMensaje::No) << "Enter keeps the stored services";
    EXPECT_EQ(f.label_mensaje->text(), QStringLiteral("Todos los servicios han sido correctamente importados"));
    EXPECT_EQ(uno(QStringLiteral("select count(*) from br_services where brcode starting with 'NORTE1-'")).toInt(), 3);

    // One service and a phones member with its header only.
    sqlOf(QStringLiteral("delete from br_tels"));
    sqlOf(QStringLiteral("update br_services set disabled = 'T' where service <> ?"), {lunes_});
    QFile::remove(zip);
    const QString zip2 = Exportar();
    // The archive is accepted and its rows are counted, but neither the import nor the preview is
    // offered for it.
    ASSERT_TRUE(f.MostrarInfoArchivo(zip2));
    EXPECT_EQ(f.Label_info_br->text(), QStringLiteral("1 servicios con 0 teléfonos."));
    EXPECT_FALSE(f.BImportar->isEnabled());
    EXPECT_FALSE(f.BVer->isEnabled());
}

TEST_F(IntercambioServicios, VentanaDeExportacionCodigoCarpetaYCorreo)
{
    // A code the centre could not read back is never written into a name.
    DialogosGuionados::instancia().limpiar();
    // The apostrophe makes the code invalid. The export reports it once, returns an empty name and
    // leaves no file behind.
    EXPECT_TRUE(ExportarServiciosBR(of(), carpeta_, QStringLiteral("A'B"), true).isEmpty());
    EXPECT_EQ(QDir(carpeta_).entryList(QDir::Files), QStringList{});
    EXPECT_EQ(DialogosGuionados::instancia().mensajes.size(), 1);
    // Starts the window without a code, whatever the fixture stored, so that the first change is
    // the one that creates it.
    GrabarCodigoExportacion(of(), QString());
    TFormExportarServiciosBR f(of(), true);
    int comprobaciones = 0;
    bool administrador = false;
    // The variables are captured by reference, so setting administrador later changes what the
    // same window is told.
    f.ComprobarAdministrador = [&] {
        ++comprobaciones;
        return administrador;
    };
    // Fixes the window's clock, which makes the archive name predictable: 2018-03-05_0907.
    f.Ahora = [] { return QDateTime(QDate(2018, 3, 5), QTime(9, 7)); };
    auto& d = DialogosGuionados::instancia();
    d.limpiar();
    d.guiones = {ResponderCodigoExportacion(QStringLiteral("ab1"))};
    f.BCambiarCodigoClick();
    EXPECT_EQ(comprobaciones, 1) << "only an administrator changes the code";
    EXPECT_TRUE(f.codigobr->text().isEmpty());
    administrador = true;
    // The cases run in order on one window, and each starts from the code the previous one left.
    // "ab1" is stored as AB1; "A-1" has a dash and the next has 11 characters, so both are refused
    // and AB1 remains; " norte1 " loses its spaces and becomes NORTE1.
    const struct {
        const char* escrito;
        const char* queda;
        bool rechazo;
    } casos[] = {{"ab1", "AB1", false}, {"A-1", "AB1", true}, {"ABCDEFGHIJK", "AB1", true}, {" norte1 ", "NORTE1", false}};
    for (const auto& c : casos) {
        d.limpiar();
        d.respuestas = {6};   // "¿Está seguro?" once a code exists
        d.guiones = {ResponderCodigoExportacion(QString::fromUtf8(c.escrito))};
        f.BCambiarCodigoClick();
        EXPECT_EQ(f.codigobr->text(), QString::fromUtf8(c.queda)) << c.escrito;
        // Compares two booleans, so it fails both when a refusal gives no message and when a valid
        // code gives one.
        EXPECT_EQ(d.ultimoTexto() == QStringLiteral("El código debe ser una cadena de entre 3 y 10 caracteres, y\rsolo debe contener numeros y letras."),
                  c.rechazo)
            << c.escrito;
    }

    d.limpiar();
    f.ruta_exportacion->setText(carpeta_ + QStringLiteral("/no_existe"));
    EXPECT_FALSE(f.BExportarClick());
    EXPECT_EQ(d.ultimoTexto(), QStringLiteral("No existe la ruta.\r") + carpeta_ + QStringLiteral("/no_existe"));

    // With e-mail and the question answered No the archive stays and the
    // export counts as failed.
    f.ruta_exportacion->setText(carpeta_);
    f.Check_email->setChecked(true);
    f.destino->setText(QStringLiteral("central@example.com"));
    bool enviado = false;
    f.EnviarCorreo = [&](const QString&, const QString&, const QString&, const QString&) { return enviado = true; };
    d.limpiar();
    d.respuestas = {7};
    EXPECT_FALSE(f.BExportarClick());
    EXPECT_FALSE(enviado);
    EXPECT_EQ(d.ultimoTexto(), QStringLiteral("No se ha podido exportar la información."));
    EXPECT_TRUE(QFile::exists(carpeta_ + QStringLiteral("/BrenviaQX[NORTE1]2018-03-05_0907.zip")));

    // Emptying the code and closing makes the installation an importer.
    d.limpiar();
    d.respuestas = {6, 6};
    d.guiones = {ResponderCodigoExportacion(QString())};
    f.BCambiarCodigoClick();
    EXPECT_TRUE(f.codigobr->text().isEmpty());
    f.reject();
    // The code must end up as null in the database, not as an empty text.
    EXPECT_TRUE(ValorUnico(of(), QStringLiteral("select brcode from configqx")).isNull());
}

TEST_F(IntercambioServicios, PuntosYRondasDeLosClientesYArchivosDeLaOtraEdicion)
{
    // A round (5001) and a point (5002) of Alfa, to check that the points of a client travel with
    // it and are attached to the local client.
    sqlOf(QStringLiteral("insert into buttons (code, client, name, type, main, ordered, incidtype, inspparam, task, durctrl, mindur, maxdur, "
                         "family) values (5001, ?, 'Ronda norte', 'RON', 'T', 'T', 1, 2, 'Revisar', 'F', 1, 9, 3)"),
          {alfa_});
    sqlOf(QStringLiteral("insert into buttons (code, client, name, type, main) values (5002, ?, 'Puerta', 'PUN', 'F')"), {alfa_});
    const int soloPuntos = nuevoOf(QStringLiteral("insert into clients (name, disabled) values ('Gamma', 'F') returning code"));
    sqlOf(QStringLiteral("insert into buttons (code, client, name, type, main) values (5003, ?, 'Garaje', 'PUN', 'F')"), {soloPuntos});
    // The same point appears twice in the round, in positions 1 and 2. Both must survive, so
    // entries cannot be merged by point.
    sqlOf(QStringLiteral("insert into patrolbtns (code, button, iorder, task) values (5001, 5002, 1, 'Mirar')"));
    sqlOf(QStringLiteral("insert into patrolbtns (code, button, iorder, task) values (5001, 5002, 2, 'Otra vez')"));
    const QString zip = Exportar();
    EXPECT_TRUE(Importar(zip).confirmada);
    const int alfaLocal = uno(QStringLiteral("select code from clients where brcode = ?"), {QStringLiteral("NORTE1-%1").arg(alfa_)}).toInt();
    // Points keep the office's code in the centre, unlike services, which get a local id; only the
    // reference to the client is translated.
    EXPECT_EQ(uno(QStringLiteral("select client from buttons where code = 5001")).toInt(), alfaLocal);
    EXPECT_EQ(uno(QStringLiteral("select task from buttons where code = 5001")).toString(), QStringLiteral("Revisar"));
    EXPECT_EQ(uno(QStringLiteral("select name from clients where brcode = ?"), {QStringLiteral("NORTE1-%1").arg(soloPuntos)}).toString(),
              QStringLiteral("Gamma"))
        << "a client with points and no service is named by the points member";
    EXPECT_EQ(uno(QStringLiteral("select count(*) from patrolbtns where code = 5001")).toInt(), 2);
    // A second import replaces the rounds rather than adding to them.
    EXPECT_TRUE(Importar(zip).confirmada);
    EXPECT_EQ(uno(QStringLiteral("select count(*) from patrolbtns where code = 5001")).toInt(), 2);

    // An Oltamar office writes five members; a Brenvia centre takes them
    // and imports no points.
    QFile::remove(zip);
    const QString zipOl =
        ExportarServiciosBR(of(), carpeta_, QStringLiteral("OL7"), false, QDateTime(QDate(2018, 3, 5), QTime(9, 7)));
    ASSERT_EQ(zipOl, carpeta_ + QStringLiteral("/OltamarQX[OL7]2018-03-05_0907.zip"));
    const QString lista = SalidaProgramaIntercambio(QStringLiteral("unzip"), {QStringLiteral("-l"), zipOl});
    // "5 files" comes from the totals line of the listing.
    EXPECT_TRUE(lista.contains(QStringLiteral("5 files"))) << lista.toStdString();
    EXPECT_FALSE(lista.contains(kMiembroPuntosCliente));
    const ResultadoImportacionBR r = Importar(zipOl);
    EXPECT_EQ(r.importados, 3);
    // Alfa and Beta, under the new code's marks. Gamma has points but no services, and without the
    // points member nothing brings it over.
    EXPECT_EQ(uno(QStringLiteral("select count(*) from clients where brcode starting with 'OL7-'")).toInt(), 2);
}

TEST_F(IntercambioServicios, LasVentanasGuardanSusAjustes)
{
    const QString ini = tmp_.path() + QStringLiteral("/gestor.ini");
    {
        // The block destroys the first window before the second one is created, so the values read
        // below can come only from the settings file.
        TFormExportarServiciosBR f(of(), true, ini);
        f.Check_email->setChecked(true);
        f.destino->setText(QStringLiteral("central@example.com"));
        f.ruta_exportacion->setText(carpeta_);
        f.reject();
    }
    TFormExportarServiciosBR g(of(), true, ini);
    EXPECT_TRUE(g.Check_email->isChecked());
    EXPECT_EQ(g.destino->text(), QStringLiteral("central@example.com"));
    EXPECT_EQ(g.ruta_exportacion->text(), carpeta_);
    // The code was never typed into either window: it is the one the fixture stored in the
    // office's database.
    EXPECT_EQ(g.codigobr->text(), QStringLiteral("NORTE1"));
    {
        TFormImportarServiciosBR f(db(), true, ini);
        // With nothing saved yet for this window, keeping the state of origin is the choice it
        // starts with.
        EXPECT_TRUE(f.rbIgual->isChecked());
        f.rbNoActivados->setChecked(true);
        f.reject();
    }
    TFormImportarServiciosBR h(db(), true, ini);
    EXPECT_TRUE(h.rbNoActivados->isChecked());
}

TEST_F(IntercambioServicios, UnMiembroSinUnaColumnaNecesariaDetieneLaImportacion)
{
    const QString zip = Exportar();
    QTemporaryDir privada;
    ASSERT_TRUE(ExtraerArchivoServicios(zip, privada.path()));
    const QString tels = privada.filePath(kMiembroTelefonos);
    QFile f(tels);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QByteArray datos = f.readAll();
    f.close();
    ASSERT_TRUE(datos.contains("\t\"infotype\""));
    // Only the heading is renamed. The rows keep their number of fields, so the import has to
    // notice the absent name and not a malformed line.
    datos.replace("\t\"infotype\"", "\t\"otra\"");
    // The new heading is shorter, so without truncation the tail of the old content would remain
    // at the end of the file.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(datos);
    f.close();
    DialogosGuionados::instancia().limpiar();
    bool preguntado = false;
    const ResultadoImportacionBR r = ImportarServiciosBR(db(), privada.path(), QStringLiteral("NORTE1"), true, ImportadosComoOrigen,
                                                         [&preguntado](const ResultadoImportacionBR&) { return preguntado = true; });
    EXPECT_FALSE(r.confirmada);
    EXPECT_FALSE(preguntado);
    EXPECT_TRUE(DialogosGuionados::instancia().ultimoTexto().contains(QStringLiteral("No se encuentra el campo \"infotype\"")))
        << DialogosGuionados::instancia().ultimoTexto().toStdString();
    // The fault lies in the phones member, yet no client or service may remain either: the import
    // is saved whole or not at all.
    EXPECT_EQ(uno(QStringLiteral("select count(*) from br_services where brcode is not null")).toInt(), 0);
    EXPECT_EQ(uno(QStringLiteral("select count(*) from clients where brcode is not null")).toInt(), 0);
}

// The same round trip between two KORMANT installations (Oltamar edition).
class IntercambioOltamar : public IntercambioServicios {
protected:
    // SetUp creates both databases with this edition. GoogleTest does not repeat the base
    // fixture's tests for a derived one; only the tests declared with this class use it.
    quorvex::Clase clase() const override { return quorvex::M; }
};

TEST_F(IntercambioOltamar, LaCentralImportaLosServiciosDeLaOficina)
{
    // The edition flag is false for the export and again for the import below, which is why the
    // test does not use Exportar() and Importar(), where it is fixed to true.
    const QString zip = ExportarServiciosBR(of(), carpeta_, LeerCodigoExportacion(of()), false, QDateTime(QDate(2018, 3, 5), QTime(9, 7)));
    ASSERT_EQ(zip, carpeta_ + QStringLiteral("/OltamarQX[NORTE1]2018-03-05_0907.zip"));
    QTemporaryDir privada;
    ASSERT_TRUE(ExtraerArchivoServicios(zip, privada.path()));
    const ResultadoImportacionBR r = ImportarServiciosBR(db(), privada.path(), CodigoDeArchivoServicios(zip), false, ImportadosActivados,
                                                         [](const ResultadoImportacionBR&) { return true; });
    EXPECT_TRUE(r.confirmada);
    EXPECT_EQ(r.importados, 3);
    const int l = local(QStringLiteral("NORTE1-%1").arg(lunes_));
    EXPECT_EQ(uno(QStringLiteral("select daysgroup from br_services where service = ?"), {local(QStringLiteral("NORTE1-%1").arg(martes_))}).toInt(), l);
    EXPECT_EQ(uno(QStringLiteral("select count(*) from days_br where code = ? and mode = 1 and althini = '09:00:00'"), {l}).toInt(), 1);
    // All three are active although the Tuesday service was not in the office, because this import
    // activates whatever it brings.
    EXPECT_EQ(uno(QStringLiteral("select count(*) from br_services where brcode starting with 'NORTE1-' and bractive = 'T'")).toInt(), 3);
}

}  // namespace
}  // namespace gestor
