#pragma once
// The two printed lists of the reader screens: the installation's readers
// ("Lectores"), and the readers of one capture with the days each holds
// ("Informe de lectores capturados").
#include "shared/estilo.h"
#include "shared/informe.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>

class QWidget;

struct FilaListaLectores {
    QString series;
    int code = 0;
    QString name, readertype, version;
    QDateTime lastcap;
};
// The readers of the table by name, or by number; throws ErrorBaseDatos.
QList<FilaListaLectores> LeerListaLectores(QSqlDatabase db, bool porNumero);
TDescripcionInforme DescripcionListaLectores(const QList<FilaListaLectores>& filas, const LogoConfiguracion& logo,
                                             const QDateTime& fechaImpresion = {});
// Previews the list modally, in the order of the readers window.
void ImprimirListaLectores(bool porNumero, QWidget* propietario);

struct LectorCapturado {
    int numero = 0;
    QString nombre;
    int lecturas = 0;
    QDateTime desde, hasta;
    QList<QDate> dias;   // the calendar days with readings, in order
};
// The readers of the capture session with their days; throws ErrorBaseDatos.
QList<LectorCapturado> LeerLectoresCaptura(QSqlDatabase db, qint64 capid);
TDescripcionInforme DescripcionLectoresCaptura(const QList<LectorCapturado>& lectores, const LogoConfiguracion& logo,
                                               const QDateTime& fechaImpresion = {});
// Previews the report of the session's readers modally.
void ImprimirLectoresCaptura(qint64 capid, QWidget* propietario);
