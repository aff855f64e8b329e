/*
 * Checks the dates and clock times at which summer time starts and ends for a whole-hour offset
 * and a year, and the reduction of a time zone to its standard offset in whole hours.
 */
#include "shared/cambio_horario.h"

#include <gtest/gtest.h>

TEST(CambioHorario, FechasYHorasDelCambio)
{
    // Expected hours follow the offset modulo 24: plus 1 at the start, plus 2 at the end. So -5
    // gives 20:00 and 21:00, while the dates stay on the last Sunday of the month.
    const struct {
        int horas, anio;
        QDate iv;
        QTime hiv;
        QDate vi;
        QTime hvi;
    } casos[] = {
        {1, 2024, {2024, 3, 31}, {2, 0}, {2024, 10, 27}, {3, 0}},   // 31 March is itself a Sunday
        {0, 2026, {2026, 3, 29}, {1, 0}, {2026, 10, 25}, {2, 0}},
        {-5, 2017, {2017, 3, 26}, {20, 0}, {2017, 10, 29}, {21, 0}},   // the hours wrap to the day before
        {11, 2025, {2025, 3, 30}, {12, 0}, {2025, 10, 26}, {13, 0}},
        {-12, 2025, {2025, 3, 30}, {13, 0}, {2025, 10, 26}, {14, 0}},
    };
    for (const auto& c : casos) {
        const CambiosHorario r = BuscaCambioHorario(c.horas, c.anio);
        EXPECT_EQ(r.fecha_iv, c.iv) << c.horas << " " << c.anio;
        EXPECT_EQ(r.hora_iv, c.hiv) << c.horas;
        EXPECT_EQ(r.fecha_vi, c.vi) << c.horas;
        EXPECT_EQ(r.hora_vi, c.hvi) << c.horas;
    }
}

TEST(CambioHorario, DesfaseEstandarDeLaZona)
{
    // In July Madrid is at +2 and New York at -4, so counting summer time would miss the expected
    // 1 and -5.
    const QDateTime verano(QDate(2026, 7, 1), QTime(12, 0));
    const struct {
        const char* zona;
        int horas;
    } casos[] = {
        {"Europe/Madrid", 1},        // summer time does not count
        {"America/New_York", -5},
        {"Asia/Kolkata", 6},         // +5:30: a half goes to the even hour
        {"America/St_Johns", -4},    // -3:30
        {"UTC", 0},
    };
    for (const auto& c : casos) {
        int horas = 99;
        QString nombre;
        EXPECT_TRUE(LeerZonaHoraria(QTimeZone(c.zona), verano, horas, &nombre)) << c.zona;
        EXPECT_EQ(horas, c.horas) << c.zona;
        EXPECT_FALSE(nombre.isEmpty());
    }
    // 99 is no expected result, so the 0 below proves that a failed read still writes the offset.
    int horas = 99;
    QString nombre;
    EXPECT_FALSE(LeerZonaHoraria(QTimeZone(), verano, horas, &nombre));
    EXPECT_EQ(horas, 0);
    EXPECT_EQ(nombre, QStringLiteral("Zona horaria desconocida"));
}
