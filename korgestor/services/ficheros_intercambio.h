#pragma once
// Tab-separated exchange files and zip archives.
//
// KorGestor moves tables between installations as text files: a header line
// with the column names, one line per row, every item in double quotes, a
// null as "", CR LF line ends, Windows-1252 bytes. Both ends write and read
// the values in the program's own fixed forms (dates dd/mm/yyyy, times
// hh:mm:ss, decimals with a comma), never the machine's regional settings,
// so an office and a centre configured differently still agree.
#include "shared/conjuntos_datos.h"

#include <QFile>
#include <QString>
#include <QStringDecoder>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <vector>

class LectorConjunto;
class QProgressBar;
class TConjuntoDatos;
class TConjuntoMemoria;

namespace gestor {

// Lines of a text file: a file that ends with a line break counts as many
// lines as it has; a last line without a line break counts too. 0 for an
// empty or unreadable file. Callers take the count minus 1 as the number of
// records of a file with a header.
int ContarLineasIntercambio(const QString& fichero);

// Writes the dataset with the shared delimited-text writer in the exchange
// form (ANSI, quotes inside values dropped, line breaks as blanks). The
// dataset is left as it was. Errors are thrown (ErrorExportacion).
void GrabarFicheroIntercambio(LectorConjunto& conjunto, const QString& fichero, QChar separador = QLatin1Char('\t'));
void GrabarFicheroIntercambio(TConjuntoDatos& conjunto, const QString& fichero, QChar separador = QLatin1Char('\t'));

// Splits one line by the exchange reading rule: blanks and control
// characters around items are skipped, an item is a quoted string ("" inside
// stands for one quote) or a run of characters above the blank up to the
// next separator; runs of separators count as one, so an empty item exists
// only as "". Two tabs in a row are read as an empty item between them.
QStringList DividirLineaIntercambio(QString linea, QChar separador = QLatin1Char('\t'));

// Reads an exchange file into the in-memory dataset. Its field definitions
// are the required columns (matched by name, without regard to case, in any
// order; extra columns are ignored). The dataset is emptied first. A file
// that is empty, whose first line is blank, or whose header lacks a required
// column is refused with a message and leaves the dataset without rows. A
// value that does not convert to its field's type is reported to the
// developer alert and left null; a row missing a required value is dropped.
// True when the whole file was read.
bool CargarFicheroTexto(const QString& fichero, TConjuntoMemoria& conjunto, QProgressBar* barra = nullptr,
                        QChar separador = QLatin1Char('\t'));

// Reads an exchange file one row at a time, by the rules of
// CargarFicheroTexto, so that a large member never sits whole in memory.
class LectorFicheroIntercambio {
public:
    LectorFicheroIntercambio(const QString& fichero, const QList<DefinicionCampo>& campos, QChar separador = QLatin1Char('\t'));
    // Reads the header: false, with the message shown, when the file is
    // empty, unreadable, or its header lacks a required column.
    bool abrir();
    // The next row, one value per field (null when empty or not
    // convertible); rows missing a required value are skipped. False at the end.
    bool siguiente(QVariantList& fila);
    int lineasLeidas() const { return leidas_; }
    const QList<DefinicionCampo>& campos() const { return campos_; }

private:
    // One item of a line: bytes of the line, or of `sinComillas_` when the
    // item held doubled quotes.
    struct Item {
        qsizetype desde;
        qsizetype largo;
        bool propio;
    };
    bool leerLinea(QByteArrayView& linea);
    bool dividir(QByteArrayView linea);
    QByteArrayView bytes(const Item& i, QByteArrayView linea) const;
    QString texto(QByteArrayView bytes);
    QVariant valor(QByteArrayView bytes, QMetaType tipo, bool& ok);
    QString fichero_;
    QList<DefinicionCampo> campos_;
    QChar separador_;
    QFile f_;
    QList<int> destino_;   // field index of each header column, -1 when not a field
    int leidas_ = 0;
    std::unique_ptr<QStringDecoder> ansi_;
    // Read ahead in large pieces; the lines are views into it.
    QByteArray buffer_;
    qsizetype inicio_ = 0;
    bool finFichero_ = false;
    QByteArray lineaPropia_, sinComillas_;
    QVariantList nulos_;   // one null of each field's type
    std::vector<Item> items_;
};

// Packs the files (names relative to `raiz`, stored under those names) into
// `zip`, replacing it. The zip's folder is created when missing. A failure
// shows "No se ha podido crear el fichero comprimido." with the reason.
bool ComprimirFicheros(const QString& raiz, const QStringList& ficheros, const QString& zip);

// Extracts from `zip` into the folder `destino` (created when missing) only
// the entries whose whole name is one of `miembros` (no folder part, so "../"
// or absolute names never match), each at most `limite` bytes; other entries
// are ignored. An entry over the limit, or an unreadable archive, shows
// "No se ha podido descomprimir el fichero." with the reason and gives false;
// a missing zip gives false without a message.
bool DescomprimirFichero(const QString& zip, const QString& destino, const QStringList& miembros, qint64 limite);

}  // namespace gestor
