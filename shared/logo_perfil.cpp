/*
 * Finds the company logo and fits it into a report. LeerLogoPerfil turns a database row into a
 * LogoPerfil, ElementoLogoInforme finds the element meant for it, and AplicarLogoElemento writes
 * the one into the other. Element sizes are in millimetres, while CajaProporcionalLogo does the
 * fitting in whole pixels.
 */
#include "shared/logo_perfil.h"

#include "shared/bd.h"
#include "shared/estilo.h"
#include "shared/informe.h"

#include <QSqlQuery>

#include <cmath>

namespace {

QImage lpLogoDefecto()
{
    return ImagenLibreria(QStringLiteral("logokor")).toImage();
}

constexpr qreal kLpPixelesMm = 96.0 / 25.4;

}  // namespace

// porDefecto stays true until a picture has been decoded, so a missing row, a null logo,
// unreadable bytes and an ErrorBaseDatos all end in the same fallback below.
LogoPerfil LeerLogoPerfil(QSqlDatabase db, bool korsec, int perfil, int perfilActual, bool centrarDefecto)
{
    LogoPerfil r;
    try {
        QSqlQuery q = korsec ? Ejecutar(db, QStringLiteral("select logo, logosett from compprofs where code = ?"),
                                        {perfil >= 0 ? perfil : perfilActual})
                             : Ejecutar(db, QStringLiteral("select logo, logosett from configqx"));
        if (Siguiente(q) && !q.value(0).isNull()) {
            const QImage img = QImage::fromData(q.value(0).toByteArray());
            if (!img.isNull()) {
                const int s = q.value(1).toInt();
                r.imagen = img;
                r.centrar = s & kLogoCentrar;
                r.estirar = s & kLogoEstirar;
                r.proporcional = s & kLogoProporcional;
                r.porDefecto = false;
            }
        }
    } catch (const ErrorBaseDatos&) {
        // A logo that cannot be read leaves the default one: the report goes out all the same.
    }
    if (r.porDefecto) {
        r.imagen = lpLogoDefecto();
        r.centrar = centrarDefecto;
        r.estirar = false;
        r.proporcional = true;
    }
    return r;
}

QSize CajaProporcionalLogo(const QSize& imagen, const QSize& caja, bool soloSiMayor, bool* cambiado)
{
    if (cambiado)
        *cambiado = false;
    if (imagen.isEmpty() || caja.isEmpty())
        return caja;
    // A 200 x 100 picture in a 100 x 100 box gives rw = 2 and rh = 1, so the height becomes 100 /
    // 200 * 100 = 50.
    const double rw = double(imagen.width()) / caja.width();
    const double rh = double(imagen.height()) / caja.height();
    if (rw == rh || (soloSiMayor && rw <= 1 && rh <= 1))
        return caja;
    QSize r = caja;
    if (rw > rh)
        r.setHeight(int(double(imagen.height()) / imagen.width() * caja.width()));
    else
        r.setWidth(int(double(imagen.width()) / imagen.height() * caja.height()));
    if (cambiado)
        *cambiado = true;
    return r;
}

void AplicarLogoElemento(TElementoInforme& e, const LogoPerfil& logo)
{
    // The designed size is remembered on the first call, so a second logo is not fitted into a box
    // already shrunk for the first.
    if (!e.tamanoDiseno.isValid() || e.tamanoDiseno.isEmpty())
        e.tamanoDiseno = e.rect.size();
    e.rect.setSize(e.tamanoDiseno);
    e.imagen = logo.imagen;
    e.centrar = logo.centrar;
    e.estirar = logo.estirar;
    if (logo.imagen.isNull() || !logo.proporcional)
        return;
    const QSize caja(qRound(e.tamanoDiseno.width() * kLpPixelesMm), qRound(e.tamanoDiseno.height() * kLpPixelesMm));
    bool cambiado = false;
    const QSize nueva = CajaProporcionalLogo(logo.imagen.size(), caja, true, &cambiado);
    if (cambiado) {
        // The pixel ratio is carried back to millimetres. An empty box leaves cambiado false, so
        // neither division here meets a zero.
        e.rect.setSize(QSizeF(e.tamanoDiseno.width() * nueva.width() / caja.width(),
                              e.tamanoDiseno.height() * nueva.height() / caja.height()));
        e.estirar = true;
    }
}

TElementoInforme* ElementoLogoInforme(TDescripcionInforme& informe, bool* antiguo)
{
    if (antiguo)
        *antiguo = false;
    // The name is the outer loop, so a qrlogo in the last band wins over a QRImage1 in the first.
    for (const QString& nombre : {QStringLiteral("qrlogo"), QStringLiteral("QRImage1")}) {
        for (TBandaInforme& b : informe.bandas)
            for (TElementoInforme& e : b.elementos)
                if (e.tipo == TipoElemento::Imagen && e.nombre.compare(nombre, Qt::CaseInsensitive) == 0) {
                    if (antiguo)
                        *antiguo = nombre == QLatin1String("QRImage1");
                    return &e;
                }
    }
    return nullptr;
}
