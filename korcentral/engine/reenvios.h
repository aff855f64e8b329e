#pragma once
// Forwards of capture files: the rules of `br_forwards` that match a file
// (by reader number, by the phone of its name, by the client of each
// reading), the forward files built from the readings in the capture
// folder's Export/ and their lines in text form.
#include "korcentral/engine/ficheros_captura_central.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <vector>

namespace central {

struct TReenvio {
    int cliente = 0;            // client of a client rule; 0 otherwise
    QString destinatarios;      // one address
    QString formato;            // "kor", "pdf" or "txt"
};

// 1 "pdf", 2 "txt", anything else "kor".
QString FormatoReenvio(int formato);
// Split strictly at ",": blanks belong to the addresses; empty pieces dropped.
QStringList DividirDestinatarios(const QString& texto);

// Adds the forwards of the reader rule and, when the reader has a phone, of
// the phone rule. A database error reaches the caller (ErrorBaseDatos).
void BuscarReenvios(QSqlDatabase db, const TLector& lector, std::vector<TReenvio>& reenvios);
// Adds the forwards of the first client rule of `cliente`, unless the list
// holds one of that client already. Errors are ignored.
void BuscarReenviosCliente(QSqlDatabase db, int cliente, std::vector<TReenvio>& reenvios);

// Export/ + the capture's name without extension + "_cli<n>" (client
// forwards) + "." + format.
QString NombreFicheroReenvio(const QString& carpetaExport, const QString& nombreCaptura, const TReenvio& r);

// The readings a forward carries, in order: the reader's (client 0) or the
// client's; by time and ordinal, or by client name first when `porCliente`.
std::vector<RegistroCaptura> LecturasReenvio(const std::vector<RegistroCaptura>& registros, const TLector& lector,
                                             const TReenvio& r, bool porCliente);

// One line of a "txt" forward (no line end): number, name, local time,
// point and point name, TAB-separated.
QString LineaTxtReenvio(const TLector& lector, const RegistroCaptura& reg);
// Writes the "txt" forward in the Windows ANSI code page, lines ended CR LF;
// true when it reached the disk whole. On a write failure (with `error`) no
// file appears under the name.
bool GenerarFicheroTxt(const QString& fichero, const TLector& lector, const std::vector<RegistroCaptura>& lecturas,
                       QString& error);

}  // namespace central
