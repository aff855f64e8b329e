// regs4pc is walked reading by reading over a month of a thousand guards, so
// its body keeps each lookup until its answer may change. Its former body,
// which asked the owners, the point's class, the shift and the holidays again
// for every reading, is kept here as the reference: over a few days of rounds
// and a set of readings made by hand to reach every branch (owners that
// change on a day, shifts that change, cut hours, night cuts, second touches,
// service readings inside a cut, points without owner, readings past the
// period), both give the same rows, in the same order, with every column.
#include "shared/bd.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/datos_presencia.h"

#include <QDate>
#include <QDateTime>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTime>

#include <gtest/gtest.h>

namespace {

// regs4pc as it stood before its lookups were kept from reading to reading.
const char* const kRegs4pcAnterior = R"SQL(create or alter procedure regs4pc_anterior (dfrom timestamp, dto timestamp, presmin integer, extra integer)
returns (reader integer, worker integer, datetime timestamp, rorder integer, turn integer, cut integer,
         rtype char(1), button bigint, client integer, service integer, interval double precision,
         prevcli integer, vacation integer, vacatext varchar(60), comments varchar(255), man char(1),
         workername varchar(60), clientname varchar(60))
as
declare variable hasta timestamp;
declare variable nocturno char(1);
declare variable d date;
declare variable dia date;
declare variable vacop integer;
declare variable vacoptext varchar(60);
declare variable vaccli integer;
declare variable vacclitext varchar(60);
declare variable diacli date;
declare variable clical_de integer;
declare variable nombrede integer;
declare variable nombre varchar(60);
declare variable nombrecorte varchar(60);
declare variable cli integer;
declare variable op integer;
declare variable c integer;
declare variable srv integer;
declare variable actual integer;
declare variable entrada timestamp;
declare variable salida timestamp;
declare variable anterior integer;
declare variable ultima timestamp;
declare variable separa smallint;
declare variable te time;
declare variable ts time;
declare variable srvpunto integer;
declare variable cortepunto integer;
declare variable nombrepunto varchar(60);
declare variable lectorde integer;
declare variable lectordia date;
declare variable lectorop integer;
declare variable lectorcli integer;
declare variable puntode bigint;
declare variable puntodia date;
declare variable puntocli integer;
declare variable cortede integer;
declare variable cortedesde time;
declare variable proxcorte time;
begin
  hasta = dto + coalesce(extra, 0) / 1440.000000;
  for select g.worker, w.name, coalesce(w.nightcut, 'F')
        from (select distinct a.worker from assigns a where a.worker > 0 and a.reader <> 0) g
        left join workers w on w.code = g.worker
       order by g.worker
        into :worker, :workername, :nocturno
  do
  begin
    actual = 0;
    entrada = null;
    salida = null;
    anterior = 0;
    ultima = null;
    dia = null;
    -- The point's class comes with the reading; the owners of the reader
    -- and of a client's point are asked once per number and day.
    for select h.reader, h.localdatetime, h.rorder, h.button, h.comments, coalesce(h.man, 'F'),
               (select min(s.service) from servicebuttons s where s.button = h.button),
               iif(b.button is null, 0, 1), k.name
          from hcaps h
          join (select distinct a.reader from assigns a where a.worker = :worker and a.reader <> 0) r
            on r.reader = h.reader
          left join breakbuttons b on b.button = h.button
          left join breaks k on k.code = b.break
         where h.localdatetime between :dfrom and :hasta
         order by h.localdatetime, h.rorder, h.button
          into :reader, :datetime, :rorder, :button, :comments, :man, :srvpunto, :cortepunto, :nombrepunto
    do
    begin
      d = cast(datetime as date);
      if (lectorde is distinct from reader or lectordia is distinct from d) then
      begin
        lectorcli = 0;
        lectorop = 0;
        select cli, op from assignofreader(:reader, :d) into :lectorcli, :lectorop;
        lectorde = reader;
        lectordia = d;
      end
      if (lectorop = worker and lectorcli = 0 and coalesce(button, 0) <> 0) then
      begin
        if (dia is null or dia <> d) then
        begin
          dia = d;
          turn = 0;
          select first 1 coalesce(t.turn, 0) from workerturns t
           where t.worker = :worker and t.dini <= :d order by t.dini desc into :turn;
          vacop = 0;
          vacoptext = null;
          select first 1 1, o.name from opcal(:worker, :d, :d) o into :vacop, :vacoptext;
        end
        -- What the point is: a service, a cut, or a client's point.
        srv = coalesce(srvpunto, 0);
        c = 0;
        if (srv = 0) then
        begin
          nombrecorte = nombrepunto;
          if (cortepunto = 1) then
            c = 999999999;
          else
          begin
            if (puntode is distinct from button or puntodia is distinct from d) then
            begin
              puntocli = 0;
              op = 0;
              select cli, op from assignofbutton(:button, :d) into :puntocli, :op;
              puntode = button;
              puntodia = d;
            end
            c = puntocli;
          end
        end
        if (srv > 0 or c > 0) then
        begin
          -- A cut hour since the guard's last reading starts afresh.
          separa = 0;
          if (ultima is not null) then
          begin
            if (turn > 0) then
            begin
              if (datetime - ultima >= 1) then
                separa = 1;
              else
              begin
                te = cast(ultima as time);
                ts = cast(datetime as time);
                if (cast(ultima as date) = d) then
                begin
                  -- The shift's first cut hour after te stays the answer for
                  -- every later te before it.
                  if (cortede is distinct from turn or te < cortedesde or proxcorte <= te) then
                  begin
                    proxcorte = null;
                    select min(t.hini) from turndet t where t.turn = :turn and t.cut = 'T' and t.hini > :te
                      into :proxcorte;
                    cortede = turn;
                    cortedesde = te;
                  end
                  if (proxcorte <= ts) then separa = 1;
                end
                else if (exists (select 1 from turndet t where t.turn = :turn and t.cut = 'T'
                                    and (t.hini > :te or t.hini <= :ts))) then separa = 1;
              end
            end
            else if (nocturno = 'T' and cast(ultima as date) <> d) then
              separa = 1;
          end
          if (separa = 1) then
          begin
            actual = 0;
            entrada = null;
            salida = null;
            anterior = 0;
          end
          if (srv > 0) then
          begin
            -- A service reading belongs to the open presence.
            if (datetime <= dto) then
            begin
              ultima = datetime;
              service = srv;
              client = actual;
              rtype = 'S';
              cut = 0;
              interval = 0;
              prevcli = anterior;
              c = actual;
            end
            else
              c = -1;
          end
          else if (actual = c and entrada is not null) then
          begin
            if (coalesce(presmin, 0) > 0 and datediff(second from entrada to datetime) < presmin * 60) then
              c = -1;   -- a second touch of the entry
            else
            begin
              ultima = datetime;
              service = 0;
              client = c;
              rtype = 'O';
              cut = iif(c = 999999999, 1, 0);
              interval = datetime - entrada;
              prevcli = anterior;
              anterior = c;
              actual = 0;
              entrada = null;
              salida = datetime;
            end
          end
          else if (datetime <= dto) then
          begin
            if (actual <> 0) then
            begin
              -- The open presence stays without exit.
              anterior = actual;
              salida = null;
            end
            ultima = datetime;
            service = 0;
            client = c;
            rtype = 'I';
            cut = iif(c = 999999999, -1, 0);
            interval = iif(salida is null, 0, datetime - salida);
            prevcli = anterior;
            actual = c;
            entrada = datetime;
          end
          else
            leave;   -- past the period only the exit of an open entry counts
          if (c >= 0) then
          begin
            vacation = 0;
            vacatext = null;
            if (vacop > 0) then
            begin
              vacation = 1;
              vacatext = vacoptext;
            end
            else if (c > 0 and c <> 999999999) then
            begin
              if (clical_de is distinct from c or diacli is distinct from d) then
              begin
                clical_de = c;
                diacli = d;
                vaccli = 0;
                vacclitext = null;
                select first 1 2, k.name from clical(:c, :d, :d) k into :vaccli, :vacclitext;
              end
              vacation = vaccli;
              vacatext = vacclitext;
            end
            -- A cut is named after its type.
            if (c = 999999999) then
              clientname = nombrecorte;
            else if (c = 0) then
              clientname = null;
            else
            begin
              if (nombrede is distinct from c) then
              begin
                nombrede = c;
                nombre = null;
                select x.name from clients x where x.code = :c into :nombre;
              end
              clientname = nombre;
            end
            suspend;
          end
        end
      end
    end
  end
end)SQL";

using prueba::kPrimerLector;
using prueba::kPrimerPuntoCliente;
using prueba::kPrimerPuntoCorte;
using prueba::kPrimerPuntoServicio;

class Regs4pcAnterior : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        prueba::ConBaseDatos::SetUp();
        if (HasFatalFailure())
            return;
        {
            // Unprepared: the body's :names are its own variables, not parameters.
            QSqlQuery crear(db());
            ASSERT_TRUE(crear.exec(QString::fromLatin1(kRegs4pcAnterior))) << crear.lastError().text().toStdString();
        }
        QString error;
        // Rounds of eight guards at six clients over four days, two services
        // and two cut types, the day shift with its cut hour and a company
        // holiday on the second day.
        prueba::OpcionesDatosPresencia o;
        o.semilla = 52;
        o.operarios = 8;
        o.clientes = 6;
        o.servicios = 2;
        o.cortes = 2;
        o.desde = QDate(2026, 3, 2);
        o.dias = 4;
        o.visitasPorDia = 5;
        ASSERT_TRUE(prueba::GenerarDatosPresencia(db(), o, d_, error)) << error.toStdString();
    }

    void sql(const QString& texto)
    {
        QString error;
        ASSERT_TRUE(prueba::EjecutarSqlPrueba(db(), texto, nullptr, &error)) << error.toStdString() << "\n" << texto.toStdString();
    }
    // "dd HH:mm" of March 2026.
    void lectura(int lector, qint64 punto, const char* cuando, int orden, bool manual = false)
    {
        const QString texto = QString::fromLatin1(cuando);
        const QDateTime t(QDate(2026, 3, texto.left(2).toInt()), QTime::fromString(texto.mid(3), "HH:mm"));
        ASSERT_TRUE(t.isValid()) << cuando;
        QString error;
        ASSERT_TRUE(prueba::InsertarLecturaPrueba(db(), d_.serie, lector, punto, t, orden, manual, &error)) << error.toStdString();
    }

    // Every column of every row, in the procedure's order.
    QStringList filas(const QString& procedimiento, const QString& argumentos)
    {
        QSqlQuery q(db());
        const QString texto = QStringLiteral("select * from %1(%2)").arg(procedimiento, argumentos);
        EXPECT_TRUE(q.exec(texto)) << q.lastError().text().toStdString() << " " << texto.toStdString();
        QStringList r;
        while (Siguiente(q)) {
            QStringList c;
            for (int i = 0; i < q.record().count(); ++i)
                c << (q.isNull(i) ? QStringLiteral("<null>") : q.value(i).toString().trimmed());
            r << c.join(QLatin1Char('|'));
        }
        return r;
    }

    prueba::DatosPresencia d_;
};

TEST_F(Regs4pcAnterior, DaLasMismasFilasQueElCuerpoAnterior)
{
    const int l0 = kPrimerLector, l1 = kPrimerLector + 1, l2 = kPrimerLector + 2, l3 = kPrimerLector + 3;
    const qint64 p0 = kPrimerPuntoCliente, p1 = p0 + 1, p2 = p0 + 2, p5 = p0 + 5;
    const qint64 s0 = kPrimerPuntoServicio, s1 = s0 + 1, k0 = kPrimerPuntoCorte, k1 = k0 + 1;
    const int g0 = d_.operarios[0], g1 = d_.operarios[1], g4 = d_.operarios[4], g5 = d_.operarios[5];

    // Guards 4 and 5 without shift, the fifth with the night cut; guard 1
    // changes to a shift without cut hours on the third day and back on the
    // fourth; the day shift gets a second cut hour.
    sql(QStringLiteral("delete from workerturns where worker in (%1, %2)").arg(g4).arg(g5));
    sql(QStringLiteral("update workers set nightcut = 'T' where code = %1").arg(g5));
    int sinCortes = 0;
    ASSERT_TRUE(prueba::EjecutarSqlPrueba(db(), QStringLiteral("insert into turns (name) values ('Sin cortes') returning code"), &sinCortes));
    sql(QStringLiteral("insert into workerturns (worker, dini, turn) values (%1, '2026-03-04', %2)").arg(g1).arg(sinCortes));
    sql(QStringLiteral("insert into workerturns (worker, dini, turn) values (%1, '2026-03-05', %2)").arg(g1).arg(d_.turnos.first()));
    sql(QStringLiteral("insert into turndet (turn, hini, hend, cut) values (%1, '14:00', null, 'T')").arg(d_.turnos.first()));
    // The reader of guard 2 passes to guard 0 on the third day and back on
    // the fourth; point 5 passes to the first client on the third day; the
    // second service point also belongs to the first service (the lowest
    // service counts); the first cut point is also the second client's.
    ASSERT_TRUE(prueba::InsertarAsignacion(db(), 0, g0, QDate(2026, 3, 4), l2, 0));
    ASSERT_TRUE(prueba::InsertarAsignacion(db(), 0, d_.operarios[2], QDate(2026, 3, 5), l2, 0));
    ASSERT_TRUE(prueba::InsertarAsignacion(db(), d_.clientes[0], 0, QDate(2026, 3, 4), 0, p5));
    sql(QStringLiteral("insert into servicebuttons (service, button) values (%1, %2)").arg(d_.servicios[0]).arg(s1));
    ASSERT_TRUE(prueba::InsertarAsignacion(db(), d_.clientes[1], 0, QDate(2026, 1, 1), 0, k0));
    // A holiday of the third client on the third day.
    sql(QStringLiteral("insert into calendar (cyear, cdate, type, name, client) values (2026, '2026-03-04', 6, 'Fiesta del cliente', %1)")
            .arg(d_.clientes[2]));

    // By hand, late in the day after the rounds: a second touch, services
    // inside a presence and inside a cut, a cut entered at one type and
    // touched at the other, readings at points nobody holds, a reader nobody
    // holds, manual readings with comments, readings across the cut hours,
    // past midnight and past the end of the period.
    int orden = 1000;
    for (const char* dia : {"02", "03", "04", "05"}) {
        const QString d = QString::fromLatin1(dia);
        const auto en = [&](const char* hora) { return (d + QLatin1Char(' ') + QLatin1String(hora)).toLatin1(); };
        lectura(l0, p0, en("20:00").constData(), ++orden);
        lectura(l0, p0, en("20:02").constData(), ++orden);
        lectura(l0, s0, en("20:10").constData(), ++orden);
        lectura(l0, s1, en("20:12").constData(), ++orden, true);
        lectura(l0, p0, en("20:30").constData(), ++orden);
        lectura(l0, k0, en("20:40").constData(), ++orden);
        lectura(l0, s0, en("20:45").constData(), ++orden);
        lectura(l0, k1, en("20:47").constData(), ++orden);
        lectura(l0, k0, en("21:10").constData(), ++orden);
        lectura(l0, 55555, en("21:20").constData(), ++orden);
        lectura(l0, p5, en("21:30").constData(), ++orden);
        lectura(l0, p2, en("21:40").constData(), ++orden);
        lectura(l0, p2, en("23:50").constData(), ++orden);
        lectura(l1, p1, en("13:50").constData(), ++orden);
        lectura(l1, p1, en("14:10").constData(), ++orden);
        lectura(l1, p1, en("22:00").constData(), ++orden, true);
        lectura(l2, p0, en("22:10").constData(), ++orden);
        lectura(l2, p0, en("23:10").constData(), ++orden);
        lectura(999, p0, en("22:20").constData(), ++orden);
        lectura(kPrimerLector + 4, p1, en("23:00").constData(), ++orden);
        lectura(kPrimerLector + 5, p1, en("23:00").constData(), ++orden);
        lectura(l3, 0, en("23:20").constData(), ++orden);
    }
    // The same point, reader and shift read on both sides of the midnight
    // when their owner or shift changes.
    for (const char* cuando : {"03 23:55", "04 00:05", "04 23:55", "05 00:05"}) {
        lectura(l0, p5, cuando, ++orden);
        lectura(l2, p1, cuando, ++orden);
        lectura(l1, p2, cuando, ++orden);
    }
    for (const char* cuando : {"03 00:30", "04 01:00", "05 03:00", "06 00:20", "06 09:00"}) {
        lectura(kPrimerLector + 4, p1, cuando, ++orden);
        lectura(kPrimerLector + 5, p1, cuando, ++orden);
        lectura(l0, p2, cuando, ++orden);
    }
    sql(QStringLiteral("update hcaps set comments = 'Nota ' || rorder where mod(rorder, 7) = 0"));
    ASSERT_FALSE(HasFatalFailure());

    int total = 0;
    for (const char* argumentos : {"'2.3.2026 00:00:00', '5.3.2026 23:59:59', 0, 0", "'2.3.2026 00:00:00', '5.3.2026 23:59:59', 5, 0",
                                   "'2.3.2026 00:00:00', '5.3.2026 23:59:59', 0, 960", "'3.3.2026 06:00:00', '4.3.2026 20:40:00', 30, 60",
                                   "'4.3.2026 20:41:00', '4.3.2026 21:35:00', 5, 960", "'6.3.2026 00:00:00', '6.3.2026 23:59:59', 0, 0"}) {
        const QString a = QString::fromLatin1(argumentos);
        const QStringList antes = filas(QStringLiteral("regs4pc_anterior"), a);
        const QStringList ahora = filas(QStringLiteral("regs4pc"), a);
        EXPECT_EQ(ahora, antes) << argumentos;
        total += int(antes.size());
    }
    // The fixture reaches every kind of row.
    const QStringList todas = filas(QStringLiteral("regs4pc"), QStringLiteral("'2.3.2026 00:00:00', '5.3.2026 23:59:59', 5, 960"));
    for (const char* marca : {"|I|", "|O|", "|S|", "|999999999|", "|-1|"})
        EXPECT_TRUE(todas.join(QLatin1Char('\n')).contains(QLatin1String(marca))) << marca;
    EXPECT_GT(total, 500);
}

}  // namespace
