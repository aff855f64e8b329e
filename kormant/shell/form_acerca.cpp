/*
 * Builds the help dialogs, the about box and the list of manuals, and connects them and the
 * start-up wizard to the main window's hooks. RegistrarVentanasAyuda has to run before those hooks
 * are used; the two dialog hooks then create their dialog, owned by the main window if there is
 * one, and run it through ServicioDialogos. The about box asks for the versions at each showing,
 * while the manuals dialog reads its folder once, in its constructor. Both turn plain labels into
 * links by means of an event filter.
 */
#include "kormant/shell/form_acerca.h"

#include "kormant/core/estado_kormant.h"
#include "kormant/core/ventanas.h"
#include "kormant/shell/asistente_inicio.h"
#include "kormant/shell/form_principal.h"
#include "platform/carpetas.h"
#include "platform/dialogos.h"
#include "shared/conexion.h"
#include "shared/estado.h"
#include "shared/estilo.h"
#include "shared/lanzador.h"
#include "shared/localizador.h"
#include "shared/red.h"
#include "shared/soporte_sistema.h"
#include "shared/tiempo.h"

#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Kept without a scheme because the text is shown as it stands; Tformacercade::eventFilter puts
// the scheme in front when the label is clicked.
const QString kWebAcerca = QStringLiteral("www.korvanel.es");
const QString kWebAcerca2 = QStringLiteral("www.korvanel.com");
const QString kTelefonoAcerca = QStringLiteral("Tel.: 902 000 000");
const QString kFaxAcerca = QStringLiteral("Fax: 902 000 001");
const QString kAvisoLegalAcerca =
    QStringLiteral("Este programa está protegido por las leyes de propiedad intelectual. Queda prohibida su copia o "
                   "distribución sin autorización.");
// Where the user gets a reader for the PDF manuals.
const QString kDescargaLectorPDF = QStringLiteral("https://get.adobe.com/reader/");

// Null while there is no main window: the dialog then has no parent, and the about box skips its
// centring.
QWidget* DuenoAyuda() { return VentanaPrincipal() ? VentanaPrincipal()->Ventana() : nullptr; }

// Gives a label only the look of a link. The click is handled by the owner's event filter, which
// takes the label's text as the address, so the text must be the address itself.
QLabel* EtiquetaEnlaceAcerca(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* l = new QLabel(texto, padre);
    l->setObjectName(QLatin1String(nombre));
    l->setCursor(Qt::PointingHandCursor);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, Qt::blue);
    l->setPalette(p);
    return l;
}

}  // namespace

Tformacercade::Tformacercade(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("formacercade"));
    setWindowTitle(QStringLiteral("Acerca de ..."));
    auto* v = new QVBoxLayout(this);
    auto* arriba = new QHBoxLayout;
    logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("logo"));
    QPixmap imagen;
    if (CargarImagen(imagen, QStringLiteral("logokor")))
        logo->setPixmap(imagen.scaled(120, 90, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    ibutton = new QLabel(this);
    ibutton->setObjectName(QStringLiteral("ibutton"));
    // The pixmap still comes from the logo's load: without this test a failed load here could show
    // the logo twice.
    if (CargarImagen(imagen, QStringLiteral("logoibutton")))
        ibutton->setPixmap(imagen);
    arriba->addWidget(logo);
    arriba->addStretch(1);
    arriba->addWidget(ibutton);
    v->addLayout(arriba);

    auto* g = new QGridLayout;
    // Adds a row with a fixed title and an empty value label, which is returned for
    // MostrarVersiones to fill. The value can be selected with the mouse, so that a version can be
    // copied.
    const auto linea = [this, g](int fila, const QString& titulo, const char* nombre) {
        g->addWidget(new QLabel(titulo, this), fila, 0);
        auto* l = new QLabel(this);
        l->setObjectName(QLatin1String(nombre));
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        g->addWidget(l, fila, 1);
        return l;
    };
    version_app = linea(0, QStringLiteral("Versión aplicación:"), "version_app");
    version_bde = linea(1, QStringLiteral("Versión BDE:"), "version_bde");
    version_fbc = linea(2, QStringLiteral("V. cliente Firebird:"), "version_fbc");
    version_fbs = linea(3, QStringLiteral("V. servidor Firebird:"), "version_fbs");
    v->addLayout(g);

    Label_email = EtiquetaEnlaceAcerca(this, "Label_email", kCorreoSoporte);
    label_www = EtiquetaEnlaceAcerca(this, "label_www", kWebAcerca);
    Label_www2 = EtiquetaEnlaceAcerca(this, "Label_www2", kWebAcerca2);
    // The same three labels are the ones eventFilter compares with: a new link has to be added in
    // both places.
    for (QLabel* l : {Label_email, label_www, Label_www2}) {
        l->installEventFilter(this);
        v->addWidget(l);
    }
    v->addWidget(new QLabel(kTelefonoAcerca, this));
    v->addWidget(new QLabel(kFaxAcerca, this));
    auto* aviso = new QLabel(kAvisoLegalAcerca, this);
    aviso->setWordWrap(true);
    v->addWidget(aviso);

    BitBtn1 = new QPushButton(QStringLiteral("Ok"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
    v->addWidget(BitBtn1, 0, Qt::AlignRight);

    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
}

// Takes each version from its own source, reusing one text variable, so each label must be filled
// before the next call.
void Tformacercade::MostrarVersiones()
{
    QString texto;
    VersionPrograma(true, texto);
    version_app->setText(texto);
    ComprobarBDE(texto);
    version_bde->setText(texto);
    // Without the client library's file neither Firebird version is asked for: the client shows as
    // not installed and the server as "?".
    if (!ruta_fbclient.isEmpty() && QFileInfo::exists(ruta_fbclient)) {
        VersionFichero(ruta_fbclient, false, false, texto);
        // The client library carries no version text of ours: ask it.
        if (texto.isEmpty())
            texto = VersionClienteFirebird();
        version_fbc->setText(texto);
        QString servidor;
        // A server that cannot tell its version must not keep the box from opening: an exception
        // and an empty answer both end as "?".
        try {
            VersionMotor(servidor);
        } catch (...) {
            servidor.clear();
        }
        version_fbs->setText(servidor.isEmpty() ? QStringLiteral("?") : servidor);
    } else {
        version_fbc->setText(QStringLiteral("No instalado"));
        version_fbs->setText(QStringLiteral("?"));
    }
}

void Tformacercade::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // A dialog can be shown more than once: the flag keeps the application's title from being
    // added again at each showing.
    if (!titulado_) {
        titulado_ = true;
        setWindowTitle(windowTitle() + QLatin1Char(' ') + titulo_aplicacion);
    }
    MostrarVersiones();
    // The move takes the box's half size from the parent's centre. With the centre at (600, 400)
    // and a box of 400 x 300, rect().center() is (199, 149), so its corner goes to (401, 251).
    if (parentWidget())
        move(parentWidget()->geometry().center() - rect().center());
}

// Entering a link label makes it bold and leaving it undoes that, with the event passed on;
// releasing the mouse button opens the link and ends the event here.
bool Tformacercade::eventFilter(QObject* objeto, QEvent* evento)
{
    auto* l = qobject_cast<QLabel*>(objeto);
    if (l && (l == Label_email || l == label_www || l == Label_www2)) {
        if (evento->type() == QEvent::Enter || evento->type() == QEvent::Leave) {
            QFont f = l->font();
            f.setBold(evento->type() == QEvent::Enter);
            l->setFont(f);
        } else if (evento->type() == QEvent::MouseButtonRelease) {
            if (l == Label_email)
                EnviarEmailMailto(l->text(), {}, {});
            else
                AbrirURL(QStringLiteral("http://") + l->text());
            return true;
        }
    }
    return QDialog::eventFilter(objeto, evento);
}

// The list is filled after styling and translating the form, so the file names are not yet there
// when the translation runs. An empty folder just leaves the list empty.
TFormDocumentos::TFormDocumentos(QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FormDocumentos"));
    setWindowTitle(QStringLiteral("Documentos de ayuda"));
    auto* v = new QVBoxLayout(this);
    auto* l1 = new QLabel(QStringLiteral("Haga doble click sobre el documento a consultar."), this);
    l1->setObjectName(QStringLiteral("Label1"));
    v->addWidget(l1);
    ficheros = new QTreeWidget(this);
    ficheros->setObjectName(QStringLiteral("ficheros"));
    ficheros->setHeaderHidden(true);
    ficheros->setRootIsDecorated(false);
    v->addWidget(ficheros, 1);
    auto* abajo = new QHBoxLayout;
    auto* l2 = new QLabel(QStringLiteral("Los documentos pdf se pueden \r\nvisualizar con Acrobat Reader."), this);
    l2->setObjectName(QStringLiteral("Label2"));
    abajo->addWidget(l2);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->setToolTip(QStringLiteral("Descargar Acrobat Reader"));
    QPixmap imagen;
    if (CargarImagen(imagen, QStringLiteral("bweb")))
        Image1->setPixmap(imagen);
    Image1->installEventFilter(this);
    abajo->addWidget(Image1);
    abajo->addStretch(1);
    BitBtn2 = new QPushButton(QStringLiteral("Ver"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn1 = new QPushButton(QStringLiteral("Salir"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    abajo->addWidget(BitBtn2);
    abajo->addWidget(BitBtn1);
    v->addLayout(abajo);
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::reject);
    connect(ficheros, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* n) { AbrirNodo(n); });

    AjustarEstiloFormulario(this);
    TraducirFormulario(this);

    // One folder serves KorMant and KorCentral, however each spells it.
    dir_help = RutaSinDistinguirMayusculas(dir_aplicacion, QStringLiteral("Help/") + idioma + QLatin1Char('/'));
    // The names as they are on disk: a lower-cased name would not open on a
    // file system that tells case apart.
    const QStringList lista =
        QDir(dir_help).entryList({QStringLiteral("*.pdf"), QStringLiteral("*.doc")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    // One icon per kind: the first PDF and the first Word document give theirs.
    QList<QIcon> iconos;
    // First pass, icons only. With a.pdf, b.doc and c.pdf, the first sets ipdf to 0, the second
    // sets idoc to 1, and the third is skipped because ipdf is no longer -1.
    for (const QString& nombre : lista) {
        // Lower-cased because the folder's name filter ignores case: a file ending in ".PDF" is
        // listed too.
        const QString ext = QFileInfo(nombre).suffix().toLower();
        int* indice = ext == QStringLiteral("pdf") ? &ipdf : ext == QStringLiteral("doc") ? &idoc : nullptr;
        if (!indice || *indice >= 0)
            continue;
        iconos << IconoFichero(dir_help + nombre, false);
        *indice = int(iconos.size()) - 1;
    }
    for (const QString& nombre : lista) {
        auto* n = new QTreeWidgetItem(ficheros, QStringList{nombre});
        // The filter lets only the two kinds through, so what is not a PDF takes the Word icon.
        const int i = QFileInfo(nombre).suffix().compare(QStringLiteral("pdf"), Qt::CaseInsensitive) == 0 ? ipdf : idoc;
        n->setData(0, Qt::UserRole, i);
        // Keeps at() within the list, also for an index still at -1.
        if (i >= 0 && i < iconos.size())
            n->setIcon(0, iconos.at(i));
    }
}

// The path is the folder and the item's text joined as they are, so dir_help must end in a
// separator and the text must remain the file name on disk. Both the double click and the button
// come here; a null item opens nothing.
void TFormDocumentos::AbrirNodo(QTreeWidgetItem* nodo)
{
    if (nodo)
        AbrirDocumento(dir_help + nodo->text(0));
}

bool TFormDocumentos::eventFilter(QObject* objeto, QEvent* evento)
{
    // Acts on the release over the image only; the event ends here, and everything else goes to
    // the base class.
    if (objeto == Image1 && evento->type() == QEvent::MouseButtonRelease) {
        AbrirURL(kDescargaLectorPDF);
        return true;
    }
    return QDialog::eventFilter(objeto, evento);
}

void TFormDocumentos::BitBtn2Click() { AbrirNodo(ficheros->currentItem()); }

void AbrirAcercaDe()
{
    Tformacercade f(DuenoAyuda());
    ServicioDialogos::actual().ejecutar(f);
}

// The dialog lives only for this call, so the folder is read again at each opening and manuals
// added meanwhile appear.
void AbrirDocumentosAyuda()
{
    TFormDocumentos f(DuenoAyuda());
    ServicioDialogos::actual().ejecutar(f);
}

// Sets the hooks in the shared window table, replacing what they held. The wizard's flag goes
// through by reference, so what AbrirAsistenteInicio sets in it reaches the hook's caller.
void RegistrarVentanasAyuda()
{
    VentanasKorMant& v = Ventanas();
    v.acercaDe = [] { AbrirAcercaDe(); };
    v.manuales = [] { AbrirDocumentosAyuda(); };
    v.asistenteInicio = [](bool& noMostrarMas) { AbrirAsistenteInicio(noMostrarMas); };
}
