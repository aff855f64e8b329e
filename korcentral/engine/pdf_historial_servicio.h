#pragma once
// The service-history report (`TFormPDF`): for one or more service days of
// `br_hist`, a group per day with its first and last control and every
// contact event received during the service, written straight to a PDF
// file (QPainter on QPdfWriter, no widget). The worker thread that builds
// it creates it, runs its query and its logo query on its own connection and
// frees it within one call; the caller decides the rows (a condition with
// bound values), the title and the file.
#include <QDate>
#include <QDateTime>
#include <QImage>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>

#include <vector>

namespace central {

struct AjustesCentral;

// The folder both report senders write to, each keeping its own copy (the
// window's `dir_export` is the window's): the capture folder's Export/, the
// one folder the e-mail thread attaches from. Created with its parents when
// missing; false when it still is not a folder (`carpeta` gets it anyway).
bool CarpetaExportInformes(const AjustesCentral& a, QString& carpeta);
// The -99 event and maintenance alert text for that folder.
QString TextoSinCarpetaExport(const QString& carpeta);

// One row of the report's query: a contact of a service day, or the day
// alone (empty contact columns) when there was none.
struct FilaHistorialPDF {
    int service = 0;
    QDate cdate;
    QString cambio;              // group key: service + "-" + day
    QDateTime controlstart;
    QString servname, brcode;
    QDateTime firstcontact, lastcontact;
    int contactcount = 0;
    bool excal = false;
    QString excomment;
    QDateTime datetime;          // the contact event
    QString tel;
};

// The report's query with the caller's condition (written with "?" for its
// values): the history rows with their contact events (types 1 to 6) from
// `icm` minutes before the first contact to `fcm` minutes after the last.
QString ConsultaHistorialServicio(const QString& condicion);

class TFormPDF {
public:
    // `db`: the connection of the creating thread; the logo of the
    // configuration's company profile is read on it at once.
    explicit TFormPDF(QSqlDatabase db, int perfil);

    QString label_titulo;        // set by the caller
    QString NombreFicheroPdf;    // full path of the PDF

    // Runs the query (ConsultaHistorialServicio with the caller's condition
    // and its values); database errors reach the caller as ErrorBaseDatos.
    void Abrir(const QString& condicion, const QVariantList& valores);
    const std::vector<FilaHistorialPDF>& Filas() const { return filas_; }

    // Writes the report to NombreFicheroPdf, never over an existing file: up
    // to three tries half a second apart while the file is missing. A file
    // still missing afterwards is reported to the developer alert with the
    // last error. True when the file exists.
    bool ExportarPDF();
    QString UltimoError() const { return error_; }

private:
    QSqlDatabase db_;
    QImage logo_;
    std::vector<FilaHistorialPDF> filas_;
    QString error_;
};

// The lines of one service day as the report prints them, in order: the
// group header ("Servicio: …", "Control inicial: …" or "No ha habido
// contactos durante el servicio.", "Control final: …" when there is a last
// contact, the list heading when there were contacts), then one line per
// contact and the count. For the report's own drawing and its checks.
struct GrupoHistorialPDF {
    QStringList cabecera;
    QStringList detalle;
    QString recuento;            // empty without contacts
};
std::vector<GrupoHistorialPDF> AgruparHistorialPDF(const std::vector<FilaHistorialPDF>& filas);

}  // namespace central
