#pragma once
// The library's own form for the server and database path of a data source.
#include <QDialog>

class QLineEdit;

namespace quorvex {

class FormularioDSN : public QDialog {
    Q_OBJECT
public:
    explicit FormularioDSN(const QString& fuente, QWidget* parent = nullptr);
    // The Dbname the fields describe: the path alone for a local file,
    // "server:path" or "server/port:path" for a server.
    QString dbname() const;
    // Writes the data source when the Dbname changed; true when it changed.
    bool guardar(QString& error);

private:
    void aceptar();
    QString fuente_;
    QString original_;
    QLineEdit* servidor_;
    QLineEdit* puerto_;
    QLineEdit* ruta_;
};

}  // namespace quorvex
