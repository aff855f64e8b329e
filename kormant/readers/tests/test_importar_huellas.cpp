// The importers of the two fingerprint-clock products: their files read into
// previews, their users turned into guards, and their punches stored as an
// import capture ('I') through the capture window.
#include "kormant/readers/form_captura.h"
#include "kormant/readers/importar_capturas.h"
#include "kormant/readers/importar_log_tab.h"
#include "kormant/readers/importar_usb_huellas.h"
#include "kormant/readers/tests/captura_prueba.h"
#include "kormant/core/ventanas.h"

#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

namespace {

// Creates the folders above ruta and writes datos byte for byte, with no line-end translation, so
// the "\r\n" of the samples reach the readers intact. ASSERT_TRUE leaves just this function, which
// must therefore return void; after a failed open the calling test still goes on.
void EscribirHuellas(const QString& ruta, const QByteArray& datos)
{
    // QFile::open does not create folders, and some tests write below folders such as "sub" or
    // "oficina" that do not exist yet.
    QDir().mkpath(QFileInfo(ruta).absolutePath());
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(datos);
}

// Gives the tests a folder of their own for the clocks' files, a known series for the readers
// table, and helpers that write guards and read back stored sessions. The import hooks and
// instalacion are globals, so what a test sets there has to be undone in TearDown.
class ImportarHuellas : public prueba::PruebaCaptura {
protected:
    // The base goes first, and the values set here then replace whatever it left in instalacion.
    // The series K0001 is the one the tests look up in readers after an import.
    void SetUp() override
    {
        PruebaCaptura::SetUp();
        instalacion.nserie = QStringLiteral("K0001");
        instalacion.PortNum = 7;
        carpeta_ = tmp_.path() + QStringLiteral("/relojes");
        QDir().mkpath(carpeta_);
    }
    void TearDown() override
    {
        // The hooks are globals and outlive the test. One test stores a lambda that holds a
        // reference to a local variable, which would dangle if the hook stayed set.
        importar_capturas_liahren = nullptr;
        importar_capturas_anviz = nullptr;
        instalacion.nserie = QStringLiteral("*");
        PruebaCaptura::TearDown();
    }
    // A guard with a fingerprint of the provider; returns its code.
    int operarioConHuella(const QString& nombre, int proveedor, int huella)
    {
        // Both inserts are confirmed together, so a guard never stays behind without its
        // fingerprint. No row of assigns is written here: tests that look for one are checking
        // what the import itself added.
        Transaccion t(db());
        QSqlQuery q = Ejecutar(db(), QStringLiteral("insert into workers (name) values (?) returning code"), {nombre});
        // Moves to the row that "returning code" yields; without this step value(0) has nothing to
        // read. It is an EXPECT because ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(Siguiente(q));
        const int codigo = q.value(0).toInt();
        // Releases the finished select-like insert before the next statement and the commit run on
        // the same connection; the code has already been copied.
        q.finish();
        Ejecutar(db(), QStringLiteral("insert into workersfps (worker, provider, code, provname) values (?, ?, ?, 'x')"),
                 {codigo, proveedor, huella});
        t.confirmar();
        return codigo;
    }
    // The newest session is taken to be the one with the highest id, so call it right after the
    // import under test. With no sessions max(id) is null and the result is 0.
    qint64 ultimaSesion() { return ValorUnico(db(), QStringLiteral("select max(id) from caps")).toLongLong(); }
    // Turns each reading of a session into one line: reader, local time to the minute, button, utc
    // and the hour of datetime. A punch of guard 40 on clock 3 reads "3 2016-03-05 08:15 100040 0
    // 08:15". Seconds are not shown, so 08:00:10 appears as 08:00.
    QStringList lecturasDe(qint64 id)
    {
        QStringList r;
        // The fixed order by reader and time lets the tests compare whole lists, whatever order
        // the rows were stored in.
        QSqlQuery q = Ejecutar(db(), QStringLiteral("select reader, localdatetime, button, utc, datetime from hcaps where id = ? "
                                                    "order by reader, localdatetime"),
                               {id});
        while (Siguiente(q))
            r << QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(q.value(0).toInt())
                     .arg(FechaHoraBD(q.value(1)).toString(QStringLiteral("yyyy-MM-dd HH:mm")))
                     .arg(q.value(2).toLongLong())
                     .arg(q.value(3).toInt())
                     .arg(FechaHoraBD(q.value(4)).toString(QStringLiteral("HH:mm")));
        return r;
    }
    // Has no slash at its end, so the tests append names that begin with one.
    QString carpeta_;
};

// Uses plain TEST because parsing needs no database. The masks are separate because "mm" means the
// month in the date and the minutes in the time: "03.05.16 08.15.30" with "mm.dd.yy" and
// "hh.mm.ss" gives month 3, day 5, 2016, at 08:15:30.
TEST(ImportarHuellasFormato, FechaHoraSegunElFormatoConfigurado)
{
    const struct {
        const char* texto;
        const char* fecha;
        const char* hora;
        const char* esperado;   // empty: invalid
    } casos[] = {
        {"2016/03/05 08:15", "yyyy/mm/dd", "hh:mm", "2016-03-05 08:15:00"},
        {"05-03-2016 08:15", "dd-mm-yyyy", "hh:mm", "2016-03-05 08:15:00"},
        {"03.05.16 08.15.30", "mm.dd.yy", "hh.mm.ss", "2016-03-05 08:15:30"},
        {"2016-03-05 08:15:30", "yyyy-mm-dd", "hh:mm:ss", "2016-03-05 08:15:30"},
        {"2016-13-05 08:15", "yyyy-mm-dd", "hh:mm", ""},
        {"05/03/2016 08:15", "dd-mm-yyyy", "hh:mm", ""},     // another separator
        {"2016-03-05 25:00", "yyyy-mm-dd", "hh:mm", ""},
        {"", "yyyy-mm-dd", "hh:mm", ""},
    };
    for (const auto& c : casos) {
        const QDateTime d = LeerFechaHoraFormato(QLatin1String(c.texto), QLatin1String(c.fecha), QLatin1String(c.hora));
        // An invalid date becomes a null QString, which compares equal to the empty text in
        // esperado. The result is printed in one fixed format, so the rows can be compared
        // whatever masks they use.
        EXPECT_EQ(d.isValid() ? d.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) : QString(), QLatin1String(c.esperado)) << c.texto;
    }
}

TEST(ImportarHuellasFormato, FicherosUSB)
{
    QTemporaryDir tmp;
    // Maps fingerprint 5 to guard 40, Ana. Fingerprint 9 in the first case is missing here, which
    // is what makes its sinOperario 1.
    const HuellasConocidas huellas{{5, {40, QStringLiteral("Ana")}}};
    // The rows read before a fault stay in the result: the file with three punches for two
    // announced is incorrect and still has filas 3. The row count alone therefore does not tell a
    // good file from a bad one; correcto does.
    const struct {
        const char* contenido;
        bool correcto;
        const char* mensaje;
        int filas;
        int sinOperario;
    } casos[] = {
        // Header, two punches, the end as line 4.
        {"7,kqdatatotal,2\r\n7,kq,5,2016-03-05 08:00:10,0\r\n7,kq,9,2016-03-05 09:00:00,1\r\n7,kqdataend\r\n", true, "", 2, 1},
        // Three punches announced as two: the end is line 5.
        {"7,kqdatatotal,2\r\n7,kq,5,2016-03-05 08:00:10\r\n7,kq,5,2016-03-05 08:01:00\r\n7,kq,5,2016-03-05 08:02:00\r\n7,kqdataend\r\n",
         false, "Contiene datos incorrectos.", 3, 0},
        {"7,kqdata,2\r\n7,kq,5,2016-03-05 08:00:10\r\n7,kqdataend\r\n", false, "No es un fichero importable.", 0, 0},
        {"0,kqdatatotal,2\r\n", false, "No es un fichero importable.", 0, 0},
        {"7,kqdatatotal,0\r\n7,kqdataend\r\n", false, "No contiene registros válidos.", 0, 0},
        {"7,kqdatatotal,1\r\n7,kq,0,2016-03-05 08:00:10\r\n7,kqdataend\r\n", false, "Contiene datos incorrectos.", 0, 0},
        {"7,kqdatatotal,1\r\n7,kq,5,ayer\r\n7,kqdataend\r\n", false, "Contiene datos incorrectos.", 0, 0},
        // No end line: a fault without a message.
        {"7,kqdatatotal,1\r\n7,kq,5,2016-03-05 08:00:10\r\n", false, "", 1, 0},
        // Quoted fields; nothing after the end line is read.
        {"\"7\",\"kqdatatotal\",\"1\"\r\n\"7\",\"kq\",\"5\",\"2016-03-05 08:00:10\",\"x\"\r\n7,kqdataend\r\nbasura\r\n", true, "", 1, 0},
    };
    // Gives every case its own file name, and leaves the first one as kq0.txt for the closer look
    // after the loop.
    int n = 0;
    for (const auto& c : casos) {
        const QString ruta = tmp.filePath(QStringLiteral("kq%1.txt").arg(n++));
        EscribirHuellas(ruta, c.contenido);
        const FicheroUSBLeido r = LeerFicheroUSBHuellas(ruta, QStringLiteral("yyyy-mm-dd"), QStringLiteral("hh:mm:ss"), huellas);
        EXPECT_EQ(r.correcto, c.correcto) << c.contenido;
        // Some messages hold accented letters, so the narrow literals are converted as UTF-8.
        EXPECT_EQ(r.mensaje, QString::fromUtf8(c.mensaje)) << c.contenido;
        EXPECT_EQ(r.filas.size(), c.filas) << c.contenido;
        EXPECT_EQ(r.sinOperario, c.sinOperario) << c.contenido;
    }
    const FicheroUSBLeido primero = LeerFicheroUSBHuellas(tmp.filePath(QStringLiteral("kq0.txt")), QStringLiteral("yyyy-mm-dd"),
                                                          QStringLiteral("hh:mm:ss"), huellas);
    // Stops the test here if the count is wrong, since indexing the list below would otherwise go
    // out of range.
    ASSERT_EQ(primero.filas.size(), 2);
    EXPECT_EQ(primero.filas[0].operario, 40);
    EXPECT_EQ(primero.filas[0].status, QStringLiteral("0"));
    // Fingerprint 9 has no guard, and 0 is the code that says so; the punch itself is kept in the
    // list.
    EXPECT_EQ(primero.filas[1].operario, 0);
    // The path is given with a folder and the text starts with the bare file name. The separators
    // are part of the comparison: "\r" after the name, "\r\n" inside the message.
    EXPECT_EQ(primero.Incidencia(QStringLiteral("sub/kq0.txt")),
              QStringLiteral("kq0.txt:\rSe han encontrado 1 lecturas correspondientes a huellas no registradas en el sistema.\r\n"
                             "Asigne las huellas a sus correspondientes operarios antes de realizar la importación."));
}

// The columns are found by their header names, in any order and in any letter case: the first log
// has "EnNo" third and "mchn" fifth, the last has them second and first. A log without ENNO has an
// invalid header and yields no rows.
TEST(ImportarHuellasFormato, CabeceraDeLosRegistrosTAB)
{
    QTemporaryDir tmp;
    const HuellasConocidas huellas{{12, {40, QStringLiteral("Ana")}}};
    // In the first log fingerprint 13 is unknown and its punch still counts as a row. The third
    // log mixes a clock 0, an empty date, a month 31 and a blank line with one good punch, and
    // just that punch becomes a row.
    const struct {
        const char* contenido;
        bool valida;
        int filas;
        int errores;
        int incorrectas;
    } casos[] = {
        {"No\tdatetime\tEnNo\tName\tmchn\r\n1\t2016/03/05 08:15\t12\tAna\t3\r\n2\t2016/03/05 17:00\t13\tLuis\t4\r\n", true, 2, 0, 0},
        {"No\tMCHN\tName\tDateTime\r\n1\t3\tAna\t2016/03/05 08:15\r\n", false, 0, 0, 0},
        {"MCHN\tENNO\tDATETIME\r\n0\t12\t2016/03/05 08:15\r\n3\t12\t\r\n3\t12\t2016/31/05 08:15\r\n\r\n3\t12\t2016/03/05 08:15\r\n", true, 1, 1, 2},
    };
    int n = 0;
    for (const auto& c : casos) {
        const QString ruta = tmp.filePath(QStringLiteral("glg%1.txt").arg(n++));
        EscribirHuellas(ruta, c.contenido);
        const LogTabLeido r = LeerLogTab(ruta, QStringLiteral("yyyy/mm/dd"), QStringLiteral("hh:mm"), huellas);
        EXPECT_EQ(r.cabeceraValida, c.valida) << c.contenido;
        EXPECT_EQ(r.filas.size(), c.filas) << c.contenido;
        EXPECT_EQ(r.errores, c.errores) << c.contenido;
        EXPECT_EQ(r.incorrectas.size(), c.incorrectas) << c.contenido;
    }
}

// Two logs through the capture window: the first holds punches of two clocks
// and a fingerprint without guard; the second is refused at its question.
TEST_F(ImportarHuellas, RegistrosTABTerminanComoCapturaDeImportacion)
{
    // Links fingerprint 12 to Ana. Fingerprint 13, in the same log, stays without guard so that
    // both outcomes show in one import.
    const int ana = operarioConHuella(QStringLiteral("Ana"), ProveedorLiahren, 12);
    EscribirHuellas(carpeta_ + QStringLiteral("/glg001.txt"),
                    "No\tMCHN\tENNO\tName\tDateTime\r\n1\t3\t12\tAna\t2016/03/05 08:15\r\n2\t4\t13\tLuis\t2016/03/05 17:00\r\n");
    // Lies one folder down: the two files expected in the list below prove that the search enters
    // subfolders without the test asking for it.
    EscribirHuellas(carpeta_ + QStringLiteral("/sub/agl002.txt"), "MCHN\tENNO\tDATETIME\r\n5\t12\t2016/03/06 08:00\r\n");
    EscribirHuellas(carpeta_ + QStringLiteral("/otro.txt"), "MCHN\tENNO\tDATETIME\r\n");
    // Clicking BLiahren goes through this hook, so the real import dialog opens from inside the
    // click and is then driven by the second script.
    importar_capturas_liahren = [](TFormImportarCapturas& f) { return ImportarLogsTab(f); };

    TFormCaptura ventana;
    QString resultado;
    bool renombrado = false;
    // The scripts are used in the order in which the dialogs open. They are nested: the second
    // runs while the click in the first has not yet returned. The value each returns is the result
    // of its dialog.
    dialogos().guiones = {[&](QDialog& d) {
                              // A cast to a reference throws if another kind of dialog opens, so a
                              // changed order of windows fails here instead of clicking on the
                              // wrong form.
                              auto& f = dynamic_cast<TFormImportarCapturas&>(d);
                              f.BLiahren->click();
                              return f.result();
                          },
                          [&](QDialog& d) {
                              auto& l = dynamic_cast<TFormLiahren&>(d);
                              l.origen->setText(carpeta_);
                              // Makes the import rename a log once it has been taken over:
                              // glg001.txt becomes glg001.tmp, while the refused agl002.txt keeps
                              // its name.
                              l.check_renombrar->setChecked(true);
                              l.BBuscar->click();
                              EXPECT_EQ(l.ficheros->count(), 2);   // "otro.txt" does not match
                              for (int i = 0; i < l.ficheros->count(); ++i)
                                  l.ficheros->item(i)->setCheckState(Qt::Checked);
                              // No preview yet: the import previews first, without the warning.
                              dialogos().respuestas = {6, 6, 7, 1};
                              l.BImportar->click();
                              // The result is copied out inside the script, because the dialog is
                              // reachable only while the script runs.
                              resultado = l.resultado();
                              renombrado = QFile::exists(carpeta_ + QStringLiteral("/glg001.tmp"));
                              return l.result();
                          }};
    // Runs the whole chain, both scripts included, before it returns. The variables the scripts
    // capture by reference are thus still alive, and filled in when the checks below read them.
    ventana.BImportar->click();

    // Both logs appear in the result, one per line. The punch without guard counts among the 2
    // transferred, and the refused log is reported as a failure without undoing the first.
    EXPECT_EQ(resultado, QStringLiteral("Fichero glg001.txt: Traspasados 2 de 2 registros (0 errores).\r\nFichero \"sub/agl002.txt\": FALLO"));
    EXPECT_TRUE(renombrado);
    EXPECT_TRUE(QFile::exists(carpeta_ + QStringLiteral("/sub/agl002.txt")));
    const qint64 id = ultimaSesion();
    EXPECT_EQ(sesion(id).ctype, QStringLiteral("I"));
    // The reader is the log's MCHN. The button is the guard's code plus 100000 for this provider,
    // so guard 40 would give 100040; the unknown fingerprint 13 is stored with button 0 rather
    // than dropped.
    EXPECT_EQ(lecturasDe(id), (QStringList{QStringLiteral("3 2016-03-05 08:15 %1 0 08:15").arg(ana + 100000),
                                          QStringLiteral("4 2016-03-05 17:00 0 0 17:00")}));
    // Every clock of the log is a reader of the provider's type.
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select code, name, type from readers where series = 'K0001' order by code"));
    QStringList lectores;
    while (Siguiente(q))
        lectores << QString::number(q.value(0).toInt()) + QLatin1Char(' ') + TextoBD(q.value(1)) + QLatin1Char(' ') + TextoBD(q.value(2));
    EXPECT_EQ(lectores, (QStringList{QStringLiteral("3 Lector de huellas 3 LIAH"), QStringLiteral("4 Lector de huellas 4 LIAH")}));
    // The fixture wrote no assignment, so this row comes from the import. It ties the button back
    // to Ana, and its start in 1900 lies well before the punches of 2016.
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select worker from assigns where reader = 0 and button = ? and dtini = '1900-01-01'"),
                         {ana + 100000})
                  .toInt(),
              ana);
}

// A USB file through the capture window: numbered punches, the guard's point
// (or 0 for a fingerprint without guard), the clock as a reader.
TEST_F(ImportarHuellas, FicheroUSBTerminaComoCapturaDeImportacion)
{
    // Fingerprint 5 is Luis's; 9, also in the file, has no guard and has to end with button 0.
    const int luis = operarioConHuella(QStringLiteral("Luis"), ProveedorAnviz, 5);
    EscribirHuellas(carpeta_ + QStringLiteral("/kq7.txt"),
                    "7,kqdatatotal,2\r\n7,kq,5,2016-03-05 08:00:10,0\r\n7,kq,9,2016-03-05 09:00:00,1\r\n7,kqdataend\r\n");
    importar_capturas_anviz = [](TFormImportarCapturas& f) { return ImportarDatosHuellasUSB(f); };
    TFormCaptura ventana;
    QString incidencias;
    dialogos().guiones = {[&](QDialog& d) {
                              auto& f = dynamic_cast<TFormImportarCapturas&>(d);
                              f.BAnviz->click();
                              return f.result();
                          },
                          [&](QDialog& d) {
                              auto& a = dynamic_cast<TFormAnviz&>(d);
                              a.origenusb->setText(carpeta_);
                              a.BBuscarUSB->click();
                              a.BPrevisualizarUSB->click();
                              // Taken after the preview and before the import, so the text checked
                              // below is what the preview alone reported.
                              incidencias = a.incidencias();
                              // Set after the preview, so that no box it may show can use up an
                              // answer meant for the import.
                              dialogos().respuestas = {6, 6, 1};
                              a.BImportarUSB->click();
                              return a.result();
                          }};
    ventana.BImportar->click();
    EXPECT_TRUE(incidencias.startsWith(QStringLiteral("kq7.txt:\rSe han encontrado 1 lecturas"))) << incidencias.toStdString();
    const qint64 id = ultimaSesion();
    EXPECT_EQ(sesion(id).ctype, QStringLiteral("I"));
    // Clock 7 is the first field of the file's lines. This provider adds 200000 to the guard's
    // code, where the other adds 100000, so the buttons of one guard on both products do not
    // coincide.
    EXPECT_EQ(lecturasDe(id), (QStringList{QStringLiteral("7 2016-03-05 08:00 %1 0 08:00").arg(luis + 200000),
                                          QStringLiteral("7 2016-03-05 09:00 0 0 09:00")}));
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from hcaps where id = ? and rorder in (1, 2)"), {id}).toInt(), 2);
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select type from readers where series = 'K0001' and code = 7"))), QStringLiteral("ANVI"));
}

// The office software's punches: sensor-less rows and rows before the last
// imported id are left out, punches without guard are not imported, and
// with "Descartar puntos repetidos" one punch per guard and minute is kept.
TEST_F(ImportarHuellas, RegistrosDeLaBaseDeDatos)
{
    const int luis = operarioConHuella(QStringLiteral("Luis"), ProveedorAnviz, 5);
    // Holds each table as a list of rows under its name, so the import can be tested without a
    // database file.
    FuenteFilasMemoria fuente;
    // Builds one row of checkinout. All punches fall on the same day, and an empty sensor makes a
    // row that belongs to no clock.
    const auto fila = [](int id, int usuario, const char* hora, const char* sensor, const char* tipo) {
        return QVariantMap{{QStringLiteral("logid"), id},
                           {QStringLiteral("userid"), usuario},
                           {QStringLiteral("checktime"), QStringLiteral("2016-03-05 %1").arg(QLatin1String(hora))},
                           {QStringLiteral("sensorid"), QLatin1String(sensor)},
                           {QStringLiteral("checktype"), QLatin1String(tipo)}};
    };
    // Six rows, each there for a reason: 1 and 2 share a minute, 3 has an unknown fingerprint, 4
    // has no sensor, 5 has type B and another clock, 6 is a plain punch. Without options the
    // preview leaves out just 4 and so holds 5 rows.
    fuente.datos[QStringLiteral("checkinout")] = {fila(1, 5, "08:00:10", "1", "I"), fila(2, 5, "08:00:50", "1", "I"),
                                                  fila(3, 9, "08:05:00", "1", "I"), fila(4, 5, "09:00:00", "", "O"),
                                                  fila(5, 5, "07:00:00", "2", "B"), fila(6, 5, "18:00:00", "1", "O")};
    fuente.datos[QStringLiteral("userinfo")] = {{{QStringLiteral("userid"), 5}, {QStringLiteral("name"), QStringLiteral("LUIS")}}};
    fuente.datos[QStringLiteral("status")] = {{{QStringLiteral("statuschar"), QStringLiteral("I")}, {QStringLiteral("statustext"), QStringLiteral("Entrada")}}};
    // Read from the database, so it has to come after Luis has been given his fingerprint; the
    // result is a copy that later links would not change.
    const HuellasConocidas huellas = LeerHuellasConocidas(ProveedorAnviz);

    // Traced for the first case: 5 rows in the preview, less id 3 without guard, gives 4 stored.
    // Dropping repeats merges ids 1 and 2, so 3 are stored while importados still counts 4. After
    // id 2 the preview holds 3, 5 and 6, and two of them are stored.
    const struct {
        bool soloIO;
        qint64 ultimo;
        bool repetidos;
        int previa;
        int sinOperario;
        qint64 ultimoLeido;
        int guardadas;
        int importados;
    } casos[] = {
        {false, 0, false, 5, 1, 6, 4, 4},
        {false, 0, true, 5, 1, 6, 3, 4},    // 08:00:10 and 08:00:50: one reading
        {true, 0, false, 4, 1, 6, 3, 3},    // 'B' left out
        {false, 2, false, 3, 1, 6, 2, 2},   // after id 2
    };
    for (const auto& c : casos) {
        // A fresh set of options for each case, so a limit or filter set for one case cannot leak
        // into the next.
        OpcionesRegistrosMdb o;
        o.soloEntradaSalida = c.soloIO;
        o.ultimoID = c.ultimo;
        int sin = 0;
        qint64 ultimoLeido = 0;
        QString error;
        const QList<FichajeHuella> previa = PrevisualizarRegistrosMdb(fuente, o, huellas, sin, ultimoLeido, error);
        EXPECT_TRUE(error.isEmpty());
        EXPECT_EQ(previa.size(), c.previa);
        EXPECT_EQ(sin, c.sinOperario);
        // This is the highest id read, not the id of the last row. The preview is sorted by clock,
        // so in the first case it ends with id 5, of clock 2, while the value is 6.
        EXPECT_EQ(ultimoLeido, c.ultimoLeido);
        // Ordered by clock, then time.
        for (int i = 1; i < previa.size(); ++i)
            EXPECT_TRUE(previa[i - 1].lector < previa[i].lector
                        || (previa[i - 1].lector == previa[i].lector && previa[i - 1].fechahora <= previa[i].fechahora));
        // Each case gets an empty table, prepared before the import fills it; rows left from the
        // case before would spoil the count.
        TConjuntoMemoria tabla;
        PrepararDataSetLecturas(tabla);
        const ImportacionRegistrosMdb r = ImportarRegistrosMdb(previa, c.repetidos, tabla);
        EXPECT_EQ(tabla.filas.size(), c.guardadas) << c.repetidos;
        EXPECT_EQ(r.importados, c.importados);
        for (const QVariantList& f : tabla.filas)
            EXPECT_EQ(f[tabla.indiceCampo(QStringLiteral("button"))].toLongLong(), luis + 200000);
    }
    // The lambda is called on the spot, which keeps its three output variables out of the test;
    // only the list is of interest here.
    const QList<FichajeHuella> conTexto = [&] {
        int sin = 0;
        qint64 u = 0;
        QString e;
        return PrevisualizarRegistrosMdb(fuente, {}, huellas, sin, u, e);
    }();
    EXPECT_EQ(conTexto.first().status, QStringLiteral("Entrada"));
    // A table missing from the source is an error, not a crash.
    FuenteFilasMemoria vacia;
    int sin = 0;
    qint64 u = 0;
    QString error;
    EXPECT_TRUE(PrevisualizarRegistrosMdb(vacia, {}, huellas, sin, u, error).isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

// The office software's users become guards with their fingerprint links;
// a new guard's code is the one its own insert returned.
TEST_F(ImportarHuellas, UsuariosSeConviertenEnOperarios)
{
    const int luis = operarioConHuella(QStringLiteral("Luis"), ProveedorAnviz, 5);
    FuenteFilasMemoria fuente;
    // The users are listed as 5, 8, 3 on purpose, so that the sorting shows. The key "brithday"
    // has to keep this spelling: Eva's date of birth is taken from it and checked below.
    fuente.datos[QStringLiteral("userinfo")] = {
        {{QStringLiteral("userid"), 5}, {QStringLiteral("name"), QStringLiteral("LUIS A")}, {QStringLiteral("deptid"), 1}},
        {{QStringLiteral("userid"), 8}, {QStringLiteral("name"), QStringLiteral("EVA")}, {QStringLiteral("idcard"), QStringLiteral("123X")},
         {QStringLiteral("brithday"), QStringLiteral("1980-02-01 00:00:00")}, {QStringLiteral("deptid"), 2}},
        {{QStringLiteral("userid"), 3}, {QStringLiteral("name"), QStringLiteral("JUAN")}, {QStringLiteral("telephone"), QStringLiteral("600")}},
    };
    // Only department 2 has a name here, the one that ends up in Eva's altcode.
    fuente.datos[QStringLiteral("dept")] = {{{QStringLiteral("deptid"), 2}, {QStringLiteral("deptname"), QStringLiteral("Limpieza")}}};
    int sin = 0;
    QString error;
    QList<UsuarioHuellas> usuarios = PrevisualizarUsuariosMdb(fuente, true, LeerHuellasConocidas(ProveedorAnviz), sin, error);
    ASSERT_EQ(usuarios.size(), 3);
    // Users 8 and 3 have no guard yet; user 5 is already linked to Luis.
    EXPECT_EQ(sin, 2);
    EXPECT_EQ(usuarios[0].fp, 3);   // ordered by user number
    EXPECT_EQ(usuarios[1].code, luis);

    // The list is passed in to be changed: new guards get their codes written into it, which the
    // loop below relies on. The first flag is the update of known guards, off here, so of the 3
    // users 2 are inserted and 1 is counted as existing.
    const ResumenUsuariosHuellas r = ImportarUsuariosHuellas(usuarios, false, true);
    EXPECT_EQ(r.procesados, 3);
    EXPECT_EQ(r.insertados, 2);
    EXPECT_EQ(r.existentes, 1);
    EXPECT_EQ(r.actualizados, 0);
    EXPECT_EQ(r.huellas, 3);
    for (const UsuarioHuellas& u : usuarios) {
        ASSERT_GT(u.code, 0);
        // Holds for Luis as well, whose name in the database stays "Luis". His entry in the list
        // must therefore carry the guard's own name by now, not the "LUIS A" of the source.
        EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select name from workers where code = ?"), {u.code})), u.name);
        EXPECT_EQ(ValorUnico(db(), QStringLiteral("select worker from workersfps where provider = 2 and code = ?"), {u.fp}).toInt(), u.code);
        // The guard linked before keeps its link and gets no new assignment.
        if (u.code != luis) {
            EXPECT_EQ(ValorUnico(db(), QStringLiteral("select worker from assigns where reader = 0 and button = ?"), {u.code + 200000}).toInt(),
                      u.code);
        }
    }
    // The order by user number is 3, 5, 8, so the last entry is user 8.
    const UsuarioHuellas& eva = usuarios[2];
    EXPECT_EQ(eva.name, QStringLiteral("EVA"));
    // The alternative code is the department's name in capitals: "Limpieza" becomes "LIMPIEZA".
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select altcode from workers where code = ?"), {eva.code})), QStringLiteral("LIMPIEZA"));
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select born from workers where code = ?"), {eva.code}).toDate(), QDate(1980, 2, 1));
    // Without the update flag a known guard's record is left as it was, even though the source has
    // another name for him.
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select name from workers where code = ?"), {luis})), QStringLiteral("Luis"));

    // A second import finds every link; with "Actualizar" the known guards are updated.
    const ResumenUsuariosHuellas otra = ImportarUsuariosHuellas(usuarios, true, false);
    // The codes stored in the list by the first import, and the links it made, now cover all three
    // users: nothing is inserted, three are updated, and there are still three links and no
    // duplicates.
    EXPECT_EQ(otra.insertados, 0);
    EXPECT_EQ(otra.actualizados, 3);
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from workersfps where provider = 2")).toInt(), 3);
}

// The guards import shows the users page alone: the source database's path
// and its "..." are on it, so the operator chooses the database, previews
// its users and imports them from there.
TEST_F(ImportarHuellas, ImportarOperariosEligiendoLaBaseDeDatos)
{
    // Notes each path it is asked to open before passing the call on, so the test can see which
    // database was opened and how often.
    struct FuenteAnotada : FuenteFilasMemoria {
        QStringList rutas;
        bool abrir(const QString& ruta, QString& error) override
        {
            rutas << ruta;
            return FuenteFilasMemoria::abrir(ruta, error);
        }
    };
    auto fuente = std::make_unique<FuenteAnotada>();
    // The form takes ownership of the source below and fuente is then empty. This plain pointer
    // stays valid as long as the form lives, and serves only to read the noted paths.
    FuenteAnotada* vista = fuente.get();
    fuente->datos[QStringLiteral("userinfo")] = {
        {{QStringLiteral("userid"), 21}, {QStringLiteral("name"), QStringLiteral("MARTA")}},
        {{QStringLiteral("userid"), 22}, {QStringLiteral("name"), QStringLiteral("PEDRO")}},
    };
    const QString mdb = carpeta_ + QStringLiteral("/oficina/bio.mdb");
    // Gives the file dialog a real file to select. Its content plays no part: the users come from
    // the rows held in memory.
    EscribirHuellas(mdb, QByteArray("x"));
    TFormAnviz a(nullptr, nullptr, std::move(fuente));
    a.SoloOperarios();
    // Looked up by object name. findChild gives null when there is no such button, hence the
    // ASSERT before it is used.
    auto* buscar = a.findChild<QPushButton*>(QStringLiteral("BBuscaOrigen"));
    ASSERT_NE(buscar, nullptr) << "no way to choose the database";
    auto* origen = a.findChild<QLineEdit*>(QStringLiteral("origen"));
    ASSERT_NE(origen, nullptr);
    EXPECT_EQ(a.Paginas->currentWidget(), a.Tab_oper);
    EXPECT_TRUE(a.Tab_oper->isAncestorOf(buscar)) << "the \"...\" is on a hidden page";
    EXPECT_TRUE(a.Tab_oper->isAncestorOf(origen));
    EXPECT_TRUE(origen->isReadOnly()) << "a typed path would never be connected";
    EXPECT_FALSE(a.BPrevisualizarOper->isEnabled());   // no database yet

    QString titulo, carpeta;
    QStringList filtros;
    QStringList textos;
    int importados = -1;
    // Messages left from earlier would otherwise be mixed into textos, which is compared as a
    // whole list.
    dialogos().limpiar();
    // The click on BBuscaOrigen opens the file dialog, so the second script runs in the middle of
    // the first. Only when it has accepted a path do the buttons become enabled one after the
    // other: first the preview, then the import.
    dialogos().guiones = {[&](QDialog& d) {
                              auto& f = dynamic_cast<TFormAnviz&>(d);
                              f.findChild<QPushButton*>(QStringLiteral("BBuscaOrigen"))->click();
                              EXPECT_TRUE(f.BPrevisualizarOper->isEnabled());
                              f.BPrevisualizarOper->click();
                              EXPECT_TRUE(f.BImportarOper->isEnabled());
                              f.BImportarOper->click();
                              // Despite its name this holds the number of users in the preview;
                              // what was really imported is checked through the message and the
                              // database below.
                              importados = int(f.previaUsuarios().size());
                              for (const auto& m : dialogos().mensajes)
                                  textos << m.texto;
                              // The import has already been done by its button, so the way the
                              // dialog is closed changes nothing in the checks that follow.
                              return int(QDialog::Rejected);
                          },
                          [&](QDialog& d) {
                              auto& fd = dynamic_cast<QFileDialog&>(d);
                              titulo = fd.windowTitle();
                              carpeta = fd.directory().absolutePath();
                              filtros = fd.nameFilters();
                              fd.selectFile(mdb);
                              return int(QDialog::Accepted);
                          }};
    // Runs the form through the dialog service, which hands it to the first script instead of
    // waiting for an operator.
    ServicioDialogos::actual().ejecutar(a);
    EXPECT_EQ(titulo, QStringLiteral("Base de datos de origen"));
    EXPECT_EQ(filtros, QStringList{QStringLiteral("Access database files (*.mdb)")});
    EXPECT_EQ(carpeta, QDir::rootPath());   // no database before: the root
    // One single opening, with the chosen path: preview and import work on the source opened when
    // the path was chosen.
    EXPECT_EQ(vista->rutas, QStringList{mdb});
    EXPECT_EQ(origen->text(), mdb);
    EXPECT_EQ(importados, 2);
    // Compared character by character, "\r" and spelling included. The first text belongs to the
    // preview, the second to the import.
    EXPECT_EQ(textos, (QStringList{QStringLiteral("2 operarios desconocidos."),
                                   QStringLiteral("Proceso concluido:\r2 operarios proceados.\r2 operarios insertados.\r"
                                                  "0 operarios actualizados.\r0 operarios ya existentes.\r2 huellas asignadas.")}));
    // The join demands that each link leads to an existing guard with one of the two names, so a
    // link to a missing or wrong guard would lower the count.
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from workersfps f join workers w on w.code = f.worker "
                                              "where f.provider = 2 and f.code in (21, 22) and w.name in ('MARTA', 'PEDRO')"))
                  .toInt(),
              2);
}

// The file exists but is just 4096 times the letter x, so the failure comes from opening it as a
// database and not from a missing path. The form gets no source in memory here. A failed change of
// origin returns false, tells the operator the path, and leaves both preview buttons disabled.
TEST_F(ImportarHuellas, BaseDeDatosQueNoSeAbreNoRompe)
{
    const QString falsa = carpeta_ + QStringLiteral("/no_es.mdb");
    EscribirHuellas(falsa, QByteArray(4096, 'x'));
    TFormImportarCapturas importar;
    TFormAnviz f(&importar);
    EXPECT_FALSE(f.CambiarOrigen(falsa));
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("No se ha podido conectar con la base de datos de Anviz en\r%1").arg(falsa));
    EXPECT_FALSE(f.BPrevisualizarReg->isEnabled());
    EXPECT_FALSE(f.BPrevisualizarOper->isEnabled());
}

// The office software's punches through the capture window: the clock of
// each row becomes a reader, a fingerprint without guard is left out after
// the question, and the last log id read is kept for the next import.
TEST_F(ImportarHuellas, RegistrosDeLaBaseDeDatosTerminanComoCapturaDeImportacion)
{
    const int luis = operarioConHuella(QStringLiteral("Luis"), ProveedorAnviz, 5);
    auto fuente = std::make_unique<FuenteFilasMemoria>();
    const auto fila = [](int id, int usuario, const char* hora, const char* sensor, const char* tipo) {
        return QVariantMap{{QStringLiteral("logid"), id},
                           {QStringLiteral("userid"), usuario},
                           {QStringLiteral("checktime"), QStringLiteral("2016-03-05 %1").arg(QLatin1String(hora))},
                           {QStringLiteral("sensorid"), QLatin1String(sensor)},
                           {QStringLiteral("checktype"), QLatin1String(tipo)}};
    };
    // Ids 1 and 3 are Luis's, on clocks 3 and 4; id 2 belongs to the unknown fingerprint 9.
    fuente->datos[QStringLiteral("checkinout")] = {fila(1, 5, "08:00:10", "3", "I"), fila(2, 9, "08:05:00", "3", "I"),
                                                   fila(3, 5, "17:00:00", "4", "O")};
    fuente->datos[QStringLiteral("userinfo")] = {{{QStringLiteral("userid"), 5}, {QStringLiteral("name"), QStringLiteral("LUIS")}}};
    fuente->datos[QStringLiteral("status")] = {{{QStringLiteral("statuschar"), QStringLiteral("I")}, {QStringLiteral("statustext"), QStringLiteral("Entrada")}}};
    // Replaces the usual hook with one that builds the form around the source in memory. The
    // source is moved out, so this hook works for a single click; a second one would hand over an
    // empty pointer.
    importar_capturas_anviz = [&fuente](TFormImportarCapturas& f) {
        TFormAnviz a(&f, &f, std::move(fuente));
        return ServicioDialogos::actual().ejecutar(a);
    };
    TFormCaptura ventana;
    QStringList textos;
    QString ultimoID;
    dialogos().guiones = {[&](QDialog& d) {
                              auto& f = dynamic_cast<TFormImportarCapturas&>(d);
                              f.BAnviz->click();
                              return f.result();
                          },
                          [&](QDialog& d) {
                              auto& a = dynamic_cast<TFormAnviz&>(d);
                              EXPECT_FALSE(a.BPrevisualizarReg->isEnabled());   // no database yet
                              // The count of another database's punches is no longer valid: all are read.
                              a.UltimoID->setText(QStringLiteral("2"));
                              dialogos().limpiar();
                              // No file of this name is written: the source in memory opens
                              // whatever path it is given. The counter 2 set above would have left
                              // only id 3 to read, and going back to 0 brings in all three.
                              EXPECT_TRUE(a.CambiarOrigen(carpeta_ + QStringLiteral("/bio.mdb")));
                              EXPECT_EQ(a.UltimoID->text(), QStringLiteral("0"));
                              EXPECT_EQ(dialogos().ultimoTexto(),
                                        QStringLiteral("Ha cambiado la ruta a la base de datos de origen, por lo que\r"
                                                       "el contador de registros importados ya no es válido.\r\rSe importarán todos los registros."));
                              a.Paginas->setCurrentWidget(a.Tab_reg);
                              EXPECT_TRUE(a.BPrevisualizarReg->isEnabled());
                              // From here on only the messages of the preview and the import are
                              // collected; the notice about the changed path has been checked
                              // already.
                              dialogos().limpiar();
                              a.BPrevisualizarReg->click();
                              EXPECT_EQ(a.previaRegistros().size(), 3);
                              // Every box answers with its first button: the import goes on.
                              a.BImportarReg->click();
                              for (const auto& m : dialogos().mensajes)
                                  textos << m.texto;
                              // Has to be read here, after the import and while the form still
                              // exists.
                              ultimoID = a.UltimoID->text();
                              return a.result();
                          }};
    ventana.BImportar->click();

    // The unknown fingerprint is reported by the preview and asked about by the import. It is
    // taken out before the count, hence "2 de 2" although 3 rows were read.
    EXPECT_EQ(textos, (QStringList{QStringLiteral("Existen 1 huellas desconocidas.\rRealice primero una asignación de huellas a operarios."),
                                   QStringLiteral("Existen 1 huellas desconocidas.\r¿Desea continuar de todos modos?"),
                                   QStringLiteral("Importados 2 de 2 registros")}));
    // The highest id read is kept, whatever became of the individual rows: id 2 was not imported,
    // and an import that starts after 3 does not read it again.
    EXPECT_EQ(ultimoID, QStringLiteral("3"));
    const qint64 id = ultimaSesion();
    EXPECT_EQ(sesion(id).ctype, QStringLiteral("I"));
    EXPECT_EQ(lecturasDe(id), (QStringList{QStringLiteral("3 2016-03-05 08:00 %1 0 08:00").arg(luis + 200000),
                                          QStringLiteral("4 2016-03-05 17:00 %1 0 17:00").arg(luis + 200000)}));
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from readers where series = 'K0001' and code in (3, 4) and type = 'ANVI'"))
                  .toInt(),
              2);
}

// A log that lacks a column is refused by name; a fingerprint without guard
// is linked to the guard chosen, or told that the chooser is not there yet.
TEST_F(ImportarHuellas, RegistrosTABSinColumnaYHuellaAsignada)
{
    // Eva already has fingerprint 99, so she is a known guard, while fingerprint 12 of the second
    // log belongs to nobody until it is assigned below.
    const int eva = operarioConHuella(QStringLiteral("Eva"), ProveedorLiahren, 99);
    EscribirHuellas(carpeta_ + QStringLiteral("/glg1.txt"), "No\tMCHN\tName\tDateTime\r\n1\t3\tAna\t2016/03/05 08:15\r\n");
    EscribirHuellas(carpeta_ + QStringLiteral("/glg2.txt"), "MCHN\tENNO\tDATETIME\r\n3\t12\t2016/03/05 08:15\r\n3\t12\t2016/03/05 17:15\r\n");
    // Serves only as the form that l works for and is never shown. Declared first, it is destroyed
    // after l.
    TFormImportarCapturas importar;
    TFormLiahren l(&importar);
    l.origen->setText(carpeta_);
    l.Check_subcarpetas->setChecked(false);
    l.BBuscarClick();
    ASSERT_EQ(l.ficheros->count(), 2);
    for (int i = 0; i < l.ficheros->count(); ++i)
        l.ficheros->item(i)->setCheckState(Qt::Checked);
    dialogos().limpiar();
    l.BPrevisualizar->click();
    QStringList textos;
    for (const auto& m : dialogos().mensajes)
        textos << m.texto;
    EXPECT_EQ(textos,
              (QStringList{QStringLiteral("glg1.txt\r\nno es un fichero importable."),
                           QStringLiteral("Se han encontrado 2 lecturas correspondientes a huellas no registradas en el sistema.\r\n"
                                          "Debe asignar a los operarios sus correspondientes códigos de lectores antes de realizar\r\n"
                                          "la importación.")}));
    // The refused log keeps its place with an entry of its own, so the positions follow the list
    // of files: 0 is glg1.txt and 1 is glg2.txt. The index used below depends on this.
    ASSERT_EQ(l.previas().size(), 2);
    // AsignarHuella works on a row of the page in view, so the page of glg2.txt has to be chosen
    // first; row 0 is then its punch with fingerprint 12.
    l.paginas->setCurrentIndex(1);

    dialogos().limpiar();
    // With no chooser installed the assignment ends in a message, and the same row can be assigned
    // afterwards.
    Ventanas().elegirOperario = nullptr;
    l.AsignarHuella(0);
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("No disponible todavía"));

    QString instruccion;
    // Stands in for the window that picks a guard: the choice goes back through the two
    // references, and true means that one was chosen.
    Ventanas().elegirOperario = [&](const QString& texto, int& codigo, QString& nombre) {
        instruccion = texto;
        codigo = eva;
        nombre = QStringLiteral("Eva");
        return true;
    };
    dialogos().limpiar();
    l.AsignarHuella(0);
    // The chooser is global and refers to local variables of this test, so it must be removed
    // before they go out of scope.
    Ventanas().elegirOperario = nullptr;
    EXPECT_EQ(instruccion, QStringLiteral("Seleccione el operario al que corresponde el código de la huella"));
    EXPECT_EQ(dialogos().ultimoTexto(),
              QStringLiteral("Huella asignada.\r\rUse el botón \"Previsualizar seleccionados\" para reanalizar los registros."));
    EXPECT_EQ(l.previas()[1].filas[0].operario, eva);
    // The fixture writes 'x' as provname, so a row with 'Liahren' can only come from
    // AsignarHuella.
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select worker from workersfps where provider = 1 and code = 12 and provname = 'Liahren'")).toInt(),
              eva);
    // Besides the link, the assignment creates the button itself: Eva's code plus 100000, valid
    // from 1900 for client 0 and reader 0.
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select worker from assigns where client = 0 and reader = 0 and button = ? and dtini = '1900-01-01'"),
                         {eva + 100000})
                  .toInt(),
              eva);
    // The preview again: both punches of that fingerprint now have their guard.
    dialogos().limpiar();
    // The files are read again with the new link in place, so the second punch, not checked after
    // the assignment, also has to show Eva now.
    l.BPrevisualizar->click();
    ASSERT_EQ(l.previas().size(), 2);
    for (const FichajeHuella& f : l.previas()[1].filas)
        EXPECT_EQ(f.operario, eva);
}
}  // namespace
