#pragma once
// Writing a dataset to files for other programs: an HTML table and a
// delimited text file (the Excel workbook is in exportar_excel.h).
//
// Every file is written under a temporary name beside it and renamed when
// complete: a failed export leaves no file behind, so "the file exists"
// always means a whole export.
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <stdexcept>

class QAbstractItemModel;
class TConjuntoDatos;
class TConjuntoMemoria;

class ErrorExportacion : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// What the exports read of a dataset. It opens a closed dataset when an
// export starts and puts it back as the export asks when it ends.
class LectorConjunto {
public:
    virtual ~LectorConjunto() = default;
    virtual void abrir() {}                         // throws on a dataset error
    virtual void terminar(bool dejarCerrado) {}
    virtual int campos() const = 0;
    virtual QString nombre(int campo) const = 0;
    virtual QString etiqueta(int campo) const { return nombre(campo); }   // display label
    virtual QMetaType tipo(int campo) const = 0;
    virtual int filas() const = 0;
    virtual QVariant valor(int fila, int campo) const = 0;
    // The display text of a value, as the screens show it.
    QString texto(int fila, int campo) const;
};

// Readers over the datasets of the programs. A model reads its header
// labels as display labels and its column types from its first row.
class LectorConjuntoDatos : public LectorConjunto {
public:
    explicit LectorConjuntoDatos(TConjuntoDatos& c) : c_(c) {}
    void abrir() override;
    void terminar(bool dejarCerrado) override;
    int campos() const override;
    QString nombre(int campo) const override;
    QString etiqueta(int campo) const override;
    QMetaType tipo(int campo) const override;
    int filas() const override;
    QVariant valor(int fila, int campo) const override;

private:
    TConjuntoDatos& c_;
    bool estabaAbierto_ = false;
    int registro_ = -1;
};

class LectorConjuntoMemoria : public LectorConjunto {
public:
    explicit LectorConjuntoMemoria(TConjuntoMemoria& c) : c_(c) {}
    void abrir() override;
    void terminar(bool dejarCerrado) override;
    int campos() const override;
    QString nombre(int campo) const override;
    QMetaType tipo(int campo) const override;
    int filas() const override;
    QVariant valor(int fila, int campo) const override;

private:
    TConjuntoMemoria& c_;
    bool estabaAbierto_ = false;
};

// The display text of a value: dates "dd/mm/yyyy", date-times with
// " hh:mm:ss" unless at midnight, times "hh:mm:ss", decimals with ",",
// null as empty.
QString TextoVisible(const QVariant& valor);

// HTML table of the dataset: the declaration of its encoding, a title, a
// header row with the fields' labels without accents and one row per record
// in alternating colours; "&", "<" and ">" of the texts are written as
// entities. UTF-8 without byte-order mark, CR LF. The dataset is left closed. True when written; errors are thrown
// (ErrorExportacion, dataset errors).
// KorGestor writes the labels as they stand (`etiquetasSinAcentos` false).
bool ExportarHTML(LectorConjunto& conjunto, const QString& fichero, bool etiquetasSinAcentos = true);
bool ExportarHTML(TConjuntoDatos& conjunto, const QString& fichero);
bool ExportarHTML(TConjuntoMemoria& conjunto, const QString& fichero);

// Delimited text: a header line of the labels and one line per record, each
// value in double quotes (a quote inside a value doubled), `separador`
// between them; UTF-8 without byte-order mark, every line ending in CR LF.
// A dataset that was open stays open on its record; a closed one is closed
// again. Errors are thrown.
void GrabarFicheroTexto(LectorConjunto& conjunto, const QString& fichero, QChar separador);
// The same writer with the choices of the files exchanged between
// installations: ANSI bytes (Windows-1252), a double quote inside a value
// dropped instead of doubled, line breaks and tabs inside a value written as
// blanks (the format has no escape for them).
struct OpcionesFicheroTexto {
    bool ansi = false;
    bool quitarComillas = false;
    bool saltosComoBlancos = false;
};
void GrabarFicheroTexto(LectorConjunto& conjunto, const QString& fichero, QChar separador, const OpcionesFicheroTexto& opciones);
void GrabarFicheroTexto(TConjuntoDatos& conjunto, const QString& fichero, QChar separador);
void GrabarFicheroTexto(TConjuntoMemoria& conjunto, const QString& fichero, QChar separador);
