/*
 * Builds the small dialogs around client and guard records: the warning before a deletion, the
 * alert for a record without assignments, and the choice of where to import guards from. The first
 * two finish through done() with a code for the button pressed, and their reject() overrides
 * decide what closing the window means. Their texts are completed or measured when they are shown,
 * so callers set the type or message beforehand. The biometric import is reached through an opener
 * that another module registers.
 */
#include "kormant/masterdata/dialogos_registros.h"

#include "kormant/core/ajustes_config.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Without autoDefault a button does not become the default by taking the focus, so Enter goes to
// the one set with setDefault. The object name lets a button be found from outside.
QPushButton* BotonRegistros(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(QString::fromLatin1(nombre));
    b->setAutoDefault(false);
    return b;
}

// The one opener shared by registration, query and click. As a static inside a function it is
// built on first use, so it can be registered even while other globals are being initialised.
TAbridorImportacionBiometrica& AbridorImportacionRegistros()
{
    static TAbridorImportacionBiometrica a;
    return a;
}

}  // namespace

// ---------------------------------------------------------------- delete warning

TFormAlarmaEliminacion::TFormAlarmaEliminacion(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormAlarmaEliminacion"));
    setWindowTitle(QStringLiteral("Advertencia de eliminación"));
    auto* raiz = new QVBoxLayout(this);
    auto* titulo = new QLabel(QStringLiteral("Atención"), this);
    titulo->setObjectName(QStringLiteral("titulo"));
    QFont f = titulo->font();
    f.setBold(true);
    f.setPointSize(f.pointSize() + 4);
    titulo->setFont(f);
    raiz->addWidget(titulo);
    explicacion = new QLabel(
        QStringLiteral("Se dispone a eliminar un {comodin}. Si lo hace, la información que haya acumulado \r\n"
                       "quedará 'perdida' y no podrá recuperarla, incluso es posible que esta información\r\n"
                       "aparezca entonces asignada a otro cliente u operario.\r\n\r\n"
                       "Si lo que desea es dejar de trabajar con este {comodin}, es recomendable usar la \r\n"
                       "opción \"dar de baja\", con lo que no aparecerá mas en los filtros de análisis, y podrá \r\n"
                       "recuperarlo en cualquier momento."),
        this);
    explicacion->setObjectName(QStringLiteral("explicacion"));
    raiz->addWidget(explicacion);
    BBaja = BotonRegistros(this, "BBaja", QStringLiteral("DAR DE BAJA AL {COMODIN} (opción recomendada)"));
    BBorrar = BotonRegistros(this, "BBorrar", QStringLiteral("BORRAR DEFINITIVAMENTE EL {COMODIN} (no recomendado)"));
    BCancelar = BotonRegistros(this, "BCancelar", QStringLiteral("Cancelar"));
    raiz->addWidget(BBaja);
    raiz->addWidget(BBorrar);
    raiz->addWidget(BCancelar);
    connect(BBaja, &QPushButton::clicked, this, [this] { done(kDarDeBaja); });
    connect(BBorrar, &QPushButton::clicked, this, [this] { done(kBorrar); });
    connect(BCancelar, &QPushButton::clicked, this, [this] { done(kNada); });
    // Enter on the freshly opened warning therefore deletes nothing.
    BCancelar->setDefault(true);
    AjustarEstiloFormulario(this);
    // Translation happens while {comodin} and {COMODIN} are still in the texts, so one text serves
    // clients and guards. Preparar fills them in later, and a translation has to keep both marks
    // exactly as written because they are matched by letter case.
    TraducirFormulario(this);
    tipo = 0;
}

bool TFormAlarmaEliminacion::Preparar()
{
    // A dialog can be shown more than once, but the marks are replaced the first time.
    if (preparado_)
        return true;
    if (tipo == 0) {
        MostrarMensaje(QStringLiteral("Llamada a TFormAlarmaEliminacion sin tipo definido."), 3, 0);
        // This runs inside the show event, so closing is put off until control is back in the
        // event loop. The result is kNada: without a type nothing is deleted or deactivated.
        QTimer::singleShot(0, this, [this] { done(kNada); });
        return false;
    }
    preparado_ = true;
    // 1 means a client and any other non-zero type a guard. Type 1 gives "cliente" in the
    // explanation and "CLIENTE" on the two buttons.
    const QString palabra = tipo == 1 ? QStringLiteral("Cliente") : QStringLiteral("Operario");
    explicacion->setText(explicacion->text().replace(QStringLiteral("{comodin}"), palabra.toLower(), Qt::CaseSensitive));
    for (QPushButton* b : {BBaja, BBorrar})
        b->setText(b->text().replace(QStringLiteral("{COMODIN}"), palabra.toUpper(), Qt::CaseSensitive));
    BCancelar->setFocus();
    return true;
}

void TFormAlarmaEliminacion::showEvent(QShowEvent* evento)
{
    QDialog::showEvent(evento);
    Preparar();
}

// Closing from the title bar (or Escape) is the recommended answer.
void TFormAlarmaEliminacion::reject() { done(kDarDeBaja); }

// ---------------------------------------------------------------- assignment alert

namespace {
// Widest the alert's text grows before it wraps: well inside the smallest screen.
constexpr int kAnchoMaximoAviso = 760;
// Used for drawing the picture and again in Ajustar for the text's left edge, so the two stay in
// step.
constexpr int kAnchoIconoAviso = 32;
}  // namespace

TFormAvisoAsign::TFormAvisoAsign(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormAvisoAsign"));
    setWindowTitle(QStringLiteral("Alerta de asignaciones"));
    auto* raiz = new QVBoxLayout(this);
    auto* fila = new QHBoxLayout;
    auto* icono = new QLabel(this);
    icono->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxWarning).pixmap(kAnchoIconoAviso, kAnchoIconoAviso));
    fila->addWidget(icono, 0, Qt::AlignTop);
    mensaje = new QLabel(this);
    mensaje->setObjectName(QStringLiteral("mensaje"));
    fila->addWidget(mensaje, 1);
    raiz->addLayout(fila);
    auto* botones = new QHBoxLayout;
    BSi = BotonRegistros(this, "BSi", QStringLiteral("Si"));
    BNo = BotonRegistros(this, "BNo", QStringLiteral("No"));
    BAceptar = BotonRegistros(this, "BAceptar", QStringLiteral("Aceptar"));
    // The dialog starts as a yes/no question; a caller that just informs hides those two buttons
    // and shows this one.
    BAceptar->setVisible(false);
    BSi->setDefault(true);
    botones->addStretch(1);
    botones->addWidget(BSi);
    botones->addWidget(BAceptar);
    botones->addWidget(BNo);
    botones->addStretch(1);
    raiz->addLayout(botones);
    CheckNoMostrar = new QCheckBox(QStringLiteral("No volver a mostrar esta pantalla"), this);
    CheckNoMostrar->setObjectName(QStringLiteral("CheckNoMostrar"));
    raiz->addWidget(CheckNoMostrar);
    connect(BSi, &QPushButton::clicked, this, [this] { done(RespuestaMensaje::Si); });
    connect(BNo, &QPushButton::clicked, this, [this] { done(RespuestaMensaje::No); });
    connect(BAceptar, &QPushButton::clicked, this, [this] { done(RespuestaMensaje::Aceptar); });
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
}

void TFormAvisoAsign::Ajustar()
{
    // The texts break their lines with carriage returns, which a label does
    // not break at; a line longer than the screen allows wraps.
    QString texto = mensaje->text();
    // Pairs are replaced before single returns; the other way round each "\r\n" would become two
    // line breaks.
    texto.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (texto != mensaje->text())
        mensaje->setText(texto);
    // Needed before the measuring below, since heightForWidth gives a useful height just for a
    // label that wraps.
    mensaje->setWordWrap(true);
    mensaje->setMaximumWidth(kAnchoMaximoAviso);
    // Measured from the text's own place in the design (margin, warning
    // picture, spacing), not from where a wider window put it last time.
    int lineaMasLarga = 0;
    for (const QString& linea : texto.split(QLatin1Char('\n')))
        lineaMasLarga = std::max(lineaMasLarga, mensaje->fontMetrics().horizontalAdvance(linea));
    // A longest line of 300 pixels gives a text 304 wide; one of 900 is held at 760 and wraps.
    const int anchoTexto = std::min(kAnchoMaximoAviso, lineaMasLarga + 4);
    mensaje->setMinimumWidth(anchoTexto);
    // The window's least size still holds the unwrapped line until its layout is worked out again.
    layout()->invalidate();
    layout()->activate();
    const int altoTexto = mensaje->heightForWidth(anchoTexto);
    const QMargins margen = layout()->contentsMargins();
    const int izquierda = margen.left() + kAnchoIconoAviso + layout()->spacing();
    // The left edge is counted on both sides, less 15. With margins of 9, spacing of 6 and a text
    // of 304, the edge is 9 + 32 + 6 = 47 and the width 304 + 94 - 15 = 383. The layout's own
    // minimum wins when it is larger, so the buttons and the check box still fit.
    const int ancho = anchoTexto + 2 * izquierda - 15;
    const int alto = margen.top() + altoTexto + 110;
    resize(std::max(ancho, minimumSizeHint().width()), std::max(alto, minimumSizeHint().height()));
}

void TFormAvisoAsign::showEvent(QShowEvent* evento)
{
    QDialog::showEvent(evento);
    Ajustar();
}

// Closing the window or pressing Escape counts as "No".
void TFormAvisoAsign::reject() { done(RespuestaMensaje::No); }

void AvisarSinAsignaciones(QWidget* owner, const QString& palabra, const QString& nombre)
{
    if (!Configuracion().Check_avisonoasign)
        return;
    TFormAvisoAsign f(owner);
    // Both values go into one arg() call, which replaces the marks in a single pass. With chained
    // calls, a name that contains "%2" would be altered by the second one.
    f.mensaje->setText(
        QStringLiteral("El %1 no tiene ninguna asignación válida, por\rlo que no será tenido en cuenta en las consultas de "
                       "presencias ni horarios.\rCada %2 debe tener algún punto o lector asignado para que el sistema pueda\r"
                       "asociarlo con sus correspondientes lecturas.")
            .arg(palabra + QLatin1Char(' ') + QLatin1Char('"') + nombre + QLatin1Char('"'), palabra)
        + QStringLiteral("\r\r") + QStringLiteral("Podrá crear las asignaciones desde la pestaña \"Asignación de puntos / lectores\"."));
    f.BSi->setVisible(false);
    f.BNo->setVisible(false);
    f.BAceptar->setVisible(true);
    f.BAceptar->setDefault(true);
    ServicioDialogos::actual().ejecutar(f);
    // One box for clients and guards alike.
    if (f.CheckNoMostrar->isChecked()) {
        // Read after the dialog has closed and whichever way it was closed. Clearing the flag in
        // memory silences the alert for the rest of this session, and the file keeps it silent in
        // the next.
        Configuracion().Check_avisonoasign = false;
        ArchivoIni ini(RutaIniPrograma());
        // Loaded first so that the settings are written over the file's present content and not
        // into an empty one.
        ini.cargar();
        Configuracion().GuardarIni(ini);
        ini.guardar();
    }
}

// ---------------------------------------------------------------- guard import

TFormImportarOperarios::TFormImportarOperarios(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormImportarOperarios"));
    setWindowTitle(QStringLiteral("Importar Operarios"));
    auto* raiz = new QVBoxLayout(this);
    raiz->addWidget(new QLabel(
        QStringLiteral("Si es usuario de un sistema de control biométrico Anviz (ver modelos compatibles),\r\n"
                       "puede importar los usuarios que haya definido en el sistema BioOffice:"),
        this));
    BBiometrico = BotonRegistros(this, "BBiometrico", QStringLiteral("Importar usuarios de Anviz (BioOffice)"));
    raiz->addWidget(BBiometrico);
    raiz->addWidget(new QLabel(QStringLiteral("Para definir otro origen de los datos a importar, use la siguente opción:"), this));
    BManual = BotonRegistros(this, "BManual", QStringLiteral("Definir manualmente la importación"));
    raiz->addWidget(BManual);
    BSalir = BotonRegistros(this, "BSalir", QStringLiteral("Salir"));
    raiz->addWidget(BSalir, 0, Qt::AlignRight);
    connect(BBiometrico, &QPushButton::clicked, this, [this] { BBiometricoClick(); });
    connect(BManual, &QPushButton::clicked, this, [this] { BManualClick(); });
    connect(BSalir, &QPushButton::clicked, this, [this] { accept(); });
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
}

void TFormImportarOperarios::BBiometricoClick()
{
    // Tested first because there is nothing to call until a module has registered its opener; the
    // user gets a message instead.
    if (!AbridorImportacionRegistros()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No disponible todavía")), 0, 0);
        return;
    }
    AbridorImportacionRegistros()(this);
}

void TFormImportarOperarios::BManualClick() { MostrarMensaje(QStringLiteral("EN CONSTRUCCION"), 1, 0); }

void RegistrarImportacionBiometrica(TAbridorImportacionBiometrica abridor)
{
    // Replaces whatever was registered before; passing an empty opener brings the "not available"
    // message back.
    AbridorImportacionRegistros() = std::move(abridor);
}

bool ImportacionBiometricaRegistrada() { return bool(AbridorImportacionRegistros()); }
