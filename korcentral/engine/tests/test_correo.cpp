// E-mail delivery and mailbox reception of KorCentral against real peers: a
// copy of the real database, aiosmtpd (plain, STARTTLS with login, implicit
// TLS) and dovecot (STARTTLS and implicit TLS), each on 127.0.0.1 with a test
// certificate that the clients verify, each stopped with its test.
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/core/globales.h"
#include "korcentral/core/relevo_control.h"
#include "korcentral/engine/captura_central.h"
#include "korcentral/engine/ciclo_hilo.h"
#include "korcentral/engine/correo_central.h"
#include "korcentral/engine/hilo_email.h"
#include "korcentral/engine/hilo_pop.h"
#include "platform/mime.h"
#include "korcentral/core/bd_central.h"
#include "platform/ansi.h"
#include "shared/bd.h"
#include "shared/conexion.h"
#include "shared/tiempo.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "tests/support/abridor_grabador.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/certificado_prueba.h"
#include "tests/support/lector_simulado.h"
#include "tests/support/servidor_pop3_prueba.h"
#include "tests/support/servidor_smtp_prueba.h"
#include "tests/support/servidor_firebird_prueba.h"
#include "tests/support/esperar.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QFile>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace central {
namespace {

// A quoted-printable body as text (soft breaks joined, =XX decoded).
QString correoTextoQP(QByteArray raw)
{
    // Soft line breaks go first, so the loop below meets "=" only as the start of an =XX escape or
    // as a plain character.
    raw.replace("=\r\n", "").replace("=\n", "");
    QByteArray r;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        bool ok = false;
        // Both hex digits must lie inside the array. For "=C3=B3" the loop adds byte C3, moves on
        // two places (the loop's own step makes the third) and then adds B3. An "=" not followed
        // by two hex digits is kept as it is.
        if (raw[i] == '=' && i + 2 < raw.size()) {
            const int v = raw.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                r += char(v);
                i += 2;
                continue;
            }
        }
        r += raw[i];
    }
    // The bytes become text only at the end, because one UTF-8 character can span several escapes:
    // C3 and B3 together make "ó". The tests pass whole raw messages, headers and attachments
    // included, so the result suits searches with contains, not comparisons of the exact body.
    return QString::fromUtf8(r);
}

}  // namespace

// Fixture of all the tests here. Each test begins with its database, a capture folder of its own
// and reset global settings; the SMTP and POP3 servers are members but run only once a test calls
// iniciar. Many tests drive the code in the test's own thread through Comprobar or Turno, and the
// rest start real threads that open their own connection from cadena_conexion.
class CorreoCentral : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        // The base class goes first, since the capture folder below is built from tmp_. A fatal
        // assertion in a called function only returns from that function, so without the
        // HasFatalFailure check the set-up would go on without its database.
        prueba::ConBaseDatos::SetUp();
        if (HasFatalFailure())
            return;
        // These variables belong to the whole process, so each is set here and not left to
        // whatever the previous test wrote. titulo_aplicacion matters to the expected texts: the
        // default subject is "Korvanel " plus this title.
        enlace_datos = true;
        cerrando_programa = false;
        modo_supervisor = false;
        SalidasAlertaMantenimiento() = {};
        titulo_aplicacion = QStringLiteral("Oltamar");
        gsm_ = tmp_.path() + QStringLiteral("/gsm/");
        QDir().mkpath(gsm_ + QStringLiteral("Export"));
        ajustes_central = {};
        // The folder path ends in a slash, and the tests build and compare paths by joining
        // strings to it.
        ajustes_central.ruta_gsm = gsm_;
        ajustes_central.smtp_servidor = QStringLiteral("127.0.0.1");
        ajustes_central.smtp_cuenta = QStringLiteral("central@korvanel.es");
        // Two here means three tries in all: a row stays in the queue after failures one and two,
        // and goes with the third.
        ajustes_central.nintentos_reenvio = 2;
        // Changes to ajustes_central are followed by PublicarAjustes, as the checks take their
        // settings from Ajustes() and not from this variable.
        PublicarAjustes();
        OpcionesCorreoCentral() = {};
        OpcionesCorreoCentral().esperaAdjuntoMs = 0;
        OpcionesCorreoCentral().segundosConexion = 3;
    }
    void TearDown() override
    {
        // The order mirrors SetUp: the servers stop first, then the globals go back to their
        // defaults, and the base class, which owns the database, comes last.
        smtp_.parar();
        pop_.parar();
        OpcionesCorreoCentral() = {};
        ajustes_central = {};
        PublicarAjustes();
        enlace_datos = false;
        prueba::ConBaseDatos::TearDown();
    }

    // Changes several settings in one go and publishes them once. Fields that the function leaves
    // alone keep their value from the previous call, which some tests rely on when they switch
    // servers.
    void Ajustar(const std::function<void(AjustesCentral&)>& f)
    {
        f(ajustes_central);
        PublicarAjustes();
    }
    // Returns the first column of the first row as a number. A failed query or an empty result
    // gives -1, which no count can be, so a wrong statement cannot pass for "zero rows".
    int Contar(const QString& sql, const QVariantList& valores = {})
    {
        QSqlQuery q(db());
        q.prepare(sql);
        for (const QVariant& v : valores)
            q.addBindValue(v);
        if (!q.exec() || !Siguiente(q))
            return -1;
        return q.value(0).toInt();
    }
    int Eventos(int tipo) { return Contar(QStringLiteral("select count(*) from br_events where type = ?"), {tipo}); }
    // Type 3 is a row made by NuevoReenvioCola and type 4 one made by NuevoEmailCola; rows of
    // other types are left out of the count.
    int FilasCola() { return Contar(QStringLiteral("select count(*) from br_queue where type in (3,4)")); }
    // Runs one check of the queue in the test's thread and on its connection, with no wait for the
    // file to attach. When it returns, each row has had its turn, so rows and events can be
    // counted without polling.
    bool Comprobar()
    {
        OpcionesColaEmails op;
        op.esperaFicheroMs = 0;
        return CompruebaColaEmails(db(), *Ajustes(), op);
    }
    // Writes a file below the capture folder, creating the folders it needs and replacing an
    // earlier file of that name, and returns its full path. The QFile closes as the function ends,
    // so the content is on disk before the caller uses the path.
    QString Fichero(const QString& relativo, const QByteArray& contenido)
    {
        const QString r = gsm_ + relativo;
        QDir().mkpath(QFileInfo(r).path());
        QFile f(r);
        f.open(QIODevice::WriteOnly);
        f.write(contenido);
        return r;
    }

    QString gsm_;
    ServidorSmtpPrueba smtp_;
    ServidorPop3Prueba pop_;
};

// ---- subjects, bodies, recipients, ports ------------------------------------------

TEST_F(CorreoCentral, AsuntosCuerposYPuertos)
{
    // This object is never published: the functions tested here take the settings as a parameter,
    // so each case just changes its fields.
    AjustesCentral a;
    // An empty header stands for "Korvanel " plus the application title, and ": " appears only
    // when there is a subject after it. Each line break character becomes one space, so "x\r\nBcc"
    // comes out with two spaces, "x  Bcc".
    struct CasoAsunto {
        QString cabecera, asunto, esperado;
    } asuntos[] = {
        {{}, QStringLiteral("Alerta de mantenimiento"), QStringLiteral("Korvanel Oltamar: Alerta de mantenimiento")},
        {{}, {}, QStringLiteral("Korvanel Oltamar")},
        {QStringLiteral("Central Norte"), {}, QStringLiteral("Central Norte")},
        {QStringLiteral("Central Norte"), QStringLiteral("Informe"), QStringLiteral("Central Norte: Informe")},
        // A line break never reaches the header.
        {{}, QStringLiteral("x\r\nBcc: intruso@x.es"), QStringLiteral("Korvanel Oltamar: x  Bcc: intruso@x.es")},
        {QStringLiteral("A\nB"), {}, QStringLiteral("A B")},
    };
    for (const auto& c : asuntos) {
        a.email_cab = c.cabecera;
        EXPECT_EQ(AsuntoCorreo(a, c.asunto), c.esperado) << c.asunto.toStdString();
        EXPECT_FALSE(AsuntoCorreo(a, c.asunto).contains(QLatin1Char('\n')));
    }

    a.email_check_firma = false;
    // The plain body is trimmed and each line break becomes a lone carriage return: "  uno\r\ndos
    // " gives "uno\rdos". The signature gets the same treatment, but is joined to the body with a
    // full "\r\n".
    EXPECT_EQ(TextoPlanoEmail(a, QStringLiteral("  uno\r\ndos  ")), QStringLiteral("uno\rdos"));
    a.email_check_firma = true;
    a.email_firma = QStringLiteral("Saludos\r\nCentral");
    EXPECT_EQ(TextoPlanoEmail(a, QStringLiteral("uno\r\ndos")), QStringLiteral("uno\rdos\r\nSaludos\rCentral"));
    // A signature of spaces alone counts as none, so not even the joining line break is added.
    a.email_firma = QStringLiteral("   ");
    EXPECT_EQ(TextoPlanoEmail(a, QStringLiteral("uno")), QStringLiteral("uno"));
    a.email_firma = QStringLiteral("Firma");
    // In the HTML form the line breaks become <br>, and the body and the signature each sit in a
    // span with a colour of its own.
    const QString html = TextoHTMLEmail(a, QStringLiteral("a\r\nb"));
    EXPECT_TRUE(html.startsWith(QStringLiteral("<HEAD><META http-equiv=Content-Type")));
    EXPECT_TRUE(html.contains(QStringLiteral("color: #0A1B2A\">a<br>b</span></p>")));
    EXPECT_TRUE(html.contains(QStringLiteral("color: #3B0B0B\">Firma</span></p>")));
    EXPECT_TRUE(html.endsWith(QStringLiteral("</BODY></HTML>")));

    // Both ";" and "," separate recipients, double quotes are removed, blanks are trimmed and the
    // empty entry between two commas is dropped.
    EXPECT_EQ(DestinatariosEmail(QStringLiteral("\"Ana\" a@x.es; b@y.es,,c@z.es")),
              (QStringList{QStringLiteral("Ana a@x.es"), QStringLiteral("b@y.es"), QStringLiteral("c@z.es")}));
    // A line break separates recipients too, so what follows it becomes one more entry of the list
    // and not a line of its own in the message header.
    EXPECT_EQ(DestinatariosEmail(QStringLiteral("a@x.es\r\nBcc: b@y.es")),
              (QStringList{QStringLiteral("a@x.es"), QStringLiteral("Bcc: b@y.es")}));

    // Text that is no number, an empty text and a number above 65535 such as 70000 fall back to 25
    // for SMTP and 110 for POP3. Encryption 1 is implicit TLS and 2 is STARTTLS; with 2, port 995
    // turns into 110 for POP3, while SMTP keeps the 995 it was given.
    struct CasoPuerto {
        QString texto;
        int cifrado, smtp, pop;
    } puertos[] = {
        {QStringLiteral("abc"), 0, 25, 110},   {QStringLiteral(""), 0, 25, 110},
        {QStringLiteral(" 587 "), 2, 587, 587}, {QStringLiteral("995"), 2, 995, 110},
        {QStringLiteral("995"), 1, 995, 995},  {QStringLiteral("995"), 0, 995, 995},
        {QStringLiteral("465"), 1, 465, 465},  {QStringLiteral("70000"), 0, 25, 110},
    };
    for (const auto& c : puertos) {
        a.smtp_puerto = c.texto;
        a.smtp_encrip = c.cifrado;
        a.pop_port = c.texto;
        a.pop_encrip = c.cifrado;
        EXPECT_EQ(PuertoSmtp(a), c.smtp) << c.texto.toStdString();
        EXPECT_EQ(PuertoPOP(a), c.pop) << c.texto.toStdString() << " " << c.cifrado;
    }
}

// ---- SMTP ----------------------------------------------------------------------------

TEST_F(CorreoCentral, SmtpConTlsVerificadoYOtraCARechazada)
{
    // A valid certificate that signed neither server. A send that fails with it and succeeds with
    // the server's own shows that the client verifies its peer, and that nothing else in the
    // settings was wrong.
    QTemporaryDir otra;
    const QString otraCA = otra.filePath(QStringLiteral("otra.pem"));
    ASSERT_TRUE(prueba::CrearCertificadoAutofirmado(otraCA, otra.filePath(QStringLiteral("otra.key"))));
    const QString adjunto = Fichero(QStringLiteral("Export/lector.txt"), "1\t2\n");

    // STARTTLS with login.
    ASSERT_TRUE(smtp_.iniciarStartTls(QStringLiteral("central"), QStringLiteral("Secreta.99")));
    Ajustar([&](AjustesCentral& a) {
        a.smtp_puerto = QString::number(smtp_.puerto());
        a.smtp_encrip = 2;
        a.smtp_autent = true;
        a.smtp_user = QStringLiteral("central");
        a.smtp_pass = QStringLiteral("Secreta.99");
    });
    // With the wrong authority the session must fail before the login. The error text is also
    // checked for the password, since it can end up in front of a user or in a log.
    OpcionesCorreoCentral().ficheroCA = otraCA;
    QString error;
    QStringList etiquetas;
    EXPECT_FALSE(EnviarEmail(QStringLiteral("a@x.es"), QStringLiteral("Prueba"), QStringLiteral("Hola"), adjunto, error,
                             [&](const QString& t) { etiquetas << t; }));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(error.contains(QStringLiteral("Secreta.99")));
    EXPECT_EQ(etiquetas.last(), QStringLiteral(" Error de conexión."));
    OpcionesCorreoCentral().ficheroCA = smtp_.certificado();
    // The callback only appends, so the labels of the failed send have to go before the exact
    // sequence of a good one is compared: an empty label, the connecting text and the final
    // result.
    etiquetas.clear();
    ASSERT_TRUE(EnviarEmail(QStringLiteral("a@x.es"), QStringLiteral("Prueba"), QStringLiteral("Hola"), adjunto, error,
                            [&](const QString& t) { etiquetas << t; }))
        << error.toStdString();
    EXPECT_EQ(etiquetas, (QStringList{QString(), QStringLiteral(" Conectando ..."), QStringLiteral(" Email enviado.")}));
    ASSERT_TRUE(smtp_.esperarMensajes(1));
    const QByteArray m = smtp_.mensajes().first();
    EXPECT_EQ(LeerCabeceraCorreo(m).asunto, QStringLiteral("Korvanel Oltamar: Prueba"));
    EXPECT_TRUE(m.contains("X-Mailer: KOR.VE"));
    EXPECT_TRUE(m.contains("Reply-To: central@korvanel.es"));
    EXPECT_TRUE(m.contains("Content-Disposition: inline"));
    smtp_.parar();

    // STARTTLS asked for, a server that does not offer it: nothing goes in clear.
    ASSERT_TRUE(smtp_.iniciar());
    // smtp_encrip is still 2 from the first part. Login is switched off so that the missing
    // STARTTLS is what makes the send fail, not a refused user.
    Ajustar([&](AjustesCentral& a) {
        a.smtp_puerto = QString::number(smtp_.puerto());
        a.smtp_autent = false;
    });
    EXPECT_FALSE(EnviarEmail(QStringLiteral("a@x.es"), {}, QStringLiteral("Hola"), {}, error));
    // A message sent by mistake would need a moment to reach the server's folder; counting at once
    // could miss it.
    QThread::msleep(200);
    EXPECT_EQ(smtp_.mensajes().size(), 1);   // the server keeps its folder: only the first one
    smtp_.parar();

    // Implicit TLS.
    ASSERT_TRUE(smtp_.iniciar(true));
    Ajustar([&](AjustesCentral& a) {
        a.smtp_puerto = QString::number(smtp_.puerto());
        a.smtp_encrip = 1;
        a.smtp_autent = false;
    });
    // The same pair of attempts as with STARTTLS, because implicit TLS verifies the certificate at
    // another point of the session.
    OpcionesCorreoCentral().ficheroCA = otraCA;
    EXPECT_FALSE(EnviarEmail(QStringLiteral("a@x.es"), {}, QStringLiteral("Hola"), {}, error));
    OpcionesCorreoCentral().ficheroCA = smtp_.certificado();
    EXPECT_TRUE(EnviarEmail(QStringLiteral("a@x.es"), {}, QStringLiteral("Hola"), {}, error)) << error.toStdString();
    // The count runs on across restarts of the server: one message from the STARTTLS part and this
    // one.
    ASSERT_TRUE(smtp_.esperarMensajes(2));

    // A missing attachment stops the send; the desktop automation does not exist here.
    EXPECT_FALSE(EnviarEmail(QStringLiteral("a@x.es"), {}, QStringLiteral("Hola"), gsm_ + QStringLiteral("Export/no.txt"), error));
    EXPECT_EQ(error, QStringLiteral("No existe el fichero a adjuntar: \r") + gsm_ + QStringLiteral("Export/no.txt"));
    // Type 1 selects the desktop automation instead of SMTP, so the send fails with this fixed
    // text although the server is up and the SMTP settings are right.
    Ajustar([](AjustesCentral& a) { a.tipoemail = 1; });
    EXPECT_FALSE(EnviarEmail(QStringLiteral("a@x.es"), {}, QStringLiteral("Hola"), {}, error));
    EXPECT_EQ(error, QStringLiteral("Error while connecting to Outlook"));
}

// ContarConexionSmtp can be called from several threads at once, and the thread object holds the
// result. The test demands the exact total, so a single increment lost between two threads makes
// it fail.
TEST_F(CorreoCentral, ContadorDeFallosSmtpCompartidoEntreHilos)
{
    // It has to exist before the counting starts, as the calls below name no object and their
    // failures are read from this one. It is not started, so it adds none of its own.
    THiloEnvioEmail hilo;
    std::vector<std::unique_ptr<QThread>> hilos;
    for (int i = 0; i < 8; ++i)
        hilos.emplace_back(QThread::create([] {
            for (int k = 0; k < 500; ++k)
                ContarConexionSmtp(false);
        }));
    // All the threads are created first and started together, so that their 500 calls overlap.
    // They are also joined before the counter is read: 8 times 500 makes 4000.
    for (auto& h : hilos)
        h->start();
    for (auto& h : hilos)
        h->wait();
    EXPECT_EQ(hilo.ErroresConexion(), 4000);
    // One good connection ends the whole run of failures, however long, and leaves the flag of the
    // warning down as well.
    ContarConexionSmtp(true);
    EXPECT_EQ(hilo.ErroresConexion(), 0);
    EXPECT_FALSE(hilo.AvisadoErrConexion());
}

TEST_F(CorreoCentral, MailtoConAsuntoPorDefecto)
{
    // The recorder is one object for the whole process, so its list is emptied before the test and
    // again at the end; otherwise the indexes below could point at links from another test.
    AbridorGrabador& a = AbridorGrabador::instancia();
    a.limpiar();
    // An empty subject is replaced by the default one, while an empty body leaves the Body
    // parameter out altogether.
    EXPECT_TRUE(EnviarEmailMailto(QStringLiteral("a@x.es"), {}, QStringLiteral("Hola")));
    EXPECT_TRUE(EnviarEmailMailto(QStringLiteral("a@x.es"), QStringLiteral("Aviso"), {}));
    ASSERT_EQ(a.abiertos.size(), 2);
    // The default subject is checked in two pieces, so the test does not depend on how the link
    // encodes the space between "Korvanel" and "Oltamar".
    EXPECT_TRUE(a.abiertos[0].startsWith(QStringLiteral("mailto:a@x.es?Subject=Korvanel")));
    EXPECT_TRUE(a.abiertos[0].contains(QStringLiteral("Oltamar")));
    EXPECT_TRUE(a.abiertos[0].contains(QStringLiteral("Body=Hola")));
    EXPECT_TRUE(a.abiertos[1].contains(QStringLiteral("Subject=Aviso")));
    EXPECT_FALSE(a.abiertos[1].contains(QStringLiteral("Body=")));
    a.limpiar();
}

// ---- the queue ---------------------------------------------------------------------

TEST_F(CorreoCentral, ReenvioTxtEntregadoConEvento52YFilaBorrada)
{
    ASSERT_TRUE(smtp_.iniciar());
    Ajustar([&](AjustesCentral& a) { a.smtp_puerto = QString::number(smtp_.puerto()); });
    const QString fichero = Fichero(QStringLiteral("Export/V123_3.txt"), "3\tPuerta\t05/03/2017\t08:00:00\n");
    ASSERT_TRUE(NuevoReenvioCola(db(), fichero, QStringLiteral("destino@cliente.es"), QStringLiteral("Lector 3")));
    // One check does the whole work for the row: it builds the subject and body, attaches the
    // file, sends the message, logs the event and deletes the row.
    ASSERT_TRUE(Comprobar());
    ASSERT_TRUE(smtp_.esperarMensajes(1));
    const QByteArray m = smtp_.mensajes().first();
    EXPECT_EQ(LeerCabeceraCorreo(m).asunto, QStringLiteral("Korvanel Oltamar: Reenvío de captura de lector 3"));
    const QString cuerpo = correoTextoQP(m);
    // The text compared stops at "realizada " because the moment that follows it changes from run
    // to run.
    EXPECT_TRUE(cuerpo.contains(QStringLiteral(
        "Este es un reenvío generado por el sistema Korvanel Oltamar del fichero correspondiente a la descarga desde el "
        "lector 3, realizada ")));
    EXPECT_FALSE(cuerpo.contains(QStringLiteral("Korvanel Analizador")));   // only for ".kor"
    const QList<AdjuntoCorreo> adj = LeerAdjuntosCorreo(m);
    ASSERT_EQ(adj.size(), 1);
    EXPECT_EQ(adj[0].nombre, QStringLiteral("V123_3.txt"));
    EXPECT_EQ(adj[0].datos, QByteArray("3\tPuerta\t05/03/2017\t08:00:00\n"));
    EXPECT_EQ(FilasCola(), 0);
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_events where type = 52 and event = ? and tel = ?"),
                     // The event log keeps the quotes as double quotes.
                     {QStringLiteral("El fichero \"V123_3.txt\" ha sido reenviado a destino@cliente.es."),
                      QStringLiteral("destino@cliente.es")}),
              1);

    // A ".kor" forward carries the steps to read it; a type-4 row its own subject.
    const QString kor = Fichero(QStringLiteral("Export/v123.kor"), "KOR");
    ASSERT_TRUE(NuevoReenvioCola(db(), kor, QStringLiteral("destino@cliente.es"), QStringLiteral("Lector 4")));
    // MensajeConAsunto packs a subject and a text into the single message field of the queue. The
    // send has to take them apart again: "Informe" ends up in the subject line and "Texto" in the
    // body.
    ASSERT_TRUE(NuevoEmailCola(db(), 0, QStringLiteral("b@cliente.es"), MensajeConAsunto(QStringLiteral("Informe"),
                                                                                          QStringLiteral("Texto")),
                               {}));
    ASSERT_TRUE(Comprobar());
    ASSERT_TRUE(smtp_.esperarMensajes(3));
    const QList<QByteArray> ms = smtp_.mensajes();
    // Three messages are there by now, the first from the earlier part, and their order is not
    // assumed: the loop looks through all of them. The subject and its text must be found in the
    // same message.
    bool conPasos = false, conAsunto = false;
    for (const QByteArray& x : ms) {
        conPasos = conPasos || correoTextoQP(x).contains(QStringLiteral("Korvanel Analizador"));
        conAsunto = conAsunto || (LeerCabeceraCorreo(x).asunto == QStringLiteral("Korvanel Oltamar: Informe")
                                  && correoTextoQP(x).contains(QStringLiteral("Texto")));
    }
    EXPECT_TRUE(conPasos);
    EXPECT_TRUE(conAsunto);
    EXPECT_EQ(FilasCola(), 0);
}

// Follows the attempts of two rows while no server answers, from the first failure to their
// removal, and then checks what resets the count of failures.
TEST_F(CorreoCentral, ServidorParadoUnIntentoPorComprobacionYMenos99AlAgotarlos)
{
    // A port nothing listens on.
    ASSERT_TRUE(smtp_.iniciar());
    // The server is started only to learn a port that was free, then stopped. Connections to it
    // are refused at once, so the failures come quickly.
    const int puerto = smtp_.puerto();
    smtp_.parar();
    Ajustar([&](AjustesCentral& a) {
        a.smtp_puerto = QString::number(puerto);
        a.nivel_registro_eventos = 1;
        a.nintentos_reenvio = 2;
    });
    THiloEnvioEmail hilo;   // registered, not started: it counts every sender's failures
    const QString fichero = Fichero(QStringLiteral("Export/V1_1.txt"), "x");
    ASSERT_TRUE(NuevoReenvioCola(db(), fichero, QStringLiteral("d@x.es"), QStringLiteral("Lector 1")));
    ASSERT_TRUE(NuevoEmailCola(db(), 0, QStringLiteral("e@x.es"), QStringLiteral("Aviso"), {}));
    // Each check tries each row once and no more, raises attempts by one and gives the row back
    // with busy 'F', without which the next check could not take it. No event of final failure may
    // appear while tries are left.
    for (int check = 1; check <= 2; ++check) {
        ASSERT_TRUE(Comprobar());
        EXPECT_EQ(FilasCola(), 2) << check;
        EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue where attempts = ? and busy = 'F'"), {check}), 2);
        EXPECT_EQ(Eventos(TipoEvento::FalloTecnico), 0);
    }
    // Two rows by two checks, each a failed connection.
    EXPECT_EQ(hilo.ErroresConexion(), 4);
    // Third check: the last try (attempts 3 = max + 1), then both go.
    ASSERT_TRUE(Comprobar());
    EXPECT_EQ(FilasCola(), 0);
    // Each failed try leaves its own event, so two rows by three tries make six; the event of
    // giving up comes once per row, which makes two.
    EXPECT_EQ(Eventos(TipoEvento::EmailNoEnviado), 6);
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_events where type = -99 and event = ?"),
                     {QStringLiteral("Agotados intentos de envío de email a d@x.es. Eliminado de la cola.")}),
              1);
    EXPECT_EQ(Eventos(TipoEvento::FalloTecnico), 2);
    EXPECT_EQ(hilo.ErroresConexion(), 6);

    // A row already past its tries goes without a try.
    ASSERT_TRUE(NuevoEmailCola(db(), 0, QStringLiteral("f@x.es"), QStringLiteral("Aviso"), {}));
    QSqlQuery(db()).exec(QStringLiteral("update br_queue set attempts = 5"));
    ASSERT_TRUE(Comprobar());
    EXPECT_EQ(FilasCola(), 0);
    // Both counts still stand at six, which shows that the row was removed without a connection to
    // the server.
    EXPECT_EQ(Eventos(TipoEvento::EmailNoEnviado), 6);
    EXPECT_EQ(hilo.ErroresConexion(), 6);

    // The server back: a row sent, and the failure run is over.
    ASSERT_TRUE(smtp_.iniciar());
    // The port is published again because a restarted server need not get the same one.
    Ajustar([&](AjustesCentral& a) { a.smtp_puerto = QString::number(smtp_.puerto()); });
    ASSERT_TRUE(NuevoEmailCola(db(), 0, QStringLiteral("g@x.es"), QStringLiteral("Aviso"), {}));
    ASSERT_TRUE(Comprobar());
    EXPECT_EQ(FilasCola(), 0);
    // The six earlier failures are forgotten after one delivered message.
    EXPECT_EQ(hilo.ErroresConexion(), 0);
}

// The same delivery as above, but made by a running THiloEnvioEmail: the test only fills the queue
// and watches the server and the table.
TEST_F(CorreoCentral, ElHiloEnviaLaColaEnSuPropiaConexion)
{
    ASSERT_TRUE(smtp_.iniciar());
    Ajustar([&](AjustesCentral& a) { a.smtp_puerto = QString::number(smtp_.puerto()); });
    // The thread opens its own connection from this text, so it must name the test's database
    // before the thread starts. It is cleared at the end, once the inner block has destroyed the
    // thread.
    cadena_conexion = ruta_;
    const QString fichero = Fichero(QStringLiteral("Export/V9_9.txt"), "9\t9\n");
    ASSERT_TRUE(NuevoReenvioCola(db(), fichero, QStringLiteral("d@x.es"), QStringLiteral("Lector 9")));
    PerfilHilo perfil = PerfilHiloEmail();
    // Only the period changes; the rest of the profile is the one the program uses.
    perfil.intervaloMs = 50;
    {
        OpcionesColaEmails op;
        op.esperaFicheroMs = 0;
        THiloEnvioEmail hilo(op, perfil);
        hilo.start();
        ASSERT_TRUE(smtp_.esperarMensajes(1, 20000));
        QElapsedTimer reloj;
        reloj.start();
        // The message reaches the server before its row is deleted, so seeing the message is not
        // enough and the queue is polled, for ten seconds at most.
        while (FilasCola() != 0 && reloj.elapsed() < 10000)
            QThread::msleep(20);
        EXPECT_EQ(FilasCola(), 0);
        EXPECT_EQ(Eventos(TipoEvento::FicheroReenviado), 1);
    }
    cadena_conexion.clear();
}

// The first check of a start waits for the first service-control cycle, but
// a cycle that never comes keeps it no longer than the thread's period: the
// queued e-mail still goes out.
TEST_F(CorreoCentral, SinPrimerCicloElPrimerEnvioSaleIgual)
{
    ASSERT_TRUE(smtp_.iniciar());
    Ajustar([&](AjustesCentral& a) { a.smtp_puerto = QString::number(smtp_.puerto()); });
    cadena_conexion = ruta_;
    ASSERT_TRUE(NuevoEmailCola(db(), 0, QStringLiteral("d@x.es"), QStringLiteral("Aviso"), {}));
    PerfilHilo perfil = PerfilHiloEmail();
    perfil.intervaloMs = 50;
    {
        // Made, never started: its first cycle never ends.
        THiloProcesoServicios servicios;
        // Confirms that the wait is really in force; without it the e-mail would go out at once
        // and the test would prove nothing. With the servicios object gone, the same call after
        // the block returns false.
        ASSERT_TRUE(EsperarPrimerCiclo(MsMonotonos(), 60000));
        OpcionesColaEmails op;
        op.esperaFicheroMs = 0;
        // Declared after servicios, so it is destroyed first: the first cycle is still pending for
        // as long as this thread lives.
        THiloEnvioEmail hilo(op, perfil);
        hilo.start();
        ASSERT_TRUE(smtp_.esperarMensajes(1, 120000));
        EXPECT_TRUE(prueba::EsperarCondicion([&] { return FilasCola() == 0; }, 60000));
    }
    EXPECT_FALSE(EsperarPrimerCiclo(MsMonotonos(), 60000));
    cadena_conexion.clear();
}

// The thread's attachment is open as soon as it starts, long before its
// first check: opened later, it could be the first call on a link that has
// just turned slow, which the connection watch takes for a silent server.
TEST_F(CorreoCentral, SuConexionSeAbreAlEmpezarNoEnSuPrimeraComprobacion)
{
    cadena_conexion = ruta_;
    // Counts the attachments to the database other than the one asking, leaving out those of the
    // engine itself.
    const auto otras = [&] {
        return ValorUnico(db(), "select count(*) from mon$attachments where mon$system_flag = 0 "
                                "and mon$attachment_id <> current_connection")
            .toInt();
    };
    // Taken before the thread exists. The test compares with this number plus one, not with a
    // fixed value, as other attachments may already be open.
    const int antes = otras();
    PerfilHilo perfil = PerfilHiloEmail();
    // Ten minutes, far beyond the one-minute limit of the wait below, so a periodic check cannot
    // be what opened the connection. The count of zero cycles confirms it.
    perfil.intervaloMs = 600000;
    {
        THiloEnvioEmail hilo(OpcionesColaEmails{}, perfil);
        hilo.start();
        EXPECT_TRUE(prueba::EsperarCondicion([&] { return otras() == antes + 1; }, 60000)) << otras() - antes;
        EXPECT_EQ(hilo.CiclosEjecutados(), 0);
    }
    cadena_conexion.clear();
}

// The database server killed while the row of an e-mail the SMTP server
// accepted is being deleted: the row says it was sent, so neither this
// thread nor another consumer sends it again once the server is back, and
// the deletion that failed is made at the first check that reaches it.
TEST_F(CorreoCentral, ServidorCaidoAlBorrarUnEmailEnviadoSaleUnaVez)
{
    ASSERT_TRUE(smtp_.iniciar());
    Ajustar([&](AjustesCentral& a) { a.smtp_puerto = QString::number(smtp_.puerto()); });
    // A database server of the test's own, which can be stopped halfway without taking the
    // fixture's connection with it.
    ServidorFirebirdPrueba servidor;
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    const QString fichero = servidor.carpetaDatos() + QStringLiteral("/correo.fdb");
    ASSERT_TRUE(QFile::copy(ruta_, fichero));
    const QString cadena = servidor.cadena(fichero);
    QString error;
    // Two connections to the same file: "correo" plays the e-mail thread that loses its server,
    // "otro_correo" a second consumer of the same queue.
    ASSERT_TRUE(AbrirConexionFB(QStringLiteral("correo"), cadena, error)) << error.toStdString();
    ASSERT_TRUE(AbrirConexionFB(QStringLiteral("otro_correo"), cadena, error)) << error.toStdString();
    QSqlDatabase correo = QSqlDatabase::database(QStringLiteral("correo"), false);
    QSqlDatabase otro = QSqlDatabase::database(QStringLiteral("otro_correo"), false);
    ASSERT_TRUE(NuevoEmailCola(correo, 0, QStringLiteral("una@x.es"), QStringLiteral("Una vez"), {}));
    // Reads the row as "busy|sent", or "-" if there is none. It opens a connection for each call,
    // since the two named ones are broken for part of the test.
    const auto estado = [&] {
        QString r = QStringLiteral("-");
        ConConexionTemporal(cadena, [&](QSqlDatabase& b) {
            QSqlQuery q = Ejecutar(b, QStringLiteral("select busy, sent from br_queue where type = 4"));
            if (Siguiente(q))
                r = TextoBD(q.value(0)) + QLatin1Char('|') + TextoBD(q.value(1));
        });
        return r;
    };

    OpcionesColaEmails op;
    op.esperaFicheroMs = 0;
    // The hook runs between the acceptance by the SMTP server and the deletion of the row, the one
    // moment at which a crash could lead to a second send.
    op.antesDeBorrar = [&](qint64) { servidor.parar(); };
    PendientesColaEmails pendientes;
    // The check still returns true, because the e-mail went out. The deletion that failed is
    // remembered in pendientes, which the caller has to keep and pass to the next checks.
    EXPECT_TRUE(CompruebaColaEmails(correo, *Ajustes(), op, &pendientes));
    ASSERT_TRUE(smtp_.esperarMensajes(1));
    EXPECT_EQ(pendientes.borrar.size(), 1);
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    // The mark of sent was committed before the deletion was tried, so it outlives the crash. The
    // row is also still busy, as nobody gave it back.
    EXPECT_EQ(estado(), QStringLiteral("T|T"));

    // Another consumer on its own attachment, and a start's clean-up: the
    // row is this live program's, sent.
    ASSERT_TRUE(ReconectarBD(otro, error)) << error.toStdString();
    // Without this, a later check that reached a deletion would stop the server again.
    op.antesDeBorrar = nullptr;
    // This consumer gets no pending list and has only the row to go by. It must neither send nor
    // delete it, and the clean-up that gives busy rows back must report none.
    EXPECT_TRUE(CompruebaColaEmails(otro, *Ajustes(), op));
    EXPECT_EQ(ReHabitilaAvisosCola(otro), 0);
    EXPECT_EQ(estado(), QStringLiteral("T|T"));
    // This thread while its attachment is still the lost one: nothing.
    EXPECT_FALSE(CompruebaColaEmails(correo, *Ajustes(), op, &pendientes));
    ASSERT_TRUE(ReconectarBD(correo, error)) << error.toStdString();
    // With the connection back, the pending deletion is made, the list is left empty and the SMTP
    // server still holds a single message.
    EXPECT_TRUE(CompruebaColaEmails(correo, *Ajustes(), op, &pendientes));
    EXPECT_TRUE(pendientes.borrar.isEmpty());
    EXPECT_EQ(estado(), QStringLiteral("-"));
    EXPECT_EQ(smtp_.mensajes().size(), 1);
    // Qt wants no QSqlDatabase copy of a connection left when removeDatabase is called, so both
    // variables are emptied first.
    correo = otro = QSqlDatabase();
    for (const char* c : {"correo", "otro_correo"}) {
        CerrarConexion(QSqlDatabase::database(QLatin1String(c), false));
        QSqlDatabase::removeDatabase(QLatin1String(c));
    }
}

// Two e-mail threads on one database (two controlling programs, or a thread
// started again before the last one ended): each row is claimed by one of
// them only, and each e-mail arrives once.
TEST_F(CorreoCentral, DosHilosDeEmailEnvianCadaEmailUnaVez)
{
    ASSERT_TRUE(smtp_.iniciar());
    Ajustar([&](AjustesCentral& a) { a.smtp_puerto = QString::number(smtp_.puerto()); });
    cadena_conexion = ruta_;
    const int n = 30;
    {
        Transaccion t(db());
        // The number sits between fixed marks so that one text is not part of another:
        // "Aviso-1-fin" is not found in "Aviso-12-fin".
        for (int i = 0; i < n; ++i)
            ASSERT_TRUE(NuevoEmailCola(db(), 0, QStringLiteral("d%1@x.es").arg(i), QStringLiteral("Aviso-%1-fin").arg(i), {}));
        t.confirmar();
    }
    PerfilHilo perfil = PerfilHiloEmail();
    // A short period keeps both threads going back to the queue while there are rows left, so that
    // they compete for them.
    perfil.intervaloMs = 20;
    OpcionesColaEmails op;
    op.esperaFicheroMs = 0;
    {
        THiloEnvioEmail uno(op, perfil);
        THiloEnvioEmail dos(op, perfil);
        uno.start();
        dos.start();
        EXPECT_TRUE(prueba::EsperarCondicion([&] { return FilasCola() == 0; }, 120000)) << FilasCola();
    }   // both stopped: nothing of theirs is still on its way
    QStringList avisos;
    const QRegularExpression aviso(QStringLiteral("Aviso-\\d+-fin"));
    // The texts are collected only after both threads have ended. A lost e-mail, a repeated one or
    // one without the mark makes this list differ from the expected one.
    for (const QByteArray& m : smtp_.mensajes())
        avisos << aviso.match(correoTextoQP(m)).captured(0);
    // Two senders deliver in no fixed order, so both lists are sorted the same way, as text:
    // "Aviso-10-fin" comes before "Aviso-2-fin" in each.
    avisos.sort();
    QStringList esperados;
    for (int i = 0; i < n; ++i)
        esperados << QStringLiteral("Aviso-%1-fin").arg(i);
    esperados.sort();
    EXPECT_EQ(avisos, esperados);
    cadena_conexion.clear();
}

// With a lifetime of six hours, a row seven hours old is neither sent nor deleted: it stays in the
// queue with no attempt counted.
TEST_F(CorreoCentral, FilasMasViejasQueLaVidaDeLosAvisosNoSeLeen)
{
    ASSERT_TRUE(smtp_.iniciar());
    Ajustar([&](AjustesCentral& a) {
        a.smtp_puerto = QString::number(smtp_.puerto());
        a.vida_avisos = true;
        a.horas_avisos = 6;
    });
    ASSERT_TRUE(NuevoEmailCola(db(), 0, QStringLiteral("viejo@x.es"), QStringLiteral("Viejo"), {}));
    // The update has no condition, so it must run before the second row is added; afterwards it
    // would age both.
    QSqlQuery(db()).exec(QStringLiteral("update br_queue set datetime = dateadd(-7 hour to current_timestamp)"));
    ASSERT_TRUE(NuevoEmailCola(db(), 0, QStringLiteral("nuevo@x.es"), QStringLiteral("Nuevo"), {}));
    ASSERT_TRUE(Comprobar());
    ASSERT_TRUE(smtp_.esperarMensajes(1));
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_queue where email = 'viejo@x.es' and attempts = 0")), 1);
    EXPECT_EQ(FilasCola(), 1);
}

// The alerts' lifetime is counted on the server's clock, the one that
// stamps the rows: with the server three hours behind this computer, the
// e-mail four hours old by its clock is sent and the one seven hours old is
// not read.
TEST_F(CorreoCentral, LaVidaDeLosAvisosSeCuentaConElRelojDelServidor)
{
    ServidorFirebirdPrueba servidor;
    // The shift is given in seconds and before the server starts: three hours back.
    servidor.desfasarReloj(-3 * 3600);
    ASSERT_TRUE(servidor.iniciar()) << servidor.error().toStdString();
    const QString ruta = servidor.carpetaDatos() + QStringLiteral("/kormant.fdb");
    prueba::CopiarBaseDatos(ruta);
    const QString nombre = QStringLiteral("correo-servidor");
    QString error;
    ASSERT_TRUE(AbrirConexionFB(nombre, servidor.cadena(ruta), error)) << error.toStdString();
    ASSERT_TRUE(smtp_.iniciar());
    Ajustar([&](AjustesCentral& a) {
        a.smtp_puerto = QString::number(smtp_.puerto());
        a.vida_avisos = true;
        a.horas_avisos = 6;
    });
    {
        QSqlDatabase s = QSqlDatabase::database(nombre, false);
        // Checks the premise first. The distance from this computer's time to the server's must be
        // about -180 minutes; the margin of five covers the time the test itself takes.
        EXPECT_NEAR(ValorUnico(s, QStringLiteral("select datediff(minute from cast(? as timestamp) to current_timestamp) from rdb$database"),
                               {Ahora()})
                        .toInt(),
                    -180, 5);   // the server's clock is behind indeed
        // Both ages are set on the server's clock. By this computer's clock the four-hour row
        // would look seven hours old, past the limit of six, so counting with the wrong clock
        // would leave it unsent.
        for (const auto& [email, horas] : {std::pair{"siete@x.es", 7}, std::pair{"cuatro@x.es", 4}}) {
            ASSERT_TRUE(NuevoEmailCola(s, 0, QString::fromLatin1(email), QStringLiteral("Aviso"), {}));
            QSqlQuery(s).exec(QStringLiteral("update br_queue set datetime = dateadd(%1 hour to current_timestamp) where email = '%2'")
                                  .arg(-horas)
                                  .arg(QString::fromLatin1(email)));
        }
        OpcionesColaEmails op;
        op.esperaFicheroMs = 0;
        ASSERT_TRUE(CompruebaColaEmails(s, *Ajustes(), op));
        ASSERT_TRUE(smtp_.esperarMensajes(1));
        QStringList filas;
        QSqlQuery q = Ejecutar(s, QStringLiteral("select email, attempts from br_queue order by id"));
        while (Siguiente(q))
            filas << TextoBD(q.value(0)) + QLatin1Char('|') + q.value(1).toString();
        // The row left is the seven-hour one, with no attempt counted: it was passed over, not
        // tried and failed.
        EXPECT_EQ(filas, QStringList{"siete@x.es|0"});
        EXPECT_EQ(smtp_.mensajes().size(), 1);
    }
    // By now the inner block has ended and released its connection and query objects, so the named
    // connection can be closed and removed.
    prueba::CerrarConexiones({nombre});
}

// A forward may attach only a file that really lies in the Export folder. Any other path costs the
// row at the first check, with one event of failure and without the further tries that a
// connection error gets.
TEST_F(CorreoCentral, SoloSeAdjuntanFicherosDeExport)
{
    ASSERT_TRUE(smtp_.iniciar());
    Ajustar([&](AjustesCentral& a) { a.smtp_puerto = QString::number(smtp_.puerto()); });
    const QString fuera = Fichero(QStringLiteral("secreto.txt"), "no");
    // The link itself lies in Export but leads to a file outside it, so a comparison of the path
    // as written would not be enough.
    ASSERT_TRUE(QFile::link(fuera, gsm_ + QStringLiteral("Export/enlace.txt")));
    // In order: a file outside the folder, a path that leaves it through "..", the link, a path
    // that is not absolute, and the folder itself instead of a file.
    const QString casos[] = {
        fuera,
        gsm_ + QStringLiteral("Export/../secreto.txt"),
        gsm_ + QStringLiteral("Export/enlace.txt"),
        QStringLiteral("Export/relativo.txt"),
        gsm_ + QStringLiteral("Export"),
    };
    for (const QString& f : casos) {
        SCOPED_TRACE(f.toStdString());
        ASSERT_TRUE(NuevoReenvioCola(db(), f, QStringLiteral("d@x.es"), QStringLiteral("Lector 1")));
        // The count is taken anew for each case, as the events of the earlier ones stay in the
        // log.
        const int antes = Eventos(TipoEvento::FalloTecnico);
        ASSERT_TRUE(Comprobar());
        EXPECT_EQ(FilasCola(), 0);
        EXPECT_EQ(Eventos(TipoEvento::FalloTecnico), antes + 1);
    }
    // Leaves time for a message sent by mistake to arrive before the mailbox is found empty.
    QThread::msleep(300);
    EXPECT_TRUE(smtp_.mensajes().isEmpty());
}

// ---- POP3 --------------------------------------------------------------------------

class HiloPOPPrueba : public THiloBuzonPOP {
public:
    using THiloBuzonPOP::THiloBuzonPOP;
    // Runs one turn of the mailbox thread in the test's thread and on its connection, so that its
    // results can be checked as soon as it returns.
    void Turno(QSqlDatabase db) { Ciclo(db, *Ajustes()); }
};

// Takes one capture file through a whole turn over each kind of TLS: the message is read, the file
// saved, the event logged, the message deleted and the file handed over.
TEST_F(CorreoCentral, BuzonPorStartTlsYTlsImplicito)
{
    ASSERT_TRUE(pop_.iniciar());
    OpcionesCorreoCentral().ficheroCA = pop_.certificado();
    const QString remitente = RemitentesServidorM2M().first();
    for (int cifrado : {2, 1}) {
        SCOPED_TRACE(cifrado);
        Ajustar([&](AjustesCentral& a) {
            a.pop_host = QStringLiteral("127.0.0.1");
            // The server listens on two ports at once: one speaks TLS from the first byte, the
            // other begins in clear and switches with STARTTLS.
            a.pop_port = QString::number(cifrado == 1 ? pop_.puertoTls() : pop_.puerto());
            a.pop_encrip = cifrado;
            a.pop_user = pop_.usuario();
            a.pop_pass = pop_.clave();
        });
        QString error;
        EXPECT_TRUE(ProbarConexionPOP(error)) << error.toStdString();
        const QString nombre = QStringLiteral("v%1.kor").arg(cifrado);
        // The sender and the file name are in capitals on purpose: the sender is accepted whatever
        // its case, and the file is saved in lower case, so "V2.KOR" becomes "v2.kor".
        ASSERT_TRUE(pop_.anadirMensaje(ServidorPop3Prueba::construirMensaje(
            remitente.toUpper(), QStringLiteral("C: V123"), {{nombre.toUpper(), QByteArray("KOR")}})));
        QStringList entregados;
        OpcionesPOP op;
        op.pausaEntregaMs = 0;
        // The hand-over is replaced by one that only notes the names. No capture starts, and the
        // file is still there under its ".kor" name to be checked.
        op.entregar = [&](const QStringList& f) { entregados += f; };
        HiloPOPPrueba hilo(op);
        const int antes = Eventos(TipoEvento::FicheroServidor);
        hilo.Turno(db());
        EXPECT_EQ(entregados, QStringList{gsm_ + nombre});
        EXPECT_TRUE(QFile::exists(gsm_ + nombre));
        EXPECT_EQ(pop_.mensajes(), 0);
        EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_events where type = 57 and event = ? and tel = ?"),
                         {QStringLiteral("Recibido fichero desde servidor M2M: ") + nombre, QStringLiteral("korvanel.m2m")}),
                  1);
        EXPECT_EQ(Eventos(TipoEvento::FicheroServidor), antes + 1);
        EXPECT_TRUE(hilo.UltimaHora().isValid());
    }
    // Another CA: no session, the check counts as failed and the message stays.
    QTemporaryDir otra;
    OpcionesCorreoCentral().ficheroCA = otra.filePath(QStringLiteral("otra.pem"));
    ASSERT_TRUE(prueba::CrearCertificadoAutofirmado(OpcionesCorreoCentral().ficheroCA, otra.filePath(QStringLiteral("k"))));
    ASSERT_TRUE(pop_.anadirMensaje(ServidorPop3Prueba::construirMensaje(remitente, QStringLiteral("C: x"),
                                                                        {{QStringLiteral("z.kor"), QByteArray("K")}})));
    // A new object, so its failures start from zero. The probe on the next line fails too but is
    // not counted here, which is why the total is one and not two.
    HiloPOPPrueba hilo;
    QString error;
    EXPECT_FALSE(ProbarConexionPOP(error));
    EXPECT_TRUE(hilo.ComprobarCorreo(db(), *Ajustes(), gsm_).isEmpty());
    EXPECT_EQ(hilo.ErroresConexion(), 1);
    EXPECT_EQ(pop_.mensajes(), 1);
}

TEST_F(CorreoCentral, BuzonCasosDeLaComprobacion)
{
    ASSERT_TRUE(pop_.iniciar());
    OpcionesCorreoCentral().ficheroCA = pop_.certificado();
    Ajustar([&](AjustesCentral& a) {
        a.pop_host = QStringLiteral("127.0.0.1");
        a.pop_port = QString::number(pop_.puerto());
        a.pop_encrip = 2;
        a.pop_user = pop_.usuario();
        a.pop_pass = pop_.clave();
    });
    const QString rem = RemitentesServidorM2M().last();
    auto mensaje = [&](const QString& de, const QString& asunto, const QList<QPair<QString, QByteArray>>& adj) {
        ASSERT_TRUE(pop_.anadirMensaje(ServidorPop3Prueba::construirMensaje(de, asunto, adj)));
    };
    HiloPOPPrueba hilo;

    // Seven accepted messages: five now, two at the next check.
    for (int i = 1; i <= 7; ++i)
        mensaje(rem, QStringLiteral("C: lector %1").arg(i), {{QStringLiteral("L%1.KOR").arg(i), QByteArray("K")}});
    EXPECT_EQ(hilo.ComprobarCorreo(db(), *Ajustes(), gsm_).size(), 5);
    EXPECT_EQ(pop_.mensajes(), 2);
    EXPECT_EQ(hilo.ComprobarCorreo(db(), *Ajustes(), gsm_).size(), 2);
    EXPECT_EQ(pop_.mensajes(), 0);
    EXPECT_EQ(Eventos(TipoEvento::FicheroServidor), 7);

    // Unknown sender, other subjects: deleted, nothing saved, no event.
    mensaje(QStringLiteral("otro@korvanel.es"), QStringLiteral("C: x"), {{QStringLiteral("u1.kor"), QByteArray("K")}});
    mensaje(rem, QStringLiteral("c: minúscula"), {{QStringLiteral("u2.kor"), QByteArray("K")}});
    mensaje(rem, QStringLiteral("Re: C: x"), {{QStringLiteral("u3.kor"), QByteArray("K")}});
    EXPECT_TRUE(hilo.ComprobarCorreo(db(), *Ajustes(), gsm_).isEmpty());
    EXPECT_EQ(pop_.mensajes(), 0);
    EXPECT_EQ(Eventos(TipoEvento::FicheroServidor), 7);
    for (const char* n : {"u1.kor", "u2.kor", "u3.kor"})
        EXPECT_FALSE(QFile::exists(gsm_ + QString::fromLatin1(n)));

    // Attachment kinds, an existing ".tmp", names that try to leave the folder.
    Fichero(QStringLiteral("b.tmp"), "ya capturado");
    mensaje(rem, QStringLiteral("C: mezcla"),
            {{QStringLiteral("A.KOR"), QByteArray("A")}, {QStringLiteral("b.txt"), QByteArray("T")},
             {QStringLiteral("b.kor"), QByteArray("B")}, {QStringLiteral("../../fuera.kor"), QByteArray("F")},
             {QStringLiteral(".."), QByteArray("X")}});
    const QStringList guardados = hilo.ComprobarCorreo(db(), *Ajustes(), gsm_);
    // Only a.kor and fuera.kor are saved. The text file is ignored, "../../fuera.kor" keeps just
    // its last part and lands in the capture folder, and ".." leaves no usable name.
    EXPECT_EQ(guardados, (QStringList{gsm_ + QStringLiteral("a.kor"), gsm_ + QStringLiteral("fuera.kor")}));
    EXPECT_FALSE(QFile::exists(gsm_ + QStringLiteral("b.txt")));
    EXPECT_FALSE(QFile::exists(gsm_ + QStringLiteral("b.kor")));
    EXPECT_FALSE(QFile::exists(tmp_.path() + QStringLiteral("/fuera.kor")));
    // The seven from before plus three. The event of b.kor is logged although the file itself is
    // not saved again.
    EXPECT_EQ(Eventos(TipoEvento::FicheroServidor), 10);   // a.kor, b.kor, fuera.kor
    EXPECT_EQ(pop_.mensajes(), 0);

    // A capture folder that does not exist: no check at all.
    Ajustar([&](AjustesCentral& a) { a.ruta_gsm = tmp_.path() + QStringLiteral("/no_existe"); });
    mensaje(rem, QStringLiteral("C: x"), {{QStringLiteral("n.kor"), QByteArray("K")}});
    hilo.Turno(db());
    EXPECT_EQ(pop_.mensajes(), 1);
    // The time of the last check is still unset: the calls above went straight to ComprobarCorreo,
    // which does not set it, and this turn stopped before its check.
    EXPECT_FALSE(hilo.UltimaHora().isValid());
}

// A capture file that cannot be saved (the folder cannot take it) keeps its
// message in the mailbox, whatever else the message brought; the next check
// that can save it saves only what is missing and deletes the message. A
// message whose files all went deletes as before.
TEST_F(CorreoCentral, BuzonSinGuardarElFicheroNoBorraElMensaje)
{
    ASSERT_TRUE(pop_.iniciar(false));
    Ajustar([&](AjustesCentral& a) {
        a.pop_host = QStringLiteral("127.0.0.1");
        a.pop_port = QString::number(pop_.puerto());
        a.pop_encrip = 0;
        a.pop_user = pop_.usuario();
        a.pop_pass = pop_.clave();
    });
    const QString rem = RemitentesServidorM2M().first();
    // A folder below a plain file: no user, root included, can create
    // anything in it.
    const QString bloqueo = tmp_.path() + QStringLiteral("/bloqueo");
    {
        QFile f(bloqueo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString carpeta = bloqueo + QStringLiteral("/gsm/");
    // The message brings a capture file and a text file; only the first decides whether the
    // message can be deleted.
    ASSERT_TRUE(pop_.anadirMensaje(ServidorPop3Prueba::construirMensaje(
        rem, QStringLiteral("C: V1"), {{QStringLiteral("P1.KOR"), QByteArray("K1")}, {QStringLiteral("nota.txt"), QByteArray("T")}})));
    HiloPOPPrueba hilo;

    EXPECT_TRUE(hilo.ComprobarCorreo(db(), *Ajustes(), carpeta).isEmpty());
    EXPECT_EQ(pop_.mensajes(), 1);
    // The session with the server was good, so a file that cannot be written does not count as a
    // connection failure.
    EXPECT_EQ(hilo.ErroresConexion(), 0);
    {
        QFile f(RutaRegistroErrores());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The log names the full path, with the file name already in lower case.
        EXPECT_TRUE(QString::fromUtf8(f.readAll()).contains(QStringLiteral("No se puede guardar ") + carpeta + QStringLiteral("p1.kor")));
    }
    // Still there at the next check while the folder cannot take it.
    EXPECT_TRUE(hilo.ComprobarCorreo(db(), *Ajustes(), carpeta).isEmpty());
    EXPECT_EQ(pop_.mensajes(), 1);

    // The folder can take it now; a message whose file was captured
    // already goes too.
    ASSERT_TRUE(QFile::remove(bloqueo));
    ASSERT_TRUE(QDir().mkpath(carpeta));
    {
        QFile f(carpeta + QStringLiteral("previo.tmp"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    ASSERT_TRUE(pop_.anadirMensaje(ServidorPop3Prueba::construirMensaje(
        rem, QStringLiteral("C: V2"), {{QStringLiteral("previo.kor"), QByteArray("K2")}})));
    // One check settles both messages. The first gives the file that was missing; the second saves
    // nothing, because previo.tmp shows its file as captured, yet it is deleted too.
    EXPECT_EQ(hilo.ComprobarCorreo(db(), *Ajustes(), carpeta), QStringList{carpeta + QStringLiteral("p1.kor")});
    EXPECT_EQ(pop_.mensajes(), 0);
    QFile f(carpeta + QStringLiteral("p1.kor"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("K1"));
    EXPECT_FALSE(QFile::exists(carpeta + QStringLiteral("previo.kor")));
}

// From the mailbox to the forward: a capture file arrives by mail, is saved,
// captured as an 'A' session and renamed; the rule "reader = n" in text form
// queues its forward, which the e-mail thread's check delivers.
TEST_F(CorreoCentral, DelBuzonAlReenvioPorRegla)
{
    // Data about the installation that the capture uses. They are global as well, and go back to
    // their defaults at the end of the test.
    instalacion = TKorvanel{};
    instalacion.tipodatos = kKormant;
    instalacion.NombrePC = QStringLiteral("EQUIPO1");
    instalacion.NombreUsuario = QStringLiteral("OPERADOR");
    cadena_conexion = ruta_;
    ASSERT_TRUE(pop_.iniciar());
    ASSERT_TRUE(smtp_.iniciar());
    OpcionesCorreoCentral().ficheroCA = pop_.certificado();
    Ajustar([&](AjustesCentral& a) {
        a.pop_host = QStringLiteral("127.0.0.1");
        a.pop_port = QString::number(pop_.puertoTls());
        a.pop_encrip = 1;
        a.pop_user = pop_.usuario();
        a.pop_pass = pop_.clave();
        a.smtp_puerto = QString::number(smtp_.puerto());
        a.nivel_registro_eventos = 1;
        a.cambiar_utc = false;
        // With autocap on, the hand-over of the mailbox thread starts the capture by itself; with
        // reenviar on, the finished capture is compared with the rules in br_forwards.
        a.autocap = true;
        a.reenviar = true;
        a.reenvios_ocultar = false;
    });
    AplicarAjustesCompartidos();
    EstablecerPausasCaptura({0, 0, 0});
    {
        Transaccion t(db());
        // The rule must be stored before the turn, since the capture looks for it when it ends.
        // Format 2 sends the records as text, so the attachment turns out a ".txt" and not the
        // ".kor" that arrived.
        Ejecutar(db(), QStringLiteral("insert into br_forwards (criteria, recipient, format) values (?, ?, ?)"),
                 {QStringLiteral("reader = 61"), QStringLiteral("cliente@ejemplo.es"), 2});
        t.confirmar();
    }
    prueba::CabeceraSerie c;
    c.numero = 61;
    c.serie = QStringLiteral("B4C1");
    QByteArray registros;
    // Three records, 60 seconds apart. The same number comes back twice below: as the readcount of
    // the session and as the lines of the attachment.
    for (int i = 0; i < 3; ++i)
        registros += prueba::RegistroOrva(1600000000u + quint32(i) * 60, 900 + quint32(i));
    const auto rom = prueba::RomValida(0x24, 0x9061);
    // The file is made of the first eight bytes of rom followed by the image of the reader. The
    // end position is worked out from the length of the records, so it stays right if their number
    // changes.
    const QByteArray fichero = QByteArray(reinterpret_cast<const char*>(rom.data()), 8) +
                               prueba::ImagenLectorSerie(c, registros, 8, c.inic + int(registros.size()));
    ASSERT_TRUE(pop_.anadirMensaje(ServidorPop3Prueba::construirMensaje(
        RemitentesServidorM2M().first(), QStringLiteral("C: B4C1#61"), {{QStringLiteral("R61.KOR"), fichero}})));

    OpcionesPOP op;
    op.pausaEntregaMs = 0;   // the hand-over itself is the program's own (auto-capture)
    HiloPOPPrueba hilo(op);
    hilo.Turno(db());
    // The turn only hands the file over and the capture goes on after it, so nothing about
    // sessions, file names or the queue can be checked until it has finished.
    ASSERT_TRUE(EsperarCapturas(60000, false));
    EXPECT_EQ(pop_.mensajes(), 0);
    EXPECT_EQ(Eventos(TipoEvento::FicheroServidor), 1);
    EXPECT_TRUE(QFile::exists(gsm_ + QStringLiteral("r61.tmp")));
    EXPECT_FALSE(QFile::exists(gsm_ + QStringLiteral("r61.kor")));
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from caps where ctype = 'A' and readcount = 3")), 1);
    EXPECT_EQ(Eventos(TipoEvento::AutoCaptura), 1);
    // At this point the forward is only queued, and the server receives it with the next check. A
    // fatal assertion, because the rest needs exactly this row.
    ASSERT_EQ(FilasCola(), 1);

    ASSERT_TRUE(Comprobar());
    ASSERT_TRUE(smtp_.esperarMensajes(1));
    const QByteArray m = smtp_.mensajes().first();
    EXPECT_EQ(LeerCabeceraCorreo(m).asunto, QStringLiteral("Korvanel Oltamar: Reenvío de captura de lector 61"));
    EXPECT_TRUE(correoTextoQP(m).contains(QStringLiteral("del fichero correspondiente a la descarga desde el lector 61")));
    const QList<AdjuntoCorreo> adj = LeerAdjuntosCorreo(m);
    ASSERT_EQ(adj.size(), 1);
    EXPECT_EQ(adj[0].nombre, QStringLiteral("r61.txt"));
    // The text goes out in the ANSI code page with "\r\n" line ends. Empty parts are skipped, or
    // the one after the last line end would count as a fourth line.
    const QStringList lineas = DesdeAnsi(adj[0].datos).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_EQ(lineas.size(), 3);
    EXPECT_EQ(lineas[0].split(QLatin1Char('\t')).size(), 5);
    EXPECT_EQ(FilasCola(), 0);
    EXPECT_EQ(Eventos(TipoEvento::FicheroReenviado), 1);
    // The pauses are shared by the whole process, so the zeros set above must not stay in force
    // for the tests that follow.
    EstablecerPausasCaptura({});
    cadena_conexion.clear();
    instalacion = TKorvanel{};
}

}  // namespace central
