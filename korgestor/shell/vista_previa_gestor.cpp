#include "korgestor/shell/vista_previa_gestor.h"

#include "korgestor/shell/arranque_gestor.h"
#include "korgestor/shell/bd_gestor.h"
#include "korgestor/shell/correo_gestor.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/dialogos_ficheros.h"
#include "shared/dialogos_gestor.h"
#include "shared/emails.h"
#include "shared/estado.h"
#include "shared/informe.h"
#include "shared/lanzador.h"
#include "shared/logo_perfil.h"
#include "shared/mensajes.h"
#include "shared/soporte_sistema.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>

namespace gestor {

namespace {

bool vpgBrenvia()
{
    return instalacion.tipodatos == kKorsecGestor;
}

// Filters of the export list, in its order.
FiltroFicheros vpgFiltro(int indice)
{
    static const char* const descripciones[] = {"PDF files", "Excel files", "Text files", "HTML files", "Word files"};
    const QString ext = ExtensionExportacionInforme(indice);
    if (ext.isEmpty())
        return {};
    return {{QString::fromLatin1(descripciones[indice]), QStringLiteral("*") + ext}};
}

QString vpgConExtension(const QString& fichero, const QString& ext)
{
    const QFileInfo fi(fichero);
    const QString base = fi.suffix().isEmpty() ? fi.fileName() : fi.completeBaseName();
    return fi.path() + QLatin1Char('/') + base + ext;
}

}  // namespace

void PonerLogoInforme(TMotorInforme& informe, int perfil)
{
    bool antiguo = false;
    TElementoInforme* e = ElementoLogoInforme(informe.descripcion(), &antiguo);
    if (!e)
        return;
    const bool korsec = vpgBrenvia();
    const LogoPerfil logo = LeerLogoPerfil(DATA(), korsec, perfil, korsec && perfil < 0 ? LeerLogoActual() : 0);
    AplicarLogoElemento(*e, logo);
    e->etiqueta = perfil;
    if (informe.completo())
        informe.generar();
}

void PreviewModal(TMotorInforme& informe, QWidget* propietario)
{
    int perfil = -1;
    if (TElementoInforme* e = ElementoLogoInforme(informe.descripcion()))
        perfil = e->etiqueta;
    PonerLogoInforme(informe, perfil);
    TPrevFormGestor f(&informe, propietario);
    ServicioDialogos::actual().ejecutar(f);
}

TPrevFormGestor::TPrevFormGestor(TMotorInforme* informe, QWidget* parent) : TPrevForm(informe, parent)
{
    Panel_logo->show();
    BPerfil->setEnabled(vpgBrenvia());
    combo_perfil->setMinimumWidth(200);
    combo_perfil->setMaxVisibleItems(6);
    connect(BPerfil, &QPushButton::clicked, this, &TPrevFormGestor::MostrarPerfiles);
    connect(combo_perfil, qOverload<int>(&QComboBox::activated), this, [this](int i) {
        if (i >= 0)
            ElegirPerfil(combo_perfil->itemData(i).toInt());
    });
}

int TPrevFormGestor::PerfilInforme() const
{
    if (!informe())
        return -1;
    const TElementoInforme* e = ElementoLogoInforme(informe()->descripcion());
    return e ? e->etiqueta : -1;
}

void TPrevFormGestor::MostrarPerfiles()
{
    if (!vpgBrenvia() || !informe())
        return;
    bool antiguo = false;
    const TElementoInforme* e = ElementoLogoInforme(informe()->descripcion(), &antiguo);
    if (antiguo)
        AlertaProgramacion(QStringLiteral("Queda componente QRImage1 en ") + informe()->descripcion().titulo);
    QSignalBlocker bloqueo(combo_perfil);
    combo_perfil->clear();
    try {
        QSqlQuery q = Ejecutar(DATA(), QStringLiteral("select code, name from compprofs order by name"));
        while (q.next())
            combo_perfil->addItem(TextoBD(q.value(1)), q.value(0).toInt());
    } catch (const ErrorBaseDatos& x) {
        AlertaProgramacion(QStringLiteral("Error en BPerfilClick:\r") + x.texto());
    }
    const int actual = e && e->etiqueta >= 0 ? e->etiqueta : LeerLogoActual();
    combo_perfil->setCurrentIndex(combo_perfil->findData(actual));
    combo_perfil->showPopup();
}

void TPrevFormGestor::ElegirPerfil(int codigo)
{
    if (!informe())
        return;
    TElementoInforme* e = ElementoLogoInforme(informe()->descripcion());
    if (!e || e->etiqueta == codigo)
        return;
    auto* aviso = new TFormAviso(this);
    aviso->Setmens(QStringLiteral("Regenerating report ...\rPlease wait."));
    PonerLogoInforme(*informe(), codigo);
    if (!informe()->completo())
        informe()->generar();
    Generar();
    QRPreview1->setPagina(1);
    QRPreview1->setZoom(QRPreview1->zoomAncho());
    Label_zoom->setText(QString::number(QRPreview1->zoom()) + QLatin1Char('%'));
    delete aviso;
}

void TPrevFormGestor::Exportar(int indice, bool email)
{
    if (!informe() || !informe()->completo())
        return;
    const QString ext = ExtensionExportacionInforme(indice);
    if (ext.isEmpty())
        return;
    QString fichero;
    for (;;) {
        DialogoGuardarFichero(this, QStringLiteral("Fichero de destino"), dir_export, fichero, {}, vpgFiltro(indice));
        if (fichero.isEmpty())
            return;
        fichero = vpgConExtension(fichero, ext);
        if (!QFileInfo::exists(fichero))
            break;
        const int r = MostrarMensaje(QStringLiteral("El fichero ya existe.\r\n¿Desea sobrescribirlo?"), 1, 2);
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
        const bool enviado = EnviarEmail(direccion.trimmed(), QStringLiteral("Fichero exportado de Korvanel ") + titulo_aplicacion,
                                         QStringLiteral("Estimado cliente.\r\nAdjunto a este correo le envío el informe solicitado.\r\n"),
                                         fichero);
        if (enviado)
            MostrarMensaje(QStringLiteral("Email enviado."), 0, 0);
        else
            MostrarMensaje(QStringLiteral("No se ha podido enviar el email a %1. Motivo: ").arg(direccion.trimmed()), 3, 0);
        QFile::remove(fichero);
    } catch (...) {
    }
}

}  // namespace gestor
