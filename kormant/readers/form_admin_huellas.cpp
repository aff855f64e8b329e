/*
 * Enrols and deletes fingerprints on the connected clock and keeps the matching database rows in
 * step. A mode button opens the panel through MostrarPanel, and the instruction label left showing
 * is what tells BAceptarClick which command to send. That method reads the clock's version, fills
 * serie_out through PrepararComando, transmits and judges the reply in serie_in, then calls Grabar
 * or Eliminar. Both buffers are shared with the link layer, so each exchange has to finish before
 * the next one starts. PrepararCreacion sets up the same enrolment path for a caller that does not
 * show the form.
 */
#include "kormant/readers/form_admin_huellas.h"

#include "kormant/readers/comandos_lector.h"
#include "kormant/readers/enlace_lector.h"
#include "kormant/core/ventanas.h"
#include "shared/bd.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QVBoxLayout>

namespace {
constexpr quint8 kInicioPaqueteHuella = 0x40;
constexpr quint8 kFinPaqueteHuella = 0x0A;
// The first clock firmware that reports the completed enrolment.
constexpr int kVersionConfirmaHuella = 52;
const QString kNombreProveedorHuella = QStringLiteral("Korvanel BIO");

QString adminhuellas_ErrorEnvio()
{
    return QStringLiteral("Ha habido un error en el envío del comando.\rCompruebe la comunicación con el fichador, e inténtelo\rde "
                          "nuevo.");
}

QPushButton* adminhuellas_Boton(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* b = new QPushButton(texto, padre);
    b->setObjectName(QLatin1String(nombre));
    b->setAutoDefault(false);
    return b;
}

QLabel* adminhuellas_Texto(QWidget* padre, const char* nombre, const QString& texto)
{
    auto* l = new QLabel(texto, padre);
    l->setObjectName(QLatin1String(nombre));
    return l;
}

// Each byte is widened to quint32 before the shift; as a plain int, a top byte of 0x80 or more
// would shift into the sign bit. Bytes EC 93 04 00 give 0x000493EC, which is 300012.
quint32 adminhuellas_LE32(const quint8* b)
{
    return quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
}
}  // namespace

// Builds the payload in a zero-filled array, so bytes 7 to 10 stay 0 without being written. For
// guard 12 the enrolment id is 300012, and bytes 3 to 6 become EC 93 04 00.
QByteArray CargaComandoHuella(TComandoHuella comando, quint32 parametro)
{
    QByteArray c(14, char(0));
    c[0] = 'H';
    c[1] = static_cast<char>(kInicioPaqueteHuella);
    // Enrolment is the default; the two deletions replace the command byte and clear the flag.
    quint8 orden = 0x05;
    quint8 marca = 0x71;
    if (comando == TComandoHuella::chBorrar) {
        orden = 0x16;
        marca = 0;
    } else if (comando == TComandoHuella::chBorrarTodo) {
        orden = 0x17;
        marca = 0;
        // Deleting everything names no id, so whatever the caller passed is dropped.
        parametro = 0;
    }
    c[2] = static_cast<char>(orden);
    for (int i = 0; i < 4; ++i)
        c[3 + i] = static_cast<char>((parametro >> (8 * i)) & 0xFF);
    c[11] = static_cast<char>(marca);
    // The checksum covers bytes 1 to 11, leaving out the 'H', and keeps the low 8 bits. It must
    // come after those bytes are final. Enrolling id 300012 adds 0x40, 0x05, 0xEC, 0x93, 0x04 and
    // 0x71 to 0x239, so byte 12 is 0x39.
    quint8 suma = 0;
    for (int i = 1; i <= 11; ++i)
        suma = static_cast<quint8>(suma + static_cast<quint8>(c.at(i)));
    c[12] = static_cast<char>(suma);
    c[13] = static_cast<char>(kFinPaqueteHuella);
    return c;
}

TFormAdminHuellas::TFormAdminHuellas(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormAdminHuellas"));
    setWindowTitle(QStringLiteral("Administración de huellas Fichador BIO"));
    auto* v = new QVBoxLayout(this);
    Label_texto = adminhuellas_Texto(
        this, "Label_texto",
        QStringLiteral("Aquí puede crear y eliminar las huellas de los lectores Korvanel Fichador BIO.\r\nPara otros lectores de huellas de "
                       "terceros fabricantes (Anviz, Liahren, ...), consulte la \r\ndocumentación específica de cada uno."));
    v->addWidget(Label_texto);
    auto* modos = new QHBoxLayout;
    BNueva = adminhuellas_Boton(this, "BNueva", QStringLiteral("Asignar huella a un operario"));
    BBorrar = adminhuellas_Boton(this, "BBorrar", QStringLiteral("Borrar huellas de un operario"));
    BBorrarTodo = adminhuellas_Boton(this, "BBorrarTodo", QStringLiteral("Borrar todas las huellas"));
    for (QPushButton* b : {BNueva, BBorrar, BBorrarTodo})
        modos->addWidget(b);
    v->addLayout(modos);

    Panel_op = new QFrame(this);
    Panel_op->setObjectName(QStringLiteral("Panel_op"));
    Panel_op->setFrameShape(QFrame::StyledPanel);
    auto* vp = new QVBoxLayout(Panel_op);
    BAceptar = adminhuellas_Boton(Panel_op, "BAceptar", QStringLiteral("Aceptar"));
    Label_crear = adminhuellas_Texto(
        Panel_op, "Label_crear",
        QStringLiteral("Seleccione el operario al que va a asignar una huella, y luego haga\r\nclick en \"%1\"\r\nEl operario deberá "
                       "entonces colocar el dedo a escanear sobre el lector\r\ncuando se le indique por pantalla."));
    Label_borrar = adminhuellas_Texto(Panel_op, "Label_borrar",
                                      QStringLiteral("Seleccione el operario del que desea eliminar sus huellas.\r\n\r\nAtención:\r\nSe "
                                                     "eliminarán todas las huellas del operario."));
    Label_borrartodo = adminhuellas_Texto(
        Panel_op, "Label_borrartodo",
        QStringLiteral("¡Precaución!\r\nSe eliminarán todas las huellas definidas en el fichador conectado."));
    for (QLabel* l : {Label_crear, Label_borrar, Label_borrartodo})
        vp->addWidget(l);
    auto* fila = new QHBoxLayout;
    combo_operario = new QComboBox(Panel_op);
    combo_operario->setObjectName(QStringLiteral("combo_operario"));
    BOperarios = adminhuellas_Boton(Panel_op, "BOperarios", QStringLiteral("Operarios"));
    fila->addWidget(combo_operario, 1);
    fila->addWidget(BOperarios);
    vp->addLayout(fila);
    auto* pieP = new QHBoxLayout;
    BCancelar = adminhuellas_Boton(Panel_op, "BCancelar", QStringLiteral("Cancelar"));
    pieP->addStretch(1);
    pieP->addWidget(BAceptar);
    pieP->addWidget(BCancelar);
    pieP->addStretch(1);
    vp->addLayout(pieP);
    v->addWidget(Panel_op);

    auto* pie = new QHBoxLayout;
    BSalir = adminhuellas_Boton(this, "BSalir", QStringLiteral("Salir"));
    pie->addStretch(1);
    pie->addWidget(BSalir);
    pie->addStretch(1);
    v->addLayout(pie);

    connect(BNueva, &QPushButton::clicked, this, [this] { BNuevaClick(); });
    connect(BBorrar, &QPushButton::clicked, this, [this] { BBorrarClick(); });
    connect(BBorrarTodo, &QPushButton::clicked, this, [this] { BBorrarTodoClick(); });
    connect(BCancelar, &QPushButton::clicked, this, [this] { BCancelarClick(); });
    connect(BOperarios, &QPushButton::clicked, this, [this] { BOperariosClick(); });
    connect(BAceptar, &QPushButton::clicked, this, [this] { BAceptarClick(); });
    connect(BSalir, &QPushButton::clicked, this, &QDialog::accept);

    AjustarEstiloFormulario(this);
    TraducirFormulario(this);
    // The %1 is filled in after TraducirFormulario, so the instruction quotes the caption BAceptar
    // ends up with.
    Label_crear->setText(Label_crear->text().arg(BAceptar->text()));
    // The panel and its three labels start hidden: no mode is chosen, and BAceptarClick does
    // nothing while all three labels are hidden.
    Panel_op->setVisible(false);
    for (QLabel* l : {Label_crear, Label_borrar, Label_borrartodo})
        l->setVisible(false);
}

TFormAdminHuellas::~TFormAdminHuellas() = default;

// Only loads the buffer; nothing travels until TXSerie is called on it.
bool TFormAdminHuellas::PrepararComando(TComandoHuella comando, int parametros)
{
    serie_out.poner(CargaComandoHuella(comando, static_cast<quint32>(parametros)));
    return true;
}

// A database error is reported and leaves the list with the rows read so far, possibly none.
void TFormAdminHuellas::AbrirOperarios()
{
    combo_operario->clear();
    try {
        QSqlQuery q = Ejecutar(ConexionPrincipal(),
                               QStringLiteral("select code, name\nfrom workers\nwhere disabled = 'F'\norder by name"));
        while (Siguiente(q))
            combo_operario->addItem(TextoBD(q.value(1)), q.value(0).toInt());
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en qOperarios:\r\n") + e.texto());
    }
    // Adding the first item to an empty combo box makes it current. Undoing that forces a
    // deliberate choice, so a guard is not enrolled or deleted merely for being first by name.
    combo_operario->setCurrentIndex(-1);
}

int TFormAdminHuellas::OperarioElegido() const
{
    return combo_operario->currentIndex() >= 0 ? combo_operario->currentData().toInt() : 0;
}

// findData gives -1 for a code that is not listed, such as a disabled guard or 0, and that leaves
// nothing chosen.
void TFormAdminHuellas::ElegirOperario(int codigo) { combo_operario->setCurrentIndex(combo_operario->findData(codigo)); }

// Opens the panel in the mode of the label passed in; exactly that label stays visible, because
// BAceptarClick reads the mode from it. conLista is false for deleting everything, which needs no
// guard. BSalir stays disabled until BCancelarClick closes the panel.
void TFormAdminHuellas::MostrarPanel(QLabel* texto, bool conLista)
{
    AbrirOperarios();
    for (QLabel* l : {Label_crear, Label_borrar, Label_borrartodo})
        l->setVisible(l == texto);
    combo_operario->setVisible(conLista);
    BOperarios->setVisible(conLista);
    Panel_op->setVisible(true);
    BSalir->setEnabled(false);
}

void TFormAdminHuellas::BNuevaClick() { MostrarPanel(Label_crear, true); }
void TFormAdminHuellas::BBorrarClick() { MostrarPanel(Label_borrar, true); }
void TFormAdminHuellas::BBorrarTodoClick() { MostrarPanel(Label_borrartodo, false); }

void TFormAdminHuellas::BCancelarClick()
{
    Panel_op->setVisible(false);
    for (QLabel* l : {Label_crear, Label_borrar, Label_borrartodo})
        l->setVisible(false);
    BSalir->setEnabled(true);
}

// Reaches the same state as BNuevaClick and then picks the guard. The choice has to come last,
// since AbrirOperarios empties the list and clears the selection.
void TFormAdminHuellas::PrepararCreacion(int operario)
{
    BSalir->setEnabled(false);
    Label_crear->setVisible(true);
    Label_borrar->setVisible(false);
    Label_borrartodo->setVisible(false);
    AbrirOperarios();
    combo_operario->setVisible(true);
    Panel_op->setVisible(true);
    ElegirOperario(operario);
}

void TFormAdminHuellas::BOperariosClick()
{
    // Taken before the guard window opens, because the reload afterwards loses the selection. With
    // nobody chosen the code is 0 and the selection stays empty.
    const int codigo = OperarioElegido();
    // The guard window is a hook that may not be set; calling an empty one would fail.
    if (!Ventanas().fichaOperario) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No disponible todavía")), 0, 0);
        return;
    }
    Ventanas().fichaOperario(codigo);
    AbrirOperarios();
    ElegirOperario(codigo);
}

// Sends the loaded command and accepts a reply that begins with 'A', 'H'. estado is set to 1
// before sending and has to be 0 after the wait; the length checks keep the two bytes from being
// read out of a shorter reply. Used for the deletions; enrolment does its own exchange because it
// has to tell two kinds of reply apart.
bool TFormAdminHuellas::EnviarYEsperar()
{
    serie_out.estado = 1;
    TXSerie(serie_out);
    EsperarRespuesta(1, 50);
    return serie_out.estado == 0 && serie_in.longi >= 2 && serie_in.cnt >= 2 && serie_in.info[0] == 'A' && serie_in.info[1] == 'H';
}

void TFormAdminHuellas::BAceptarClick()
{
    etiquetaAceptar_ = 0;
    // The visible text is the mode, enrolment first.
    const bool crear = !Label_crear->isHidden();
    const bool borrar = !crear && !Label_borrar->isHidden();
    const bool borrarTodo = !crear && !borrar && !Label_borrartodo->isHidden();
    if (!crear && !borrar && !borrarTodo)
        return;
    // Deleting everything goes on with guard 0 and id 0; the other two modes stop here without a
    // guard.
    const int operario = borrarTodo ? 0 : OperarioElegido();
    if (operario <= 0 && !borrarTodo) {
        MostrarMensaje(QStringLiteral("Debe seleccionar un operario"), 1, 0);
        return;
    }
    const int id = operario > 0 ? IdHuellaOperario(operario) : 0;

    if (!LeerPaqueteDatos(0, 5, false))
        return;   // the command layer has told what went wrong
    // Read at once, because the next exchange overwrites serie_in. It decides further down whether
    // a completion reply can be expected.
    const int version = serie_in.info[1 + 4];

    enum class Resultado { Ninguno, Aceptado, Creado, Borrado, TodoBorrado } resultado = Resultado::Ninguno;
    if (crear) {
        PrepararComando(TComandoHuella::chCrear, id);
        // The finger takes longer than a normal reply, so the watchdog gets a longer interval
        // before the request leaves. Each way out of this branch goes through
        // RestablecerVigilancia.
        EstablecerIntervaloVigilancia(vigilanciaCreacion);
        Timer_reset().stop();
        serie_out.estado = 1;
        // Wipes the start of the previous answer, so that its bytes cannot pass for the 'A', 'H',
        // 0x05 tested below.
        for (int i = 0; i < 6; ++i)
            serie_in.info[i] = 0;
        TXSerie(serie_out);
        // Polled from the start: a clock that takes the finger at once must
        // not have its completion read over the accepted reply.
        EsperarRespuesta(1, 50);
        Timer_reset().stop();
        const bool respuestaH = serie_out.estado == 0 && serie_in.info[0] == 'A' && serie_in.info[1] == 'H' && serie_in.info[2] == 0x05;
        // Three bytes say only that the request was taken. Seven bytes add the id in little-endian
        // order, and it must equal the one sent: a completion for another id does not count.
        const bool aceptado = respuestaH && serie_in.longi == 3;
        // Both replies read at once: the completion stands for both.
        const bool completado = respuestaH && serie_in.longi == 7 && adminhuellas_LE32(serie_in.info + 3) == static_cast<quint32>(id);
        if (!aceptado && !completado) {
            // Put back before the message box, so the longer interval does not last for as long as
            // the box stays open.
            RestablecerVigilancia();
            MostrarMensaje(adminhuellas_ErrorEnvio(), 3, 0);
        } else if (version < kVersionConfirmaHuella) {
            resultado = Resultado::Aceptado;
        } else if (completado) {
            resultado = Resultado::Creado;
        } else {
            // The clock tells when the finger was taken.
            serie_in = TIPO_BUFFER{};
            serie_out.estado = 1;
            EsperarRespuesta(1, 50, qMax(1, esperaCompletar));
            if (serie_out.estado == 0 && serie_in.longi == 7 && serie_in.info[0] == 'A' && serie_in.info[1] == 'H'
                && serie_in.info[2] == 0x05 && adminhuellas_LE32(serie_in.info + 3) == static_cast<quint32>(id))
                resultado = Resultado::Creado;
            else if (serie_out.estado > 0)
                serie_out.estado = kEstadoSinRespuesta;
        }
        RestablecerVigilancia();
        if (!aceptado && !completado)
            return;
    } else {
        PrepararComando(borrar ? TComandoHuella::chBorrar : TComandoHuella::chBorrarTodo, id);
        if (!EnviarYEsperar()) {
            MostrarMensaje(adminhuellas_ErrorEnvio(), 3, 0);
            return;
        }
        resultado = borrar ? Resultado::Borrado : Resultado::TodoBorrado;
    }

    // Closes the panel and enables BSalir before any question or database work. The mode labels
    // are hidden from here on, which is why the rest depends on resultado.
    BCancelarClick();

    switch (resultado) {
    case Resultado::Creado:
        Grabar(operario, id);
        break;
    case Resultado::Aceptado:
        // Only the answer 6 records the enrolment; any other leaves the database as it was.
        if (MostrarMensaje(QStringLiteral("Coloque o deslice el dedo sobre el sensor del fichador, y espere\ra que confirme la "
                                          "asignación de la huella con un pitido.\r\r\r¿Confirmar la creación de la huella?"),
                           2, 1)
            == 6)
            Grabar(operario, id);
        break;
    case Resultado::Borrado:
        if (MostrarMensaje(QStringLiteral("¿Confirma la eliminación de la huella?"), 2, 3) == 6)
            Eliminar(id);
        break;
    case Resultado::TodoBorrado:
        MostrarMensaje(QStringLiteral("Se han eliminado todas las huellas del fichador."), 0, 0);
        break;
    case Resultado::Ninguno:
        break;
    }
}

// Writes the two rows that tie the id to the guard: one in workersfps and one in assigns, where
// the id is the button. They share one transaction, so neither is kept without the other. For
// guard 12 both carry 300012. Returns true only after the commit.
bool TFormAdminHuellas::Grabar(int operario, int id)
{
    // The tag tells the fingerprint wizard that the guard is enrolled: it is
    // raised only once both rows are committed.
    try {
        QSqlDatabase db = ConexionPrincipal();
        Transaccion t(db);
        QSqlQuery q = Ejecutar(db,
                               QStringLiteral("update or insert into workersfps (worker, provider, code, provname) values (?, 3, ?, ?)"),
                               {operario, id, kNombreProveedorHuella});
        // Leaving here skips confirmar, and the tag stays 0.
        if (q.numRowsAffected() != 1)
            return false;
        Ejecutar(db, QStringLiteral("update or insert into assigns (client, worker, dtini, reader, button) values (0, ?, ?, 0, ?)"),
                 {operario, QDate(1900, 1, 1), qint64(id)});
        t.confirmar();
        etiquetaAceptar_ = 1;
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en BAceptarClick:\r\n") + e.texto());
        return false;
    }
    // Shown after the transaction's scope has ended, so no transaction stays open while the box
    // waits for the operator.
    MostrarMensaje(QStringLiteral("Huella creada y asignada correctamente."), 0, 0);
    return true;
}

// Removes the pair of rows written by Grabar, found by the fingerprint id alone.
void TFormAdminHuellas::Eliminar(int id)
{
    try {
        QSqlDatabase db = ConexionPrincipal();
        Transaccion t(db);
        QSqlQuery q = Ejecutar(db, QStringLiteral("delete from workersfps where code = ?"), {id});
        // Anything but exactly one row ends the method before the second delete and before
        // confirmar, so a guard without a recorded fingerprint changes nothing.
        if (q.numRowsAffected() != 1)
            return;
        Ejecutar(db, QStringLiteral("delete from assigns where button = ?"), {qint64(id)});
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en BAceptarClick:\r\n") + e.texto());
    }
}

// Accepting, rejecting and closing the window all end in done, so the interval is put back
// whichever way the operator leaves.
void TFormAdminHuellas::done(int r)
{
    RestablecerVigilancia();
    QDialog::done(r);
}
