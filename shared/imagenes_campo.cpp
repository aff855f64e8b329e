/*
 * Moves pictures between blob columns and QImage. Reading decodes the current record's bytes;
 * writing goes from file to QImage, to an optional reduced copy, to JPEG bytes, and ends in one
 * update inside a transaction. The file version just decodes and hands over to GrabarImagenTabla,
 * which does the database work and answers false on failure.
 */
#include "shared/imagenes_campo.h"

#include "shared/bd.h"
#include "shared/conjuntos_datos.h"
#include "shared/mensajes.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>

#include <cmath>

QSize AjustarProporcional(const QSize& tamano, int anchoMaximo, int altoMaximo)
{
    if (anchoMaximo <= 0 || altoMaximo <= 0 || tamano.isEmpty())
        return tamano;
    // The side with the larger ratio decides: 400x300 into 100x100 gives 4 and 3, so the result is
    // 100x75. Small pictures grow too: 50x25 becomes 100x50.
    const double rw = tamano.width() / double(anchoMaximo);
    const double rh = tamano.height() / double(altoMaximo);
    if (rw > rh)
        return {anchoMaximo, int(std::lround(tamano.height() / rw))};
    return {int(std::lround(tamano.width() / rh)), altoMaximo};
}

void CargarImagenCampo(const TConjuntoDatos& conjunto, const QString& campo, QImage& imagen)
{
    // Emptied first, so every early return leaves no picture from an earlier record.
    imagen = QImage();
    if (conjunto.registro() < 0 || !conjunto.tieneCampo(campo))
        return;
    const QVariant v = conjunto.campo(campo);
    if (v.isNull())
        return;
    const QByteArray datos = v.toByteArray();
    if (datos.isEmpty())
        return;
    if (!imagen.loadFromData(datos, "JPEG"))
        imagen = QImage();
}

bool GrabarImagenTabla(const QString& tabla, const QString& campo, const QImage& imagen, bool escalar, int anchoMaximo,
                       int altoMaximo, const QString& condicion, const QVariantList& valores)
{
    // Names cannot be bound as values and go into the SQL text itself, hence the check before any
    // other work.
    static const QRegularExpression identificador(QStringLiteral("^[A-Za-z_][A-Za-z0-9_$]*$"));
    if (!identificador.match(tabla).hasMatch() || !identificador.match(campo).hasMatch())
        return false;
    QImage img = imagen;
    // Tested here because AjustarProporcional would enlarge a picture that already fits.
    if (escalar && (img.width() > anchoMaximo || img.height() > altoMaximo))
        img = img.scaled(AjustarProporcional(img.size(), anchoMaximo, altoMaximo), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray jpeg;
    QBuffer b(&jpeg);
    b.open(QIODevice::WriteOnly);
    // A null picture fails to save, so it stops before the update.
    if (!img.convertToFormat(QImage::Format_RGB32).save(&b, "JPEG"))
        return false;
    QString sql = QStringLiteral("update %1 set %2 = ?").arg(tabla, campo);
    if (!condicion.isEmpty())
        sql += QStringLiteral(" where ") + condicion;
    // The picture takes the first placeholder; the condition's values follow in order.
    QVariantList todos{jpeg};
    todos += valores;
    try {
        QSqlDatabase db = ConexionPrincipal();
        Transaccion t(db);
        Ejecutar(db, sql, todos);
        t.confirmar();
        return true;
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en GrabarImagenTabla:\r") + QString::fromUtf8(e.what()));
        return false;
    }
}

bool GrabarFicheroImagenCampo(const QString& tabla, const QString& campo, const QString& fichero, bool escalar, int anchoMaximo,
                              int altoMaximo, const QString& condicion, const QVariantList& valores)
{
    // QFileInfo gives 0 for a missing file as well as an empty one.
    if (QFileInfo(fichero).size() == 0)
        return false;
    const QString ext = QFileInfo(fichero).suffix().toLower();
    QImageReader lector(fichero, ext == QLatin1String("bmp") ? "BMP" : ext == QLatin1String("gif") ? "GIF" : "JPEG");
    const QImage img = lector.read();
    if (img.isNull()) {
        MostrarMensaje(QStringLiteral("No se ha podido cargar la imagen.\rMotivo: %1\r\rEl formato no es compatible o la imagen es demasiado grande.")
                           .arg(lector.errorString()),
                       3, 0);
        return false;
    }
    return GrabarImagenTabla(tabla, campo, img, escalar, anchoMaximo, altoMaximo, condicion, valores);
}
