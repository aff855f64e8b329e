#pragma once
// Datasets of the forms: a query on a connection that a form owns, opened,
// reopened and closed together with the form's other datasets, and in-memory
// datasets shaped after a table.
#include <QList>
#include <QMetaType>
#include <QSqlQueryModel>
#include <QString>
#include <QVariant>

class QObject;

// A query dataset with a current record.
class TConjuntoDatos : public QSqlQueryModel {
    Q_OBJECT
public:
    explicit TConjuntoDatos(QObject* parent = nullptr, const QString& sql = {}, const QString& conexion = {});

    void setSql(const QString& sql) { sql_ = sql; }
    const QString& sql() const { return sql_; }
    void setParametros(const QVariantList& p) { parametros_ = p; }
    // Column whose value identifies a record (the first one when empty).
    void setCampoClave(const QString& campo) { campoClave_ = campo; }

    void abrir();               // throws ErrorBaseDatos
    void cerrar();
    bool activo() const { return activo_; }

    int registro() const { return registro_; }   // -1 when there is none
    bool irA(int fila);
    bool buscar(const QString& campo, const QVariant& valor);
    QVariant campo(const QString& nombre) const;
    bool tieneCampo(const QString& nombre) const;

private:
    QString sql_;
    QString conexion_;
    QVariantList parametros_;
    QString campoClave_;
    bool activo_ = false;
    int registro_ = -1;
};

struct DefinicionCampo {
    QString nombre;
    QMetaType tipo;
    int tamano = 0;
    bool requerido = false;
};

// A dataset held in memory, with typed fields and rows.
class TConjuntoMemoria : public QObject {
    Q_OBJECT
public:
    explicit TConjuntoMemoria(QObject* parent = nullptr) : QObject(parent) {}
    QList<DefinicionCampo> campos;
    QList<QVariantList> filas;
    void crear() { filas.clear(); activo_ = true; }
    void cerrar() { activo_ = false; }
    bool activo() const { return activo_; }
    int indiceCampo(const QString& nombre) const;

private:
    bool activo_ = false;
};

// Reads a data model's rows to their end; every read of rows into a model
// goes through here. A model stops at a row the database fails to fetch as
// if its rows had ended, and keeps the error in its query, where its own
// lastError() never shows it: this throws that error (ErrorBaseDatos)
// instead, and a statement the model could not run, and leaves the model
// empty then, so that a model holds all its rows or none.
void LeerFilasModelo(QSqlQueryModel& modelo);

void AbrirDataSets(QObject* formulario);
void ReabrirDataSets(QObject* formulario);
void CerrarDataSet(TConjuntoDatos* conjunto);
void CerrarDataSets(QObject* formulario);
// Gives the in-memory dataset the columns of the readings table, empty.
void PrepararDataSetLecturas(TConjuntoMemoria& conjunto);
