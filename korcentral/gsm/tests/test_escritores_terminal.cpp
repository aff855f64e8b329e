// The terminal's writers and the line-roles row on a real database: the
// event row as the terminal stores it, supervisor mode, an event the
// database refuses (error log), the queue rows a terminal may and may not
// write, and the roles of a SIM saved and loaded.
#include "korcentral/core/globales.h"
#include "korcentral/gsm/escritores_terminal.h"
#include "shared/bd.h"
#include "shared/mensajes.h"
#include "tests/support/base_datos_prueba.h"

#include <QDateTime>
#include <QFile>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace central {

namespace {

class EscritoresTerminal : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        ConBaseDatos::SetUp();
        modo_supervisor = false;
        e.db = db();
        e.puerto = QStringLiteral("COM4");
        e.pausaMs = 1;
        e.alertaDesarrollo = [this](const QString& t) { alertas << t; };
    }
    void TearDown() override
    {
        modo_supervisor = false;
        e = EscritorTerminal{};
        ConBaseDatos::TearDown();
    }
    struct Evento {
        int tipo = 0;
        QString texto, tel;
        QVariant terminal;
    };
    QList<Evento> Eventos()
    {
        QList<Evento> r;
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select type, event, tel, terminal from br_events order by id"));
        while (Siguiente(q))
            r << Evento{q.value(0).toInt(), q.value(1).toString(), q.value(2).toString(), q.value(3)};
        return r;
    }
    void Ddl(const QString& sql)
    {
        Transaccion t(db());
        Ejecutar(db(), sql);
        t.confirmar();
    }
    QString RegistroErrores()
    {
        QFile f(RutaRegistroErrores());
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    EscritorTerminal e;
    QStringList alertas;
};

TEST_F(EscritoresTerminal, EventoComoLoGuardaElTerminal)
{
    Ejecutar(db(), QStringLiteral("delete from br_events")).finish();
    const QString largo(400, QLatin1Char('x'));
    // Unknown own number: no `terminal` column.
    ASSERT_TRUE(NuevoEventoTerminal(e, 3, 7, QStringLiteral("+34600"), QStringLiteral("Llamada de 'Juan'\r\nfin"), 2));
    e.numeroSIM = QStringLiteral("+34600111222");
    ASSERT_TRUE(NuevoEventoTerminal(e, 0, 0, QString(), largo, -99));

    const QList<Evento> ev = Eventos();
    ASSERT_EQ(ev.size(), 2);
    EXPECT_EQ(ev[0].texto, QStringLiteral("Llamada de \"Juan\" fin"));
    EXPECT_EQ(ev[0].tel, QStringLiteral("+34600"));
    EXPECT_EQ(ev[0].tipo, 2);
    EXPECT_TRUE(ev[0].terminal.isNull());
    EXPECT_EQ(ev[1].texto, largo.left(300));
    EXPECT_EQ(ev[1].terminal.toString(), QStringLiteral("+34600111222"));

    // A supervisor writes nothing.
    modo_supervisor = true;
    EXPECT_FALSE(NuevoEventoTerminal(e, 0, 0, QString(), QStringLiteral("no"), -3));
    EXPECT_EQ(Eventos().size(), 2);
}

TEST_F(EscritoresTerminal, EventoRechazadoVaAlRegistroDeErrores)
{
    Ddl(QStringLiteral("alter table br_events add constraint ck_prueba_terminal check (type <> 4242)"));
    const QString antes = RegistroErrores();
    EXPECT_FALSE(NuevoEventoTerminal(e, 1, 2, QStringLiteral("+34611"), QStringLiteral("Terminal no compatible"), 4242));
    const QString nuevo = RegistroErrores().mid(antes.size());
    EXPECT_EQ(nuevo.count(QLatin1Char('\n')), 1) << nuevo.toStdString();
    EXPECT_TRUE(nuevo.contains(QStringLiteral("COM4"))) << nuevo.toStdString();
    EXPECT_TRUE(nuevo.contains(QStringLiteral("tipo 4242"))) << nuevo.toStdString();
    EXPECT_TRUE(nuevo.contains(QStringLiteral("Terminal no compatible"))) << nuevo.toStdString();

    // A closed connection is no try: nothing written, nothing logged.
    EscritorTerminal cerrado = e;
    cerrado.db = QSqlDatabase();
    EXPECT_FALSE(NuevoEventoTerminal(cerrado, 0, 0, QString(), QStringLiteral("x"), -3));
    EXPECT_EQ(RegistroErrores().mid(antes.size()), nuevo);
}

TEST_F(EscritoresTerminal, FilasDeCola)
{
    Ejecutar(db(), QStringLiteral("delete from br_queue")).finish();
    struct Caso {
        const char* nombre;
        QString tel;
        int tipo;
        bool escrita;
    };
    const Caso casos[] = {
        {"SMS", "+34600111222", 0, true},
        {"llamada", "600111222", 1, true},
        {"telefono de blancos", "   ", 0, false},
        {"vacio", "", 1, false},
        {"descarga", "600111222", 2, false},
        {"email", "600111222", 4, false},
        {"tipo negativo", "600111222", -1, false},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(NuevoAvisoColaTerminal(e, 5, c.tel, c.tipo, QStringLiteral("Alerta 'O'Brien'")), c.escrita) << c.nombre;
    EXPECT_TRUE(alertas.isEmpty());
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from br_queue")).toInt(), 2);
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select message from br_queue where type = 1")).toString(),
              QStringLiteral("Alerta 'O'Brien'"));

    // A row the database refuses: the developer alert, false.
    Ddl(QStringLiteral("alter table br_queue add constraint ck_prueba_cola check (service <> 4242)"));
    EXPECT_FALSE(NuevoAvisoColaTerminal(e, 4242, QStringLiteral("600"), 0, QStringLiteral("hola")));
    ASSERT_EQ(alertas.size(), 1);
    EXPECT_EQ(alertas[0], QStringLiteral("No se ha podido insertar aviso en cola:\r\rMensaje: hola\rpara: 600\rtipo: 0"));

    // E-mails: address and message needed; the message is cut to 300.
    EXPECT_FALSE(NuevoEmailColaTerminal(e, 1, QStringLiteral(" "), QString(), QStringLiteral("x")));
    EXPECT_FALSE(NuevoEmailColaTerminal(e, 1, QStringLiteral("a@b.c"), QString(), QString()));
    EXPECT_TRUE(NuevoEmailColaTerminal(e, 1, QStringLiteral("a@b.c"), QStringLiteral("f.txt"), QString(350, QLatin1Char('m'))));
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select message, email, rfile from br_queue where type = 4"));
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(q.value(0).toString().size(), 300);
    EXPECT_EQ(q.value(1).toString(), QStringLiteral("a@b.c"));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("f.txt"));
    EXPECT_FALSE(NuevoEmailColaTerminal(e, 4242, QStringLiteral("a@b.c"), QString(), QStringLiteral("x")));
    EXPECT_EQ(alertas.size(), 1);   // silent for e-mails
}

TEST_F(EscritoresTerminal, RolesDeLaSIMGuardadosYCargados)
{
    Ejecutar(db(), QStringLiteral("delete from br_terms")).finish();
    const QString iccid = QStringLiteral("8934071234567890123");
    e.numeroSIM = QStringLiteral("+34600111222");

    // A new SIM: every role allowed, and a row with its number and the
    // connection time.
    const QDateTime antes = QDateTime::currentDateTime().addSecs(-1);
    EXPECT_EQ(CargarRolTerminal(e, iccid), kRolesSinDefinir);
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select tel, roles, lastconn from br_terms where id = ?"), {iccid});
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(q.value(0).toString(), e.numeroSIM);
    EXPECT_EQ(q.value(1).toInt(), 255);
    EXPECT_GE(q.value(2).toDateTime(), antes);
    q.finish();
    const QString sqlHora = QStringLiteral("select lastconn from br_terms where id = ?");

    // Saved from the roles dialog (no connection time), loaded at the next
    // connection; the row follows the SIM, whatever terminal holds it.
    for (int roles : {6, 0, 1, 255}) {
        const QDateTime conexion = ValorUnico(db(), sqlHora, {iccid}).toDateTime();
        ASSERT_TRUE(GuardarRolTerminal(e, iccid, roles, false)) << roles;
        EXPECT_EQ(ValorUnico(db(), sqlHora, {iccid}).toDateTime(), conexion);
        EscritorTerminal otro = e;
        otro.numeroSIM.clear();   // number not read yet: the stored one stays
        EXPECT_EQ(CargarRolTerminal(otro, iccid), roles);
        EXPECT_EQ(ValorUnico(db(), QStringLiteral("select tel from br_terms where id = ?"), {iccid}).toString(), e.numeroSIM);
    }
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from br_terms")).toInt(), 1);

    // Values out of bounds are refused before the database; a serial with a
    // quote is only a value.
    EXPECT_FALSE(GuardarRolTerminal(e, iccid, 256, false));
    EXPECT_FALSE(GuardarRolTerminal(e, iccid, -1, false));
    EXPECT_FALSE(GuardarRolTerminal(e, QString(31, QLatin1Char('9')), 1, false));
    EXPECT_FALSE(GuardarRolTerminal(e, QStringLiteral("  "), 1, false));
    EXPECT_EQ(CargarRolTerminal(e, QString()), kRolesSinDefinir);
    const QString raro = QStringLiteral("89'3); delete br_terms;--");
    ASSERT_TRUE(GuardarRolTerminal(e, raro, 4, true));
    EXPECT_EQ(CargarRolTerminal(e, raro), 4);
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from br_terms")).toInt(), 2);

    // A stored value that is no roles byte loads as "no roles defined".
    Ejecutar(db(), QStringLiteral("update br_terms set roles = 999 where id = ?"), {iccid}).finish();
    EXPECT_EQ(CargarRolTerminal(e, iccid), kRolesSinDefinir);
    EXPECT_TRUE(alertas.isEmpty()) << alertas.join('|').toStdString();
}

}  // namespace

}  // namespace central
