#include "korcentral/core/control_instalacion.h"
#include "korcentral/shell/acceso_central.h"
#include "korcentral/core/globales.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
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
        if (!q.next())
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

// The administrator check: free while access control is off; otherwise the
// stored password (unscrambled by the caller's routine) must be typed.
TEST_F(Control, AccesoAdministrador)
{
    auto& d = DialogosGuionados::instancia();
    auto descifrar = [](const QByteArray& b) {
        QByteArray r = b;
        for (char& c : r)
            c = static_cast<char>(c ^ 0x5A);
        return QString::fromLatin1(r);
    };
    QByteArray cifrada("clave");
    for (char& c : cifrada)
        c = static_cast<char>(c ^ 0x5A);
    {
        Transaccion t(db());
        if (ValorUnico(db(), "select count(*) from cacc").toInt() == 0)
            Ejecutar(db(), "insert into cacc (onoff) values ('F')");
        Ejecutar(db(), "update cacc set onoff = 'F', padm = ?", {cifrada});
        t.confirmar();
    }
    EXPECT_TRUE(ComprobarAccesoAdministrador(db(), descifrar));
    EXPECT_TRUE(d.dialogosEjecutados.isEmpty());
    {
        Transaccion t(db());
        Ejecutar(db(), "update cacc set onoff = 'T'");
        t.confirmar();
    }
    auto teclear = [](const QString& texto) {
        return [texto](QDialog& dlg) {
            dlg.findChild<QLineEdit*>("respuesta")->setText(texto);
            return int(QDialog::Accepted);
        };
    };
    d.guiones << teclear("clave") << teclear("otra") << [](QDialog&) { return int(QDialog::Rejected); };
    EXPECT_TRUE(ComprobarAccesoAdministrador(db(), descifrar));
    EXPECT_FALSE(ComprobarAccesoAdministrador(db(), descifrar));
    EXPECT_EQ(d.ultimoTexto(), QStringLiteral("Contraseña incorrecta."));
    d.mensajes.clear();
    EXPECT_FALSE(ComprobarAccesoAdministrador(db(), descifrar));
    EXPECT_TRUE(d.mensajes.isEmpty()) << "cancelling says nothing";
}

}  // namespace central
