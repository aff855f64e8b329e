#pragma once
// Set-up shared by the capture tests: a database copy, the program's ini and
// folders in the test's own temporary folder, default settings, a clean link,
// and checks of what a capture session holds.
#include "kormant/readers/captura.h"
#include "kormant/readers/interfaz_tm.h"
#include "kormant/readers/tests/entorno_lectores.h"
#include "kormant/core/ajustes_config.h"
#include "kormant/core/estado_kormant.h"
#include "kormant/core/ventanas.h"
#include "shared/bd.h"
#include "shared/capturas.h"
#include "shared/codec_lectores.h"
#include "shared/estado.h"
#include "shared/tiempo.h"
#include "tests/support/adaptador_1wire_simulado.h"
#include "tests/support/base_datos_prueba.h"

#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace prueba {

// Seconds since 1970 of a wall-clock time read as GMT (the reader clocks of
// these tests run with a UTC offset of 0 and no summer time).
inline quint32 SegundosReloj(const QDateTime& t) { return static_cast<quint32>(QDateTime(t.date(), t.time(), Qt::UTC).toSecsSinceEpoch()); }

// A compressed record of kind 1: m minutes after the base time, 8-bit point.
inline QByteArray RegistroComprimido1(int minutos, quint8 punto)
{
    QByteArray r(3, char(0));
    r[0] = static_cast<char>(0x20 | ((minutos >> 8) & 0x1F));
    r[1] = static_cast<char>(minutos & 0xFF);
    r[2] = static_cast<char>(punto);
    return r;
}
// The first, full record of a compressed memory.
inline QByteArray RegistroComprimidoInicial(quint32 segundos, quint16 punto)
{
    QByteArray r;
    for (int i = 0; i < 4; ++i)
        r.append(static_cast<char>((segundos >> (8 * i)) & 0xFF));
    r.append(static_cast<char>(punto & 0xFF));
    r.append(static_cast<char>(punto >> 8));
    return r;
}

// Header of a touch-memory reader (30 bytes), type and serial scrambled with
// the keystream of the chip's ROM as the readers write them.
inline QByteArray CabeceraTM(const std::array<quint8, 8>& rom, const char* tipo, quint8 flag, int numero, int lecturas, int inic,
                             int puntero, int tm, const char* serie = "T1N2", quint8 version = 40)
{
    QByteArray h(30, char(0));
    h[0] = tipo[0];
    h[1] = tipo[1];
    h[3] = static_cast<char>(flag);
    h[4] = static_cast<char>(version);
    h.replace(6, 4, serie);
    if (QByteArray(tipo) == "R5") {
        h[10] = static_cast<char>(lecturas);
        h[11] = static_cast<char>(numero);
    } else {
        h[10] = static_cast<char>(puntero & 0xFF);
        h[11] = static_cast<char>(((puntero >> 8) & 0x3F) | (tm << 6));
        h[12] = static_cast<char>(numero & 0xFF);
        h[13] = static_cast<char>(numero >> 8);
        h[14] = static_cast<char>(lecturas & 0xFF);
        h[15] = static_cast<char>(lecturas >> 8);
        h[16] = static_cast<char>(inic);
    }
    AplicarClaveMemoria(reinterpret_cast<quint8*>(h.data()), 2, rom.data());
    AplicarClaveMemoria(reinterpret_cast<quint8*>(h.data()) + 6, 4, rom.data());
    return h;
}

// Each 5-byte record of a Kor.Pico scrambled on its own with the ROM keystream.
inline QByteArray RegistrosPico(const std::array<quint8, 8>& rom, const QList<QPair<quint32, quint8>>& lecturas)
{
    QByteArray r;
    for (const auto& [segundos, punto] : lecturas) {
        QByteArray x;
        for (int i = 0; i < 4; ++i)
            x.append(static_cast<char>((segundos >> (8 * i)) & 0xFF));
        x.append(static_cast<char>(punto));
        AplicarClaveMemoria(reinterpret_cast<quint8*>(x.data()), 5, rom.data());
        r += x;
    }
    return r;
}

class PruebaCaptura : public ConBaseDatos {
protected:
    void SetUp() override
    {
        ConBaseDatos::SetUp();
        EstadoLimpio();
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/kormant.ini"));
        dir_aplicacion = tmp_.path() + QLatin1Char('/');
        dir_temp = dir_aplicacion + QStringLiteral("Temp/");
        QDir().mkpath(dir_temp);
        Configuracion() = TAjustesConfig();
        Configuracion().Check_BorrarLector = false;
        Configuracion().diferencia_sincro = 5;
        Configuracion().DirectorioGSM = tmp_.path() + QStringLiteral("/gsm");
        QDir().mkpath(Configuracion().DirectorioGSM);
        modo_captura = false;
        InsertarIDCaptura0();
    }
    void TearDown() override
    {
        TerminarSesionTM();
        EstadoLimpio();
        EstablecerRutaIniPrograma({});
        ConBaseDatos::TearDown();
    }
    static DialogosGuionados& dialogos() { return DialogosGuionados::instancia(); }
    // The next dialog is accepted once the text of its label `etiqueta` is
    // copied into `texto`.
    static void aceptarCopiando(QString& texto, const char* etiqueta)
    {
        dialogos().guiones = {[&texto, etiqueta](QDialog& d) {
            texto = d.findChild<QLabel*>(etiqueta)->text();
            return int(QDialog::Accepted);
        }};
    }

    struct Sesion {
        QString ctype, series, readertype;
        int reader = 0, readcount = 0, rcs = 0;
        bool success = false, erased = false;
    };
    Sesion sesion(qint64 id)
    {
        Sesion s;
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select ctype, series, reader, readertype, readcount, rcs, success, erased "
                                                    "from caps where id = ?"),
                               {id});
        if (Siguiente(q))
            s = {TextoBD(q.value(0)), TextoBD(q.value(1)), TextoBD(q.value(3)), q.value(2).toInt(), q.value(4).toInt(),
                 q.value(5).toInt(), BooleanoBD(q.value(6)), BooleanoBD(q.value(7))};
        return s;
    }
    int lecturas(qint64 id)
    {
        return ValorUnico(db(), QStringLiteral("select count(*) from hcaps where id = ?"), {id}).toInt();
    }
    // The points of a session in reading order.
    QList<qint64> puntos(qint64 id)
    {
        QList<qint64> r;
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select button from hcaps where id = ? order by datetime, rorder"), {id});
        while (Siguiente(q))
            r << q.value(0).toLongLong();
        return r;
    }
    // Every reading carries the check value of its own fields.
    void comprobarChecks(qint64 id)
    {
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select series, reader, button, datetime, rcs from hcaps where id = ?"), {id});
        while (Siguiente(q))
            EXPECT_EQ(q.value(4).toInt(),
                      int(CalcularRCS(TextoBD(q.value(0)), q.value(1).toInt(), q.value(2).toLongLong(), FechaHoraBD(q.value(3)))));
    }
    QStringList textos() const { return TextosMostrados(); }
    bool mostrado(const QString& texto) const { return TextosMostrados().contains(texto); }
};

// Stands in for KorMant's main window: keeps what the subsystems show on it.
class VentanaPrincipalPrueba : public VentanaPrincipalKorMant {
public:
    VentanaPrincipalPrueba() { RegistrarVentanaPrincipal(this); }
    ~VentanaPrincipalPrueba() override { RegistrarVentanaPrincipal(nullptr); }
    QWidget* Ventana() override { return nullptr; }
    void PonerPanelEstado(int panel, const QString& texto, const QString* pista) override
    {
        if (panel != 0)
            return;
        if (pista)
            pistaPanel0 = *pista;
        if (!texto.isNull())
            panel0 = texto;
    }
    QString UltimoPuerto() const override { return ultimoPuerto; }
    void PonerUltimoPuerto(const QString& texto) override { ultimoPuerto = texto; }
    void ComprobarFicherosGSMPendientes(QString& cuenta) override { cuenta = QStringLiteral("0"); }
    void MostrarConfiguracionEn(int) override {}
    QString panel0, pistaPanel0, ultimoPuerto;
};

}  // namespace prueba
