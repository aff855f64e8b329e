// The clients tree's model without a database: its rows, its branches read
// when they open and dropped to be read again, checked by Qt's model tester
// through every change while a real tree view shows it.
#include "korgestor/shell/form_main_gestor_nodos.h"
#include "korgestor/shell/modelo_clientes_gestor.h"

#include <QAbstractItemModelTester>
#include <QTreeView>

#include <gtest/gtest.h>

namespace gestor {

namespace {


QStringList avisos_modelo;

void GuardarAvisoModelo(QtMsgType, const QMessageLogContext&, const QString& texto)
{
    avisos_modelo << texto;
}

std::vector<ModeloClientesGestor::Cliente> ClientesModelo(std::initializer_list<std::pair<int, const char*>> filas, const QString& brcode = {})
{
    std::vector<ModeloClientesGestor::Cliente> v;
    for (const auto& [codigo, nombre] : filas)
        v.push_back({codigo, kImgClienteInactivo, QString::fromUtf8(nombre), brcode});
    return v;
}

std::vector<ModeloClientesGestor::Servicio> RamaModelo(int primerServicio, int telefonos)
{
    std::vector<ModeloClientesGestor::Servicio> v(2);
    for (int k = 0; k < 2; ++k) {
        v[size_t(k)].codigo = primerServicio + k;
        v[size_t(k)].activo = k == 0;
        v[size_t(k)].imagen = k == 0 ? kImgServicioActivo : kImgClienteInactivo;
        v[size_t(k)].texto = QStringLiteral("Servicio %1").arg(primerServicio + k);
    }
    for (int t = 0; t < telefonos; ++t)
        v[0].telefonos.push_back({QStringLiteral("60%1").arg(t), QStringLiteral("60%1 (Casa)").arg(t), kImgTelContacto});
    return v;
}

class ModeloClientes : public ::testing::Test {
protected:
    void SetUp() override
    {
        avisos_modelo.clear();
        anterior_ = qInstallMessageHandler(GuardarAvisoModelo);
        tester_ = std::make_unique<QAbstractItemModelTester>(&m_, QAbstractItemModelTester::FailureReportingMode::Warning);
        // The tester asks for branches too: the test gives them itself.
        m_.cargarRama = [this](int c) { pedidas_ << c; };
        vista_.setModel(&m_);
        vista_.resize(300, 400);
        vista_.show();
    }
    void TearDown() override
    {
        vista_.setModel(nullptr);
        tester_.reset();
        qInstallMessageHandler(anterior_);
        EXPECT_TRUE(avisos_modelo.isEmpty()) << avisos_modelo.join(QLatin1Char('\n')).toStdString();
    }
    QModelIndex hijo(const QModelIndex& p, int fila) const { return m_.index(fila, 0, p); }

    ModeloClientesGestor m_;
    std::unique_ptr<QAbstractItemModelTester> tester_;
    QTreeView vista_;
    QList<int> pedidas_;
    QtMessageHandler anterior_ = nullptr;
};

// Clients come in stretches; a branch is asked for when it opens and given
// once; a client without services then offers nothing to open; a branch
// dropped is asked for again, and the list emptied drops every branch.
TEST_F(ModeloClientes, RamasQueSeLeenAlAbrirseYSeVuelvenALeer)
{
    m_.AnadirClientes(ClientesModelo({{10, "Alfa"}, {20, "Beta"}}));
    m_.AnadirClientes(ClientesModelo({{30, "Gamma"}, {40, "Delta"}}, QStringLiteral("b1-7")));
    m_.Ajustar();
    ASSERT_EQ(m_.rowCount(), 4);
    EXPECT_EQ(m_.FilaCliente(30), 2);
    EXPECT_EQ(m_.FilaCliente(99), -1);
    EXPECT_FALSE(m_.IndiceCliente(99).isValid());

    // What each row says, without a branch read anywhere.
    const QModelIndex gamma = m_.IndiceCliente(30);
    EXPECT_EQ(gamma.data().toString(), "Gamma [B1-7]");
    EXPECT_EQ(m_.TextoCliente(0), "Alfa");
    EXPECT_EQ(gamma.data(kRolTexto).toString(), "b1-7");
    EXPECT_EQ(gamma.data(kRolCodigo).toInt(), 30);
    EXPECT_EQ(gamma.data(kRolCliente).toInt(), 30);
    EXPECT_EQ(gamma.data(kRolNivel).toInt(), 0);
    for (int f = 0; f < 4; ++f) {
        const QModelIndex c = m_.index(f, 0);
        EXPECT_TRUE(m_.hasChildren(c));
        EXPECT_EQ(m_.rowCount(c), 0);
    }

    // Opened: given once, services and phones each with their own values.
    pedidas_.clear();
    vista_.expand(gamma);
    vista_.doItemsLayout();
    EXPECT_TRUE(pedidas_.contains(30));
    m_.PonerRama(30, RamaModelo(300, 1));
    m_.PonerRama(30, RamaModelo(900, 0));
    m_.PonerRama(99, RamaModelo(900, 0));
    ASSERT_EQ(m_.rowCount(gamma), 2);
    const QModelIndex servicio = hijo(gamma, 0);
    EXPECT_EQ(servicio.parent(), gamma);
    EXPECT_EQ(servicio.data().toString(), "Servicio 300");
    EXPECT_EQ(servicio.data(kRolNivel).toInt(), 1);
    EXPECT_EQ(servicio.data(kRolCodigo).toInt(), 300);
    EXPECT_EQ(servicio.data(kRolCliente).toInt(), 30);
    EXPECT_TRUE(servicio.data(kRolTexto).toBool());
    EXPECT_FALSE(hijo(gamma, 1).data(kRolTexto).toBool());
    EXPECT_FALSE(m_.hasChildren(hijo(gamma, 1)));
    ASSERT_EQ(m_.rowCount(servicio), 1);
    const QModelIndex telefono = hijo(servicio, 0);
    EXPECT_EQ(telefono.parent(), servicio);
    EXPECT_EQ(telefono.parent().parent(), gamma);
    EXPECT_EQ(telefono.data().toString(), "600 (Casa)");
    EXPECT_EQ(telefono.data(kRolCodigo).toString(), "600");
    EXPECT_EQ(telefono.data(kRolCliente).toInt(), 30);
    EXPECT_EQ(telefono.data(kRolImagen).toInt(), kImgTelContacto);
    EXPECT_TRUE(m_.RamaLeida(30));
    EXPECT_FALSE(m_.RamaLeida(10));

    m_.PonerRama(20, {});
    EXPECT_FALSE(m_.hasChildren(m_.IndiceCliente(20)));
    EXPECT_FALSE(m_.canFetchMore(m_.IndiceCliente(20)));

    // Rows that come later leave the opened branch where it is.
    vista_.setCurrentIndex(telefono);
    m_.AnadirClientes(ClientesModelo({{50, "Epsilon"}}));
    EXPECT_EQ(vista_.currentIndex().data(kRolCodigo).toString(), "600");

    // Dropped (the current phone goes with it) and read again when it opens.
    m_.OlvidarRama(30);
    EXPECT_FALSE(m_.RamaLeida(30));
    EXPECT_EQ(m_.rowCount(gamma), 0);
    EXPECT_TRUE(m_.canFetchMore(gamma));
    EXPECT_NE(vista_.currentIndex().data(kRolNivel).toInt(), 2);
    pedidas_.clear();
    m_.fetchMore(gamma);
    EXPECT_EQ(pedidas_, QList<int>{30});
    m_.PonerRama(30, RamaModelo(900, 0));
    EXPECT_EQ(hijo(gamma, 0).data(kRolCodigo).toInt(), 900);

    m_.Vaciar();
    EXPECT_EQ(m_.rowCount(), 0);
    EXPECT_FALSE(m_.RamaLeida(30));
    EXPECT_FALSE(m_.RamaLeida(20));
}

// A text read from a padded field keeps only its own size.
TEST_F(ModeloClientes, UnTextoLeidoGuardaSoloSuTamano)
{
    QString leido = QStringLiteral("Alfa").leftJustified(80);
    leido.truncate(4);
    const QString propia = ModeloClientesGestor::Propia(leido);
    EXPECT_EQ(propia, "Alfa");
    EXPECT_LT(propia.capacity(), 16);
    EXPECT_TRUE(ModeloClientesGestor::Propia(QString()).isNull());
    EXPECT_TRUE(ModeloClientesGestor::Propia(QStringLiteral("")).isNull());
}

}  // namespace

}  // namespace gestor
