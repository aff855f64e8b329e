// Export of readings to the exchange file and its import as a capture,
// driven from the capture window offscreen with scripted dialogs.
#include "kormant/readers/exportar_capturas.h"
#include "kormant/readers/form_captura.h"
#include "kormant/readers/importar_capturas.h"
#include "kormant/readers/tests/captura_prueba.h"
#include "platform/ansi.h"
#include "shared/conjuntos_datos.h"
#include "shared/mensajes.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlRecord>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTimeEdit>

namespace {

// Gives an empty array both for a file that cannot be opened and for an empty one. Tests that care
// about the difference check QFile::exists or assert that the content is not empty.
QByteArray impexp_Leer(const QString& ruta)
{
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Must return void, because ASSERT_TRUE leaves the function with a bare return. That return ends
// only this helper: the calling test goes on, with the failure recorded. WriteOnly truncates, so a
// test can reuse one path for several contents, and the QFile destructor closes the file before
// the caller reads it.
void impexp_Escribir(const QString& ruta, const QByteArray& contenido)
{
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(contenido);
}

// A scripted file dialog choosing `ruta`.
std::function<int(QDialog&)> impexp_ElegirFichero(const QString& ruta)
{
    // The path is captured by value because the script runs later, when the dialog opens. If some
    // other dialog turns up, the script records a failure and rejects it rather than use a null
    // pointer.
    return [ruta](QDialog& d) {
        auto* fd = qobject_cast<QFileDialog*>(&d);
        EXPECT_NE(fd, nullptr);
        if (!fd)
            return int(QDialog::Rejected);
        // Qt's own dialog is asked for because a native one cannot be driven offscreen. The file
        // is selected before Accepted is returned, so the caller finds it in the dialog.
        fd->setOption(QFileDialog::DontUseNativeDialog, true);
        fd->selectFile(ruta);
        return int(QDialog::Accepted);
    };
}

}  // namespace

// ---------------------------------------------------------------------------
// Values, lines and their splitting

TEST(LineasCapturas, ValoresYLineasExportadas)
{
    // 9007199254740993 is 2^53 + 1, which a double cannot hold: a conversion passing through
    // floating point would give ...992. The null string is there to show that a database null is
    // exported as empty text.
    struct Caso {
        QVariant valor;
        const char* texto;
    } casos[] = {
        {QVariant(42), "42"},
        {QVariant(qint64(9007199254740993LL)), "9007199254740993"},
        {QVariant(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9))), "05/03/2024 07:08:09"},
        {QVariant(QDateTime(QDate(2024, 3, 5), QTime(0, 0, 0))), "05/03/2024"},   // midnight: the date alone
        {QVariant(QMetaType(QMetaType::QString)), ""},
        {QVariant(QStringLiteral("Peñón")), "Peñón"},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(TextoValorExportado(c.valor), QString::fromUtf8(c.texto)) << c.texto;

    // Every value is quoted, the empty one and the number too, whatever the separator. This keeps
    // a separator inside a value from being taken for a column boundary, and a quote inside a
    // value is doubled for the same reason.
    EXPECT_EQ(LineaExportada({QStringLiteral("A1"), QStringLiteral("7"), QString()}, QLatin1Char('#')), QStringLiteral("\"A1\"#\"7\"#\"\""));
    EXPECT_EQ(LineaExportada({QStringLiteral("di \"hola\"")}, QLatin1Char('\t')), QStringLiteral("\"di \"\"hola\"\"\""));
}

TEST(LineasCapturas, DivisionDeLineas)
{
    // The flag tells data lines from other lines such as the header. In data each TAB counts, so
    // 1, TAB, TAB, TAB, 4 gives four values, two of them empty. With the flag off a run of
    // separators counts as one, so ID and SERIES with two TABs between them are two names with
    // nothing in the middle.
    struct Caso {
        const char* linea;
        bool datos;
        QStringList campos;
    } casos[] = {
        {"\"A\"\t\"B C\"\t\"\"", true, {"A", "B C", ""}},
        // an unquoted empty value between two TABs keeps the following values in place
        {"\"A\"\t\t\"C\"", true, {"A", "", "C"}},
        {"1\t\t\t4", true, {"1", "", "", "4"}},
        // quotes inside a quoted value are doubled
        {"\"di \"\"hola\"\"\"\t\"x\"", true, {"di \"hola\"", "x"}},
        // runs of blanks and control characters separate unquoted fields
        {"uno  dos\x01tres", false, {"uno", "dos", "tres"}},
        {"\"ID\"\t\t\"SERIES\"", false, {"ID", "SERIES"}},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(DividirLineaCapturas(QString::fromUtf8(c.linea), c.datos), c.campos) << c.linea;
    // A value written by the export is read back as it was.
    const QStringList valores = {QStringLiteral("Lector \"Norte\" ñ"), QString(), QStringLiteral("12")};
    // The sample holds the three awkward cases at once: inner quotes with a non-ASCII letter, an
    // empty value, and a value after the empty one that must not move to its place.
    EXPECT_EQ(DividirLineaCapturas(LineaExportada(valores, QLatin1Char('\t')), true), valores);
}

TEST(LineasCapturas, ValoresPorTipoDeColumna)
{
    // The third member is the size, and it narrows what the type would accept. Both reader and utc
    // are Int, but utc has 2 bytes, so 40000 is refused there because the highest value is 32767.
    // 4294967296 is 2^32 and does not fit the 4 bytes of reader. The series text, of size 5,
    // refuses the six letters of T1N2XY.
    const DefinicionCampo entero{QStringLiteral("reader"), QMetaType(QMetaType::Int), 4, true};
    const DefinicionCampo corto{QStringLiteral("utc"), QMetaType(QMetaType::Int), 2, false};
    const DefinicionCampo largo{QStringLiteral("button"), QMetaType(QMetaType::LongLong), 8, false};
    const DefinicionCampo fecha{QStringLiteral("localdatetime"), QMetaType(QMetaType::QDateTime), 8, true};
    const DefinicionCampo texto{QStringLiteral("series"), QMetaType(QMetaType::QString), 5, true};
    struct Caso {
        const DefinicionCampo* campo;
        const char* texto;
        bool acepta;
        QVariant valor;
    } casos[] = {
        {&entero, "12", true, QVariant(12)},
        {&entero, "x1", false, {}},
        {&entero, "4294967296", false, {}},
        {&corto, "-3", true, QVariant(-3)},
        {&corto, "40000", false, {}},
        {&largo, "9007199254740993", true, QVariant(qlonglong(9007199254740993LL))},
        {&largo, "1.5", false, {}},
        {&fecha, "05/03/2024 07:08:09", true, QVariant(FechaHora(QDate(2024, 3, 5), QTime(7, 8, 9)))},
        {&fecha, "05/03/2024", true, QVariant(FechaHora(QDate(2024, 3, 5)))},
        {&fecha, "5/3/2024 7:08:09", true, QVariant(FechaHora(QDate(2024, 3, 5), QTime(7, 8, 9)))},
        {&fecha, "31/02/2024", false, {}},
        {&fecha, "2024-03-05", false, {}},
        {&fecha, "05/03/2024 25:00:00", false, {}},
        {&texto, "T1N2", true, QVariant(QStringLiteral("T1N2"))},
        {&texto, "T1N2XY", false, {}},
        {&entero, "", true, {}},
    };
    for (const Caso& c : casos) {
        QVariant v;
        EXPECT_EQ(ValorParaColumna(QString::fromUtf8(c.texto), *c.campo, v), c.acepta) << c.texto;
        // The output value is compared only for accepted texts; for a refused one the test
        // promises nothing about v. An empty text is accepted and gives no value, which is how a
        // null travels through the file.
        if (c.acepta) {
            EXPECT_EQ(v, c.valor) << c.texto;
        }
    }
}

// ---------------------------------------------------------------------------

class ExportarImportar : public prueba::PruebaCaptura {
protected:
    // The base SetUp runs first, because the export folder is built under dir_aplicacion. The
    // folder has to exist before a test writes to it: QFile creates files but not directories.
    void SetUp() override
    {
        PruebaCaptura::SetUp();
        instalacion.PortNum = 7;
        dir_export = dir_aplicacion + QStringLiteral("Export/");
        QDir().mkpath(dir_export);
    }

    // A capture session of `n` readings of reader 12 (series "T1N2"), every
    // third at midnight, with a wrong check value and an accented name.
    qint64 sesionConLecturas(int n, const QString& nombre = QStringLiteral("Almacén \"Sur\" Peñón"))
    {
        qint64 id = 0;
        // EXPECT is used and not ASSERT because the helper returns a value, and ASSERT needs a
        // void function.
        EXPECT_TRUE(IniciaTransCaptura(id, QLatin1Char('S')));
        // One transaction covers all the inserts and is confirmed after the loop. The block test
        // asks for 1100 rows, which would otherwise be inserted outside any explicit transaction.
        Transaccion t(db());
        for (int i = 0; i < n; ++i) {
            // Three readings a day from 1 March 2024: i = 0 falls at 00:00, i = 1 at 09:15:30, i =
            // 2 at 10:15:30, and i = 3 opens 2 March. Tests rely on this, for example when they
            // expect exactly three readings on 1 March.
            const QDateTime local = FechaHora(QDate(2024, 3, 1).addDays(i / 3), i % 3 == 0 ? QTime(0, 0) : QTime(8 + i % 3, 15, 30));
            // The datetime column is the local time less 3600 seconds, in step with utc = 1.
            // rorder starts at 1 and button at 1000, so a row can be recognised after a round
            // trip. The rcs of 1 is the wrong check value that an import must not carry over.
            Ejecutar(db(),
                     QStringLiteral("insert into hcaps (id, series, reader, datetime, rorder, utc, localdatetime, button, man, rcs, comments, "
                                    "readername) values (?, 'T1N2', 12, ?, ?, 1, ?, ?, 'F', 1, ?, ?)"),
                     {id, SumarSegundos(local, -3600), i + 1, local, qint64(1000 + i), QStringLiteral("c%1").arg(i), nombre});
        }
        t.confirmar();
        return id;
    }
    int totalLecturas() { return ValorUnico(db(), QStringLiteral("select count(*) from hcaps")).toInt(); }
    // Takes the highest id as the newest session, so it must be read straight after the import
    // that opened it.
    qint64 ultimaSesion() { return ValorUnico(db(), QStringLiteral("select max(id) from caps")).toLongLong(); }

    // The export form of the capture window writes a `.ked` of the current capture to `ruta`.
    void exportarDesdeVentana(TFormCaptura& ventana, const QString& ruta)
    {
        // The scripts are listed in the order in which the dialogs open: the export form first,
        // then the file dialog opened by its search button while the first script is still
        // running. Capturing by reference works because both scripts run inside the click at the
        // end of this method. The cast to a reference throws if another dialog appears.
        dialogos().guiones = {[&](QDialog& d) {
                                  auto& f = dynamic_cast<TFormexportarcapturas&>(d);
                                  EXPECT_TRUE(f.captura->isEnabled());
                                  f.Combotipo->setCurrentIndex(ExportarKed);
                                  f.BBuscarFichero->click();   // answered by the next script
                                  EXPECT_EQ(f.fichero->text(), ruta);
                                  f.BExportar->click();
                                  // The export has already been done by the button, so the form
                                  // can be closed as rejected without losing it.
                                  return int(QDialog::Rejected);
                              },
                              impexp_ElegirFichero(ruta)};
        ventana.BExportar->click();
    }
    // The import form checks `ruta` and its rows are accepted.
    void importarDesdeVentana(TFormCaptura& ventana, const QString& ruta, int pagina = PaginaKorvanel)
    {
        // Two steps that must keep this order: BImportar checks the file and enables BAceptar, and
        // BAceptar then accepts the rows. The tab is chosen in between because the active page
        // gives the type of the readers created by the import.
        dialogos().guiones = {[&, pagina](QDialog& d) {
                                  auto& f = dynamic_cast<TFormImportarCapturas&>(d);
                                  f.BBuscarFichero->click();
                                  EXPECT_EQ(f.fichero->text(), ruta);
                                  f.BImportar->click();
                                  EXPECT_EQ(f.label_status->text(), QStringLiteral("Datos importados correctamente"));
                                  EXPECT_TRUE(f.BAceptar->isEnabled());
                                  f.Tab_formato->setCurrentIndex(pagina);
                                  f.BAceptar->click();
                                  // Returns the form's own result, so that the window goes on
                                  // according to what BAceptar decided and not to a value fixed by
                                  // the script.
                                  return f.result();
                              },
                              impexp_ElegirFichero(ruta)};
        ventana.BImportar->click();
    }
};

TEST_F(ExportarImportar, VentanaExportaEImportaComoCapturaNueva)
{
    const qint64 origen = sesionConLecturas(9);
    TFormCaptura ventana;
    // The window has captured nothing itself, so it is handed the prepared session as its current
    // capture and told that the readings changed. Both buttons are asserted enabled next, because
    // a click on a disabled button does nothing and the scripts would not run.
    ventana.motor().ctx().capid = origen;
    ventana.lecturasActualizadas(origen);
    ASSERT_TRUE(ventana.BExportar->isEnabled());
    ASSERT_TRUE(ventana.BImportar->isEnabled());

    const QString ruta = dir_export + QStringLiteral("lecturas.ked");
    exportarDesdeVentana(ventana, ruta);
    EXPECT_TRUE(mostrado(QStringLiteral("Exportación finalizada."))) << textos().join(QLatin1Char('|')).toStdString();

    // UTF-8 without byte-order mark, CR LF, the columns of hcaps in table order.
    const QByteArray contenido = impexp_Leer(ruta);
    ASSERT_FALSE(contenido.isEmpty());
    EXPECT_FALSE(contenido.startsWith("\xEF\xBB\xBF"));
    const QList<QByteArray> lineas = contenido.split('\n');
    ASSERT_EQ(lineas.size(), 11);   // header, 9 readings, nothing after the last CR LF
    // "first 0" fetches no rows but still describes the result, so the expected header follows the
    // real table and a new column needs no change here.
    const QSqlRecord r = Ejecutar(db(), QStringLiteral("select first 0 * from hcaps")).record();
    QStringList cabecera;
    for (int i = 0; i < r.count(); ++i)
        cabecera << QLatin1Char('"') + r.fieldName(i).toUpper() + QLatin1Char('"');
    // The split is at LF only, so the CR stays at the end of each line and its presence is checked
    // as well.
    EXPECT_EQ(QString::fromUtf8(lineas[0]), cabecera.join(QLatin1Char('\t')) + QLatin1Char('\r'));
    EXPECT_TRUE(lineas[1].contains("\"01/03/2024\"")) << lineas[1].constData();       // midnight: date alone
    EXPECT_TRUE(lineas[2].contains("\"01/03/2024 09:15:30\"")) << lineas[2].constData();
    EXPECT_TRUE(lineas[1].contains("\"Almacén \"\"Sur\"\" Peñón\"")) << lineas[1].constData();

    // Another installation: the readings and the reader are not there.
    Ejecutar(db(), QStringLiteral("delete from hcaps where id = ?"), {origen});
    // With the reader gone, the import has to create it, and the name checked later can only have
    // come from the file.
    Ejecutar(db(), QStringLiteral("delete from readers where series = 'T1N2'"));
    // Counted after the deletion, so that the nine imported readings are exactly the difference.
    const int antes = totalLecturas();
    dialogos().limpiar();

    importarDesdeVentana(ventana, ruta);
    const qint64 importada = ultimaSesion();
    ASSERT_GT(importada, origen);
    // The source session was opened with 'S'; 'I' shows that the rows went to a session of their
    // own.
    EXPECT_EQ(sesion(importada).ctype, QStringLiteral("I"));
    EXPECT_EQ(lecturas(importada), 9);
    EXPECT_EQ(totalLecturas(), antes + 9);
    comprobarChecks(importada);   // fresh check values, not the file's
    // Ordered by rorder so that row n is the reading made with button 1000 + n.
    QSqlQuery q = Ejecutar(db(), QStringLiteral("select readername, man, rcs, localdatetime, button from hcaps where id = ? order by rorder"),
                           {importada});
    int n = 0;
    while (Siguiente(q)) {
        EXPECT_EQ(TextoBD(q.value(0)), QStringLiteral("Almacén \"Sur\" Peñón"));
        EXPECT_EQ(TextoBD(q.value(1)), QStringLiteral("F"));
        EXPECT_NE(q.value(2).toInt(), 1);
        EXPECT_EQ(q.value(4).toLongLong(), 1000 + n);
        ++n;
    }
    EXPECT_EQ(n, 9);
    // The reader, unknown here, was created with the file's name.
    EXPECT_EQ(TextoBD(ValorUnico(db(), QStringLiteral("select name from readers where series = 'T1N2' and code = 12"))),
              QStringLiteral("Almacén \"Sur\" Peñón"));
    EXPECT_TRUE(ventana.tCaptura->rowCount() == 9);

    // A second import stores each reading once.
    dialogos().limpiar();
    importarDesdeVentana(ventana, ruta);
    const qint64 segunda = ultimaSesion();
    EXPECT_GT(segunda, importada);
    // The total does not grow although the new session holds nine readings, so the second import
    // leaves the readings under the newer session and adds no copies.
    EXPECT_EQ(totalLecturas(), antes + 9);
    EXPECT_EQ(lecturas(segunda), 9);
    EXPECT_EQ(ValorUnico(db(), QStringLiteral("select count(*) from readers where series = 'T1N2'")).toInt(), 1);
}

TEST_F(ExportarImportar, LectorDesconocidoSinNombre)
{
    // A file without reader names creates "Lector n", with the type of the active page.
    const qint64 origen = sesionConLecturas(2, QString());
    // The helper stored an empty name; this makes it a true null, as in a capture that never had
    // one.
    Ejecutar(db(), QStringLiteral("update hcaps set readername = null where id = ?"), {origen});
    FiltroExportacion filtro;
    filtro.capid = origen;
    // The steps of the window are done by hand here, without a form: query, file, memory table,
    // session, import. The later tests that call ImportarRegistros follow the same order from the
    // memory table on.
    QSqlQuery q = Ejecutar(db(), SqlExportacion(ExportarKed, filtro));
    QString error;
    const QString ruta = dir_export + QStringLiteral("sin_nombre.ked");
    ASSERT_EQ(EscribirFicheroExportado(q, ruta, QLatin1Char('\t'), true, {}, error), 2) << error.toStdString();
    // Ends the query over hcaps before its rows are deleted.
    q.finish();
    Ejecutar(db(), QStringLiteral("delete from hcaps where id = ?"), {origen});
    Ejecutar(db(), QStringLiteral("delete from readers where series = 'T1N2'"));

    TConjuntoMemoria tabla;
    // Gives the memory table its columns, which the load needs in order to match the header and
    // convert each value.
    PrepararDataSetLecturas(tabla);
    ASSERT_TRUE(CargarFicheroCapturas(ruta, tabla, {}));
    ASSERT_EQ(tabla.filas.size(), 2);
    qint64 id = 0;
    // The session is opened first, because ImportarRegistros stores the rows under an id that must
    // already exist.
    ASSERT_TRUE(IniciaTransCaptura(id, QLatin1Char('I')));
    QString alta;
    EXPECT_TRUE(ImportarRegistros(tabla, id, PaginaLiahren, alta));
    // Each reader created is added to the text with a line break in front, ready to follow a
    // heading in a message.
    EXPECT_EQ(alta, QStringLiteral("\r\nLector 12"));
    QSqlQuery l = Ejecutar(db(), QStringLiteral("select name, type from readers where series = 'T1N2' and code = 12"));
    ASSERT_TRUE(Siguiente(l));
    EXPECT_EQ(TextoBD(l.value(0)), QStringLiteral("Lector 12"));
    // The type comes from the page passed in, PaginaLiahren, since the file says nothing of it.
    EXPECT_EQ(TextoBD(l.value(1)), QStringLiteral("LIAH"));
}

TEST_F(ExportarImportar, ImportacionEnBloquesDe500)
{
    const qint64 origen = sesionConLecturas(1100);
    FiltroExportacion filtro;
    filtro.capid = origen;
    QSqlQuery q = Ejecutar(db(), SqlExportacion(ExportarKed, filtro));
    QString error;
    const QString ruta = dir_export + QStringLiteral("bloques.ked");
    ASSERT_EQ(EscribirFicheroExportado(q, ruta, QLatin1Char('\t'), true, {}, error), 1100) << error.toStdString();
    q.finish();
    Ejecutar(db(), QStringLiteral("delete from hcaps where id = ?"), {origen});

    TConjuntoMemoria tabla;
    PrepararDataSetLecturas(tabla);
    ASSERT_TRUE(CargarFicheroCapturas(ruta, tabla, {}));
    ASSERT_EQ(tabla.filas.size(), 1100);
    qint64 id = 0;
    ASSERT_TRUE(IniciaTransCaptura(id, QLatin1Char('I')));
    QList<int> posiciones;
    QString ultimoEstado;
    AvisosImportacion avisos;
    avisos.progreso = [&](int p, int) { posiciones << p; };
    avisos.estado = [&](const QString& t) { ultimoEstado = t; };
    QString alta;
    EXPECT_TRUE(ImportarRegistros(tabla, id, PaginaKorvanel, alta, avisos));
    EXPECT_EQ(lecturas(id), 1100);
    // 1100 rows make two full blocks and one of 100. Progress is given once at the start and once
    // after each block, the last time with the real total and not with 1500.
    EXPECT_EQ(posiciones, (QList<int>{0, 500, 1000, 1100}));
    EXPECT_EQ(ultimoEstado, QStringLiteral("Importando información ... (100%)"));
    comprobarChecks(id);
}

// A failure met part-way through the import undoes the block it left open
// before the capture window goes on: the rows of the blocks before it stay
// stored, and the session is closed with their count and check value.
TEST_F(ExportarImportar, UnFalloAMitadDeImportarDeshaceSuBloqueYLaSesionSeCierra)
{
    const qint64 origen = sesionConLecturas(700);
    FiltroExportacion filtro;
    filtro.capid = origen;
    QSqlQuery q = Ejecutar(db(), SqlExportacion(ExportarKed, filtro));
    QString error;
    const QString ruta = dir_export + QStringLiteral("fallo.ked");
    ASSERT_EQ(EscribirFicheroExportado(q, ruta, QLatin1Char('\t'), true, {}, error), 700) << error.toStdString();
    q.finish();
    Ejecutar(db(), QStringLiteral("delete from hcaps where id = ?"), {origen});
    TConjuntoMemoria tabla;
    PrepararDataSetLecturas(tabla);
    ASSERT_TRUE(CargarFicheroCapturas(ruta, tabla, {}));
    qint64 id = 0;
    ASSERT_TRUE(IniciaTransCaptura(id, QLatin1Char('I')));
    AvisosImportacion avisos;
    avisos.progreso = [](int posicion, int) {
        // Position 500 is announced when the first block is already stored, so the exception
        // leaves 500 of the 700 rows. Throwing from the progress notice is a way to fail at a
        // known point without damaging the database.
        if (posicion == 500)
            throw ErrorBaseDatos(QStringLiteral("fallo a mitad de la importación"));
    };
    QString alta;
    EXPECT_THROW(ImportarRegistros(tabla, id, PaginaKorvanel, alta, avisos), ErrorBaseDatos);
    // What the window does next: the session is closed.
    FinalizaTransCaptura(id, 12, QStringLiteral("T1N2"), QString(), QLatin1Char('I'), QString(), false, false);
    // A transaction left open by the failed import would still be seen here, and the closing of
    // the session would have been mixed up with it.
    EXPECT_FALSE(TransaccionAbierta(db()));
    EXPECT_EQ(lecturas(id), 500);
    const Sesion s = sesion(id);
    EXPECT_EQ(s.readcount, 500);
    EXPECT_EQ(s.reader, 12);
    int n = 0;
    // The check value is worked out again from the stored rows, so the session has to match the
    // 500 that remain and not the 700 of the file.
    EXPECT_EQ(s.rcs, int(VerificarRCSCaptura(id, n)));
    EXPECT_TRUE(textos().isEmpty()) << textos().join(QLatin1Char('|')).toStdString();
}

TEST_F(ExportarImportar, ValorNoValidoSeInformaConSuLinea)
{
    TConjuntoMemoria tabla;
    PrepararDataSetLecturas(tabla);
    // Header and values are both built from the table's own column list, so they stay aligned when
    // the columns change.
    QStringList nombres;
    for (const DefinicionCampo& c : tabla.campos)
        nombres << c.nombre.toUpper();
    // The same date text goes into datetime and localdatetime, so one bad date produces two
    // rejections. Columns not named here stay empty, which the load accepts.
    auto linea = [&](const QString& reader, const QString& local) {
        QStringList v;
        for (const DefinicionCampo& c : tabla.campos) {
            const QString n = c.nombre;
            v << (n == QLatin1String("id")              ? QStringLiteral("0")
                      : n == QLatin1String("series")    ? QStringLiteral("T1N2")
                      : n == QLatin1String("reader")    ? reader
                      : n == QLatin1String("rorder")    ? QStringLiteral("1")
                      : n == QLatin1String("localdatetime") || n == QLatin1String("datetime") ? local
                      : n == QLatin1String("button")    ? QStringLiteral("77")
                                                        : QString());
        }
        return LineaExportada(v, QLatin1Char('\t')).toUtf8() + "\r\n";
    };
    QByteArray contenido = LineaExportada(nombres, QLatin1Char('\t')).toUtf8() + "\r\n";
    contenido += linea(QStringLiteral("1"), QStringLiteral("01/03/2024 10:00:00"));
    contenido += "\r\n";   // a blank line is skipped
    contenido += linea(QStringLiteral("x1"), QStringLiteral("01/03/2024 11:00:00"));       // line 4: bad reader
    contenido += linea(QStringLiteral("2"), QStringLiteral("31/02/2024 11:00:00"));        // line 5: bad date
    contenido += linea(QStringLiteral("3"), QStringLiteral("02/03/2024"));
    // The series is lengthened in the finished line, since the helper always writes T1N2. Seven
    // letters do not fit its size.
    contenido += linea(QStringLiteral("4"), QStringLiteral("02/03/2024")).replace("T1N2", "T1N2XYZ");   // line 7: series too long
    const QString ruta = dir_export + QStringLiteral("malo.ked");
    impexp_Escribir(ruta, contenido);

    QList<LineaRechazada> rechazadas;
    // Refused lines do not make the load fail: it returns true because some rows were read, and
    // the refused values are handed back in the list.
    EXPECT_TRUE(CargarFicheroCapturas(ruta, tabla, {}, &rechazadas));
    ASSERT_EQ(tabla.filas.size(), 2);   // the good lines are read
    EXPECT_EQ(tabla.filas[0][tabla.indiceCampo(QStringLiteral("reader"))].toInt(), 1);
    EXPECT_EQ(tabla.filas[1][tabla.indiceCampo(QStringLiteral("reader"))].toInt(), 3);
    ASSERT_EQ(rechazadas.size(), 4);   // line 5 has two bad dates
    EXPECT_EQ(rechazadas[3].linea, 7);
    EXPECT_EQ(rechazadas[3].columna, QStringLiteral("series"));
    EXPECT_EQ(rechazadas[0].linea, 4);
    EXPECT_EQ(rechazadas[0].columna, QStringLiteral("reader"));
    EXPECT_EQ(rechazadas[0].valor, QStringLiteral("x1"));
    EXPECT_EQ(rechazadas[1].linea, 5);
    EXPECT_TRUE(dialogos().ultimoTexto().contains(QStringLiteral("Línea 4, campo READER: \"x1\""))) << dialogos().ultimoTexto().toStdString();

    // What was read is stored; the left-out lines are not.
    qint64 id = 0;
    ASSERT_TRUE(IniciaTransCaptura(id, QLatin1Char('I')));
    QString alta;
    EXPECT_TRUE(ImportarRegistros(tabla, id, PaginaKorvanel, alta));
    EXPECT_EQ(lecturas(id), 2);
    comprobarChecks(id);
}

TEST_F(ExportarImportar, CabecerasYFicherosDelLimite)
{
    TConjuntoMemoria tabla;
    PrepararDataSetLecturas(tabla);
    QStringList nombres;
    for (const DefinicionCampo& c : tabla.campos)
        nombres << c.nombre.toUpper();
    const QString ruta = dir_export + QStringLiteral("cabecera.ked");

    // Empty file.
    impexp_Escribir(ruta, QByteArray());
    EXPECT_FALSE(CargarFicheroCapturas(ruta, tabla, {}));
    EXPECT_EQ(dialogos().ultimoTexto(), ruta + QStringLiteral("\r\nestá vacío."));

    // Only a header: false and no rows.
    impexp_Escribir(ruta, LineaExportada(nombres, QLatin1Char('\t')).toUtf8() + "\r\n");
    EXPECT_FALSE(CargarFicheroCapturas(ruta, tabla, {}));
    EXPECT_TRUE(tabla.filas.isEmpty());

    // One column fewer: not valid.
    impexp_Escribir(ruta, LineaExportada(nombres.mid(1), QLatin1Char('\t')).toUtf8() + "\r\n\"1\"\r\n");
    // The header is compared with the full set of columns, so a file with one column fewer is
    // refused as a whole, even with a data line in it.
    EXPECT_FALSE(CargarFicheroCapturas(ruta, tabla, {}));
    EXPECT_TRUE(dialogos().ultimoTexto().contains(QStringLiteral("El fichero no contiene información válida")));

    // COMMENTS replaced by another name: the developer alert names it, the read
    // goes on and the column stays empty; a Windows-1252 line is read as such.
    QStringList otra = nombres;
    const int cComentarios = int(otra.indexOf(QStringLiteral("COMMENTS")));
    const int cNombre = int(otra.indexOf(QStringLiteral("READERNAME")));
    // Asserted before use, because indexOf gives -1 for a missing name and the assignment below
    // would index out of range.
    ASSERT_GE(cComentarios, 0);
    otra[cComentarios] = QStringLiteral("OTRA");
    QStringList v;
    for (const QString& n : otra)
        v << (n == QLatin1String("ID")            ? QStringLiteral("0")
                  : n == QLatin1String("SERIES")  ? QStringLiteral("T1N2")
                  : n == QLatin1String("READER")  ? QStringLiteral("5")
                  : n == QLatin1String("RORDER")  ? QStringLiteral("1")
                  : n == QLatin1String("LOCALDATETIME") ? QStringLiteral("01/03/2024 10:00:00")
                  : n == QLatin1String("OTRA")    ? QStringLiteral("nota")
                  : n == QLatin1String("READERNAME") ? QStringLiteral("Peñón")
                                                  : QString());
    // The error log is removed first, so that the text found at the end was written by this load.
    QFile::remove(RutaRegistroErrores());
    // The header goes out in UTF-8 and the data line in the Windows code page. There ñ and ó are
    // the single bytes F1 and F3, which do not form valid UTF-8, so the load can tell that the
    // line needs the other decoding.
    impexp_Escribir(ruta, LineaExportada(otra, QLatin1Char('\t')).toUtf8() + "\r\n" + TextoAnsi(LineaExportada(v, QLatin1Char('\t'))) + "\r\n");
    PrepararDataSetLecturas(tabla);
    EXPECT_TRUE(CargarFicheroCapturas(ruta, tabla, {}));
    ASSERT_EQ(tabla.filas.size(), 1);
    // "nota" was in the file under OTRA, a name the table does not have, so it is dropped and does
    // not slide into comments by position.
    EXPECT_TRUE(tabla.filas[0][tabla.indiceCampo(QStringLiteral("comments"))].isNull());
    // The index was taken from the header but serves for the table too, because the header was
    // built in the order of the table's columns.
    EXPECT_EQ(tabla.filas[0][cNombre].toString(), QStringLiteral("Peñón"));
    EXPECT_TRUE(QString::fromUtf8(impexp_Leer(RutaRegistroErrores())).contains(QStringLiteral("No se encuentra campo \"comments\"")));
}

TEST_F(ExportarImportar, FormularioDeExportacion)
{
    const qint64 origen = sesionConLecturas(3);
    // The form is used without being shown modally: the test sets its controls and calls
    // BExportarClick directly, whose result tells whether a file was written.
    TFormexportarcapturas f(origen, false, nullptr);
    // Without readings in the capture window only the history is offered.
    EXPECT_FALSE(f.captura->isEnabled());
    EXPECT_TRUE(f.hco->isChecked());
    EXPECT_TRUE(f.filtro->isEnabled());

    // A day with no readings: the warning and no file.
    f.Combotipo->setCurrentIndex(ExportarTexto);
    EXPECT_TRUE(f.ComboSeparador->isEnabled());
    const QString ruta = dir_export + QStringLiteral("hco.txt");
    f.fichero->setText(ruta);
    f.fechai->setDate(QDate(2023, 1, 1));
    f.fechaf->setDate(QDate(2023, 1, 1));
    EXPECT_FALSE(f.BExportarClick());
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("No hay registros que cumplan el filtro especificado.\rRevise los valores de filtrado."));
    // The query is found empty before the file is created, so a warning leaves nothing on disk.
    EXPECT_FALSE(QFile::exists(ruta));

    // The end date follows a start date moved past it.
    f.fechai->setDate(QDate(2024, 3, 1));
    EXPECT_EQ(f.fechaf->date(), QDate(2024, 3, 1));
    // The two times close the day at both ends, so the midnight reading is included together with
    // those of 09:15:30 and 10:15:30.
    f.horai->setTime(QTime(0, 0));
    f.horaf->setTime(QTime(23, 59, 59));
    f.ComboSeparador->setCurrentText(QStringLiteral("#"));
    EXPECT_TRUE(f.BExportarClick());
    const QList<QByteArray> lineas = impexp_Leer(ruta).split('\n');
    ASSERT_EQ(lineas.size(), 4);   // three readings on 1 March, no header
    // The text export has its own shorter column list: series, reader, local date, order and
    // button. The midnight rule for dates applies here as well.
    EXPECT_EQ(lineas[0], QByteArray("\"T1N2\"#\"12\"#\"01/03/2024\"#\"1\"#\"1000\"\r"));

    // The type's extension follows the type; HTML needs no spreadsheet program.
    f.Combotipo->setCurrentIndex(ExportarHtml);
    EXPECT_EQ(f.fichero->text(), dir_export + QStringLiteral("hco.html"));
    // The hook is global, so its value is kept and put back at the end. Only EXPECT checks stand
    // in between: an ASSERT there could return early and leave later tests with the replaced
    // function.
    const auto instalado = exportar_capturas_excel_instalado;
    exportar_capturas_excel_instalado = [] { return false; };
    EXPECT_TRUE(f.BExportarClick());
    EXPECT_TRUE(impexp_Leer(dir_export + QStringLiteral("hco.html")).contains("T1N2"));
    // Excel without a spreadsheet program: the error before anything is read.
    f.Combotipo->setCurrentIndex(ExportarExcel);
    EXPECT_EQ(f.fichero->text(), dir_export + QStringLiteral("hco.xlsx"));
    EXPECT_FALSE(f.BExportarClick());
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Excel no está instalado en ese equipo."));
    EXPECT_FALSE(QFile::exists(dir_export + QStringLiteral("hco.xlsx")));
    exportar_capturas_excel_instalado = instalado;
}

TEST_F(ExportarImportar, ExportacionInterrumpidaNoDejaFichero)
{
    const qint64 origen = sesionConLecturas(30);
    FiltroExportacion filtro;
    filtro.capid = origen;
    QSqlQuery q = Ejecutar(db(), SqlExportacion(ExportarKed, filtro));
    const QString ruta = dir_export + QStringLiteral("parcial.ked");
    QString error;
    // The callback gets the number of rows written and stops the export by returning false, here
    // at 20 of the 30. The result is then -1, which cannot be confused with a count of rows.
    EXPECT_EQ(EscribirFicheroExportado(q, ruta, QLatin1Char('\t'), true, [](int filas) { return filas < 20; }, error), -1);
    EXPECT_FALSE(QFile::exists(ruta));
    // Looks at the whole folder and not just at the final name, so a partial file under a
    // temporary name would be noticed too.
    EXPECT_TRUE(QDir(dir_export).entryList(QDir::Files).isEmpty());
}

TEST_F(ExportarImportar, ImportadoresExternosAunNoDisponibles)
{
    // A program without the importers of other clock software wired in.
    importar_capturas_liahren = nullptr;
    // The importers are pointers that the program may leave unset. The buttons have to check for
    // null before calling them, and then answer with a message.
    importar_capturas_anviz = nullptr;
    TFormImportarCapturas f;
    f.BLiahren->click();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Este importador todavía no está disponible."));
    f.BAnviz->click();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Este importador todavía no está disponible."));
    // Without a file, "Comprobar" asks for one.
    f.BImportar->click();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Debe especificar el fichero de origen."));
    // Accepting stays blocked until a file has passed the check, so rows cannot be imported
    // without one.
    EXPECT_FALSE(f.BAceptar->isEnabled());
}
