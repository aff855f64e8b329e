#pragma once
// Whether every text of a laid-out report prints whole: each text element
// of every band placed on every page fits its rectangle (one line, or its
// wrapped lines for a multi-line element), no two texts of a band overlap,
// and everything lies within the printed width. The answer lists what is cut.
#include "shared/informe.h"

#include <QStringList>

namespace prueba_informe {

inline QStringList TextosCortados(const TMotorInforme& m)
{
    QStringList r;
    const qreal ancho = m.descripcion().areaImpresion().width();
    for (int p = 1; p <= m.paginas(); ++p)
        for (const TBandaColocada& bc : m.pagina(p).bandas) {
            QList<const TElementoInforme*> textos;
            for (const TElementoInforme& e : bc.banda.elementos) {
                if (!e.visible || e.tipo == TipoElemento::Imagen || e.tipo == TipoElemento::Linea)
                    continue;
                QString t = e.texto;
                if (e.tipo == TipoElemento::NumeroPagina)
                    t = e.formato.isEmpty() ? QString::number(p) : QString(e.formato).replace(QStringLiteral("%1"), QString::number(p)).replace(QStringLiteral("%2"), QString::number(m.paginas()));
                if (t.trimmed().isEmpty())
                    continue;
                textos << &e;
                const QString quien = QStringLiteral("p%1 %2 %3 \"%4\"").arg(p).arg(bc.banda.nombre, e.nombre, t);
                if (e.rect.right() > ancho + 0.01)
                    r << quien + QStringLiteral(" sale de la página");
                if (e.variasLineas) {
                    const qreal alto = LineasTextoInforme(t, e.fuente, e.rect.width()) * AltoLineaInforme(e.fuente);
                    if (alto > e.rect.height() + 0.3)
                        r << quien + QStringLiteral(" (alto %1 > %2)").arg(alto).arg(e.rect.height());
                } else {
                    qreal w = 0;
                    for (const QString& l : t.split(QLatin1Char('\n')))
                        w = qMax(w, AnchoTextoInforme(l, e.fuente));
                    if (t.contains(QLatin1Char('\n')))
                        r << quien + QStringLiteral(" (salto de línea en una sola línea)");
                    if (w > e.rect.width() + 0.1)
                        r << quien + QStringLiteral(" (ancho %1 > %2)").arg(w).arg(e.rect.width());
                }
            }
            for (int i = 0; i < textos.size(); ++i)
                for (int j = i + 1; j < textos.size(); ++j) {
                    const QRectF x = textos[i]->rect.intersected(textos[j]->rect);
                    if (x.width() > 0.05 && x.height() > 0.05)
                        r << QStringLiteral("p%1 %2: %3 pisa %4").arg(p).arg(bc.banda.nombre, textos[i]->nombre, textos[j]->nombre);
                }
        }
    return r;
}

}  // namespace prueba_informe
