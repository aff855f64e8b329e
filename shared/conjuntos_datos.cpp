#include "shared/conjuntos_datos.h"

#include "shared/bd.h"
#include "shared/mensajes.h"

#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

TConjuntoDatos::TConjuntoDatos(QObject* parent, const QString& sql, const QString& conexion)
    : QSqlQueryModel(parent), sql_(sql), conexion_(conexion.isEmpty() ? kConexionPrincipal : conexion)
{
}

void TConjuntoDatos::abrir()
{
    QSqlDatabase db = QSqlDatabase::database(conexion_, false);
    // Read whole in a transaction that ends here: the model keeps the rows,
    // and a form left open holds no transaction in the engine (an open one
    // would keep every program's old record versions from being cleaned).
    activo_ = false;
    registro_ = -1;
    try {
        Transaccion t(db);
        setQuery(Ejecutar(db, sql_, parametros_, false));
        LeerFilasModelo(*this);
        t.confirmar();
    } catch (...) {
        clear();
        throw;
    }
    activo_ = true;
    registro_ = rowCount() > 0 ? 0 : -1;
}

void TConjuntoDatos::cerrar()
{
    clear();
    activo_ = false;
    registro_ = -1;
}

bool TConjuntoDatos::irA(int fila)
{
    if (!activo_ || fila < 0 || fila >= rowCount())
        return false;
    registro_ = fila;
    return true;
}

bool TConjuntoDatos::buscar(const QString& nombre, const QVariant& valor)
{
    const int c = record().indexOf(nombre);
    if (c < 0)
        return false;
    for (int f = 0; f < rowCount(); ++f)
        if (data(index(f, c)) == valor)
            return irA(f);
    return false;
}

bool TConjuntoDatos::tieneCampo(const QString& nombre) const { return record().indexOf(nombre) >= 0; }

QVariant TConjuntoDatos::campo(const QString& nombre) const
{
    const int c = record().indexOf(nombre);
    if (c < 0 || registro_ < 0)
        return {};
    return data(index(registro_, c));
}

int TConjuntoMemoria::indiceCampo(const QString& nombre) const
{
    for (int i = 0; i < campos.size(); ++i)
        if (campos[i].nombre.compare(nombre, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

void LeerFilasModelo(QSqlQueryModel& modelo)
{
    try {
        while (modelo.canFetchMore())
            modelo.fetchMore();
        ComprobarLectura(modelo.query());
        const QSqlError e = modelo.lastError();
        if (e.isValid() && e.type() != QSqlError::NoError)
            throw ErrorBaseDatos(TextoErrorSQL(e));
    } catch (...) {
        modelo.clear();
        throw;
    }
}

void AbrirDataSets(QObject* formulario)
{
    for (TConjuntoDatos* c : formulario->findChildren<TConjuntoDatos*>()) {
        try {
            if (!c->activo())
                c->abrir();
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en AbrirDataSets:\r") + QString::fromUtf8(e.what()));
        }
    }
}

void ReabrirDataSets(QObject* formulario)
{
    for (TConjuntoDatos* c : formulario->findChildren<TConjuntoDatos*>()) {
        try {
            if (!c->activo()) {
                c->abrir();
                continue;
            }
            // Back on the record the user was on, when it still exists.
            const QString clave = c->record().count() > 0 ? c->record().fieldName(0) : QString();
            const QVariant valor = clave.isEmpty() ? QVariant() : c->campo(clave);
            c->cerrar();
            c->abrir();
            if (valor.isValid())
                c->buscar(clave, valor);
        } catch (const std::exception& e) {
            AlertaProgramacion(QStringLiteral("Error en ReabrirDataSets:\r") + QString::fromUtf8(e.what()));
        }
    }
}

void CerrarDataSet(TConjuntoDatos* conjunto)
{
    try {
        if (conjunto && conjunto->activo())
            conjunto->cerrar();
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en cierre de ") + conjunto->objectName() + QStringLiteral(":\r") + QString::fromUtf8(e.what()));
    }
}

void CerrarDataSets(QObject* formulario)
{
    QStringList abiertos;
    for (TConjuntoDatos* c : formulario->findChildren<TConjuntoDatos*>()) {
        CerrarDataSet(c);
        if (c->activo())
            abiertos << c->objectName() + QStringLiteral(" no se ha podido cerrar.");
    }
    for (TConjuntoMemoria* m : formulario->findChildren<TConjuntoMemoria*>()) {
        m->cerrar();
        if (m->activo())
            abiertos << m->objectName() + QStringLiteral(" no se ha podido cerrar.");
    }
    if (!abiertos.isEmpty() && EsModoDesarrollo())
        AlertaProgramacion(QStringLiteral("DataSets abiertos en ") + formulario->objectName() + QStringLiteral(":\r\r") + abiertos.join(QLatin1Char('\r')));
}

void PrepararDataSetLecturas(TConjuntoMemoria& conjunto)
{
    conjunto.cerrar();
    conjunto.campos.clear();
    QSqlQuery q = Ejecutar(ConexionPrincipal(), QStringLiteral("select first 0 *\nfrom hcaps"));
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i) {
        const QSqlField f = r.field(i);
        conjunto.campos.append({f.name().toLower(), f.metaType(), f.length(), f.requiredStatus() == QSqlField::Required});
    }
    conjunto.crear();
}
