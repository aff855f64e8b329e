/*
 * Lists the files of the capture folder by extension, proposes recipients for the selected one and
 * hands it over to be forwarded. Showing the dialog fills the list through tipoClick; a change of
 * selection runs InformacionFichero, which looks up br_forwards with the data read from the file
 * name. Accepting drops the addresses already in br_queue and calls Reenviar with the rest.
 * cambiando_ mutes the selection signal while the list is rebuilt, and the two check boxes live in
 * the ini file between openings.
 */
#include "korcentral/shell/form_reenvio_manual.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/engine/captura_central.h"
#include "korcentral/engine/reenvios.h"
#include "korcentral/shell/conexion_central.h"
#include "korcentral/shell/eventos_consola.h"
#include "korcentral/shell/utilidades_central.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/mensajes.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QVBoxLayout>

namespace central {

namespace {
const QString kSeccionReenvio = QStringLiteral("forzar");
// Counted in characters of the comma-joined text, not in addresses.
constexpr int kMaxDestinatarios = 300;
// Indexed by Tipo(), so the order must match the ids 0, 1 and 2 given to the radio buttons in the
// constructor.
const char* const kExtensionesReenvio[] = {".kor", ".env", ".tmp"};
}  // namespace

// Static, so one function serves all instances of the dialog: replacing it changes what every
// later accept does.
std::function<void(const QString&, const QString&, const QString&, const QString&, bool)> TFormReenvioManual::Reenviar =
    [](const QString& fichero, const QString& kor, const QString& pdf, const QString& txt, bool clientes) {
        LanzarReenvioManual(fichero, kor, pdf, txt, clientes);
    };

// Works on the name without its extension. For "TELEFONO_600123456_KORNOVA_AB12#34_120" the first
// loop skips "120", the second "_", the third walks over "34" and stops at "#"; this gives numero
// "34", serie "AB12" and telefono "600123456". A part that is not found stays empty.
DatosNombreCaptura DatosDeNombreCaptura(const QString& texto)
{
    DatosNombreCaptura r;
    const QString n = texto.toUpper();
    // Serie and number, from the end: the count, the text before it, the
    // reader number, its separator and the four characters of the serie.
    int i = static_cast<int>(n.size()) - 1;
    while (i >= 0 && n.at(i).isDigit())
        --i;
    while (i >= 0 && !n.at(i).isDigit())
        --i;
    // Last digit of the reader number. In a name without digits it is -1, as i is then, and numero
    // comes out empty.
    const int finNumero = i;
    while (i >= 0 && n.at(i).isDigit())
        --i;
    r.numero = n.mid(i + 1, finNumero - i);
    // With fewer than four characters before the separator there is no serie, and the start given
    // to mid would be negative.
    if (i >= 4)
        r.serie = n.mid(i - 4, 4);
    // The phone: after the word of the name (with or without its accent),
    // up to the model.
    static const QStringList palabras{QStringLiteral("TELÉFONO"), QStringLiteral("TELEFONO"), QStringLiteral("TELEFONE"),
                                      QStringLiteral("TELEPHONE")};
    for (const QString& w : palabras) {
        const int p = n.indexOf(w);
        if (p < 0)
            continue;
        // The search starts at the phone word, so a "_KOR" earlier in the name does not end the
        // phone.
        int fin = n.indexOf(QStringLiteral("_KOR"), p);
        if (fin < 0)
            fin = n.indexOf(QStringLiteral("_FICHADOR"), p);
        if (fin > p) {
            QString t = n.mid(p, fin - p);
            t.remove(0, w.size());
            // Drops one underscore, the one between the word and the phone; later ones stay in the
            // text.
            const int g = t.indexOf(QLatin1Char('_'));
            if (g >= 0)
                t.remove(g, 1);
            r.telefono = t.trimmed();
        }
        // The first word found decides, even when no model follows it and the phone stays empty.
        break;
    }
    return r;
}

// The first match wins, so a name with both KORNOVA and FICHADOR gives 8. "kor.mini" becomes
// "KORMINI" and gives 9. The result is the index that ListarFicherosGSM passes to
// ImagenListaEventos.
int IconoFicheroCaptura(const QString& nombre)
{
    const QString n = nombre.toUpper().remove(QLatin1Char('.'));
    if (n.contains(QLatin1String("KORORVA")) || n.contains(QLatin1String("ORVAGPRS")))
        return 6;
    if (n.contains(QLatin1String("KORNOVA")))
        return 8;
    if (n.contains(QLatin1String("KORMINI")))
        return 9;
    if (n.contains(QLatin1String("FICHADOR")))
        return 7;
    return -1;
}

// Builds the widgets and restores the boxes but leaves the list empty: showEvent fills it, once a
// caller has had the chance to set inicial.
TFormReenvioManual::TFormReenvioManual(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormReenvioManual"));
    setWindowTitle(QStringLiteral("Reenvío manual de ficheros capturados"));
    auto* raiz = new QVBoxLayout(this);
    auto* grupo = new QGroupBox(QStringLiteral(" Mostrar "), this);
    auto* g = new QHBoxLayout(grupo);
    tipo = new QButtonGroup(this);
    tipo_no_reenviados = new QRadioButton(QStringLiteral("no reenviados"), grupo);
    tipo_reenviados = new QRadioButton(QStringLiteral("ya reenviados"), grupo);
    tipo_capturados = new QRadioButton(QStringLiteral("capturados"), grupo);
    // These ids are what Tipo() returns and what selects the extension.
    tipo->addButton(tipo_no_reenviados, 0);
    tipo->addButton(tipo_reenviados, 1);
    tipo->addButton(tipo_capturados, 2);
    tipo_no_reenviados->setChecked(true);
    g->addWidget(tipo_no_reenviados);
    g->addWidget(tipo_reenviados);
    g->addWidget(tipo_capturados);
    BRefrescar = new QPushButton(QStringLiteral("Actualizar"), grupo);
    g->addStretch();
    g->addWidget(BRefrescar);
    raiz->addWidget(grupo);
    arbol_ficheros = new QListWidget(this);
    arbol_ficheros->setContextMenuPolicy(Qt::PreventContextMenu);
    raiz->addWidget(arbol_ficheros);
    Check_reglas = new QCheckBox(QStringLiteral("Obtener los destinatarios a partir de las reglas definidas"), this);
    check_desv_clientes = new QCheckBox(QStringLiteral("Incluir también los posibles desvíos de clientes"), this);
    raiz->addWidget(Check_reglas);
    raiz->addWidget(check_desv_clientes);
    auto* forma = new QFormLayout;
    dest_bin = new QLineEdit(this);
    dest_pdf = new QLineEdit(this);
    dest_txt = new QLineEdit(this);
    forma->addRow(QStringLiteral("Enviar binario a"), dest_bin);
    forma->addRow(QStringLiteral("Enviar PDF a"), dest_pdf);
    forma->addRow(QStringLiteral("Enviar texto a"), dest_txt);
    raiz->addLayout(forma);
    auto* botones = new QHBoxLayout;
    botones->addStretch();
    BAceptar = new QPushButton(QStringLiteral("Aceptar"), this);
    BCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    botones->addWidget(BAceptar);
    botones->addWidget(BCancelar);
    raiz->addLayout(botones);

    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    // Both boxes are restored before the connects below, so setting them does not run
    // InformacionFichero on an empty list.
    Check_reglas->setChecked(ini.leerBool(kSeccionReenvio, QStringLiteral("Check_reglas"), true));
    check_desv_clientes->setChecked(ini.leerBool(kSeccionReenvio, QStringLiteral("check_desv_clientes"), true));

    connect(BRefrescar, &QPushButton::clicked, this, &TFormReenvioManual::ListarFicherosGSM);
    // idClicked comes from clicks and not from setChecked, so code that changes the kind must call
    // tipoClick itself.
    connect(tipo, &QButtonGroup::idClicked, this, [this] { tipoClick(); });
    connect(Check_reglas, &QCheckBox::toggled, this, [this] { InformacionFichero(); });
    connect(arbol_ficheros, &QListWidget::currentRowChanged, this, [this] {
        if (!cambiando_)
            InformacionFichero();
    });
    connect(BAceptar, &QPushButton::clicked, this, &TFormReenvioManual::BAceptarClick);
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    resize(620, 480);
}

// checkedId() is -1 when no button is checked; the bound turns that into 0 and keeps the array
// index in Extension valid.
int TFormReenvioManual::Tipo() const { return qBound(0, tipo->checkedId(), 2); }

QString TFormReenvioManual::Extension() const { return QString::fromLatin1(kExtensionesReenvio[Tipo()]); }

// Updates the list in place: existing items are rewritten, missing ones added and surplus ones
// removed. The selection is kept by row number, not by file name, and its signal is muted
// meanwhile, so a caller that needs the recipients anew runs InformacionFichero afterwards, as
// tipoClick does.
void TFormReenvioManual::ListarFicherosGSM()
{
    const QString carpeta = CarpetaCapturas(*Ajustes());
    cambiando_ = true;
    const int previa = arbol_ficheros->currentRow();
    // This early exit has to reset cambiando_ too, or later selections would be ignored.
    if (carpeta.isEmpty() || !QDir(carpeta).exists()) {
        arbol_ficheros->clear();
        cambiando_ = false;
        return;
    }
    // The extension is matched without regard to case; the names stay as
    // they are on disk.
    const QString ext = Extension();
    // Parallel lists: the name shown, without extension, and the name on disk. "X.KOR" is shown as
    // "X" while "X.KOR" goes into UserRole, from which paths are built.
    QStringList nombres, reales;
    for (const QString& n : QDir(carpeta).entryList(QDir::Files, QDir::Name))
        if (n.endsWith(ext, Qt::CaseInsensitive)) {
            nombres << n.left(n.size() - ext.size());
            reales << n;
        }
    for (int i = 0; i < nombres.size(); ++i) {
        if (i >= arbol_ficheros->count())
            arbol_ficheros->addItem(QString());
        arbol_ficheros->item(i)->setText(nombres.at(i));
        arbol_ficheros->item(i)->setIcon(ImagenListaEventos(IconoFicheroCaptura(nombres.at(i))));
        arbol_ficheros->item(i)->setData(Qt::UserRole, reales.at(i));
    }
    // takeItem gives up ownership of the item, hence the delete.
    while (arbol_ficheros->count() > nombres.size())
        delete arbol_ficheros->takeItem(arbol_ficheros->count() - 1);
    if (previa >= 0 && previa < arbol_ficheros->count())
        arbol_ficheros->setCurrentRow(previa);
    cambiando_ = false;
}

void TFormReenvioManual::tipoClick()
{
    // Cleared before listing, so that ListarFicherosGSM finds no row to restore and a row of the
    // former kind does not select an unrelated file.
    arbol_ficheros->setCurrentRow(-1);
    arbol_ficheros->clearSelection();
    arbol_ficheros->setStyleSheet(Tipo() == 0 ? QString() : QStringLiteral("color: grey"));
    if (BRefrescar->isEnabled())
        ListarFicherosGSM();
    // A lone file is selected without asking.
    if (arbol_ficheros->count() == 1)
        arbol_ficheros->setCurrentRow(0);
    // Called explicitly because the row signal does not fire when the current row stays at -1, and
    // the fields must be emptied then too.
    InformacionFichero();
}

// Preselects inicial after tipoClick has filled the list. The name is compared without folder,
// without the extension of the chosen kind and without regard to case; if no item matches, the
// selection stays as tipoClick left it.
void TFormReenvioManual::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    tipoClick();
    if (!inicial.isEmpty()) {
        QString n = QFileInfo(inicial).fileName();
        if (n.endsWith(Extension(), Qt::CaseInsensitive))
            n.chop(Extension().size());
        for (int i = 0; i < arbol_ficheros->count(); ++i)
            if (arbol_ficheros->item(i)->text().compare(n, Qt::CaseInsensitive) == 0)
                arbol_ficheros->setCurrentRow(i);
    }
    InformacionFichero();
}

// QDialog's accept and reject both end here, so the boxes are stored on cancel as well.
void TFormReenvioManual::done(int r)
{
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    ini.escribirBool(kSeccionReenvio, QStringLiteral("Check_reglas"), Check_reglas->isChecked());
    ini.escribirBool(kSeccionReenvio, QStringLiteral("check_desv_clientes"), check_desv_clientes->isChecked());
    ini.guardar();
    QDialog::done(r);
}

// Empties the three fields first, so typed addresses are lost when another file is selected or the
// rules box is toggled. With the rules box off they stay empty for typing.
void TFormReenvioManual::InformacionFichero()
{
    dest_bin->clear();
    dest_pdf->clear();
    dest_txt->clear();
    QListWidgetItem* it = arbol_ficheros->currentItem();
    if (!it)
        return;
    const QString nombre = it->text();
    // Plain concatenation: it relies on CarpetaCapturas ending in a separator.
    const QString ruta = CarpetaCapturas(*Ajustes()) + it->data(Qt::UserRole).toString();
    if (!QFileInfo::exists(ruta)) {
        AlertaProgramacion(QStringLiteral("No se encuentra fichero:\r") + ruta);
        return;
    }
    // Without the database now no rule is looked up (the forward itself
    // waits for it: BAceptarClick).
    const QSqlDatabase db = ConexionVentana();
    if (!Check_reglas->isChecked() || !db.isValid())
        return;
    const DatosNombreCaptura d = DatosDeNombreCaptura(nombre);
    // One list per format: 0 binary, 1 PDF, 2 text, the order of the three fields.
    QStringList listas[3];
    // The criteria are compared as whole texts. With serie AB12, number 34 and phone 600123456
    // they are "series = AB12", "reader = AB12#34", "reader = 34" and "tel = 600123456". Rules
    // starting with "client = " are not looked up here.
    try {
        // The forms the rules editor writes ("reader = n") and the ones
        // with the serie ("series = X", "reader = X#n"), besides the phone.
        QSqlQuery q = Ejecutar(db,
                               QStringLiteral("select distinct recipient, format from br_forwards "
                                              "where criteria = ? or criteria = ? or criteria = ? or criteria = ?"),
                               {QStringLiteral("series = ") + d.serie, QStringLiteral("reader = ") + d.serie + QStringLiteral("#") + d.numero,
                                QStringLiteral("reader = ") + d.numero, QStringLiteral("tel = ") + d.telefono});
        while (Siguiente(q)) {
            const QString r = TextoBD(q.value(0)).trimmed().remove(QLatin1Char('"'));
            const int f = q.value(1).toInt();
            // A format outside 0 to 2 would index past the array. The duplicate test compares the
            // whole recipient text of a row, which may hold several addresses.
            if (r.isEmpty() || f < 0 || f > 2 || listas[f].contains(r))
                continue;
            // Tried on a copy, so a row that does not fit is left out whole and a shorter one
            // after it may still enter. With 290 characters a row of 20 makes 311 and is skipped;
            // one of 9 makes exactly 300 and is taken.
            QStringList prueba = listas[f];
            prueba << r;
            if (prueba.join(QLatin1Char(',')).size() <= kMaxDestinatarios)
                listas[f] = prueba;
        }
    } catch (const ErrorBaseDatos& e) {
        // What was gathered before the error is still put into the fields below.
        AlertaProgramacion(e.texto());
    }
    dest_bin->setText(listas[0].join(QLatin1Char(',')));
    dest_pdf->setText(listas[1].join(QLatin1Char(',')));
    dest_txt->setText(listas[2].join(QLatin1Char(',')));
}

// Forwards the selected file to the addresses left after the queue check. Without a file, or
// without addresses and client forwards, it does nothing and the window stays open.
void TFormReenvioManual::BAceptarClick()
{
    QListWidgetItem* it = arbol_ficheros->currentItem();
    QString bin = dest_bin->text().trimmed(), pdf = dest_pdf->text().trimmed(), txt = dest_txt->text().trimmed();
    const bool clientes = check_desv_clientes->isChecked();
    if (!it || (bin.isEmpty() && pdf.isEmpty() && txt.isEmpty() && !clientes))
        return;
    // What is already queued is only known with the database: without it
    // now nothing is forwarded, and the window stays open.
    const QSqlDatabase db = ConexionVentanaParaAccion();
    if (!db.isValid())
        return;
    // The file as it lies in the folder (its extension as written there).
    const QString fichero = QFileInfo(it->data(Qt::UserRole).toString()).fileName();
    // A forward already queued for this file and address is not queued again.
    // The capture engine queues one row per address with the copy it made in
    // the Export folder; a row naming the bare file counts too.
    const QString base = it->text();
    const QString exportar = CarpetaExportCapturas(*Ajustes());
    // Returns the addresses of one field that have no queue row yet, joined by commas. The
    // extension is that of the form sent (.kor, .pdf or .txt), not the one the file has on disk.
    auto sinEncolados = [&](const QString& destinatarios, const QString& extension) {
        if (destinatarios.isEmpty())
            return destinatarios;
        QStringList quedan;
        for (const QString& d : DividirDestinatarios(destinatarios)) {
            // Stays false when the query fails, so the address is kept.
            bool encolado = false;
            try {
                // A row counts when its email is this address alone or the whole typed list, and
                // its file is the bare name or the same name in the export folder.
                encolado = ValorUnico(db,
                                      QStringLiteral("select count(*) from br_queue where (email = ? or email = ?) and (rfile = ? or rfile = ?)"),
                                      {d, destinatarios, base + extension, exportar + base + extension})
                               .toInt()
                           > 0;
            } catch (const ErrorBaseDatos&) {
            }
            if (!encolado)
                quedan << d;
        }
        return quedan.join(QLatin1Char(','));
    };
    bin = sinEncolados(bin, QStringLiteral(".kor"));
    pdf = sinEncolados(pdf, QStringLiteral(".pdf"));
    txt = sinEncolados(txt, QStringLiteral(".txt"));
    // When all addresses were already queued and client forwards are off, nothing is sent, yet the
    // dialog closes as accepted.
    if (!bin.isEmpty() || !pdf.isEmpty() || !txt.isEmpty() || clientes)
        Reenviar(fichero, bin, pdf, txt, clientes);
    accept();
}

void AbrirReenvioManual(QWidget* padre, const QStringList& ficheros)
{
    TFormReenvioManual f(padre);
    // Must be set before the dialog runs, because showEvent reads it. Further names in the list
    // are ignored.
    if (!ficheros.isEmpty())
        f.inicial = ficheros.first();
    ServicioDialogos::actual().ejecutar(f);
}

}  // namespace central
