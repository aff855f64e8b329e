/*
 * Collects the address and port for an Ethernet capture, from a stored reader, a network search or
 * typing. The constructor loads the readers into `ips_`, whose order matches `combo_ips`, and
 * MoverA copies a row into the edit boxes. Those boxes hold the result: IP() and Puerto() read
 * them, so it does not matter where the values came from. "Capturar" and "Vaciar" share the checks
 * in BCapturarClick and differ only in the result code.
 */
#include "kormant/readers/form_selec_captura.h"

#include "kormant/readers/enlace_lector.h"
#include "kormant/readers/form_buscar_udp.h"
#include "kormant/core/ajustes_config.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/red.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QVBoxLayout>

TFormSelecCaptura::TFormSelecCaptura(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormSelecCaptura"));
    setWindowTitle(QStringLiteral("Captura de fichadores ethernet"));
    auto* v = new QVBoxLayout(this);
    auto* t1 = new QLabel(QStringLiteral("Captura el lector seleccionado a través de la red local. "), this);
    t1->setObjectName(QStringLiteral("Label1"));
    auto* t2 = new QLabel(QStringLiteral("Parámetros de la conexión:"), this);
    t2->setObjectName(QStringLiteral("Label2"));
    v->addWidget(t1);
    v->addWidget(t2);
    auto* f = new QFormLayout;
    combo_ips = new QComboBox(this);
    combo_ips->setObjectName(QStringLiteral("combo_ips"));
    eIP = new QLineEdit(this);
    eIP->setObjectName(QStringLiteral("eIP"));
    ePort = new QLineEdit(this);
    ePort->setObjectName(QStringLiteral("ePort"));
    f->addRow(QStringLiteral("Lector"), combo_ips);
    f->addRow(QStringLiteral("Dirección IP"), eIP);
    f->addRow(QStringLiteral("Puerto"), ePort);
    v->addLayout(f);
    auto* pie = new QHBoxLayout;
    auto boton = [this, pie](const char* nombre, const QString& texto) {
        auto* b = new QPushButton(texto, this);
        b->setObjectName(QLatin1String(nombre));
        // Without auto-default, Enter in an edit box does not press one of these buttons.
        b->setAutoDefault(false);
        pie->addWidget(b);
        return b;
    };
    BBuscarEthernet = boton("BBuscarEthernet", QStringLiteral("Buscar en la red"));
    pie->addStretch(1);
    BCapturar = boton("BCapturar", QStringLiteral("Capturar"));
    BVaciar = boton("BVaciar", QStringLiteral("Vaciar"));
    BCancel = boton("BCancel", QStringLiteral("Cancelar"));
    v->addLayout(pie);
    connect(BBuscarEthernet, &QPushButton::clicked, this, [this] { BBuscarEthernetClick(); });
    connect(BCapturar, &QPushButton::clicked, this, [this] { BCapturarClick(QDialog::Accepted); });
    connect(BVaciar, &QPushButton::clicked, this, [this] { BCapturarClick(kResultadoVaciar); });
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);

    TraducirFormulario(this);
    AjustarEstiloFormulario(this);
    eIP->clear();
    // The configured port is only a starting value; MoverA(0) replaces it when a reader was found.
    ePort->setText(Configuracion().puerto_udp);
    // A database error is reported but does not stop the dialog: an address can still be typed or
    // searched for.
    try {
        QSqlQuery q = Ejecutar(ConexionPrincipal(), QStringLiteral("select code, name, ip, port\nfrom readers\nwhere ip <> ''\norder by name"));
        while (Siguiente(q))
            ips_.append({q.value(0).toInt(), TextoBD(q.value(1)), TextoBD(q.value(2)), q.value(3)});
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en qIPs:\r\n") + e.texto());
    }
    // Items go in in the order of `ips_`, because MoverA uses the combo index directly as the list
    // index.
    for (const FilaIP& r : ips_)
        combo_ips->addItem(r.name, r.code);
    if (!ips_.isEmpty())
        MoverA(0);
    // Connected only after filling, so adding items does not call MoverA; the first row was loaded
    // explicitly above.
    connect(combo_ips, &QComboBox::currentIndexChanged, this, [this](int i) { MoverA(i); });
}

// An empty combo reports -1, which is ignored. When the call comes from the combo's own signal,
// setting the same index emits nothing, so there is no recursion. A null port empties the box, and
// the user must then enter one before capturing.
void TFormSelecCaptura::MoverA(int indice)
{
    if (indice < 0 || indice >= ips_.size())
        return;
    combo_ips->setCurrentIndex(indice);
    eIP->setText(ips_[indice].ip);
    ePort->setText(ips_[indice].port.isNull() ? QString() : QString::number(ips_[indice].port.toInt()));
}

void TFormSelecCaptura::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    QTimer::singleShot(0, this, [this] { FormActivate(); });
}

// Speaks up only when no reader with an address was loaded, then puts the cursor where typing has
// to begin.
void TFormSelecCaptura::FormActivate()
{
    if (!ips_.isEmpty())
        return;
    MostrarMensaje(QStringLiteral("No se han encontrado lectores con dirección IP.\r\nPuede introducir manualmente los datos de la conexión, "
                                  "pero es recomendable\r\nque se los asigne a cada lector desde su ficha."),
                   0, 0);
    eIP->setFocus();
}

void TFormSelecCaptura::BBuscarEthernetClick()
{
    TFormBuscarUDP f(this);
    const int r = ServicioDialogos::actual().ejecutar(f);
    // Cancelling the search, or accepting it without a selection, leaves both boxes as they were.
    // Only the address comes from the search; the port is the configured one.
    if (r == QDialog::Accepted && !f.IPSeleccionada().isEmpty()) {
        eIP->setText(f.IPSeleccionada());
        ePort->setText(QString::number(PuertoUDPConfigurado(Configuracion().puerto_udp)));
    }
    // Coming back from the search is an activation of its own.
    FormActivate();
}

QString TFormSelecCaptura::IP() const { return eIP->text().trimmed(); }

// Text that is no integer, such as "80a" or an empty box, gives 0, which BCapturarClick refuses.
int TFormSelecCaptura::Puerto() const
{
    bool ok = false;
    const int n = ePort->text().trimmed().toInt(&ok);
    return ok ? n : 0;
}

void TFormSelecCaptura::BCapturarClick(int resultado)
{
    // A port outside 1..65535 would reach the UDP link as another port.
    const int puerto = Puerto();
    // 65535 passes and 65536 does not. Cut to 16 bits, 70000 would become 4464.
    if (IP().isEmpty() || ePort->text().trimmed().isEmpty() || puerto <= 0 || puerto > 65535) {
        MostrarMensaje(QStringLiteral("Los parámetros para la captura Ethernet del controlador están\r\nincompletos o son incorrectos."), 1, 0);
        return;
    }
    if (!EsDireccionIP(IP())) {
        MostrarMensaje(QStringLiteral("La direccion IP del lector (%1) para la captura Ethernet no es correcto.\r\nUse la herramienta \"UDP "
                                      "Search\" para asignar los parámetros a los controladores.")
                           .arg(eIP->text()),
                       3, 0);
        return;
    }
    // Reached only when both checks pass, so with either result the caller finds a complete
    // address and a port in range.
    done(resultado);
}
