/*
 * Finds Ethernet controllers by UDP broadcast, lists them and changes their address. BBuscarClick
 * and BCambiarIPClick disable the controls, send a datagram and start Tempo_A; replies arrive
 * through Leer and UDPRead_A, and when the timer runs out Tempo_ATimer enables the dialog again. A
 * change also remembers its row, old address and MAC, so that the confirmation can be matched and
 * the readers table updated. The functions in controladores_udp turn datagrams into fields and
 * parameters into bytes, with no part in the dialog's state.
 */
#include "kormant/readers/form_buscar_udp.h"

#include "kormant/core/ajustes_config.h"
#include "kormant/readers/enlace_lector.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/estilo.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"
#include "shared/red.h"
#include "shared/soporte_sistema.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QNetworkDatagram>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <QTreeWidget>
#include <QUdpSocket>
#include <QVBoxLayout>

namespace controladores_udp {
namespace {
// The casts matter because char may be signed: byte 0xC0 must print as 192, not -64. The caller
// guarantees that o + 3 lies inside the array.
QString bud_Ip(const QByteArray& d, int o)
{
    return QStringLiteral("%1.%2.%3.%4").arg(quint8(d[o])).arg(quint8(d[o + 1])).arg(quint8(d[o + 2])).arg(quint8(d[o + 3]));
}
// Takes exactly n bytes, one character each; zero bytes and padding are kept.
QString bud_Texto(const QByteArray& d, int o, int n)
{
    QString t;
    for (int i = 0; i < n; ++i)
        t += QChar(quint8(d[o + i]));
    return t;
}
}   // namespace

// Reads fields at fixed offsets, the last one ending at byte 60. "SMEhere" answers a search and
// "SETcomp" confirms a change. etiqueta is written as soon as the length is right, even if the tag
// is then refused; p changes only once the tag is accepted.
bool DecodificarRespuesta(const QByteArray& d, QString& etiqueta, TDeviceParams& p)
{
    // A datagram shorter than the reply is not a reply: its fields would lie
    // past its end.
    if (d.size() < kLongitudRespuesta)
        return false;
    etiqueta = QString::fromLatin1(d.left(7));
    if (etiqueta != QLatin1String("SMEhere") && etiqueta != QLatin1String("SETcomp"))
        return false;
    p = TDeviceParams{};
    p.IP = bud_Ip(d, 8);
    p.RemoteIP = bud_Ip(d, 12);
    p.Subnetmask = bud_Ip(d, 16);
    p.GatewayIP = bud_Ip(d, 20);
    // Ports travel high byte first: 0x27, 0x10 is 39 * 256 + 16 = 10000.
    p.Port = QString::number(quint8(d[24]) * 256 + quint8(d[25]));
    p.RemotePort = QString::number(quint8(d[26]) * 256 + quint8(d[27]));
    // The MAC is written in decimal with dots, so 00 1A begins "0.26". TextoABytes reads the same
    // form, which lets the listed text go back into a change request.
    QStringList mac;
    for (int i = 0; i < 6; ++i)
        mac << QString::number(quint8(d[28 + i]));
    p.Mac = mac.join(QLatin1Char('.'));
    p.Password = bud_Texto(d, 34, 10);
    static const char* const velocidades[] = {"4800bps", "9600bps", "19200bps", "57600bps", "115200bps"};
    // The speed is a digit character used as an index: '2' gives "19200bps". Anything outside '0'
    // to '4' leaves the text empty instead of reading past the table.
    const char b = d[44];
    p.Baudrate = (b >= '0' && b <= '4') ? QString::fromLatin1(velocidades[b - '0']) : QString();
    p.Firmware = bud_Texto(d, 45, 16);
    return true;
}

// Turns dotted decimal text into exactly the number of bytes asked for. salida is assigned only on
// success, so a refused text leaves it as it was.
bool TextoABytes(const QString& texto, int bytes, QByteArray& salida)
{
    // The text with a "." appended, split at every ".": the last part is the
    // empty one the appended "." leaves.
    const QStringList partes = (texto + QLatin1Char('.')).split(QLatin1Char('.'));
    if (partes.size() - 1 != bytes)
        return false;
    QByteArray r;
    for (int i = 0; i < bytes; ++i) {
        bool ok = false;
        const int v = partes[i].toInt(&ok);
        if (!ok || v < 0 || v > 255)
            return false;
        r.append(char(v));
    }
    salida = r;
    return true;
}

// Builds the 38 bytes that follow "SETprm". Returns 0, or the code that TextoErrorParametros
// words: 9 for the MAC, 1 for the address, 5 for the port, the first failure winning. bloque is
// written only when all three are valid.
int ComponerParametrosControlador(const QString& mac, const QString& ip, int puerto, QByteArray& bloque)
{
    QByteArray m, i, remota, mascara, pasarela;
    if (!TextoABytes(mac, 6, m))
        return 9;
    if (!TextoABytes(ip, 4, i))
        return 1;
    if (puerto < 1 || puerto > 65535)
        return 5;
    // These three results go unchecked because the texts are constants with four valid numbers.
    TextoABytes(QStringLiteral("127.0.0.1"), 4, remota);
    TextoABytes(QStringLiteral("255.255.255.0"), 4, mascara);
    TextoABytes(QStringLiteral("127.0.0.1"), 4, pasarela);
    QByteArray b;
    b += m;
    b += i;
    b += remota;
    b += mascara;
    b += pasarela;
    // High byte first, as in the replies: 10000 becomes 0x27, 0x10. The same pair is appended
    // twice, once for each of the block's two port fields.
    const char p[2] = {char(puerto >> 8), char(puerto & 0xFF)};
    b.append(p, 2);
    b.append(p, 2);
    b.append(char(0x9B));
    b.append(char(0x0F));
    b += QByteArrayLiteral("*DESPRULO*");
    bloque = b;
    return 0;
}

// Has to stay in step with the codes of ComponerParametrosControlador; any other code gives an
// empty text.
QString TextoErrorParametros(int codigo)
{
    switch (codigo) {
    case 9: return QStringLiteral("Invalid parameters: Check MAC");
    case 1: return QStringLiteral("Invalid parameters: Check Module IP Address");
    case 5: return QStringLiteral("Invalid parameters: Check Module PORT ");
    default: return {};
    }
}
}   // namespace controladores_udp

namespace {
QString bud_FueraDeRango() { return TextoTraducido(QStringLiteral("La dirección IP está fuera del rango de red del equipo.")); }
}   // namespace

TFormBuscarUDP::TFormBuscarUDP(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormBuscarUDP"));
    setWindowTitle(QStringLiteral("Busqueda de controladores Ethernet"));
    ipLocal = ObtenerIPLocal();
    // Kept as a replaceable function; when it is empty, BCambiarIPClick skips the check for an
    // address in use.
    buscarHost = [](const QString& d) { return ObtenerNombreHost(d); };

    auto* raiz = new QVBoxLayout(this);
    lista = new QTreeWidget(this);
    lista->setObjectName(QStringLiteral("lista"));
    lista->setHeaderLabels({QStringLiteral("MAC"), QStringLiteral("IP"), QStringLiteral("Nombre (si ya existe)")});
    lista->setRootIsDecorated(false);
    lista->setSelectionMode(QAbstractItemView::SingleSelection);
    lista->setSelectionBehavior(QAbstractItemView::SelectRows);
    lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The MAC column gets next to no width but must still be filled: BCambiarIPClick takes the
    // controller's MAC from it.
    lista->header()->resizeSection(0, 1);
    lista->header()->resizeSection(1, 120);
    raiz->addWidget(lista, 1);

    PanelBuscando = new QFrame(this);
    PanelBuscando->setObjectName(QStringLiteral("PanelBuscando"));
    PanelBuscando->setFrameShape(QFrame::Box);
    auto* pb = new QHBoxLayout(PanelBuscando);
    pb->addWidget(new QLabel(QStringLiteral("Buscando controladores"), PanelBuscando));
    PanelBuscando->hide();
    raiz->addWidget(PanelBuscando);

    Label_iplocal = new QLabel(QStringLiteral("IP de su equipo") + QStringLiteral(": ") + ipLocal, this);
    Label_iplocal->setObjectName(QStringLiteral("Label_iplocal"));
    raiz->addWidget(Label_iplocal);
    Label1 = new QLabel(QStringLiteral("Para evitar problemas de conexión, \r\nuse un rango de IPs cuyos tres primeros\r\ndígitos "
                                       "coincidan con los de su equipo.")
                            .replace(QStringLiteral("\r\n"), QStringLiteral("\n")),
                        this);
    Label1->setObjectName(QStringLiteral("Label1"));
    raiz->addWidget(Label1);

    auto* botones = new QHBoxLayout;
    auto boton = [&](const char* nombre, const QString& texto) {
        auto* b = new QPushButton(texto, this);
        b->setObjectName(QString::fromLatin1(nombre));
        b->setAutoDefault(false);
        botones->addWidget(b);
        return b;
    };
    BBuscar = boton("BBuscar", QStringLiteral("Buscar controladores en la red"));
    BCambiarIP = boton("BCambiarIP", QStringLiteral("Cambiar IP del controlador"));
    BAceptar = boton("BAceptar", QStringLiteral("Seleccionar"));
    BCancelar = boton("BCancelar", QStringLiteral("Cancelar"));
    raiz->addLayout(botones);

    Tempo_A = new QTimer(this);
    Tempo_A->setObjectName(QStringLiteral("Tempo_A"));
    // Single shot, so each search or change ends once; Leer restarts it while datagrams keep
    // coming.
    Tempo_A->setSingleShot(true);
    connect(Tempo_A, &QTimer::timeout, this, [this] { Tempo_ATimer(); });
    connect(BBuscar, &QPushButton::clicked, this, [this] { BBuscarClick(); });
    connect(BCambiarIP, &QPushButton::clicked, this, [this] { BCambiarIPClick(); });
    connect(BAceptar, &QPushButton::clicked, this, [this] { BAceptarClick(); });
    connect(BCancelar, &QPushButton::clicked, this, &QDialog::reject);
    TraducirFormulario(this);
    AjustarEstiloFormulario(this);
}

// The override cursor belongs to the whole application, so a dialog destroyed during a wait would
// leave the hourglass behind.
TFormBuscarUDP::~TFormBuscarUDP() { CursorEspera(false); }

void TFormBuscarUDP::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    if (primeraActivacion_) {
        // Only the first showing starts a search by itself. The zero timer puts it off until
        // control is back in the event loop, after the show event has been handled.
        primeraActivacion_ = false;
        QTimer::singleShot(0, this, [this] { BBuscarClick(); });
    }
}

// Qt stacks override cursors, so each set needs one restore. The flag makes repeated calls
// harmless: a search and a change may both ask for the cursor, and Listo may come more than once.
void TFormBuscarUDP::CursorEspera(bool si)
{
    if (si == cursorEspera_)
        return;
    cursorEspera_ = si;
    if (si)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void TFormBuscarUDP::Habilitar(bool si)
{
    for (QWidget* w : {static_cast<QWidget*>(BBuscar), static_cast<QWidget*>(BCambiarIP), static_cast<QWidget*>(BAceptar),
                       static_cast<QWidget*>(BCancelar), static_cast<QWidget*>(lista)})
        w->setEnabled(si);
}

// Common end of each operation; a path that disables the controls has to reach it, directly or
// through Tempo_ATimer.
void TFormBuscarUDP::Listo()
{
    Habilitar(true);
    PanelBuscando->hide();
    CursorEspera(false);
}

bool TFormBuscarUDP::Preparado() const { return BBuscar->isEnabled() && lista->isEnabled() && !Tempo_A->isActive(); }

QString TFormBuscarUDP::IPSeleccionada() const
{
    const QTreeWidgetItem* it = lista->currentItem();
    // An item can be current without being selected, so both are required. An empty string means
    // no choice.
    return it && it->isSelected() ? it->text(1) : QString();
}

// Opens the socket once and keeps it for later searches and changes. After a failed bind udp_
// stays null, so the next call tries again.
bool TFormBuscarUDP::AbrirSocket()
{
    if (udp_)
        return true;
    auto* s = new QUdpSocket(this);
    if (!s->bind(QHostAddress::AnyIPv4, puertoLocal)) {
        MostrarMensaje(TextoTraducido(QStringLiteral("No se puede abrir el puerto UDP %1 para buscar controladores:"))
                               .arg(puertoLocal)
                           + QStringLiteral("\r") + s->errorString(),
                       1, 0);
        // Deleted only after the message, which takes its error text from this socket.
        delete s;
        return false;
    }
    udp_ = s;
    connect(udp_, &QUdpSocket::readyRead, this, [this] { Leer(); });
    return true;
}

void TFormBuscarUDP::Leer()
{
    // Drains everything that has arrived, as one readyRead may stand for several datagrams and is
    // not repeated while some are left unread.
    while (udp_ && udp_->hasPendingDatagrams()) {
        const QByteArray d = udp_->receiveDatagram().data();
        if (d.isEmpty())
            continue;
        // Every datagram keeps the answer window open for its full length.
        if (Tempo_A->isActive())
            Tempo_A->start();
        UDPRead_A(d);
    }
}

void TFormBuscarUDP::BBuscarClick()
{
    Habilitar(false);
    lista->clear();
    // The remembered row no longer names the controller once the list is
    // emptied: a confirmation of that change is no longer awaited.
    pendiente_ = -1;
    ipAntigua_.clear();
    macPendiente_.clear();
    repaint();
    PanelBuscando->show();
    CursorEspera(true);
    BuscarControladores();
}

bool TFormBuscarUDP::BuscarControladores()
{
    if (!AbrirSocket()) {
        // Nothing can be heard: the dialog is ready again, "Buscar" included.
        Listo();
        return false;
    }
    // The window opens before the datagram is sent. If sending fails the timer still runs, and
    // Tempo_ATimer gives the controls back.
    Tempo_A->setInterval(ventanaBusqueda);
    Tempo_A->start();
    if (udp_->writeDatagram(QByteArrayLiteral("srcSME"), destino, puertoDestino) < 0) {
        MostrarMensaje(QStringLiteral("Error sending broadcast data type A:\r") + udp_->errorString(), 3, 0);
        return false;
    }
    return true;
}

// Handles one reply. A search answer adds a row; a confirmation first updates the database and
// removes the old row, then goes on to add the controller with the address it reports. Datagrams
// with another tag or too few bytes are ignored.
void TFormBuscarUDP::UDPRead_A(const QByteArray& datagrama)
{
    try {
        QString etiqueta;
        TDeviceParams p;
        if (!controladores_udp::DecodificarRespuesta(datagrama, etiqueta, p))
            return;
        if (etiqueta == QLatin1String("SETcomp")) {
            // Only the controller that was sent the change confirms it.
            if (pendiente_ < 0 || p.Mac != macPendiente_)
                return;
            // Moves every reader stored under the old address to the new one. If this fails, the
            // exception skips the lines below, so the old row and the pending change both stay.
            if (!ipAntigua_.isEmpty()) {
                QSqlQuery q(ConexionPrincipal());
                q.prepare(QStringLiteral("update readers set ip = ? where ip = ?"));
                q.addBindValue(p.IP);
                q.addBindValue(ipAntigua_);
                if (!q.exec())
                    throw ErrorBaseDatos(TextoErrorSQL(q.lastError()));
            }
            // New rows are added at the end, so the remembered index still names the same row, and
            // the range check covers a shorter list.
            if (pendiente_ < lista->topLevelItemCount())
                delete lista->takeTopLevelItem(pendiente_);
            pendiente_ = -1;
            ipAntigua_.clear();
            macPendiente_.clear();
        }
        // The reader is listed even when its name cannot be read. The read
        // follows a reply that comes by itself, not a step of the operator's:
        // a lost link found here is left to the link watch, which does not
        // hold the window for it, and the failure goes to the log, with no
        // box to stop the search.
        QString nombre;
        {
            // The braces limit how long this object lives: it covers the name lookup and is gone
            // before the row is added.
            const TrabajoDesatendido desatendido;
            try {
                nombre = TextoBD(ValorUnico(ConexionPrincipal(), QStringLiteral("select name\nfrom readers\nwhere ip = ?"), {p.IP}));
            } catch (const ErrorBaseDatos& e) {
                AlertaProgramacion(QStringLiteral("Error en IdUDPServer1UDPRead:\r") + e.texto());
            }
        }
        auto* it = new QTreeWidgetItem(lista);
        it->setText(0, p.Mac);
        it->setText(1, p.IP);
        it->setText(2, nombre);
    } catch (const std::exception& e) {
        AlertaProgramacion(QStringLiteral("Error en IdUDPServer1UDPRead:\r") + QString::fromUtf8(e.what()));
    }
}

// End of the waiting time, for searches and changes alike. Selecting the first row when none is
// selected lets the operator go straight on to choosing or changing it.
void TFormBuscarUDP::Tempo_ATimer()
{
    Tempo_A->stop();
    if (lista->topLevelItemCount() > 0 && lista->selectedItems().isEmpty()) {
        lista->setCurrentItem(lista->topLevelItem(0));
        lista->topLevelItem(0)->setSelected(true);
    }
    Listo();
}

void TFormBuscarUDP::BCambiarIPClick()
{
    QTreeWidgetItem* it = lista->currentItem();
    if (!it || !it->isSelected())
        return;
    const QString mac = it->text(0);
    const QString antigua = it->text(1);
    // The question opens with the network prefix of this computer already filled in, since an
    // address with another prefix is refused below.
    QString nueva = ObtenerPrefijoRed(ipLocal);
    if (!Preguntar(BCambiarIP->text(), TextoTraducido(QStringLiteral("Escriba la nueva IP para el controlador")) + QStringLiteral(":"),
                   nueva, false, false))
        return;
    // Nothing typed, or the same address again, counts as no change and sends nothing.
    nueva = nueva.trimmed();
    if (nueva.isEmpty() || nueva == antigua.trimmed())
        return;
    Habilitar(false);
    repaint();
    if (ObtenerPrefijoRed(nueva) != ObtenerPrefijoRed(ipLocal)) {
        MostrarMensaje(bud_FueraDeRango(), 1, 0);
        Listo();
        return;
    }
    // A name found for the new address means that another machine holds it; an empty one lets the
    // change go on.
    const QString host = buscarHost ? buscarHost(nueva) : QString();
    if (!host.isEmpty()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("La dirección IP ya está ocupada por el host \"%s\".")).replace(QStringLiteral("%s"), host),
                       3, 0);
        Listo();
        return;
    }
    const int r = CambiarParametrosControlador(mac, nueva);
    // A parameter error comes back before the timer starts, so the controls are given back here.
    // With 0 the timer is running and Tempo_ATimer does it, even when the socket or the sending
    // failed.
    if (r != 0) {
        MostrarMensaje(controladores_udp::TextoErrorParametros(r), -1, 0);
        Listo();
    }
}

// Sends the change and notes what its confirmation must match. Returns a parameter error code, or
// 0 otherwise; socket and sending failures also give 0, because they have shown their own message.
int TFormBuscarUDP::CambiarParametrosControlador(const QString& mac, const QString& nuevaIP)
{
    QByteArray bloque;
    const int r = controladores_udp::ComponerParametrosControlador(mac, nuevaIP, PuertoUDPConfigurado(Configuracion().puerto_udp), bloque);
    if (r != 0)
        return r;
    QTreeWidgetItem* it = lista->currentItem();
    // Row and old address are taken before the row's text is replaced below; read later, the old
    // address would be the new one and the database update would find nothing to move.
    pendiente_ = it ? lista->indexOfTopLevelItem(it) : -1;
    ipAntigua_ = it ? it->text(1) : QString();
    macPendiente_ = mac;
    // Started before the socket is opened, so that both failure exits below still end in
    // Tempo_ATimer.
    Tempo_A->setInterval(ventanaCambio);
    Tempo_A->start();
    CursorEspera(true);
    if (!AbrirSocket()) {
        // With no row pending, UDPRead_A ignores any later confirmation.
        pendiente_ = -1;
        return 0;
    }
    if (udp_->writeDatagram(QByteArrayLiteral("SETprm") + bloque, destino, puertoDestino) < 0) {
        MostrarMensaje(QStringLiteral("Error sending broadcast data:\r") + udp_->errorString(), 3, 0);
        // The row keeps its old address; nothing will confirm the change.
        pendiente_ = -1;
        return 0;
    }
    if (it)
        it->setText(1, nuevaIP);
    return 0;
}

void TFormBuscarUDP::BAceptarClick()
{
    const QString ip = IPSeleccionada();
    if (ip.isEmpty())
        return;
    // Even a listed controller can be refused here: it may have answered the broadcast with an
    // address outside this computer's prefix.
    if (ObtenerPrefijoRed(ip) != ObtenerPrefijoRed(ipLocal)) {
        MostrarMensaje(bud_FueraDeRango(), 1, 0);
        return;
    }
    accept();
}

// Opens the dialog for searching and changing addresses only. With no button to select, the result
// has no meaning and is ignored.
void AbrirBuscarUDP(QWidget* padre)
{
    TFormBuscarUDP f(padre);
    f.BAceptar->hide();
    f.BCancelar->setText(QStringLiteral("Cerrar"));
    ServicioDialogos::actual().ejecutar(f);
}
