#include "korgestor/services/importar_servicios.h"

#include "korgestor/services/archivo_servicios.h"
#include "korgestor/services/ficheros_intercambio.h"
#include "platform/archivo_ini.h"
#include "platform/dialogos.h"
#include "shared/bd.h"
#include "shared/conjuntos_datos.h"
#include "shared/dialogos_ficheros.h"
#include "shared/dialogos_pequenos.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/posicion_ventanas.h"
#include "shared/tiempo.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSet>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>

namespace gestor {

namespace {

const QString kSeccionImportar = QStringLiteral("ImportacionBR");

// Reads the members' values by column name.
struct FilasMiembroImportar {
    TConjuntoMemoria& c;
    QHash<QString, int> indices;
    explicit FilasMiembroImportar(TConjuntoMemoria& conjunto) : c(conjunto)
    {
        for (int i = 0; i < c.campos.size(); ++i)
            indices.insert(c.campos[i].nombre, i);
    }
    QVariant v(int fila, const char* campo) const
    {
        const int i = indices.value(QString::fromLatin1(campo), -1);
        return i < 0 ? QVariant() : c.filas[fila].value(i);
    }
    bool tiene(const char* campo) const { return indices.contains(QString::fromLatin1(campo)); }
    // Integers and flags as the services table takes them: empty = 0 / 'F'.
    int entero(int fila, const char* campo) const { return v(fila, campo).toInt(); }
    QString bandera(int fila, const char* campo) const
    {
        const QString t = v(fila, campo).toString().trimmed().toUpper();
        return t == QLatin1String("T") ? QStringLiteral("T") : QStringLiteral("F");
    }
};

QString FmtImportar(const char* patron, const QVariantList& args)
{
    QString r = QString::fromLatin1(patron);
    qsizetype desde = 0;
    for (const QVariant& a : args) {
        const qsizetype p = r.indexOf(QLatin1Char('%'), desde);
        if (p < 0 || p + 1 >= r.size())
            break;
        const QString t = a.toString();
        r.replace(p, 2, t);
        desde = p + t.size();   // a value holding "%" is not a placeholder
    }
    return r;
}

// A statement prepared once for many rows; errors become the developer
// alert and false, and the transaction goes on (each statement is atomic).
bool EjecutarPreparadaImportar(QSqlQuery& q, const QVariantList& valores)
{
    for (int i = 0; i < valores.size(); ++i)
        q.bindValue(i, valores[i]);
    if (q.exec())
        return true;
    AlertaProgramacion(QStringLiteral("Error en la importación de servicios:\r") + TextoErrorSQL(q.lastError()));
    return false;
}

QSqlQuery PrepararImportar(QSqlDatabase db, const QString& sql)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        throw ErrorBaseDatos(TextoErrorSQL(q.lastError()));
    return q;
}

// The local rows of the office: number at the office -> (local key, brcode).
struct FilaLocalImportar {
    int clave = 0;
    QString marca;
};
QHash<int, FilaLocalImportar> LeerFilasOficinaImportar(QSqlDatabase db, const QString& sql, const QString& prefijo)
{
    QHash<int, FilaLocalImportar> r;
    QSqlQuery q = Ejecutar(db, sql, {prefijo});
    while (q.next()) {
        const QString marca = q.value(1).toString();
        bool ok = false;
        const int numero = marca.mid(prefijo.size()).trimmed().toInt(&ok);
        if (ok)
            r.insert(numero, {q.value(0).toInt(), marca});
    }
    return r;
}

QVariant NuloSiVacioImportar(const QVariant& v, QMetaType::Type tipo)
{
    return v.isNull() ? QVariant(QMetaType(tipo)) : v;
}

}  // namespace

QStringList ColumnasImportacionServicios()
{
    return ColumnasVistaServicios() << QStringLiteral("zone") << QStringLiteral("inheritcal") << QStringLiteral("endalert");
}

QStringList ColumnasVistaServicios()
{
    return {QStringLiteral("client"),    QStringLiteral("wday"),      QStringLiteral("service"),       QStringLiteral("wdate"),
            QStringLiteral("clientname"), QStringLiteral("servname"), QStringLiteral("hini"),          QStringLiteral("hend"),
            QStringLiteral("night"),     QStringLiteral("elap"),      QStringLiteral("inimargin"),     QStringLiteral("interval"),
            QStringLiteral("reqsep"),    QStringLiteral("reqmax"),    QStringLiteral("mode"),          QStringLiteral("endmargin"),
            QStringLiteral("endall"),    QStringLiteral("ncorder"),   QStringLiteral("ncsep"),         QStringLiteral("days"),
            QStringLiteral("daysgroup"), QStringLiteral("disabled"),  QStringLiteral("bractive"),      QStringLiteral("brcode"),
            QStringLiteral("cpos"),      QStringLiteral("endreport"), QStringLiteral("endrecipients")};
}

void CrearDataSetTabla(QSqlDatabase db, TConjuntoMemoria& c, const QString& tabla, const QStringList& columnas)
{
    c.filas.clear();
    c.cerrar();
    c.campos.clear();
    QStringList pedidas;
    for (const QString& col : columnas)
        if (ExisteCampo(db, tabla, col))   // a column this database lacks is not asked of the archive
            pedidas << col;
    QSqlQuery q = Ejecutar(db, QStringLiteral("select first 0 ") + (columnas.isEmpty() ? QStringLiteral("*") : pedidas.join(QStringLiteral(", ")))
                                   + QStringLiteral("\nfrom ") + tabla);
    const QSqlRecord r = q.record();
    for (int i = 0; i < r.count(); ++i) {
        DefinicionCampo d;
        d.nombre = r.fieldName(i).toLower();
        d.tipo = r.field(i).metaType();
        d.tamano = r.field(i).length();
        c.campos << d;
    }
    c.crear();
}

ResultadoImportacionBR ImportarServiciosBR(QSqlDatabase db, const QString& carpeta, const QString& codigo, bool brenvia, int estado,
                                           const std::function<bool(const ResultadoImportacionBR&)>& aceptar, QProgressBar* barra)
{
    ResultadoImportacionBR res;
    if (!CodigoDelegacionValido(codigo)) {
        MostrarMensaje(QStringLiteral("El fichero no contiene información válida para ser importada ó está vacío."), 3, 0);
        return res;
    }
    const QString cod = codigo.toUpper();
    const QString prefijo = cod + QLatin1Char('-');
    const QDir dir(carpeta);
    auto log = [&res](int tabs, const QString& t) { res.registro << QString(tabs, QLatin1Char('\t')) + t; };

    Transaccion trans(db);
    bool confirmar = false;

    TConjuntoMemoria tServ, tTel, tPun, tTipos, tDias, tPuntosCli, tRondasCli;
    // Guard-tour points and rounds travel only from a Brenvia office.
    bool conPuntosCli = false, conRondasCli = false;
    if (brenvia) {
        if (QFileInfo(dir.filePath(kMiembroPuntosCliente)).isFile()) {
            CrearDataSetTabla(db, tPuntosCli, QStringLiteral("buttons"),
                              {QStringLiteral("code"), QStringLiteral("client"), QStringLiteral("name"), QStringLiteral("type"),
                               QStringLiteral("main"), QStringLiteral("ordered"), QStringLiteral("incidtype"), QStringLiteral("inspparam"),
                               QStringLiteral("task"), QStringLiteral("durctrl"), QStringLiteral("mindur"), QStringLiteral("maxdur"),
                               QStringLiteral("family")});
            tPuntosCli.campos << DefinicionCampo{QStringLiteral("clientname"), QMetaType(QMetaType::QString), 60, false};
            if (!CargarFicheroTexto(dir.filePath(kMiembroPuntosCliente), tPuntosCli, barra))
                return res;
            conPuntosCli = true;
        }
        if (QFileInfo(dir.filePath(kMiembroRondasCliente)).isFile()) {
            CrearDataSetTabla(db, tRondasCli, QStringLiteral("patrolbtns"));
            if (!CargarFicheroTexto(dir.filePath(kMiembroRondasCliente), tRondasCli, barra))
                return res;
            conRondasCli = true;
        }
    }
    CrearDataSetTabla(db, tServ, QStringLiteral("br_services"), ColumnasImportacionServicios());
    CrearDataSetTabla(db, tTel, QStringLiteral("br_tels"));
    CrearDataSetTabla(db, tPun, QStringLiteral("br_buttons"));
    CrearDataSetTabla(db, tTipos, QStringLiteral("daytypes_br"));
    CrearDataSetTabla(db, tDias, QStringLiteral("days_br"));
    for (DefinicionCampo& d : tServ.campos)
        if (d.nombre == QLatin1String("service") || d.nombre == QLatin1String("client"))
            d.requerido = true;
    for (TConjuntoMemoria* c : {&tTel, &tPun})
        for (DefinicionCampo& d : c->campos)
            if (d.nombre == QLatin1String("service"))
                d.requerido = true;
    for (DefinicionCampo& d : tDias.campos)
        if (d.nombre == QLatin1String("code") || d.nombre == QLatin1String("cdate"))
            d.requerido = true;
    for (DefinicionCampo& d : tTipos.campos)
        if (d.nombre == QLatin1String("type"))
            d.requerido = true;
    if (!CargarFicheroTexto(dir.filePath(kMiembroServicios), tServ, barra) || !CargarFicheroTexto(dir.filePath(kMiembroTelefonos), tTel, barra)
        || !CargarFicheroTexto(dir.filePath(kMiembroPuntos), tPun, barra)
        || !CargarFicheroTexto(dir.filePath(kMiembroTiposDias), tTipos, barra) || !CargarFicheroTexto(dir.filePath(kMiembroDias), tDias, barra))
        return res;

    const FilasMiembroImportar S(tServ), T(tTel), P(tPun), TD(tTipos), D(tDias), PC(tPuntosCli), R(tRondasCli);
    // Enabled rows, in client and service order.
    QList<int> orden;
    for (int i = 0; i < tServ.filas.size(); ++i)
        if (S.bandera(i, "disabled") == QLatin1String("F"))
            orden << i;
    std::sort(orden.begin(), orden.end(), [&S](int a, int b) {
        const int ca = S.entero(a, "client"), cb = S.entero(b, "client");
        return ca != cb ? ca < cb : S.entero(a, "service") < S.entero(b, "service");
    });
    res.servicios = int(orden.size());
    if (orden.isEmpty()) {
        MostrarMensaje(QStringLiteral("El fichero no contiene información válida para ser importada ó está vacío."), 3, 0);
        return res;
    }
    if (barra) {
        barra->setMaximum(res.servicios);
        barra->setValue(0);
        barra->show();
    }
    QHash<int, QList<int>> telsDe, puntosDe, diasDe;
    for (int i = 0; i < tTel.filas.size(); ++i)
        telsDe[T.entero(i, "service")] << i;
    for (int i = 0; i < tPun.filas.size(); ++i)
        puntosDe[P.entero(i, "service")] << i;
    for (int i = 0; i < tDias.filas.size(); ++i)
        diasDe[D.entero(i, "code")] << i;

    // ---- The office's old rows ----
    const QString deOficinaServ = QStringLiteral("(select service from br_services where upper(brcode) starting with ?)");
    const QString deOficinaCli = QStringLiteral("(select code from clients where upper(brcode) starting with ?)");
    struct Borrado {
        QString sql;
        QString que;
        bool registrarBorrados;
    };
    QList<Borrado> borrados = {
        {QStringLiteral("delete from br_tels where service in ") + deOficinaServ, QStringLiteral("teléfonos"), true},
        {QStringLiteral("delete from br_buttons where service in ") + deOficinaServ, QStringLiteral("puntos"), true},
        {QStringLiteral("delete from days_br where code in ") + deOficinaServ, QStringLiteral("días"), true}};
    if (brenvia) {
        borrados << Borrado{QStringLiteral("delete from patrolbtns where code in (select code from buttons where client in ") + deOficinaCli
                                + QStringLiteral(")"),
                            QStringLiteral("rondas"), false}
                 << Borrado{QStringLiteral("delete from buttons where client in ") + deOficinaCli, QStringLiteral("puntos de ronda"), true};
    }
    for (const Borrado& b : borrados) {
        QSqlQuery q(db);
        if (q.prepare(b.sql) && (q.addBindValue(prefijo), q.exec())) {
            if (b.registrarBorrados && q.numRowsAffected() > 0)
                log(0, FmtImportar("Deleted %d %s from delegation local data.", {q.numRowsAffected(), b.que}));
        } else {
            log(0, FmtImportar("Unable to delete %s from the delegation local data.", {b.que}));
            AlertaProgramacion(QStringLiteral("Error en la importación de servicios:\r") + TextoErrorSQL(q.lastError()));
        }
    }

    QSet<int> clientesArchivo, serviciosArchivo;
    QHash<int, QString> nombreClienteArchivo;
    for (int i : orden) {
        clientesArchivo.insert(S.entero(i, "client"));
        serviciosArchivo.insert(S.entero(i, "service"));
        if (!nombreClienteArchivo.contains(S.entero(i, "client")))
            nombreClienteArchivo.insert(S.entero(i, "client"), S.v(i, "clientname").toString());
    }
    if (conPuntosCli)
        for (int i = 0; i < tPuntosCli.filas.size(); ++i)
            clientesArchivo.insert(PC.entero(i, "client"));

    QHash<int, FilaLocalImportar> clientesLocales = LeerFilasOficinaImportar(
        db, QStringLiteral("select code, brcode from clients where upper(brcode) starting with ?"), prefijo);
    QHash<int, FilaLocalImportar> serviciosLocales = LeerFilasOficinaImportar(
        db, QStringLiteral("select service, brcode from br_services where upper(brcode) starting with ?"), prefijo);

    // Rows of the office no longer in the archive.
    const auto borrarAusentes = [&](QHash<int, FilaLocalImportar>& locales, const QSet<int>& enArchivo, const QString& sql, const QString& que) {
        int n = 0;
        bool fallo = false;
        QSqlQuery q = PrepararImportar(db, sql);
        for (auto it = locales.begin(); it != locales.end();) {
            if (enArchivo.contains(it.key())) {
                ++it;
                continue;
            }
            if (EjecutarPreparadaImportar(q, {it.value().clave})) {
                n += qMax(0, q.numRowsAffected());
                it = locales.erase(it);
            } else {
                fallo = true;
                ++it;
            }
        }
        if (n > 0)
            log(0, FmtImportar("Deleted %d not longer existing %s from the delegation.", {n, que}));
        if (fallo)
            log(0, FmtImportar("Unable to delete not longer existing %s from the delegation.", {que}));
    };
    borrarAusentes(clientesLocales, clientesArchivo, QStringLiteral("delete from clients where code = ?"), QStringLiteral("clientes"));
    borrarAusentes(serviciosLocales, serviciosArchivo, QStringLiteral("delete from br_services where service = ?"), QStringLiteral("servicios"));

    // ---- Clients ----
    QSqlQuery qCliIns = PrepararImportar(
        db, QStringLiteral("insert into clients (name, brcode, comments, bractive, disabled) values (?, ?, ?, ?, 'F') returning code"));
    QSqlQuery qCliUpd = PrepararImportar(db, QStringLiteral("update clients set name = ?, brcode = ?, bractive = ? where code = ?"));
    QSqlQuery qCliNombre = PrepararImportar(db, QStringLiteral("update clients set name = ?, brcode = ? where code = ?"));
    // The local client of an office client number, created or updated; 0
    // when it could not be saved. `activo` empty leaves bractive alone.
    const auto guardarCliente = [&](int numero, const QString& nombre, const QString& activo) -> int {
        const QString marca = prefijo + QString::number(numero);
        const QString nombreLocal = nombre.left(60);
        auto it = clientesLocales.find(numero);
        if (it != clientesLocales.end()) {
            log(0, FmtImportar("%s %s [%s] already exists. Updated.", {QStringLiteral("Cliente"), nombreLocal, marca}));
            const bool ok = activo.isEmpty() ? EjecutarPreparadaImportar(qCliNombre, {nombreLocal, marca, it.value().clave})
                                             : EjecutarPreparadaImportar(qCliUpd, {nombreLocal, marca, activo, it.value().clave});
            if (!ok) {
                log(0, FmtImportar("Unable to save %s %s.", {QStringLiteral("cliente"), numero}));
                return 0;
            }
            it.value().marca = marca;
            return it.value().clave;
        }
        log(0, FmtImportar("%s %s [%s] does not exist. Created.", {QStringLiteral("Cliente"), nombreLocal, marca}));
        const QString comentario = QStringLiteral("Delegation client imported by %1").arg(titulo_aplicacion);
        if (!EjecutarPreparadaImportar(qCliIns, {nombreLocal, marca, comentario, activo.isEmpty() ? QStringLiteral("F") : activo})
            || !qCliIns.next()) {
            log(0, FmtImportar("Unable to save %s %s.", {QStringLiteral("cliente"), numero}));
            return 0;
        }
        const int clave = qCliIns.value(0).toInt();
        qCliIns.finish();
        clientesLocales.insert(numero, {clave, marca});
        return clave;
    };

    // ---- Guard-tour points and rounds (Brenvia) ----
    if (conPuntosCli && !tPuntosCli.filas.isEmpty()) {
        QSqlQuery qPunto = PrepararImportar(
            db, QStringLiteral("update or insert into buttons (code, client, name, type, main, ordered, incidtype, inspparam, task, durctrl, "
                               "mindur, maxdur) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) matching (code)"));
        QList<int> filas;
        for (int i = 0; i < tPuntosCli.filas.size(); ++i)
            filas << i;
        std::stable_sort(filas.begin(), filas.end(), [&PC](int a, int b) {
            const int ca = PC.entero(a, "client"), cb = PC.entero(b, "client");
            return ca != cb ? ca < cb : PC.v(a, "code").toLongLong() < PC.v(b, "code").toLongLong();
        });
        int guardados = 0;
        int anterior = 0;
        bool hayAnterior = false;
        int clienteLocal = 0;
        for (int i : filas) {
            const int numero = PC.entero(i, "client");
            if (!hayAnterior || numero != anterior) {
                const QVariant nombre = PC.v(i, "clientname");
                clienteLocal = guardarCliente(numero, nombre.isNull() ? nombreClienteArchivo.value(numero) : nombre.toString(), QString());
                anterior = numero;
                hayAnterior = true;
            }
            if (clienteLocal == 0) {
                log(0, FmtImportar("Unable to save %s %s.", {QStringLiteral("cliente"), numero}));
                continue;
            }
            if (EjecutarPreparadaImportar(qPunto, {PC.v(i, "code"), clienteLocal, PC.v(i, "name"), PC.v(i, "type"), PC.v(i, "main"), PC.v(i, "ordered"),
                                           PC.v(i, "incidtype"), PC.v(i, "inspparam"), PC.v(i, "task"), PC.v(i, "durctrl"),
                                           PC.v(i, "mindur"), PC.v(i, "maxdur")}))
                ++guardados;
            else
                log(2, FmtImportar("Unable to save %s %s.", {QStringLiteral("punto de ronda"), PC.v(i, "code")}));
        }
        log(1, FmtImportar("Imported %d of %d %s.", {guardados, tPuntosCli.filas.size(), QStringLiteral("puntos de ronda")}));
    }
    if (conRondasCli && !tRondasCli.filas.isEmpty()) {
        QSqlQuery qRonda = PrepararImportar(db, QStringLiteral("insert into patrolbtns (code, button, iorder, task) values (?, ?, ?, ?)"));
        int guardadas = 0;
        for (int i = 0; i < tRondasCli.filas.size(); ++i) {
            if (EjecutarPreparadaImportar(qRonda, {R.v(i, "code"), R.v(i, "button"), R.v(i, "iorder"), R.v(i, "task")}))
                ++guardadas;
            else
                log(2, FmtImportar("Unable to save %s %s.", {QStringLiteral("ronda"), R.v(i, "code")}));
        }
        log(1, FmtImportar("Imported %d of %d %s.", {guardadas, tRondasCli.filas.size(), QStringLiteral("rondas")}));
    }

    // ---- Day types ----
    if (!tTipos.filas.isEmpty()) {
        QSqlQuery qTipo = PrepararImportar(db, QStringLiteral("update or insert into daytypes_br (type, name, colour) values (?, ?, ?) matching (type)"));
        int n = 0;
        for (int i = 0; i < tTipos.filas.size(); ++i) {
            if (EjecutarPreparadaImportar(qTipo, {TD.v(i, "type"), TD.v(i, "name"), TD.v(i, "colour")}))
                ++n;
            else
                log(0, FmtImportar("Cannot insert %s %s.", {QStringLiteral("tipo de días"), TD.v(i, "type")}));
        }
        log(0, FmtImportar("Imported %d of %d %s.", {n, tTipos.filas.size(), QStringLiteral("tipos de días")}));
    }

    // ---- Services and their details ----
    const QString columnasServ = QStringLiteral(
        "client, wday, clientname, servname, hini, hend, night, elap, inimargin, interval, reqsep, reqmax, mode, endmargin, endall, "
        "ncorder, ncsep, days, daysgroup, disabled, cpos, endreport, endrecipients, zone, bractive, brcode");
    QStringList asignaciones;
    for (const QString& c : columnasServ.split(QStringLiteral(", ")))
        asignaciones << c + QStringLiteral(" = ?");
    QSqlQuery qServIns = PrepararImportar(db, QStringLiteral("insert into br_services (") + columnasServ
                                                  + QStringLiteral(") values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                                                                   "returning service"));
    QSqlQuery qServUpd = PrepararImportar(db, QStringLiteral("update br_services set ") + asignaciones.join(QStringLiteral(", "))
                                                  + QStringLiteral(" where service = ?"));
    QSqlQuery qGrupo = PrepararImportar(db, QStringLiteral("update br_services set daysgroup = ? where service = ?"));
    QSqlQuery qTel = PrepararImportar(db, QStringLiteral("insert into br_tels (service, tel, telname, contact, advice, info, initial, commtype, "
                                                         "infotype, ncorder) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    QSqlQuery qPun = PrepararImportar(db, QStringLiteral("insert into br_buttons (service, button, buttonname) values (?, ?, ?)"));
    QSqlQuery qDia = PrepararImportar(db, QStringLiteral("insert into days_br (code, cyear, cdate, type, comment, mode, althini, althend) "
                                                         "values (?, ?, ?, ?, ?, ?, ?, ?)"));

    // Rows whose group's first row was not yet saved get their group after.
    QList<QPair<int, int>> gruposPendientes;   // (local service, office group)
    int ultimoCliente = 0;
    bool hayUltimo = false;
    int clienteLocal = 0;
    for (int i : orden) {
        QString activo;
        if (estado == ImportadosActivados)
            activo = QStringLiteral("T");
        else if (estado == ImportadosNoActivados)
            activo = QStringLiteral("F");
        else
            activo = S.bandera(i, "bractive");
        const int numCliente = S.entero(i, "client");
        const int numServicio = S.entero(i, "service");
        if (!hayUltimo || numCliente != ultimoCliente) {
            clienteLocal = guardarCliente(numCliente, S.v(i, "clientname").toString(), activo);
            ultimoCliente = numCliente;
            hayUltimo = true;
        }
        if (clienteLocal == 0) {
            log(0, FmtImportar("Unable to save %s %s.", {QStringLiteral("cliente"), numCliente}));
            if (barra)
                barra->setValue(barra->value() + 1);
            continue;
        }
        const QString marca = prefijo + QString::number(numServicio);
        const QString nombre = S.v(i, "servname").toString();
        // Groups keep their shape locally: the office's group number becomes
        // the local id of the row that number names.
        const int grupoOficina = S.entero(i, "daysgroup");
        int grupoLocal = grupoOficina;
        bool grupoPendiente = false;
        if (grupoOficina >= 1) {
            if (serviciosLocales.contains(grupoOficina) && serviciosArchivo.contains(grupoOficina))
                grupoLocal = serviciosLocales.value(grupoOficina).clave;
            else {
                grupoLocal = 0;
                grupoPendiente = true;
            }
        }
        QVariantList valores = {clienteLocal,
                                S.entero(i, "wday"),
                                NuloSiVacioImportar(S.v(i, "clientname"), QMetaType::QString),
                                NuloSiVacioImportar(S.v(i, "servname"), QMetaType::QString),
                                NuloSiVacioImportar(S.v(i, "hini"), QMetaType::QTime),
                                NuloSiVacioImportar(S.v(i, "hend"), QMetaType::QTime),
                                S.bandera(i, "night"),
                                S.v(i, "elap").toDouble(),
                                S.entero(i, "inimargin"),
                                S.entero(i, "interval"),
                                S.entero(i, "reqsep"),
                                S.entero(i, "reqmax"),
                                S.entero(i, "mode"),
                                S.entero(i, "endmargin"),
                                S.bandera(i, "endall"),
                                S.bandera(i, "ncorder"),
                                S.entero(i, "ncsep"),
                                S.entero(i, "days"),
                                grupoLocal,
                                S.bandera(i, "disabled"),
                                S.bandera(i, "cpos"),
                                S.bandera(i, "endreport"),
                                NuloSiVacioImportar(S.v(i, "endrecipients"), QMetaType::QString),
                                NuloSiVacioImportar(S.v(i, "zone"), QMetaType::QString),
                                activo,
                                marca};
        int servicioLocal = 0;
        auto it = serviciosLocales.find(numServicio);
        if (it != serviciosLocales.end()) {
            log(1, FmtImportar("%s %s [%s] already exists. Updated.", {QStringLiteral("Servicio"), nombre, marca}));
            valores << it.value().clave;
            if (EjecutarPreparadaImportar(qServUpd, valores)) {
                servicioLocal = it.value().clave;
                it.value().marca = marca;
            }
        } else {
            log(1, FmtImportar("%s %s [%s] does not exist. Created.", {QStringLiteral("Servicio"), nombre, marca}));
            if (EjecutarPreparadaImportar(qServIns, valores) && qServIns.next()) {
                servicioLocal = qServIns.value(0).toInt();
                qServIns.finish();
                serviciosLocales.insert(numServicio, {servicioLocal, marca});
            }
        }
        if (servicioLocal == 0) {
            log(1, FmtImportar("Unable to save %s %s.", {QStringLiteral("servicio"), numServicio}));
            if (barra)
                barra->setValue(barra->value() + 1);
            continue;
        }
        ++res.guardados;
        if (grupoPendiente)
            gruposPendientes << qMakePair(servicioLocal, grupoOficina);
        ++res.importados;

        const QList<int> tels = telsDe.value(numServicio);
        if (!tels.isEmpty()) {
            int n = 0;
            for (int k : tels) {
                if (EjecutarPreparadaImportar(qTel, {servicioLocal, T.v(k, "tel"), T.v(k, "telname"), T.v(k, "contact"), T.v(k, "advice"), T.v(k, "info"),
                                             T.v(k, "initial"), T.v(k, "commtype"), T.v(k, "infotype"), T.v(k, "ncorder")}))
                    ++n;
                else
                    log(2, FmtImportar("Unable to save %s %s.", {QStringLiteral("teléfono"), T.v(k, "tel")}));
            }
            res.telefonos += n;
            log(2, FmtImportar("Imported %d of %d %s.", {n, tels.size(), QStringLiteral("teléfonos")}));
        }
        const QList<int> puntos = puntosDe.value(numServicio);
        if (!puntos.isEmpty()) {
            int n = 0;
            for (int k : puntos) {
                if (EjecutarPreparadaImportar(qPun, {servicioLocal, P.v(k, "button"), P.v(k, "buttonname")}))
                    ++n;
                else
                    log(2, FmtImportar("Unable to save %s %s.", {QStringLiteral("punto"), P.v(k, "button")}));
            }
            log(2, FmtImportar("Imported %d of %d %s.", {n, puntos.size(), QStringLiteral("puntos")}));
        }
        const QList<int> dias = diasDe.value(numServicio);
        if (!dias.isEmpty()) {
            int n = 0;
            for (int k : dias) {
                // A day keeps its mode and alternative hours: a day with other
                // hours must not turn into an excluded day.
                const QVariant modo = D.v(k, "mode");
                if (EjecutarPreparadaImportar(qDia, {servicioLocal, D.v(k, "cyear"), D.v(k, "cdate"), D.v(k, "type"), D.v(k, "comment"),
                                             modo.isNull() ? QVariant(0) : modo, NuloSiVacioImportar(D.v(k, "althini"), QMetaType::QTime),
                                             NuloSiVacioImportar(D.v(k, "althend"), QMetaType::QTime)}))
                    ++n;
                else
                    log(2, FmtImportar("Unable to save %s %s.", {QStringLiteral("día"), TextoVisible(D.v(k, "cdate"))}));
            }
            log(2, FmtImportar("Imported %d of %d %s.", {n, dias.size(), QStringLiteral("días")}));
        }
        if (barra)
            barra->setValue(barra->value() + 1);
    }
    for (const auto& [servicio, grupo] : gruposPendientes) {
        // The group's first row is now saved; a group that named no row of
        // the archive makes the row its own group.
        const int local = serviciosLocales.contains(grupo) && serviciosArchivo.contains(grupo) ? serviciosLocales.value(grupo).clave : servicio;
        EjecutarPreparadaImportar(qGrupo, {local, servicio});
    }
    if (barra)
        barra->setValue(barra->maximum());

    if (res.importados > 0 && aceptar && aceptar(res))
        confirmar = true;
    if (confirmar) {
        trans.confirmar();
        res.confirmada = true;
    }
    return res;
}

// ---- Window ----

TFormImportarServiciosBR::TFormImportarServiciosBR(QSqlDatabase db, bool brenvia, const QString& rutaIni, QWidget* propietario)
    : QDialog(propietario), db_(db), brenvia_(brenvia), rutaIni_(rutaIni)
{
    setObjectName(QStringLiteral("FormImportarServiciosBR"));
    setWindowTitle(QStringLiteral("Importación de servicios de %1").arg(titulo_aplicacion));
    auto* g = new QGridLayout(this);
    auto* explicacion = new QLabel(QStringLiteral("Importante: Cada vez que importe datos de una delegación, todos los datos que existan\r\n"
                                                  "previamente de esa delegación serán eliminados y sustituidos por los nuevos."),
                                   this);
    explicacion->setWordWrap(true);
    g->addWidget(explicacion, 0, 0, 1, 3);
    BAbrirFichero = new QPushButton(QStringLiteral("Buscar nuevo fichero para la importación"), this);
    BAbrirFichero->setObjectName(QStringLiteral("BAbrirFichero"));
    g->addWidget(BAbrirFichero, 1, 0, 1, 3);
    Label_fichero = new QLabel(this);
    Label_fichero->setObjectName(QStringLiteral("Label_fichero"));
    Label_fichero->hide();
    auto* grupo = new QGroupBox(QStringLiteral("Datos del fichero seleccionado"), this);
    auto* gg = new QGridLayout(grupo);
    codigo = new QLineEdit(grupo);
    codigo->setObjectName(QStringLiteral("codigo"));
    codigo->setReadOnly(true);
    gg->addWidget(new QLabel(QStringLiteral("Código"), grupo), 0, 0);
    gg->addWidget(codigo, 0, 1);
    Label_info_br = new QLabel(grupo);
    Label_info_br->setObjectName(QStringLiteral("Label_info_br"));
    gg->addWidget(Label_info_br, 1, 0, 1, 2);
    BVer = new QPushButton(QStringLiteral("Ver datos"), grupo);
    BVer->setObjectName(QStringLiteral("BVer"));
    gg->addWidget(BVer, 1, 2);
    g->addWidget(grupo, 2, 0, 1, 3);
    auto* estado = new QGroupBox(QStringLiteral("Estado de los servicios importados"), this);
    estado->setObjectName(QStringLiteral("rgEstado"));
    auto* ge = new QGridLayout(estado);
    rbActivados = new QRadioButton(QStringLiteral("Activados"), estado);
    rbNoActivados = new QRadioButton(QStringLiteral("No activados"), estado);
    rbIgual = new QRadioButton(QStringLiteral("Igual que en origen"), estado);
    rgEstado = new QButtonGroup(this);
    rgEstado->addButton(rbActivados, ImportadosActivados);
    rgEstado->addButton(rbNoActivados, ImportadosNoActivados);
    rgEstado->addButton(rbIgual, ImportadosComoOrigen);
    rbIgual->setChecked(true);
    ge->addWidget(rbActivados, 0, 0);
    ge->addWidget(rbNoActivados, 0, 1);
    ge->addWidget(rbIgual, 0, 2);
    g->addWidget(estado, 3, 0, 1, 3);
    BImportar = new QPushButton(QStringLiteral("Importar"), this);
    BImportar->setObjectName(QStringLiteral("BImportar"));
    g->addWidget(new QLabel(QStringLiteral("Haga clic en \"%1\" para incorporar los nuevos datos al sistema:").arg(BImportar->text()), this),
                 4, 0, 1, 2);
    g->addWidget(BImportar, 4, 2);
    label_mensaje = new QLabel(this);
    label_mensaje->setObjectName(QStringLiteral("label_mensaje"));
    label_mensaje->hide();
    ProgressBar = new QProgressBar(this);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->hide();
    g->addWidget(label_mensaje, 5, 0, 1, 3);
    g->addWidget(ProgressBar, 6, 0, 1, 3);
    BSalir = new QPushButton(QStringLiteral("Salir"), this);
    BSalir->setObjectName(QStringLiteral("BSalir"));
    g->addWidget(BSalir, 7, 1);
    BVer->setEnabled(false);
    BImportar->setEnabled(false);
    connect(BAbrirFichero, &QPushButton::clicked, this, &TFormImportarServiciosBR::BAbrirFicheroClick);
    connect(BVer, &QPushButton::clicked, this, &TFormImportarServiciosBR::BVerClick);
    connect(BImportar, &QPushButton::clicked, this, [this] { BImportarClick(); });
    connect(BSalir, &QPushButton::clicked, this, &QDialog::reject);
    if (!rutaIni_.isEmpty()) {
        ArchivoIni ini(rutaIni_);
        ini.cargar();
        RestaurarPosicionVentana(this, ini, kSeccionImportar);
        if (QAbstractButton* b = rgEstado->button(ini.leerEntero(kSeccionImportar, QStringLiteral("rgEstado"), ImportadosComoOrigen)))
            b->setChecked(true);
        // Only the folder of the last archive is used, to start the dialog there.
        Label_fichero->setText(ini.leer(kSeccionImportar, QStringLiteral("Label_fichero")));
    }
}

TFormImportarServiciosBR::~TFormImportarServiciosBR() = default;

void TFormImportarServiciosBR::BorrarFicherosTemporales()
{
    privada_.reset();
    dir_imp.clear();
}

void TFormImportarServiciosBR::BAbrirFicheroClick()
{
    BVer->setEnabled(false);
    BImportar->setEnabled(false);
    BorrarFicherosTemporales();
    QString inicial = QFileInfo(Label_fichero->text()).absolutePath();
    if (Label_fichero->text().isEmpty() || !QFileInfo(inicial).isDir())
        inicial = dir_aplicacion;
    QString ruta;
    DialogoAbrirFichero(this, BAbrirFichero->text(), inicial, ruta, {{QStringLiteral("Zip files"), QStringLiteral("*.zip")}});
    if (!ruta.isEmpty())
        ElegirArchivo(ruta);
}

bool TFormImportarServiciosBR::ElegirArchivo(const QString& ruta)
{
    BVer->setEnabled(false);
    BImportar->setEnabled(false);
    BorrarFicherosTemporales();
    codigo->clear();
    Label_info_br->clear();
    Label_fichero->setText(ruta);
    ProgressBar->setValue(0);
    label_mensaje->clear();
    if (QFileInfo(ruta).suffix().toLower() != QLatin1String("zip")) {
        MostrarMensaje(QStringLiteral("El formato del fichero no es correcto."), 3, 0);
        return false;
    }
    // The office's rows are found by the code in the archive's name; an
    // archive renamed without a valid one cannot say whose rows to replace.
    const QString cod = CodigoDeArchivoServicios(ruta);
    if (cod.isEmpty()) {
        MostrarMensaje(QStringLiteral("El nombre del fichero no contiene un código de delegación válido.\r"
                                      "El código va entre corchetes y tiene de 3 a 10 letras y números."),
                       3, 0);
        return false;
    }
    privada_ = std::make_unique<QTemporaryDir>();
    if (!privada_->isValid()) {
        MostrarMensaje(QStringLiteral("No se ha podido importar toda la información.\rError: ") + privada_->errorString(), 3, 0);
        privada_.reset();
        return false;
    }
    if (!ExtraerArchivoServicios(ruta, privada_->path())) {
        privada_.reset();
        return false;
    }
    dir_imp = privada_->path() + QLatin1Char('/');
    codigo->setText(cod);
    const int s = ContarLineasIntercambio(dir_imp + kMiembroServicios) - 1;
    const int t = ContarLineasIntercambio(dir_imp + kMiembroTelefonos) - 1;
    Label_info_br->setText(QStringLiteral("%1 servicios con %2 teléfonos.").arg(qMax(0, s)).arg(qMax(0, t)));
    BVer->setEnabled(s > 0 && t > 0);
    BImportar->setEnabled(s > 0 && t > 0);
    return true;
}

void TFormImportarServiciosBR::BVerClick()
{
    if (dir_imp.isEmpty() || !QFileInfo(dir_imp + kMiembroServicios).isFile() || !QFileInfo(dir_imp + kMiembroTelefonos).isFile()) {
        MostrarMensaje(QStringLiteral("No hay ficheros para importar.\rUse el botón \"%1\"").arg(BAbrirFichero->text()), 1, 0);
        return;
    }
    TConjuntoMemoria t;
    try {
        CrearDataSetTabla(db_, t, QStringLiteral("br_services"), ColumnasVistaServicios());
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en BVerClick:\r") + e.texto());
        return;
    }
    if (!CargarFicheroTexto(dir_imp + kMiembroServicios, t, ProgressBar))
        return;
    QStandardItemModel modelo;
    QStringList cab;
    for (const DefinicionCampo& d : t.campos)
        cab << d.nombre;
    modelo.setHorizontalHeaderLabels(cab);
    const int iDis = t.indiceCampo(QStringLiteral("disabled"));
    for (const QVariantList& fila : t.filas) {
        if (iDis >= 0 && fila.value(iDis).toString() == QLatin1String("T"))
            continue;
        QList<QStandardItem*> items;
        for (const QVariant& v : fila)
            items << new QStandardItem(TextoVisible(v));
        modelo.appendRow(items);
    }
    TFormVerRegistros f(this);
    f.setWindowTitle(QStringLiteral("Registros en el fichero de importación"));
    f.setDs(&modelo);
    ServicioDialogos::actual().ejecutar(f);
}

ResultadoImportacionBR TFormImportarServiciosBR::BImportarClick()
{
    ResultadoImportacionBR r;
    if (dir_imp.isEmpty() || codigo->text().isEmpty())
        return r;
    BImportar->setEnabled(false);
    label_mensaje->clear();
    label_mensaje->hide();
    try {
        r = ImportarServiciosBR(
            db_, dir_imp, codigo->text(), brenvia_, rgEstado->checkedId(),
            [this](const ResultadoImportacionBR& p) {
                ProgressBar->setValue(ProgressBar->maximum());
                if (p.importados == p.servicios) {
                    const QString t = QStringLiteral("Todos los servicios han sido correctamente importados");
                    label_mensaje->setText(t);
                    MostrarMensaje(t + QStringLiteral(":\r\n\r\n") + PrimeraMayuscula(QStringLiteral("servicios")) + QStringLiteral(": %1\r\n")
                                           .arg(p.guardados)
                                       + PrimeraMayuscula(QStringLiteral("teléfonos")) + QStringLiteral(": %1").arg(p.telefonos),
                                   0, 0);
                } else {
                    const QString t = QStringLiteral("Algún servicio no ha sido correctamente importado (%1 de %2)").arg(p.importados).arg(p.servicios);
                    label_mensaje->setText(t);
                    MostrarMensaje(t, 1, 0);
                }
                label_mensaje->show();
                if (EsModoDesarrollo()) {
                    TFormObservaciones o(this);
                    o.resize(700, 500);
                    o.setWindowTitle(windowTitle());
                    o.Label1->setText(QStringLiteral("Resultado de la importación:"));
                    o.Memo1->setReadOnly(true);
                    o.Memo1->setPlainText(p.registro.join(QStringLiteral("\r\n")));
                    o.BCancelar->hide();
                    ServicioDialogos::actual().ejecutar(o);
                }
                ProgressBar->hide();
                return MostrarMensaje(QStringLiteral("¿Aceptar los datos importados?"), 2, 1) == 6;
            },
            ProgressBar);
    } catch (const ErrorBaseDatos& e) {
        AlertaProgramacion(QStringLiteral("Error en BImportarClick:\r") + e.texto());
    }
    ProgressBar->hide();
    BorrarFicherosTemporales();
    BImportar->setEnabled(false);
    BVer->setEnabled(false);
    return r;
}

void TFormImportarServiciosBR::done(int r)
{
    BorrarFicherosTemporales();
    if (!rutaIni_.isEmpty()) {
        ArchivoIni ini(rutaIni_);
        ini.cargar();
        GuardarPosicionVentana(this, ini, kSeccionImportar);
        ini.escribirEntero(kSeccionImportar, QStringLiteral("rgEstado"), rgEstado->checkedId());
        ini.escribir(kSeccionImportar, QStringLiteral("Label_fichero"), Label_fichero->text());
        ini.guardar();
    }
    QDialog::done(r);
}

}  // namespace gestor
