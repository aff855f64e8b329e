/*
 * Exports stored readings of `hcaps` to a file in one of four formats. The dialog gathers format,
 * filter and destination; BExportarClick checks them, counts the matching rows and then either
 * writes the query's rows with EscribirFicheroExportado or hands the SQL text to one of the
 * replaceable exporter functions. CondicionExportacion serves both the count and the export, so
 * the two select by the same condition. The last file, the separator and the other remembered
 * choices live in the program's ini file, read while the dialog is built and written when it
 * closes.
 */
#include "kormant/readers/exportar_capturas.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/conjuntos_datos.h"
#include "shared/dialogos_ficheros.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/exportar_excel.h"
#include "shared/exportar_texto.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/sql_literales.h"
#include "shared/tiempo.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSaveFile>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTimeEdit>
#include <QVBoxLayout>

// Turns an exception into false plus its text in `error`. A plain false from ExportarHTML leaves
// `error` as it was, and BExportarClick then has nothing to put in the developer alert.
ExportadorCapturas exportar_capturas_html = [](const QString& sql, const QString& fichero, const QString&, QString& error) {
    try {
        TConjuntoDatos conjunto(nullptr, sql);
        return ExportarHTML(conjunto, fichero);
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
};
ExportadorCapturas exportar_capturas_excel = [](const QString& sql, const QString& fichero, const QString& titulo, QString& error) {
    try {
        TConjuntoDatos conjunto(nullptr, sql);
        // The result of EnviarAExcel is a text, and an empty one counts as failure.
        return !EnviarAExcel(conjunto, titulo, false, false, {}, fichero).isEmpty();
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
};
std::function<bool()> exportar_capturas_excel_instalado = [] { return ExcelInstalado(); };
std::function<void(const QString&)> exportar_capturas_abrir = [](const QString& fichero) {
    if (AbrirFicheroExportado)
        AbrirFicheroExportado(fichero);
};

namespace {
const QString kSeccionExportar = QStringLiteral("Formexportarcapturas");
// Workbooks are written as .xlsx, the format the Excel export writes.
const char* const kTiposExportacion[] = {"Korvanel (*.ked)", "Texto (*.txt)", "Html (*.html)", "Excel (*.xlsx)"};
// Indexed by export type, which is also the row of Combotipo: this table, kTiposExportacion and
// the Exportar... constants must keep the same order.
const char* const kExtensionesExportacion[] = {".ked", ".txt", ".html", ".xlsx"};

void exportar_Dos(char* p, int v)
{
    // Writes the last two decimal digits and no terminator: 7 gives "07", and 2024 gives "24"
    // (2024 / 10 % 10 = 2, 2024 % 10 = 4).
    p[0] = char('0' + v / 10 % 10);
    p[1] = char('0' + v % 10);
}

// The file's date-time text without going through the locale machinery: it
// is written for every reading.
QByteArray exportar_FechaHora(const QDate& d, const QTime& t)
{
    // The longest text takes 19 characters. No terminating zero is needed, because the results are
    // built with an explicit length.
    char b[20];
    exportar_Dos(b, d.day());
    b[2] = '/';
    exportar_Dos(b + 3, d.month());
    b[5] = '/';
    const int y = d.year();
    // The year is written in two halves: for 2024, '2' and '0' here, then "24" from exportar_Dos.
    b[6] = char('0' + y / 1000 % 10);
    b[7] = char('0' + y / 100 % 10);
    exportar_Dos(b + 8, y);
    // Midnight is written as a bare date: 5 March 2024 at 00:00:00 gives "05/03/2024", at 07:08:09
    // "05/03/2024 07:08:09". Milliseconds are not looked at, so half a second past midnight also
    // gives the bare date.
    if (!t.isValid() || (t.hour() == 0 && t.minute() == 0 && t.second() == 0))
        return QByteArray(b, 10);
    b[10] = ' ';
    exportar_Dos(b + 11, t.hour());
    b[13] = ':';
    exportar_Dos(b + 14, t.minute());
    b[16] = ':';
    exportar_Dos(b + 17, t.second());
    return QByteArray(b, 19);
}

QByteArray exportar_Valor(const QVariant& v)
{
    // A null becomes an empty value, which in the file looks the same as an empty text: "".
    if (v.isNull() || !v.isValid())
        return {};
    switch (v.metaType().id()) {
    case QMetaType::QDateTime: {
        const QDateTime fh = v.toDateTime();
        return exportar_FechaHora(fh.date(), fh.time());
    }
    // The invalid QTime makes exportar_FechaHora stop after the date.
    case QMetaType::QDate: return exportar_FechaHora(v.toDate(), QTime());
    // The small integer types are listed so that they come out as numbers; a char column holding
    // 65 gives "65", not "A".
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar: return QByteArray::number(v.toInt());
    case QMetaType::LongLong:
    case QMetaType::Long: return QByteArray::number(v.toLongLong());
    case QMetaType::QString: return TextoBD(v).toUtf8();
    default: return v.toString().toUtf8();
    }
}

void exportar_Anadir(QByteArray& linea, const QByteArray& valor)
{
    // Values are quoted whatever their type, so a separator or line break inside one does not
    // split the field. Inner quotes are doubled: a"b becomes "a""b".
    linea += '"';
    if (valor.contains('"')) {
        QByteArray d = valor;
        d.replace("\"", "\"\"");
        linea += d;
    } else {
        linea += valor;
    }
    linea += '"';
}

// Progress dialog of an export: a message and a bar, not modal.
class Tdlg_exportar : public QDialog {
public:
    Tdlg_exportar(QWidget* padre, const QString& titulo) : QDialog(padre)
    {
        setObjectName(QStringLiteral("dlg_exportar"));
        setWindowTitle(titulo);
        auto* v = new QVBoxLayout(this);
        mensaje = new QLabel(this);
        mensaje->setObjectName(QStringLiteral("mensaje"));
        barra = new QProgressBar(this);
        barra->setObjectName(QStringLiteral("ProgressBar"));
        v->addWidget(mensaje);
        v->addWidget(barra);
        setMinimumWidth(320);
    }
    QLabel* mensaje;
    QProgressBar* barra;
};
}  // namespace

QString ExtensionExportacion(int tipo)
{
    // Gives an empty text outside 0 to 3, for instance for the -1 of a combo box without a
    // selection.
    return tipo >= 0 && tipo <= 3 ? QString::fromLatin1(kExtensionesExportacion[tipo]) : QString();
}

QString CondicionExportacion(const FiltroExportacion& f)
{
    // The current capture is selected by its session alone; dates and reader in the filter are
    // ignored.
    if (f.capturaActual)
        return QStringLiteral("where id = ") + QString::number(f.capid);
    // `between` includes both ends, so a reading exactly at `desde` or `hasta` is exported.
    QString w = QStringLiteral("where (localdatetime between ") + TextoSQL(FechaHoraSQL(false, f.desde)) + QStringLiteral("\nand ")
        + TextoSQL(FechaHoraSQL(false, f.hasta)) + QStringLiteral(")");
    // Reader 0 means no restriction by reader, which is what the blank entry of combo_lector
    // gives.
    if (f.lector > 0)
        w += QStringLiteral("\nand (reader = ") + QString::number(f.lector) + QStringLiteral(")");
    return w;
}

QString SqlExportacion(int tipo, const FiltroExportacion& f)
{
    // The .ked type takes whole rows of the table, the others just five columns. The order follows
    // the key of a reading, so equal data comes out in the same sequence each time.
    return (tipo == ExportarKed ? QStringLiteral("select *") : QStringLiteral("select series, reader, localdatetime, rorder, button"))
        + QStringLiteral("\nfrom hcaps\n") + CondicionExportacion(f) + QStringLiteral("\norder by series, reader, localdatetime, rorder");
}

QString TextoValorExportado(const QVariant& valor) { return QString::fromUtf8(exportar_Valor(valor)); }

QString LineaExportada(const QStringList& valores, QChar separador)
{
    // Builds a line with the same quoting as the file, without the line end: the values 1 and a"b
    // with ';' give "1";"a""b".
    QByteArray l;
    const QByteArray sep = QString(separador).toUtf8();
    for (int i = 0; i < valores.size(); ++i) {
        if (i > 0)
            l += sep;
        exportar_Anadir(l, valores[i].toUtf8());
    }
    return QString::fromUtf8(l);
}

int EscribirFicheroExportado(QSqlQuery& q, const QString& fichero, QChar separador, bool cabecera,
                             const std::function<bool(int)>& progreso, QString& error)
{
    // QSaveFile writes to a temporary file and puts it in place on commit(), so an export that
    // fails halfway leaves no partial file under the chosen name. The query must already be
    // executed and stand before its first row; the result is the number of rows, or -1 with the
    // reason in `error`.
    QSaveFile f(fichero);
    if (!f.open(QIODevice::WriteOnly)) {
        error = f.errorString();
        return -1;
    }
    const QByteArray sep = QString(separador).toUtf8();
    const QSqlRecord r = q.record();
    const int columnas = r.count();
    QByteArray bloque;
    // Room for 131072 bytes, twice the size at which a block is written, so the first block can
    // normally fill without reallocating.
    bloque.reserve(1 << 17);
    if (cabecera) {
        for (int i = 0; i < columnas; ++i) {
            if (i > 0)
                bloque += sep;
            exportar_Anadir(bloque, r.fieldName(i).toUpper().toUtf8());
        }
        bloque += "\r\n";
    }
    int filas = 0;
    while (Siguiente(q)) {
        for (int i = 0; i < columnas; ++i) {
            if (i > 0)
                bloque += sep;
            exportar_Anadir(bloque, exportar_Valor(q.value(i)));
        }
        bloque += "\r\n";
        ++filas;
        // Checked after a complete row: once the block passes 65536 bytes it goes to the file,
        // which keeps memory bounded for a large history. A short write counts as failure.
        if (bloque.size() > (1 << 16)) {
            if (f.write(bloque) != bloque.size()) {
                error = f.errorString();
                f.cancelWriting();
                return -1;
            }
            bloque.clear();
        }
        // Called every tenth row: 25 rows report 10 and 20, and the final 25 is not reported. A
        // false from the callback discards the file.
        if (filas % 10 == 0 && progreso && !progreso(filas)) {
            error = QStringLiteral("Exportación interrumpida.");
            f.cancelWriting();
            return -1;
        }
    }
    // The loop ends in the same way at the last row and on a read error. Without this check a
    // cut-off result would be committed as if it were complete.
    if (q.lastError().isValid()) {
        error = TextoErrorSQL(q.lastError());
        f.cancelWriting();
        return -1;
    }
    // Writes what is left below the block size. The steps run in this order and stop at the first
    // failure; a file that was not committed is discarded with the QSaveFile.
    if (f.write(bloque) != bloque.size() || !f.flush() || !f.commit()) {
        error = f.errorString();
        return -1;
    }
    return filas;
}

// ---------------------------------------------------------------------------

void CrearControlesFiltroCapturas(QWidget* filtro, QDateEdit*& fechai, QTimeEdit*& horai, QDateEdit*& fechaf, QTimeEdit*& horaf,
                                  QComboBox*& combo_lector)
{
    // The controls are made children of `filtro`, which owns them and through which capturaClick
    // finds them. They are handed back by reference, and the caller places them in its own layout.
    fechai = new QDateEdit(filtro);
    fechai->setObjectName(QStringLiteral("fechai"));
    horai = new QTimeEdit(filtro);
    horai->setObjectName(QStringLiteral("horai"));
    fechaf = new QDateEdit(filtro);
    fechaf->setObjectName(QStringLiteral("fechaf"));
    horaf = new QTimeEdit(filtro);
    horaf->setObjectName(QStringLiteral("horaf"));
    for (QDateEdit* d : {fechai, fechaf}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    }
    for (QTimeEdit* t : {horai, horaf})
        t->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    combo_lector = new QComboBox(filtro);
    combo_lector->setObjectName(QStringLiteral("combo_lector"));
}

TFormexportarcapturas::TFormexportarcapturas(qint64 capid, bool hayCaptura, QWidget* parent) : QDialog(parent), capid_(capid)
{
    setObjectName(QStringLiteral("Formexportarcapturas"));
    setWindowTitle(QStringLiteral("Exportar capturas"));
    auto* principal = new QVBoxLayout(this);
    auto* rejilla = new QGridLayout;
    principal->addLayout(rejilla);

    auto* lTipo = new QLabel(QStringLiteral("Tipo de fichero"), this);
    lTipo->setObjectName(QStringLiteral("Label_tipo"));
    Combotipo = new QComboBox(this);
    Combotipo->setObjectName(QStringLiteral("Combotipo"));
    for (const char* t : kTiposExportacion)
        Combotipo->addItem(QString::fromUtf8(t));
    rejilla->addWidget(lTipo, 0, 0);
    rejilla->addWidget(Combotipo, 0, 1);

    Label_separador = new QLabel(QStringLiteral("Separador (sólo para Texto)"), this);
    Label_separador->setObjectName(QStringLiteral("Label_separador"));
    ComboSeparador = new QComboBox(this);
    ComboSeparador->setObjectName(QStringLiteral("ComboSeparador"));
    // Editable, so a separator outside the list can be typed; Separador() uses its first
    // character.
    ComboSeparador->setEditable(true);
    ComboSeparador->addItems({QStringLiteral("TAB"), QStringLiteral("SPACE"), QStringLiteral(";"), QStringLiteral(","), QStringLiteral("#")});
    ComboSeparador->setCurrentText(QStringLiteral("TAB"));
    rejilla->addWidget(Label_separador, 1, 0);
    rejilla->addWidget(ComboSeparador, 1, 1);

    auto* lFichero = new QLabel(QStringLiteral("Fichero"), this);
    lFichero->setObjectName(QStringLiteral("Label_fichero"));
    auto* hf = new QHBoxLayout;
    fichero = new QLineEdit(QStringLiteral("destino"), this);
    fichero->setObjectName(QStringLiteral("fichero"));
    BBuscarFichero = new QPushButton(QStringLiteral("..."), this);
    BBuscarFichero->setObjectName(QStringLiteral("BBuscarFichero"));
    // In a dialog Qt makes push buttons react to Enter by default. Turning that off, here and for
    // the two lower buttons, keeps Enter in a text field from opening a dialog or starting an
    // export.
    BBuscarFichero->setAutoDefault(false);
    hf->addWidget(fichero, 1);
    hf->addWidget(BBuscarFichero);
    rejilla->addWidget(lFichero, 2, 0);
    rejilla->addLayout(hf, 2, 1);

    captura = new QRadioButton(QStringLiteral("Captura actual"), this);
    captura->setObjectName(QStringLiteral("captura"));
    hco = new QRadioButton(QStringLiteral("Histórico de capturas"), this);
    hco->setObjectName(QStringLiteral("hco"));
    captura->setChecked(true);
    principal->addWidget(captura);
    principal->addWidget(hco);

    filtro = new QGroupBox(QStringLiteral("Filtro"), this);
    filtro->setObjectName(QStringLiteral("filtro"));
    auto* gf = new QGridLayout(filtro);
    CrearControlesFiltroCapturas(filtro, fechai, horai, fechaf, horaf, combo_lector);
    gf->addWidget(new QLabel(QStringLiteral("Desde"), filtro), 0, 0);
    gf->addWidget(fechai, 0, 1);
    gf->addWidget(horai, 0, 2);
    gf->addWidget(new QLabel(QStringLiteral("Hasta"), filtro), 1, 0);
    gf->addWidget(fechaf, 1, 1);
    gf->addWidget(horaf, 1, 2);
    gf->addWidget(new QLabel(QStringLiteral("Lector"), filtro), 2, 0);
    gf->addWidget(combo_lector, 2, 1, 1, 2);
    principal->addWidget(filtro);

    Check_abrir = new QCheckBox(QStringLiteral("Abrir el fichero tras la exportación"), this);
    Check_abrir->setObjectName(QStringLiteral("Check_abrir"));
    principal->addWidget(Check_abrir);
    ultimo_fichero = new QLabel(this);
    ultimo_fichero->setObjectName(QStringLiteral("ultimo_fichero"));
    ultimo_fichero->setVisible(false);

    auto* hb = new QHBoxLayout;
    hb->addStretch();
    BExportar = new QPushButton(QStringLiteral("Exportar"), this);
    BExportar->setObjectName(QStringLiteral("BExportar"));
    BSalir = new QPushButton(QStringLiteral("Salir"), this);
    BSalir->setObjectName(QStringLiteral("BSalir"));
    for (QPushButton* b : {BExportar, BSalir}) {
        b->setAutoDefault(false);
        hb->addWidget(b);
    }
    principal->addLayout(hb);

    connect(Combotipo, &QComboBox::currentIndexChanged, this, [this] { CombotipoChange(); });
    connect(BBuscarFichero, &QPushButton::clicked, this, [this] { BBuscarFicheroClick(); });
    connect(BExportar, &QPushButton::clicked, this, [this] { BExportarClick(); });
    connect(BSalir, &QPushButton::clicked, this, &QDialog::reject);
    // One connection covers both radio buttons: they exclude each other, so choosing hco unchecks
    // captura and arrives here as false.
    connect(captura, &QRadioButton::toggled, this, [this](bool on) { capturaClick(!on); });
    // The two dates push each other to keep the range in order: with `hasta` on the 8th, setting
    // `desde` to the 10th moves `hasta` to the 10th. The other handler then sees equal dates and
    // the exchange ends. Times are not compared.
    connect(fechai, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (d > fechaf->date())
            fechaf->setDate(d);
    });
    connect(fechaf, &QDateEdit::dateChanged, this, [this](const QDate& d) {
        if (d < fechai->date())
            fechai->setDate(d);
    });

    // FormShow
    TraducirFormulario(this);
    AjustarEstiloFormulario(this);
    // The clock is read once, so that the default range, from today at 00:00 until now, cannot mix
    // two days around midnight.
    const QDateTime ahora = Ahora();
    fechai->setDate(ahora.date());
    horai->setTime(QTime(0, 0));
    fechaf->setDate(ahora.date());
    horaf->setTime(ahora.time());
    // Must come before the file name is set, because CarpetaInicial() takes the folder from the
    // ultimo_fichero restored here.
    CargarOpciones();
    fichero->setText(CarpetaInicial() + QStringLiteral("destino"));
    // Without a current capture just the history can be exported, so that choice is made and the
    // other one blocked.
    if (!hayCaptura) {
        hco->setChecked(true);
        captura->setEnabled(false);
    }
    // Needed because the toggled signal does not fire when captura simply stays checked; without
    // this call the filter would start enabled.
    capturaClick(hco->isChecked());
    // Gives the proposed name its extension: "destino" becomes "destino.ked" with the first type
    // selected.
    CombotipoChange();
    // The blank entry carries code 0, which CondicionExportacion reads as no reader filter.
    combo_lector->addItem(QString(), 0);
    // If the readers cannot be loaded the dialog still opens, and an export without a reader
    // filter remains possible.
    try {
        QSqlQuery q = Ejecutar(ConexionPrincipal(), QStringLiteral("select code, name\nfrom readers\nwhere code > 0\norder by name"));
        while (Siguiente(q))
            combo_lector->addItem(TextoBD(q.value(1)), q.value(0).toInt());
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en Formexportarcapturas:\r") + QString::fromUtf8(e.what()));
    }
}

QString TFormexportarcapturas::CarpetaInicial() const
{
    const QString u = ultimo_fichero->text();
    if (!u.isEmpty())
        return QFileInfo(u).absolutePath() + QLatin1Char('/');
    // Callers append a file name directly, so the folder must end in a separator; dir_export is
    // used exactly as it is set.
    return dir_export.isEmpty() ? dir_aplicacion + QStringLiteral("Export/") : dir_export;
}

void TFormexportarcapturas::capturaClick(bool historia)
{
    // A widget disabled on its own stays disabled when its parent is enabled again, so the
    // children and the group are switched together.
    for (QWidget* w : filtro->findChildren<QWidget*>())
        w->setEnabled(historia);
    filtro->setEnabled(historia);
}

void TFormexportarcapturas::CombotipoChange()
{
    const bool texto = Combotipo->currentIndex() == ExportarTexto;
    ComboSeparador->setEnabled(texto);
    Label_separador->setEnabled(texto);
    if (texto && ComboSeparador->currentText().isEmpty())
        ComboSeparador->setCurrentIndex(0);
    const QString f = fichero->text();
    if (!f.isEmpty()) {
        const QFileInfo i(f);
        // Cuts the last suffix with its dot before adding the new one: for "lista.txt", 9 - 3 - 1
        // leaves "lista", and choosing Html gives "lista.html". With "a.b.txt" just "txt" is
        // replaced.
        const QString base = i.suffix().isEmpty() ? f : f.left(f.size() - i.suffix().size() - 1);
        fichero->setText(base + ExtensionExportacion(Combotipo->currentIndex()));
    }
}

QChar TFormexportarcapturas::Separador() const
{
    const QString t = ComboSeparador->currentText();
    // TAB and SPACE are words for characters that are hard to see in the list; an empty text also
    // counts as TAB. Another text gives its first character, so "||" gives '|'.
    if (t == QLatin1String("TAB") || t.isEmpty())
        return QLatin1Char('\t');
    if (t == QLatin1String("SPACE"))
        return QLatin1Char(' ');
    return t.at(0);
}

void TFormexportarcapturas::BBuscarFicheroClick()
{
    const QString ext = ExtensionExportacion(Combotipo->currentIndex());
    QString f;
    // The filter's label takes three letters of the extension (".html" gives "htm File"), while
    // its pattern uses the whole one ("*.html").
    DialogoGuardarFichero(this, BBuscarFichero->text(), CarpetaInicial(), f, QStringLiteral("destino"),
                          {{ext.mid(1, 3) + QStringLiteral(" File"), QStringLiteral("*") + ext}});
    if (f.isEmpty())
        return;
    const QFileInfo i(f);
    // Compared in lower case, so "LISTA.TXT" is accepted for ".txt". A different extension is
    // refused and the path in the field stays as it was.
    if (!i.suffix().isEmpty() && QLatin1Char('.') + i.suffix().toLower() != ext) {
        MostrarMensaje(QStringLiteral("Extensión de fichero incorrecta."), 3, 0);
        return;
    }
    if (i.suffix().isEmpty())
        f += ext;
    // Asked after the extension was added, so the question is about the file that will really be
    // written.
    if (QFileInfo::exists(f)
        && MostrarMensaje(QStringLiteral("El fichero de destino ya existe.\r\r¿Desea sobrescribirlo?"), 1, 3) != RespuestaMensaje::Si)
        return;
    fichero->setText(f);
}

bool TFormexportarcapturas::BExportarClick()
{
    const int tipo = Combotipo->currentIndex();
    const QString f = fichero->text().trimmed();
    if (f.isEmpty()) {
        MostrarMensaje(QStringLiteral("Debe especificar el fichero"), 3, 0);
        return false;
    }
    // Checks the folder, not the file; a name without a path is resolved against the working
    // directory.
    if (!QFileInfo(QFileInfo(f).absolutePath()).isDir()) {
        MostrarMensaje(QStringLiteral("La ruta especificada para el fichero no existe"), 3, 0);
        return false;
    }
    if (QFileInfo::exists(f)) {
        if (MostrarMensaje(QStringLiteral("El fichero de destino ya existe.\r\r¿Desea sobrescribirlo?"), 1, 3) != RespuestaMensaje::Si)
            return false;
        // The old file goes away before the export, so the existence check afterwards cannot take
        // it for the new one. A file that another program holds open also shows up here.
        if (!QFile::remove(f)) {
            MostrarMensaje(QStringLiteral("No se puede sobrescribir el fichero.\rPosiblemente esté siendo utilizado.\r\r"
                                          "Cierre cualquier aplicación que lo tenga abierto,\ro seleccione otro nombre."),
                           3, 0);
            return false;
        }
    }
    // Null means that EscribirFicheroExportado writes the file, as for .ked and text; the other
    // two formats have their own exporter.
    const ExportadorCapturas* exportador = tipo == ExportarHtml ? &exportar_capturas_html : tipo == ExportarExcel ? &exportar_capturas_excel : nullptr;
    if (tipo == ExportarExcel && !(exportar_capturas_excel_instalado && exportar_capturas_excel_instalado())) {
        MostrarMensaje(QStringLiteral("Excel no está instalado en ese equipo."), 3, 0);
        return false;
    }
    // Noted before the export runs, so the folder is proposed again even after a failed attempt.
    ultimo_fichero->setText(f);
    FiltroExportacion filtroSql;
    filtroSql.capturaActual = captura->isChecked();
    filtroSql.capid = capid_;
    filtroSql.desde = FechaHora(fechai->date(), horai->time());
    filtroSql.hasta = FechaHora(fechaf->date(), horaf->time());
    filtroSql.lector = combo_lector->currentData().toInt();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    bool ok = false;
    bool sinFilas = false;
    {
        // Lives in a block of its own, so the progress dialog is gone before the result messages
        // appear.
        Tdlg_exportar dlg(this, windowTitle());
        dlg.mensaje->setText(QStringLiteral("Filtrando registros") + QStringLiteral(" ..."));
        dlg.show();
        // Lets the dialog paint itself before the count occupies the thread.
        QApplication::processEvents();
        try {
            QSqlDatabase db = ConexionPrincipal();
            // The count gives the bar its maximum and detects an empty selection before a file is
            // created.
            const int total = ValorUnico(db, QStringLiteral("select count(*)\nfrom hcaps\n") + CondicionExportacion(filtroSql)).toInt();
            if (total == 0) {
                sinFilas = true;
            } else {
                dlg.mensaje->setText(QStringLiteral("Exportando") + QStringLiteral(" ..."));
                dlg.barra->setMaximum(total);
                QString error;
                if (exportador) {
                    // The exporters receive no progress callback, so the bar does not advance
                    // during HTML and Excel exports.
                    ok = (*exportador)(SqlExportacion(tipo, filtroSql), f, QStringLiteral("Exportación Korvanel"), error);
                } else {
                    QSqlQuery q = Ejecutar(db, SqlExportacion(tipo, filtroSql));
                    // A .ked file has a fixed layout of tabs and a header row; plain text uses the
                    // chosen separator and has no header.
                    const int n = EscribirFicheroExportado(q, f, tipo == ExportarKed ? QChar(QLatin1Char('\t')) : Separador(), tipo == ExportarKed,
                                                           [&dlg](int filas) {
                                                               dlg.barra->setValue(filas);
                                                               // Keeps the window painted during a long export, as
                                                               // the rows are written on this thread.
                                                               QApplication::processEvents();
                                                               return true;
                                                           },
                                                           error);
                    ok = n >= 0;
                }
                // Success also requires the file to be there, whatever the exporter reported.
                ok = ok && QFileInfo::exists(f);
                // The detailed reason goes to the developer alert; the user gets the general
                // message below.
                if (!ok && !error.isEmpty())
                    AlertaProgramacion(QStringLiteral("Error en BExportarClick:\r") + error);
            }
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en BExportarClick:\r") + QString::fromUtf8(e.what()));
            ok = false;
        }
    }
    QApplication::restoreOverrideCursor();
    if (sinFilas) {
        MostrarMensaje(QStringLiteral("No hay registros que cumplan el filtro especificado.\rRevise los valores de filtrado."), 1, 0);
        return false;
    }
    if (ok) {
        MostrarMensaje(QStringLiteral("Exportación finalizada."), 0, 0);
        if (Check_abrir->isChecked() && exportar_capturas_abrir)
            exportar_capturas_abrir(f);
    } else {
        MostrarMensaje(QStringLiteral("No ha sido posible realizar la exportación."), 3, 0);
    }
    return ok;
}

void TFormexportarcapturas::CargarOpciones()
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    // On the first run there is no stored position, and the window stays where Qt puts it.
    if (ini.existeClave(kSeccionExportar, QStringLiteral("Left")))
        RestaurarPosicionVentana(this, ini, kSeccionExportar);
    ultimo_fichero->setText(ini.leer(kSeccionExportar, QStringLiteral("ultimo_fichero")));
    Check_abrir->setChecked(ini.leerBool(kSeccionExportar, QStringLiteral("Check_abrir"), false));
    const QString sep = ini.leer(kSeccionExportar, QStringLiteral("ComboSeparador"));
    // An empty or missing setting leaves the TAB chosen when the dialog was built.
    if (!sep.isEmpty())
        ComboSeparador->setCurrentText(sep);
}

void TFormexportarcapturas::GuardarOpciones() const
{
    ArchivoIni ini(RutaIniPrograma());
    // The file is read before being changed, so the new values are added to its present content.
    ini.cargar();
    GuardarPosicionVentana(this, ini, kSeccionExportar);
    ini.escribir(kSeccionExportar, QStringLiteral("ultimo_fichero"), ultimo_fichero->text());
    ini.escribirBool(kSeccionExportar, QStringLiteral("Check_abrir"), Check_abrir->isChecked());
    ini.escribir(kSeccionExportar, QStringLiteral("ComboSeparador"), ComboSeparador->currentText());
    ini.guardar();
}

void TFormexportarcapturas::done(int r)
{
    // QDialog brings accept() and reject() through done(), so the Salir button, Escape and closing
    // the window save the options alike.
    GuardarOpciones();
    QDialog::done(r);
}
