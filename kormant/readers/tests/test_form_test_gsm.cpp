// The reader diagnosis against a simulated V5 and NP on a pty (and on UDP):
// the check list as the reader's self-test messages come, the clock test with
// a reader clock that keeps pace or drifts, "Parar", and the report handed to
// the mail program (recorded by the test desktop opener).
#include "kormant/readers/form_test_gsm.h"
#include "kormant/readers/form_modo_continuo.h"
#include "kormant/readers/tests/captura_prueba.h"
#include "shared/soporte_sistema.h"
#include "tests/support/abridor_grabador.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QUrl>

using prueba::CabeceraSerie;
using prueba::LectorSimulado;

namespace {
void testgsm_Texto(QByteArray& m, int a, const char* t, int n)
{
    const QByteArray b = QByteArray(t).leftJustified(n, ' ', true);
    for (int i = 0; i < n; ++i)
        m[a + i] = b.at(i);
}
}  // namespace

class DiagnosticoLector : public prueba::PruebaCaptura {
protected:
    void SetUp() override
    {
        PruebaCaptura::SetUp();
        Ejecutar(db(), QStringLiteral("insert into readers (series, code, name, lastcap) values ('A7B2', 12, 'Portería', null)"));
        AbridorGrabador::instancia().limpiar();
    }
    bool conectar(bool udp = false)
    {
        if (!prueba::ConectarEnlace(lector_, udp, 7))
            return false;
        instalacion.PortNum = 7;
        lector_.ponerReloj(prueba::SegundosReloj(Ahora()));
        return true;
    }
    // A V5 with GSM from version 70: the remote-download block filled in.
    QByteArray memoriaV5(quint8 version, quint8 flag, quint8 modo, int inic = 200)
    {
        CabeceraSerie c;
        c.tipo = QStringLiteral("V5");
        c.version = version;
        c.flag = flag;
        c.modo = modo;
        c.inic = static_cast<quint8>(inic);
        c.telefono1 = QStringLiteral("600 11 22 33");
        c.contadorAbsoluto = 345;
        QByteArray m = prueba::ImagenLectorSerie(c, QByteArray(4 * 8, 0x11), 8);
        testgsm_Texto(m, 62, "internet.movil", 30);
        testgsm_Texto(m, 92, "356938035643809", 15);
        testgsm_Texto(m, 107, "8934071100000012345", 23);
        testgsm_Texto(m, 130, "m2m.korvanel.es", 30);
        m[160] = char(0x9F);   // 6303
        m[161] = char(0x18);
        testgsm_Texto(m, 162, "lector", 15);
        testgsm_Texto(m, 177, "S3creto-77", 15);
        m[54] = 3;
        m[55] = 9;
        m[56] = 80;
        m[61] = 20;
        m[194] = 15;
        return m;
    }
    QStringList lineas(const TFormTestGSM& f) const
    {
        QStringList r;
        for (int i = 0; i < f.CheckListBox1->count(); ++i)
            r << f.CheckListBox1->item(i)->text() + (f.CheckListBox1->item(i)->checkState() == Qt::Checked ? "[x]" : "[ ]");
        return r;
    }
    std::unique_ptr<TFormTestGSM> formulario()
    {
        auto f = std::make_unique<TFormTestGSM>();
        f->pausaNP = 50;
        return f;
    }
    LectorSimulado lector_;
};

TEST_F(DiagnosticoLector, V5ConGSMSigueLosMensajesDelAutotest)
{
    ASSERT_TRUE(conectar());
    lector_.ponerMemoria(memoriaV5(70, 0x08, 0x00));
    lector_.ponerRitmoReloj(1);
    lector_.ponerAutotest({"SPITIDO OK", "SLEDROJO", "SLEDVERDE", "SLEDMEMORIA", "SLEDBATERIA", "SEEPROM OK", "SDS1904 ERROR", "STESTGSM",
                           "SGSM OK", "SFINTEST"});
    auto f = formulario();
    f->BComenzarClick();
    EXPECT_EQ(f->resultado(), 0);
    EXPECT_EQ(lineas(*f), (QStringList{"Pitido[x]", "Indicador Activación (luz roja)[x]", "Indicador Lectura (luz verde)[x]",
                                       "Indicador de Memoria LLena (led rojo)[x]", "Indicador de Batería Baja (led rojo)[x]",
                                       "Test de memoria EEPROM: OK[x]", "Test de ROM Interna (T.M.): FALLO[ ]",
                                       "Test de módulo GSM: OK[x]", "Reloj Interno: OK[x]"}));
    EXPECT_EQ(f->Label_tipo->text(), "Orva M2M");
    EXPECT_EQ(f->Label_numero->text(), "A7B2#12");
    EXPECT_EQ(f->Label_nombre->text(), "Portería");
    EXPECT_EQ(f->Label_captura->text(), "Nunca");
    EXPECT_EQ(f->Label_version->text(), "7.00");
    EXPECT_EQ(f->Label_capturas->text(), "4");
    EXPECT_EQ(f->Label_contador->text(), "345");
    EXPECT_EQ(f->Label_gprs_csd->text(), "GPRS");
    EXPECT_EQ(f->Label_tel1->text(), "600112233");
    EXPECT_EQ(f->Label_apn->text(), "internet.movil");
    EXPECT_EQ(f->Label_ip->text(), "m2m.korvanel.es");
    EXPECT_EQ(f->Label_puerto->text(), "6303 TCP");
    EXPECT_EQ(f->Label_user->text(), "lector");
    EXPECT_EQ(f->Label_pass->text(), "****");
    EXPECT_EQ(f->Label_imei->text(), "356938035643809");
    EXPECT_EQ(f->Label_ccid->text(), "8934071100000012345");
    EXPECT_EQ(f->Label_ceer_net->text(), "3/9");
    EXPECT_EQ(f->Label_bateria->text(), "80%");
    EXPECT_EQ(f->Label_max->text(), "15 min.");
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{"Test concluido."});
    // "Apagar el lector al finalizar" is ticked: the reader got its 'D'.
    ASSERT_TRUE(lector_.esperarPeticiones(1));
    EXPECT_EQ(lector_.peticiones().last(), QByteArray("D"));
    EXPECT_FALSE(SerieAbierta());
    EXPECT_TRUE(f->BInforme->isEnabled());
    EXPECT_FALSE(f->BParar->isEnabled());

    // The report leaves by e-mail with the password masked.
    DialogosGuionados::instancia().guiones = {[](QDialog& d) {
        static_cast<TFormDatosContacto&>(d).Edit_empresa->setText(QStringLiteral("Vigilancias Norte"));
        return int(QDialog::Accepted);
    }};
    f->BInformeClick();
    ASSERT_EQ(AbridorGrabador::instancia().abiertos.size(), 1);
    const QString correo = QUrl::fromPercentEncoding(AbridorGrabador::instancia().abiertos.first().toUtf8());
    EXPECT_TRUE(correo.startsWith(QStringLiteral("mailto:soporte@korvanel.es"))) << correo.toStdString();
    EXPECT_TRUE(correo.contains(QStringLiteral("Vigilancias Norte")));
    EXPECT_TRUE(correo.contains(QStringLiteral("PASS GPRS: ****")));
    EXPECT_FALSE(correo.contains(QStringLiteral("S3creto-77")));
    EXPECT_TRUE(correo.contains(QStringLiteral("USER GPRS: lector")));
    EXPECT_TRUE(correo.contains(QStringLiteral("Test de ROM Interna (T.M.): FALLO")));
}

TEST_F(DiagnosticoLector, NPSinAutotestYDatosRemotosDeSuMapa)
{
    ASSERT_TRUE(conectar());
    CabeceraSerie c;
    c.tipo = QStringLiteral("NP");
    c.version = 47;
    c.flag = 0x48;    // GSM and fingerprint
    c.modo = 0x30;    // CSD, TCP
    c.inic = 252;
    QByteArray m = prueba::ImagenLectorSerie(c, {}, 12);
    testgsm_Texto(m, 73, "apn.np", 30);
    testgsm_Texto(m, 141, "10.1.2.3", 30);
    m[65] = char(0x39);   // 12345
    m[66] = char(0x30);
    testgsm_Texto(m, 171, "usu", 15);
    testgsm_Texto(m, 186, "clave", 15);
    m[249] = '1';
    m[250] = '0';
    m[251] = '4';
    lector_.ponerMemoria(m);
    lector_.ponerRitmoReloj(1);
    auto f = formulario();
    f->BComenzarClick();
    EXPECT_EQ(f->resultado(), 0);
    EXPECT_EQ(f->Label_tipo->text(), "Fichador BIO M2M");
    EXPECT_EQ(f->Label_gprs_csd->text(), "CSD");
    EXPECT_EQ(f->Label_apn->text(), "apn.np");
    EXPECT_EQ(f->Label_ip->text(), "10.1.2.3");
    EXPECT_EQ(f->Label_puerto->text(), "12345 TCP");
    EXPECT_EQ(f->Label_v_gsm->text(), "v.104");
    EXPECT_EQ(lineas(*f), QStringList{"Reloj Interno: OK[x]"});
    for (const QByteArray& p : lector_.peticiones())
        EXPECT_NE(p, QByteArray("S"));   // an NP runs no self-test of its own
}

// The clock test compares the whole seconds the reader and the PC advanced
// between two readings half a second apart.
TEST_F(DiagnosticoLector, RelojQueDerivaFalla)
{
    struct Caso {
        double ritmo;
        bool ok;
    };
    for (const Caso& c : {Caso{1.0, true}, Caso{7.0, false}}) {
        SCOPED_TRACE(c.ritmo);
        ASSERT_TRUE(conectar());
        lector_.ponerMemoria(memoriaV5(65, 0x00, 0x00, 60));
        lector_.ponerRitmoReloj(c.ritmo);
        auto f = formulario();
        f->BComenzarClick();
        ASSERT_FALSE(lineas(*f).isEmpty());
        EXPECT_EQ(lineas(*f).last(), c.ok ? "Reloj Interno: OK[x]" : "Reloj Interno: FALLO[ ]");
        EXPECT_EQ(prueba::TextosMostrados().contains(QStringLiteral(
                      "El reloj del lector está parado o avanza a un ritmo anormal.\rVuelva a efectuar el Test cuando haya concluido.")),
                  !c.ok);
        // A failing clock leaves the reader switched on.
        EXPECT_EQ(f->Check_apagar->isChecked(), c.ok);
        EXPECT_EQ(lector_.peticiones().last() == QByteArray("D"), c.ok);
        lector_.ponerRitmoReloj(0);
    }
}

// The clock test counts whole seconds: a reader clock that gains or loses
// one second between the two readings passes, two seconds fail. The reader's
// clock stands still and jumps when the self-test ends, and the PC interval
// is held at nothing, so the difference is exactly the jump. The computer's
// wall clock moved an hour meanwhile (summer time, or set by hand) counts
// for nothing: the PC interval is not measured on it.
TEST_F(DiagnosticoLector, RelojQueGanaOPierdeSegundos)
{
    struct Caso {
        int salto;
        bool ok;
        qint64 saltoPC;
    };
    for (const Caso& c : {Caso{1, true, 0}, Caso{-1, true, 0}, Caso{2, false, 0}, Caso{-2, false, 0}, Caso{0, true, 3600},
                          Caso{0, true, -3600}}) {
        SCOPED_TRACE(c.salto);
        SCOPED_TRACE(c.saltoPC);
        ASSERT_TRUE(conectar());
        lector_.ponerMemoria(memoriaV5(65, 0x00, 0x00, 60));
        lector_.ponerRitmoReloj(0);
        lector_.ponerAutotest({"SPITIDO OK", "SFINTEST"});
        auto f = formulario();
        f->pausaReloj = 0;
        f->transcurridoPC = [] { return qint64(0); };
        // The wall clock reads `saltoPC` seconds on after its first reading.
        const QDateTime inicio = QDateTime::currentDateTime();
        f->relojPC = [inicio, salto = c.saltoPC, leido = false]() mutable {
            const QDateTime r = leido ? inicio.addSecs(salto) : inicio;
            leido = true;
            return r;
        };
        const auto aviso = avisos_enlace.eventoTestGSM;
        avisos_enlace.eventoTestGSM = [this, aviso, salto = c.salto](const QString& cad) {
            aviso(cad);
            if (cad.contains(QLatin1String("SFINTEST")))
                lector_.ponerReloj(quint32(qint64(lector_.reloj()) + salto));
        };
        f->BComenzarClick();
        avisos_enlace.eventoTestGSM = aviso;
        ASSERT_FALSE(lineas(*f).isEmpty());
        EXPECT_EQ(lineas(*f).last(), c.ok ? "Reloj Interno: OK[x]" : "Reloj Interno: FALLO[ ]");
        EXPECT_EQ(f->Check_apagar->isChecked(), c.ok);
    }
}

TEST_F(DiagnosticoLector, PararDuranteElAutotest)
{
    ASSERT_TRUE(conectar());
    lector_.ponerMemoria(memoriaV5(70, 0x00, 0x00, 60));
    lector_.ponerAutotest({"SPITIDO OK", "SLEDROJO"});   // and then the user stops it
    auto f = formulario();
    // The user presses "Parar" once the red light has been announced.
    const auto aviso = avisos_enlace.eventoTestGSM;
    avisos_enlace.eventoTestGSM = [&f, aviso](const QString& cad) {
        aviso(cad);
        if (cad.contains(QLatin1String("SLEDROJO")))
            f->BParar->click();
    };
    f->BComenzarClick();
    EXPECT_EQ(f->resultado(), 1);
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{"Detenido"});
    EXPECT_EQ(f->Label_paso->text(), "Detenido");
    EXPECT_EQ(lineas(*f), (QStringList{"Pitido[x]", "Indicador Activación (luz roja)[x]"}));
    ASSERT_TRUE(lector_.esperarPeticiones(1));
    EXPECT_EQ(lector_.peticiones().last(), QByteArray("D"));
}

// A V5 without GSM: "SGSM" without "OK" or "NO" adds no line; a reader in
// continuous mode that is not on line gets the continuous-mode notice.
TEST_F(DiagnosticoLector, SinGSMYModoContinuo)
{
    ASSERT_TRUE(conectar());
    lector_.ponerMemoria(memoriaV5(65, 0x00, 0x01, 60));
    lector_.ponerRitmoReloj(1);
    lector_.ponerAutotest({"SPITIDO OK", "SGSM ERROR", "SFINTEST"});
    QString estado;
    bool cancelarVisible = true;
    DialogosGuionados::instancia().guiones = {[&](QDialog& d) {
        auto& m = static_cast<TFormModoContinuo&>(d);
        estado = m.Label_estado->text();
        cancelarVisible = !m.BCancel->isHidden();
        return int(QDialog::Accepted);
    }};
    auto f = formulario();
    f->BComenzarClick();
    EXPECT_EQ(lineas(*f), (QStringList{"Pitido[x]", "Reloj Interno: OK[x]"}));
    EXPECT_EQ(DialogosGuionados::instancia().dialogosEjecutados, QStringList{"FormModoContinuo"});
    EXPECT_EQ(estado, "El Modo Continuo está activado");
    EXPECT_FALSE(cancelarVisible);
    EXPECT_EQ(f->Label_continuo->text(), "Activo");
    EXPECT_EQ(f->Label_tel1->text(), "---");
}

// The serial and number read from the reader reach the lookup as values:
// a quote in the serial neither breaks the query nor changes it.
TEST_F(DiagnosticoLector, NumeroDeSerieConComillaSeBuscaComoValor)
{
    ASSERT_TRUE(conectar());
    Ejecutar(db(), QStringLiteral("insert into readers (series, code, name) values ('O''K1', 12, 'Comilla')"));
    QByteArray m = memoriaV5(65, 0x00, 0x00, 60);
    const QByteArray serie("O'K1");
    for (int i = 0; i < 4; ++i)
        m[6 + i] = static_cast<char>(static_cast<quint8>(serie.at(i)) ^ MascaraCabecera(i));
    lector_.ponerMemoria(m);
    auto f = formulario();
    f->BComenzarClick();
    EXPECT_EQ(f->Label_numero->text(), "O'K1#12");
    EXPECT_EQ(f->Label_nombre->text(), "Comilla");
}

// A ROM that cannot be read ends the diagnosis before the self-test.
TEST_F(DiagnosticoLector, RomIlegibleNoCompletaElTest)
{
    ASSERT_TRUE(conectar());
    lector_.ponerMemoria(memoriaV5(65, 0x00, 0x00, 60));
    lector_.ponerLetraModo('R');
    lector_.ponerModo(LectorSimulado::Modo::LetraErronea);
    auto f = formulario();
    f->BComenzarClick();
    lector_.ponerModo(LectorSimulado::Modo::Normal);
    lector_.ponerLetraModo(0);
    EXPECT_EQ(f->resultado(), 2);
    EXPECT_TRUE(lineas(*f).isEmpty());
    EXPECT_TRUE(prueba::TextosMostrados().contains(
        QStringLiteral("No se ha podido completar el test.\rCompruebe que el lector está correctamente conectado el PC y encendido.")));
    for (const QByteArray& p : lector_.peticiones())
        EXPECT_FALSE(p.startsWith('S'));
}

TEST_F(DiagnosticoLector, CabeceraLimitadaPorUDP)
{
    ASSERT_TRUE(conectar(true));
    lector_.ponerMemoria(memoriaV5(70, 0x08, 0x00, 250));
    lector_.ponerRitmoReloj(1);
    auto f = formulario();
    f->BComenzarClick();
    EXPECT_TRUE(lector_.peticiones().contains(QByteArray("L\x00\x00\xF2", 4)));
    for (const QByteArray& p : lector_.peticiones())
        EXPECT_NE(p, QByteArray("L\x00\x00\xFA", 4));
    EXPECT_EQ(f->Label_inic->text(), "242");
}

TEST_F(DiagnosticoLector, InformeSinDiagnosticoNoSeEnvia)
{
    auto f = formulario();
    f->BInformeClick();
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{"Debe realizar antes el diagnóstico del lector."});
    EXPECT_TRUE(AbridorGrabador::instancia().abiertos.isEmpty());
}

// A reader clock more than the configured minutes away from the PC is set
// during the diagnosis, and the user is told.
TEST_F(DiagnosticoLector, RelojDesfasadoSeSincroniza)
{
    ASSERT_TRUE(conectar());
    lector_.ponerMemoria(memoriaV5(65, 0x00, 0x00, 60));
    lector_.ponerReloj(prueba::SegundosReloj(Ahora()) - 600);   // 10 minutes behind, threshold 5
    lector_.ponerRitmoReloj(1);
    auto f = formulario();
    f->BComenzarClick();
    EXPECT_EQ(f->resultado(), 0);
    EXPECT_LE(qAbs(qint64(lector_.reloj()) - qint64(prueba::SegundosReloj(Ahora()))), 2);
    EXPECT_EQ(prueba::TextosMostrados(),
              (QStringList{"El reloj del lector ha sido actualizado con el reloj del PC.\rPreocúpese de tener el reloj del PC en hora.",
                           "Test concluido."}));
    int ajustes = 0;
    for (const QByteArray& p : lector_.peticiones())
        ajustes += p.startsWith('A');
    EXPECT_EQ(ajustes, 1);
}
