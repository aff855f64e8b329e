// Triggers, the view and the stored procedures of the schema, and the seed
// rows. Every statement is a "create or alter", so applying it again is
// harmless; the list order puts each object after what it uses.
#include "quorvex/esquema.h"

#include <deque>
#include <initializer_list>
#include <string>

namespace quorvex {

namespace {

// Key triggers: the generator fills the key only when the insert left it
// NULL, so explicit keys (caps row 0, KorCentral's generic worker, imported
// points) are kept.
#define KOR_TRIGGER_CLAVE(tabla, nombre, clave, generador)                                   \
    "create or alter trigger " nombre " for " tabla " active before insert position 0 as\n" \
    "begin\n"                                                                                \
    "  if (new." clave " is null) then new." clave " = gen_id(" generador ", 1);\n"          \
    "end"

// One-row tables: a second row is refused, so that every "update <table>"
// of the programs keeps meaning the one row.
#define KOR_TRIGGER_UNA_FILA(tabla, nombre)                                                  \
    "create or alter trigger " nombre " for " tabla " active before insert position 0 as\n" \
    "begin\n"                                                                                \
    "  if (exists (select 1 from " tabla ")) then\n"                                         \
    "    exception E_ONE_ROW using ('" tabla "');\n"                                         \
    "end"

}  // namespace

// A statement made of pieces (a body shared by two kinds), kept for the
// program's life like the literals beside it.
static const char* Unir(std::initializer_list<const char*> partes)
{
    static std::deque<std::string> guardadas;
    std::string s;
    for (const char* p : partes)
        s += p;
    guardadas.push_back(std::move(s));
    return guardadas.back().c_str();
}

// Now and the days near it, shared by br_getservices and br_servpant.
static const char* const kVariablesCercaDeAhora = R"(declare variable lo date;
declare variable hi date;
declare variable x0 integer;
declare variable x1 integer;
declare variable xm1 integer;
declare variable xm2 integer;
declare variable xm3 integer;)";
// Now and the weekdays of the five days near today, worked out once; hasta
// and desde move the margins onto now, so that each row compares its start
// and end as they are. A service day d lists a row only when its window can
// reach now: its start (d at 00:00 or later) no later than hasta, or d is
// today; its end (before d + 2) after desde, and after now for a running
// row. So d lies in [lo, hi] below, and only the weekdays of those of the
// five days (x0 ... xm3; -1 for none) and the one-date rows of those dates
// are read: with the usual margins, today's and yesterday's rows.
static const char* const kCercaDeAhora = R"(  ahora = cast('now' as timestamp);
  hoy = cast(ahora as date);
  w0 = mod(extract(weekday from hoy) + 6, 7) + 1;
  w1 = mod(w0, 7) + 1;
  wm1 = mod(w0 + 5, 7) + 1;
  wm2 = mod(w0 + 4, 7) + 1;
  wm3 = mod(w0 + 3, 7) + 1;
  hasta = dateadd(coalesce(imin, 0) minute to ahora);
  desde = dateadd(-coalesce(emin, 0) minute to ahora);
  lo = cast(desde as date) - 1;
  if (lo > hoy - 1) then
    lo = hoy - 1;
  hi = cast(hasta as date);
  if (hi < hoy) then
    hi = hoy;
  x0 = -1;
  x1 = -1;
  xm1 = -1;
  xm2 = -1;
  xm3 = -1;
  if (hoy between lo and hi) then
    x0 = w0;
  if (hoy + 1 between lo and hi) then
    x1 = w1;
  if (hoy - 1 between lo and hi) then
    xm1 = wm1;
  if (hoy - 2 between lo and hi) then
    xm2 = wm2;
  if (hoy - 3 between lo and hi) then
    xm3 = wm3;)";

// The body shared by both kinds of br_getservices: the rule of br_serviceday
// (below) worked out in line for each row. The day's calendar entries are
// read by one cursor over days_br in service order, walked beside the
// services (also in service order): an index look-up per service cost a
// third of the procedure. The cursor's dates reach every service day whose
// control window can reach now, whatever the margins: a service day outside
// them lists no row, with or without alternative hours.
static const char* const kVariablesPasoAhora = R"(declare variable wdate date;
declare variable ahora timestamp;
declare variable hoy date;
declare variable w0 integer;
declare variable w1 integer;
declare variable wm1 integer;
declare variable wm2 integer;
declare variable wm3 integer;
declare variable cdate date;
declare variable tstart timestamp;
declare variable tend timestamp;
declare variable hasta timestamp;
declare variable desde timestamp;
declare variable dcode integer;
declare variable dcdate date;
declare variable dmode integer;
declare variable dcomment varchar(20);
declare variable dalt1 time;
declare variable dalt2 time;
declare variable fin integer;
)";
static const char* const kVariablesServiciosAhora = Unir({kVariablesPasoAhora, kVariablesCercaDeAhora, R"(
declare dias cursor for (select code, cdate, coalesce(mode, 0) as mode, comment, althini, althend from days_br
                          where cdate between :hoy - 4 - abs(coalesce(:emin, 0)) / 1440
                                          and :hoy + 2 + abs(coalesce(:imin, 0)) / 1440
                          order by code, cdate);)"});
static const char* const kDiasServiciosAhora = Unir({kCercaDeAhora, R"(
  fin = 0;
  open dias;
  fetch dias into :dcode, :dcdate, :dmode, :dcomment, :dalt1, :dalt2;
  if (row_count = 0) then
    fin = 1;)"});
// The rows read: active, not switched off, of the service days that can
// matter now, in service order (the calendar cursor walks beside them).
static const char* const kCondicionServiciosAhora = R"(
       where s.bractive = 'T' and coalesce(s.disabled, 'F') <> 'T'
         and ((coalesce(s.wday, 0) = 0 and s.wdate between :lo and :hi) or s.wday in (:x0, :x1, :xm1, :xm2, :xm3)))";
static const char* const kIntoServiciosAhora = R"(
        into :service, :client, :zone, :brcode, :wday, :wdate, :hini, :hend, :night, :elap,
             :lh, :minpres, :identoper, :allops, :inimargin, :endmargin, :reqsep, :reqmax, :mode, :interval, :ncsep,
             :ncorder, :endall, :endalert, :endreport, :inheritcal, :clientname, :servname, :endrecipients
  do
  begin)";
static const char* const kDondeServiciosAhora = Unir({kCondicionServiciosAhora, R"(
       order by s.service)", kIntoServiciosAhora});
// The rows as KORMANT reads them: the client's zone code and the presence
// columns.
static const char* const kLecturaServiciosAhoraM = R"(  for select s.service, s.client, c.zone, s.brcode, s.wday, s.wdate, s.hini, s.hend, s.night, s.elap,
             s.lh, s.minpres, s.identoper, s.allops, s.inimargin, s.endmargin, s.reqsep, s.reqmax, s.mode, s.interval, s.ncsep,
             s.ncorder, s.endall, s.endalert, s.endreport, s.inheritcal, s.clientname, s.servname, s.endrecipients
        from br_services s
        left join clients c on c.code = s.client)";
// Each row: its service day, the calendar entry of that day (the cursor
// caught up), the hours that apply and where now stands in them; then the
// row goes out when it is in or near its window.
static const char* const kCalculoServiciosAhora = R"(    if (coalesce(wday, 0) = 0) then
      cdate = wdate;
    else if (wday = w1) then
      cdate = hoy + 1;
    else
      cdate = hoy - mod(w0 - wday + 7, 7);
    while (fin = 0 and (dcode < service or (dcode = service and dcdate < cdate))) do
    begin
      fetch dias into :dcode, :dcdate, :dmode, :dcomment, :dalt1, :dalt2;
      if (row_count = 0) then
        fin = 1;
    end
    calmode = null;
    calcomment = null;
    if (fin = 0 and dcode = service and dcdate = cdate) then
    begin
      calmode = dmode;
      calcomment = dcomment;
      if (calmode = 1 and dalt1 is not null and dalt2 is not null) then
      begin
        hini = dalt1;
        hend = dalt2;
      end
    end
    if (cdate is not null and hini is not null and hend is not null) then
    begin
      tstart = cdate + hini;
      if (night = 'T' or hend < hini) then
        tend = (cdate + 1) + hend;
      else
        tend = cdate + hend;
      timestatus = null;
      if (tstart <= hasta and ahora <= tend) then
        timestatus = 0;
      else if (ahora > tend and tend >= desde) then
        timestatus = 2;
      else if (cdate = hoy and hasta < tstart) then
        timestatus = 1;
)";
static const char* const kSalidaServiciosAhora = R"(      if (timestatus is not null) then
        suspend;
    end
  end
  close dias;)";
static const char* const kFilaServiciosAhora = Unir({kCalculoServiciosAhora, kSalidaServiciosAhora});

// The pieces of br_servpant (both kinds). The console reloads it every ten
// seconds over every service, so it reads the definitions once, joined with
// the calendar entry and the control row of each row's service day, and the
// row's columns go out as read. The service day and the rows listed follow
// the rule of br_serviceday as br_getservices applies it; only the rows of
// the days near now (kCercaDeAhora) are read.
static const char* const kVariablesServPant = Unir({R"(declare variable ahora timestamp;
declare variable hoy date;
declare variable hasta timestamp;
declare variable desde timestamp;
declare variable w0 integer;
declare variable w1 integer;
declare variable wm1 integer;
declare variable wm2 integer;
declare variable wm3 integer;
declare variable tstart timestamp;
declare variable tend timestamp;
)", kVariablesCercaDeAhora});
// The service day of a row of br_services s read on one of those weekdays
// (or of one date).
static const char* const kDiaServPant = R"((case when coalesce(s.wday, 0) = 0 then s.wdate
                                              when s.wday = :w1 then :hoy + 1
                                              else :hoy - mod(:w0 - s.wday + 7, 7) end))";
// The hours that apply (the day's alternative hours when it has them), then
// the other columns; calmode is null without a calendar entry, and an entry
// written without a mode is an exclusion.
static const char* const kColumnasServPant = Unir({R"(
             case when d.mode = 1 and d.althini is not null and d.althend is not null then d.althini else s.hini end,
             case when d.mode = 1 and d.althini is not null and d.althend is not null then d.althend else s.hend end,
             s.elap, s.inimargin, s.interval, s.days, s.night, s.mode, s.reqmax, s.endmargin, s.endall,
             s.brcode, s.ncorder, s.ncsep, s.reqsep, case when d.code is null then null else coalesce(d.mode, 0) end,
             d.comment, )", kDiaServPant, R"(, k.status, k.ncadvised, k.firstcontact, k.lastcontact, k.nextcontact,
             k.lastadvice, k.reqno, k.ncadvno, k.ncadvmax, k.dayadvised)"});
static const char* const kUnionesServPant = Unir({R"(
        left join days_br d on d.code = s.service and d.cdate = )", kDiaServPant, R"(
        left join br_control k on k.service = s.service and k.cdate = )", kDiaServPant, R"(
       where s.bractive = 'T' and coalesce(s.disabled, 'F') <> 'T'
         and ((coalesce(s.wday, 0) = 0 and s.wdate between :lo and :hi) or s.wday in (:x0, :x1, :xm1, :xm2, :xm3))
       order by s.service)"});
// Each row goes out when it is in its control window, ended less than emin
// ago, or of today before its window. A row without hours names no window
// (unless its day has alternative hours).
static const char* const kFilaServPant = R"(:rhini, :rhend, :relap, :rinimargin, :rinterval, :rdays, :rnight, :rmode, :rreqmax,
             :rendmargin, :rendall, :rbrcode, :rncorder, :rncsep, :rreqsep, :rcalmode, :rcalcomment, :rcdate,
             :rstatus, :rncadvised, :rfirstcontact, :rlastcontact, :rnextcontact, :rlastadvice, :rreqno, :rncadvno,
             :rncadvmax, :rdayadvised
  do
  begin
    if (rcdate is not null and rhini is not null and rhend is not null) then
    begin
      tstart = rcdate + rhini;
      if (rnight = 'T' or rhend < rhini) then
        tend = (rcdate + 1) + rhend;
      else
        tend = rcdate + rhend;
      if ((tstart <= hasta and ahora <= tend) or (ahora > tend and tend >= desde) or (rcdate = hoy and hasta < tstart)) then
        suspend;
    end
  end)";

// What a look-up of a worker's reading gives: the client and the worker,
// and a presence service of the client with its control row of the day.
constexpr const char* kSalidaLecturaPresencia = R"(returns (cli integer, op integer, cliname type of column clients.name, opname type of column workers.name,
         service integer, servname varchar(60), timestatus integer, calmode integer, wday integer, swdate date,
         shini time, minpres integer, scdate date, ops integer, withworker integer,
         ctlstatus type of column br_control.status, ctlfirst type of column br_control.firstcontact,
         ctldate type of column br_control.cdate)
)";

const std::vector<Objeto>& Objetos()
{
    static const std::vector<Objeto> lista = {
        {"E_ONE_ROW", "create or alter exception E_ONE_ROW 'La tabla @1 solo admite una fila.'"},
        {"E_CONTROL_CHANGED", "create or alter exception E_CONTROL_CHANGED 'La fila de control del servicio @1 ha cambiado.'", MS, 15},

        // ---- Key triggers ----
        {"CLIENTS_BI", KOR_TRIGGER_CLAVE("clients", "CLIENTS_BI", "code", "GEN_CLIENTS_ID")},
        {"WORKERS_BI", KOR_TRIGGER_CLAVE("workers", "WORKERS_BI", "code", "GEN_WORKERS_ID"), M},
        {"SERVICES_BI", KOR_TRIGGER_CLAVE("services", "SERVICES_BI", "code", "GEN_SERV_ID"), M},
        {"BR_SERVICES_BI", KOR_TRIGGER_CLAVE("br_services", "BR_SERVICES_BI", "service", "GEN_SERVICE_ID")},
        {"CAPS_BI", KOR_TRIGGER_CLAVE("caps", "CAPS_BI", "id", "GEN_CAPS_ID")},
        {"ZONES_BI", KOR_TRIGGER_CLAVE("zones", "ZONES_BI", "code", "GEN_ZONES_ID"), M},
        {"BREAKS_BI", KOR_TRIGGER_CLAVE("breaks", "BREAKS_BI", "code", "GEN_BREAKS_ID"), M},
        {"TURNS_BI", KOR_TRIGGER_CLAVE("turns", "TURNS_BI", "code", "GEN_TURNS_ID"), M},
        {"CLIENTCONTACTS_BI", KOR_TRIGGER_CLAVE("clientcontacts", "CLIENTCONTACTS_BI", "id", "GEN_CLIENTCONTACTS_ID")},
        {"CLIENTDOCS_BI", KOR_TRIGGER_CLAVE("clientdocs", "CLIENTDOCS_BI", "id", "GEN_CLIENTDOCS_ID"), M},
        {"BR_EVENTS_BI", KOR_TRIGGER_CLAVE("br_events", "BR_EVENTS_BI", "id", "GEN_BR_EVENTS_ID")},
        {"BR_QUEUE_BI", KOR_TRIGGER_CLAVE("br_queue", "BR_QUEUE_BI", "id", "GEN_BR_QUEUE_ID")},
        {"BR_FORWARDS_BI", KOR_TRIGGER_CLAVE("br_forwards", "BR_FORWARDS_BI", "id", "GEN_BR_FORWARDS_ID")},

        // The contract keeps a copy of its client's name and zone, which the
        // contract windows list without a join.
        {"CONTRACTS_BI",
         R"(create or alter trigger CONTRACTS_BI for contracts active before insert position 0 as
begin
  if (new.code is null) then new.code = gen_id(GEN_CONTRACTS_ID, 1);
  if (new.clientname is null) then
    new.clientname = (select c.name from clients c where c.code = new.client);
  if (new.zone is null) then
    new.zone = (select c.zone from clients c where c.code = new.client);
end)",
         M},

        // ---- Copies kept by the database ----
        // workerturns.turnname is read by the shift windows and written by no
        // program: it follows the shift's name.
        {"WORKERTURNS_BIU",
         R"(create or alter trigger WORKERTURNS_BIU for workerturns active before insert or update position 0 as
begin
  new.turnname = (select t.name from turns t where t.code = new.turn);
end)",
         M},
        {"TURNS_AU",
         R"(create or alter trigger TURNS_AU for turns active after update position 0 as
begin
  if (new.name is distinct from old.name) then
    update workerturns set turnname = new.name where turn = new.code;
end)",
         M},

        // Readings of KorMant's own captures arrive without the reader's name,
        // which the reading lists print: take it from the reader, or from the
        // only reader of that number when the serial does not match.
        {"HCAPS_BIU_READERNAME",
         R"(create or alter trigger HCAPS_BIU_READERNAME for hcaps active before insert or update position 0 as
declare variable n integer;
declare variable nombre varchar(60);
begin
  if (new.readername is null) then
  begin
    new.readername = (select r.name from readers r where r.series = new.series and r.code = new.reader);
    if (new.readername is null) then
    begin
      select count(*), max(r.name) from readers r where r.code = new.reader into :n, :nombre;
      if (n = 1) then new.readername = nombre;
    end
  end
end)"},

        // A reading stored again by another capture leaves the first capture's
        // count and check value stale: mark it, so that closing the new
        // capture recomputes it. The shared row 0 marks nothing.
        {"HCAPS_BU_FLAG",
         R"(create or alter trigger HCAPS_BU_FLAG for hcaps active before update position 1 as
begin
  if (old.id > 0 and new.id > 0 and new.id <> old.id) then
    update caps set flag = new.id where id = old.id;
end)"},

        // The control writes only lastcontact; the first contact and the hours
        // done follow from it. The hours come from whole milliseconds: a
        // timestamp difference is a day count cut to nine decimals.
        {"BR_HIST_BU_CONTACTS",
         R"(create or alter trigger BR_HIST_BU_CONTACTS for br_hist active before update position 0 as
begin
  if (new.lastcontact is not null) then
  begin
    if (new.firstcontact is null or new.firstcontact > new.lastcontact) then
      new.firstcontact = new.lastcontact;
    new.duration = datediff(millisecond from new.firstcontact to new.lastcontact) / 3600000e0;
  end
end)"},

        {"CONFIGQX_BI_ONEROW", KOR_TRIGGER_UNA_FILA("configqx", "CONFIGQX_BI_ONEROW")},
        {"CACC_BI_ONEROW", KOR_TRIGGER_UNA_FILA("cacc", "CACC_BI_ONEROW")},
        {"BR_STATUS_BI_ONEROW", KOR_TRIGGER_UNA_FILA("br_status", "BR_STATUS_BI_ONEROW")},

        // ---- View ----
        // Each enabled client of this installation with each point whose latest
        // assignment up to today names it; a client without a point appears
        // once with BUTTON NULL.
        {"CLIENTSANDBUTTONSNOW",
         R"(create or alter view CLIENTSANDBUTTONSNOW
  (CODE, NAME, ADDRESS, ZIP, CITYCODE, CITY, TEL1, TEL2, ZONE, ZONENAME, BUTTON, VAT, ALTCODE)
as
select c.code, c.name, c.address, c.zip, c.citycode, c.city, c.tel1, c.tel2, c.zone, z.name,
       p.button, c.vat, c.altcode
  from clients c
  left join zones z on z.code = c.zone
  left join (select a.client, a.button
               from assigns a
              where a.button <> 0 and a.dtini <= current_date
                and not exists (select 1 from assigns b
                                 where b.button = a.button and b.dtini > a.dtini
                                   and b.dtini <= current_date)) p
         on p.client = c.code
 where coalesce(c.disabled, 'F') <> 'T' and c.brcode is null)",
         M},

        // ---- Assignment, calendar and serial lookups ----
        // The owner of a reader or a point on a day is its row with the greatest
        // dtini not after the day. The lookups always return one row, with
        // zeros when there is no owner, because callers read the first row.
        {"ASSIGNOFREADER",
         R"(create or alter procedure assignofreader (r integer, d date)
returns (cli integer, op integer)
as
begin
  cli = 0;
  op = 0;
  if (r <> 0) then
    select first 1 coalesce(a.client, 0), coalesce(a.worker, 0)
      from assigns a
     where a.reader = :r and a.dtini <= :d
     order by a.dtini desc
      into :cli, :op;
  suspend;
end)",
         M},
        {"ASSIGNOFBUTTON",
         R"(create or alter procedure assignofbutton (b bigint, d date)
returns (cli integer, op integer)
as
begin
  cli = 0;
  op = 0;
  if (b <> 0) then
    select first 1 coalesce(a.client, 0), coalesce(a.worker, 0)
      from assigns a
     where a.button = :b and a.dtini <= :d
     order by a.dtini desc
      into :cli, :op;
  suspend;
end)",
         M},

        // A number counts for its owner only while its newest row as of the day
        // still names that owner; the newest such reader and point are returned.
        {"ASSIGNSCLIENTDATE",
         R"(create or alter procedure assignsclientdate (client integer, d date)
returns (reader integer, button bigint)
as
begin
  reader = 0;
  button = 0;
  if (client <> 0) then
  begin
    select first 1 a.reader
      from assigns a
     where a.client = :client and a.reader <> 0 and a.dtini <= :d
       and not exists (select 1 from assigns n
                        where n.reader = a.reader and n.dtini > a.dtini and n.dtini <= :d)
     order by a.dtini desc, a.reader desc
      into :reader;
    select first 1 a.button
      from assigns a
     where a.client = :client and a.button <> 0 and a.dtini <= :d
       and not exists (select 1 from assigns n
                        where n.button = a.button and n.dtini > a.dtini and n.dtini <= :d)
     order by a.dtini desc, a.button desc
      into :button;
  end
  suspend;
end)",
         M},
        {"ASSIGNSWORKERDATE",
         R"(create or alter procedure assignsworkerdate (worker integer, d date)
returns (reader integer, button bigint, turn integer)
as
begin
  reader = 0;
  button = 0;
  turn = 0;
  if (worker <> 0) then
  begin
    select first 1 a.reader
      from assigns a
     where a.worker = :worker and a.reader <> 0 and a.dtini <= :d
       and not exists (select 1 from assigns n
                        where n.reader = a.reader and n.dtini > a.dtini and n.dtini <= :d)
     order by a.dtini desc, a.reader desc
      into :reader;
    select first 1 a.button
      from assigns a
     where a.worker = :worker and a.button <> 0 and a.dtini <= :d
       and not exists (select 1 from assigns n
                        where n.button = a.button and n.dtini > a.dtini and n.dtini <= :d)
     order by a.dtini desc, a.button desc
      into :button;
    select first 1 coalesce(w.turn, 0)
      from workerturns w
     where w.worker = :worker and w.dini <= :d
     order by w.dini desc
      into :turn;
  end
  suspend;
end)",
         M},

        // Holidays of a client: its own days and those of its municipality,
        // region and nation. A date held by several levels is returned once,
        // with the name of the most specific one.
        {"CLICAL",
         R"(create or alter procedure clical (client integer, dfrom date, dto date)
returns (cdate date, name varchar(60))
as
declare variable vcity integer = 0;
declare variable vstate integer = 0;
declare variable vcountry integer = 0;
declare variable vnation varchar(10) = '';
declare variable fecha date;
declare variable nombre varchar(60);
declare variable ultima date;
begin
  select coalesce(c.citycode, 0) from clients c where c.code = :client into :vcity;
  if (vcity > 0) then
    select coalesce(ci.state, 0) from cities ci where ci.code = :vcity into :vstate;
  if (vstate > 0) then
    select coalesce(s.country, 0) from states s where s.code = :vstate into :vcountry;
  if (vcountry > 0) then
    select coalesce(co.nation, '') from countries co where co.code = :vcountry into :vnation;
  for select k.cdate, k.name
        from calendar k
       where k.cdate between :dfrom and :dto
         and ((:client > 0 and k.client = :client)
           or (:vcity > 0 and k.city = :vcity)
           or (:vcountry > 0 and k.country = :vcountry)
           or (:vnation <> '' and k.nation = :vnation))
       order by k.cdate,
                case when :client > 0 and k.client = :client then 1
                     when :vcity > 0 and k.city = :vcity then 2
                     when :vcountry > 0 and k.country = :vcountry then 3
                     else 4 end
        into :fecha, :nombre
  do
  begin
    if (ultima is null or fecha <> ultima) then
    begin
      cdate = fecha;
      name = nombre;
      ultima = fecha;
      suspend;
    end
  end
end)",
         M},

        // Holidays of a guard: own days, the company's days, and the levels of
        // the company's municipality (configqx.citycode).
        {"OPCAL",
         R"(create or alter procedure opcal (worker integer, dfrom date, dto date)
returns (cdate date, name varchar(60))
as
declare variable vcity integer = 0;
declare variable vstate integer = 0;
declare variable vcountry integer = 0;
declare variable vnation varchar(10) = '';
declare variable fecha date;
declare variable nombre varchar(60);
declare variable ultima date;
begin
  select first 1 coalesce(q.citycode, 0) from configqx q into :vcity;
  if (vcity > 0) then
    select coalesce(ci.state, 0) from cities ci where ci.code = :vcity into :vstate;
  if (vstate > 0) then
    select coalesce(s.country, 0) from states s where s.code = :vstate into :vcountry;
  if (vcountry > 0) then
    select coalesce(co.nation, '') from countries co where co.code = :vcountry into :vnation;
  for select k.cdate, k.name
        from calendar k
       where k.cdate between :dfrom and :dto
         and ((:worker > 0 and k.worker = :worker)
           or k.company = 'T'
           or (:vcity > 0 and k.city = :vcity)
           or (:vcountry > 0 and k.country = :vcountry)
           or (:vnation <> '' and k.nation = :vnation))
       order by k.cdate,
                case when :worker > 0 and k.worker = :worker then 1
                     when k.company = 'T' then 2
                     when :vcity > 0 and k.city = :vcity then 3
                     when :vcountry > 0 and k.country = :vcountry then 4
                     else 5 end
        into :fecha, :nombre
  do
  begin
    if (ultima is null or fecha <> ultima) then
    begin
      cdate = fecha;
      name = nombre;
      ultima = fecha;
      suspend;
    end
  end
end)",
         M},

        // The installation serial, or '*' when there is none yet: the programs
        // ask for it only on '*'.
        {"GETSERIES",
         R"(create or alter procedure getseries
returns (rseries varchar(5))
as
begin
  rseries = null;
  select first 1 trim(q.nserie) from configqx q into :rseries;
  if (coalesce(rseries, '') = '') then rseries = '*';
  suspend;
end)"},

        // ---- Presence procedures ----
        // Readings paired into entries and exits for the analyses. `datetime`
        // is the reading's local time. Each guard's rows come out together and
        // in time order (guards by code). A reading counts for the guard that
        // owns its reader (presence) or its point (schedule) on its day, so a
        // reader that changed hands splits its readings between its owners.
        // A point bound to a service gives a service reading (rtype 'S',
        // service > 0, client = the open presence's client); a point bound to
        // a cut type gives the cut code 999999999, with cut -1 on its entry
        // and +1 on its exit. A reading at the open presence's client closes
        // it ('O'); any other opens one ('I'), leaving an unclosed presence
        // behind. A cut hour of the shift in force (or midnight for a guard
        // without shift whose nightcut is 'T') between two readings of a guard
        // starts afresh: the open presence stays unclosed, and neither the
        // journey nor the previous client carries over. A second touch of the
        // open client within `presmin` minutes of its entry is dropped.
        // Readings up to `extra` minutes after `dto` are looked at only for the
        // exit that closes an entry of the period.
        // Each lookup is asked again only when its answer may change: a new
        // point, a new day, or past the date of the next assignment or shift;
        // the holiday lookups only on a day the calendar holds. A month of a
        // thousand guards is walked reading by reading, so every statement per
        // reading counts.
        {"REGS4PC",
         R"(create or alter procedure regs4pc (dfrom timestamp, dto timestamp, presmin integer, extra integer)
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
declare variable nombrecorte varchar(60);
declare variable nombrefila varchar(60);
declare variable c integer;
declare variable srv integer;
declare variable actual integer;
declare variable nombreactual varchar(60);
declare variable entrada timestamp;
declare variable salida timestamp;
declare variable anterior integer;
declare variable ultima timestamp;
declare variable te time;
declare variable ts time;
declare variable tipocorte integer;
declare variable puntode bigint = 0;
declare variable puntodia date;
declare variable puntocli integer;
declare variable nombrepunto varchar(60);
declare variable especialde bigint = 0;
declare variable especialsrv integer;
declare variable especialnombre varchar(60);
declare variable lectorde integer = 0;
declare variable lectordesde date;
declare variable lectorhasta date;
declare variable lectorop integer;
declare variable lectorcli integer;
declare variable cortede integer;
declare variable cortedesde time;
declare variable proxcorte time;
declare variable caldesde date;
declare variable calhasta date;
declare variable fiesta smallint;
declare variable turnode integer = 0;
declare variable turnodesde date;
declare variable turnohasta date;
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
    for select h.reader, h.localdatetime, cast(h.localdatetime as date), h.rorder, h.button, h.comments,
               coalesce(h.man, 'F')
          from hcaps h
          join (select distinct a.reader from assigns a where a.worker = :worker and a.reader <> 0) r
            on r.reader = h.reader
         where h.localdatetime between :dfrom and :hasta
         order by h.localdatetime, h.rorder, h.button
          into :reader, :datetime, :d, :rorder, :button, :comments, :man
    do
    begin
      -- The reader's owner holds until the reader's next assignment.
      if (reader <> lectorde or d < lectordesde or d >= lectorhasta) then
      begin
        lectorcli = 0;
        lectorop = 0;
        select cli, op from assignofreader(:reader, :d) into :lectorcli, :lectorop;
        lectordesde = null;
        lectorhasta = null;
        select max(a.dtini) from assigns a where a.reader = :reader and a.dtini <= :d into :lectordesde;
        select min(a.dtini) from assigns a where a.reader = :reader and a.dtini > :d into :lectorhasta;
        lectordesde = coalesce(lectordesde, date '0001-01-01');
        lectorhasta = coalesce(lectorhasta, date '9999-12-31');
        lectorde = reader;
      end
      if (lectorop = worker and lectorcli = 0 and button <> 0) then
      begin
        if (dia is null or dia <> d) then
        begin
          dia = d;
          -- The shift in force, and whether the calendar has any day here,
          -- hold until their next change.
          if (turnode <> worker or d < turnodesde or d >= turnohasta) then
          begin
            turn = 0;
            turnodesde = null;
            turnohasta = null;
            select first 1 coalesce(t.turn, 0), t.dini from workerturns t
             where t.worker = :worker and t.dini <= :d order by t.dini desc into :turn, :turnodesde;
            select min(t.dini) from workerturns t where t.worker = :worker and t.dini > :d into :turnohasta;
            turnodesde = coalesce(turnodesde, date '0001-01-01');
            turnohasta = coalesce(turnohasta, date '9999-12-31');
            turnode = worker;
          end
          if (caldesde is null or d < caldesde or d > calhasta) then
          begin
            caldesde = d;
            calhasta = null;
            select min(k.cdate) from calendar k where k.cdate >= :d into :calhasta;
            calhasta = coalesce(calhasta, date '9999-12-31');
          end
          vacop = 0;
          vacoptext = null;
          vacation = 0;
          vacatext = null;
          fiesta = 0;
          if (d = calhasta) then
          begin
            fiesta = 1;
            select first 1 1, o.name from opcal(:worker, :d, :d) o into :vacop, :vacoptext;
          end
        end
        -- What the point is: a service, a cut, or a client's point. The last
        -- client's point and the last other point are kept, so that the exit
        -- after an entry (with services between them) asks nothing again.
        if (button <> puntode and button <> especialde) then
        begin
          srv = null;
          select min(s.service + 0) from servicebuttons s where s.button = :button into :srv;
          srv = coalesce(srv, 0);
          tipocorte = null;
          if (srv = 0) then
            select b.break from breakbuttons b where b.button = :button into :tipocorte;
          if (srv = 0 and tipocorte is null) then
          begin
            puntode = button;
            puntodia = null;
          end
          else
          begin
            especialde = button;
            especialsrv = srv;
            especialnombre = null;
            if (srv = 0) then
              select k.name from breaks k where k.code = :tipocorte into :especialnombre;
          end
        end
        if (button = puntode) then
        begin
          -- Its owner on the day, with the owner's name.
          if (puntodia is null or puntodia <> d) then
          begin
            puntocli = 0;
            nombrepunto = null;
            select first 1 coalesce(a.client, 0), x.name
              from assigns a
              left join clients x on x.code = a.client
             where a.button = :button and a.dtini <= :d
             order by a.dtini desc
              into :puntocli, :nombrepunto;
            puntodia = d;
          end
          srv = 0;
          c = puntocli;
          nombrecorte = null;
          nombrefila = nombrepunto;
        end
        else
        begin
          srv = especialsrv;
          c = 0;
          if (srv = 0) then
          begin
            c = 999999999;
            nombrecorte = especialnombre;
            nombrefila = especialnombre;
          end
        end
        if (srv > 0 or c > 0) then
        begin
          -- A cut hour since the guard's last reading starts afresh.
          if (ultima is not null) then
          begin
            if (turn > 0) then
            begin
              if (datetime - ultima >= 1) then
              begin
                actual = 0;
                entrada = null;
                salida = null;
                anterior = 0;
              end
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
                  if (proxcorte <= ts) then
                  begin
                    actual = 0;
                    entrada = null;
                    salida = null;
                    anterior = 0;
                  end
                end
                else if (exists (select 1 from turndet t where t.turn = :turn and t.cut = 'T'
                                    and (t.hini > :te or t.hini <= :ts))) then
                begin
                  actual = 0;
                  entrada = null;
                  salida = null;
                  anterior = 0;
                end
              end
            end
            else if (nocturno = 'T' and cast(ultima as date) <> d) then
            begin
              actual = 0;
              entrada = null;
              salida = null;
              anterior = 0;
            end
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
              if (c = 999999999) then
                clientname = nombrecorte;
              else if (c = 0) then
                clientname = null;
              else
                clientname = nombreactual;
            end
            else
              c = -1;
          end
          else if (actual = c and entrada is not null) then
          begin
            if (presmin > 0 and datediff(second from entrada to datetime) < presmin * 60) then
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
              clientname = nombrefila;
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
            clientname = nombrefila;
            nombreactual = nombrefila;
          end
          else
            leave;   -- past the period only the exit of an open entry counts
          if (c >= 0) then
          begin
            -- Holidays only on a day the calendar holds.
            if (fiesta = 1) then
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
            end
            suspend;
          end
        end
      end
    end
  end
end)",
         M, 12},

        // Schedule control: guards carry the points, clients the fixed readers.
        // A reading counts when its point belongs to a guard and its reader to
        // a client on its day; pairing, cut hours and the minimum presence as
        // in regs4pc.
        {"REGS4HC",
         R"(create or alter procedure regs4hc (dfrom timestamp, dto timestamp, presmin integer)
returns (button bigint, worker integer, datetime timestamp, rorder integer, reader integer, rtype char(1),
         client integer, turn integer, cut integer, interval double precision, man char(1),
         vacation integer, vacatext varchar(60), comments varchar(255))
as
declare variable nocturno char(1);
declare variable d date;
declare variable dia date;
declare variable vacop integer;
declare variable vacoptext varchar(60);
declare variable cli integer;
declare variable op integer;
declare variable c integer;
declare variable actual integer;
declare variable entrada timestamp;
declare variable salida timestamp;
declare variable ultima timestamp;
declare variable separa smallint;
declare variable te time;
declare variable ts time;
declare variable b_boton bigint;
declare variable b_dia date;
declare variable b_cli integer;
declare variable b_op integer;
declare variable l_lector integer;
declare variable l_dia date;
declare variable l_cli integer;
declare variable l_op integer;
declare variable k_cli integer;
declare variable k_dia date;
declare variable k_vac integer;
declare variable k_texto varchar(60);
begin
  /* A point's, a reader's and a client's day repeat over consecutive
     readings: each lookup is asked once per key and day in a row. */
  b_dia = null;
  l_dia = null;
  k_dia = null;
  for select g.worker, coalesce(w.nightcut, 'F')
        from (select distinct a.worker from assigns a where a.worker > 0 and a.button <> 0) g
        left join workers w on w.code = g.worker
       order by g.worker
        into :worker, :nocturno
  do
  begin
    actual = 0;
    entrada = null;
    salida = null;
    ultima = null;
    dia = null;
    for select h.button, h.localdatetime, h.rorder, h.reader, h.comments, coalesce(h.man, 'F')
          from hcaps h
          join (select distinct a.button from assigns a where a.worker = :worker and a.button <> 0) p
            on p.button = h.button
         where h.localdatetime between :dfrom and :dto
         order by h.localdatetime, h.rorder, h.reader
          into :button, :datetime, :rorder, :reader, :comments, :man
    do
    begin
      d = cast(datetime as date);
      if (b_dia is null or b_boton is distinct from button or b_dia <> d) then
      begin
        b_cli = 0;
        b_op = 0;
        select cli, op from assignofbutton(:button, :d) into :b_cli, :b_op;
        b_boton = button;
        b_dia = d;
      end
      cli = b_cli;
      op = b_op;
      if (op = worker and cli = 0) then
      begin
        if (l_dia is null or l_lector is distinct from reader or l_dia <> d) then
        begin
          l_cli = 0;
          l_op = 0;
          select cli, op from assignofreader(:reader, :d) into :l_cli, :l_op;
          l_lector = reader;
          l_dia = d;
        end
        cli = l_cli;
        op = l_op;
        c = cli;
        if (c > 0) then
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
                  if (exists (select 1 from turndet t where t.turn = :turn and t.cut = 'T'
                                 and t.hini > :te and t.hini <= :ts)) then separa = 1;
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
          end
          cut = 0;
          if (actual = c and entrada is not null) then
          begin
            if (coalesce(presmin, 0) > 0 and datediff(second from entrada to datetime) < presmin * 60) then
              c = -1;
            else
            begin
              rtype = 'O';
              interval = datetime - entrada;
              actual = 0;
              entrada = null;
              salida = datetime;
            end
          end
          else
          begin
            rtype = 'I';
            interval = iif(actual = 0 and salida is not null, datetime - salida, 0);
            actual = c;
            entrada = datetime;
          end
          if (c > 0) then
          begin
            ultima = datetime;
            client = c;
            vacation = 0;
            vacatext = null;
            if (vacop > 0) then
            begin
              vacation = 1;
              vacatext = vacoptext;
            end
            else
            begin
              if (k_dia is null or k_cli is distinct from c or k_dia <> d) then
              begin
                k_vac = 0;
                k_texto = null;
                select first 1 2, k.name from clical(:c, :d, :d) k into :k_vac, :k_texto;
                k_cli = c;
                k_dia = d;
              end
              vacation = k_vac;
              vacatext = k_texto;
            end
            suspend;
          end
        end
      end
    end
  end
end)",
         M, 7},

        // Readings of the period that cannot be interpreted: 'R' when nobody
        // (client or guard) holds the reader on the reading's day, 'B' when
        // nobody holds the point and it is neither a service nor a cut point.
        // One reading may give both rows.
        {"NASSIGN",
         R"(create or alter procedure nassign (dfrom timestamp, dto timestamp)
returns (t char(1), button bigint, reader integer, localdatetime timestamp, rorder integer, man char(1))
as
declare variable d date;
declare variable cli integer;
declare variable op integer;
begin
  for select h.button, h.reader, h.localdatetime, h.rorder, coalesce(h.man, 'F')
        from hcaps h
       where h.localdatetime between :dfrom and :dto
       order by h.localdatetime, h.rorder, h.reader
        into :button, :reader, :localdatetime, :rorder, :man
  do
  begin
    d = cast(localdatetime as date);
    cli = 0;
    op = 0;
    select cli, op from assignofreader(:reader, :d) into :cli, :op;
    if (cli = 0 and op = 0) then
    begin
      t = 'R';
      suspend;
    end
    if (coalesce(button, 0) <> 0) then
      if (not exists (select 1 from servicebuttons s where s.button = :button)
          and not exists (select 1 from breakbuttons b where b.button = :button)) then
      begin
        cli = 0;
        op = 0;
        select cli, op from assignofbutton(:button, :d) into :cli, :op;
        if (cli = 0 and op = 0) then
        begin
          t = 'B';
          suspend;
        end
      end
  end
end)",
         M, 2},

        // Name and price of a service done at a client on a day: the line of
        // the client's active, unexpired contract covering the day, for that
        // guard or else for any guard (worker 0), gives price, per-visit flag
        // and contract; without such a line the service's own price. `flag`
        // 'F' skips the contracts. No row for an unknown service.
        {"SERVICEDATA",
         R"(create or alter procedure servicedata (client integer, d date, service integer, worker integer, flag char(1))
returns (name varchar(60), price double precision, ppv char(1), contract integer)
as
declare variable modo integer;
declare variable hallado smallint = 0;
begin
  for select s.name, s.price, coalesce(s.pricemode, 0) from services s where s.code = :service
      into :name, :price, :modo
  do
  begin
    contract = 0;
    if (coalesce(flag, 'T') = 'T') then
    begin
      select first 1 k.code, l.price, coalesce(l.pricemode, 0)
        from contracts k
        join contrdet l on l.contract = k.code
       where k.client = :client and l.service = :service and l.worker = :worker
         and k.active = 'T' and coalesce(k.expired, 'F') <> 'T'
         and :d between k.dini and k.dend
       order by k.dini desc, k.code desc
        into :contract, :price, :modo;
      if (row_count > 0) then hallado = 1;
      if (hallado = 0 and coalesce(worker, 0) <> 0) then
        select first 1 k.code, l.price, coalesce(l.pricemode, 0)
          from contracts k
          join contrdet l on l.contract = k.code
         where k.client = :client and l.service = :service and l.worker = 0
           and k.active = 'T' and coalesce(k.expired, 'F') <> 'T'
           and :d between k.dini and k.dend
         order by k.dini desc, k.code desc
          into :contract, :price, :modo;
    end
    ppv = iif(modo = 1, 'T', 'F');
    suspend;
  end
end)",
         M, 2},

        // ---- Maintenance ----
        // Copies the client contacts' phones into the contact phones of the
        // services of this installation: a phone already listed as a contact of
        // the service gets the person's name, a new one is added as an initial
        // contact phone answered by missed call. Returns the rows touched.
        {"INSERTAR_TELS_CONTACTO",
         R"(create or alter procedure INSERTAR_TELS_CONTACTO
returns (total integer)
as
declare variable servicio integer;
declare variable telefono varchar(60);
declare variable nombre varchar(60);
declare variable n integer;
begin
  total = 0;
  for select s.service, replace(cc.tel, ' ', ''), cc.name
        from br_services s
        join clientcontacts cc on cc.client = s.client
       where coalesce(s.disabled, 'F') <> 'T' and s.brcode is null
         and replace(coalesce(cc.tel, ''), ' ', '') <> ''
       order by s.service, cc.id
        into :servicio, :telefono, :nombre
  do
  begin
    update br_tels t
       set t.telname = substring(:nombre from 1 for 20)
     where t.service = :servicio and t.contact = 'T'
       and replace(t.tel, ' ', '') = :telefono;
    n = row_count;
    if (n > 0) then
      total = total + n;
    else
    begin
      insert into br_tels (service, tel, telname, contact, advice, info, initial, ncorder, commtype, infotype)
      values (:servicio, :telefono, substring(:nombre from 1 for 20), 'T', 'F', 'F', 'T', 0, 1, 0);
      total = total + 1;
    end
  end
end)",
         M},

        // ---- Live control ----
        // The service day of a definition row and where now stands in it: a
        // one-date row runs on its date; a weekday row on the date near today
        // with that weekday (tomorrow, today, yesterday, two or three days
        // back). A weekday two or three days ahead names no service day near
        // now: were it read as today, a service of every day would be
        // controlled three times today. A calendar entry of the day gives
        // calmode (a day written without a mode is an exclusion), and
        // alternative hours take the place of hini and hend, also on a row
        // with no hours of its own: the cycle controls such a row on the days
        // that give it hours, so readings and calls must find it there.
        // timestatus is 0 inside the control window (start less imin to end),
        // 2 up to emin minutes after the end, 1 on a service day that is
        // today before the window, and null otherwise. Always one row (cdate
        // null when the row names no day).
        {"BR_SERVICEDAY",
         R"(create or alter procedure br_serviceday (service integer, wday integer, wdate date, hini time, hend time,
                                          night char(1), imin integer, emin integer)
returns (cdate date, tstart timestamp, tend timestamp, timestatus integer, calmode integer,
         calcomment varchar(20), ahini time, ahend time)
as
declare variable ahora timestamp;
declare variable hoy date;
declare variable alt1 time;
declare variable alt2 time;
begin
  ahora = cast('now' as timestamp);
  hoy = cast(ahora as date);
  cdate = null;
  timestatus = null;
  calmode = null;
  calcomment = null;
  ahini = hini;
  ahend = hend;
  if (coalesce(wday, 0) = 0) then
    cdate = wdate;
  else if (mod(extract(weekday from hoy + 1) + 6, 7) + 1 = wday) then
    cdate = hoy + 1;
  else if (mod(extract(weekday from hoy - 1) + 6, 7) + 1 = wday) then
    cdate = hoy - 1;
  else if (mod(extract(weekday from hoy - 2) + 6, 7) + 1 = wday) then
    cdate = hoy - 2;
  else if (mod(extract(weekday from hoy) + 6, 7) + 1 = wday) then
    cdate = hoy;
  else if (mod(extract(weekday from hoy - 3) + 6, 7) + 1 = wday) then
    cdate = hoy - 3;
  if (cdate is not null) then
    for select first 1 coalesce(d.mode, 0), d.comment, d.althini, d.althend
          from days_br d
         where d.code = :service and d.cdate = :cdate
          into :calmode, :calcomment, :alt1, :alt2
    do
      if (calmode = 1 and alt1 is not null and alt2 is not null) then
      begin
        ahini = alt1;
        ahend = alt2;
      end
  if (cdate is not null and ahini is not null and ahend is not null) then
  begin
    tstart = cdate + ahini;
    if (coalesce(night, 'F') = 'T' or ahend < ahini) then
      tend = (cdate + 1) + ahend;
    else
      tend = cdate + ahend;
    if (ahora >= dateadd(-coalesce(imin, 0) minute to tstart) and ahora <= tend) then
      timestatus = 0;
    else if (ahora > tend and ahora <= dateadd(coalesce(emin, 0) minute to tend)) then
      timestatus = 2;
    else if (cdate = hoy and ahora < dateadd(-coalesce(imin, 0) minute to tstart)) then
      timestatus = 1;
  end
  suspend;
end)",
         MS, 13},

        // The services that expect a contact at a point now: every row whose
        // checkpoints list the point, active or not (the callers prefer the
        // active ones), with the status of its control row when that row
        // describes the service day (0 otherwise). Rows switched off as a
        // whole (disabled) never take contacts. The point's few rows are
        // sorted: ordered by the service itself, the optimizer walked the
        // whole key of br_buttons in its order, a cost that grew with every
        // service of the installation.
        {"BR_GETCPOS",
         R"(create or alter procedure br_getcpos (point bigint, mb integer, ma integer)
returns (service integer, bractive char(1), buttonname varchar(60), timestatus integer, status integer)
as
declare variable wday integer;
declare variable wdate date;
declare variable hini time;
declare variable hend time;
declare variable night char(1);
declare variable dia date;
begin
  for select s.service, coalesce(s.bractive, 'F'), b.buttonname, s.wday, s.wdate, s.hini, s.hend, s.night
        from br_buttons b
        join br_services s on s.service = b.service
       where b.button = :point and coalesce(s.disabled, 'F') <> 'T'
       order by s.service + 0
        into :service, :bractive, :buttonname, :wday, :wdate, :hini, :hend, :night
  do
  begin
    dia = null;
    timestatus = null;
    select cdate, timestatus from br_serviceday(:service, :wday, :wdate, :hini, :hend, :night, :mb, :ma)
      into :dia, :timestatus;
    if (timestatus is not null) then
    begin
      status = null;
      select c.status from br_control c where c.service = :service and c.cdate = :dia into :status;
      status = coalesce(status, 0);
      suspend;
    end
  end
end)",
         MS, 13},

        // Everything a security reading at a point looks up before it
        // decides, as one row the request itself answers (a selectable
        // procedure costs a second request for its rows):
        //   - the service that takes it (br_getcpos's first row by bractive
        //     desc, timestatus, status; 0 when none) with its row (srvfound
        //     null when the row is gone);
        //   - the control row of its service day, the day being the one the
        //     program works out from `hoy` (a one-date row's own date, else
        //     the date of its weekday from tomorrow to three days back, else
        //     hoy), with that day's calendar entry (daycode null: none);
        //   - whether the service has alerts waiting that a contact withdraws
        //     (SMS and voice), and information phones of a first contact and
        //     of a later one (ranges and patterns never get the message);
        //   - with no service, the point's client and its name.
        {"BR_READINGCPOS",
         R"(create or alter procedure br_readingcpos (point bigint, mb integer, ma integer, hoy date)
returns (service integer, srvfound integer, client type of column br_services.client,
         bractive type of column br_services.bractive, wday type of column br_services.wday,
         hini type of column br_services.hini, mode type of column br_services.mode,
         interval type of column br_services.interval, clientname type of column br_services.clientname,
         servname type of column br_services.servname, wdate type of column br_services.wdate,
         srvday date, ctldate type of column br_control.cdate, ctlstatus type of column br_control.status,
         ctlncadvised type of column br_control.ncadvised, ctlncadvno type of column br_control.ncadvno,
         daycode type of column days_br.code, daymode type of column days_br.mode,
         queued integer, infofirst integer, infolater integer,
         pclient type of column clients.code, pclientname type of column clients.name)
as
declare variable k integer;
begin
  service = 0;
  select first 1 g.service, s.service, s.client, s.bractive, s.wday, s.hini, s.mode, s.interval, s.clientname,
         s.servname, s.wdate
    from br_getcpos(:point, :mb, :ma) g
    left join br_services s on s.service = g.service
   order by g.bractive desc, g.timestatus, g.status
    into :service, :srvfound, :client, :bractive, :wday, :hini, :mode, :interval, :clientname, :servname, :wdate;
  if (coalesce(service, 0) <= 0) then
  begin
    service = 0;
    srvfound = null;
    select first 1 c.code, c.name from buttons b join clients c on c.code = b.client where b.code = :point
      into :pclient, :pclientname;
    exit;
  end
  if (srvfound is null) then
    exit;
  if (coalesce(wday, 0) = 0 and wdate is not null) then
    srvday = wdate;
  else
  begin
    -- ISO weekdays (Monday 1 ... Sunday 7), as the program numbers them.
    k = extract(weekday from hoy);
    if (k = 0) then k = 7;
    srvday = hoy;
    if (wday = mod(k, 7) + 1) then
      srvday = hoy + 1;
    else if (wday = mod(k + 5, 7) + 1) then
      srvday = hoy - 1;
    else if (wday = mod(k + 4, 7) + 1) then
      srvday = hoy - 2;
    else if (wday = mod(k + 3, 7) + 1) then
      srvday = hoy - 3;
  end
  select first 1 c.cdate, c.status, c.ncadvised, c.ncadvno, d.code, d.mode
    from br_control c left join days_br d on d.code = c.service and d.cdate = c.cdate
   where c.service = :service and c.cdate = :srvday
    into :ctldate, :ctlstatus, :ctlncadvised, :ctlncadvno, :daycode, :daymode;
  queued = iif(exists(select 1 from br_queue where service = :service and type not in (2,3,4)), 1, 0);
  infofirst = iif(exists(select 1 from br_tels where service = :service and info = 'T' and not tel containing '-'
                                                 and not tel containing '*' and infotype in (1,3)), 1, 0);
  infolater = iif(exists(select 1 from br_tels where service = :service and info = 'T' and not tel containing '-'
                                                 and not tel containing '*' and infotype in (2,3)), 1, 0);
end)",
         S, 15},

        // The services a phone may contact now: every row (active or not; the
        // callers prefer the active ones) with a contact entry that matches
        // the phone, inside or near its control window by the rule of
        // br_serviceday, with the status of its control row when that row
        // describes the service day (0 otherwise). An entry matches when it
        // equals the phone (blanks removed), when it is a range "first-last
        // digits" that holds it, or when it is a pattern whose "*" stand for
        // any digit. Flag 'T': contact entries only; any other flag: every
        // entry of the service.
        {"BR_GETCONTACT",
         R"(create or alter procedure br_getcontact (phone varchar(60), mb integer, ma integer, flag char(1))
returns (service integer, initial char(1), bractive char(1), timestatus integer, status integer)
as
declare variable num varchar(60);
declare variable tel varchar(60);
declare variable wday integer;
declare variable wdate date;
declare variable hini time;
declare variable hend time;
declare variable night char(1);
declare variable dia date;
declare variable coincide smallint;
declare variable guion integer;
declare variable primero varchar(60);
declare variable ultimos varchar(60);
declare variable largo integer;
declare variable k integer;
declare variable i integer;
declare variable ch char(1);
begin
  num = replace(coalesce(phone, ''), ' ', '');
  if (num = '') then exit;
  for select s.service, coalesce(t.initial, 'F'), coalesce(s.bractive, 'F'), s.wday, s.wdate, s.hini, s.hend, s.night,
             replace(coalesce(t.tel, ''), ' ', '')
        from br_tels t
        join br_services s on s.service = t.service
       where coalesce(s.disabled, 'F') <> 'T'
         and (coalesce(:flag, 'T') <> 'T' or t.contact = 'T')
       order by s.service
        into :service, :initial, :bractive, :wday, :wdate, :hini, :hend, :night, :tel
  do
  begin
    coincide = 0;
    if (tel = num) then
      coincide = 1;
    else if (position('-' in tel) > 1) then
    begin
      guion = position('-' in tel);
      primero = substring(tel from 1 for guion - 1);
      ultimos = substring(tel from guion + 1);
      largo = char_length(primero);
      k = char_length(ultimos);
      if (k >= 1 and k <= largo and char_length(num) = largo
          and primero similar to '\+?[0-9]+' escape '\' and ultimos similar to '[0-9]+'
          and num similar to '\+?[0-9]+' escape '\' and k <= 9) then
      begin
        if (substring(num from 1 for largo - k) = substring(primero from 1 for largo - k)
            and cast(substring(num from largo - k + 1) as bigint) >= cast(substring(primero from largo - k + 1) as bigint)
            and cast(substring(num from largo - k + 1) as bigint) <= cast(ultimos as bigint)) then
          coincide = 1;
      end
    end
    else if (position('*' in tel) > 0 and char_length(tel) = char_length(num)) then
    begin
      coincide = 1;
      i = 1;
      while (i <= char_length(tel) and coincide = 1) do
      begin
        ch = substring(tel from i for 1);
        if (ch = '*') then
        begin
          if (substring(num from i for 1) not similar to '[0-9]') then coincide = 0;
        end
        else if (ch <> substring(num from i for 1)) then
          coincide = 0;
        i = i + 1;
      end
    end
    if (coincide = 1) then
    begin
      dia = null;
      timestatus = null;
      select cdate, timestatus from br_serviceday(:service, :wday, :wdate, :hini, :hend, :night, :mb, :ma)
        into :dia, :timestatus;
      if (timestatus is not null) then
      begin
        status = null;
        select c.status from br_control c where c.service = :service and c.cdate = :dia into :status;
        status = coalesce(status, 0);
        suspend;
      end
    end
  end
end)",
         MS, 6},

        // The events of the last `horas` hours for the console, newest first
        // (the console takes its first row as the latest event).
        {"BR_LASTEVENTS",
         R"(create or alter procedure br_lastevents (horas smallint)
returns (rid integer, rservice integer, rdatetime timestamp, rtype integer, revent varchar(300), rtel varchar(120))
as
begin
  for select id, service, datetime, type, event, tel
        from br_events
       where datetime >= dateadd(-coalesce(:horas, 8) hour to current_timestamp)
       order by datetime desc, id desc
        into :rid, :rservice, :rdatetime, :rtype, :revent, :rtel
  do
    suspend;
end)",
         MS, 6},

        // The events of a period for KorGestor's reports, with the names and
        // the branch office of their service; service 0 is kept (unknown
        // callers and notices of no service).
        {"BR_EVENTSBYDATES",
         R"(create or alter procedure br_eventsbydates (dfrom timestamp, dto timestamp)
returns (rdatetime timestamp, rtel varchar(120), rservname varchar(60), rclientname varchar(60), rclient integer,
         rtype integer, revent varchar(300), rbrcode varchar(30), rservice integer, rbractive char(1), rterm varchar(30))
as
begin
  for select e.datetime, e.tel, s.servname, coalesce(c.name, s.clientname), e.client, e.type, e.event,
             s.brcode, coalesce(e.service, 0), s.bractive, e.terminal
        from br_events e
        left join br_services s on s.service = e.service
        left join clients c on c.code = e.client
       where e.datetime between :dfrom and :dto
       order by e.datetime, e.id
        into :rdatetime, :rtel, :rservname, :rclientname, :rclient, :rtype, :revent,
             :rbrcode, :rservice, :rbractive, :rterm
  do
    suspend;
end)",
         MS, 7},

        // The definition rows that matter now (active, not switched off, and
        // inside or near their control window by the rule of br_serviceday),
        // with the calendar mode of the day and, on a day of alternative
        // hours, those hours in hini and hend. KORMANT gives the client's zone
        // code and the presence columns; KORSEC the zone text and nulls.
        //
        // The cycle asks this every few seconds over tens of thousands of
        // rows, so the rule of br_serviceday is applied here in line (a
        // selectable procedure opened once per row cost most of the cycle):
        // the service days whose window can reach now are worked out once,
        // only rows of those days are read, and the calendar entries come
        // from one cursor walked beside them.
        {"BR_GETSERVICES",
         Unir({R"(create or alter procedure br_getservices (imin integer, emin integer)
returns (service integer, client integer, zone integer, brcode varchar(30), wday integer, hini time, hend time,
         night char(1), elap double precision, lh time, minpres integer, identoper integer, inimargin integer,
         endmargin integer, reqsep integer, reqmax integer, mode integer, interval integer, ncsep integer,
         ncorder char(1), endall char(1), endalert char(1), endreport char(1), inheritcal char(1), allops char(1),
         clientname varchar(60), servname varchar(60), endrecipients varchar(500), calcomment varchar(20),
         timestatus integer, calmode integer)
as
)", kVariablesServiciosAhora, R"(
begin
)", kDiasServiciosAhora, "\n", kLecturaServiciosAhoraM, kDondeServiciosAhora, R"(
)", kFilaServiciosAhora, R"(
end)"}),
         M, 11},

        // The presence services of one client identified by readings
        // (identoper 3) that a worker's reading may belong to now: the rows
        // br_getservices lists for them, by the same pieces, but read through
        // the client's index and with the calendar entries of the client's
        // rows only, so that a reading costs the same whatever the number of
        // services (both reads sort their few rows, "+ 0": walked in the
        // order of a key, they would cross every service's entries). Besides
        // the row's service day and calendar mode, each row gives what the
        // reading then needs: the row's own weekday, date and start, the
        // minimum presence, how many rows of br_ops the service has and
        // whether the worker is among them.
        {"BR_GETCLIENTPRESENCE",
         Unir({R"(create or alter procedure br_getclientpresence (clientcode integer, workercode integer, imin integer,
                                                emin integer)
returns (service integer, servname varchar(60), timestatus integer, calmode integer, wday integer, swdate date,
         shini time, minpres integer, scdate date, ops integer, withworker integer)
as
)", kVariablesPasoAhora, R"(declare variable client integer;
declare variable zone integer;
declare variable brcode varchar(30);
declare variable hini time;
declare variable hend time;
declare variable night char(1);
declare variable elap double precision;
declare variable lh time;
declare variable identoper integer;
declare variable allops char(1);
declare variable inimargin integer;
declare variable endmargin integer;
declare variable reqsep integer;
declare variable reqmax integer;
declare variable mode integer;
declare variable interval integer;
declare variable ncsep integer;
declare variable ncorder char(1);
declare variable endall char(1);
declare variable endalert char(1);
declare variable endreport char(1);
declare variable inheritcal char(1);
declare variable clientname varchar(60);
declare variable endrecipients varchar(500);
declare variable calcomment varchar(20);
)", kVariablesCercaDeAhora, R"(
declare dias cursor for (select d.code, d.cdate, coalesce(d.mode, 0) as mode, d.comment, d.althini, d.althend
                           from br_services s
                           join days_br d on d.code = s.service + 0
                          where s.client = :clientcode
                            and d.cdate between :hoy - 4 - abs(coalesce(:emin, 0)) / 1440
                                            and :hoy + 2 + abs(coalesce(:imin, 0)) / 1440
                          order by d.code + 0, d.cdate);
begin
)", kDiasServiciosAhora, "\n", kLecturaServiciosAhoraM, kCondicionServiciosAhora, R"(
         and s.client = :clientcode and s.identoper = 3
       order by s.service + 0)", kIntoServiciosAhora, R"(
    shini = hini;
)", kCalculoServiciosAhora, R"(      if (timestatus is not null) then
      begin
        swdate = wdate;
        scdate = cdate;
        select count(*), coalesce(max(iif(op = :workercode, 1, 0)), 0) from br_ops where service = :service
          into :ops, :withworker;
      end
)", kSalidaServiciosAhora, R"(
end)"}),
         M, 13},

        // Everything a worker's reading looks up before it decides, in one
        // statement (a reading alone in its reply prepares each statement it
        // runs, and preparing cost more than running): the reading's client
        // and worker by the reader's and the point's owners of the day (the
        // reader's client first, else the point's; the reader's worker
        // first, else the point's when the point has no client), their
        // names, and the client's rows of br_getclientpresence in its order,
        // each with its control row of the row's service day (nulls when it
        // has none). A last row without service gives the client and the
        // worker when no row does.
        {"BR_GETREADINGPRESENCE",
         Unir({R"(create or alter procedure br_getreadingpresence (reader integer, button bigint, d date, imin integer,
                                                 emin integer)
)", kSalidaLecturaPresencia, R"(as
declare variable rcli integer;
declare variable rop integer;
declare variable bcli integer;
declare variable bop integer;
begin
  select cli, op from assignofreader(:reader, :d) into :rcli, :rop;
  select cli, op from assignofbutton(:button, :d) into :bcli, :bop;
  cli = 0;
  op = 0;
  if (rcli > 0) then
    cli = rcli;
  else if (rop > 0) then
    op = rop;
  if (bcli > 0) then
  begin
    if (cli = 0) then
      cli = bcli;
  end
  else if (bop > 0 and op = 0) then
    op = bop;
  if (cli > 0) then
    select name from clients where code = :cli into :cliname;
  if (op > 0) then
    select name from workers where code = :op into :opname;
  if (cli > 0) then
    for select service, servname, timestatus, calmode, wday, swdate, shini, minpres, scdate, ops, withworker
          from br_getclientpresence(:cli, :op, :imin, :emin)
         where service > 0
         order by timestatus, service
          into :service, :servname, :timestatus, :calmode, :wday, :swdate, :shini, :minpres, :scdate, :ops, :withworker
    do
    begin
      ctlstatus = null;
      ctlfirst = null;
      ctldate = null;
      select status, firstcontact, cdate from br_control where service = :service and cdate = :scdate
        into :ctlstatus, :ctlfirst, :ctldate;
      suspend;
    end
  service = null;
  servname = null;
  timestatus = null;
  calmode = null;
  wday = null;
  swdate = null;
  shini = null;
  minpres = null;
  scdate = null;
  ops = null;
  withworker = null;
  ctlstatus = null;
  ctlfirst = null;
  ctldate = null;
  suspend;
end)"}),
         M, 13},

        // The one row of br_getreadingpresence that a worker's reading is
        // booked on, as one row the request itself answers (a selectable
        // procedure costs a second request for its rows): the first of the
        // client's services among whose workers the worker is, else the first
        // without workers, each kind in br_getreadingpresence's order; else
        // its last row, with the client and the worker and no service.
        {"BR_READINGPRESENCE",
         Unir({R"(create or alter procedure br_readingpresence (reader integer, button bigint, d date, imin integer,
                                              emin integer)
)", kSalidaLecturaPresencia, R"(as
begin
  select first 1 cli, op, cliname, opname, service, servname, timestatus, calmode, wday, swdate, shini, minpres,
         scdate, ops, withworker, ctlstatus, ctlfirst, ctldate
    from br_getreadingpresence(:reader, :button, :d, :imin, :emin)
   where service is null or (op > 0 and withworker = 1) or ops = 0
   order by iif(service is null, 2, iif(op > 0 and withworker = 1, 0, 1)), timestatus, service
    into :cli, :op, :cliname, :opname, :service, :servname, :timestatus, :calmode, :wday, :swdate, :shini, :minpres,
         :scdate, :ops, :withworker, :ctlstatus, :ctlfirst, :ctldate;
end)"}),
         M, 14},
        {"BR_GETSERVICES",
         Unir({R"(create or alter procedure br_getservices (imin integer, emin integer)
returns (service integer, client integer, zone varchar(60), brcode varchar(30), wday integer, hini time, hend time,
         night char(1), elap double precision, lh time, minpres integer, identoper integer, inimargin integer,
         endmargin integer, reqsep integer, reqmax integer, mode integer, interval integer, ncsep integer,
         ncorder char(1), endall char(1), endalert char(1), endreport char(1), inheritcal char(1), allops char(1),
         clientname varchar(60), servname varchar(60), endrecipients varchar(500), calcomment varchar(20),
         timestatus integer, calmode integer)
as
)", kVariablesServiciosAhora, R"(
begin
)", kDiasServiciosAhora, R"(
  for select s.service, s.client, s.zone, s.brcode, s.wday, s.wdate, s.hini, s.hend, s.night, s.elap,
             null, null, null, null, s.inimargin, s.endmargin, s.reqsep, s.reqmax, s.mode, s.interval, s.ncsep,
             s.ncorder, s.endall, s.endalert, s.endreport, s.inheritcal, s.clientname, s.servname, s.endrecipients
        from br_services s)", kDondeServiciosAhora, R"(
)", kFilaServiciosAhora, R"(
end)"}),
         S, 11},

        // The console's rows: the definition rows that br_getservices lists,
        // with the control row of their service day (a control row left from
        // another day is not shown; its columns stay null until the cycle
        // renews it). The zone is text in both kinds. One pass (pieces above).
        {"BR_SERVPANT",
         Unir({R"(create or alter procedure br_servpant (imin integer, emin integer)
returns (rservice integer, rservname varchar(60), rclient integer, rzone varchar(60), rclientname varchar(60),
         rhini time, rhend time, relap double precision, rfirstcontact timestamp, rlh time, rminpres integer, rinimargin integer,
         rinterval integer, rdays integer, rnight char(1), rmode integer, rreqmax integer, rendmargin integer,
         rendall char(1), rstatus integer, rncadvised char(1), rlastcontact timestamp, rnextcontact timestamp,
         rlastadvice timestamp, rreqno integer, rbrcode varchar(30), rncorder char(1), rncadvno integer,
         rncadvmax integer, rncsep integer, rreqsep integer, rdayadvised char(1), rcdate date, rcalmode integer,
         rcalcomment varchar(20))
as
)", kVariablesServPant, R"(
begin
)", kCercaDeAhora, R"(
  for select s.service, s.servname, s.client, cast(c.zone as varchar(60)), s.clientname, s.lh, s.minpres,)",
               kColumnasServPant, R"(
        from br_services s
        left join clients c on c.code = s.client)", kUnionesServPant, R"(
        into :rservice, :rservname, :rclient, :rzone, :rclientname, :rlh, :rminpres,
             )", kFilaServPant, R"(
end)"}),
         M, 11},
        {"BR_SERVPANT",
         Unir({R"(create or alter procedure br_servpant (imin integer, emin integer)
returns (rservice integer, rservname varchar(60), rclient integer, rzone varchar(60), rclientname varchar(60),
         rhini time, rhend time, relap double precision, rfirstcontact timestamp, rinimargin integer,
         rinterval integer, rdays integer, rnight char(1), rmode integer, rreqmax integer, rendmargin integer,
         rendall char(1), rstatus integer, rncadvised char(1), rlastcontact timestamp, rnextcontact timestamp,
         rlastadvice timestamp, rreqno integer, rbrcode varchar(30), rncorder char(1), rncadvno integer,
         rncadvmax integer, rncsep integer, rreqsep integer, rdayadvised char(1), rcdate date, rcalmode integer,
         rcalcomment varchar(20))
as
)", kVariablesServPant, R"(
begin
)", kCercaDeAhora, R"(
  for select s.service, s.servname, s.client, s.zone, s.clientname,)", kColumnasServPant, R"(
        from br_services s)", kUnionesServPant, R"(
        into :rservice, :rservname, :rclient, :rzone, :rclientname,
             )", kFilaServPant, R"(
end)"}),
         S, 11},
    };
    return lista;
}

const std::vector<Semilla>& Semillas()
{
    // configqx.ver and ts are written by the check itself once it succeeds.
    static const std::vector<Semilla> lista = {
        {"configqx",
         {"insert into configqx (ts, cbackup, dbackup, logosett, journeys, almax, almin, workdays, "
          "m2mreads, m2mssl, m2mclients) values (current_timestamp, 'T', 7, 1, 'T', 6, 8, 31, 'F', 'F', 'F')"},
         M},
        {"configqx",
         {"insert into configqx (ts, cbackup, dbackup, logosett, journeys, almax, almin, workdays, "
          "m2mreads, m2mssl, m2mclients, currlogo) values (current_timestamp, 'T', 7, 1, 'T', 6, 8, 31, "
          "'F', 'F', 'F', 0)"},
         S},
        {"cacc", {"insert into cacc (onoff) values ('F')"}},
        {"br_status",
         {"insert into br_status (gprsid, smsno, smsdate, refconf, reffiles) values (0, 0, current_date, 'F', 'F')"}},
        {"caps", {"insert into caps (id, datetime) values (0, current_timestamp)"}},
        {"daytypes_br",
         {"insert into daytypes_br (type, name, colour) values (0, 'unusable', 11653400)",
          "insert into daytypes_br (type, name, colour) values (7, 'No especificado', 16776960)"}},
        {"caltypes",
         {"insert into caltypes (code, name, color) values (1, 'Nacional', 255)",
          "insert into caltypes (code, name, color) values (2, 'Regional', 8388736)",
          "insert into caltypes (code, name, color) values (3, 'Local', 16711680)",
          "insert into caltypes (code, name, color) values (4, 'Empresa', 32768)",
          "insert into caltypes (code, name, color) values (5, 'Operario', 8421376)",
          "insert into caltypes (code, name, color) values (6, 'Cliente', 65280)",
          "insert into caltypes (code, name, color) values (7, 'Servicio', 16776960)"},
         M},
    };
    return lista;
}

}  // namespace quorvex
