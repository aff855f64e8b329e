#pragma once
// Printing a list of text lines without a report form (service summaries,
// observations, lists of events): the printer the user picks, a page header
// with the company logo, the program's title, the date and time and a
// heading, and a foot with a line of text and the page number.
#include "shared/logo_perfil.h"

#include <QSize>
#include <QString>
#include <QStringList>

#include <functional>

class QPrinter;

// What differs between the programs that print lists.
struct DisenoImpresionTexto {
    QString avisoSinImpresoras;     // the warning when no printer is installed
    QSize cajaLogo{110, 90};        // the logo's box in screen pixels
    std::function<LogoPerfil()> leerLogo;   // the logo, read once the user chose the printer
    QString pie;                    // the foot's text at the left
    QString tituloTrabajo;          // the job's name in the printer queue; empty = the heading
};

// Whether a printer is installed; tests replace it.
extern std::function<bool()> HayImpresorasInstaladas;

// Prints the lines under `encabezado` (also the job's name unless the
// design names it). No printer: the
// warning and nothing else; no lines or a cancelled print dialog (run through
// the dialog service): nothing. A job that began is always ended.
void ImprimirTexto(const QString& encabezado, const QStringList& lineas, const DisenoImpresionTexto& diseno);

// The same on a printer already chosen (what follows the print dialog).
void ImprimirTextoEn(QPrinter& impresora, const QString& encabezado, const QStringList& lineas,
                     const DisenoImpresionTexto& diseno);
