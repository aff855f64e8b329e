// SMS through a terminal against the simulated modem and a real database:
// a send succeeds once the modem gave the network's reference ("+CMGS:"),
// with or without the "OK" after it, in both modes; every other outcome
// fails ("ERROR" at once; a "+CMS ERROR" and silence at the deadline); the
// day's counter moves only on success; the phone is checked before the
// modem sees it; the daily limit stops a send; every unread message is
// logged and deleted.
#include "korcentral/core/cola_avisos.h"
#include "korcentral/core/eventos.h"
#include "korcentral/gsm/tests/terminal_prueba.h"
#include "shared/bd.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace prueba {

using namespace central;

namespace {
const QString kDestino = QStringLiteral("+34600111333");
}

class SMSTerminal : public TerminalGSM {
protected:
    void SetUp() override
    {
        TerminalGSM::SetUp();
        Ajustar([](AjustesCentral& a) {
            a.plazo_sms = 4;
            a.limite_sms = false;
            a.rx_mensajes = false;   // the test reads the store itself
            a.smss = false;
        });
    }
    TModem& Listo()
    {
        Simulador(PerfilWavecom());
        TModem& m = Terminal();
        EXPECT_TRUE(EsperarEstado(EstadoTerminal::Reposo));
        return m;
    }
    bool Enviar(const QString& tel, const QString& mens)
    {
        return EnHiloTerminal(*modem_, [tel, mens](TModem& m) { return QVariant(m.EnviarSMS(tel, mens)); }).toBool();
    }
    int Enviados() { return Contar(QStringLiteral("select smsno from br_status")); }
    void Sql(const QString& s, const QVariantList& v = {}) { Ejecutar(db(), s, v); }
    QStringList Eventos(int tipo)
    {
        QStringList r;
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select tel, event from br_events where type = ? order by id"), {tipo});
        while (Siguiente(q))
            r << TextoBD(q.value(0)) + QStringLiteral(" | ") + TextoBD(q.value(1));
        return r;
    }
};

// Every outcome of the modem in both modes: what the send returns, how long
// it takes, and which counters move.
TEST_F(SMSTerminal, LaReferenciaEsExitoEnAmbosModos)
{
    TModem& m = Listo();
    const struct {
        const char* nombre;
        RespuestaEnvioSMS respuesta;
        bool exito;
        bool llegaARespuesta;   // the send reached the final reply wait
        int minMs, maxMs;
    } casos[] = {
        {"aceptado", RespuestaEnvioSMS::Aceptado, true, true, 0, 3000},
        {"OK sin referencia", RespuestaEnvioSMS::OkSinReferencia, false, true, 0, 3000},
        {"ERROR", RespuestaEnvioSMS::Error, false, true, 0, 3000},
        {"+CMS ERROR espera el plazo", RespuestaEnvioSMS::ErrorCMS, false, true, 4000, 9000},
        {"referencia sin OK: enviado, tras el plazo", RespuestaEnvioSMS::ReferenciaSinOK, true, true, 4000, 12000},
        {"silencio hasta el plazo", RespuestaEnvioSMS::Silencio, false, true, 4000, 9000},
        {"sin indicador", RespuestaEnvioSMS::SinIndicador, false, false, 0, 9000},
    };
    for (const bool pdu : {false, true}) {
        Ajustar([pdu](AjustesCentral& a) { a.pdu = pdu; });
        for (const auto& c : casos) {
            const std::string nombre = std::string(pdu ? "PDU: " : "texto: ") + c.nombre;
            sim_->PonerRespuestaSMS(c.respuesta);
            sim_->LimpiarRegistro();
            const int smsAntes = Enviados(), cuentaAntes = m.CuentaSMS(), erroresAntes = m.ErroresSMS();
            const int enviadosAntes = sim_->SMSEnviados().size();
            QElapsedTimer t;
            t.start();
            EXPECT_EQ(Enviar(kDestino, QStringLiteral("Hola")), c.exito) << nombre;
            const qint64 ms = t.elapsed();
            EXPECT_GE(ms, c.minMs) << nombre;
            EXPECT_LE(ms, c.maxMs) << nombre;
            EXPECT_EQ(Enviados(), smsAntes + (c.exito ? 1 : 0)) << nombre;
            EXPECT_EQ(m.CuentaSMS(), cuentaAntes + (c.llegaARespuesta ? 1 : 0)) << nombre;
            EXPECT_EQ(m.ErroresSMS(), erroresAntes + (c.llegaARespuesta && !c.exito ? 1 : 0)) << nombre;
            EXPECT_EQ(sim_->SMSEnviados().size(), enviadosAntes + (c.llegaARespuesta ? 1 : 0)) << nombre;
            EXPECT_TRUE(sim_->TextosComandos().contains(pdu ? QStringLiteral("AT+CMGF=0") : QStringLiteral("AT+CMGF=1")))
                << nombre;
            EXPECT_EQ(m.EstadoModem(), EstadoTerminal::Reposo) << nombre;
            EXPECT_EQ(m.IconoModem(), 2) << nombre;
        }
    }
}

// What reaches the modem: the command and the body of each mode.
TEST_F(SMSTerminal, ComandoYCuerpoDeCadaModo)
{
    Listo();
    const QString mensaje = QStringLiteral("Hola {x} ñ €");
    ASSERT_TRUE(Enviar(QStringLiteral("+34 600 11 22 33"), mensaje));
    Ajustar([](AjustesCentral& a) { a.pdu = true; });
    ASSERT_TRUE(Enviar(QStringLiteral("+34 600 11 22 33"), QStringLiteral("Hola")));
    const QList<SMSEnviado> e = sim_->SMSEnviados();
    ASSERT_EQ(e.size(), 2);
    EXPECT_FALSE(e[0].pdu);
    EXPECT_EQ(e[0].comando, QStringLiteral("AT+CMGS=\"+34600112233\""));
    EXPECT_EQ(e[0].cuerpo, QByteArray("Hola (x) \xF1 e"));
    EXPECT_TRUE(e[1].pdu);
    EXPECT_EQ(e[1].comando, QStringLiteral("AT+CMGS=17"));
    EXPECT_EQ(e[1].cuerpo, QByteArray("0001000B914306102132F3000004C8373B0C"));
}

// "0" is no phone; a phone the modem would take for commands never reaches
// it and leaves a technical event.
TEST_F(SMSTerminal, TelefonoCeroYTelefonoRechazado)
{
    Listo();
    sim_->LimpiarRegistro();
    EXPECT_FALSE(Enviar(QStringLiteral("0"), QStringLiteral("Hola")));
    EXPECT_TRUE(Eventos(TipoEvento::FalloTecnico).isEmpty());
    const QString malo = QStringLiteral("600\";ATH");
    EXPECT_FALSE(Enviar(malo, QStringLiteral("Hola")));
    for (const QString& c : sim_->TextosComandos())
        EXPECT_FALSE(c.startsWith(QLatin1String("AT+CMGS"))) << c.toStdString();
    EXPECT_TRUE(sim_->SMSEnviados().isEmpty());
    EXPECT_EQ(Eventos(TipoEvento::FalloTecnico),
              QStringList{malo + QStringLiteral(" | Número de teléfono no válido: 600\";ATH. No se envía el aviso.")});
    EXPECT_EQ(modem_->CuentaSMS(), 0);
}

// The day's limit as the database counts it: reached today, nothing goes;
// a counter of another day counts as none and starts again.
TEST_F(SMSTerminal, LimiteDiarioDelDia)
{
    Listo();
    Ajustar([](AjustesCentral& a) {
        a.limite_sms = true;
        a.limite_sms_dia = 5;
    });
    Sql(QStringLiteral("update br_status set smsno = 5, smsdate = current_date"));
    sim_->LimpiarRegistro();
    EXPECT_FALSE(Enviar(kDestino, QStringLiteral("Hola")));
    EXPECT_TRUE(sim_->TextosComandos().isEmpty());
    EXPECT_EQ(Enviados(), 5);

    Sql(QStringLiteral("update br_status set smsno = 5, smsdate = current_date - 1"));
    EXPECT_TRUE(Enviar(kDestino, QStringLiteral("Hola")));
    EXPECT_EQ(Enviados(), 1);
    EXPECT_EQ(Contar(QStringLiteral("select count(*) from br_status where smsdate = current_date")), 1);
}

// A counter that cannot be written leaves the sent message sent.
TEST_F(SMSTerminal, ContadorQueFallaNoHaceFallidoElEnvio)
{
    Listo();
    Sql(QStringLiteral("create exception e_prueba_contador 'contador bloqueado'"));
    Sql(QStringLiteral("create trigger t_prueba_contador for br_status before update as begin "
                       "exception e_prueba_contador; end"));
    for (const bool pdu : {false, true}) {
        Ajustar([pdu](AjustesCentral& a) { a.pdu = pdu; });
        EXPECT_TRUE(Enviar(kDestino, QStringLiteral("Hola"))) << pdu;
    }
    EXPECT_EQ(sim_->SMSEnviados().size(), 2);
    EXPECT_EQ(modem_->ErroresSMS(), 0);
    EXPECT_EQ(Enviados(), 0);
}

// Every unread message: its event, its own delete; an entry that cannot be
// read is deleted too; a message already read stays; the store is left
// without unread ones.
TEST_F(SMSTerminal, CadaMensajeNoLeidoSuEventoYSuBorrado)
{
    Listo();
    SMSAlmacenado leido;
    leido.estado = QStringLiteral("REC READ");
    leido.remitente = QStringLiteral("+34611000000");
    leido.texto = QStringLiteral("ya leído");
    const int iLeido = sim_->AnadirSMSAlmacen(leido);
    const int i1 = sim_->AnadirSMSRecibido(kDestino, QStringLiteral("Hola"));
    const int i2 = sim_->AnadirSMSRecibido(QStringLiteral("600222444"), QStringLiteral("Línea 1\r\nLínea 2, con \"comillas\" > y más"));
    const int i3 = sim_->AnadirSMSRecibido(QStringLiteral("+34600555666"), QStringLiteral("Tercero"), true);
    SMSAlmacenado roto;
    roto.indice = 9;
    roto.cabeceraCruda = QStringLiteral("+CMGL: 9,\"REC UNREAD\"");
    roto.texto = QStringLiteral("sin remitente");
    sim_->AnadirSMSAlmacen(roto);
    sim_->LimpiarRegistro();

    EnHiloTerminal(*modem_, [](TModem& m) {
        m.LeerSMSRecibidos();
        return QVariant(m.EstadoModem());
    });
    EXPECT_EQ(modem_->EstadoModem(), EstadoTerminal::Reposo);
    const QStringList ev = Eventos(TipoEvento::SMSRecibido);
    ASSERT_EQ(ev.size(), 3) << ev.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(ev[0], kDestino + QStringLiteral(" | Recibido SMS desde +34600111333: Hola"));
    EXPECT_TRUE(ev[1].startsWith(QStringLiteral("600222444 | Recibido SMS desde 600222444: Línea 1"))) << ev[1].toStdString();
    EXPECT_TRUE(ev[1].contains(QStringLiteral("Línea 2, con \"comillas\" > y más"))) << ev[1].toStdString();
    EXPECT_EQ(ev[2], QStringLiteral("+34600555666 | Recibido SMS desde +34600555666: Tercero"));
    QStringList borrados;
    for (const QString& c : sim_->TextosComandos())
        if (c.startsWith(QLatin1String("AT+CMGD=")))
            borrados << c;
    EXPECT_EQ(borrados, (QStringList{QStringLiteral("AT+CMGD=%1").arg(i1), QStringLiteral("AT+CMGD=%1").arg(i2),
                                     QStringLiteral("AT+CMGD=%1").arg(i3), QStringLiteral("AT+CMGD=9")}));
    const QList<SMSAlmacenado> queda = sim_->AlmacenSMS();
    ASSERT_EQ(queda.size(), 1);
    EXPECT_EQ(queda[0].indice, iLeido);

    // Nothing left: a second reading writes nothing.
    EnHiloTerminal(*modem_, [](TModem& m) {
        m.LeerSMSRecibidos();
        return QVariant();
    });
    EXPECT_EQ(Eventos(TipoEvento::SMSRecibido).size(), 3);
}

// With messages as contacts, each sender goes to the contact processing; an
// international sender that matches no service is tried again as national.
TEST_F(SMSTerminal, MensajesComoContactos)
{
    Ajustar([](AjustesCentral& a) { a.smss = true; });
    TModem& m = Listo();
    sim_->AnadirSMSRecibido(kDestino, QStringLiteral("uno"));
    sim_->AnadirSMSRecibido(QStringLiteral("600222444"), QStringLiteral("dos"));
    const int antes = m.CuentaNoIdentificadas();
    EnHiloTerminal(m, [](TModem& t) {
        t.LeerSMSRecibidos();
        return QVariant();
    });
    EXPECT_EQ(m.CuentaNoIdentificadas(), antes + 3);
    EXPECT_EQ(Eventos(TipoEvento::SMSRecibido).size(), 2);
    EXPECT_TRUE(sim_->AlmacenSMS().isEmpty());
}

}  // namespace prueba
