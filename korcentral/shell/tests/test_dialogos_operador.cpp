// The operator's SMS and e-mail windows, download requests and manual
// forwards, offscreen on a real database: the queue rows and events read
// back, the last-recipients file, the Export copy of an attachment, the
// clocks' filter and the forward recipients found from the rules.
#include "korcentral/core/ajustes_central.h"
#include "korcentral/core/globales.h"
#include "korcentral/shell/form_email.h"
#include "korcentral/shell/form_numero.h"
#include "korcentral/shell/form_reenvio_manual.h"
#include "korcentral/shell/form_sms.h"
#include "shared/bd.h"
#include "shared/estado.h"
#include "tests/support/base_datos_prueba.h"
#include "tests/support/dialogos_guionados.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QSqlRecord>

#include <gtest/gtest.h>

namespace prueba {

using namespace central;

// Points the program's global folders, ini file and settings at the test's temporary directory.
// The globals outlive a test, so what SetUp replaces is put back or reset in TearDown before the
// base class takes its own part down.
class DialogosOperador : public ConBaseDatos {
protected:
    void SetUp() override
    {
        ConBaseDatos::SetUp();
        dirAntes_ = dir_aplicacion;
        dir_aplicacion = tmp_.path() + QStringLiteral("/bin/");
        QDir().mkpath(dir_aplicacion);
        EstablecerRutaIniPrograma(tmp_.path() + QStringLiteral("/korcentral.ini"));
        instalacionAntes_ = central::instalacion;
        central::instalacion.tipodatos = kKormant;
        gsm_ = tmp_.path() + QStringLiteral("/gsm/");
        QDir().mkpath(gsm_);
        // Starts from default settings and changes one. PublicarAjustes follows each change to
        // ajustes_central, here and in TearDown, so the published settings do not lag behind the
        // global.
        ajustes_central = AjustesCentral{};
        ajustes_central.ruta_gsm = gsm_;
        PublicarAjustes();
    }
    void TearDown() override
    {
        dir_aplicacion = dirAntes_;
        EstablecerRutaIniPrograma({});
        central::instalacion = instalacionAntes_;
        ajustes_central = AjustesCentral{};
        PublicarAjustes();
        ConBaseDatos::TearDown();
    }
    void sql(const QString& s, const QVariantList& v = {}) { Ejecutar(db(), s, v); }
    // Returns one string per row with the columns joined by "|", so a whole result compares
    // against a literal such as "600000003|2|0". The rows come in the order the query gives them.
    QStringList filas(const QString& s)
    {
        QStringList r;
        QSqlQuery q = Ejecutar(db(), s);
        while (Siguiente(q)) {
            QStringList c;
            for (int i = 0; i < q.record().count(); ++i)
                c << TextoBD(q.value(i));
            r << c.join(QLatin1Char('|'));
        }
        return r;
    }
    // Creates a file in the capture folder; gsm_ already ends in a slash. ASSERT_TRUE needs a
    // function returning void, and when it fails it leaves this helper, not the test that called
    // it.
    void fichero(const QString& nombre, int bytes = 10)
    {
        QFile f(gsm_ + nombre);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(bytes, 'k'));
    }
    DialogosGuionados& dialogos() { return DialogosGuionados::instancia(); }

    QString dirAntes_, gsm_;
    central::TKorvanel instalacionAntes_;
};

// ---------------------------------------------------------------------------
// SMS

TEST(NormalizarTelefono, SoloDigitosConSuMasInicial)
{
    // An empty result means the text is not one usable number: a range, a letter, just zeros, a
    // lone plus or a second plus. Blanks are dropped wherever they stand, so " +34 600 111 222 333
    // " gives "+34600111222333".
    const std::pair<const char*, const char*> casos[] = {
        {" +34 600 111 222 333 ", "+34600111222333"}, {"600111222", "600111222"}, {"600-609", ""},
        {"6001a", ""},                                {"000", ""},                 {"", ""},
        {"+", ""},                                    {"+34+600", ""},
    };
    for (const auto& [entrada, esperado] : casos)
        EXPECT_EQ(TFormSMS::NormalizarTelefono(QString::fromLatin1(entrada)), QString::fromLatin1(esperado)) << entrada;
}

// A typed international number is queued without blanks, with its event;
// the number and its name go to the last recipients' file.
TEST_F(DialogosOperador, SMSTecleadoSeEncolaYSeAnota)
{
    TFormSMS f;
    f.show();
    f.destino->setText(QStringLiteral(" +34 600 111 222 333"));
    f.mensaje->setPlainText(QStringLiteral("Llame a 'central'"));
    f.Check_guardar->setChecked(true);
    f.nombre->setText(QStringLiteral("Jefe de turno"));
    f.BEnviarClick();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    // The queue keeps the message as typed, with its single quotes; the event below shows them as
    // double quotes.
    EXPECT_EQ(filas(QStringLiteral("select service, tel, message, type from br_queue")),
              QStringList{QStringLiteral("0|+34600111222333|Llame a 'central'|0")});
    EXPECT_EQ(filas(QStringLiteral("select type, tel, event from br_events")),
              QStringList{QStringLiteral("80|+34600111222333|Enviado SMS: \"Llame a \"central\"\" al +34600111222333")});
    // Looks at a second window, not at f, so the recipient must have been stored outside the
    // window that sent the message.
    TFormSMS g;
    g.show();
    ASSERT_EQ(g.t_ultimos.size(), 1);
    EXPECT_EQ(g.t_ultimos.first().telefono, QStringLiteral("+34600111222333"));
    EXPECT_EQ(g.t_ultimos.first().nombre, QStringLiteral("Jefe de turno"));
}

// Contacts and workers are listed without the fixed lines; the same number
// ticked in two lists is queued once; a range is skipped; an empty message
// only warns.
TEST_F(DialogosOperador, SMSMarcadosUnaVezPorNumero)
{
    // The worker's first number repeats this contact's mobile and the second is a fixed line.
    // Ticking everything therefore marks three entries that hold a single number fit to send to.
    sql(QStringLiteral("insert into br_tels (service, tel, telname, contact, advice, info, initial, ncorder, infotype) values (1, '600111222', 'Portería', 'T', 'F', 'F', 'T', 0, 0)"));
    sql(QStringLiteral("insert into br_tels (service, tel, telname, contact, advice, info, initial, ncorder, infotype) values (1, '911222333', 'Fijo', 'T', 'F', 'F', 'T', 0, 0)"));
    sql(QStringLiteral("insert into br_tels (service, tel, telname, contact, advice, info, initial, ncorder, infotype) values (1, '600-609', 'Rango', 'T', 'F', 'F', 'T', 0, 0)"));
    sql(QStringLiteral("insert into workers (code, name, tel1, tel2, disabled) values (1, 'Ana', '600111222', '966000000', 'F')"));
    TFormSMS f;
    f.show();
    // The contacts left are the mobile and the range: a range is listed and dropped later, when
    // sending. Ana appears once, through tel1.
    ASSERT_EQ(f.t_contacto.size(), 2);
    ASSERT_EQ(f.t_operarios.size(), 1);
    for (int l : {1, 2})
        for (int i = 0; i < f.Lista(l).size(); ++i)
            f.Marcar(l, i);
    EXPECT_EQ(f.destino->text(), QStringLiteral("Varios destinatarios"));
    // The refusal leaves the window open with its ticks, so the second click sends to the same
    // recipients once the message is there.
    f.BEnviarClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Falta el mensaje."));
    EXPECT_NE(f.result(), QDialog::Accepted);
    f.mensaje->setPlainText(QStringLiteral("Aviso"));
    f.BEnviarClick();
    EXPECT_EQ(filas(QStringLiteral("select tel from br_queue")), QStringList{QStringLiteral("600111222")});
    // The event follows the queued number, not the ticks: one row, one event.
    EXPECT_EQ(filas(QStringLiteral("select count(*) from br_events where type = 80")), QStringList{QStringLiteral("1")});
}

// After 25 different numbers the last recipients hold the newest 20.
TEST_F(DialogosOperador, SMSUltimosDestinatariosSonVeinte)
{
    // A new window for each message, so the list has to survive from one to the next. The numbers
    // run from 600100000 to 600100024; keeping 20 with the newest first leaves 24 down to 05, and
    // the last entry has orden 20.
    for (int i = 0; i < 25; ++i) {
        TFormSMS f;
        f.show();
        f.destino->setText(QStringLiteral("6001000%1").arg(i, 2, 10, QLatin1Char('0')));
        f.mensaje->setPlainText(QStringLiteral("m"));
        f.BEnviarClick();
    }
    TFormSMS g;
    g.show();
    ASSERT_EQ(g.t_ultimos.size(), 20);
    EXPECT_EQ(g.t_ultimos.first().telefono, QStringLiteral("600100024"));
    EXPECT_EQ(g.t_ultimos.last().telefono, QStringLiteral("600100005"));
    EXPECT_EQ(g.t_ultimos.last().orden, 20);
}

// A row that cannot be queued is neither recorded nor logged, and the
// operator is told which one failed.
TEST_F(DialogosOperador, SMSNoEncoladoSeAvisaYNoSeAnota)
{
    TFormSMS f;
    f.show();
    f.destino->setText(QStringLiteral("600111222"));
    f.mensaje->setPlainText(QStringLiteral("Aviso"));
    // Closed after the window has been shown, so its lists are already loaded and it is the
    // queueing that fails.
    ConexionPrincipal().close();
    f.BEnviarClick();
    EXPECT_EQ(f.Fallidos(), QStringList{QStringLiteral("600111222")});
    EXPECT_TRUE(f.t_ultimos.isEmpty());
    EXPECT_TRUE(dialogos().ultimoTexto().contains(QStringLiteral("600111222")));
    // Reopened because the check below has to query the events.
    ASSERT_TRUE(ConexionPrincipal().open());
    EXPECT_EQ(filas(QStringLiteral("select count(*) from br_events")), QStringList{QStringLiteral("0")});
}

// ---------------------------------------------------------------------------
// E-mail

// Two addresses separated by a semicolon: one row whose address field is
// the whole text; the attachment travels as a copy in the Export folder.
TEST_F(DialogosOperador, EmailUnaFilaConAdjuntoEnExport)
{
    const QString adjunto = tmp_.path() + QStringLiteral("/informe.txt");
    {
        // The inner block closes the file, so its content is on disk before the window attaches
        // it.
        QFile a(adjunto);
        ASSERT_TRUE(a.open(QIODevice::WriteOnly));
        a.write("contenido");
    }
    TFormEmail f;
    f.show();
    f.Para->setEditText(QStringLiteral("jefe@ejemplo.es; turno@ejemplo.es"));
    f.asunto->setText(QStringLiteral("Ronda"));
    f.cuerpo->setPlainText(QStringLiteral("Sin novedad"));
    ASSERT_TRUE(f.AdjuntarFichero(adjunto));
    f.BAceptarClick();
    EXPECT_EQ(f.result(), QDialog::Accepted);
    // The subject travels inside the message, between « and » ahead of the body, and the row has
    // type 4. The file column is selected last so it can be cut off and checked on its own.
    const QStringList r = filas(QStringLiteral("select email, message, type, rfile from br_queue"));
    ASSERT_EQ(r.size(), 1);
    EXPECT_TRUE(r.first().startsWith(QStringLiteral("jefe@ejemplo.es; turno@ejemplo.es|«Ronda»Sin novedad|4|"))) << r.first().toStdString();
    // Takes everything from the fourth field on, which is the stored path.
    const QString copia = r.first().section(QLatin1Char('|'), 3);
    // The fixture creates gsm_ but not Export, so sending has to make the folder as well as the
    // copy.
    EXPECT_EQ(copia, gsm_ + QStringLiteral("Export/informe.txt"));
    QFile c(copia);
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    EXPECT_EQ(c.readAll(), QByteArray("contenido"));
    // The tel column of the event holds the address text, and the event names the subject without
    // the body.
    EXPECT_EQ(filas(QStringLiteral("select type, tel, event from br_events")),
              QStringList{QStringLiteral("80|jefe@ejemplo.es; turno@ejemplo.es|Enviado email a jefe@ejemplo.es; turno@ejemplo.es: Ronda")});
}

// Refusals: no recipient, a bad address, no subject, a file above 1 MB
// (1024 KB exactly is accepted). The addresses checked are offered again.
TEST_F(DialogosOperador, EmailRechazos)
{
    TFormEmail f;
    f.show();
    f.BAceptarClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Falta destinatario"));
    // A comma separates addresses as a semicolon does. Each address is checked, and the message
    // names just the wrong one.
    f.Para->setEditText(QStringLiteral("bien@ejemplo.es, mal@"));
    f.BAceptarClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Email de destino incorecto:\rmal@"));
    f.Para->setEditText(QStringLiteral("bien@ejemplo.es"));
    f.BAceptarClick();
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("Falta el asunto."));
    // None of the three refused attempts left a row behind.
    EXPECT_EQ(filas(QStringLiteral("select count(*) from br_queue")), QStringList{QStringLiteral("0")});
    // The last attempt failed for lack of a subject, after its address had passed, and yet the
    // address is offered: it is remembered on being checked, not on being sent.
    EXPECT_GE(f.Para->findText(QStringLiteral("bien@ejemplo.es")), 0);
    // What was typed stays offered while the program runs.
    EXPECT_GE(TFormEmail().Para->findText(QStringLiteral("bien@ejemplo.es")), 0);

    const QString grande = tmp_.path() + QStringLiteral("/grande.bin"), justo = tmp_.path() + QStringLiteral("/justo.bin");
    // The limit is inclusive: 1048576 bytes are accepted and 2097152 refused. Each file is closed
    // at the end of its pass, so its full size is on disk when it is attached.
    for (const auto& [ruta, bytes] : {std::pair{grande, 2 * 1024 * 1024}, std::pair{justo, 1024 * 1024}}) {
        QFile a(ruta);
        ASSERT_TRUE(a.open(QIODevice::WriteOnly));
        a.write(QByteArray(bytes, 'x'));
    }
    EXPECT_FALSE(f.AdjuntarFichero(grande));
    EXPECT_EQ(dialogos().ultimoTexto(), QStringLiteral("El fichero que quiere adjuntar supera el tamaño permitido"));
    // A refused file leaves the field blank, while an accepted one shows its source path.
    EXPECT_TRUE(f.fichero->text().isEmpty());
    EXPECT_TRUE(f.AdjuntarFichero(justo));
    EXPECT_EQ(f.fichero->text(), justo);
}

// ---------------------------------------------------------------------------
// Download requests

// With the filter of 2 days, a clock captured yesterday is hidden, one
// captured three days ago or never (but with a phone) is listed; ticking a
// clock and typing its phone queues one download row.
TEST_F(DialogosOperador, PeticionDeDescargaFiltraYNoDuplica)
{
    // Noon keeps both captures clear of the 2 day limit at whatever hour the test runs:
    // yesterday's is between 0.5 and 1.5 days old, and the one from three days ago between 2.5 and
    // 3.5.
    const QDateTime hoy(QDate::currentDate(), QTime(12, 0));
    sql(QStringLiteral("insert into readers (series, code, name, type, tel, lastcap) values ('W001', 1, 'Ayer', 'NG', '600000001', ?)"),
        {hoy.addDays(-1)});
    sql(QStringLiteral("insert into readers (series, code, name, type, tel, lastcap) values ('W001', 2, 'Antes', 'NP', '600000002', ?)"),
        {hoy.addDays(-3)});
    sql(QStringLiteral("insert into readers (series, code, name, type, tel) values ('W001', 3, 'Nunca', 'NG', '600000003')"));
    sql(QStringLiteral("insert into readers (series, code, name, type) values ('W001', 4, 'SinTel', 'NG')"));
    sql(QStringLiteral("insert into readers (series, code, name, type, tel) values ('V001', 5, 'Ronda', 'V5', '600000005')"));
    TFormNumero f;
    f.show();
    // Five clocks are stored and three listed, even with the filter off: one has no phone to ask,
    // and the V5 one is left out although it has a phone.
    EXPECT_EQ(f.fichadores->count(), 3);
    f.dias_filtro->setValue(2);
    f.check_filtro_dias->setChecked(true);
    QStringList lineas;
    // Keeps the text before the first comma, the phone and the name, so the check does not depend
    // on what follows.
    for (int i = 0; i < f.fichadores->count(); ++i)
        lineas << f.fichadores->item(i)->text().section(QStringLiteral(","), 0, 0);
    EXPECT_EQ(lineas, (QStringList{QStringLiteral("600000002: Antes"), QStringLiteral("600000003: Nunca")}));
    // Row 1 is the clock with phone 600000003, and the same number is typed below. The two sources
    // have to merge into one queue row.
    f.fichadores->item(1)->setCheckState(Qt::Checked);
    f.Edit1->setText(QStringLiteral("600000003"));
    f.BEnviarClick();
    EXPECT_EQ(filas(QStringLiteral("select tel, type, service from br_queue")), QStringList{QStringLiteral("600000003|2|0")});
    f.check_filtro_dias->setChecked(false);
}

// ---------------------------------------------------------------------------
// Manual forwards

TEST(DatosDeNombreCaptura, SerieNumeroYTelefonoConOSinAcento)
{
    struct Caso {
        const char* nombre;
        const char* serie;
        const char* numero;
        const char* telefono;
    };
    // The series comes back in upper case, the number is what follows "#", and the phone keeps a
    // leading plus. A name without these parts, such as "otro", gives three empty fields, not an
    // error.
    const Caso casos[] = {
        {"20261214-101500_teléfono 600111342_kororva v123#45_lecturas 33", "V123", "45", "600111342"},
        {"20261214-101500_telefono 600111342_KorOrva V123#45_Lecturas 33", "V123", "45", "600111342"},
        {"20261214-101500_teléfono +34600_fichadorgsm w9k2#7_lecturas 4", "W9K2", "7", "+34600"},
        {"20261214-101500_teléfono 6001_kor.fichador.m2m w0d1#8_lecturas 2", "W0D1", "8", "6001"},
        {"otro", "", "", ""},
    };
    for (const Caso& c : casos) {
        // The names hold an accented letter, two bytes in UTF-8. Read as Latin-1 it would become
        // two characters and the accented word would not be tested.
        const DatosNombreCaptura d = DatosDeNombreCaptura(QString::fromUtf8(c.nombre));
        EXPECT_EQ(d.serie, QString::fromLatin1(c.serie)) << c.nombre;
        EXPECT_EQ(d.numero, QString::fromLatin1(c.numero)) << c.nombre;
        EXPECT_EQ(d.telefono, QString::fromLatin1(c.telefono)) << c.nombre;
    }
}

TEST(IconoFicheroCaptura, PorElModeloDelNombre)
{
    // The series w0d1 appears with icons 6, 8, 9, 7 and -1, so it is the model that decides. Case
    // does not matter, the model is found even in a name without the usual layout, and a model not
    // known gives -1.
    const std::pair<const char*, int> casos[] = {
        {"20261214-101500_teléfono 600_kororva v123#45_lecturas 3", 6},
        {"20261214-101500_teléfono 600_kor.orva w0d1#45_lecturas 3", 6},
        {"x_ORVAGPRS_y", 6},
        {"20261214-101500_teléfono 600_kor.nova w0d1#2_lecturas 1", 8},
        {"20261214-101500_teléfono 600_kor.mini w0d1#2_lecturas 1", 9},
        {"20261214-101500_teléfono 600_fichadorgsm w9k2#7_lecturas 4", 7},
        {"20261214-101500_teléfono 600_kor.fichador.m2m w0d1#8_lecturas 2", 7},
        {"20261214-101500_teléfono 600_kor.pico w0d1#8_lecturas 2", -1},
    };
    for (const auto& [nombre, icono] : casos)
        EXPECT_EQ(IconoFicheroCaptura(QString::fromUtf8(nombre)), icono) << nombre;
}

// The rules of the series, the reader (with the series, or the number the
// rules editor writes) and the phone fill the three fields; many PDF
// recipients stop at 300 characters; a file without rules empties them.
TEST_F(DialogosOperador, ReenvioManualDestinatariosDeLasReglas)
{
    const QString con = QStringLiteral("20261214-101500_teléfono 600111342_kororva v123#45_lecturas 33");
    const QString sin = QStringLiteral("20261214-101600_teléfono 699999999_kororva w777#9_lecturas 1");
    // The extension is in upper case here and in lower case in the next file: both must be listed.
    // The window is later asked for this file as ".kor" and still has to find it.
    fichero(con + QStringLiteral(".KOR"));
    fichero(sin + QStringLiteral(".kor"));
    fichero(QStringLiteral("viejo.env"));
    // The format chooses the field: 0 goes to dest_bin, 1 to dest_pdf and 2 to dest_txt. For
    // V123#45 the rules below give a and b in the first and c and d in the last, while the rule
    // for reader 46 adds nobody.
    sql(QStringLiteral("insert into br_forwards (criteria, recipient, format) values ('series = V123', 'a@x.es', 0)"));
    sql(QStringLiteral("insert into br_forwards (criteria, recipient, format) values ('reader = V123#45', 'b@x.es', 0)"));
    sql(QStringLiteral("insert into br_forwards (criteria, recipient, format) values ('reader = 45', 'c@x.es', 2)"));
    sql(QStringLiteral("insert into br_forwards (criteria, recipient, format) values ('tel = 600111342', 'd@x.es', 2)"));
    sql(QStringLiteral("insert into br_forwards (criteria, recipient, format) values ('reader = 46', 'no@x.es', 0)"));
    for (int i = 0; i < 30; ++i)
        sql(QStringLiteral("insert into br_forwards (criteria, recipient, format) values ('series = V123', ?, 1)"),
            {QStringLiteral("pdf%1@dominio.es").arg(i, 2, 10, QLatin1Char('0'))});
    TFormReenvioManual f;
    // Set before show, since the window selects its starting file as it opens.
    f.inicial = con + QStringLiteral(".kor");
    f.show();
    ASSERT_EQ(f.arbol_ficheros->count(), 2);
    ASSERT_EQ(f.arbol_ficheros->currentItem()->text(), con);
    EXPECT_EQ(f.dest_bin->text(), QStringLiteral("a@x.es,b@x.es"));
    EXPECT_EQ(f.dest_txt->text(), QStringLiteral("c@x.es,d@x.es"));
    // Seventeen addresses take 17 * 16 characters and 16 commas, 288 in all; one more with its
    // comma would make 305. The list stops at a whole address instead of cutting one in half.
    EXPECT_LE(f.dest_pdf->text().size(), 300);
    // 16 characters each and a comma between: 17 fit in 300.
    EXPECT_EQ(f.dest_pdf->text().split(QLatin1Char(',')).size(), 17);
    // Finds the row by its text, so the test does not rely on the order of the list. value(0)
    // gives a null item when nothing matches, where first() would need an element.
    f.arbol_ficheros->setCurrentRow(f.arbol_ficheros->row(f.arbol_ficheros->findItems(sin, Qt::MatchExactly).value(0)));
    // Neither the series, the reader nor the phone of this file has a rule. Recipients left over
    // from the file before would send it to the wrong people.
    EXPECT_TRUE(f.dest_bin->text().isEmpty());
    EXPECT_TRUE(f.dest_pdf->text().isEmpty());
    EXPECT_TRUE(f.dest_txt->text().isEmpty());
    // The list is filled again with the .env file alone, shown without its extension and already
    // selected.
    f.tipo_reenviados->click();
    EXPECT_EQ(f.arbol_ficheros->count(), 1);
    EXPECT_EQ(f.arbol_ficheros->currentItem() ? f.arbol_ficheros->currentItem()->text() : QString(), QStringLiteral("viejo"));
}

// A forward already queued for the same file and address is dropped (as the
// bare file name or as the engine's Export copy, address by address); the
// others go to the capture engine with the file as it lies in the folder.
TEST_F(DialogosOperador, ReenvioManualNoRepiteLoEncolado)
{
    const QString nombre = QStringLiteral("20261214-101500_teléfono 600111342_kororva v123#45_lecturas 33");
    fichero(nombre + QStringLiteral(".kor"));
    // This row names the PDF and the next one the text file, so an address counts as queued for
    // one format and not for the others.
    sql(QStringLiteral("insert into br_queue (service, rfile, email, message, type) values (0, ?, 'a@x.es', 'm', 3)"),
        {nombre + QStringLiteral(".pdf")});
    // As the capture engine queues a forward: one row per address, naming its
    // copy in the Export folder.
    sql(QStringLiteral("insert into br_queue (service, rfile, email, message, type) values (0, ?, 'b@x.es', 'm', 3)"),
        {gsm_ + QStringLiteral("Export/") + nombre + QStringLiteral(".txt")});
    QStringList llamadas;
    // Reenviar is shared by all the windows, and the replacement below holds a reference to a
    // local list. It is put back right after the click, before the checks, so that no later test
    // calls into a list that is gone.
    const auto antes = TFormReenvioManual::Reenviar;
    TFormReenvioManual::Reenviar = [&](const QString& f, const QString& k, const QString& p, const QString& t, bool c) {
        llamadas << QStringList{f, k, p, t, c ? QStringLiteral("T") : QStringLiteral("F")}.join(QLatin1Char('|'));
    };
    TFormReenvioManual f;
    f.show();
    // Both options are off, so the fields hold just what the test types.
    f.Check_reglas->setChecked(false);
    f.check_desv_clientes->setChecked(false);
    // The same address goes in for the binary and the PDF. It stays in the first, as only the PDF
    // is queued for it, and drops out of the second; in the text field b goes and c stays.
    f.dest_bin->setText(QStringLiteral("a@x.es"));
    f.dest_pdf->setText(QStringLiteral("a@x.es"));
    f.dest_txt->setText(QStringLiteral("b@x.es,c@x.es"));
    f.BAceptarClick();
    TFormReenvioManual::Reenviar = antes;
    // One call covers the three formats, with an empty field where nobody is left. The file goes
    // by its bare name with .kor, without the folder.
    EXPECT_EQ(llamadas, QStringList{nombre + QStringLiteral(".kor|a@x.es||c@x.es|F")});
    EXPECT_EQ(f.result(), QDialog::Accepted);
}

}  // namespace prueba
