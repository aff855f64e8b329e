/*
 * Exercises the daily mass download check against a test database, with the current time passed in
 * as an argument so that no result depends on the real clock. The fixture seeds five readers; each
 * test stores a schedule, runs the check and then looks at the returned state, the queued phones,
 * the stored last run and the recorded events. Steps within a test build on each other, because
 * the queue, br_status and the event list carry over from one call to the next.
 */
#include "korcentral/engine/descarga_masiva.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "shared/bd.h"
#include "tests/support/base_datos_prueba.h"

#include <QSqlQuery>

#include <gtest/gtest.h>

namespace central {

class DescargaMasiva : public prueba::ConBaseDatos {
protected:
    void SetUp() override
    {
        ConBaseDatos::SetUp();
        // The expected text of the last run, such as "19/05/26 02:05:00", depends on these two
        // global formats.
        formato_fecha = QStringLiteral("dd/MM/yy");
        formato_hora_larga = QStringLiteral("HH:mm:ss");
        ajustes_central = {};
        PublicarAjustes();
        ASSERT_TRUE(GuardarConfig(db()));   // the shared row
        hoy_ = QDate(2026, 5, 20);
        // Readers: code, type, phone, last capture (days before today; -1 never).
        struct Lector {
            int codigo;
            const char* tipo;
            const char* tel;
            int diasCaptura;
        };
        const Lector lectores[] = {
            {1, "NG", "600000001", 2},   // captured two days ago
            {2, "NP", "600000002", 4},   // four days ago
            {3, "NG", "600000003", -1},  // never
            {4, "NG", nullptr, -1},      // no phone: never queued
            {5, "PX", "600000005", -1},  // not a GSM clock
        };
        Transaccion t(db());
        // A missing phone or a negative diasCaptura is bound as a typed null, so the column holds
        // NULL and not an empty value. Otherwise the capture falls at noon: 2 days gives 18 May
        // 2026 12:00.
        for (const Lector& l : lectores)
            Ejecutar(db(), QStringLiteral("insert into readers (series, code, type, tel, lastcap) values ('V001', ?, ?, ?, ?)"),
                     {l.codigo, QString::fromLatin1(l.tipo), l.tel ? QVariant(QString::fromLatin1(l.tel)) : QVariant(QMetaType(QMetaType::QString)),
                      l.diasCaptura < 0 ? QVariant(QMetaType(QMetaType::QDateTime))
                                        : QVariant(QDateTime(hoy_.addDays(-l.diasCaptura), QTime(12, 0)))});
        t.confirmar();
    }
    void TearDown() override
    {
        // The settings are global to the process, so they are reset and published again for
        // whatever test runs next.
        ajustes_central = {};
        PublicarAjustes();
        ConBaseDatos::TearDown();
    }
    // Phones in insertion order. Nothing here empties the queue, so sizes add up over successive
    // runs.
    QStringList Cola()
    {
        QStringList r;
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select tel from br_queue where type = 2 order by id"));
        while (Siguiente(q))
            r << TextoBD(q.value(0));
        return r;
    }
    void Ejecutar2(const QString& sql, const QVariantList& v = {})
    {
        Transaccion t(db());
        Ejecutar(db(), sql, v);
        t.confirmar();
    }
    // Moment relative to hoy_: A(-1, 2, 5) is 19 May 2026 02:05.
    QDateTime A(int diasMas, int h, int m) const { return QDateTime(hoy_.addDays(diasMas), QTime(h, m)); }

    QDate hoy_;
    QStringList eventos_;
    // The returned function captures this and must not outlive the fixture. It stores each event
    // as "type text", hence the "56 " prefix in the expectations.
    EscritorEventoMasiva Escritor()
    {
        return [this](int tipo, const QString& t) { eventos_ << QString::number(tipo) + QLatin1Char(' ') + t; };
    }
};

TEST_F(DescargaMasiva, UnaVezAlDiaPasadaLaHora)
{
    GuardarProgramaDescargaMasiva(db(), {true, QTime(2, 0), 3});
    // The last run was yesterday, so today's is still due once 02:00 passes.
    Ejecutar2(QStringLiteral("update br_status set lastmassd = ?"), {A(-1, 2, 5)});

    ComprobacionDescargaMasiva r = ComprobarDescargaMasiva(db(), false, A(0, 1, 59), Escritor());
    EXPECT_FALSE(r.ejecutada);
    EXPECT_TRUE(r.programada);
    EXPECT_EQ(TextoProgramaDescargaMasiva(r.programada, r.hora), QStringLiteral("Programada a las 02:00"));
    EXPECT_EQ(r.ultima, QStringLiteral("19/05/26 02:05:00"));
    EXPECT_TRUE(Cola().isEmpty());

    // Past the hour: the readers of the GSM models with a phone, except the
    // one captured within the 3 days.
    r = ComprobarDescargaMasiva(db(), false, A(0, 2, 1), Escritor());
    EXPECT_TRUE(r.ejecutada);
    // Reader 1, captured on 18 May, falls inside the 3 days; reader 2, captured on 16 May, does
    // not, and reader 3 has no capture to exclude it.
    EXPECT_EQ(r.peticiones, 2);
    EXPECT_EQ(Cola(), (QStringList{"600000002", "600000003"}));
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select lastmassd from br_status")).toDateTime(), A(0, 2, 1));
    EXPECT_EQ(eventos_, (QStringList{"56 Descarga masiva programada. Se han añadido 2 peticiones a la cola."}));

    // Later checks that day do nothing.
    r = ComprobarDescargaMasiva(db(), false, A(0, 23, 0), Escritor());
    EXPECT_FALSE(r.ejecutada);
    EXPECT_EQ(Cola().size(), 2);

    // "Forzar una nueva petición ahora" at 15:00: the next check runs again.
    OlvidarUltimaDescargaMasiva(db());
    r = ComprobarDescargaMasiva(db(), false, A(0, 15, 0), Escritor());
    EXPECT_TRUE(r.ejecutada);
    // The same two phones are queued again although their earlier requests remain: 2 + 2.
    EXPECT_EQ(Cola().size(), 4);

    // The next day, once past the hour.
    r = ComprobarDescargaMasiva(db(), false, A(1, 2, 30), Escritor());
    EXPECT_TRUE(r.ejecutada);
}

TEST_F(DescargaMasiva, SupervisorApagadoYSinExclusion)
{
    // Off: nothing, whatever the time.
    GuardarProgramaDescargaMasiva(db(), {false, QTime(2, 0), 0});
    ComprobacionDescargaMasiva r = ComprobarDescargaMasiva(db(), false, A(0, 12, 0), Escritor());
    EXPECT_FALSE(r.programada);
    EXPECT_FALSE(r.ejecutada);
    EXPECT_EQ(r.ultima, QStringLiteral("Nunca"));
    EXPECT_EQ(TextoProgramaDescargaMasiva(false, r.hora), QStringLiteral("No programada"));

    // A supervisor shows the schedule and never runs it.
    GuardarProgramaDescargaMasiva(db(), {true, QTime(2, 0), 0});
    r = ComprobarDescargaMasiva(db(), true, A(0, 12, 0), Escritor());
    EXPECT_TRUE(r.programada);
    EXPECT_FALSE(r.ejecutada);
    // Still null, so the supervisor's check does not use up the day's run and the normal check
    // below can do it at the same time.
    EXPECT_TRUE(ValorUnico(db(), QStringLiteral("select lastmassd from br_status")).isNull());

    // 0 days leaves no reader out.
    r = ComprobarDescargaMasiva(db(), false, A(0, 12, 0), Escritor());
    EXPECT_EQ(Cola(), (QStringList{"600000001", "600000002", "600000003"}));

    // No reader to ask.
    Ejecutar2(QStringLiteral("delete from readers"));
    // Called directly because the check has already run for this day. With nothing to queue it
    // returns 0 but still writes an event.
    EXPECT_EQ(RealizarDescargaMasiva(db(), 0, A(0, 12, 0), Escritor()), 0);
    EXPECT_EQ(eventos_.last(), QStringLiteral("56 Descarga masiva programada. No hay peticiones pendientes."));
}

TEST_F(DescargaMasiva, ProgramaLeidoYGuardado)
{
    // Nulls: the window shows 02:00 and 1 day, the check takes 00:00 and 0.
    Ejecutar2(QStringLiteral("update br_config set massdown = null, massdowntime = null, massdownexcl = null"));
    ProgramaDescargaMasiva p = LeerProgramaDescargaMasiva(db(), true);
    EXPECT_FALSE(p.activa);
    EXPECT_EQ(p.hora, QTime(2, 0));
    EXPECT_EQ(p.dias, 1);
    p = LeerProgramaDescargaMasiva(db(), false);
    EXPECT_EQ(p.hora, QTime(0, 0));
    EXPECT_EQ(p.dias, 0);

    // Seconds must survive the round trip, and stored values replace the defaults used for nulls.
    GuardarProgramaDescargaMasiva(db(), {true, QTime(23, 45, 10), 60});
    p = LeerProgramaDescargaMasiva(db(), true);
    EXPECT_TRUE(p.activa);
    EXPECT_EQ(p.hora, QTime(23, 45, 10));
    EXPECT_EQ(p.dias, 60);
}

}  // namespace central
