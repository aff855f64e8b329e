#include "kormant/presence/lector_filas_hilo.h"

#include "shared/espera_bloqueos.h"

namespace lector_filas_hilo {

QString NombreConexionLector()
{
    static std::atomic<int> contador{0};
    return QStringLiteral("lector-filas-%1").arg(contador.fetch_add(1));
}

std::optional<QString> EjecutarConsultaLector(QSqlQuery& q, const QString& sql, const QVariantList& valores)
{
    q.setForwardOnly(true);
    bool preparada = false;
    {
        // The procedures only read, and the query stays open for the whole
        // walk: the transaction the driver starts for it is a reader's, which
        // holds back nothing on the server however long the walk takes.
        const InicioLectura lectura;
        preparada = q.prepare(sql);
    }
    if (!preparada)
        return TextoErrorSQL(q.lastError());
    for (int i = 0; i < valores.size(); ++i)
        q.bindValue(i, valores.at(i));
    if (!q.exec())
        return TextoErrorSQL(q.lastError());
    return std::nullopt;
}

}  // namespace lector_filas_hilo
