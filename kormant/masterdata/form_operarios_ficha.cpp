// The guard's card: new, store, disable or delete, and the card's helpers
// (city, costs, alternative code, comments, photo, map, calendars, zones).
#include "kormant/core/ajustes_config.h"
#include "kormant/core/control_acceso.h"
#include "kormant/masterdata/dialogos_registros.h"
#include "kormant/masterdata/form_zonas.h"
#include "kormant/masterdata/form_operarios.h"
#include "kormant/readers/busqueda_interfaz.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/consultas_bd.h"
#include "shared/dialogos_ficheros.h"
#include "shared/dialogos_pequenos.h"
#include "shared/form_calendario.h"
#include "shared/form_calendarios_gen.h"
#include "shared/imagenes_campo.h"
#include "shared/lanzador.h"
#include "shared/localizador.h"
#include "shared/mensajes.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTreeWidget>
#include <QUrl>
#include <QUrlQuery>

#include <cmath>

namespace {

// The host of the web map search; only its path and query are the card's.
const QString kServidorMapaOperarios = QStringLiteral("www.google.com");

// Empty text becomes a typed null, so the column holds null instead of an empty string. The test
// is on length alone: a field holding one space is stored as that space unless the caller trims it
// first, as grabarRegistro does for the VAT and the alternative code but not for the address.
QVariant NuloTextoFicha(const QString& texto)
{
    return texto.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(texto);
}

// Zero counts as no value here, as do an invalid and a null variant: a combo whose current entry
// has no code, or code 0, ends up as null in its column.
QVariant NuloEnteroFicha(const QVariant& v)
{
    return v.isValid() && !v.isNull() && v.toInt() != 0 ? QVariant(v.toInt()) : QVariant(QMetaType(QMetaType::Int));
}

// A typed cost: "," read as the decimal point whatever the computer's locale.
bool LeerCosteFicha(const QString& texto, QVariant& valor)
{
    // The steps run in this order: trim, comma to point, drop one trailing point, then test for
    // empty. "12," becomes "12." and then 12, while a lone "," is reduced to nothing and counts as
    // an empty cost.
    QString t = texto.trimmed();
    t.replace(QLatin1Char(','), QLatin1Char('.'));
    if (t.endsWith(QLatin1Char('.')))
        t.chop(1);
    // An empty field is a valid answer, a null cost, and not a format error.
    if (t.isEmpty()) {
        valor = QVariant(QMetaType(QMetaType::Double));
        return true;
    }
    bool ok = false;
    // The C locale matches the point set above. Thousands separators do not pass: "1.234,5" has
    // become "1.234.5", which is not a number.
    const double v = QLocale::c().toDouble(t, &ok);
    if (!ok || !std::isfinite(v))
        return false;
    valor = v;
    return true;
}

QString TextoFormatoCosteFicha()
{
    // The separator is put in after the translation, so the text looked up is the one with its %s.
    return TextoTraducido(QStringLiteral("El formato de este campo debe ser numérico, con \"%s\" como separador decimal,\ry sin "
                                         "separador de miles."))
        .replace(QStringLiteral("%s"), QStringLiteral(","));
}

}  // namespace

// Moves the card from viewing to editing at the first change by the user. While cargandoFicha_ is
// set the change comes from the program filling the controls and is ignored, and a guard being
// inserted stays in Insercion.
void TFormOperarios::marcarEdicion()
{
    if (cargandoFicha_)
        return;
    if (estado_ == EstadoRegistro::Consulta && actual_ > 0)
        estado_ = EstadoRegistro::Edicion;
}

// Leaves the card empty and in Insercion, with the cursor on the name. If a new guard is already
// being typed, the whole reset is skipped, so a second click loses nothing and just returns to the
// name.
void TFormOperarios::BNuevoClick()
{
    if (estado_ == EstadoRegistro::Edicion) {
        // A pending edit is stored first, as the list always did.
        int codigo = 0;
        // A refused store stops here: the pending edit stays on the card and no new guard is
        // begun.
        if (!grabarRegistro(codigo))
            return;
        CargarOperarios();
        MoverAOperario(codigo);
    }
    if (estado_ != EstadoRegistro::Insercion) {
        {
            // The tab's signals are blocked while the first page is chosen, so paginaFicha_ has to
            // be set by hand to stay in step with the widget.
            const QSignalBlocker b(paginas_ficha);
            paginas_ficha->setCurrentIndex(0);
            paginaFicha_ = 0;
        }
        estado_ = EstadoRegistro::Insercion;
        mostrarFicha(nullptr);
        icono_asig->clear();
        label_asig->clear();
        // The new card starts as not disabled, so the mark left by the previous guard cannot be
        // compared with it.
        antes_baja_ = false;
        ActualizarTitulo();
    }
    e_name->setFocus();
}

// The state goes back to Consulta before alCambiarOperario runs, so that call no longer finds an
// edit pending.
void TFormOperarios::CancelarEdicion()
{
    estado_ = EstadoRegistro::Consulta;
    alCambiarOperario();
}

// Stores whatever is pending and brings list and card up to date. It returns true also when there
// was nothing to store, and false when the user declines a duplicate or grabarRegistro refuses; in
// those cases the state is not changed and the edit is still pending.
bool TFormOperarios::Grabar()
{
    if (estado_ == EstadoRegistro::Consulta)
        return true;
    if (estado_ == EstadoRegistro::Insercion) {
        // Only a new guard is compared with the others, by name and then by VAT.
        const auto duplicado = [this](const QString& columna, const QString& valor, const QString& texto) {
            // The result means "go on": true when no other guard has the value or the user accepts
            // the repetition. A match found in guard 12 is reported with that code, followed by
            // the question whether to continue.
            try {
                const QVariant otro = ValorUnico(db_, QStringLiteral("select code\nfrom workers\nwhere %1 = ?").arg(columna), {valor});
                if (!otro.isValid() || otro.isNull())
                    return true;
                return MostrarMensaje(TextoTraducido(texto) + QString::number(otro.toInt()) + QStringLiteral("\r")
                                          + TextoTraducido(QStringLiteral("¿Continuar?")),
                                      1, 1)
                       == RespuestaMensaje::Si;
            } catch (const ErrorBaseDatos& e) {
                AlertaProgramacion(QStringLiteral("Error en BGrabarClick:\r") + e.texto());
                // A failed lookup is reported but does not stop the store; the duplicate check is
                // a warning, not a rule of the data.
                return true;
            }
        };
        if (!e_name->text().trimmed().isEmpty()
            && !duplicado(QStringLiteral("name"), e_name->text().trimmed(),
                          QStringLiteral("Ya existe un operario con ese nombre.\rOperario: ")))
            return false;
        if (!e_vat->text().trimmed().isEmpty()
            && !duplicado(QStringLiteral("vat"), e_vat->text().trimmed(), QStringLiteral("Ya existe un operario con ese DNI.\rOperario: ")))
            return false;
    }
    icono_asig->clear();
    label_asig->clear();
    // Read before grabarRegistro, which sets the state back to Consulta when it succeeds.
    const bool eraNuevo = estado_ == EstadoRegistro::Insercion;
    int codigo = 0;
    if (!grabarRegistro(codigo))
        return false;
    CargarOperarios();
    cargarCodigosAlt();
    // When the list cannot be placed on the stored guard, the card is refreshed by a direct call
    // for whichever row is current.
    if (!MoverAOperario(codigo))
        alCambiarOperario();
    // A guard just created carries nothing yet: he is told once, now that the
    // guard has a code and today's assignment can be looked up.
    const FilaOperario* f = FilaActual();
    // label_asig was cleared before the store, so a "No" found here was written afterwards. The
    // code is compared as well because the current row may be another guard if the move above
    // failed.
    if (eraNuevo && f && f->code == codigo && !f->disabled && label_asig->text() == QStringLiteral("No"))
        AvisarSinAsignaciones(this, QStringLiteral("operario"), f->name);
    return true;
}

// Checks the card and writes it as an insert or an update, depending on the state. On true, codigo
// holds the guard's key and the state is Consulta; on false the state is untouched and codigo is
// not to be used. It does not reload the list, so each caller follows it with CargarOperarios and
// a move to the guard.
bool TFormOperarios::grabarRegistro(int& codigo)
{
    const QString nombre = e_name->text().trimmed();
    if (nombre.isEmpty()) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Debe introducir un nombre identificativo")), 1, 0);
        {
            // The name is on the first page, which has to be in front before the field can take
            // the focus.
            const QSignalBlocker b(paginas_ficha);
            paginas_ficha->setCurrentIndex(0);
            paginaFicha_ = 0;
        }
        e_name->setFocus();
        return false;
    }
    // Both costs are read before the database is touched, so a badly typed number leaves nothing
    // half stored.
    QVariant whcost, jhcost;
    if (!LeerCosteFicha(e_whcost->text(), whcost) || !LeerCosteFicha(e_jhcost->text(), jhcost)) {
        MostrarMensaje(TextoFormatoCosteFicha(), 1, 0);
        return false;
    }
    const bool nuevo = estado_ == EstadoRegistro::Insercion;
    const FilaOperario* fila = FilaActual();
    const bool baja = c_disabled->isChecked();
    // The two flags mark a change of status, not the status itself: antes_baja_ false with the box
    // ticked is a disabling, the reverse is a recovery. With the status unchanged both are false,
    // and a new guard sets neither.
    const bool pasaABaja = !nuevo && baja && !antes_baja_;
    const bool recuperado = !nuevo && !baja && antes_baja_;
    // The stored date is carried over and is replaced by the current time just when the guard
    // passes to disabled. Later edits of a disabled guard keep the original date, and so does a
    // recovery.
    QVariant disdate = fila ? fila->disdate : QVariant();
    if (pasaABaja)
        disdate = QDateTime::currentDateTime();
    if (!disdate.isValid() || disdate.isNull())
        disdate = QVariant(QMetaType(QMetaType::QDateTime));
    const QString alt = c_altcode->currentText().trimmed();
    // The values are bound by position: their order must match the names in columnas, 23 of each,
    // and the insert below has 23 question marks. A new column has to be added in all three
    // places.
    const QVariantList valores = {
        nombre,
        NuloTextoFicha(e_vat->text().trimmed()),
        NuloTextoFicha(e_address->text()),
        NuloTextoFicha(e_zip->text()),
        NuloEnteroFicha(c_citycode->currentData()),
        NuloTextoFicha(c_citycode->currentIndex() > 0 ? c_citycode->currentText() : QString()),
        NuloTextoFicha(c_state->currentText()),
        NuloTextoFicha(c_country->currentText()),
        NuloTextoFicha(e_tel1->text()),
        NuloTextoFicha(e_tel2->text()),
        NuloTextoFicha(e_email->text()),
        NuloEnteroFicha(c_zone->currentData()),
        NuloEnteroFicha(c_defservice->currentData()),
        whcost,
        jhcost,
        NuloTextoFicha(alt),   // an empty code is no code
        baja ? QStringLiteral("T") : QStringLiteral("F"),
        disdate,
        c_journeypres->isChecked() ? QStringLiteral("T") : QStringLiteral("F"),
        c_turns->isChecked() ? QStringLiteral("T") : QStringLiteral("F"),
        c_nightcut->isChecked() ? QStringLiteral("T") : QStringLiteral("F"),
        NuloTextoFicha(m_comments->toPlainText()),
        foto_.isEmpty() ? QVariant(QMetaType(QMetaType::QByteArray)) : QVariant(foto_),
    };
    // The update is derived from this text by replacing each ", ", so the names must stay
    // separated by exactly one comma and one space.
    static const QString columnas = QStringLiteral(
        "name, vat, address, zip, citycode, city, state, country, tel1, tel2, email, zone, defservice, whcost, jhcost, altcode, "
        "disabled, disdate, journeypres, turns, nightcut, comments, photo");
    try {
        Transaccion t(db_);
        if (nuevo) {
            // The key comes back from the insert itself: another computer may
            // take the generator's next value at the same moment.
            QSqlQuery q = Ejecutar(db_,
                                   QStringLiteral("insert into workers (%1)\nvalues (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                                                  "?, ?, ?, ?, ?, ?, ?, ?)\nreturning code")
                                       .arg(columnas),
                                   valores);
            codigo = Siguiente(q) ? q.value(0).toInt() : 0;
            // The statement that returned the key is closed before the transaction is confirmed.
            q.finish();
            // Without a key the new guard could not be found again in the list, so the store is
            // treated as failed: the throw skips the confirmation and leads to the message below.
            if (codigo <= 0)
                throw ErrorBaseDatos(QStringLiteral("La base de datos no ha devuelto el código del operario."));
        } else {
            codigo = actual_;
            QString sets = columnas;
            // "name, vat" becomes "name = ?, vat"; the last column gets its " = ?" from the
            // statement's own text. The guard's code is then appended as the value for the where
            // clause.
            sets.replace(QStringLiteral(", "), QStringLiteral(" = ?, "));
            QVariantList v = valores;
            v << codigo;
            Ejecutar(db_, QStringLiteral("update workers set %1 = ?\nwhere code = ?").arg(sets), v);
        }
        t.confirmar();
    } catch (const ErrorBaseDatos& e) {
        // The edit stays pending with the database's reason in front of the user.
        MostrarMensaje(e.texto(), 3, 0);
        return false;
    }
    estado_ = EstadoRegistro::Consulta;
    // The history is written once the row is stored: a refused store leaves
    // no line behind, and a new guard's line carries its code.
    const QString quien = QString::number(codigo) + QStringLiteral(" - ") + nombre;
    // At most one line is written. A guard created with the box already ticked is logged as
    // created, since the other two flags require an existing guard.
    if (nuevo) {
        GuardarRegistroOperario(QStringLiteral("Creado: ") + quien + QStringLiteral(" -> Sin asignaciones"));
    } else if (pasaABaja) {
        GuardarRegistroOperario(QStringLiteral("Baja: ") + quien);
        MostrarMensaje(
            TextoTraducido(QStringLiteral("Ha decidido dar de baja este %s.\r\rSi va a usar este punto o lector en otro %s debe "
                                          "crear una nueva asignación\ra partir de la fecha en que realice el cambio.\rNo debe "
                                          "borrar la asignación actual, si no que debe crear una nueva a partir\rde la fecha del "
                                          "cambio."))
                .replace(QStringLiteral("%s"), QStringLiteral("operario")),
            0, 0);
    } else if (recuperado) {
        GuardarRegistroOperario(QStringLiteral("Recuperado: ") + quien);
    }
    return true;
}

// Offers to disable or delete the current guard. Disabling goes through grabarRegistro like any
// other edit; deleting removes the row after a second question.
void TFormOperarios::BEliminarClick()
{
    if (estado_ != EstadoRegistro::Consulta) {
        if (MostrarMensaje(TextoTraducido(QStringLiteral("Se encuentra editando los datos de un %s.\r¿Desea salir y perder las "
                                                         "modificaciones?"))
                               .replace(QStringLiteral("%s"), QStringLiteral("operario")),
                           1, 3)
            == RespuestaMensaje::Si) {
            CancelarEdicion();
            return;
        }
    }
    if (estado_ == EstadoRegistro::Insercion || actual_ <= 0)
        return;   // a guard never stored has nothing to disable or delete
    const FilaOperario* fila = FilaActual();
    if (!fila)
        return;
    // Code and name are copied out of the row because the list is reloaded further down, before
    // the code is needed again.
    const int codigo = fila->code;
    const QString nombre = fila->name;
    int respuesta = TFormAlarmaEliminacion::kNada;
    {
        TFormAlarmaEliminacion aviso(this);
        aviso.tipo = 2;
        respuesta = ServicioDialogos::actual().ejecutar(aviso);
    }
    if (respuesta == TFormAlarmaEliminacion::kDarDeBaja || respuesta == QDialog::Rejected) {
        // Ticking the box and entering Edicion makes grabarRegistro see a change of status, so the
        // date, the history line and the advice about assignments come from there.
        c_disabled->setChecked(true);
        if (estado_ == EstadoRegistro::Consulta)
            estado_ = EstadoRegistro::Edicion;
        int grabado = 0;
        if (!grabarRegistro(grabado)) {
            // A refused store must not leave the box ticked as a pending edit, so the card is put
            // back.
            CancelarEdicion();
            return;
        }
        CargarOperarios();
        cargarCodigosAlt();
        if (!MoverAOperario(codigo))
            alCambiarOperario();
    } else if (respuesta == TFormAlarmaEliminacion::kBorrar) {
        // Deleting cannot be undone from here, so anything but a clear yes leaves the guard in
        // place.
        if (MostrarMensaje(TextoTraducido(QStringLiteral("¿Está seguro?")), 1, 3) != RespuestaMensaje::Si)
            return;
        GuardarRegistroOperario(QStringLiteral("Eliminado: ") + QString::number(codigo) + QStringLiteral(" - ") + nombre);
        try {
            Transaccion t(db_);
            Ejecutar(db_, QStringLiteral("delete from workers where code = ?"), {codigo});
            t.confirmar();
        } catch (const ErrorBaseDatos& e) {
            MostrarMensaje(e.texto(), 3, 0);
            return;
        }
        estado_ = EstadoRegistro::Consulta;
        CargarOperarios();
        cargarCodigosAlt();
        alCambiarOperario();
    }
}

// ---------------------------------------------------------------- helpers

void TFormOperarios::ciudadChange()
{
    const int ciudad = c_citycode->currentData().toInt();
    if (ciudad <= 0) {
        c_state->setEditText(QString());
        c_country->setEditText(QString());
        return;
    }
    try {
        const UbicacionLugar u = UbicacionCiudad(db_, ciudad);
        if (!u.nombreProvincia.isEmpty())
            c_state->setEditText(u.nombreProvincia);
        if (!u.nombreComunidad.isEmpty())
            c_country->setEditText(u.nombreComunidad);
    } catch (const ErrorBaseDatos&) {
        // The card keeps what it had.
    }
}

// Handles three things: keys in the two cost fields, the refill of the alternative codes, and the
// double click on the comments. Returning true consumes the event; the other paths go on to
// QDialog.
bool TFormOperarios::eventFilter(QObject* objeto, QEvent* evento)
{
    if ((objeto == e_whcost || objeto == e_jhcost) && evento->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(evento);
        const QString t = k->text();
        const int tecla = k->key();
        // Editing and movement keys pass before the character test, as do keys that produce no
        // text, such as Shift alone.
        if (tecla == Qt::Key_Backspace || tecla == Qt::Key_Return || tecla == Qt::Key_Enter || tecla == Qt::Key_Tab
            || tecla == Qt::Key_Backtab || tecla == Qt::Key_Left || tecla == Qt::Key_Right || tecla == Qt::Key_Delete
            || tecla == Qt::Key_Home || tecla == Qt::Key_End || t.isEmpty())
            return QDialog::eventFilter(objeto, evento);
        auto* e = static_cast<QLineEdit*>(objeto);
        // The point is turned into a comma, so the point of a numeric keypad works too. The typed
        // key is consumed, which is why the change is marked here.
        if (t == QStringLiteral(",") || t == QStringLiteral(".")) {
            e->insert(QStringLiteral(","));
            marcarEdicion();
            return true;
        }
        if (t.size() == 1 && t.at(0).isDigit())
            return QDialog::eventFilter(objeto, evento);
        // Other characters, the minus sign included, are refused as they are typed. Text that
        // arrives without key presses is not seen here, and LeerCosteFicha checks it when storing.
        MostrarMensaje(TextoFormatoCosteFicha(), 1, 0);
        return true;
    }
    if (objeto == c_altcode && evento->type() == QEvent::MouseButtonPress) {
        // Opening the list refills it with the codes in use.
        const QString actual = c_altcode->currentText();
        // Refilling changes the combo's text, which must not count as an edit. The earlier value
        // of the flag is put back instead of false, in case a load was already under way.
        const bool previo = cargandoFicha_;
        cargandoFicha_ = true;
        c_altcode->clear();
        try {
            QSqlQuery q = Ejecutar(db_, QStringLiteral("select distinct altcode\nfrom workers\nwhere altcode is not null\norder by altcode"));
            while (Siguiente(q)) {
                const QString t = TextoBD(q.value(0)).trimmed();
                if (!t.isEmpty())
                    c_altcode->addItem(t);
            }
        } catch (const ErrorBaseDatos& e) {
            AlertaProgramacion(QStringLiteral("Error en la lista de códigos alternativos:\r") + e.texto());
        }
        // Clearing the list also cleared what the user had typed; it is put back even when the
        // query fails. The event then continues to the base class, so the click still acts on the
        // combo.
        c_altcode->setEditText(actual);
        cargandoFicha_ = previo;
    }
    // Mouse events of a text edit arrive at its viewport, not at the widget itself.
    if (objeto == m_comments->viewport() && evento->type() == QEvent::MouseButtonDblClick) {
        ComentariosDobleClick();
        return true;
    }
    return QDialog::eventFilter(objeto, evento);
}

void TFormOperarios::ComentariosDobleClick()
{
    TFormObservaciones f(this);
    f.setWindowTitle(TextoTraducido(QStringLiteral("Observaciones")) + QLatin1Char(' ') + TextoTraducido(QStringLiteral("de"))
                     + QLatin1Char(' ') + e_name->text());
    f.Label1->hide();
    f.Memo1->setPlainText(m_comments->toPlainText());
    // The dialog works on its own copy of the text, so leaving it without accepting changes
    // nothing on the card.
    if (ServicioDialogos::actual().ejecutar(f) != QDialog::Accepted)
        return;
    m_comments->setPlainText(f.Memo1->toPlainText());
    marcarEdicion();
}

// Turns a picture file into the JPEG bytes kept in the photo column. An empty result means no file
// name, an unreadable picture or a failed encoding, and the caller reports them alike.
QByteArray TFormOperarios::FotoDesdeFichero(const QString& fichero)
{
    QImage imagen;
    if (fichero.isEmpty() || !imagen.load(fichero))
        return {};
    // Pictures are reduced but not enlarged: 80 by 90 stays as it is, 400 by 300 is scaled. The
    // target size is worked out beforehand, so the scaling itself need not keep the proportions.
    if (imagen.width() > 100 || imagen.height() > 125)
        imagen = imagen.scaled(AjustarProporcional(imagen.size(), 100, 125), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray datos;
    QBuffer buffer(&datos);
    buffer.open(QIODevice::WriteOnly);
    // JPEG has no transparency, so the picture is brought to a plain RGB format first.
    if (!imagen.convertToFormat(QImage::Format_RGB32).save(&buffer, "JPEG"))
        return {};
    return datos;
}

// Changes the photo on the card; it reaches the database with the next store. Choosing no file
// while a photo exists is taken as a possible wish to remove it, and the user is asked.
void TFormOperarios::BFotoClick()
{
    if (estado_ != EstadoRegistro::Insercion && actual_ <= 0)
        return;
    QString fichero;
    SeleccionarImagen(this, QString(), QStringLiteral("jpg, bmp, gif"), fichero);
    if (!fichero.isEmpty()) {
        const QByteArray datos = FotoDesdeFichero(fichero);
        if (datos.isEmpty()) {
            MostrarMensaje(TextoTraducido(QStringLiteral("No se ha podido cargar la imagen")) + QStringLiteral("\r") + fichero, 1, 0);
            return;
        }
        foto_ = datos;
        if (estado_ == EstadoRegistro::Consulta)
            estado_ = EstadoRegistro::Edicion;
    } else if (!foto_.isEmpty()) {
        if (MostrarMensaje(TextoTraducido(QStringLiteral("¿Desea eliminar la foto actual?")), 2, 3) != RespuestaMensaje::Si)
            return;
        foto_.clear();
        if (estado_ == EstadoRegistro::Consulta)
            estado_ = EstadoRegistro::Edicion;
    }
    mostrarFoto();
}

QString TFormOperarios::DireccionMapa(const QString& direccion, const QString& cp, const QString& poblacion)
{
    // Street words are taken out because they are noise for the search. "C/ Mayor nº 5" with 28001
    // and Madrid gives "Mayor , 5+28001+Madrid". The longer forms go first: the match ignores
    // case, so "A." would otherwise eat the end of "Avda." and leave "Avd".
    QString d = direccion;
    for (const char* quitar : {"Avda.", "Av.", "A."})
        d.remove(QString::fromUtf8(quitar), Qt::CaseInsensitive);
    for (const char* blanco : {"C/", "C.", ".", " de ", " a "})
        d.replace(QString::fromUtf8(blanco), QStringLiteral(" "), Qt::CaseInsensitive);
    d.replace(QStringLiteral("nº"), QStringLiteral(", "), Qt::CaseInsensitive);
    d.replace(QStringLiteral("  "), QStringLiteral(" "));
    d.replace(QStringLiteral("   "), QStringLiteral(" "));
    const QString busqueda = d.trimmed() + QLatin1Char('+') + cp.trimmed() + QLatin1Char('+') + poblacion;
    // The search travels as one encoded query value: whatever the address
    // holds, it cannot add parameters or change where the address leads.
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(kServidorMapaOperarios);
    url.setPath(QStringLiteral("/maps"));
    QUrlQuery consulta;
    consulta.addQueryItem(QStringLiteral("hl"), QStringLiteral("es"));
    QString valor = busqueda;
    // The percent sign has to be replaced first; done later, the "%26" made from "&" would itself
    // become "%2526".
    valor.replace(QStringLiteral("%"), QStringLiteral("%25")).replace(QStringLiteral("&"), QStringLiteral("%26"))
        .replace(QStringLiteral("#"), QStringLiteral("%23")).replace(QStringLiteral("="), QStringLiteral("%3D"));
    consulta.addQueryItem(QStringLiteral("q"), valor);
    url.setQuery(consulta);
    return url.toString(QUrl::FullyEncoded);
}

void TFormOperarios::BMapaClick()
{
    const QString direccion = DireccionMapa(e_address->text(), e_zip->text(),
                                            c_citycode->currentIndex() > 0 ? c_citycode->currentText() : QString());
    // The address is parsed again in strict mode, and a result that is not valid https is dropped
    // without opening anything.
    const QUrl url(direccion, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QStringLiteral("https"))
        return;
    AbrirDocumento(direccion);
}

// Opens the guard's own calendar. The calendar is tied to the guard's code, so pending changes
// must be stored first; a disabled guard or a missing company location brings a warning but does
// not stop it.
void TFormOperarios::BCalendarioClick()
{
    if (!ComprobarDerecho(QStringLiteral("check_op_calendarios")))
        return;
    if (estado_ != EstadoRegistro::Consulta) {
        MostrarMensaje(TextoTraducido(QStringLiteral("Primero debe guardar los datos con el botón \"Confirmar\".")), 0, 0);
        return;
    }
    const FilaOperario* f = FilaActual();
    if (!f)
        return;
    if (f->disabled)
        MostrarMensaje(TextoTraducido(QStringLiteral("El %s ha sido dado de baja")).replace(QStringLiteral("%s"), QStringLiteral("operario")),
                       1, 0);
    if (Configuracion().combo_municipio <= 0)
        MostrarMensaje(TextoTraducido(QStringLiteral("Para usar el calendario de empresa debe especificar la ubicación de\rsu "
                                                     "empresa en la pantalla de configuración.")),
                       1, 0);
    TFormCalendario c(db_, this);
    c.campo = QStringLiteral("worker");
    c.valor = QString::number(f->code);
    c.tipo = 5;
    c.setWindowTitle(TextoTraducido(QStringLiteral("Calendario de %s"))
                         .replace(QStringLiteral("%s"), QStringLiteral("operario") + QLatin1Char(' ') + f->name));
    ServicioDialogos::actual().ejecutar(c);
}

void TFormOperarios::BCalendariosGenClick()
{
    if (!ComprobarDerecho(QStringLiteral("check_op_calendarios")))
        return;
    TFormCalendariosGen c(db_, this);
    const FilaOperario* f = FilaActual();
    // The guard's city is preferred, then the company's from the settings; with neither, the
    // window opens with no town chosen.
    const int ciudad = f && !f->citycode.isNull() && f->citycode.toInt() > 0 ? f->citycode.toInt() : Configuracion().combo_municipio;
    if (ciudad > 0)
        c.PreseleccionarMunicipio(ciudad);
    ServicioDialogos::actual().ejecutar(c);
}

void TFormOperarios::BZonasClick()
{
    AbrirVentanaZonas(this);
    cargarReferencias();   // zones added or renamed there
}
