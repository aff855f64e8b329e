// The service-history PDF, the end-of-service report of the control cycle and
// the daily client reports on a real KORSEC database: the PDFs are read back
// with pdftotext, the queued e-mails go through the e-mail thread's queue
// check to aiosmtpd on 127.0.0.1. Every report time comes from an injected
// clock, so nothing depends on the time of the run.
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/engine/ciclo_historico.h"
#include "korcentral/engine/ciclo_servicios.h"
#include "korcentral/engine/correo_central.h"
#include "korcentral/engine/gestor_hilos.h"
#include "korcentral/engine/hilo_email.h"
#include "korcentral/engine/hilo_informes.h"
#include "korcentral/engine/informe_fin_servicio.h"
#include "korcentral/engine/pdf_historial_servicio.h"
#include "platform/mime.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/tiempo.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/servidor_smtp_prueba.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QThread>

#include <gtest/gtest.h>

namespace central {

namespace {

const QDate kDia(2026, 3, 10);   // a Tuesday

QDateTime infA(const QDate& d, int h, int m = 0, int s = 0) { return FechaHora(d, QTime(h, m, s)); }

QString infTextoPdf(const QString& pdf)
{
    QProcess p;
    p.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    if (!p.waitForFinished(30000))
        return {};
    return QString::fromUtf8(p.readAllStandardOutput());
}

// The non-empty lines of a PDF's text.
QStringList infLineasPdf(const QString& pdf)
{
    QStringList r;
    for (const QString& l : infTextoPdf(pdf).split(QLatin1Char('\n')))
        if (!l.trimmed().isEmpty())
            r << l.trimmed();
    return r;
}

}  // namespace

class InformesCentral : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        ConBaseDatos::SetUp();
        if (HasFatalFailure())
            return;
        prueba::CerrarConexiones({kConexionPrincipal});
        ruta_ = tmp_.path() + QStringLiteral("/korsec.fdb");
        prueba::CopiarBaseDatos(ruta_, quorvex::S);
        QString error;
        ASSERT_TRUE(AbrirConexionFB(kConexionPrincipal, ruta_, error)) << error.toStdString();
        enlace_datos = true;
        cerrando_programa = false;
        SalidasAlertaMantenimiento() = {};
        titulo_aplicacion = QStringLiteral("Brenvia");
        gsm_ = tmp_.path() + QStringLiteral("/gsm/");
        QDir().mkpath(gsm_);
        ajustes_central = {};
        ajustes_central.ruta_gsm = gsm_;
        ajustes_central.smtp_servidor = QStringLiteral("127.0.0.1");
        ajustes_central.smtp_cuenta = QStringLiteral("central@korvanel.es");
        PublicarAjustes();
        OpcionesCorreoCentral() = {};
        OpcionesCorreoCentral().esperaAdjuntoMs = 0;
        OpcionesCorreoCentral().segundosConexion = 3;
        dirExportAntes_ = dir_export;
    }
    void TearDown() override
    {
        dir_export = dirExportAntes_;
        smtp_.parar();
        OpcionesCorreoCentral() = {};
        ajustes_central = {};
        PublicarAjustes();
        enlace_datos = false;
        ConBaseDatos::TearDown();
    }

    void Sql(const QString& sql, const QVariantList& v = {})
    {
        Transaccion t(db());
        Ejecutar(db(), sql, v);
        t.confirmar();
    }
    QVariant Valor(const QString& sql, const QVariantList& v = {}) { return ValorUnico(db(), sql, v); }
    QStringList Eventos(int tipo)
    {
        QStringList r;
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select event from br_events where type = ? order by id"), {tipo});
        while (Siguiente(q))
            r << TextoBD(q.value(0));
        return r;
    }
    // A history row of a service day; no first contact when `contactos` is 0.
    void Historia(int servicio, int cliente, const QDate& dia, const QString& nombre, QTime hini, QTime hend,
                  const QDateTime& primero = {}, const QDateTime& ultimo = {}, int contactos = 0)
    {
        Sql(QStringLiteral("insert into br_hist (service, cdate, op, client, servname, clientname, hini, hend, elap, "
                           "contactcount, alertcount, icm, fcm, excal, controlstart, firstcontact, lastcontact) "
                           "values (?, ?, 0, ?, ?, 'Almacenes Sur', ?, ?, 8, ?, 0, 5, 5, 'F', ?, ?, ?)"),
            {servicio, dia, cliente, nombre, hini, hend, contactos, FechaHora(dia, hini),
             primero.isValid() ? QVariant(primero) : QVariant(QMetaType(QMetaType::QDateTime)),
             ultimo.isValid() ? QVariant(ultimo) : QVariant(QMetaType(QMetaType::QDateTime))});
    }
    void Contacto(int servicio, const QDateTime& cuando, const QString& tel, int tipo = 2)
    {
        Sql(QStringLiteral("insert into br_events (datetime, client, service, type, event, tel) values (?, 7, ?, ?, 'c', ?)"),
            {cuando, servicio, tipo, tel});
    }
    // Sends the queued e-mails to the SMTP sink.
    void EnviarCola()
    {
        if (!smtp_.puerto()) {
            ASSERT_TRUE(smtp_.iniciar());
            ajustes_central.smtp_puerto = QString::number(smtp_.puerto());
            PublicarAjustes();
        }
        OpcionesColaEmails op;
        op.esperaFicheroMs = 0;
        ASSERT_TRUE(CompruebaColaEmails(db(), *Ajustes(), op));
    }
    QStringList Exportados() { return QDir(gsm_ + QStringLiteral("Export")).entryList({QStringLiteral("*.pdf")}, QDir::Files, QDir::Name); }

    QString gsm_;
    QString dirExportAntes_;
    ServidorSmtpPrueba smtp_;
};

// Two service days of a service: the day with three contacts lists them in
// time order with its count, the day without contacts says so and has no
// final control, list heading, lines or count. Events of other types, of
// another service or outside the contact margins are not contacts.
TEST_F(InformesCentral, HistorialPorGruposDeDiaYContactos)
{
    const QDate d1 = kDia.addDays(-1);
    Historia(7, 7, d1, QStringLiteral("Ronda Norte"), QTime(8, 0), QTime(16, 0), infA(d1, 8, 2), infA(d1, 15, 58), 3);
    Historia(7, 7, kDia, QStringLiteral("Ronda Norte"), QTime(8, 0), QTime(16, 0));
    Contacto(7, infA(d1, 12, 0), QStringLiteral("600000002"));
    Contacto(7, infA(d1, 8, 2), QStringLiteral("600000001"), 1);
    Contacto(7, infA(d1, 15, 58), QStringLiteral("600000003"), 6);
    Contacto(7, infA(d1, 13, 0), QStringLiteral("600000009"), 12);   // a request, not a contact
    Contacto(8, infA(d1, 13, 0), QStringLiteral("600000008"));       // another service
    Contacto(7, infA(d1, 16, 30), QStringLiteral("600000007"));      // past the end margin

    TFormPDF pdf(db(), 0);
    pdf.label_titulo = QStringLiteral("Historial");
    pdf.NombreFicheroPdf = gsm_ + QStringLiteral("h.pdf");
    pdf.Abrir(QStringLiteral("a.service = ?"), {7});
    ASSERT_TRUE(pdf.ExportarPDF());
    const QStringList l = infLineasPdf(pdf.NombreFicheroPdf);
    const QString f1 = d1.toString(QStringLiteral("dd/MM/yy"));
    const QStringList esperadas = {
        QStringLiteral("Servicio: Ronda Norte (%1)").arg(f1),
        QStringLiteral("Control inicial: %1 08:02").arg(f1),
        QStringLiteral("Control final: %1 15:58").arg(f1),
        QStringLiteral("Relación de controles realizados durante el servicio:"),
        QStringLiteral("Contacto a las %1 08:02 desde el teléfono 600000001").arg(f1),
        QStringLiteral("Contacto a las %1 12:00 desde el teléfono 600000002").arg(f1),
        QStringLiteral("Contacto a las %1 15:58 desde el teléfono 600000003").arg(f1),
        QStringLiteral("3 contactos"),
        QStringLiteral("Servicio: Ronda Norte (%1)").arg(kDia.toString(QStringLiteral("dd/MM/yy"))),
        QStringLiteral("No ha habido contactos durante el servicio."),
    };
    int desde = l.indexOf(esperadas.first());
    ASSERT_GE(desde, 0) << l.join('\n').toStdString();
    EXPECT_EQ(l.mid(desde, esperadas.size()), esperadas) << l.join('\n').toStdString();
    EXPECT_TRUE(l.contains(QStringLiteral("CENTRO DE CONTROL")));
    EXPECT_TRUE(l.contains(QStringLiteral("Historial")));
    EXPECT_EQ(l.filter(QStringLiteral("Control final")).size(), 1);
    EXPECT_EQ(l.filter(QStringLiteral("600000009")).size() + l.filter(QStringLiteral("600000008")).size()
                  + l.filter(QStringLiteral("600000007")).size(),
              0);
}

// The export never overwrites a file; when the PDF cannot be written it
// tries three times, half a second apart, and reports no file.
TEST_F(InformesCentral, ExportarNoSobrescribeYReintentaTresVeces)
{
    Historia(7, 7, kDia, QStringLiteral("Ronda"), QTime(8, 0), QTime(16, 0));
    TFormPDF pdf(db(), 0);
    pdf.Abrir(QStringLiteral("a.service = ?"), {7});
    ASSERT_EQ(pdf.Filas().size(), 1u);
    pdf.NombreFicheroPdf = gsm_ + QStringLiteral("existe.pdf");
    QFile f(pdf.NombreFicheroPdf);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("antes");
    f.close();
    EXPECT_TRUE(pdf.ExportarPDF());
    QFile g(pdf.NombreFicheroPdf);
    ASSERT_TRUE(g.open(QIODevice::ReadOnly));
    EXPECT_EQ(g.readAll(), QByteArray("antes"));

    pdf.NombreFicheroPdf = gsm_ + QStringLiteral("no/hay/carpeta.pdf");
    QElapsedTimer t;
    t.start();
    EXPECT_FALSE(pdf.ExportarPDF());
    EXPECT_GE(t.elapsed(), 1400);
    EXPECT_FALSE(pdf.UltimoError().isEmpty());
}

// The end report of a service past its end and margin: its PDF in Export/,
// a type-4 row that the e-mail thread sends with the PDF attached, event -3,
// `endreportsent` and `controlend`. Before the margin nothing happens.
TEST_F(InformesCentral, InformeFinDeServicioEnviadoYMarcado)
{
    const int servicio = 31;
    Historia(servicio, 7, kDia, QStringLiteral("Ronda: Norte/Sur"), QTime(8, 0), QTime(16, 0), infA(kDia, 8, 1),
             infA(kDia, 12, 30), 2);
    Contacto(servicio, infA(kDia, 8, 1), QStringLiteral("600000001"), 1);
    Contacto(servicio, infA(kDia, 12, 30), QStringLiteral("600000002"));
    Sql(QStringLiteral("insert into br_control (service, cdate, status) values (?, ?, 1)"), {servicio, kDia});

    FilaServicio s;
    s.servicio = servicio;
    s.cliente = 7;
    s.wday = kDia.dayOfWeek();
    s.hini = QTime(8, 0);
    s.hend = QTime(16, 0);
    s.servname = QStringLiteral("Ronda: Norte/Sur");
    s.clientname = QStringLiteral("Almacenes Sur");
    s.endreport = true;
    s.endrecipients = QStringLiteral("jefe@cliente.es");
    s.timestatus = 2;
    QDateTime reloj = infA(kDia, 16, 4);   // within the 5-minute end margin
    auto paso = [&] {
        EntornoCiclo e;
        e.db = db();
        e.ahora = [&] { return reloj; };
        TCicloServicios ciclo(std::move(e));
        FilaControl c = ciclo.LeerControl(servicio).value_or(FilaControl{});
        PasoInformeFinServicio(ciclo, s, c);
    };
    paso();
    EXPECT_TRUE(Exportados().isEmpty());
    reloj = infA(kDia, 16, 6);
    dir_export = QStringLiteral("/ventana/");
    paso();
    EXPECT_EQ(dir_export, QStringLiteral("/ventana/")) << "the window's folder is the window's";
    const QString nombre = QStringLiteral("20260310-160600_Informe de fin de servicio_Ronda_ Norte_Sur.pdf");
    ASSERT_EQ(Exportados(), QStringList{nombre});
    EXPECT_TRUE(BooleanoBD(Valor(QStringLiteral("select endreportsent from br_control where service = ?"), {servicio})));
    EXPECT_EQ(FechaHoraBD(Valor(QStringLiteral("select controlend from br_hist where service = ?"), {servicio})),
              reloj);
    EXPECT_EQ(Eventos(TipoEvento::Informacion),
              QStringList{QStringLiteral("Enviado informe de fin de servicio Ronda: Norte/Sur a jefe@cliente.es")});
    const QString fichero = gsm_ + QStringLiteral("Export/") + nombre;
    EXPECT_EQ(Valor(QStringLiteral("select count(*) from br_queue where type = 4 and email = ? and rfile = ? and service = ?"),
                    {s.endrecipients, fichero, servicio})
                  .toInt(),
              1);
    const QStringList l = infLineasPdf(fichero);
    EXPECT_TRUE(l.contains(QStringLiteral("Informe de fin de servicio"))) << l.join('\n').toStdString();
    EXPECT_TRUE(l.contains(QStringLiteral("Contacto a las 10/03/26 12:30 desde el teléfono 600000002")));
    EXPECT_TRUE(l.contains(QStringLiteral("2 contactos")));

    // Marked: the next cycle sends nothing more.
    reloj = infA(kDia, 16, 20);
    paso();
    EXPECT_EQ(Exportados().size(), 1);

    EnviarCola();
    ASSERT_TRUE(smtp_.esperarMensajes(1));
    const QByteArray m = smtp_.mensajes().first();
    EXPECT_TRUE(LeerCabeceraCorreo(m).asunto.contains(QStringLiteral("Informe de fin de servicio")));
    const QList<AdjuntoCorreo> adj = LeerAdjuntosCorreo(m);
    ASSERT_EQ(adj.size(), 1);
    EXPECT_EQ(adj[0].nombre, nombre);
    EXPECT_TRUE(adj[0].datos.startsWith("%PDF"));
}

// A report that cannot be made is not marked and is tried again: an
// unusable export folder (its -99 text names the folder), and a day without
// history rows. Once the folder is usable the next cycle sends and marks it.
TEST_F(InformesCentral, InformeFinDeServicioFallidoSeReintenta)
{
    const int servicio = 32;
    Sql(QStringLiteral("insert into br_control (service, cdate, status) values (?, ?, 1)"), {servicio, kDia});
    FilaServicio s;
    s.servicio = servicio;
    s.cliente = 7;
    s.hini = QTime(8, 0);
    s.hend = QTime(16, 0);
    s.servname = QStringLiteral("Ronda");
    s.clientname = QStringLiteral("Almacenes Sur");
    s.endreport = true;
    s.endrecipients = QStringLiteral("jefe@cliente.es");
    s.timestatus = 2;
    QDateTime reloj = infA(kDia, 17, 0);
    auto paso = [&] {
        EntornoCiclo e;
        e.db = db();
        e.ahora = [&] { return reloj; };
        TCicloServicios ciclo(std::move(e));
        FilaControl c = ciclo.LeerControl(servicio).value_or(FilaControl{});
        c.cdate = kDia;
        PasoInformeFinServicio(ciclo, s, c);
    };
    auto marcado = [&] {
        return BooleanoBD(Valor(QStringLiteral("select endreportsent from br_control where service = ?"), {servicio}));
    };

    // The capture folder is a file: no Export/ folder can be made below it.
    const QString ocupado = tmp_.path() + QStringLiteral("/ocupado");
    QFile f(ocupado);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ajustes_central.ruta_gsm = ocupado;
    PublicarAjustes();
    paso();
    reloj = reloj.addSecs(60);
    paso();
    const QString sinCarpeta = QStringLiteral(
        "No existe, y no se ha podido crear la carpeta para la exportación de ficheros en \"%1/Export/\"").arg(ocupado);
    EXPECT_EQ(Eventos(TipoEvento::FalloTecnico), (QStringList{sinCarpeta, sinCarpeta}));
    EXPECT_FALSE(marcado());

    // Usable folder, but no history row: no PDF, no mark, one -99 per try.
    ajustes_central.ruta_gsm = gsm_;
    PublicarAjustes();
    Sql(QStringLiteral("delete from br_events"));
    paso();
    EXPECT_EQ(Eventos(TipoEvento::FalloTecnico),
              QStringList{QStringLiteral("No se ha podido enviar el informe de fin de servicio Ronda a jefe@cliente.es. "
                                         "Se intentará de nuevo.")});
    EXPECT_FALSE(marcado());
    EXPECT_TRUE(Valor(QStringLiteral("select count(*) from br_queue")).toInt() == 0);

    Historia(servicio, 7, kDia, QStringLiteral("Ronda"), QTime(8, 0), QTime(16, 0));
    paso();
    EXPECT_TRUE(marcado());
    EXPECT_EQ(Eventos(TipoEvento::Informacion).size(), 1);
    EXPECT_EQ(Valor(QStringLiteral("select count(*) from br_queue where type = 4")).toInt(), 1);
}

// A service that does not ask for the report, or has no end recipients (or
// only blanks), gets no report past its end: no file, no row, no event, and
// neither `endreportsent` nor `controlend` is written.
TEST_F(InformesCentral, InformeFinDeServicioSoloConPeticionYDestinatarios)
{
    struct Caso {
        const char* nombre;
        bool endreport;
        const char* destinatarios;
    };
    const Caso casos[] = {{"sin destinatarios", true, ""}, {"solo blancos", true, "   "}, {"sin peticion", false, "jefe@cliente.es"}};
    int servicio = 40;
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nombre);
        ++servicio;
        Historia(servicio, 7, kDia, QStringLiteral("Ronda"), QTime(8, 0), QTime(16, 0));
        Sql(QStringLiteral("insert into br_control (service, cdate, status) values (?, ?, 1)"), {servicio, kDia});
        FilaServicio s;
        s.servicio = servicio;
        s.cliente = 7;
        s.hini = QTime(8, 0);
        s.hend = QTime(16, 0);
        s.servname = QStringLiteral("Ronda");
        s.endreport = k.endreport;
        s.endrecipients = QString::fromLatin1(k.destinatarios);
        s.timestatus = 2;
        EntornoCiclo e;
        e.db = db();
        e.ahora = [] { return infA(kDia, 23, 0); };
        TCicloServicios ciclo(std::move(e));
        FilaControl c = ciclo.LeerControl(servicio).value_or(FilaControl{});
        c.cdate = kDia;
        PasoInformeFinServicio(ciclo, s, c);
        EXPECT_FALSE(BooleanoBD(Valor(QStringLiteral("select endreportsent from br_control where service = ?"), {servicio})));
        EXPECT_TRUE(Valor(QStringLiteral("select controlend from br_hist where service = ?"), {servicio}).isNull());
    }
    EXPECT_TRUE(Exportados().isEmpty());
    EXPECT_EQ(Valor(QStringLiteral("select count(*) from br_queue")).toInt(), 0);
    EXPECT_EQ(Valor(QStringLiteral("select count(*) from br_events")).toInt(), 0);
}

// Two reports with one name in one second get "(2)" and "(3)"; names are
// made fit for a file; the e-mail body names the service and the client.
TEST_F(InformesCentral, NombresDeFicheroYCuerpo)
{
    const QString carpeta = gsm_;
    const QDateTime t = infA(kDia, 7, 0, 30);
    QStringList nombres;
    for (int i = 0; i < 3; ++i) {
        const QString n = FicheroInformeDiario(carpeta, QStringLiteral("Bar \"Pepe\": 1/2"), t);
        QFile f(n);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << n.toStdString();
        nombres << QFileInfo(n).fileName();
    }
    EXPECT_EQ(nombres, (QStringList{QStringLiteral("20260310-070030_Informe diario de servicios_Bar Pepe_ 1_2.pdf"),
                                    QStringLiteral("20260310-070030_Informe diario de servicios_Bar Pepe_ 1_2(2).pdf"),
                                    QStringLiteral("20260310-070030_Informe diario de servicios_Bar Pepe_ 1_2(3).pdf")}));
    const QString a = FicheroInformeFinServicio(carpeta, QStringLiteral("Ronda"), t);
    QFile(a).open(QIODevice::WriteOnly);
    EXPECT_TRUE(FicheroInformeFinServicio(carpeta, QStringLiteral("Ronda"), t).endsWith(QStringLiteral("Ronda(2).pdf")));
    EXPECT_EQ(CuerpoInformeFinServicio(QStringLiteral("Ronda"), QStringLiteral("Almacenes Sur"), t),
              QStringLiteral("Informe de fin de servicio:\r\n\"Ronda\" en cliente \"Almacenes Sur\"\r\n"
                             "(Ver fichero adjunto)\r\n\r\n10/03/2026 07:00:30"));
}

class InformesDiarios : public InformesCentral {
protected:
    void Cliente(int code, const QString& nombre, const QString& disabled, const QString& rep, QTime hora,
                 const QDateTime& ultimo = {})
    {
        Sql(QStringLiteral("insert into clients (code, name, disabled, brdayrep, brdaytime, brdayrecip, brdaylast) "
                           "values (?, ?, ?, ?, ?, ?, ?)"),
            {code, nombre, disabled, rep, hora, QStringLiteral("informes%1@cliente.es").arg(code),
             ultimo.isValid() ? QVariant(ultimo) : QVariant(QMetaType(QMetaType::QDateTime))});
    }
    bool Comprobar(const QDateTime& ahora)
    {
        EntornoInformes e;
        e.db = db();
        e.ahora = [ahora] { return ahora; };
        return ComprobarInformes(e);
    }
    QDateTime Ultimo(int code) { return FechaHoraBD(Valor(QStringLiteral("select brdaylast from clients where code = ?"), {code})); }
};

// A client with its report at 07:00 and no previous one, looked at 07:00:30,
// gets the service days that ended since 07:00 of the day before (a night
// service that ended this morning included, one of two days ago not); a
// minute later it is no longer due. Disabled clients and clients that do not
// want the report never get one; a client without service days stays due.
TEST_F(InformesDiarios, InformeDelDiaYSuVencimiento)
{
    const QDate ayer = kDia.addDays(-1);
    Cliente(1, QStringLiteral("Almacenes Sur"), QStringLiteral("F"), QStringLiteral("T"), QTime(7, 0));
    Cliente(2, QStringLiteral("De baja"), QStringLiteral("T"), QStringLiteral("T"), QTime(7, 0));
    Cliente(3, QStringLiteral("Sin informe"), QStringLiteral("F"), QStringLiteral("F"), QTime(7, 0));
    Cliente(4, QStringLiteral("Sin servicios"), QStringLiteral("F"), QStringLiteral("T"), QTime(6, 0));
    Cliente(5, QStringLiteral("Más tarde"), QStringLiteral("F"), QStringLiteral("T"), QTime(9, 0));
    Historia(11, 1, ayer, QStringLiteral("Tarde"), QTime(12, 0), QTime(20, 0), infA(ayer, 12, 5), infA(ayer, 19, 55), 1);
    Contacto(11, infA(ayer, 19, 55), QStringLiteral("600000011"));
    Historia(12, 1, ayer, QStringLiteral("Noche"), QTime(22, 0), QTime(6, 0));
    Historia(13, 1, kDia.addDays(-2), QStringLiteral("Anteayer"), QTime(8, 0), QTime(16, 0));
    for (int c : {2, 3})
        Historia(20 + c, c, ayer, QStringLiteral("Ajeno"), QTime(8, 0), QTime(16, 0));
    dir_export = QStringLiteral("/ventana/");

    const QDateTime ahora = infA(kDia, 7, 0, 30);
    EXPECT_TRUE(Comprobar(ahora));
    EXPECT_EQ(dir_export, QStringLiteral("/ventana/"));
    const QString nombre = QStringLiteral("20260310-070030_Informe diario de servicios_Almacenes Sur.pdf");
    ASSERT_EQ(Exportados(), QStringList{nombre});
    EXPECT_EQ(Ultimo(1), ahora);
    for (int c : {2, 3, 4, 5})
        EXPECT_FALSE(Ultimo(c).isValid()) << c;
    EXPECT_EQ(Eventos(TipoEvento::Informacion),
              QStringList{QStringLiteral("Enviado informe diario del centro Almacenes Sur a informes1@cliente.es")});
    EXPECT_EQ(Valor(QStringLiteral("select tel from br_events where type = -3")).toString(),
              QStringLiteral("informes1@cliente.es"));
    const QString fichero = gsm_ + QStringLiteral("Export/") + nombre;
    const QStringList l = infLineasPdf(fichero);
    EXPECT_TRUE(l.contains(QStringLiteral("Informe diario de servicios"))) << l.join('\n').toStdString();
    EXPECT_TRUE(l.contains(QStringLiteral("en el centro Almacenes Sur")));
    EXPECT_EQ(l.filter(QStringLiteral("correspondiente al ")).size(), 1);
    EXPECT_TRUE(l.filter(QStringLiteral("correspondiente al ")).value(0).endsWith(QStringLiteral(" 10/03/2026")));
    EXPECT_TRUE(l.contains(QStringLiteral("Servicio: Tarde (09/03/26)")));
    EXPECT_TRUE(l.contains(QStringLiteral("Servicio: Noche (09/03/26)")));
    EXPECT_FALSE(l.join('\n').contains(QStringLiteral("Anteayer")));
    EXPECT_FALSE(l.join('\n').contains(QStringLiteral("Ajeno")));
    const QString mensaje = Valor(QStringLiteral("select message from br_queue where type = 4 and rfile = ?"), {fichero}).toString();
    EXPECT_TRUE(mensaje.startsWith(QStringLiteral("«Informe diario de servicios»Informe diario de servicios\r\nen el centro "
                                                  "Almacenes Sur\r\ncorrespondiente al 10/03/26\r\n(Ver fichero adjunto)")))
        << mensaje.toStdString();

    // A minute later: nothing due but the client without service days,
    // which is looked at again and still gets nothing.
    EXPECT_FALSE(Comprobar(ahora.addSecs(60)));
    EXPECT_EQ(Exportados().size(), 1);
    EXPECT_FALSE(Ultimo(4).isValid());

    EnviarCola();
    ASSERT_TRUE(smtp_.esperarMensajes(1));
    const QByteArray m = smtp_.mensajes().first();
    EXPECT_EQ(LeerCabeceraCorreo(m).asunto.contains(QStringLiteral("Informe diario de servicios")), true);
    const QList<AdjuntoCorreo> adj = LeerAdjuntosCorreo(m);
    ASSERT_EQ(adj.size(), 1);
    EXPECT_EQ(adj[0].nombre, nombre);
}

// The period starts at the previous report; an unusable export folder
// writes -99 and leaves the client due.
TEST_F(InformesDiarios, DesdeElInformeAnteriorYCarpetaInutilizable)
{
    const QDate ayer = kDia.addDays(-1);
    Cliente(1, QStringLiteral("Almacenes Sur"), QStringLiteral("F"), QStringLiteral("T"), QTime(7, 0),
            infA(ayer, 18, 0));
    Historia(11, 1, ayer, QStringLiteral("Temprano"), QTime(8, 0), QTime(16, 0));   // ended before the last report
    Historia(12, 1, ayer, QStringLiteral("Tarde"), QTime(12, 0), QTime(20, 0));

    const QString ocupado = tmp_.path() + QStringLiteral("/ocupado");
    QFile f(ocupado);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ajustes_central.ruta_gsm = ocupado;
    PublicarAjustes();
    EXPECT_FALSE(Comprobar(infA(kDia, 7, 1)));
    EXPECT_EQ(Eventos(TipoEvento::FalloTecnico).size(), 1);
    EXPECT_EQ(Ultimo(1), infA(ayer, 18, 0));

    ajustes_central.ruta_gsm = gsm_;
    PublicarAjustes();
    EXPECT_TRUE(Comprobar(infA(kDia, 7, 2)));
    ASSERT_EQ(Exportados().size(), 1);
    const QString texto = infTextoPdf(gsm_ + QStringLiteral("Export/") + Exportados().first());
    EXPECT_TRUE(texto.contains(QStringLiteral("Servicio: Tarde")));
    EXPECT_FALSE(texto.contains(QStringLiteral("Temprano")));
}

}  // namespace central

namespace central {

// The manager's reports thread is the daily reports' one: on its own
// connection its first check (one turn after the start) queues the report
// of a client whose report time, midnight, has passed.
TEST_F(InformesDiarios, HiloDelGestorEnviaElInforme)
{
    const QDate ayer = Ahora().date().addDays(-1);
    Cliente(1, QStringLiteral("Almacenes Sur"), QStringLiteral("F"), QStringLiteral("T"), QTime(0, 0));
    Historia(11, 1, ayer, QStringLiteral("Mañana"), QTime(8, 0), QTime(9, 0));
    cadena_conexion = ruta_;
    {
        GestorHilos gestor;
        gestor.IniciarHiloInformes();
        ASSERT_NE(dynamic_cast<THiloInformesDiarios*>(gestor.Hilo(HiloClase::Informes)), nullptr);
        QElapsedTimer t;
        t.start();
        while (!Ultimo(1).isValid() && t.elapsed() < 20000)
            QThread::msleep(50);
        gestor.PararTodos();
    }
    cadena_conexion.clear();
    EXPECT_TRUE(Ultimo(1).isValid());
    EXPECT_EQ(Exportados().size(), 1);
    EXPECT_EQ(Valor(QStringLiteral("select count(*) from br_queue where type = 4")).toInt(), 1);
}

}  // namespace central
