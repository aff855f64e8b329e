/*
 * Lists the *.kor capture files of the configured GSM folder in a dialog, lets the user tick some,
 * and accepts once at least one is ticked. RellenarArbolFicheros reads the folder and PonerNodo
 * writes each row, keeping the file's on-disk name in item data; that name, not the visible text,
 * is what FicherosMarcados returns and InformacionFichero looks up. ContarSeleccion adds up the
 * readings of the ticked files into lecturas. Refills, recounts, the settings window and the
 * download switch eventosArbol_ off and then put back its earlier value, so a nested call does not
 * turn the tree's handlers on too early.
 */
#include "kormant/readers/form_ficheros_gsm.h"

#include "kormant/readers/ajustes_web.h"
#include "kormant/readers/busqueda_interfaz.h"
#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "kormant/core/ventanas.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/lanzador.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/nombres_capturas.h"
#include "shared/soporte_sistema.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
// Index of the row's picture, stored by PonerNodo and read back by IconoEstado.
constexpr int kRolIconoGsm = Qt::UserRole + 1;
constexpr int kRolNombreGsm = Qt::UserRole + 2;   // the file's name as it is on disk

// The list shows names in lower case; the file keeps its own spelling, which
// a case-sensitive file system needs to find it.
QString ficherosgsm_NombreReal(const QString& carpeta, const QString& nombre)
{
    // The exact spelling is tried first, which spares reading the folder. carpeta must already end
    // in a slash, as Carpeta() leaves it, because the name is simply appended.
    if (QFileInfo::exists(carpeta + nombre))
        return nombre;
    // Only the disk's name is lowered for the comparison, so nombre must arrive in lower case:
    // "a.kor" finds "A.KOR", but "A.kor" would match nothing here. If two files differ only in
    // case, the first one listed wins.
    const QStringList todos = QDir(carpeta).entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& n : todos)
        if (n.toLower() == nombre)
            return n;
    // With no match the name goes back unchanged, so the row still has a name to work with;
    // InformacionFichero then shows 0 bytes for it.
    return nombre;
}

// The pictures of the models, one colour each.
QIcon ficherosgsm_Icono(int n)
{
    // Indexes 0, 2 and 6 share the same grey.
    static const QColor colores[] = {QColor(0x80, 0x80, 0x80), QColor(0x1E, 0x6E, 0xC8), QColor(0x80, 0x80, 0x80),
                                     QColor(0xC8, 0x78, 0x1E), QColor(0x2E, 0x8B, 0x57), QColor(0x8B, 0x3A, 0x8B),
                                     QColor(0x80, 0x80, 0x80)};
    QPixmap p(16, 16);
    // A new pixmap has undefined contents, so it is cleared before the rounded square is drawn;
    // otherwise its corners could show garbage.
    p.fill(Qt::transparent);
    QPainter pintor(&p);
    pintor.setRenderHint(QPainter::Antialiasing);
    // The index is clamped to the table's seven entries: 9 becomes 6 and -1 becomes 0, both grey,
    // so an unknown model cannot read past the array.
    pintor.setBrush(colores[qBound(0, n, 6)]);
    pintor.setPen(Qt::NoPen);
    pintor.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
    return QIcon(p);
}

// Taking a QBoxLayout lets the same helper fill the vertical column and the horizontal bottom row.
QPushButton* ficherosgsm_Boton(QWidget* padre, QBoxLayout* capa, const char* nombre, const QString& texto, const char* imagen)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(QLatin1String(nombre));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter could then press one
    // of them while the list has the focus.
    b->setAutoDefault(false);
    // Without a picture name, or when the picture cannot be loaded, the button keeps just its
    // text.
    if (imagen) {
        QPixmap p;
        if (CargarImagen(p, QLatin1String(imagen)))
            b->setIcon(QIcon(p));
    }
    capa->addWidget(b);
    return b;
}

// Adds a titled row whose value label stays empty until InformacionFichero writes it.
QLabel* ficherosgsm_Dato(QWidget* padre, QFormLayout* capa, const char* nombre, const QString& titulo)
{
    auto* l = new QLabel(padre);
    l->setObjectName(QLatin1String(nombre));
    capa->addRow(titulo + QStringLiteral(":"), l);
    return l;
}
}  // namespace

TFormFicherosGsm::TFormFicherosGsm(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormFicherosGsm"));
    setWindowTitle(QStringLiteral("Ficheros GSM / M2M pendientes de capturar"));
    // The download is held as a callable that BDescargarm2mClick runs; if it is empty, that button
    // does nothing.
    descargarM2M = [] { DescargarNubeM2MKorMant(); };
    auto* principal = new QVBoxLayout(this);
    auto* centro = new QHBoxLayout;
    principal->addLayout(centro, 1);

    arbol_ficheros = new QTreeWidget(this);
    arbol_ficheros->setObjectName(QStringLiteral("arbol_ficheros"));
    arbol_ficheros->setHeaderHidden(true);
    arbol_ficheros->setRootIsDecorated(false);
    arbol_ficheros->setMinimumWidth(420);
    arbol_ficheros->setToolTip(QStringLiteral("Ficheros de lectores GSM y Bluetooth y de buffers pendientes de capturar.\n"
                                              "Seleccione un fichero y pulse \"Capturar\" para transferir su información a la "
                                              "base de datos."));
    // The filter sees the space key before the tree does, which is how eventFilter can take over
    // the ticking.
    arbol_ficheros->installEventFilter(this);
    centro->addWidget(arbol_ficheros, 1);

    auto* lado = new QVBoxLayout;
    centro->addLayout(lado);
    auto* datos = new QFormLayout;
    lado->addLayout(datos);
    tamano = ficherosgsm_Dato(this, datos, "tamano", QStringLiteral("Tamaño"));
    fechaFile = ficherosgsm_Dato(this, datos, "fechaFile", QStringLiteral("Fecha"));
    horafile = ficherosgsm_Dato(this, datos, "horafile", QStringLiteral("Hora"));
    tipo_lector = ficherosgsm_Dato(this, datos, "tipo_lector", QStringLiteral("Tipo lector"));
    num_lector = ficherosgsm_Dato(this, datos, "num_lector", QStringLiteral("Lector"));
    num_lecturas = ficherosgsm_Dato(this, datos, "num_lecturas", QStringLiteral("Lecturas"));
    Label_nf = new QLabel(this);
    Label_nf->setObjectName(QStringLiteral("Label_nf"));
    Label_nl = new QLabel(this);
    Label_nl->setObjectName(QStringLiteral("Label_nl"));
    lado->addWidget(Label_nf);
    lado->addWidget(Label_nl);
    auto* seleccion = new QVBoxLayout;
    lado->addLayout(seleccion);
    BTodos = ficherosgsm_Boton(this, seleccion, "BTodos", QStringLiteral("Seleccionar todos"), nullptr);
    BNinguno = ficherosgsm_Boton(this, seleccion, "BNinguno", QStringLiteral("Anular selección"), nullptr);
    BRefrescar = ficherosgsm_Boton(this, seleccion, "BRefrescar", QStringLiteral("Refrescar"), "brefresh");
    BExplorar = ficherosgsm_Boton(this, seleccion, "BExplorar", QStringLiteral("Explorar carpeta"), "bsearch");
    BDescargarm2m = ficherosgsm_Boton(this, seleccion, "BDescargarm2m", QStringLiteral("Descargar datos M2M"), "bweb");
    lado->addStretch();

    auto* botones = new QHBoxLayout;
    principal->addLayout(botones);
    BConfig = ficherosgsm_Boton(this, botones, "BConfig", QStringLiteral("Config"), "btool");
    botones->addStretch();
    BOk = ficherosgsm_Boton(this, botones, "BOk", QStringLiteral("Capturar"), "bok");
    BCancel = ficherosgsm_Boton(this, botones, "BCancel", QStringLiteral("Cancelar"), "bcancel");

    // Moving through the list only shows the file's data; ticks do not change.
    connect(arbol_ficheros, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* actual) {
        if (eventosArbol_)
            MostrarNodo(actual);
    });
    connect(arbol_ficheros, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* nodo) {
        if (!eventosArbol_ || !nodo)
            return;
        // The rows are not user-checkable, so Qt does not toggle the box itself and a click
        // anywhere on the row flips the tick exactly once.
        Alternar(nodo);
        ContarSeleccion();
    });
    connect(BOk, &QPushButton::clicked, this, &TFormFicherosGsm::BOkClick);
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(BConfig, &QPushButton::clicked, this, &TFormFicherosGsm::BConfigClick);
    connect(BDescargarm2m, &QPushButton::clicked, this, &TFormFicherosGsm::BDescargarm2mClick);
    connect(BExplorar, &QPushButton::clicked, this, &TFormFicherosGsm::BExplorarClick);
    connect(BRefrescar, &QPushButton::clicked, this, &TFormFicherosGsm::RellenarArbolFicheros);
    connect(BTodos, &QPushButton::clicked, this, [this] { MarcarTodos(true); });
    connect(BNinguno, &QPushButton::clicked, this, [this] { MarcarTodos(false); });

    // FormCreate
    TraducirFormulario(this);
    AjustarEstiloFormulario(this);
    lecturas = 0;
    // The tree is still empty here, so this just sets both count labels to zero; the rows arrive
    // in showEvent.
    MarcarTodos(false);
}

// Returns the folder ready to have a file name appended: "datos/gsm" becomes "datos/gsm/". An
// empty setting stays empty, since adding the slash would turn it into the root folder.
QString TFormFicherosGsm::Carpeta() const
{
    QString c = Configuracion().DirectorioGSM;
    if (!c.isEmpty() && !c.endsWith(QLatin1Char('/')))
        c += QLatin1Char('/');
    return c;
}

int TFormFicherosGsm::IconoEstado(const QTreeWidgetItem* nodo) { return nodo ? nodo->data(0, kRolIconoGsm).toInt() : 0; }

// Fills the data labels and returns the file's readings count. Size, date and time come from the
// disk, while model, reader number and readings are parsed from the name alone, so the file is
// never opened here.
int TFormFicherosGsm::InformacionFichero(const QString& nombre)
{
    try {
        const QFileInfo fi(Carpeta() + nombre);
        tamano->setText(QStringLiteral("%1 bytes").arg(fi.exists() ? fi.size() : 0));
        const QDateTime modificado = fi.lastModified();
        fechaFile->setText(modificado.toString(QStringLiteral("dd/MM/yy")));
        horafile->setText(modificado.toString(QStringLiteral("HH:mm")));
        // The name is lowered just for parsing; the disk lookup above needs its real spelling.
        const DatosNombreCaptura d = LeerNombreCaptura(nombre.toLower());
        tipo_lector->setText(d.modelo);
        num_lector->setText(d.numeroLector);
        num_lecturas->setText(d.lecturas);
        return d.numeroLecturas();
    } catch (...) {
        // A file whose data cannot be obtained counts as 0 readings, so one failure does not stop
        // the sum in ContarSeleccion.
        return 0;
    }
}

void TFormFicherosGsm::MostrarNodo(QTreeWidgetItem* nodo)
{
    // With no current row the labels keep what they last showed.
    if (nodo)
        InformacionFichero(nodo->data(0, kRolNombreGsm).toString());
}

// Rewrites everything a row holds, because RellenarArbolFicheros reuses rows and nothing of the
// file shown there before may remain.
void TFormFicherosGsm::PonerNodo(QTreeWidgetItem* nodo, const QString& nombre, bool marcado)
{
    nodo->setText(0, nombre);
    nodo->setData(0, kRolNombreGsm, ficherosgsm_NombreReal(Carpeta(), nombre));
    // Ticks follow the clicks and the space key of this form only.
    nodo->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    nodo->setCheckState(0, marcado ? Qt::Checked : Qt::Unchecked);
    const int icono = IconoModeloCaptura(nombre);
    nodo->setData(0, kRolIconoGsm, icono);
    nodo->setIcon(0, ficherosgsm_Icono(icono));
}

// Rereads the folder and rewrites the rows in place, keeping ticks, current row and focus where
// the files still exist. Handlers are off meanwhile, as changing rows would otherwise fire
// currentItemChanged halfway through.
void TFormFicherosGsm::RellenarArbolFicheros()
{
    QTreeWidgetItem* seleccionado = arbol_ficheros->currentItem();
    // Remembered by text because the row itself may be given to another file or deleted below. A
    // null string means there was no current row.
    const QString recordado = seleccionado ? seleccionado->text(0) : QString();
    const bool foco = arbol_ficheros->hasFocus();
    const bool eventos = eventosArbol_;
    eventosArbol_ = false;
    // Must be read before any row is rewritten, since the ticks live only in the rows.
    const QStringList antes = FicherosMarcados();
    const QSet<QString> marcados(antes.begin(), antes.end());

    QStringList nombres;
    const QString carpeta = Carpeta();
    // An unset or missing folder leaves the list of names empty, and the loops below then remove
    // every row.
    if (!carpeta.isEmpty() && QDir(carpeta).exists())
        BuscarFicheros(carpeta, QStringLiteral("*.kor"), nombres, QString(), false);
    for (int i = 0; i < nombres.size(); ++i) {
        // Building the item with the tree as parent appends it, so new rows take the following
        // indexes.
        QTreeWidgetItem* nodo = i < arbol_ficheros->topLevelItemCount() ? arbol_ficheros->topLevelItem(i)
                                                                         : new QTreeWidgetItem(arbol_ficheros);
        // A tick stays with its file, never with the place the file had.
        PonerNodo(nodo, nombres.at(i), marcados.contains(ficherosgsm_NombreReal(carpeta, nombres.at(i))));
    }
    // Surplus rows go from the end so that the remaining indexes do not shift: with 5 rows and 3
    // names, rows 4 and 3 are deleted. takeTopLevelItem hands over ownership, hence the delete.
    for (int i = arbol_ficheros->topLevelItemCount() - 1; i >= int(nombres.size()); --i)
        delete arbol_ficheros->takeTopLevelItem(i);

    QTreeWidgetItem* nuevo = nullptr;
    if (arbol_ficheros->topLevelItemCount() > 0 && !recordado.isNull()) {
        const auto encontrados = arbol_ficheros->findItems(recordado, Qt::MatchExactly);
        // value(0) gives null when the remembered file is gone, and the tree is then left without
        // a current row.
        nuevo = encontrados.value(0);
    }
    arbol_ficheros->setCurrentItem(nuevo);
    if (!nuevo)
        arbol_ficheros->clearSelection();
    if (foco)
        arbol_ficheros->setFocus();
    // The counts follow the files still there.
    if (FicherosMarcados() != antes)
        ContarSeleccion();
    eventosArbol_ = eventos;
}

// Recounts from the ticks rather than adjusting running totals, so it is right after any kind of
// change. Three ticked files with 10, 0 and 25 readings give "ficheros: 3" and "lecturas: 35".
void TFormFicherosGsm::ContarSeleccion()
{
    const bool eventos = eventosArbol_;
    eventosArbol_ = false;
    int ficheros = 0;
    int suma = 0;
    for (int i = 0; i < arbol_ficheros->topLevelItemCount(); ++i) {
        QTreeWidgetItem* nodo = arbol_ficheros->topLevelItem(i);
        if (nodo->checkState(0) != Qt::Checked)
            continue;
        ++ficheros;
        suma += InformacionFichero(nodo->data(0, kRolNombreGsm).toString());
    }
    lecturas = suma;
    Label_nf->setText(QStringLiteral("ficheros") + QStringLiteral(": ") + QString::number(ficheros));
    Label_nl->setText(QStringLiteral("lecturas") + QStringLiteral(": ") + QString::number(suma));
    eventosArbol_ = eventos;
}

// Returns on-disk names in list order, so they can be appended to Carpeta() even where case
// matters.
QStringList TFormFicherosGsm::FicherosMarcados() const
{
    QStringList r;
    for (int i = 0; i < arbol_ficheros->topLevelItemCount(); ++i)
        if (arbol_ficheros->topLevelItem(i)->checkState(0) == Qt::Checked)
            r << arbol_ficheros->topLevelItem(i)->data(0, kRolNombreGsm).toString();
    return r;
}

void TFormFicherosGsm::Alternar(QTreeWidgetItem* nodo)
{
    // The space key can arrive with no current row, for example on an empty list.
    if (nodo)
        nodo->setCheckState(0, nodo->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void TFormFicherosGsm::MarcarTodos(bool marcar)
{
    for (int i = 0; i < arbol_ficheros->topLevelItemCount(); ++i)
        arbol_ficheros->topLevelItem(i)->setCheckState(0, marcar ? Qt::Checked : Qt::Unchecked);
    // Setting check states does not emit itemClicked, so the count is done here, once for the
    // whole list.
    ContarSeleccion();
}

void TFormFicherosGsm::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    RellenarArbolFicheros();
    arbol_ficheros->setFocus();
    // The refill ran with the handlers off, so the current file's data has to be shown explicitly.
    MostrarNodo(arbol_ficheros->currentItem());
}

void TFormFicherosGsm::changeEvent(QEvent* e)
{
    QDialog::changeEvent(e);
    // ActivationChange comes both on gaining and on losing activation; only the gain matters here.
    if (e->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

void TFormFicherosGsm::FormActivate()
{
    // Back from the file manager: files may have been moved meanwhile.
    if (marcaExplorar_ != 1)
        return;
    // Cleared so that later activations do not reread the folder until Explorar is used again.
    marcaExplorar_ = 0;
    RellenarArbolFicheros();
}

bool TFormFicherosGsm::eventFilter(QObject* objeto, QEvent* e)
{
    if (objeto == arbol_ficheros && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Space) {
        // The space key ticks without counting.
        Alternar(arbol_ficheros->currentItem());
        // Returning true keeps the key from the tree, whose own handling of space must not act as
        // well.
        return true;
    }
    return QDialog::eventFilter(objeto, e);
}

void TFormFicherosGsm::BExplorarClick()
{
    const QString carpeta = Configuracion().DirectorioGSM;
    if (carpeta.isEmpty() || !QDir(carpeta).exists()) {
        MostrarMensaje(QStringLiteral("No se encuentra la ruta GSM especificada.\rDeberá especificar una ruta válida en la "
                                      "pantalla de configuración"),
                       1, 0);
        return;
    }
    AbrirCarpeta(carpeta);
    // Set only once the folder has been opened; FormActivate refills the list when the user
    // returns to this window.
    marcaExplorar_ = 1;
}

void TFormFicherosGsm::BConfigClick()
{
    if (!ComprobarAcceso(ReglaAcceso::SoloAdministrador))
        return;
    const bool eventos = eventosArbol_;
    eventosArbol_ = false;
    const QString antes = Configuracion().DirectorioGSM;
    try {
        if (VentanaPrincipalKorMant* v = VentanaPrincipal())
            v->MostrarConfiguracionEn(0);
        // The list is reread only if the settings window changed the folder; with no main window
        // nothing opens and nothing changes.
        if (Configuracion().DirectorioGSM != antes)
            RellenarArbolFicheros();
    } catch (...) {
        // The flag is restored before the exception goes on, or the tree would stay deaf to clicks
        // afterwards.
        eventosArbol_ = eventos;
        throw;
    }
    eventosArbol_ = eventos;
}

void TFormFicherosGsm::BDescargarm2mClick()
{
    if (instalacion.PortNum == 0) {
        MostrarMensaje(TextoSinComunicacionInterfaz(), 1, 0);
        return;
    }
    if (!ComprobarDerecho(QStringLiteral("check_cap_gsm")))
        return;
    // Without a delegation code there is nothing to ask the server for.
    if (AjustesWeb().m2m_cod_deleg.trimmed().isEmpty() || !descargarM2M)
        return;
    const bool eventos = eventosArbol_;
    // Disabled while the download runs, so that it cannot be started a second time; both the
    // normal and the failing path enable it again.
    BDescargarm2m->setEnabled(false);
    eventosArbol_ = false;
    try {
        descargarM2M();
    } catch (...) {
        BDescargarm2m->setEnabled(true);
        eventosArbol_ = eventos;
        throw;
    }
    BDescargarm2m->setEnabled(true);
    eventosArbol_ = eventos;
    // Reached only after a download that did not throw, to list the files it may have left in the
    // folder.
    RellenarArbolFicheros();
}

void TFormFicherosGsm::BOkClick()
{
    if (instalacion.PortNum == 0) {
        MostrarMensaje(TextoSinComunicacionInterfaz(), 1, 0);
        return;
    }
    BOk->setEnabled(false);
    // An empty selection keeps the dialog open, with the button enabled again for another try.
    if (FicherosMarcados().isEmpty()) {
        MostrarMensaje(QStringLiteral("Debe seleccionar algún %1").arg(QStringLiteral("fichero").toLower()), 1, 0);
        BOk->setEnabled(true);
        return;
    }
    eventosArbol_ = false;
    // Ticks given with the space key count too.
    ContarSeleccion();
    BOk->setEnabled(true);
    // By now lecturas matches the ticks, so after acceptance the total and FicherosMarcados agree.
    accept();
}
