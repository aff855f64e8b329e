#pragma once
// The tabs below the client card ("Observaciones", "Contactos", "Opciones de
// control", "Documentos") and the card's links: the client's holiday
// calendar and the general ones, e-mail, web page and map. The remarks and
// the two control options are stored with the card's "Confirmar"; contacts
// and documents by their own lists.
//
// Whatever the card opens goes to the desktop only as an https address, a
// mailto address or an existing local document that is not a program;
// nothing typed is ever run.
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>

class QCheckBox;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QToolButton;
class QWidget;
class TFormClientes;
struct FilaCliente;

// The search address of the web map for a client's address (the address
// cleaned as the guard card cleans it, then the postcode and municipality).
QString DireccionMapaCliente(const QString& direccion, const QString& cp, const QString& poblacion);

// Opens a link typed on a card: an https address (a bare "www…" is taken as
// https), a "mailto:" address, or (with `documentos`) an existing local file
// that is not a program. Anything else is refused, and the user is told
// when it was refused or when no program took it. True when opened.
bool AbrirEnlaceFicha(const QString& destino, bool documentos);

class TPestanasCliente : public QObject {
    Q_OBJECT
public:
    TPestanasCliente(TFormClientes* ventana, QSqlDatabase db);

    QWidget* CrearPaginaObservaciones(QWidget* padre);
    QWidget* CrearPaginaContactos(QWidget* padre);
    QWidget* CrearPaginaOpciones(QWidget* padre);
    QWidget* CrearPaginaDocumentos(QWidget* padre);
    QWidget* CrearBarraEnlaces(QWidget* padre);

    QPlainTextEdit* DBMemo1 = nullptr;         // `comments`
    QTableWidget* grid_contactos = nullptr;    // "Nombre", "Cargo", "Tel.", "Móvil", "email"
    QPushButton* BContNuevo = nullptr;
    QPushButton* BContBorrar = nullptr;
    QPushButton* BContGrabar = nullptr;
    QPushButton* BContCancelar = nullptr;
    QPushButton* BEnviarEmailContacto = nullptr;
    QCheckBox* c_nopres = nullptr;             // "No se realiza presencia en este cliente."
    QCheckBox* c_journeypres = nullptr;        // "Considerar traslado como presencia."
    QToolButton* BInfoTEP = nullptr;
    QTableWidget* grid_docs = nullptr;         // "Fecha", "Nombre", "Fichero"
    QPushButton* BDocNuevo = nullptr;
    QPushButton* BDocBorrar = nullptr;
    QPushButton* BDocGrabar = nullptr;
    QPushButton* BDocCancelar = nullptr;
    QPushButton* BAbrirDoc = nullptr;
    QPushButton* BFestivos = nullptr;          // "Calendario cliente"
    QPushButton* BCalendariosGen = nullptr;    // "Calendario general"
    QPushButton* BMapa = nullptr;              // "ver en mapa ..."
    QPushButton* BEnviarEmail = nullptr;       // "Enviar email ..."
    QPushButton* BAbrirWeb = nullptr;          // "Abrir web ..."

    // The card shows a client (nullptr: none): remarks, options and lists.
    void Mostrar(const FilaCliente* f);
    // Stores the remarks and the options with the card's row, on the
    // caller's transaction. Throws ErrorBaseDatos.
    void Grabar(QSqlDatabase db, int codigo);

    void Memo1DobleClick();
    void NuevoContacto();
    void GrabarContactos();
    void BorrarContacto();
    void EnviarEmailContacto();
    void NuevoDocumento();
    void GrabarDocumentos();
    void BorrarDocumento();
    void AbrirDoc();
    void CalendarioCliente();
    void CalendariosGenerales();
    void VerEnMapa();
    void EnviarEmail();
    void AbrirWeb();

protected:
    bool eventFilter(QObject* objeto, QEvent* evento) override;

private:
    void cargarContactos();
    void cargarDocumentos();
    bool grabarFila(QTableWidget* grid, int fila, bool contactos);
    int cliente() const;

    TFormClientes* v_;
    QSqlDatabase db_;
    bool mostrando_ = false;
    QPointer<QWidget> vistaMemo_;
    QPointer<QWidget> paginaDocs_;   // the documents page
};
