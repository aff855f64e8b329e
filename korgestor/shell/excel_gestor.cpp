/*
 * Fills in the shared export's options and runs it; the dataset overloads wrap their argument in a
 * reader and end in the LectorConjunto one.
 */
#include "korgestor/shell/excel_gestor.h"

#include "shared/exportar_excel.h"
#include "shared/exportar_texto.h"

namespace gestor {

QString FormatoExcel(QMetaType tipo, const QString& nombreCampo)
{
    // Only a plain QDate matches; a QDateTime column has another type id and takes the shared
    // format.
    if (tipo.id() == QMetaType::QDate)
        return QStringLiteral("dd/mm/yyyy, ddd");
    return FormatoColumnaExcel(tipo, nombreCampo);
}

QString EnviarAExcelGestor(LectorConjunto& conjunto, const QString& titulo, const QString& fichero)
{
    VarianteExcel v;
    v.filasHoja = kFilasHojaExcelGestor;
    v.formato = FormatoExcel;
    v.alertas = false;
    v.sinExcel = QStringLiteral("Excel no está instalado en este equipo.");
    return EnviarAExcel(conjunto, titulo, v, fichero);
}

QString EnviarAExcelGestor(TConjuntoDatos& conjunto, const QString& titulo, const QString& fichero)
{
    // The reader is a local, valid only until this call returns.
    LectorConjuntoDatos l(conjunto);
    return EnviarAExcelGestor(l, titulo, fichero);
}

QString EnviarAExcelGestor(TConjuntoMemoria& conjunto, const QString& titulo, const QString& fichero)
{
    LectorConjuntoMemoria l(conjunto);
    return EnviarAExcelGestor(l, titulo, fichero);
}

}  // namespace gestor
