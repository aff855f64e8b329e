// Fingerprint administration against a simulated fingerprint clock on a pty:
// the module packets it receives, the waits of an enrolment by firmware, and
// what the database holds afterwards (both rows or neither).
#include "kormant/readers/form_admin_huellas.h"
#include "kormant/readers/tests/captura_prueba.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QPushButton>

using prueba::CabeceraSerie;
using prueba::LectorSimulado;

namespace {
QByteArray huellas_Carga(std::initializer_list<int> bytes)
{
    QByteArray r;
    for (int b : bytes)
        r.append(static_cast<char>(b));
    return r;
}
}  // namespace

TEST(CargaComandoHuella, BytesDeCadaComando)
{
    struct Caso {
        TComandoHuella comando;
        quint32 id;
        QByteArray esperado;
    };
    const Caso casos[] = {
        {TComandoHuella::chCrear, IdHuellaOperario(25),
         huellas_Carga({'H', 0x40, 0x05, 0xF9, 0x93, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x71, 0x46, 0x0A})},
        {TComandoHuella::chBorrar, IdHuellaOperario(25),
         huellas_Carga({'H', 0x40, 0x16, 0xF9, 0x93, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE6, 0x0A})},
        // Delete-all carries no id whatever was chosen before.
        {TComandoHuella::chBorrarTodo, IdHuellaOperario(25),
         huellas_Carga({'H', 0x40, 0x17, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x57, 0x0A})},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(CargaComandoHuella(c.comando, c.id).toHex(' '), c.esperado.toHex(' '));
}

class AdminHuellas : public prueba::PruebaCaptura {
protected:
    void SetUp() override
    {
        PruebaCaptura::SetUp();
        Ejecutar(db(), QStringLiteral("insert into workers (code, name, disabled) values (25, 'Ana Ruiz', 'F')"));
        Ejecutar(db(), QStringLiteral("insert into workers (code, name, disabled) values (26, 'Luis Gil', 'F')"));
        Ejecutar(db(), QStringLiteral("insert into workers (code, name, disabled) values (27, 'De baja', 'T')"));
        ASSERT_TRUE(prueba::ConectarEnlace(lector_, false, 7));
        instalacion.PortNum = 7;
        ponerVersion(52);
    }
    void ponerVersion(quint8 version)
    {
        CabeceraSerie c;
        c.tipo = QStringLiteral("NP");
        c.flag = 0x40;
        c.version = version;
        lector_.ponerMemoria(prueba::ImagenLectorSerie(c, {}, 9));
    }
    // A form as the wizard drives it, with the waits of a test.
    std::unique_ptr<TFormAdminHuellas> formulario()
    {
        auto f = std::make_unique<TFormAdminHuellas>();
        f->esperaCompletar = 600;
        f->vigilanciaCreacion = 400;
        return f;
    }
    int filas(const char* sql) { return ValorUnico(db(), QString::fromUtf8(sql)).toInt(); }
    QList<QByteArray> paquetesH() const
    {
        QList<QByteArray> r;
        for (const QByteArray& p : lector_.peticiones())
            if (p.startsWith('H'))
                r << p;
        return r;
    }
    LectorSimulado lector_;
};

TEST_F(AdminHuellas, CreacionConfirmadaGrabaLasDosFilas)
{
    auto f = formulario();
    f->PrepararCreacion(25);
    EXPECT_EQ(f->combo_operario->count(), 2);   // the disabled guard is not offered
    f->BAceptarClick();
    EXPECT_EQ(f->EtiquetaAceptar(), 1);
    ASSERT_EQ(paquetesH().size(), 1);
    EXPECT_EQ(paquetesH().first(), CargaComandoHuella(TComandoHuella::chCrear, 300025));
    EXPECT_EQ(lector_.peticiones().first().left(4), huellas_Carga({'L', 0, 0, 5}));
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select worker, provider, code, provname from workersfps"));
    ASSERT_TRUE(Siguiente(q));
    EXPECT_EQ(q.value(0).toInt(), 25);
    EXPECT_EQ(q.value(1).toInt(), 3);
    EXPECT_EQ(q.value(2).toInt(), 300025);
    EXPECT_EQ(TextoBD(q.value(3)), "Korvanel BIO");
    QSqlQuery a = Ejecutar(db(), QStringLiteral("select client, worker, dtini, reader, button from assigns"));
    ASSERT_TRUE(Siguiente(a));
    EXPECT_EQ(a.value(0).toInt(), 0);
    EXPECT_EQ(a.value(1).toInt(), 25);
    EXPECT_EQ(a.value(2).toDate(), QDate(1900, 1, 1));
    EXPECT_EQ(a.value(3).toInt(), 0);
    EXPECT_EQ(a.value(4).toLongLong(), 300025);
    EXPECT_FALSE(Siguiente(a));
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{"Huella creada y asignada correctamente."});
    EXPECT_TRUE(f->Panel_op->isHidden());
    EXPECT_TRUE(f->BSalir->isEnabled());
}

// A clock that does not report the completion, or reports another id, or
// says nothing at all: nothing is recorded and the wizard reads 0.
TEST_F(AdminHuellas, CreacionSinConfirmacionNoGraba)
{
    struct Caso {
        LectorSimulado::ModoHuella modo;
        bool cajaError;
    };
    const Caso casos[] = {
        {LectorSimulado::ModoHuella::SoloAceptada, false},
        {LectorSimulado::ModoHuella::OtroId, false},
        {LectorSimulado::ModoHuella::Silencio, true},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(int(c.modo));
        DialogosGuionados::instancia().limpiar();
        lector_.ponerHuella(c.modo);
        auto f = formulario();
        f->PrepararCreacion(26);
        f->BAceptarClick();
        EXPECT_EQ(f->EtiquetaAceptar(), 0);
        EXPECT_EQ(filas("select count(*) from workersfps"), 0);
        EXPECT_EQ(filas("select count(*) from assigns"), 0);
        EXPECT_EQ(prueba::TextosMostrados().filter(QStringLiteral("Ha habido un error en el envío del comando.")).size(),
                  c.cajaError ? 1 : 0);
        EXPECT_FALSE(prueba::TextosMostrados().contains(QStringLiteral("Huella creada y asignada correctamente.")));
    }
}

// Firmware 51 cannot report the result: the user confirms what the clock beeped.
TEST_F(AdminHuellas, FirmwareAntiguoPreguntaAntesDeGrabar)
{
    ponerVersion(51);
    for (const int respuesta : {RespuestaMensaje::No, RespuestaMensaje::Si}) {
        DialogosGuionados::instancia().limpiar();
        DialogosGuionados::instancia().respuestas = {respuesta};
        auto f = formulario();
        f->PrepararCreacion(25);
        f->BAceptarClick();
        ASSERT_FALSE(prueba::TextosMostrados().isEmpty());
        EXPECT_TRUE(prueba::TextosMostrados().first().endsWith(QStringLiteral("¿Confirmar la creación de la huella?")));
        const bool si = respuesta == RespuestaMensaje::Si;
        EXPECT_EQ(f->EtiquetaAceptar(), si ? 1 : 0);
        EXPECT_EQ(filas("select count(*) from workersfps where code = 300025"), si ? 1 : 0);
        EXPECT_EQ(filas("select count(*) from assigns where button = 300025"), si ? 1 : 0);
    }
}

// The clock enrolled the finger but the rows could not be committed: the
// wizard must not report the guard as enrolled, and neither row stays.
TEST_F(AdminHuellas, GrabacionFallidaDejaEtiquetaACero)
{
    Ejecutar(db(), QStringLiteral("create exception e_prueba_huella 'asignacion rechazada'"));
    Ejecutar(db(), QStringLiteral("create trigger t_prueba_huella for assigns before insert or update as begin exception "
                                  "e_prueba_huella; end"));
    auto f = formulario();
    f->PrepararCreacion(25);
    f->BAceptarClick();
    EXPECT_EQ(lector_.huellas(), QList<quint32>{300025});
    EXPECT_EQ(f->EtiquetaAceptar(), 0);
    EXPECT_EQ(filas("select count(*) from workersfps"), 0);
    EXPECT_FALSE(prueba::TextosMostrados().contains(QStringLiteral("Huella creada y asignada correctamente.")));
}

TEST_F(AdminHuellas, BorrarHuellasDeUnOperario)
{
    auto f = formulario();
    f->PrepararCreacion(25);
    f->BAceptarClick();
    ASSERT_EQ(f->EtiquetaAceptar(), 1);
    DialogosGuionados::instancia().limpiar();
    lector_.limpiarRegistro();

    // A guard without fingerprint: the clock is told, the database keeps 25's rows.
    f->BBorrarClick();
    EXPECT_FALSE(f->BSalir->isEnabled());
    EXPECT_EQ(f->OperarioElegido(), 0);
    f->ElegirOperario(26);
    DialogosGuionados::instancia().respuestas = {RespuestaMensaje::Si};
    f->BAceptarClick();
    EXPECT_EQ(paquetesH().last(), CargaComandoHuella(TComandoHuella::chBorrar, 300026));
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{"¿Confirma la eliminación de la huella?"});
    EXPECT_EQ(filas("select count(*) from workersfps"), 1);
    EXPECT_EQ(filas("select count(*) from assigns"), 1);

    f->BBorrarClick();
    f->ElegirOperario(25);
    DialogosGuionados::instancia().respuestas = {RespuestaMensaje::Si};
    f->BAceptarClick();
    EXPECT_EQ(paquetesH().last(), CargaComandoHuella(TComandoHuella::chBorrar, 300025));
    EXPECT_TRUE(lector_.huellas().isEmpty());
    EXPECT_EQ(filas("select count(*) from workersfps"), 0);
    EXPECT_EQ(filas("select count(*) from assigns"), 0);
    EXPECT_EQ(f->EtiquetaAceptar(), 0);
}

TEST_F(AdminHuellas, BorrarTodoOlvidaElOperarioElegido)
{
    auto f = formulario();
    f->PrepararCreacion(25);
    f->BAceptarClick();
    DialogosGuionados::instancia().limpiar();
    f->BNuevaClick();
    f->ElegirOperario(26);
    f->BBorrarTodoClick();
    EXPECT_TRUE(f->combo_operario->isHidden());
    EXPECT_EQ(f->OperarioElegido(), 0);
    f->BAceptarClick();
    EXPECT_EQ(paquetesH().last(), CargaComandoHuella(TComandoHuella::chBorrarTodo, 0));
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{"Se han eliminado todas las huellas del fichador."});
    EXPECT_TRUE(lector_.huellas().isEmpty());
    // The database is the guards' view: delete-all leaves it as it was.
    EXPECT_EQ(filas("select count(*) from workersfps"), 1);
}

TEST_F(AdminHuellas, SinOperarioAvisaSinHablarConElFichador)
{
    auto f = formulario();
    f->BNuevaClick();
    f->BAceptarClick();
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{"Debe seleccionar un operario"});
    EXPECT_TRUE(lector_.peticiones().isEmpty());
    EXPECT_EQ(f->Label_crear->text().count(QStringLiteral("\"Aceptar\"")), 1);
}

// "Operarios" opens the guards window on the chosen guard and chooses it
// again on return; without that window in the build it says so.
TEST_F(AdminHuellas, OperariosAbreLaFichaDelElegido)
{
    auto f = formulario();
    f->BNuevaClick();
    f->ElegirOperario(26);
    f->BOperariosClick();
    EXPECT_EQ(prueba::TextosMostrados(), QStringList{"No disponible todavía"});
    int abierto = -1;
    Ventanas().fichaOperario = [this, &abierto](int codigo) {
        abierto = codigo;
        Ejecutar(db(), QStringLiteral("insert into workers (code, name, disabled) values (28, 'Aaron Nuevo', 'F')"));
    };
    f->BOperariosClick();
    Ventanas().fichaOperario = nullptr;
    EXPECT_EQ(abierto, 26);
    EXPECT_EQ(f->combo_operario->count(), 3);   // requeried
    EXPECT_EQ(f->OperarioElegido(), 26);
}

// A clock that reports the completion right behind the accepted reply (both
// may come in one read): the guard is enrolled all the same.
TEST_F(AdminHuellas, ConfirmacionInmediata)
{
    lector_.ponerHuella(LectorSimulado::ModoHuella::Completa, 0);
    auto f = formulario();
    f->PrepararCreacion(26);
    f->BAceptarClick();
    EXPECT_EQ(f->EtiquetaAceptar(), 1);
    EXPECT_EQ(filas("select count(*) from assigns where worker = 26 and button = 300026"), 1);
}
