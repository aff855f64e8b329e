/*
 * Builds the small windows the programs share: splash, waiting notice, message, question, remarks
 * and record viewer. The text windows measure their label and size themselves to it, and some run
 * pending events so that they are painted while the caller is busy. The remarks window keeps its
 * placement in an ini file between uses. In the viewer, buttons and keys go through IrAlFinal,
 * IrAlPrincipio and LeerAntes, which have a model read in parts load the rows needed, while
 * ActualizarPosicion rewrites the position label after changes of rows, current record or total.
 */
#include "shared/dialogos_pequenos.h"

#include "platform/archivo_ini.h"
#include "platform/carpetas.h"
#include "shared/bd.h"
#include "shared/conjuntos_datos.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QFrame>
#include <QBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QThread>
#include <QToolButton>
#include <QWindow>

#include <cmath>

namespace {
// Rows read before a list's last ones each time the operator goes up past them.
constexpr int kFilasAntes = 100;

// Line breaks as the original texts write them ("\r\n" or "\r") show as
// line breaks in Qt labels.
QString dpSaltos(QString t)
{
    // The pair goes first: replacing single CRs before it would turn each CR LF into two breaks.
    // Text already converted passes unchanged, so windows can apply this again each time they are
    // shown.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return t;
}

QWidget* dpVentanaPrincipalVisible()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible())
            return w;
    return nullptr;
}

void dpCentrarEnPantalla(QWidget* w)
{
    // Without a screen the window stays where it is.
    if (QScreen* s = QGuiApplication::primaryScreen())
        w->move(s->availableGeometry().center() - QPoint(w->width() / 2, w->height() / 2));
}

// The silver lines of the record viewer's grid: along the top edge of every
// cell, and along the bottom edge of the last record's cells.
class dpDelegadoLineas : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override
    {
        // The cell is painted first, so that the lines lie over its background and selection
        // colour.
        QStyledItemDelegate::paint(p, o, i);
        p->save();
        p->setPen(QColor(192, 192, 192));
        p->drawLine(o.rect.topLeft(), o.rect.topRight());
        // In a list that is still being read this is the last row read so far, not the last
        // record.
        if (i.model() && i.row() == i.model()->rowCount() - 1)
            p->drawLine(o.rect.bottomLeft(), o.rect.bottomRight());
        p->restore();
    }
};

}  // namespace

// ---------------------------------------------------------------- splash

TFormSplash::TFormSplash(QWidget* parent) : QDialog(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormSplash"));
    setModal(false);
    setFixedSize(402, 183);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);

    logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("logo"));
    logo->setGeometry(296, 20, 90, 70);
    logo->setAlignment(Qt::AlignCenter);
    QPixmap imagen;
    // When the image is missing the label stays empty but keeps its size, which the width
    // calculation below still uses.
    if (CargarImagen(imagen, QStringLiteral("logokor")))
        logo->setPixmap(imagen.scaled(90, 70, Qt::KeepAspectRatio, Qt::SmoothTransformation));

    QFont nombre(QStringLiteral("Tahoma"));
    nombre.setPixelSize(30);
    nombre.setBold(true);
    // Makes one copy of the product name; the two copies differ just in object name, colour and
    // horizontal position.
    const auto etiquetaNombre = [this, &nombre](const char* objeto, const QColor& color, int x) {
        auto* l = new QLabel(titulo_aplicacion, this);
        l->setObjectName(QString::fromLatin1(objeto));
        l->setFont(nombre);
        QPalette p = l->palette();
        p.setColor(QPalette::WindowText, color);
        l->setPalette(p);
        l->move(x, 40);
        l->adjustSize();
        return l;
    };
    // The lighter copy one pixel to the right lies behind: a shadow.
    Label2 = etiquetaNombre("Label2", QColor(160, 180, 215), 21);
    // Created second, so it is stacked above Label2; swapping the two would put the shadow in
    // front.
    Label1 = etiquetaNombre("Label1", QColor(0, 32, 96), 20);
    // A product name longer than the design leaves beside the logo widens
    // the splash rather than running under the logo.
    const int anchoNombre = Label2->geometry().right() + 1;
    // Sixteen pixels are left on each side of the logo. If the name ends at 301, the width becomes
    // 301 + 16 + 90 + 16 = 423 and the logo moves to 317; a short name keeps 402 and the logo at
    // 296.
    const int ancho = qMax(402, anchoNombre + 16 + logo->width() + 16);
    if (ancho != width()) {
        setFixedSize(ancho, height());
        logo->move(ancho - 16 - logo->width(), logo->y());
    }

    QFont negrita(QStringLiteral("Tahoma"));
    negrita.setPixelSize(12);
    negrita.setBold(true);
    Label_version = new QLabel(QStringLiteral("Versión"), this);
    Label_version->setObjectName(QStringLiteral("Label_version"));
    Label_version->setFont(negrita);
    Label_version->setGeometry(20, 96, 260, 18);

    Label_abriendo = new QLabel(QStringLiteral("Abriendo ..."), this);
    Label_abriendo->setObjectName(QStringLiteral("Label_abriendo"));
    Label_abriendo->setFont(negrita);
    Label_abriendo->setAlignment(Qt::AlignCenter);
    // Uses the width after any widening, so the progress text is centred in the final splash.
    Label_abriendo->setGeometry(0, 146, width(), 18);
    QPalette gris = Label_abriendo->palette();
    gris.setColor(QPalette::WindowText, QColor(128, 128, 128));
    Label_abriendo->setPalette(gris);

    TraducirFormulario(this);
    // Comes last because centring depends on the final width.
    dpCentrarEnPantalla(this);
}

namespace {

// Waits (at most a couple of seconds) until the window system has mapped and
// exposed the window: only then is what is painted seen.
void dpEsperarExpuesta(QWidget* w)
{
    QElapsedTimer espera;
    espera.start();
    // Ends when the window is hidden, exposed or two seconds have passed, so a window system that
    // never exposes it cannot hold the program. The handle is tested first because it is null
    // until the native window exists.
    while (w->isVisible() && !(w->windowHandle() && w->windowHandle()->isExposed()) && espera.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // A short pause keeps the loop from taking the whole processor while it waits.
        QThread::msleep(5);
    }
}

}  // namespace

// Returns once the splash has been painted, or after the wait has run out, so the caller can start
// blocking work straight away.
void TFormSplash::Mostrar()
{
    show();
    raise();
    dpEsperarExpuesta(this);
    repaint();
    QCoreApplication::processEvents();
}

// On a hidden splash this sets the text without waiting, ready for when the window is shown.
void TFormSplash::Progreso(const QString& texto)
{
    Label_abriendo->setText(texto);
    // The step that follows blocks the window: the text is painted now.
    if (isVisible())
        dpEsperarExpuesta(this);
    Label_abriendo->repaint();
    QCoreApplication::processEvents();
}

void TFormSplash::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QRect cliente = rect();
    p.fillRect(cliente, Qt::white);
    // The gradient covers the left two thirds, 268 of 402 pixels, and the white fill above remains
    // on the right.
    DibujarDegradadoVertical(p, QRect(0, 0, cliente.width() * 2 / 3, cliente.height()), QColor(255, 255, 217),
                             Qt::white);
    p.setPen(QColor(128, 128, 128));
    // Shrunk by one pixel because drawRect places its right and bottom lines just outside the
    // rectangle, where they would be cut off.
    p.drawRect(cliente.adjusted(0, 0, -1, -1));
}

// ---------------------------------------------------------------- notice

TFormAviso::TFormAviso(QWidget* owner) : QDialog(owner, Qt::Tool | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("FormAviso"));
    setModal(false);
    auto* marco = new QFrame(this);
    marco->setObjectName(QStringLiteral("marco"));
    marco->setFrameShape(QFrame::Box);
    marco->setFrameShadow(QFrame::Raised);
    marco->setLineWidth(1);
    mensaje = new QLabel(this);
    mensaje->setObjectName(QStringLiteral("mensaje"));
    mensaje->move(16, 20);
    mensaje->setText(dpSaltos(QStringLiteral("Buscando puerto de interfaz ...\r\nPor favor, espere.")));
    mensaje->adjustSize();
    AjustarEstiloFormulario(this);
    // Measured again because the styling call may change the font, and with it the size of the
    // text.
    mensaje->adjustSize();
    // The label's position gives the margins: a label of 250 by 32 at (16, 20) asks for 314 by 72,
    // which the minimum raises to 320 by 80.
    resize(qMax(mensaje->width() + 4 * mensaje->x(), 320), qMax(mensaje->height() + 2 * mensaje->y(), 80));
    marco->setGeometry(rect());

    // Centred on the owner when it is a form on the screen, else on the main
    // window when it is visible, else on the screen.
    QRect zona;
    // An owner that is a child widget does not count, even inside a visible form; the main window
    // is tried next.
    if (owner && owner->isWindow() && owner->isVisible())
        zona = owner->frameGeometry();
    else if (QWidget* p = dpVentanaPrincipalVisible())
        zona = p->frameGeometry();
    if (zona.isValid())
        move(zona.center() - QPoint(width() / 2, height() / 2));
    else
        dpCentrarEnPantalla(this);
}

QString TFormAviso::mens() const { return mensaje->text(); }

// Changes the text and refits the window without centring it again. The constructor does not show
// the window, so the first call here is what can bring it up.
void TFormAviso::Setmens(const QString& texto)
{
    mensaje->setText(dpSaltos(texto));
    mensaje->adjustSize();
    resize(qMax(mensaje->width() + 4 * mensaje->x(), 320), qMax(mensaje->height() + 2 * mensaje->y(), 80));
    // The frame is found by its object name, as the constructor keeps no pointer to it; under
    // another name it would keep its old size.
    if (auto* marco = findChild<QFrame*>(QStringLiteral("marco")))
        marco->setGeometry(rect());
    if (isHidden())
        show();
    raise();
    // Lets the window paint, but also runs other pending events, so slots can fire before this
    // returns.
    QCoreApplication::processEvents();
}

// ---------------------------------------------------------------- message window

TFormMensaje::TFormMensaje(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormMensaje"));
    mensaje = new QLabel(this);
    mensaje->setObjectName(QStringLiteral("mensaje"));
    mensaje->move(16, 16);
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
}

void TFormMensaje::showEvent(QShowEvent* e)
{
    // Callers put their text straight in the label, so its breaks are converted and its size
    // measured when the window is shown.
    mensaje->setText(dpSaltos(mensaje->text()));
    mensaje->adjustSize();
    // The label's position is the margin on all four sides: at (16, 16) a label of 200 by 40 gives
    // a window of 232 by 72.
    resize(mensaje->width() + 2 * mensaje->x(), mensaje->height() + 2 * mensaje->y());
    QDialog::showEvent(e);
}

// ---------------------------------------------------------------- question

TFormPregunta::TFormPregunta(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormPregunta"));
    resize(340, 124);
    mensaje = new QLabel(this);
    mensaje->setObjectName(QStringLiteral("mensaje"));
    mensaje->move(12, 12);
    respuesta = new QLineEdit(this);
    respuesta->setObjectName(QStringLiteral("respuesta"));
    BOk = new QPushButton(QStringLiteral("Aceptar"), this);
    BOk->setObjectName(QStringLiteral("BOk"));
    BOk->setIcon(ImagenLibreria(QStringLiteral("bok")));
    BOk->setDefault(true);
    BCancel = new QPushButton(QStringLiteral("Cancelar"), this);
    BCancel->setObjectName(QStringLiteral("BCancel"));
    BCancel->setIcon(ImagenLibreria(QStringLiteral("bcancel")));
    // The flag is read at each click, so a caller can set it any time before. With it set, an
    // empty answer leaves the dialog open without a message; blanks count as an answer.
    connect(BOk, &QPushButton::clicked, this, [this] {
        if (!exigir || !respuesta->text().isEmpty())
            accept();
    });
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    exigir = false;
    // Gives a first layout with an empty message; showEvent repeats it with the caller's text.
    Ajustar();
}

// Lays out the dialog from the message downwards and can be called repeatedly. A message of 300 by
// 70 gives a window of 360 by 154, with the answer box at y 92 and 336 wide.
void TFormPregunta::Ajustar()
{
    mensaje->setText(dpSaltos(mensaje->text()));
    mensaje->adjustSize();
    // Wide enough for the message (and never too narrow for the buttons).
    const int ancho = qMax(int(std::lround(mensaje->width() * 1.2)), 300);
    // The base height of 124 leaves room for a message of up to 40 pixels; what goes beyond that
    // is added.
    const int alto = 124 + qMax(0, mensaje->height() - 40);
    resize(ancho, alto);
    respuesta->setGeometry(12, mensaje->y() + mensaje->height() + 10, ancho - 24, respuesta->sizeHint().height());
    const int fila = alto - BOk->sizeHint().height() - 10;
    // Buttons are at least 96 wide and grow with a longer translated caption. Both must be sized
    // before they are placed, since they are positioned from the right edge by their widths.
    BCancel->resize(BCancel->sizeHint().expandedTo(QSize(96, 0)));
    BOk->resize(BOk->sizeHint().expandedTo(QSize(96, 0)));
    BCancel->move(ancho - 12 - BCancel->width(), fila);
    BOk->move(BCancel->x() - 8 - BOk->width(), fila);
}

void TFormPregunta::showEvent(QShowEvent* e)
{
    // Runs before the base handler so that the window already has its final size.
    Ajustar();
    QDialog::showEvent(e);
    respuesta->setFocus();
    QCoreApplication::processEvents();
}

// ---------------------------------------------------------------- remarks

QString TFormObservaciones::rutaIni;

TFormObservaciones::TFormObservaciones(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormObservaciones"));
    setWindowTitle(QStringLiteral("Observaciones"));
    Label1 = new QLabel(QStringLiteral("Escriba si lo desea una breve descripción del problema..."), this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    BAceptar = new QPushButton(QStringLiteral("OK"), this);
    BAceptar->setObjectName(QStringLiteral("BAceptar"));
    BAceptar->setIcon(ImagenLibreria(QStringLiteral("bok")));
    BCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    BCancelar->setObjectName(QStringLiteral("BCancelar"));
    BCancelar->setIcon(ImagenLibreria(QStringLiteral("bcancel")));
    connect(BAceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);

    auto* botones = new QHBoxLayout;
    botones->addStretch();
    botones->addWidget(BAceptar);
    botones->addWidget(BCancelar);
    auto* capa = new QVBoxLayout(this);
    capa->addWidget(Label1);
    // The stretch factor gives the text box the extra height when the window is enlarged.
    capa->addWidget(Memo1, 1);
    capa->addLayout(botones);
    resize(460, 300);

    AjustarEstiloFormulario(this);
    TraducirFormulario(this);

    // The placement of the last time.
    ArchivoIni ini(RutaIni());
    ini.cargar();
    // The object name is the section name in the ini file, so renaming the window loses its saved
    // placement.
    const QString seccion = objectName();
    // The size has a floor of 200 by 120: a saved width of 50 opens as 200. A missing height keeps
    // the 300 set above.
    if (ini.existeClave(seccion, QStringLiteral("Width")))
        resize(qMax(200, ini.leerEntero(seccion, QStringLiteral("Width"), width())),
               qMax(120, ini.leerEntero(seccion, QStringLiteral("Height"), height())));
    // The presence of Left decides for both coordinates, because done writes them together.
    // Without it the window is placed as usual.
    if (ini.existeClave(seccion, QStringLiteral("Left")))
        move(ini.leerEntero(seccion, QStringLiteral("Left")), ini.leerEntero(seccion, QStringLiteral("Top")));
}

// A path set in the static member wins. Otherwise the file lies beside the program under the same
// name, with just the last suffix replaced: "programa.exe" gives "programa.ini".
QString TFormObservaciones::RutaIni() const
{
    if (!rutaIni.isEmpty())
        return rutaIni;
    const QFileInfo fi(RutaEjecutable());
    return fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".ini");
}

// Accepting and rejecting both come through here, so the placement is saved whichever way the
// dialog is closed.
void TFormObservaciones::done(int r)
{
    ArchivoIni ini(RutaIni());
    // Loading brings in what the file already holds before the four keys are changed and the file
    // is saved.
    ini.cargar();
    const QString seccion = objectName();
    // The x and y values include the window frame, as move expects, so the position does not drift
    // from one use to the next.
    ini.escribirEntero(seccion, QStringLiteral("Left"), x());
    ini.escribirEntero(seccion, QStringLiteral("Top"), y());
    ini.escribirEntero(seccion, QStringLiteral("Width"), width());
    ini.escribirEntero(seccion, QStringLiteral("Height"), height());
    ini.guardar();
    QDialog::done(r);
}

// ---------------------------------------------------------------- record viewer

TFormVerRegistros::TFormVerRegistros(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormVerRegistros"));
    setWindowTitle(QStringLiteral("Ver registros"));
    resize(640, 420);

    grid = new QTableView(this);
    grid->setObjectName(QStringLiteral("grid"));
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The view does not take ownership of a delegate, so the grid is made its parent to have it
    // deleted.
    grid->setItemDelegate(new dpDelegadoLineas(grid));
    grid->verticalHeader()->setDefaultSectionSize(20);

    // Navigator: first, previous, next and last record.
    navegador = new QFrame(this);
    navegador->setObjectName(QStringLiteral("navegador"));
    auto* capaNav = new QHBoxLayout(navegador);
    capaNav->setContentsMargins(0, 0, 0, 0);
    capaNav->setSpacing(2);
    // The number tells the step: -2 first, -1 previous, 1 next and 2 last. The handler first has
    // the model read the rows that step needs and only then works out the target row.
    const auto botonNav = [this, capaNav](const char* nombre, const QString& texto, int destino) {
        auto* b = new QToolButton(navegador);
        b->setObjectName(QString::fromLatin1(nombre));
        b->setText(texto);
        b->setAutoRaise(false);
        capaNav->addWidget(b);
        connect(b, &QToolButton::clicked, this, [this, destino] {
            if (!ds_ || ds_->rowCount() == 0)
                return;
            // Without a current cell the step counts from the first row.
            const int actual = grid->currentIndex().isValid() ? grid->currentIndex().row() : 0;
            // The last record and the one after the rows read so far are read
            // towards, the window painting meanwhile.
            if (destino == 2)
                IrAlFinal();
            else if (destino == -2)
                IrAlPrincipio();
            else if (destino == 1)
                LeerFilasHasta(*ds_, actual + 1);
            // Rows before the loaded ones are read just when stepping back from row 0; the count
            // tells how far the old rows moved down.
            const int antes = destino == -1 && actual == 0 ? LeerAntes() : 0;
            // Tested again because the reads above can leave the model empty or run events that
            // change it.
            if (!ds_ || ds_->rowCount() == 0)
                return;
            // Stepping back from row 0 after 100 earlier rows were read gives 0 + 100 - 1 = 99,
            // the record just before the old one. With no earlier rows it gives -1, which the next
            // line brings back to 0.
            int fila = destino == -2 ? 0 : destino == 2 ? ds_->rowCount() - 1 : actual + antes + destino;
            fila = qBound(0, fila, ds_->rowCount() - 1);
            // Keeps the column the operator was in, or takes the first when there was no current
            // cell.
            grid->setCurrentIndex(ds_->index(fila, qMax(0, grid->currentIndex().column())));
        });
    };
    botonNav("nbFirst", QStringLiteral("|◀"), -2);
    botonNav("nbPrior", QStringLiteral("◀"), -1);
    botonNav("nbNext", QStringLiteral("▶"), 1);
    botonNav("nbLast", QStringLiteral("▶|"), 2);
    capaNav->addStretch();
    Label_pos = new QLabel(this);
    Label_pos->setObjectName(QStringLiteral("Label_pos"));
    capaNav->addWidget(Label_pos);

    panel_fondo = new QFrame(this);
    panel_fondo->setObjectName(QStringLiteral("panel_fondo"));
    panel_fondo->setFixedHeight(44);
    BAceptar = new QPushButton(QStringLiteral("Aceptar"), panel_fondo);
    BAceptar->setObjectName(QStringLiteral("BAceptar"));
    BAceptar->setIcon(ImagenLibreria(QStringLiteral("bok")));
    BSalir = new QPushButton(QStringLiteral("Cerrar"), panel_fondo);
    BSalir->setObjectName(QStringLiteral("BSalir"));
    QPixmap salir;
    if (CargarImagen(salir, QStringLiteral("bexit")))
        BSalir->setIcon(salir);
    connect(BAceptar, &QPushButton::clicked, this, &QDialog::accept);
    connect(BSalir, &QPushButton::clicked, this, &QDialog::reject);
    // The buttons in this panel have no layout; eventFilter places them on each resize. The grid
    // is watched for its navigation keys.
    panel_fondo->installEventFilter(this);
    grid->installEventFilter(this);

    auto* capa = new QVBoxLayout(this);
    capa->addWidget(navegador);
    capa->addWidget(grid, 1);
    capa->addWidget(panel_fondo);

    TraducirFormulario(this);
    AjustarEstiloFormulario(this);
    // The panel's resize handler places the buttons by these sizes and does not set them itself.
    for (QPushButton* b : {BAceptar, BSalir})
        b->resize(b->sizeHint().expandedTo(QSize(100, 28)));
    ActualizarPosicion();
}

// Replaces the model shown; null empties the viewer. The window's links to the old model are cut
// first, so it no longer updates the label, and setting the same model again does not double the
// calls.
void TFormVerRegistros::setDs(QAbstractItemModel* modelo)
{
    if (ds_)
        disconnect(ds_, nullptr, this, nullptr);
    ds_ = modelo;
    grid->setModel(modelo);
    if (modelo) {
        // A big list shows what it has read (its view reads on as it
        // scrolls); a read that failed part-way says so under the grid.
        AlQuedarIncompleta(modelo, this, [this] { ActualizarPosicion(); });
        connect(modelo, &QAbstractItemModel::modelReset, this, &TFormVerRegistros::ActualizarPosicion);
        connect(modelo, &QAbstractItemModel::rowsInserted, this, &TFormVerRegistros::ActualizarPosicion);
        connect(modelo, &QAbstractItemModel::rowsRemoved, this, &TFormVerRegistros::ActualizarPosicion);
        // The grid gets a new selection model with each setModel, so this connection has to come
        // after that call.
        connect(grid->selectionModel(), &QItemSelectionModel::currentChanged, this,
                &TFormVerRegistros::ActualizarPosicion);
        // The total of a list read in parts can arrive later, so the label is rewritten when it
        // does.
        if (auto* porPartes = qobject_cast<TModeloPorPartes*>(modelo))
            connect(porPartes, &TModeloPorPartes::totalContado, this, &TFormVerRegistros::ActualizarPosicion);
        if (modelo->rowCount() > 0)
            grid->setCurrentIndex(modelo->index(0, 0));
    }
    // Needed for a null or empty model, where no current row is set that would refresh the label.
    ActualizarPosicion();
}

// The last record: a big list over a statement reads only its last rows;
// any other model is read on to its end.
void TFormVerRegistros::IrAlFinal()
{
    if (!ds_)
        return;
    // The short way is for lists with rows still unread. A list already read to its end, or one
    // that answers false, goes on to the full read below.
    if (auto* m = qobject_cast<TModeloPorPartes*>(ds_); m && m->canFetchMore()) {
        try {
            if (m->abrirAlFinal())
                return;
        } catch (const ErrorBaseDatos&) {
            // A statement its turned order does not suit: read on instead,
            // which tells its own failure.
        }
    }
    LeerFilasHasta(*ds_, -1);
}

// Reads up to 100 rows before those loaded and returns how many were put in front, so that the old
// row 0 is now at that index. Returns 0 when the model is not read in parts, is not showing its
// last rows, already starts at the first record, or fails.
int TFormVerRegistros::LeerAntes()
{
    auto* m = qobject_cast<TModeloPorPartes*>(ds_);
    if (!m || !m->enFinal() || m->primeraFila() == 0)
        return 0;
    const int habia = m->rowCount();
    try {
        // Opens the end again with a larger count instead of adding rows: with 200 loaded it asks
        // for 300. If 250 come back, the result is 50.
        if (!m->abrirAlFinal(habia + kFilasAntes))
            return 0;
    } catch (const ErrorBaseDatos& e) {
        MostrarMensaje(QStringLiteral("Error: ") + e.texto(), 1, 0);
        return 0;
    }
    // The table may have lost rows since the last read; a smaller list counts as nothing added.
    return qMax(0, m->rowCount() - habia);
}

// The first record: a list showing its last rows reads its first ones again.
void TFormVerRegistros::IrAlPrincipio()
{
    auto* m = qobject_cast<TModeloPorPartes*>(ds_);
    // A list that was not opened from its end already holds its first rows, so there is nothing to
    // read.
    if (!m || !m->enFinal())
        return;
    try {
        m->abrirAlPrincipio();
    } catch (const ErrorBaseDatos& e) {
        // The error is shown here and not passed on, so the callers go on with the rows the model
        // has then.
        MostrarMensaje(QStringLiteral("Error: ") + e.texto(), 1, 0);
    }
}

// Writes the "current de total" label from the state of the model, and copes with no model at all.
// It is called from many signals, so it reads rows and totals but starts no loading.
void TFormVerRegistros::ActualizarPosicion()
{
    const int total = ds_ ? ds_->rowCount() : 0;
    // Rows not read yet are counted as "or more"; a read that failed is told.
    const QString incompleta = ListaIncompleta(ds_) ? QStringLiteral(" (lista incompleta)") : QString();
    // Zero rows are handled first, so the text below can count the current record from 1.
    if (total == 0) {
        Label_pos->setText(QStringLiteral("0 ") + TextoTraducido(QStringLiteral("registros")) + incompleta);
        return;
    }
    auto* porPartes = qobject_cast<TModeloPorPartes*>(ds_);
    // The last rows are shown before their count comes from its thread.
    Label_pos->setToolTip(porPartes ? porPartes->errorCuenta() : QString());
    // A negative total means the count is not known. The label then tells whether counting goes on
    // or could not be done, without giving a position.
    if (porPartes && porPartes->enFinal() && porPartes->totalFilas() < 0) {
        Label_pos->setText(porPartes->contando()
                               ? TextoTraducido(QStringLiteral("Contando los registros")) + QStringLiteral(" ...")
                               : TextoTraducido(QStringLiteral("Últimos registros")) + QStringLiteral(" (")
                                     + TextoTraducido(QStringLiteral("no se han podido contar")) + QStringLiteral(")"));
        return;
    }
    // Row indexes start at the first loaded row, so its offset is added. With 900 rows before the
    // loaded ones, row 49 is record 950, shown as "950 de 1000" when the total is 1000. A list
    // read from its start with 200 rows and more to come shows "1 de 200 o más".
    const int primera = porPartes ? porPartes->primeraFila() : 0;
    const int actual = primera + (grid->currentIndex().isValid() ? grid->currentIndex().row() + 1 : 1);
    const QString mas = ds_->canFetchMore(QModelIndex()) ? QStringLiteral(" o más") : QString();
    Label_pos->setText(QString::number(actual) + QLatin1Char(' ') + TextoTraducido(QStringLiteral("de")) +
                       QLatin1Char(' ') + QString::number(porPartes && porPartes->enFinal() ? porPartes->totalFilas() : total) + mas
                       + incompleta);
}

// Handles the grid's jump keys and the placing of the lower buttons. Ctrl+Home and Ctrl+End are
// consumed here; the other keys go on to the grid.
bool TFormVerRegistros::eventFilter(QObject* o, QEvent* e)
{
    if (o == grid && e->type() == QEvent::KeyPress && ds_) {
        const auto* k = static_cast<QKeyEvent*>(e);
        if (k->modifiers().testFlag(Qt::ControlModifier) && (k->key() == Qt::Key_End || k->key() == Qt::Key_Home)) {
            const bool alFinal = k->key() == Qt::Key_End;
            if (alFinal)
                IrAlFinal();
            else
                IrAlPrincipio();
            // Checked after the read, which may have left no rows to select.
            if (ds_->rowCount() > 0) {
                const int columna = qMax(0, grid->currentIndex().column());
                grid->setCurrentIndex(ds_->index(alFinal ? ds_->rowCount() - 1 : 0, columna));
            }
            // Stops the grid from handling the key as well, since its own jump knows just the rows
            // already loaded.
            return true;
        }
        // Going up from the first of a list's last rows reads the rows
        // before them; the view then moves on from where it stood.
        if ((k->key() == Qt::Key_Up || k->key() == Qt::Key_PageUp) && k->modifiers() == Qt::NoModifier
            && grid->currentIndex().isValid() && grid->currentIndex().row() == 0) {
            // Taken before the read, because opening the model again can clear the current cell.
            const int columna = grid->currentIndex().column();
            // After 100 rows were put in front, the same record is at row 100. The key is not
            // consumed, so an Up then takes the grid to row 99.
            if (const int antes = LeerAntes(); antes > 0)
                grid->setCurrentIndex(ds_->index(antes, columna));
        }
    }
    if (o == panel_fondo && e->type() == QEvent::Resize) {
        const QRect c = panel_fondo->contentsRect();
        const int arriba = (c.height() - BSalir->height()) / 2;
        // Close is centred in the panel and Accept stands 8 pixels from the right edge; both are
        // centred in height.
        BSalir->move((c.width() - BSalir->width()) / 2, arriba);
        BAceptar->move(c.width() - BAceptar->width() - 8, arriba);
    }
    return QDialog::eventFilter(o, e);
}
