// Triggers, the view and the stored procedures of the schema, and the seed
// rows. Every statement is a "create or alter", so applying it again is
// harmless; the list order puts each object after what it uses.
#include "quorvex/esquema.h"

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

const std::vector<Objeto>& Objetos()
{
    static const std::vector<Objeto> lista = {
        {"E_ONE_ROW", "create or alter exception E_ONE_ROW 'La tabla @1 solo admite una fila.'"},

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
