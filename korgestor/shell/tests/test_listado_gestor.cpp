// The services listing on a real KORSEC database: the statement's filters,
// the days, control modes, alert orders and footers, read back from the
// printed PDF.
#include "korgestor/shell/listado_gestor.h"
#include "korgestor/shell/tests/base_gestor_prueba.h"
#include "korgestor/shell/tests/textos_informe.h"

#include <QProcess>
#include <QRegularExpression>

namespace gestor {

class ListadoGestor : public BaseGestor {
protected:
    void SetUp() override
    {
        BaseGestor::SetUp();
        crearBase(kKorsecGestor, QStringLiteral("korsec.fdb"));
        instalacion.tipodatos = kKorsecGestor;
        ASSERT_TRUE(ConectarBD());
        Sql("insert into clients (code, name, disabled) values (1, 'Alfa', 'F')");
        // A Monday to Friday definition, ordered alerts every 0 minutes.
        for (int d = 1; d <= 5; ++d)
            Sql("insert into br_services (service, client, servname, clientname, wday, days, hini, hend, bractive, disabled, daysgroup, "
                "mode, interval, inimargin, endmargin, reqmax, reqsep, ncorder, ncsep) values (?, 1, 'Ronda', 'Alfa', ?, 31, '08:00', "
                "'09:30', 'T', 'F', 4, 0, 20, 5, 10, 3, 15, 'T', 0)",
                {10 + d, d});
        Sql("insert into br_services (service, client, servname, clientname, wday, days, hini, hend, bractive, disabled, daysgroup, mode, "
            "brcode) values (20, 1, 'Libre', 'Alfa', 6, 32, '10:00', '11:00', 'F', 'F', 0, -1, 'B01-Sur')");
        Sql("insert into br_services (service, client, servname, clientname, wday, hini, hend, bractive, disabled) "
            "values (30, 1, 'Baja', 'Alfa', 3, '10:00', '11:00', 'T', 'T')");
        const auto tel = [&](const QString& t, const QString& n, const char* rol, int orden, int infotype = 0) {
            Sql(QStringLiteral("insert into br_tels (service, tel, telname, contact, advice, info, initial, ncorder, infotype) "
                               "values (11, ?, ?, 'F', 'F', 'F', 'F', ?, ?)"),
                {t, n, orden, infotype});
            Sql(QStringLiteral("update br_tels set %1 = 'T' where service = 11 and tel = ?").arg(QString::fromLatin1(rol)), {t});
        };
        tel("600000002", "Dos", "advice", 2);
        tel("600000000", "Cero", "advice", 0);
        tel("600000001", "Uno", "advice", 1);
        tel("611000000", "Guarda", "contact", 0);
        tel("622000000", "Cliente", "info", 0, 3);
    }
    void Sql(const QString& s, const QVariantList& v = {})
    {
        QSqlDatabase db = ConexionPrincipal();
        Transaccion t(db);
        Ejecutar(db, s, v);
        t.confirmar();
    }
    QString Texto(const OpcionesListado& o)
    {
        TDescripcionInforme d;
        if (!TFormListado(ConexionPrincipal(), o, "Servicios: Todos", d))
            return {};
        TMotorInforme m(d);
        EXPECT_TRUE(m.generar());
        const QString pdf = tmp_.path() + "/listado.pdf";
        EXPECT_TRUE(m.exportarPDF(pdf));
        QProcess p;
        p.start("pdftotext", {"-layout", pdf, "-"});
        p.waitForFinished(30000);
        // Words as printed, ligatures undone and blanks joined.
        return QString::fromUtf8(p.readAllStandardOutput()).replace(QChar(0xFB01), "fi").simplified();
    }
};

TEST_F(ListadoGestor, FilasDiasYModos)
{
    OpcionesListado o;
    QString t = Texto(o);
    // Five weekday rows with the definition's days, the undisabled ones only.
    EXPECT_EQ(t.count("lu,ma,mi,ju,vi"), 5) << t.toStdString();
    EXPECT_FALSE(t.contains("Baja"));
    EXPECT_TRUE(t.contains("No controlado"));
    // The control mode wraps in its column: its words in order.
    EXPECT_TRUE(t.contains(QRegularExpression("No deben pasar.*más.*de 20.*minutos.*sin.*recibir.*un.*contacto"))) << t.toStdString();
    EXPECT_TRUE(t.contains("Las alertas se envían por orden con un intervalo de 5 minutos.")) << t.toStdString();
    EXPECT_TRUE(t.contains("Límite de peticiones de contacto: 3. Las peticiones de contacto se realizan cada 15 minutos."));
    EXPECT_TRUE(t.contains("Notificar el inicio del servicio a:"));
    EXPECT_TRUE(t.contains("Notificar los contactos dentro del servicio a:"));
    const int a = t.indexOf("600000000 (Cero)"), b = t.indexOf("1º: 600000001 (Uno)"), c = t.indexOf("2º: 600000002 (Dos)");
    EXPECT_TRUE(a >= 0 && a < b && b < c) << t.toStdString();
    EXPECT_TRUE(t.contains("B01")) << "the office code before its hyphen";

    // One weekday: only its rows, the column headed "DÍA".
    o.dia = 3;
    t = Texto(o);
    EXPECT_EQ(t.count("Ronda"), 1);
    EXPECT_TRUE(t.contains("DÍA")) << t.toStdString();
    EXPECT_TRUE(t.contains("Miércoles"));
    // Grouped days split, not detailed: only the service lines.
    o.dia = 0;
    o.separarGrupo = true;
    o.detallado = false;
    t = Texto(o);
    EXPECT_TRUE(t.contains("Lunes") && t.contains("Viernes"));
    EXPECT_FALSE(t.contains("Teléfonos de contacto"));
    // Filters: inactive only, an office (a bound value).
    o = {};
    o.activos = 1;
    EXPECT_EQ(Texto(o).count("Libre"), 1);
    o.activos = 2;
    o.indiceDelegacion = 2;
    o.delegacion = "B01' or ''='";
    EXPECT_TRUE(Texto(o).isEmpty());
}

// A realistic office's listing: long service and client names, a branch
// office, a whole week, a control mode that takes two lines, phones of every
// kind and a three-line subtitle. Every text prints whole, none over its
// neighbour, line breaks as new lines, and the page number with its label.
TEST_F(ListadoGestor, TextosEnterosDeUnaFilaReal)
{
    for (int d = 1; d <= 7; ++d)
        Sql("insert into br_services (service, client, servname, clientname, wday, days, hini, hend, bractive, disabled, daysgroup, "
            "mode, interval, inimargin, endmargin, reqmax, reqsep, ncorder, ncsep, brcode) values (?, 1, "
            "'Ronda nocturna perimetral del recinto', 'Comunidad de propietarios Residencial Los Almendros', ?, 127, '22:00', "
            "'06:00', 'T', 'F', 5, 1, 120, 120, 120, 3, 15, 'T', 10, 'VALENCIA-22')",
            {40 + d, d});
    Sql("insert into br_tels (service, tel, telname, contact, advice, info, initial, ncorder, infotype) values "
        "(41, '600111222', 'Vigilante de noche', 'T', 'F', 'F', 'T', 0, 0)");
    Sql("insert into br_tels (service, tel, telname, contact, advice, info, initial, ncorder, infotype) values "
        "(41, '611222333', 'Jefe de equipo', 'F', 'T', 'F', 'F', 1, 0)");
    Sql("insert into br_tels (service, tel, telname, contact, advice, info, initial, ncorder, infotype) values "
        "(41, 'administracion@almendros.es', 'Administración', 'F', 'F', 'T', 'F', 0, 3)");
    OpcionesListado o;
    o.detallado = true;
    TDescripcionInforme d;
    ASSERT_TRUE(TFormListado(ConexionPrincipal(), o,
                                   "Servicios: Todos los servicios\r\nFiltrado: Activos e inactivos\r\nOrdenar por hora de inicio", d));
    TMotorInforme m(d);
    ASSERT_TRUE(m.generar());
    const QStringList cortados = prueba_informe::TextosCortados(m);
    EXPECT_TRUE(cortados.isEmpty()) << cortados.join('\n').toStdString();

    const QString pdf = tmp_.path() + "/listado.pdf";
    ASSERT_TRUE(m.exportarPDF(pdf));
    if (!qEnvironmentVariable("KOR_CAPTURAS").isEmpty())
        QFile::copy(pdf, qEnvironmentVariable("KOR_CAPTURAS") + "/listado_servicios.pdf");
    QProcess p;
    p.start("pdftotext", {"-layout", pdf, "-"});
    p.waitForFinished(30000);
    const QString texto = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(texto.contains(QStringLiteral("Página 1"))) << texto.left(400).toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("lu,ma,mi,ju,vi,sa,do")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Delegación")));
    // The subtitle's lines and the phone lists' lines each on a line of their own.
    EXPECT_TRUE(texto.contains(QRegularExpression(QStringLiteral("Servicios: Todos los servicios\\s*\\n"))));
}

}  // namespace gestor
