/*
 * Reads TAB-separated punch logs, shows one preview page per ticked log and hands the previews
 * still ticked to the capture import as readings. A search fills the file list, a preview parses
 * the ticked logs through LeerLogTab into previas_, and the import works from those parsed rows
 * without reading the files again. previas_, ficherosPrevios_ and the tabs share one index, so
 * they are rebuilt together and must stay in step. The grids are given the address of rows inside
 * previas_, so that list may not change size while pages exist. Settings are loaded in the
 * constructor and stored in done.
 */
#include "kormant/readers/importar_log_tab.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "kormant/core/ventanas.h"
#include "kormant/readers/importar_capturas.h"
#include "platform/ansi.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/dialogos_ficheros.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/lanzador.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

namespace {
// Ini section of this window. The constructor reads and done writes the same keys under it, so a
// key renamed in one place must be renamed in the other.
const QString kSeccionLiahren = QStringLiteral("FormLiahren");

// Gives 0 for a column the line is too short to have, for text that is not a number and for a
// number too large for an int. LeerLogTab takes 0 as bad data, so it needs no separate test for
// these cases.
int logtab_Entero(const QStringList& campos, int i)
{
    return i >= 0 && i < campos.size() ? campos[i].trimmed().toInt() : 0;
}
}  // namespace

// Finds the columns by header name, then sorts the lines: blank ones are dropped, a bad clock or
// user number or an empty date goes to incorrectas, a date that does not parse adds to errores,
// and the rest become rows. A punch whose fingerprint has no guard is still a row, with operario
// 0, and adds to sinOperario. A file that cannot be opened or lacks a needed column comes back
// with cabeceraValida false and no rows.
LogTabLeido LeerLogTab(const QString& fichero, const QString& formatoFecha, const QString& formatoHora, const HuellasConocidas& huellas)
{
    LogTabLeido r;
    QFile f(fichero);
    if (!f.open(QIODevice::ReadOnly))
        return r;
    const QList<QByteArray> lineas = f.readAll().split('\n');
    if (lineas.isEmpty())
        return r;
    // -1 means not found, since 0 is a valid column. A header of No, Mchn, EnNo and DateTime gives
    // cMaquina 1, cUsuario 2 and cFecha 3. If a name appears twice, the later column wins.
    int cMaquina = -1, cUsuario = -1, cFecha = -1;
    const QStringList cabecera = DesdeAnsi(lineas.first()).remove(QLatin1Char('\r')).split(QLatin1Char('\t'));
    for (int i = 0; i < cabecera.size(); ++i) {
        const QString n = cabecera[i].trimmed().toUpper();
        if (n == QLatin1String("MCHN"))
            cMaquina = i;
        else if (n == QLatin1String("ENNO"))
            cUsuario = i;
        else if (n == QLatin1String("DATETIME"))
            cFecha = i;
    }
    if (cMaquina < 0 || cUsuario < 0 || cFecha < 0)
        return r;
    r.cabeceraValida = true;
    r.filas.reserve(lineas.size());
    for (int n = 1; n < lineas.size(); ++n) {
        QString linea = DesdeAnsi(lineas[n]);
        linea.remove(QLatin1Char('\r'));
        if (linea.trimmed().isEmpty())
            continue;
        const QStringList campos = linea.split(QLatin1Char('\t'));
        FichajeHuella p;
        p.lector = logtab_Entero(campos, cMaquina);
        p.huella = logtab_Entero(campos, cUsuario);
        // A line too short to have the date column gives an empty text, which the next test puts
        // among the incorrect lines.
        const QString textoFecha = cFecha < campos.size() ? campos[cFecha] : QString();
        if (p.lector <= 0 || p.huella <= 0 || textoFecha.trimmed().isEmpty()) {
            r.incorrectas << linea;
            AlertaProgramacion(QFileInfo(fichero).fileName() + QStringLiteral("\r\n") + QStringLiteral("contiene datos incorrectos")
                               + QStringLiteral("\r\n") + campos.join(QLatin1Char(' ')));
            continue;
        }
        p.fechahora = LeerFechaHoraFormato(textoFecha, formatoFecha, formatoHora);
        if (!p.fechahora.isValid()) {
            ++r.errores;
            continue;
        }
        const auto h = huellas.constFind(p.huella);
        if (h != huellas.cend()) {
            p.operario = h->operario;
            p.nombre = h->nombre;
        } else {
            ++r.sinOperario;
        }
        r.filas.append(p);
    }
    return r;
}

// Creates the widgets with their defaults, connects them and then loads the ini, so a default
// doubles as the value of a key not stored yet. importar is a plain pointer, not owned here; it
// must outlive the window because an import writes into its tabla.
TFormLiahren::TFormLiahren(TFormImportarCapturas* importar, QWidget* parent) : QDialog(parent), importar_(importar)
{
    setObjectName(QStringLiteral("FormLiahren"));
    setWindowTitle(QStringLiteral("Importador de ficheros Liahrem"));
    auto* v = new QVBoxLayout(this);
    auto* g = new QGridLayout;
    origen = new QLineEdit;
    origen->setObjectName(QStringLiteral("origen"));
    BBuscaOrigen = new QPushButton(QStringLiteral("..."));
    BBuscaOrigen->setObjectName(QStringLiteral("BBuscaOrigen"));
    filtro = new QLineEdit(QStringLiteral("glg*.txt; agl*.txt"));
    filtro->setObjectName(QStringLiteral("filtro"));
    formatofecha = new QLineEdit(QStringLiteral("yyyy/mm/dd"));
    formatofecha->setObjectName(QStringLiteral("formatofecha"));
    formatohora = new QLineEdit(QStringLiteral("hh:mm"));
    formatohora->setObjectName(QStringLiteral("formatohora"));
    g->addWidget(new QLabel(QStringLiteral("Carpeta de origen")), 0, 0);
    g->addWidget(origen, 0, 1);
    g->addWidget(BBuscaOrigen, 0, 2);
    g->addWidget(new QLabel(QStringLiteral("Filtro")), 1, 0);
    g->addWidget(filtro, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("Formato de fecha")), 2, 0);
    g->addWidget(formatofecha, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("Formato de hora")), 3, 0);
    g->addWidget(formatohora, 3, 1);
    v->addLayout(g);
    Check_prev_auto = new QCheckBox(QStringLiteral("Auto - previsualizar ficheros"));
    Check_prev_auto->setObjectName(QStringLiteral("Check_prev_auto"));
    check_renombrar = new QCheckBox(QStringLiteral("Ocultar ficheros capturados"));
    check_renombrar->setObjectName(QStringLiteral("check_renombrar"));
    Check_subcarpetas = new QCheckBox(QStringLiteral("Buscar en subcarpetas"));
    Check_subcarpetas->setObjectName(QStringLiteral("Check_subcarpetas"));
    Check_subcarpetas->setChecked(true);
    auto* casillas = new QHBoxLayout;
    casillas->addWidget(Check_prev_auto);
    casillas->addWidget(check_renombrar);
    casillas->addWidget(Check_subcarpetas);
    v->addLayout(casillas);
    auto* botones = new QHBoxLayout;
    BBuscar = new QPushButton(QStringLiteral("Buscar ficheros"));
    BBuscar->setObjectName(QStringLiteral("BBuscar"));
    auto* todos = new QPushButton(QStringLiteral("Selecc. todos"));
    auto* ninguno = new QPushButton(QStringLiteral("Anular selecc."));
    auto* ver = new QPushButton(QStringLiteral("Ver fichero origen"));
    BPrevisualizar = new QPushButton(QStringLiteral("Previsualizar seleccionados"));
    BPrevisualizar->setObjectName(QStringLiteral("BPrevisualizar"));
    BImportar = new QPushButton(QStringLiteral("Importar seleccionados"));
    BImportar->setObjectName(QStringLiteral("BImportar"));
    for (QPushButton* b : {BBuscar, todos, ninguno, ver, BPrevisualizar, BImportar})
        botones->addWidget(b);
    v->addLayout(botones);
    ficheros = new QListWidget;
    ficheros->setObjectName(QStringLiteral("ficheros"));
    v->addWidget(ficheros);
    paginas = new QTabWidget;
    paginas->setObjectName(QStringLiteral("paginas"));
    v->addWidget(paginas, 1);
    auto* pie = new QHBoxLayout;
    BSalir = new QPushButton(QStringLiteral("Salir"));
    BSalir->setObjectName(QStringLiteral("BSalir"));
    pie->addStretch(1);
    pie->addWidget(BSalir);
    pie->addStretch(1);
    v->addLayout(pie);

    connect(BBuscaOrigen, &QPushButton::clicked, this, [this] {
        QString carpeta;
        SeleccionarCarpeta(QStringLiteral("Carpeta de origen"), QDir(origen->text()).exists() ? origen->text() : dir_aplicacion, carpeta);
        if (!carpeta.isEmpty() && QDir(carpeta).exists())
            origen->setText(carpeta);
    });
    connect(BBuscar, &QPushButton::clicked, this, &TFormLiahren::BBuscarClick);
    connect(todos, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < ficheros->count(); ++i)
            ficheros->item(i)->setCheckState(Qt::Checked);
    });
    connect(ninguno, &QPushButton::clicked, this, [this] {
        for (int i = 0; i < ficheros->count(); ++i)
            ficheros->item(i)->setCheckState(Qt::Unchecked);
    });
    connect(ver, &QPushButton::clicked, this, [this] {
        if (ficheros->currentItem())
            AbrirDocumento(QDir(origen->text()).filePath(ficheros->currentItem()->text()));
    });
    // The lambda passes true on purpose: clicked carries a bool of its own, false for a plain
    // button, and a direct connection would hand it over as avisar and silence the notice about
    // unknown fingerprints.
    connect(BPrevisualizar, &QPushButton::clicked, this, [this] { BPrevisualizarClick(true); });
    connect(BImportar, &QPushButton::clicked, this, &TFormLiahren::BImportarClick);
    connect(BSalir, &QPushButton::clicked, this, &QDialog::reject);
    // Makes the file list follow the page shown. The index is checked because the tabs also change
    // while pages are removed, down to -1 when none is left, and the name may be gone from the
    // list after a new search.
    connect(paginas, &QTabWidget::currentChanged, this, [this](int i) {
        if (i >= 0 && i < ficherosPrevios_.size()) {
            const auto encontrados = ficheros->findItems(ficherosPrevios_[i], Qt::MatchExactly);
            if (!encontrados.isEmpty())
                ficheros->setCurrentItem(encontrados.first());
        }
    });

    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    origen->setText(ini.leer(kSeccionLiahren, QStringLiteral("origen"), origen->text()));
    filtro->setText(ini.leer(kSeccionLiahren, QStringLiteral("filtro"), filtro->text()));
    formatofecha->setText(ini.leer(kSeccionLiahren, QStringLiteral("formatofecha"), formatofecha->text()));
    formatohora->setText(ini.leer(kSeccionLiahren, QStringLiteral("formatohora"), formatohora->text()));
    Check_prev_auto->setChecked(ini.leerBool(kSeccionLiahren, QStringLiteral("Check_prev_auto"), false));
    check_renombrar->setChecked(ini.leerBool(kSeccionLiahren, QStringLiteral("check_renombrar"), false));
    Check_subcarpetas->setChecked(ini.leerBool(kSeccionLiahren, QStringLiteral("Check_subcarpetas"), true));
    AjustarEstiloFormulario(this);
    if (!TraducirFormulario(this))
        AlertaProgramacion(QStringLiteral("Error en TraducirFormulario(") + objectName() + QStringLiteral(")"));
}

TFormLiahren::~TFormLiahren() = default;

// QDialog sends accept, reject and the closing of the window through done, so the settings are
// stored even when nothing was imported.
void TFormLiahren::done(int r)
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    ini.escribir(kSeccionLiahren, QStringLiteral("origen"), origen->text());
    ini.escribir(kSeccionLiahren, QStringLiteral("filtro"), filtro->text());
    ini.escribir(kSeccionLiahren, QStringLiteral("formatofecha"), formatofecha->text());
    ini.escribir(kSeccionLiahren, QStringLiteral("formatohora"), formatohora->text());
    ini.escribirBool(kSeccionLiahren, QStringLiteral("Check_prev_auto"), Check_prev_auto->isChecked());
    ini.escribirBool(kSeccionLiahren, QStringLiteral("check_renombrar"), check_renombrar->isChecked());
    ini.escribirBool(kSeccionLiahren, QStringLiteral("Check_subcarpetas"), Check_subcarpetas->isChecked());
    ini.guardar();
    QDialog::done(r);
}

// The names found are relative to origen and are joined to it again when a log is opened,
// previewed or renamed, so a change of origen calls for a new search. Pages already open stay
// until the next preview.
void TFormLiahren::BBuscarClick()
{
    ficheros->clear();
    for (const QString& n : BuscarFicherosHuellas(origen->text(), filtro->text(), Check_subcarpetas->isChecked())) {
        auto* it = new QListWidgetItem(n, ficheros);
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        it->setCheckState(Check_prev_auto->isChecked() ? Qt::Checked : Qt::Unchecked);
    }
    if (Check_prev_auto->isChecked() && ficheros->count() > 0)
        BPrevisualizarClick(true);
}

QStringList TFormLiahren::Marcados() const
{
    return TextosMarcados(ficheros);
}

// Reads the ticked logs again and rebuilds all pages, so fingerprints linked since the last
// preview get their guard. BImportarClick passes avisar as false because it puts the same count in
// a question of its own.
void TFormLiahren::BPrevisualizarClick(bool avisar)
{
    sinOperario_ = 0;
    // The pages go before the rows: their grids were given addresses inside previas_, which the
    // next line empties.
    VaciarPaginasPrevia(paginas);
    previas_.clear();
    ficherosPrevios_ = Marcados();
    const HuellasConocidas huellas = HuellasConocidasConAlerta(ProveedorLiahren);
    // All logs are read before the first grid is made. Appending can move the elements of the
    // list, and a grid made earlier would then hold an address that is no longer valid.
    for (const QString& nombre : ficherosPrevios_) {
        previas_.append(LeerLogTab(QDir(origen->text()).filePath(nombre), formatofecha->text(), formatohora->text(), huellas));
    }
    for (int i = 0; i < previas_.size(); ++i) {
        const LogTabLeido& l = previas_[i];
        QTableView* grid = RejillaFichajes(&previas_[i].filas, false);
        connect(grid, &QTableView::customContextMenuRequested, this, [this, grid](const QPoint& p) {
            const QModelIndex idx = grid->indexAt(p);
            if (!idx.isValid())
                return;
            QMenu m(this);
            QAction* asignar = m.addAction(QStringLiteral("Asignar esta huella a un operario"));
            QAction* ficha = m.addAction(QStringLiteral("Abrir ficha del operario"));
            // The menu opens on the page shown, and tabs and previews share one index, so the
            // current tab leads to the right rows.
            const FichajeHuella& f = previas_[paginas->currentIndex()].filas[idx.row()];
            // Linking is offered for a punch without guard, the card for one with a guard while
            // the guards' window is closed. When operariosAbierta is not set, that window counts
            // as closed.
            asignar->setEnabled(f.operario == 0);
            ficha->setEnabled(f.operario > 0 && !(Ventanas().operariosAbierta && Ventanas().operariosAbierta()));
            QAction* elegida = m.exec(grid->viewport()->mapToGlobal(p));
            if (elegida == asignar)
                AsignarHuella(idx.row());
            else if (elegida == ficha)
                AbrirFichaOperarioHuella(f.operario);
        });
        // A log without the needed header still gets a page, empty and with the cancel icon, so
        // that the tabs keep the index of ficherosPrevios_.
        paginas->addTab(grid, QApplication::style()->standardIcon(l.cabeceraValida ? QStyle::SP_DialogApplyButton : QStyle::SP_DialogCancelButton),
                        ficherosPrevios_[i]);
        if (!l.cabeceraValida)
            MostrarMensaje(ficherosPrevios_[i] + QStringLiteral("\r\n") + QStringLiteral("no es un fichero importable."), 3, 0);
        else if (l.errores > 0)
            MostrarMensaje(QStringLiteral("Ha habido %1 errores").arg(l.errores), 1, 0);
        sinOperario_ += l.sinOperario;
    }
    if (paginas->count() > 0)
        paginas->setCurrentIndex(0);
    if (avisar && sinOperario_ > 0)
        MostrarMensaje(QStringLiteral("Se han encontrado %1 lecturas correspondientes a huellas no registradas en el sistema.\r\n"
                                      "Debe asignar a los operarios sus correspondientes códigos de lectores antes de realizar\r\n"
                                      "la importación.")
                           .arg(sinOperario_),
                       1, 0);
}

// Goes through its conditions in order: an existing row, the access right, a chooser to call, a
// guard chosen and the link stored. In memory just the clicked row gets the guard; other punches
// of the same fingerprint keep operario 0, and sinOperario_ its count, until the logs are
// previewed again, as the message asks.
void TFormLiahren::AsignarHuella(int fila)
{
    const int pagina = paginas->currentIndex();
    if (pagina < 0 || pagina >= previas_.size() || fila < 0 || fila >= previas_[pagina].filas.size())
        return;
    if (!ComprobarAcceso(ReglaAcceso::Derecho, QStringLiteral("check_op_asignaciones")))
        return;
    if (!Ventanas().elegirOperario) {
        MostrarMensaje(QStringLiteral("No disponible todavía"), 0, 0);
        return;
    }
    int codigo = 0;
    QString nombre;
    if (!Ventanas().elegirOperario(QStringLiteral("Seleccione el operario al que corresponde el código de la huella"), codigo, nombre)
        || codigo <= 0)
        return;
    FichajeHuella& f = previas_[pagina].filas[fila];
    if (!AsignarHuellaOperario(codigo, f.huella, ProveedorLiahren))
        return;
    f.operario = codigo;
    f.nombre = nombre;
    MostrarMensaje(QStringLiteral("Huella asignada.\r\rUse el botón \"") + BPrevisualizar->text().remove(QLatin1Char('&'))
                       + QStringLiteral("\" para reanalizar los registros."),
                   0, 0);
}

// Appends one preview to the capture table and registers the points and clocks its readings refer
// to. The result is false for an answer other than 6, for a preview without rows and for an
// exception, and the caller then adds a failure line. PrepararDataSetLecturas must have shaped
// importar_->tabla before.
bool TFormLiahren::ImportarFichero(int pagina)
{
    const QString nombre = ficherosPrevios_[pagina];
    if (MostrarMensaje(QStringLiteral("Exportacion del fichero:\r%1\r\r¿Es correcto?").arg(nombre), 2, 1) != 6)
        return false;
    const LogTabLeido& l = previas_[pagina];
    if (l.filas.isEmpty()) {
        MostrarMensaje(QStringLiteral("No hay datos a importar."), 1, 0);
        return false;
    }
    try {
        AnadirLecturasHuellas(importar_->tabla, l.filas, ProveedorLiahren, 0);
        QList<int> operarios, lectores;
        for (const FichajeHuella& f : l.filas) {
            // A punch without guard has no point to assign: operario 0 would give 0 + 100000 x 1 =
            // 100000, a point of nobody, whereas guard 25 gives 100025.
            if (f.operario > 0)
                operarios << f.operario;
            lectores << f.lector;
        }
        AsignarPuntosVirtuales(operarios, ProveedorLiahren);
        RegistrarLectoresHuellas(lectores, ProveedorLiahren);
    } catch (...) {
        return false;
    }
    if (!resultado_.isEmpty())
        resultado_ += QLatin1Char('\r');
    resultado_ += QStringLiteral("Fichero %1: Traspasados %2 de %3 registros (%4 errores).")
                      .arg(nombre)
                      .arg(l.filas.size())
                      .arg(l.filas.size())
                      .arg(0);
    return true;
}

// Imports the previews whose logs are still ticked. Without pages it previews first, silently; a
// log ticked after the preview is not in ficherosPrevios_ and is left out. Punches of unknown
// fingerprints need an answer of 6 to go on. The window closes at the end even if a log failed,
// since the result text has already told it.
void TFormLiahren::BImportarClick()
{
    resultado_.clear();
    if (paginas->count() == 0)
        BPrevisualizarClick(false);
    if (sinOperario_ > 0
        && MostrarMensaje(QStringLiteral("Se han encontrado %1 lecturas correspondientes huellas que no registradas en el sistema.\r\n"
                                         "Debe asignar a los operarios sus correspondientes códigos de lectores antes de realizar\r\n"
                                         "la importación.\r\rEstá seguro de que desea continuar?")
                              .arg(sinOperario_),
                          1, 1)
               != 6)
        return;
    BImportar->setEnabled(false);
    PrepararDataSetLecturas(importar_->tabla);
    const QStringList marcados = Marcados();
    for (int i = 0; i < ficherosPrevios_.size(); ++i) {
        if (!marcados.contains(ficherosPrevios_[i]))
            continue;
        paginas->setCurrentIndex(i);
        if (ImportarFichero(i)) {
            // Renaming comes after a successful import and takes the log out of the next search:
            // "glg_001.txt" becomes "glg_001.tmp", which the default filter does not match.
            if (check_renombrar->isChecked()) {
                const QFileInfo fi(QDir(origen->text()).filePath(ficherosPrevios_[i]));
                QFile::rename(fi.absoluteFilePath(), fi.absolutePath() + QLatin1Char('/') + fi.completeBaseName() + QStringLiteral(".tmp"));
            }
        } else {
            if (!resultado_.isEmpty())
                resultado_ += QStringLiteral("\r\n");
            resultado_ += QStringLiteral("Fichero \"") + ficherosPrevios_[i] + QStringLiteral("\": FALLO");
        }
    }
    BImportar->setEnabled(true);
    MostrarMensaje(QStringLiteral("Resultado:\r\r%1\r\rRecuerde que debe asignar los lectores de huellas a sus clientes\r"
                                  "para poder usarlos en el control horario.")
                       .arg(resultado_),
                   0, 0);
    if (importar_->Tab_formato)
        importar_->Tab_formato->setCurrentIndex(PaginaLiahren);
    accept();
}

// The window lives on the stack and is destroyed on return, before its parent could delete it; the
// rows it added stay in importar.tabla.
int ImportarLogsTab(TFormImportarCapturas& importar)
{
    TFormLiahren f(&importar, &importar);
    return ServicioDialogos::actual().ejecutar(f);
}
