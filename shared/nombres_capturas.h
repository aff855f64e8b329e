#pragma once
// Names of capture image files (`*.kor`). The content of a file never depends
// on its name; the name carries what people and the file lists show: the
// moment of the download, the reader's phone, its model, serial and number,
// and the readings it holds. The modem terminal composes names with
// ComponerNombreCaptura and every reader of names takes them apart here, so
// that both sides follow one scheme.
#include <QDateTime>
#include <QString>

// What a file name says about its content.
struct DatosNombreCaptura {
    QString modelo;          // "Kor.Orva", "Kor.Fichador", "Kor.Nova", "Kor.Mini" or "???"
    QString numeroLector;    // digits, empty when the name has none
    QString lecturas;        // digits, empty when the name has none
    // The readings count as a number, 0 when the name has none.
    int numeroLecturas() const;
};

// Model, reader number and readings count read from a file name as it stands.
DatosNombreCaptura LeerNombreCaptura(const QString& nombre);

// The picture of a file's model in the lists of pending files: 1 Kor.Orva,
// 3 Kor.Fichador, 4 Kor.Nova, 5 Kor.Mini, 6 anything else.
int IconoModeloCaptura(const QString& nombre);

// The reader's phone carried by a file name: the text between the phone word
// and the model mark, without the word, the underscores and the outer
// blanks; empty when the name has no phone word.
QString TelefonoNombreCaptura(const QString& nombre);

// The model word of a name: "_KorOrva" for a Kor.Orva, "_FichadorGSM" for a
// Kor.Fichador GSM, otherwise "_" and the model name.
QString PalabraModeloCaptura(const QString& modelo);

// The name of the image file of one download, in lower case: moment, phone,
// model, serial and number, readings, extension. `palabraTelefono` and
// `palabraLecturas` are the words of the user's language.
QString ComponerNombreCaptura(const QDateTime& momento, const QString& palabraTelefono, const QString& telefono,
                              const QString& modelo, const QString& serie, int numeroLector, const QString& palabraLecturas,
                              int lecturas);
