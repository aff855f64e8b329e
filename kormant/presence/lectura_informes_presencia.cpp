#include "kormant/presence/lectura_informes_presencia.h"

#include "kormant/masterdata/imprimir_clientes.h"
#include "shared/bd.h"
#include "shared/bd_local.h"
#include "shared/conexion.h"
#include "shared/estilo.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <atomic>

TFormLecturaInforme::TFormLecturaInforme(const QString& texto, QWidget* parent) : QDialog(parent), texto_(texto)
{
    setObjectName(QStringLiteral("FormLecturaInforme"));
    setWindowTitle(QStringLiteral("Informes"));
    auto* l = new QVBoxLayout(this);
    Label_progreso = new QLabel(texto + QStringLiteral("..."), this);
    Label_progreso->setObjectName(QStringLiteral("Label_progreso"));
    l->addWidget(Label_progreso);
    progreso = new QProgressBar(this);
    progreso->setObjectName(QStringLiteral("progreso"));
    progreso->setRange(0, 0);
    l->addWidget(progreso);
    auto* h = new QHBoxLayout;
    h->addStretch(1);
    BCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    BCancelar->setObjectName(QStringLiteral("BCancelar"));
    h->addWidget(BCancelar);
    l->addLayout(h);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    resize(380, 110);
    AjustarEstiloFormulario(this);
    // The window under it paints, and takes nothing the operator does.
    setWindowModality(Qt::ApplicationModal);
}

void TFormLecturaInforme::MostrarAvance(int hechos, int total)
{
    if (cancelado_)
        return;
    progreso->setRange(0, qMax(total, hechos));
    progreso->setValue(hechos);
    Label_progreso->setText(QStringLiteral("%1: %2 de %3").arg(texto_).arg(hechos).arg(qMax(total, hechos)));
}

void TFormLecturaInforme::done(int r)
{
    // Only the read ends this window; closing it asks the read to stop.
    if (r != QDialog::Accepted && !cancelado_) {
        cancelado_ = true;
        Label_progreso->setText(QStringLiteral("Cancelando..."));
        BCancelar->setEnabled(false);
    }
}

namespace {

QString NombreConexionPrincipalInforme()
{
    static std::atomic<int> contador{0};
    return QStringLiteral("informe-principal-%1").arg(contador.fetch_add(1));
}

}  // namespace

AvanceEnPantalla::AvanceEnPantalla(const QString& texto, QWidget* propietario) : f(texto, propietario)
{
    f.show();
    f.raise();
    QApplication::setOverrideCursor(Qt::BusyCursor);
}

AvanceEnPantalla::~AvanceEnPantalla()
{
    QApplication::restoreOverrideCursor();
    f.hide();
}

bool LeerInformeEnHilo(QWidget* propietario, const QString& texto, QSqlDatabase principal, const LeerInformeTrabajo& leer)
{
    AvanceEnPantalla pantalla(texto, propietario);
    TFormLecturaInforme& f = pantalla.f;

    const QSqlDatabase trabajo = BaseTemporal();
    const QString origen = principal.connectionName();
    const bool conPrincipal = !origen.isEmpty() && principal.isOpen();
    const CopiaConexion copia(principal);
    const auto mostrar = [&f](int hechos, int total) { f.MostrarAvance(hechos, total); };
    const auto seguir = [&f] { return !f.Cancelado(); };
    bool sinPrincipal = false;
    bool principalCerrada = false;
    QString errorPrincipal;
    try {
        LeerEnHilo(
            trabajo,
            [&](QSqlDatabase t, const AvanceHilo& avance) {
                // The work connection could not be opened on a thread: the
                // read runs here, on this thread's own connections.
                if (t.connectionName() == trabajo.connectionName()) {
                    leer(t, principal, avance);
                    return;
                }
                if (!conPrincipal) {
                    leer(t, QSqlDatabase(), avance);
                    return;
                }
                const QString nombre = NombreConexionPrincipalInforme();
                {
                    QSqlDatabase p = copia.anadir(nombre);
                    if (!p.isValid())
                        sinPrincipal = true;
                    else if (AbrirConexionLectura(p, [] { return true; }, errorPrincipal))
                        leer(t, p, avance);
                    else
                        principalCerrada = true;
                }
                QuitarConexion(nombre);
            },
            mostrar, seguir);
        // A main connection that opens on no thread but its own is no reason
        // to read on the window's: a server too busy for a new attachment
        // would hold the window just as long.
        if (principalCerrada && !f.Cancelado())
            throw ErrorBaseDatos(QStringLiteral("No se puede abrir una conexión para la lectura: ") + errorPrincipal);
        // One that cannot be cloned: as before, on the window's, the loop
        // turning between the steps (an invalid connection cannot be cloned,
        // so the read runs here).
        if (sinPrincipal && !f.Cancelado())
            LeerEnHilo(
                QSqlDatabase(), [&](QSqlDatabase, const AvanceHilo& avance) { leer(trabajo, principal, avance); }, mostrar, seguir);
    } catch (const LecturaCancelada&) {
        return false;
    }
    return !f.Cancelado();
}
