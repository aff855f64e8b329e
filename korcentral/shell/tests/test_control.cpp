#include "korcentral/core/control_instalacion.h"
#include "shared/consultas_bd.h"
#include "korcentral/core/globales.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/codificacion.h"
#include "shared/columnas_cifradas.h"
#include "shared/conexion.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"

#include <QDialog>
#include <QLineEdit>
#include <QSqlQuery>
#include <QThread>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace central {

class Control : public prueba::ConBaseDatos {
protected:
    void poner(const QVariant& comp, const QVariant& usr)
    {
        Transaccion t(db());
        Ejecutar(db(), "update br_status set ctrlcomp = ?, ctrlusr = ?", {comp, usr});
        t.confirmar();
    }
    QStringList titular()
    {
        QSqlQuery q = Ejecutar(db(), "select ctrlcomp, ctrlusr from br_status");
        if (!Siguiente(q))
            return {};
        return {TextoBD(q.value(0)), TextoBD(q.value(1))};
    }
};

TEST_F(Control, TomarCederYPreguntar)
{
    QStringList preguntas;
    int respuesta = RespuestaMensaje::No;
    auto preguntar = [&](const QString& t) {
        preguntas << t;
        return respuesta;
    };

    // Nobody controls: taken without a question.
    bool sup = false;
    EstadoControl e = TomarControlPC(db(), "puesto1", "ana", sup, preguntar);
    EXPECT_TRUE(e.controla);
    EXPECT_FALSE(sup);
    EXPECT_TRUE(preguntas.isEmpty());
    EXPECT_EQ(titular(), (QStringList{"PUESTO1", "ANA"}));

    // The same computer and user take it again silently.
    e = TomarControlPC(db(), "PUESTO1", "Ana", sup, preguntar);
    EXPECT_TRUE(e.controla);
    EXPECT_TRUE(preguntas.isEmpty());

    // The same computer with another user is asked; declining means supervisor.
    e = TomarControlPC(db(), "PUESTO1", "LUIS", sup, preguntar);
    EXPECT_FALSE(e.controla);
    EXPECT_TRUE(sup);
    ASSERT_EQ(preguntas.size(), 1);
    EXPECT_TRUE(preguntas[0].contains("Equipo: PUESTO1\rUsuario: ANA")) << preguntas[0].toStdString();
    EXPECT_EQ(titular(), (QStringList{"PUESTO1", "ANA"}));

    // A supervisor from the command line is never asked and writes nothing.
    e = TomarControlPC(db(), "PUESTO9", "EVA", sup, preguntar);
    EXPECT_EQ(preguntas.size(), 1);
    EXPECT_EQ(e.equipoControl, QStringLiteral("PUESTO1"));

    // Accepting takes the control over.
    sup = false;
    respuesta = RespuestaMensaje::Si;
    e = TomarControlPC(db(), "PUESTO2", "LUIS", sup, preguntar);
    EXPECT_TRUE(e.controla);
    EXPECT_FALSE(sup);
    EXPECT_EQ(titular(), (QStringList{"PUESTO2", "LUIS"}));

    // Releasing gives back only one's own control.
    LiberarControlPC(db(), "PUESTO1", "ANA");
    EXPECT_EQ(titular(), (QStringList{"PUESTO2", "LUIS"}));
    LiberarControlPC(db(), "puesto2", "luis");
    EXPECT_EQ(titular(), (QStringList{"", ""}));
}

// A start reads the holder with its other reads and claims in the same
// transaction only when nobody is to be asked; otherwise (another desk
// holds the control, or the row moved under the claim) it leaves the row to
// TomarControlPC. The claim is the caller's transaction's: nothing of it
// stays unless that commits.
TEST_F(Control, ArranqueReclamaEnSuLecturaSoloSinPregunta)
{
    struct Caso {
        const char* que;
        QVariant comp, usr;          // the row as it is
        QString compLeido, usrLeido;  // as the start read it
        bool supervisor;
        bool decidido, controla;
        QStringList despues;         // the row once the caller committed
    };
    const Caso casos[] = {
        {"nobody", QVariant(), QVariant(), "", "", false, true, true, {"PUESTO1", "ANA"}},
        {"this desk", "puesto1", "ana", "PUESTO1", "ANA", false, true, true, {"PUESTO1", "ANA"}},
        {"another desk", "PUESTO2", "LUIS", "PUESTO2", "LUIS", false, false, false, {"PUESTO2", "LUIS"}},
        {"a supervisor", "PUESTO2", "LUIS", "PUESTO2", "LUIS", true, true, false, {"PUESTO2", "LUIS"}},
        {"taken since the read", "PUESTO2", "LUIS", "", "", false, false, false, {"PUESTO2", "LUIS"}},
    };
    for (const Caso& c : casos) {
        poner(c.comp, c.usr);
        FilaControlLeida f;
        f.fila = true;
        f.equipo = c.compLeido;
        f.usuario = c.usrLeido;
        EstadoControl e;
        bool decidido = false;
        {
            Transaccion t(db());
            decidido = TomarControlLeido(db(), f, "puesto1", "ana", c.supervisor, e);
            t.confirmar();
        }
        EXPECT_EQ(decidido, c.decidido) << c.que;
        if (decidido) {
            EXPECT_TRUE(e.tablaExiste) << c.que;
            EXPECT_EQ(e.controla, c.controla) << c.que;
        }
        EXPECT_EQ(titular(), c.despues) << c.que;
    }

    // Undone with the caller's transaction.
    poner(QVariant(), QVariant());
    {
        Transaccion t(db());
        EstadoControl e;
        ASSERT_TRUE(TomarControlLeido(db(), FilaControlLeida{true, {}, {}, {}}, "puesto1", "ana", false, e));
        EXPECT_TRUE(e.controla);
    }
    EXPECT_EQ(titular(), (QStringList{"", ""}));

    // No row: nothing to claim, the program works as controlling nobody.
    EstadoControl e;
    ASSERT_TRUE(TomarControlLeido(db(), FilaControlLeida{}, "puesto1", "ana", false, e));
    EXPECT_TRUE(e.tablaExiste);
    EXPECT_FALSE(e.controla);
}

// Two programs claim at the same moment: the one whose claim meets the
// other's change reads the row again and is asked, so only one controls.
TEST_F(Control, DosReclamacionesALaVez)
{
    poner(QVariant(), QVariant());
    const QString ruta = ruta_;
    QSqlDatabase otra = QSqlDatabase::addDatabase("QIBASE", "otra");
    otra.setDatabaseName(ruta);
    otra.setUserName(Credenciales().usuario);
    otra.setPassword(Credenciales().clave);
    ASSERT_TRUE(otra.open());
    // Program B has claimed, not committed yet.
    ASSERT_TRUE(otra.transaction());
    {
        QSqlQuery u(otra);
        ASSERT_TRUE(u.exec("update br_status set ctrlcomp = 'PUESTOB', ctrlusr = 'BEA' "
                           "where upper(coalesce(ctrlcomp, '')) = '' and upper(coalesce(ctrlusr, '')) = ''"));
        EXPECT_EQ(u.numRowsAffected(), 1);
    }

    bool supA = false;
    bool controlaA = true;
    QStringList preguntasA;
    std::thread a([&] {
        {
            QSqlDatabase da = QSqlDatabase::addDatabase("QIBASE", "programaA");
            da.setDatabaseName(ruta);
            da.setUserName(Credenciales().usuario);
            da.setPassword(Credenciales().clave);
            if (da.open()) {
                const EstadoControl e = TomarControlPC(da, "PUESTOA", "ALBA", supA, [&](const QString& t) {
                    preguntasA << t;
                    return RespuestaMensaje::No;
                });
                controlaA = e.controla;
                da.close();
            }
        }
        QSqlDatabase::removeDatabase("programaA");
    });
    QThread::msleep(700);
    ASSERT_TRUE(otra.commit());
    a.join();
    otra.close();
    otra = QSqlDatabase();
    QSqlDatabase::removeDatabase("otra");

    EXPECT_FALSE(controlaA);
    EXPECT_TRUE(supA);
    ASSERT_EQ(preguntasA.size(), 1);
    EXPECT_TRUE(preguntasA[0].contains("Equipo: PUESTOB")) << preguntasA[0].toStdString();
    EXPECT_EQ(titular(), (QStringList{"PUESTOB", "BEA"}));
}

TEST_F(Control, RefrescosYPanelDelSupervisor)
{
    {
        Transaccion t(db());
        Ejecutar(db(), "update br_status set refconf = 'T', reffiles = 'F', ctrlcomp = 'puesto3', smsno = 4");
        t.confirmar();
    }
    RefrescoStatus r = LeerRefrescoStatus(db());
    EXPECT_TRUE(r.config);
    EXPECT_FALSE(r.ficheros);
    r = LeerRefrescoStatus(db());
    EXPECT_FALSE(r.config);
    const DatosSupervisor d = LeerEstadoControl(db());
    EXPECT_TRUE(d.fila);
    EXPECT_EQ(d.equipoControl, QStringLiteral("PUESTO3"));
    EXPECT_EQ(d.smsno, 4);
}

// The administrator check on the row KorMant's configuration writes: free
// while access control is off; otherwise the stored password must be typed.
// Every ASCII byte of a password scrambles above 127 with the shared key, and
// "ñ" below it, so a reader that took the column as text would never match.
TEST_F(Control, AccesoAdministrador)
{
    auto& d = DialogosGuionados::instancia();
    const QString clave = QStringLiteral("Peña#2024");
    ASSERT_TRUE(CodificarContrasena(clave).at(0) & 0x80);
    auto grabar = [&](const char* onoff) {
        Transaccion t(db());
        if (ValorUnico(db(), "select count(*) from cacc").toInt() == 0)
            Ejecutar(db(), "insert into cacc (onoff) values ('F')");
        Ejecutar(db(), QStringLiteral("update cacc set onoff = '%1', padm = ").arg(QLatin1String(onoff)) + LiteralColumnaCifrada(clave));
        t.confirmar();
    };
    grabar("F");
    EXPECT_TRUE(ComprobarAccesoAdministrador(db()));
    EXPECT_TRUE(d.dialogosEjecutados.isEmpty());
    EXPECT_TRUE(d.mensajes.isEmpty());

    grabar("T");
    auto teclear = [](const QString& texto) {
        return [texto](QDialog& dlg) {
            dlg.findChild<QLineEdit*>("respuesta")->setText(texto);
            return int(QDialog::Accepted);
        };
    };
    d.guiones << teclear(clave) << teclear(QStringLiteral("peña#2024"))
              << [](QDialog&) { return int(QDialog::Rejected); };
    EXPECT_TRUE(ComprobarAccesoAdministrador(db())) << "the right password is accepted";
    EXPECT_TRUE(d.mensajes.isEmpty());
    EXPECT_FALSE(ComprobarAccesoAdministrador(db())) << "the comparison keeps the case";
    EXPECT_EQ(d.ultimoTexto(), QStringLiteral("Contraseña incorrecta."));
    d.mensajes.clear();
    EXPECT_FALSE(ComprobarAccesoAdministrador(db()));
    EXPECT_TRUE(d.mensajes.isEmpty()) << "cancelling says nothing";
}

}  // namespace central
