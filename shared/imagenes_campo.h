#pragma once
// Pictures kept as JPEG in blob columns.
#include <QImage>
#include <QSize>
#include <QString>
#include <QVariantList>

class TConjuntoDatos;

// Fitting a picture into a box, keeping its proportions.
QSize AjustarProporcional(const QSize& tamano, int anchoMaximo, int altoMaximo);
// Loads the picture of the current record's column; an empty picture when
// there is none or it cannot be read.
void CargarImagenCampo(const TConjuntoDatos& conjunto, const QString& campo, QImage& imagen);
// Stores a picture as JPEG into a column of the rows of `tabla` that match
// `condicion` (with its bound values; every row when empty), fitted to the
// maxima when asked. Table and column must be plain identifiers.
bool GrabarImagenTabla(const QString& tabla, const QString& campo, const QImage& imagen, bool escalar, int anchoMaximo,
                       int altoMaximo, const QString& condicion = {}, const QVariantList& valores = {});
// The same from a picture file (".bmp", ".gif", anything else as JPEG);
// an unreadable file is reported to the user and nothing changes.
bool GrabarFicheroImagenCampo(const QString& tabla, const QString& campo, const QString& fichero, bool escalar, int anchoMaximo,
                              int altoMaximo, const QString& condicion = {}, const QVariantList& valores = {});
