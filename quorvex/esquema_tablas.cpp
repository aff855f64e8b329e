// Domains, tables, generators and indexes of the KORMANT and KORSEC databases.
//
// Column lists keep their order: several tables are exported or shaped with
// "select *" (hcaps, br_services, br_tels, days_br, buttons), so the order is
// part of the data format. NOT NULL is set only on key columns and on the
// counters that statements increment; the windows check required fields.
// Nothing refers to clients or workers by foreign key, so that history
// survives their deletion.
#include "quorvex/esquema.h"

namespace quorvex {

const int VersionEsquema = 19;

const std::vector<Dominio>& Dominios()
{
    static const std::vector<Dominio> lista = {
        // Every flag. Writers store 'T' or 'F'; NULL stays allowed for rows
        // posted before they are complete.
        {"DBOOL", "CHAR(1) DEFAULT 'F' CHECK (VALUE IS NULL OR VALUE IN ('T','F'))"},
        // The monitoring columns are UNICODE_FSS: a UTF8 target never fails
        // on transliteration when they are cast.
        {"DSHORTNAME", "VARCHAR(63) CHARACTER SET UTF8"},
        {"DNAME", "VARCHAR(60)"},
        {"DDATE", "DATE"},
        {"DTIME", "TIME"},
        {"DREAL", "DOUBLE PRECISION"},
    };
    return lista;
}

const std::vector<Tabla>& Tablas()
{
    // Tables referred to by a foreign key come before the tables that refer
    // to them, because the keys are declared with the table.
    static const std::vector<Tabla> lista = {
        // ---- Settings and access rows (one row each, except br_config) ----
        {"configqx", MS, 1,
         {
             {"ver", "VARCHAR(20)"},
             {"ts", "TIMESTAMP"},
             {"fbackup", "VARCHAR(255)"},
             {"hbackup", "TIMESTAMP"},
             {"ubackup", "VARCHAR(60)"},
             {"cbackup", "DBOOL DEFAULT 'T'"},
             {"dbackup", "INTEGER DEFAULT 7"},
             {"logo", "BLOB SUB_TYPE 0"},
             {"logosett", "INTEGER DEFAULT 1"},
             {"journeys", "DBOOL DEFAULT 'T'"},
             {"citycode", "INTEGER"},
             {"caltcode", "VARCHAR(30)"},
             {"waltcode", "VARCHAR(30)"},
             {"almax", "DOUBLE PRECISION DEFAULT 6"},
             {"almin", "DOUBLE PRECISION DEFAULT 8"},
             {"workdays", "INTEGER DEFAULT 31"},
             {"m2mreads", "DBOOL"},
             {"m2mssl", "DBOOL"},
             {"m2mclients", "DBOOL"},
             {"currlogo", "INTEGER DEFAULT 0", S},
             {"brcode", "VARCHAR(10)"},
             {"nserie", "VARCHAR(5)"},
             // The code that names the installation to the remote reader
             // server and the tracking service, beside the serial; empty
             // until KorMant's remote-server settings give it.
             {"codinst", "VARCHAR(20)", MS, 9},
         },
         {}},

        // Every right is CHAR(1): KorMant shows each one-character text column
        // as a check box, so the password columns are longer on purpose.
        {"cacc", MS, 1,
         {
             {"onoff", "DBOOL DEFAULT 'F'"},
             {"padm", "VARCHAR(20) CHARACTER SET OCTETS"},
             {"pop", "VARCHAR(20) CHARACTER SET OCTETS"},
             {"pcap", "VARCHAR(20) CHARACTER SET OCTETS"},
             {"check_op_contratos", "DBOOL DEFAULT 'F'"},
             {"check_op_presencia", "DBOOL DEFAULT 'T'"},
             {"check_op_horario", "DBOOL DEFAULT 'T'"},
             {"check_op_segcontratos", "DBOOL DEFAULT 'F'"},
             {"check_op_traslados", "DBOOL DEFAULT 'F'"},
             {"check_op_servicios", "DBOOL DEFAULT 'T'"},
             {"check_op_asignaciones", "DBOOL DEFAULT 'T'"},
             {"check_op_backup", "DBOOL DEFAULT 'T'"},
             {"check_op_turnos", "DBOOL DEFAULT 'F'"},
             {"Check_op_zonas", "DBOOL DEFAULT 'T'"},
             {"check_op_calendarios", "DBOOL DEFAULT 'F'"},
             {"check_op_ol", "DBOOL DEFAULT 'F'"},
             {"check_op_informesem", "DBOOL DEFAULT 'F'"},
             {"check_cap_impr_hco", "DBOOL DEFAULT 'F'"},
             {"check_cap_impexp", "DBOOL DEFAULT 'F'"},
             {"check_cap_gsm", "DBOOL DEFAULT 'F'"},
             {"check_cap_eth", "DBOOL DEFAULT 'F'"},
             // KorGestor's rights: no check box of KorMant creates them.
             {"check_op_br", "DBOOL DEFAULT 'T'"},
             {"check_op_cli", "DBOOL DEFAULT 'F'"},
         },
         {}},

        // No seed row: the defaults are the configuration form's defaults, so
        // a row created by KorMant's "update or insert" loads cleanly.
        {"br_config", MS, 1,
         {
             {"one", "INTEGER DEFAULT 0 NOT NULL CHECK (one = 0)"},
             {"utc", "INTEGER"},
             {"dts", "DBOOL DEFAULT 'T'"},
             {"sincro", "DBOOL DEFAULT 'F'"},
             {"sincrsrv", "VARCHAR(100)"},
             {"hourmon", "DBOOL DEFAULT 'F'"},
             {"dwnempty", "DBOOL DEFAULT 'T'"},
             {"dwnsms", "DBOOL DEFAULT 'T'"},
             {"dwnhide", "DBOOL DEFAULT 'F'"},
             {"dwncntc", "DBOOL DEFAULT 'T'"},
             {"dwnrcp", "VARCHAR(100)"},
             {"gsmpath", "VARCHAR(255)"},
             {"gsmpathsup", "VARCHAR(255)"},
             {"gsmoff", "DBOOL DEFAULT 'F'"},
             {"autocap", "DBOOL DEFAULT 'F'"},
             {"cfrec", "INTEGER DEFAULT 1"},
             {"cntcmrgnini", "INTEGER DEFAULT 5"},
             {"cntcmrgnend", "INTEGER DEFAULT 5"},
             {"smscntc", "DBOOL DEFAULT 'F'"},
             {"initcontreq", "DBOOL DEFAULT 'F'"},
             {"cntcmrgnpant", "DBOOL DEFAULT 'F'"},
             {"alrtrcp", "VARCHAR(100)"},
             {"alrtpred", "DBOOL DEFAULT 'T'"},
             {"alrtcntc", "DBOOL DEFAULT 'T'"},
             {"alrtoea", "DBOOL DEFAULT 'T'"},
             {"menscreq", "VARCHAR(500) DEFAULT 'Korvanel {f}: Contacte con central.'"},
             {"mensans", "VARCHAR(500) DEFAULT 'Korvanel {f}: No Iniciado servicio {s} en cliente {c}.'"},
             {"mensalc", "VARCHAR(500) DEFAULT 'Korvanel {f}: Servicio {s} no contacta en cliente {c}.'"},
             {"mensaea", "VARCHAR(500) DEFAULT 'Korvanel {f}: Recuperado contacto en servicio {s} del cliente {c} "
                         "desde el teléfono {t}.'"},
             {"mensafc", "VARCHAR(500) DEFAULT 'Korvanel {f}: Primer contacto en servicio {s} del cliente {c} "
                         "desde el teléfono {t}.'"},
             {"mensic", "VARCHAR(500) DEFAULT 'Korvanel {f}: Contacto en servicio {s} del cliente {c} "
                        "desde el teléfono {t}.'"},
             {"menscp", "VARCHAR(500) DEFAULT 'Korvanel {f}: Confirmada presencia en el punto {p} del cliente {c} "
                        "a las {f}.'"},
             {"sms", "DBOOL DEFAULT 'T'"},
             {"smslimit", "DBOOL DEFAULT 'T'"},
             {"smsalert", "DBOOL DEFAULT 'T'"},
             {"smslimitval", "INTEGER DEFAULT 150"},
             {"smsalertval", "INTEGER DEFAULT 75"},
             {"advattval", "INTEGER DEFAULT 4"},
             {"fdattval", "INTEGER DEFAULT 4"},
             {"frwdattval", "INTEGER DEFAULT 4"},
             {"oldadvexp", "DBOOL DEFAULT 'F'"},
             {"oldadvexpval", "INTEGER DEFAULT 6"},
             {"mntmob", "VARCHAR(30)"},
             {"mntemail", "VARCHAR(100)"},
             {"mntsigc", "DBOOL DEFAULT 'T'"},
             {"mntsigaoe", "DBOOL DEFAULT 'T'"},
             {"mntsigmin", "INTEGER DEFAULT 5"},
             {"mntsigval", "INTEGER DEFAULT 4"},
             {"evntsrmode", "INTEGER DEFAULT 0"},
             {"evntsexp", "DBOOL DEFAULT 'F'"},
             {"evntsexpval", "INTEGER DEFAULT 365"},
             {"emailtype", "INTEGER DEFAULT 0"},
             {"smtpsrv", "VARCHAR(100)"},
             {"smtpusr", "VARCHAR(100)"},
             {"smtpaddr", "VARCHAR(100)"},
             {"smtpport", "VARCHAR(6) DEFAULT '25'"},
             {"smtppass", "VARCHAR(60) CHARACTER SET OCTETS"},
             {"smtpaut", "DBOOL DEFAULT 'F'"},
             {"smtpok", "DBOOL DEFAULT 'F'"},
             {"smtpsgnt", "DBOOL DEFAULT 'F'"},
             {"smtpencrip", "INTEGER DEFAULT 0"},
             {"smtpsgntval", "VARCHAR(255) DEFAULT 'Le envío un cordial saludo.'"},
             {"smtpsubhead", "VARCHAR(100)"},
             {"outlookaddr", "VARCHAR(100)"},
             {"outlookredemp", "DBOOL DEFAULT 'F'"},
             {"outlookok", "DBOOL DEFAULT 'F'"},
             {"outlookhtml", "DBOOL DEFAULT 'T'"},
             {"frwdhide", "DBOOL DEFAULT 'T'"},
             {"frwdgroup", "DBOOL DEFAULT 'T'"},
             {"online", "DBOOL DEFAULT 'F'"},
             {"onlinecpos", "DBOOL DEFAULT 'F'"},
             {"m2mssl", "DBOOL DEFAULT 'F'"},
             {"cpos", "DBOOL DEFAULT 'F'"},
             {"m2mdcod", "VARCHAR(20)"},
             {"cposval", "INTEGER DEFAULT 5"},
             {"popsrv", "VARCHAR(100)"},
             {"popusr", "VARCHAR(100)"},
             {"popport", "VARCHAR(6) DEFAULT '110'"},
             {"poppass", "VARCHAR(60) CHARACTER SET OCTETS"},
             {"popencrip", "INTEGER DEFAULT 0"},
             {"popok", "DBOOL DEFAULT 'F'"},
             {"popinterv", "INTEGER DEFAULT 30"},
             {"currlogo", "INTEGER", S},
             {"webmon", "DBOOL DEFAULT 'F'"},
             {"webmonmant", "DBOOL DEFAULT 'F'"},
             {"webmonalertmant", "DBOOL DEFAULT 'F'"},
             {"answercont", "DBOOL DEFAULT 'F'"},
             {"massdown", "DBOOL DEFAULT 'F'"},
             {"massdowntime", "TIME"},
             {"massdownexcl", "INTEGER"},
         },
         {"primary key (one)"}},

        // One row, seeded. smsno/smsdate are NOT NULL so that the SMS counter
        // never needs an "update or insert" (which Firebird refuses on a
        // table without a matching key).
        {"br_status", MS, 1,
         {
             {"gprsid", "INTEGER DEFAULT 0 NOT NULL"},
             {"ctrlcomp", "VARCHAR(60)"},
             {"ctrlusr", "VARCHAR(60)"},
             {"lastctrl", "TIMESTAMP"},
             {"smsno", "INTEGER DEFAULT 0 NOT NULL"},
             {"smsdate", "DATE DEFAULT CURRENT_DATE NOT NULL"},
             {"refconf", "DBOOL"},
             {"reffiles", "DBOOL"},
             {"lastmassd", "TIMESTAMP"},
         },
         {}},

        // ---- Captures and readers ----
        {"caps", MS, 1,
         {
             {"id", "BIGINT NOT NULL"},
             {"datetime", "TIMESTAMP"},
             {"username", "VARCHAR(60)"},
             {"machine", "VARCHAR(60)"},
             {"ctype", "CHAR(1)"},
             {"ds1982", "VARCHAR(16)"},
             {"utc", "INTEGER"},
             {"dts", "DBOOL"},
             {"series", "VARCHAR(5)"},
             {"reader", "INTEGER"},
             {"readername", "VARCHAR(60)"},
             {"readertype", "VARCHAR(10)"},
             {"readcount", "INTEGER"},
             {"rcs", "INTEGER"},
             {"success", "DBOOL"},
             {"erased", "DBOOL"},
             {"flag", "BIGINT DEFAULT 0"},
         },
         {"primary key (id)"}},

        // Both editions' columns exist in both kinds; each writer names its own.
        {"hcaps", MS, 1,
         {
             {"id", "BIGINT DEFAULT 0 NOT NULL"},
             {"series", "VARCHAR(5) NOT NULL"},
             {"reader", "INTEGER NOT NULL"},
             {"datetime", "TIMESTAMP"},
             {"rorder", "INTEGER NOT NULL"},
             {"utc", "SMALLINT"},
             {"localdatetime", "TIMESTAMP NOT NULL"},
             {"button", "BIGINT"},
             {"man", "DBOOL"},
             {"rcs", "INTEGER"},
             {"comments", "VARCHAR(255)"},
             {"readername", "VARCHAR(60)"},
             {"buttontype", "VARCHAR(10)"},
             {"buttonmain", "CHAR(1)"},
             {"buttonordered", "CHAR(1)"},
             {"buttonname", "VARCHAR(60)"},
             {"client", "INTEGER"},
             {"clientname", "VARCHAR(60)"},
             {"inspparam", "INTEGER"},
         },
         {"primary key (series, reader, localdatetime, rorder)"}},

        {"readers", MS, 1,
         {
             {"series", "VARCHAR(5) NOT NULL"},
             {"code", "INTEGER NOT NULL"},
             {"name", "VARCHAR(60)"},
             {"type", "VARCHAR(5)"},
             // Text: some writers store "1,23", others the number 1.23.
             {"version", "VARCHAR(10)"},
             {"lastcap", "TIMESTAMP"},
             {"ip", "VARCHAR(15)"},
             {"port", "INTEGER"},
             {"tel", "VARCHAR(20)"},
             {"ds1994", "VARCHAR(16)"},
             {"ds1996", "VARCHAR(16)"},
             {"gsm", "DBOOL"},
             {"bt", "DBOOL"},
             {"gprs", "DBOOL"},
             {"imei", "VARCHAR(15)"},
             {"iccid", "VARCHAR(23)"},
         },
         {"primary key (series, code)"}},

        // ---- Clients, places and calendars ----
        // The zone is a zones.code on KORMANT and free text on KORSEC.
        {"clients", MS, 1,
         {
             {"code", "INTEGER NOT NULL"},
             {"name", "VARCHAR(60)"},
             {"vat", "VARCHAR(20)", M},
             {"address", "VARCHAR(100)", M},
             {"zip", "VARCHAR(10)", M},
             {"citycode", "INTEGER", M},
             {"city", "VARCHAR(60)", M},
             {"state", "VARCHAR(60)"},
             {"country", "VARCHAR(60)", M},
             {"zone", "INTEGER", M},
             {"zone", "VARCHAR(60)", S},
             {"tel1", "VARCHAR(20)"},
             {"tel2", "VARCHAR(20)"},
             {"tel3", "VARCHAR(20)"},
             {"fax", "VARCHAR(20)"},
             {"email", "VARCHAR(100)", M},
             {"www", "VARCHAR(100)", M},
             {"addrcont", "VARCHAR(100)", M},
             {"altcode", "VARCHAR(20)", M},
             {"brcode", "VARCHAR(30)"},
             {"comments", "BLOB SUB_TYPE TEXT"},
             {"nopres", "DBOOL", M},
             {"journeypres", "DBOOL", M},
             {"disabled", "DBOOL"},
             {"disdate", "TIMESTAMP", M},
             {"hascontr", "DBOOL", M},
             {"created", "TIMESTAMP DEFAULT CURRENT_TIMESTAMP", M},
             {"bractive", "DBOOL"},
             {"isgroup", "DBOOL", S},
             {"brdayrep", "DBOOL", S},
             {"brdaytime", "TIME", S},
             {"brdayrecip", "VARCHAR(500)", S},
             {"brdaylast", "TIMESTAMP", S},
         },
         {"primary key (code)"}},

        {"clientcontacts", MS, 1,
         {
             {"id", "INTEGER NOT NULL"},
             {"client", "INTEGER"},
             {"name", "VARCHAR(60)"},
             {"depart", "VARCHAR(60)"},
             {"role", "VARCHAR(60)"},
             {"tel", "VARCHAR(20)"},
             {"mobile", "VARCHAR(20)"},
             {"email", "VARCHAR(100)"},
         },
         {"primary key (id)"}},

        {"clientdocs", M, 1,
         {
             {"id", "INTEGER NOT NULL"},
             {"client", "INTEGER"},
             {"datetime", "TIMESTAMP"},
             {"name", "VARCHAR(100)"},
             {"path", "VARCHAR(255)"},
         },
         {"primary key (id)"}},

        // KORMANT only: on KORSEC the zone is a text and must not be joined.
        {"zones", M, 1,
         {
             {"code", "INTEGER NOT NULL"},
             {"name", "VARCHAR(60)"},
         },
         {"primary key (code)"}},

        // Reference list of places (municipality, province, region, nation).
        {"cities", M, 1,
         {
             {"code", "INTEGER NOT NULL"},
             {"state", "INTEGER"},
             {"name", "VARCHAR(60)"},
         },
         {"primary key (code)"}},

        {"states", M, 1,
         {
             {"code", "INTEGER NOT NULL"},
             {"country", "INTEGER"},
             {"name", "VARCHAR(60)"},
         },
         {"primary key (code)"}},

        {"countries", M, 1,
         {
             {"code", "INTEGER NOT NULL"},
             {"nation", "VARCHAR(10)"},
             {"name", "VARCHAR(60)"},
         },
         {"primary key (code)"}},

        {"nations", M, 1,
         {
             {"code", "VARCHAR(10) NOT NULL"},
             {"name", "VARCHAR(60)"},
         },
         {"primary key (code)"}},

        // No key: the editor replaces a whole year of one owner at a time.
        {"calendar", M, 1,
         {
             {"cyear", "INTEGER"},
             {"cdate", "DATE"},
             {"type", "INTEGER"},
             {"name", "VARCHAR(60)"},
             {"nation", "VARCHAR(10) DEFAULT ''"},
             {"country", "INTEGER DEFAULT 0"},
             {"city", "INTEGER DEFAULT 0"},
             {"company", "DBOOL"},
             {"client", "INTEGER DEFAULT 0"},
             {"worker", "INTEGER DEFAULT 0"},
         },
         {}},

        {"caltypes", M, 1,
         {
             {"code", "INTEGER NOT NULL"},
             {"name", "VARCHAR(60)"},
             {"color", "INTEGER"},
         },
         {"primary key (code)"}},

        {"inspectors", MS, 1,
         {
             {"code", "INTEGER NOT NULL"},
             {"name", "VARCHAR(60)"},
             {"mobile", "VARCHAR(20)"},
             {"email", "VARCHAR(100)"},
         },
         {"primary key (code)"}},

        // ---- Guards, points, services, contracts, shifts and journeys ----
        {"workers", M, 1,
         {
             {"code", "INTEGER NOT NULL"},
             {"name", "VARCHAR(60)"},
             {"vat", "VARCHAR(20)"},
             {"address", "VARCHAR(120)"},
             {"zip", "VARCHAR(10)"},
             {"citycode", "INTEGER"},
             {"city", "VARCHAR(60)"},
             {"state", "VARCHAR(60)"},
             {"country", "VARCHAR(60)"},
             {"tel1", "VARCHAR(20)"},
             {"tel2", "VARCHAR(20)"},
             {"email", "VARCHAR(100)"},
             {"zone", "INTEGER"},
             {"defservice", "INTEGER"},
             {"whcost", "DOUBLE PRECISION"},
             {"jhcost", "DOUBLE PRECISION"},
             {"altcode", "VARCHAR(20)"},
             {"disabled", "DBOOL"},
             {"disdate", "TIMESTAMP"},
             {"journeypres", "DBOOL"},
             {"turns", "DBOOL"},
             {"nightcut", "DBOOL"},
             {"comments", "BLOB SUB_TYPE TEXT"},
             {"photo", "BLOB SUB_TYPE 0"},
             {"created", "TIMESTAMP DEFAULT CURRENT_TIMESTAMP"},
             {"born", "DATE"},
         },
         {"primary key (code)"}},

        {"workersfps", M, 1,
         {
             {"worker", "INTEGER"},
             {"provider", "SMALLINT NOT NULL"},
             {"code", "INTEGER NOT NULL"},
             {"provname", "VARCHAR(30)"},
         },
         {"primary key (provider, code)"}},

        // Rows are only added. Each row assigns either a reader (button 0) or
        // a point (reader 0); the key allows one owner per number and day.
        {"assigns", M, 1,
         {
             {"client", "INTEGER DEFAULT 0"},
             {"worker", "INTEGER DEFAULT 0"},
             {"dtini", "DATE NOT NULL"},
             {"reader", "INTEGER DEFAULT 0 NOT NULL"},
             {"button", "BIGINT DEFAULT 0 NOT NULL"},
         },
         {"primary key (reader, button, dtini)"}},

        {"services", M, 1,
         {
             {"code", "INTEGER NOT NULL"},
             {"name", "VARCHAR(60)"},
             {"description", "VARCHAR(255)"},
             {"duration", "DOUBLE PRECISION"},
             {"price", "DOUBLE PRECISION"},
             {"pricemode", "INTEGER DEFAULT 0"},
         },
         {"primary key (code)"}},

        // Deleting a service removes its points and its contract lines.
        {"servicebuttons", M, 1,
         {
             {"service", "INTEGER NOT NULL"},
             {"button", "BIGINT NOT NULL"},
         },
         {"primary key (service, button)",
          "foreign key (service) references services (code) on delete cascade"}},

        {"contracts", M, 1,
         {
             {"code", "INTEGER NOT NULL"},
             {"extcode", "VARCHAR(30)"},
             {"client", "INTEGER"},
             {"clientname", "VARCHAR(60)"},
             {"zone", "INTEGER"},
             {"dini", "DATE"},
             {"dend", "DATE"},
             {"deadline", "INTEGER DEFAULT 30"},
             {"amount", "DOUBLE PRECISION DEFAULT 0"},
             {"active", "DBOOL"},
             {"expired", "DBOOL"},
             {"renewed", "INTEGER DEFAULT 0"},
             {"description", "BLOB SUB_TYPE TEXT"},
             {"comments", "BLOB SUB_TYPE TEXT"},
         },
         {"primary key (code)"}},

        // No unique key on (contract, service, worker): lines written by other
        // means may repeat the pair and must stay storable.
        {"contrdet", M, 1,
         {
             {"contract", "INTEGER NOT NULL"},
             {"service", "INTEGER"},
             {"servicename", "VARCHAR(60)"},
             {"worker", "INTEGER DEFAULT 0 NOT NULL"},
             {"times", "INTEGER"},
             {"pernum", "INTEGER"},
             {"period", "INTEGER"},
             {"days", "INTEGER"},
             {"duration", "DOUBLE PRECISION"},
             {"price", "DOUBLE PRECISION"},
             {"pricemode", "INTEGER"},
             {"tottimes", "INTEGER"},
             {"totduration", "DOUBLE PRECISION"},
             {"totprice", "DOUBLE PRECISION"},
             {"comments", "VARCHAR(255)"},
         },
         {"foreign key (contract) references contracts (code) on delete cascade",
          "foreign key (service) references services (code) on delete cascade"}},

        {"turns", M, 1,
         {
             {"code", "INTEGER NOT NULL"},
             {"name", "VARCHAR(60)"},
             {"comments", "BLOB SUB_TYPE TEXT"},
             {"checkweektime", "DBOOL"},
             {"weektime", "INTEGER DEFAULT 0"},
             {"dayalarms", "DBOOL"},
             {"almin", "DOUBLE PRECISION"},
             {"almax", "DOUBLE PRECISION"},
             {"almin1", "DOUBLE PRECISION DEFAULT 0"},
             {"almin2", "DOUBLE PRECISION DEFAULT 0"},
             {"almin3", "DOUBLE PRECISION DEFAULT 0"},
             {"almin4", "DOUBLE PRECISION DEFAULT 0"},
             {"almin5", "DOUBLE PRECISION DEFAULT 0"},
             {"almin6", "DOUBLE PRECISION DEFAULT 0"},
             {"almin7", "DOUBLE PRECISION DEFAULT 0"},
             {"almax1", "DOUBLE PRECISION DEFAULT 0"},
             {"almax2", "DOUBLE PRECISION DEFAULT 0"},
             {"almax3", "DOUBLE PRECISION DEFAULT 0"},
             {"almax4", "DOUBLE PRECISION DEFAULT 0"},
             {"almax5", "DOUBLE PRECISION DEFAULT 0"},
             {"almax6", "DOUBLE PRECISION DEFAULT 0"},
             {"almax7", "DOUBLE PRECISION DEFAULT 0"},
         },
         {"primary key (code)"}},

        // A shift's rows are replaced as a whole; they go with the shift.
        {"turndet", M, 1,
         {
             {"turn", "INTEGER NOT NULL"},
             {"hini", "TIME"},
             {"hend", "TIME"},
             {"cut", "DBOOL"},
         },
         {"foreign key (turn) references turns (code) on delete cascade"}},

        // A shift still assigned to a guard cannot be deleted.
        {"workerturns", M, 1,
         {
             {"worker", "INTEGER NOT NULL"},
             {"dini", "DATE NOT NULL"},
             {"turn", "INTEGER"},
             {"turnname", "VARCHAR(60)"},
         },
         {"primary key (worker, dini)",
          "foreign key (turn) references turns (code)"}},

        {"breaks", M, 1,
         {
             {"code", "INTEGER NOT NULL"},
             {"name", "VARCHAR(60)"},
         },
         {"primary key (code)"}},

        // A point belongs to at most one cut type.
        {"breakbuttons", M, 1,
         {
             {"break", "INTEGER NOT NULL"},
             {"button", "BIGINT NOT NULL"},
         },
         {"primary key (button)",
          "foreign key (break) references breaks (code) on delete cascade"}},

        {"journeys", M, 1,
         {
             {"orig", "INTEGER NOT NULL"},
             {"dest", "INTEGER NOT NULL"},
             {"duration", "DOUBLE PRECISION"},
             {"margin", "DOUBLE PRECISION"},
             {"hismin", "DOUBLE PRECISION"},
             {"hismax", "DOUBLE PRECISION"},
             {"hisavg", "DOUBLE PRECISION"},
             {"hiscount", "INTEGER DEFAULT 0"},
         },
         {"primary key (orig, dest)"}},

        // Keyed by guard and arrival, so analysing the same arrival again
        // replaces its row even when its origin changed.
        {"journeyhis", M, 1,
         {
             {"orig", "INTEGER"},
             {"dest", "INTEGER"},
             {"datetime", "TIMESTAMP NOT NULL"},
             {"worker", "INTEGER NOT NULL"},
             {"duration", "DOUBLE PRECISION"},
         },
         {"primary key (worker, datetime)"}},

        // ---- Live-control definitions ----
        // Column order is the exchange file's; the last five columns belong to
        // the KORMANT edition only. No cascade to the dependent rows: deleting
        // a definition leaves its phones, points and days in place.
        {"br_services", MS, 1,
         {
             {"client", "INTEGER"},
             {"wday", "INTEGER"},
             {"service", "INTEGER NOT NULL"},
             {"wdate", "DATE"},
             {"clientname", "VARCHAR(60)"},
             {"servname", "VARCHAR(60)"},
             {"hini", "TIME"},
             {"hend", "TIME"},
             {"night", "DBOOL"},
             {"elap", "DOUBLE PRECISION"},
             {"inimargin", "INTEGER"},
             {"interval", "INTEGER"},
             {"reqsep", "INTEGER"},
             {"reqmax", "INTEGER"},
             {"mode", "INTEGER"},
             {"endmargin", "INTEGER"},
             {"endall", "DBOOL"},
             {"ncorder", "DBOOL"},
             {"ncsep", "INTEGER"},
             {"days", "INTEGER"},
             {"daysgroup", "INTEGER"},
             {"disabled", "DBOOL DEFAULT 'F'"},
             {"bractive", "DBOOL"},
             {"brcode", "VARCHAR(30)"},
             {"cpos", "DBOOL"},
             {"endreport", "DBOOL"},
             {"endrecipients", "VARCHAR(500)"},
             {"zone", "VARCHAR(60)"},
             {"inheritcal", "DBOOL"},
             {"endalert", "DBOOL"},
             {"lh", "TIME", M},
             {"lhc", "TIME", M},
             {"identoper", "INTEGER", M},
             {"allops", "DBOOL", M},
             {"minpres", "INTEGER DEFAULT 0", M},
         },
         {"primary key (service)"}},

        // No key: the same number in two roles is two rows.
        {"br_tels", MS, 1,
         {
             {"service", "INTEGER NOT NULL"},
             {"tel", "VARCHAR(60)"},
             {"telname", "VARCHAR(20)"},
             {"contact", "DBOOL"},
             {"advice", "DBOOL"},
             {"info", "DBOOL"},
             {"initial", "DBOOL"},
             {"ncorder", "INTEGER DEFAULT 0"},
             {"commtype", "INTEGER"},
             {"infotype", "INTEGER DEFAULT 0"},
         },
         {}},

        {"br_buttons", MS, 1,
         {
             {"service", "INTEGER NOT NULL"},
             {"button", "BIGINT NOT NULL"},
             {"buttonname", "VARCHAR(60)"},
         },
         {"primary key (service, button)"}},

        {"br_ops", M, 1,
         {
             {"service", "INTEGER NOT NULL"},
             {"tel", "VARCHAR(60)"},
             {"term", "VARCHAR(30)"},
             {"op", "INTEGER"},
             {"lh", "TIME"},
             {"elap", "DOUBLE PRECISION"},
         },
         {}},

        // Rows written without a mode count as excluded days.
        {"days_br", MS, 1,
         {
             {"code", "INTEGER NOT NULL"},
             {"cyear", "INTEGER"},
             {"cdate", "DATE NOT NULL"},
             {"type", "INTEGER"},
             {"comment", "VARCHAR(20)"},
             {"mode", "INTEGER DEFAULT 0"},
             {"althini", "TIME"},
             {"althend", "TIME"},
         },
         {"primary key (code, cdate)"}},

        {"daytypes_br", MS, 1,
         {
             {"type", "INTEGER NOT NULL"},
             {"name", "VARCHAR(60)"},
             {"colour", "INTEGER"},
         },
         {"primary key (type)"}},

        {"br_lh", MS, 1,
         {
             {"name", "VARCHAR(60)"},
             {"lhour", "TIME"},
             {"type", "INTEGER"},
         },
         {}},

        // ---- Live-control run-time rows ----
        {"br_control", MS, 1,
         {
             {"service", "INTEGER NOT NULL"},
             {"cdate", "DATE"},
             {"status", "INTEGER DEFAULT 0"},
             {"reqno", "INTEGER DEFAULT 0"},
             {"ncadvno", "INTEGER DEFAULT 0"},
             {"ncadvmax", "INTEGER DEFAULT 0"},
             {"ncadvised", "DBOOL"},
             {"dayadvised", "DBOOL"},
             {"endreportsent", "DBOOL"},
             {"dayname", "VARCHAR(60)"},
             {"firstcontact", "TIMESTAMP"},
             {"lastcontact", "TIMESTAMP"},
             {"nextcontact", "TIMESTAMP"},
             {"lastadvice", "TIMESTAMP"},
         },
         {"primary key (service)"}},

        {"br_hist", MS, 1,
         {
             {"service", "INTEGER NOT NULL"},
             {"cdate", "DATE NOT NULL"},
             {"op", "INTEGER NOT NULL"},
             {"brcode", "VARCHAR(30)"},
             {"zone", "INTEGER", M},
             {"zone", "VARCHAR(60)", S},
             {"client", "INTEGER"},
             {"servname", "VARCHAR(60)"},
             {"clientname", "VARCHAR(60)"},
             {"opname", "VARCHAR(60)"},
             {"hini", "TIME"},
             {"hend", "TIME"},
             {"elap", "DOUBLE PRECISION"},
             {"contactcount", "INTEGER DEFAULT 0 NOT NULL"},
             {"alertcount", "INTEGER DEFAULT 0 NOT NULL"},
             {"icm", "INTEGER"},
             {"fcm", "INTEGER"},
             {"excal", "DBOOL"},
             {"excomment", "VARCHAR(60)"},
             {"controlstart", "TIMESTAMP"},
             {"controlend", "TIMESTAMP"},
             {"identoper", "INTEGER", M},
             {"lh", "TIME", M},
             {"minpres", "INTEGER", M},
             {"alerted", "DBOOL", M},
             {"firstcontact", "TIMESTAMP"},
             {"lastcontact", "TIMESTAMP"},
             {"duration", "DOUBLE PRECISION"},
         },
         {"primary key (service, cdate, op)"}},

        {"br_events", MS, 1,
         {
             {"id", "INTEGER NOT NULL"},
             {"datetime", "TIMESTAMP DEFAULT CURRENT_TIMESTAMP"},
             {"client", "INTEGER DEFAULT 0"},
             {"service", "INTEGER DEFAULT 0"},
             {"type", "INTEGER"},
             {"event", "VARCHAR(300)"},
             {"tel", "VARCHAR(120)"},
             {"terminal", "VARCHAR(30)"},
         },
         {"primary key (id)"}},

        {"br_queue", MS, 1,
         {
             {"id", "INTEGER NOT NULL"},
             {"datetime", "TIMESTAMP DEFAULT CURRENT_TIMESTAMP"},
             {"service", "INTEGER DEFAULT 0"},
             {"tel", "VARCHAR(60)"},
             {"message", "VARCHAR(1000)"},
             {"email", "VARCHAR(500)"},
             {"rfile", "VARCHAR(500)"},
             {"type", "INTEGER"},
             {"attempts", "INTEGER DEFAULT 0"},
             {"busy", "DBOOL"},
             {"terminal", "INTEGER"},
             // 'T' once the modem accepted the SMS (or the SMTP server the
             // e-mail): a start deletes the row instead of sending it again.
             {"sent", "DBOOL", MS, 8},
             // The attachment (CURRENT_CONNECTION) of the consumer that holds
             // the row: a start frees only the claims whose attachment is gone,
             // never one that another program on the database is sending.
             {"holder", "BIGINT", MS, 15},
             // The program run (br_runs.id) that holds the row: a claim
             // outlives its attachment (a server restart ends them all while
             // the program keeps working) and is freed only once its run is
             // gone, whoever looks.
             {"run", "BIGINT", MS, 16},
         },
         {"primary key (id)"}},

        // One row per running KorCentral that claims queue rows: its id (a
        // random number, so that a restored generator cannot hand it out
        // again), its computer and process (shown only), and its beat. A
        // run whose beat stands still for long enough holds nothing.
        {"br_runs", MS, 16,
         {
             {"id", "BIGINT NOT NULL"},
             {"computer", "VARCHAR(60)"},
             {"pid", "INTEGER"},
             {"started", "TIMESTAMP DEFAULT CURRENT_TIMESTAMP"},
             {"alive", "TIMESTAMP"},
             // Raised by the run at every beat: a reader that sees it stand
             // still for long enough on its own clock counts the run gone
             // (`alive` is only shown: the server's clock may step).
             {"beat", "BIGINT DEFAULT 0", MS, 17},
             // What the readers saw of the beat, kept here so that a reader
             // that starts again goes on from it: the beat last seen, how
             // many beats of the counting reader (`watcher`, its beat then
             // `watchbeat`) it has stood still since, counted by one reader
             // at a time.
             {"seenbeat", "BIGINT", MS, 18},
             {"still", "INTEGER DEFAULT 0", MS, 18},
             {"watcher", "BIGINT", MS, 18},
             {"watchbeat", "BIGINT", MS, 18},
         },
         {"primary key (id)"}},

        {"br_forwards", MS, 1,
         {
             {"id", "INTEGER NOT NULL"},
             {"criteria", "VARCHAR(100)"},
             {"recipient", "VARCHAR(1000)"},
             {"format", "INTEGER"},
         },
         {"primary key (id)"}},

        {"br_terms", MS, 1,
         {
             {"id", "VARCHAR(30) NOT NULL"},
             {"tel", "VARCHAR(30)"},
             {"roles", "SMALLINT DEFAULT 255"},
             {"lastconn", "TIMESTAMP"},
         },
         {"primary key (id)"}},

        // ---- Tables of the other guard-tour system (KORSEC) ----
        // Created only when missing. KORMANT gets an empty buttons table so
        // that an unknown beacon is looked up without a query error.
        {"buttons", MS, 1,
         {
             {"code", "BIGINT NOT NULL"},
             {"client", "INTEGER"},
             {"name", "VARCHAR(60)"},
             {"type", "VARCHAR(10)"},
             {"main", "CHAR(1)"},
             {"ordered", "CHAR(1)"},
             {"incidtype", "INTEGER"},
             {"inspparam", "INTEGER"},
             {"task", "VARCHAR(60)"},
             {"durctrl", "CHAR(1)"},
             {"mindur", "INTEGER"},
             {"maxdur", "INTEGER"},
             {"family", "INTEGER"},
         },
         {"primary key (code)"}},

        // No key: a round may pass the same point more than once.
        {"patrolbtns", S, 1,
         {
             {"code", "BIGINT"},
             {"button", "BIGINT"},
             {"iorder", "INTEGER"},
             {"task", "VARCHAR(60)"},
         },
         {}},

        {"guards", S, 1,
         {
             {"code", "INTEGER NOT NULL"},
             {"name", "VARCHAR(60)"},
             {"tel1", "VARCHAR(20)"},
             {"mobile", "VARCHAR(20)"},
             {"disabled", "DBOOL"},
         },
         {"primary key (code)"}},

        {"localclients", S, 1,
         {
             {"code", "INTEGER"},
             {"name", "VARCHAR(60)"},
             {"email", "VARCHAR(100)"},
         },
         {}},

        {"compprofs", S, 1,
         {
             {"code", "INTEGER NOT NULL"},
             {"name", "VARCHAR(60)"},
             {"logo", "BLOB SUB_TYPE 0"},
             {"logosett", "INTEGER"},
         },
         {"primary key (code)"}},
    };
    return lista;
}

const std::vector<Generador>& Generadores()
{
    // All start at 0, so the first key is 1. Each feeds its table's key
    // through a BEFORE INSERT trigger that acts only when the key is NULL.
    static const std::vector<Generador> lista = {
        {"GEN_CLIENTS_ID", MS},
        {"GEN_WORKERS_ID", M},
        {"GEN_CONTRACTS_ID", M},
        {"GEN_SERV_ID", M},
        {"GEN_SERVICE_ID", MS},
        {"GEN_CAPS_ID", MS},
        {"GEN_ZONES_ID", M},
        {"GEN_BREAKS_ID", M},
        {"GEN_TURNS_ID", M},
        {"GEN_CLIENTCONTACTS_ID", MS},
        {"GEN_CLIENTDOCS_ID", M},
        {"GEN_BR_EVENTS_ID", MS},
        {"GEN_BR_QUEUE_ID", MS},
        {"GEN_BR_FORWARDS_ID", MS},
    };
    return lista;
}

const std::vector<Indice>& Indices()
{
    // Columns that carry a foreign key (contrdet.contract, contrdet.service,
    // turndet.turn, workerturns.turn, breakbuttons.break) already have the
    // key's own index and get no second one.
    static const std::vector<Indice> lista = {
        {"IX_CAPS_FLAG", "create index IX_CAPS_FLAG on caps (flag)"},

        {"IX_HCAPS_ID", "create index IX_HCAPS_ID on hcaps (id)"},
        {"IX_HCAPS_LOCALDT", "create index IX_HCAPS_LOCALDT on hcaps (localdatetime)"},
        {"IX_HCAPS_BUTTON_LDT", "create index IX_HCAPS_BUTTON_LDT on hcaps (button, localdatetime)"},
        {"IX_HCAPS_READER_LDT", "create index IX_HCAPS_READER_LDT on hcaps (reader, localdatetime)"},

        {"IX_CLIENTS_NAME", "create index IX_CLIENTS_NAME on clients (name)"},
        {"IX_CLIENTS_BRCODE", "create index IX_CLIENTS_BRCODE on clients (brcode)"},
        {"IX_CLIENTS_ALTCODE", "create index IX_CLIENTS_ALTCODE on clients (altcode)", M},
        {"IX_CLIENTS_ZONE", "create index IX_CLIENTS_ZONE on clients (zone)"},
        // Every order of the clients window, both ways, ties settled by the
        // code: the list reads the screenful after or before a client (and
        // the last one) by walking one of these from that client's key,
        // however far down the table it is.
        {"IX_CLIENTS_CODE_DESC", "create descending index IX_CLIENTS_CODE_DESC on clients (code)", M, 18},
        {"IX_CLIENTS_NAME_CODE", "create index IX_CLIENTS_NAME_CODE on clients (name, code)", M, 18},
        {"IX_CLIENTS_NAME_CODE_DESC", "create descending index IX_CLIENTS_NAME_CODE_DESC on clients (name, code)", M, 18},
        {"IX_CLIENTS_CREATED", "create index IX_CLIENTS_CREATED on clients (created, name, code)", M, 18},
        {"IX_CLIENTS_CREATED_DESC", "create descending index IX_CLIENTS_CREATED_DESC on clients (created, name, code)", M, 18},
        {"IX_CLIENTS_ZONE_NAME", "create index IX_CLIENTS_ZONE_NAME on clients (zone, name, code)", M, 18},
        {"IX_CLIENTS_ZONE_NAME_DESC", "create descending index IX_CLIENTS_ZONE_NAME_DESC on clients (zone, name, code)", M, 18},
        {"IX_CLIENTS_ALTCODE_NAME", "create index IX_CLIENTS_ALTCODE_NAME on clients (altcode, name, code)", M, 18},
        {"IX_CLIENTS_ALTCODE_NAME_DESC", "create descending index IX_CLIENTS_ALTCODE_NAME_DESC on clients (altcode, name, code)", M, 18},
        // The name typed in a search, in any case, from its first letters.
        {"IX_CLIENTS_NAME_UPPER", "create index IX_CLIENTS_NAME_UPPER on clients computed by (upper(name))", M, 18},
        // The few clients whose contract flag may be stale: those marked.
        {"IX_CLIENTS_HASCONTR", "create index IX_CLIENTS_HASCONTR on clients (hascontr)", M, 18},
        // The search by province, listed by name: read from the first client
        // of that province on, not by walking every client in name order.
        {"IX_CLIENTS_STATE_NAME", "create index IX_CLIENTS_STATE_NAME on clients (state, name)", M, 19},

        {"IX_CLIENTCONTACTS_CLIENT", "create index IX_CLIENTCONTACTS_CLIENT on clientcontacts (client)"},
        {"IX_CLIENTDOCS_CLIENT", "create index IX_CLIENTDOCS_CLIENT on clientdocs (client)", M},

        {"IX_CITIES_NAME", "create index IX_CITIES_NAME on cities (name)", M},
        {"IX_STATES_NAME", "create index IX_STATES_NAME on states (name)", M},

        {"IX_CALENDAR_CDATE", "create index IX_CALENDAR_CDATE on calendar (cdate)", M},
        {"IX_CALENDAR_CYEAR_TYPE", "create index IX_CALENDAR_CYEAR_TYPE on calendar (cyear, type)", M},
        {"IX_CALENDAR_CLIENT", "create index IX_CALENDAR_CLIENT on calendar (client)", M},
        {"IX_CALENDAR_WORKER", "create index IX_CALENDAR_WORKER on calendar (worker)", M},

        {"IX_WORKERS_NAME", "create index IX_WORKERS_NAME on workers (name)", M},
        {"IX_WORKERSFPS_WORKER", "create index IX_WORKERSFPS_WORKER on workersfps (worker)", M},

        {"IX_ASSIGNS_BUTTON_DTINI", "create index IX_ASSIGNS_BUTTON_DTINI on assigns (button, dtini)", M},
        {"IX_ASSIGNS_CLIENT_DTINI", "create index IX_ASSIGNS_CLIENT_DTINI on assigns (client, dtini)", M},
        {"IX_ASSIGNS_WORKER_DTINI", "create index IX_ASSIGNS_WORKER_DTINI on assigns (worker, dtini)", M},

        {"IX_SERVICEBUTTONS_BUTTON", "create index IX_SERVICEBUTTONS_BUTTON on servicebuttons (button)", M},

        {"IX_CONTRACTS_CLIENT", "create index IX_CONTRACTS_CLIENT on contracts (client)", M},
        {"IX_CONTRACTS_DEND", "create index IX_CONTRACTS_DEND on contracts (dend)", M},
        {"IX_CONTRDET_WORKER", "create index IX_CONTRDET_WORKER on contrdet (worker)", M},

        {"IX_TURNDET_TURN_HINI", "create index IX_TURNDET_TURN_HINI on turndet (turn, hini)", M},

        {"IX_JOURNEYHIS_ORIG_DEST", "create index IX_JOURNEYHIS_ORIG_DEST on journeyhis (orig, dest)", M},

        {"IX_BR_SERVICES_CLIENT", "create index IX_BR_SERVICES_CLIENT on br_services (client)"},
        {"IX_BR_SERVICES_DAYSGROUP", "create index IX_BR_SERVICES_DAYSGROUP on br_services (daysgroup)"},
        {"IX_BR_SERVICES_BRCODE", "create index IX_BR_SERVICES_BRCODE on br_services (brcode)"},

        {"IX_BR_TELS_SERVICE", "create index IX_BR_TELS_SERVICE on br_tels (service)"},
        {"IX_BR_TELS_TEL", "create index IX_BR_TELS_TEL on br_tels (tel)"},

        {"IX_BR_BUTTONS_BUTTON", "create index IX_BR_BUTTONS_BUTTON on br_buttons (button)"},

        {"IX_BR_OPS_SERVICE", "create index IX_BR_OPS_SERVICE on br_ops (service)", M},
        {"IX_BR_OPS_OP", "create index IX_BR_OPS_OP on br_ops (op)", M},

        {"IX_BR_HIST_CDATE", "create index IX_BR_HIST_CDATE on br_hist (cdate)"},
        {"IX_BR_HIST_CLIENT", "create index IX_BR_HIST_CLIENT on br_hist (client)"},

        {"IX_BR_EVENTS_DATETIME", "create index IX_BR_EVENTS_DATETIME on br_events (datetime)"},
        {"IX_BR_EVENTS_SERVICE_DT", "create index IX_BR_EVENTS_SERVICE_DT on br_events (service, datetime)"},

        {"IX_BR_QUEUE_BUSY_TYPE", "create index IX_BR_QUEUE_BUSY_TYPE on br_queue (busy, type)"},
        {"IX_BR_QUEUE_DATETIME", "create index IX_BR_QUEUE_DATETIME on br_queue (datetime)"},
        {"IX_BR_QUEUE_SERVICE", "create index IX_BR_QUEUE_SERVICE on br_queue (service)"},

        {"IX_BR_FORWARDS_CRITERIA", "create index IX_BR_FORWARDS_CRITERIA on br_forwards (criteria)"},

        {"IX_BUTTONS_CLIENT", "create index IX_BUTTONS_CLIENT on buttons (client)"},
        {"IX_PATROLBTNS_CODE", "create index IX_PATROLBTNS_CODE on patrolbtns (code)", S},
        {"IX_LOCALCLIENTS_CODE", "create index IX_LOCALCLIENTS_CODE on localclients (code)", S},
    };
    return lista;
}

}  // namespace quorvex
