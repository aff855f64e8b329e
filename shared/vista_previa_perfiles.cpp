/*
 * Puts a company profile's logo into a report and runs the preview where that profile is chosen
 * and the report is exported or mailed. The logo element's etiqueta is the record of the profile
 * shown: PonerLogoPerfilInforme writes it, and the preview reads it back to select the list entry
 * and to skip a choice that changes nothing. A choice goes from the list through ElegirPerfil to
 * the report engine, and the preview is then made anew. The connection, the current profile and
 * the mailing come from the derived form through virtual methods.
 */
#include "shared/vista_previa_perfiles.h"

#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/dialogos_ficheros.h"
#include "shared/dialogos_gestor.h"
#include "shared/estado.h"
#include "shared/informe.h"
#include "shared/lanzador.h"
#include "shared/logo_perfil.h"
#include "shared/mensajes.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>

namespace {

// Filters of the export list, in its order.
FiltroFicheros vppFiltro(int indice)
{
    // The table is indexed only by a number that has an extension, so it must keep an entry, in
    // the same order, for each item ExtensionExportacionInforme knows.
    static const char* const descripciones[] = {"PDF files", "Excel files", "Text files", "HTML files", "Word files"};
    const QString ext = ExtensionExportacionInforme(indice);
    if (ext.isEmpty())
        return {};
    return {{QString::fromLatin1(descripciones[indice]), QStringLiteral("*") + ext}};
}

QString vppConExtension(const QString& fichero, const QString& ext)
{
    const QFileInfo fi(fichero);
    // Only the last suffix is replaced: with ".pdf", "ronda.norte.txt" becomes "ronda.norte.pdf"
    // and "ronda" becomes "ronda.pdf".
    const QString base = fi.suffix().isEmpty() ? fi.fileName() : fi.completeBaseName();
    return fi.path() + QLatin1Char('/') + base + ext;
}

}  // namespace

void PonerLogoPerfilInforme(TMotorInforme& informe, QSqlDatabase db, bool korsec, int perfil, int perfilActual)
{
    TElementoInforme* e = ElementoLogoInforme(informe.descripcion());
    if (!e)
        return;
    AplicarLogoElemento(*e, LeerLogoPerfil(db, korsec, perfil, perfilActual));
    e->etiqueta = perfil;
    // A report not laid out yet only gets its logo here; generating it is left to the caller.
    if (informe.completo())
        informe.generar();
}

int PerfilLogoInforme(const TMotorInforme& informe)
{
    // ElementoLogoInforme takes a description that is not const; here the element it finds is only
    // read.
    const TElementoInforme* e = ElementoLogoInforme(const_cast<TDescripcionInforme&>(informe.descripcion()));
    return e ? e->etiqueta : -1;
}

TPrevFormPerfiles::TPrevFormPerfiles(TMotorInforme* informe, bool korsec, QWidget* parent)
    : TPrevForm(informe, parent), korsec_(korsec)
{
    Panel_logo->show();
    BPerfil->setEnabled(korsec_);
    combo_perfil->setMinimumWidth(200);
    combo_perfil->setMaxVisibleItems(6);
    connect(BPerfil, &QPushButton::clicked, this, &TPrevFormPerfiles::MostrarPerfiles);
    connect(combo_perfil, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        if (i >= 0)
            ElegirPerfil(combo_perfil->itemData(i).toInt());
    });
}

int TPrevFormPerfiles::PerfilInforme() const { return informe() ? PerfilLogoInforme(*informe()) : -1; }

void TPrevFormPerfiles::MostrarPerfiles()
{
    if (!korsec_ || !informe())
        return;
    bool antiguo = false;
    const TElementoInforme* e = ElementoLogoInforme(informe()->descripcion(), &antiguo);
    if (antiguo)
        AlertaProgramacion(QStringLiteral("Queda componente QRImage1 en ") + informe()->descripcion().titulo);
    // Clearing and refilling change the current index; the combo's signals stay blocked until this
    // method returns.
    QSignalBlocker bloqueo(combo_perfil);
    combo_perfil->clear();
    try {
        QSqlQuery q = Ejecutar(ConexionLogos(), QStringLiteral("select code, name from compprofs order by name"));
        while (Siguiente(q))
            combo_perfil->addItem(TextoBD(q.value(1)), q.value(0).toInt());
    } catch (const ErrorBaseDatos& x) {
        AlertaProgramacion(QStringLiteral("Error en BPerfilClick:\r") + x.texto());
    }
    // A negative etiqueta stands for the current profile. When the code is not in the list,
    // findData gives -1 and nothing is selected.
    const int actual = e && e->etiqueta >= 0 ? e->etiqueta : PerfilActual();
    combo_perfil->setCurrentIndex(combo_perfil->findData(actual));
    combo_perfil->showPopup();
}

void TPrevFormPerfiles::ElegirPerfil(int codigo)
{
    if (!informe())
        return;
    TElementoInforme* e = ElementoLogoInforme(informe()->descripcion());
    if (!e || e->etiqueta == codigo)
        return;
    auto* aviso = new gestor::TFormAviso(this);
    aviso->Setmens(QStringLiteral("Regenerating report ...\rPlease wait."));
    PonerLogoPerfilInforme(*informe(), ConexionLogos(), korsec_, codigo, PerfilActual());
    // PonerLogoPerfilInforme lays out again only a complete report, so one that is not complete is
    // generated here.
    if (!informe()->completo())
        informe()->generar();
    Generar();
    QRPreview1->setPagina(1);
    QRPreview1->setZoom(QRPreview1->zoomAncho());
    Label_zoom->setText(QString::number(QRPreview1->zoom()) + QLatin1Char('%'));
    delete aviso;
}

void TPrevFormPerfiles::Exportar(int indice, bool email)
{
    if (!informe() || !informe()->completo())
        return;
    const QString ext = ExtensionExportacionInforme(indice);
    if (ext.isEmpty())
        return;
    QString fichero;
    for (;;) {
        DialogoGuardarFichero(this, QStringLiteral("Fichero de destino"), dir_export, fichero, {}, vppFiltro(indice));
        if (fichero.isEmpty())
            return;
        fichero = vppConExtension(fichero, ext);
        // The name is checked with its forced extension, since that is the file to be written:
        // typing "a.txt" for a PDF asks about "a.pdf".
        if (!QFileInfo::exists(fichero))
            break;
        const int r = MostrarMensaje(textoSobrescribir, 1, 4);
        if (r == RespuestaMensaje::Si)
            break;
        if (r != RespuestaMensaje::No)
            return;
    }
    // Whatever fails while exporting or mailing stays here: the preview goes on.
    try {
        ExportarInformeFichero(*informe(), indice, fichero);
        if (!QFileInfo::exists(fichero)) {
            MostrarMensaje(QStringLiteral("No existe el fichero a adjuntar: \r%1").arg(fichero), 3, 0);
            return;
        }
        if (!email) {
            AbrirDocumento(fichero);
            return;
        }
        QString direccion;
        if (!PedirDestinatario(direccion, QStringLiteral("La dirección de email introducida no es correcta.")))
            return;
        direccion = direccion.trimmed();
        QString motivo;
        if (EnviarFicheroExportado(direccion, fichero, motivo))
            MostrarMensaje(textoEnviado, 0, 0);
        else
            MostrarMensaje(QStringLiteral("No se ha podido enviar el email a %1. Motivo: %2").arg(direccion, motivo), 3, 0);
        // In e-mail mode the file served only as the attachment, so it goes whether or not the
        // mail was sent.
        QFile::remove(fichero);
    } catch (...) {
    }
}
