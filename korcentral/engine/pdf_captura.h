#pragma once
// The printed list of the readings of one capture file, written straight to
// a PDF file (QPainter on QPdfWriter, no widget), so that the capture thread
// builds it on its own: page header with the logo, title, printing time, page
// number and "CENTRO DE CONTROL"; the reader line; a header per client group
// (or one for all), one line per reading, the group's count and the total.
#include "korcentral/engine/ficheros_captura_central.h"

#include <QImage>
#include <QString>

#include <vector>

namespace central {

// The capture-file report of a "pdf" forward: filled by the capture thread,
// exported, dropped.
struct TFormPDFCAP {
    QString titulo;               // "Listado de puntos capturados:"
    QString subtitulo;            // "Lector: n (name) dd/mm/yyyy"
    bool agruparPorCliente = false;
    QImage logo;                  // null: none

    // Writes the report to `NombreFicheroPdf` unless the file exists
    // already; up to three tries. True when the file exists afterwards;
    // `error` gets the last failure's text.
    bool ExportarPDF(const QString& NombreFicheroPdf, const std::vector<RegistroCaptura>& lecturas, QString& error) const;
};

// The subtitle of a reader's report on a date.
QString SubtituloInformeCaptura(const TLector& lector, const QDate& hoy);

}  // namespace central
