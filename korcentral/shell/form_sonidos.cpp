/*
 * Edits the sound file of each alert slot in a dialog. The slot table ties an edit's name, its
 * caption, a member of AjustesCentral and a default path together, and the table's order is the
 * index shared by the grid rows, the edits and the two button lists. Cargar copies the settings
 * into the edits and Volcar copies them back, so browsing changes nothing but the text until the
 * caller runs Volcar. Two free functions handle the paths: one picks the folder where browsing
 * starts, the other shortens a chosen file to a path relative to the program's folder.
 */
#include "korcentral/shell/form_sonidos.h"

#include "korcentral/core/ajustes_central.h"
#include "korcentral/shell/barra_aceptar.h"
#include "korcentral/shell/idioma_central.h"
#include "shared/dialogos_ficheros.h"
#include "shared/estado.h"
#include "shared/localizador.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace central {

const QList<RanuraSonido>& RanurasSonido()
{
    using A = AjustesCentral;
    // Built on the first call and kept for the life of the program, so references to its entries
    // stay valid. Adding or moving an entry changes the form's rows and the BBS/BRS numbers with
    // it.
    static const QList<RanuraSonido> lista = {
        {"alerta_contacto_wav", QStringLiteral("Reproducir un sonido cuando\r\ncuando se recibe un contacto"),
         &A::alerta_contacto_wav, QStringLiteral("Sounds/ring.wav")},
        {"alerta_serv_wav", QStringLiteral("Reproducir un sonido cuando\r\ncuando se genera una alerta"), &A::alerta_serv_wav,
         QStringLiteral("Sounds/alert.wav")},
        {"alerta_datos_wav", QStringLiteral("Reproducir un sonido cuando\r\ncomienza una nueva descarga"),
         &A::alerta_datos_wav, QStringLiteral("Sounds/ding.wav")},
        {"alerta_sms_wav", QStringLiteral("Reproducir un sonido cuando\r\nse recibe un mensaje SMS"), &A::alerta_sms_wav,
         QStringLiteral("Sounds/message.wav")},
        {"alerta_mant_wav", QStringLiteral("Reproducir un sonido en\r\nalertas de mantenimiento"), &A::alerta_mant_wav,
         QStringLiteral("Sounds/maint.wav")},
        {"alerta_cpos_wav", QStringLiteral("Reproducir un sonido al\r\nrecibir un control de posición"), &A::alerta_cpos_wav,
         QStringLiteral("Sounds/posic.wav")},
    };
    return lista;
}

QString RutaSonidoElegida(const QString& fichero, const QString& carpetaPrograma)
{
    QString carpeta = QDir::fromNativeSeparators(carpetaPrograma);
    // The closing slash keeps a sibling folder from matching: with "C:/Kor/" as the prefix,
    // "C:/Korea/a.wav" is not taken as lying inside "C:/Kor".
    if (!carpeta.isEmpty() && !carpeta.endsWith(QLatin1Char('/')))
        carpeta += QLatin1Char('/');
    const QString f = QDir::fromNativeSeparators(fichero);
    // "C:\Kor\Sounds\a.wav" with the folder "C:\Kor" gives "Sounds/a.wav". An empty program folder
    // skips the test, and the full path is returned with forward slashes.
    if (!carpeta.isEmpty() && f.startsWith(carpeta, Qt::CaseSensitive))
        return f.mid(carpeta.size());
    return f;
}

QString CarpetaInicialSonido(const QString& ranura, const QString& carpetaPrograma)
{
    QString carpeta = QDir::fromNativeSeparators(carpetaPrograma);
    if (!carpeta.isEmpty() && !carpeta.endsWith(QLatin1Char('/')))
        carpeta += QLatin1Char('/');
    if (!ranura.trimmed().isEmpty()) {
        QFileInfo fi(QDir::fromNativeSeparators(ranura.trimmed()));
        // Slots hold paths relative to the program's folder, so they are completed with it here;
        // otherwise QFileInfo would resolve them against the working directory.
        if (fi.isRelative())
            fi.setFile(carpeta + fi.filePath());
        // The folder is tested, not the file: a slot naming a deleted sound still opens where that
        // sound used to be.
        if (fi.absoluteDir().exists())
            return fi.absolutePath();
    }
    if (QFileInfo(carpeta + QStringLiteral("Sounds")).isDir())
        return carpeta + QStringLiteral("Sounds");
    return QDir::rootPath();
}

TFormSonidos::TFormSonidos(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FormSonidos"));
    auto* raiz = new QVBoxLayout(this);
    auto* rejilla = new QGridLayout;
    QPixmap musica;
    CargarImagen(musica, QStringLiteral("bmusic"));
    for (int i = 0; i < RanurasSonido().size(); ++i) {
        const RanuraSonido& r = RanurasSonido().at(i);
        rejilla->addWidget(new QLabel(r.titulo, this), i, 0);
        auto* e = new QLineEdit(this);
        e->setObjectName(QString::fromLatin1(r.nombre));
        e->setMinimumWidth(300);
        auto* b = new QPushButton(QStringLiteral("..."), this);
        b->setObjectName(QStringLiteral("BBS%1").arg(i + 1));
        auto* p = new QPushButton(this);
        p->setObjectName(QStringLiteral("BRS%1").arg(i + 1));
        p->setIcon(musica);
        rejilla->addWidget(e, i, 1);
        rejilla->addWidget(b, i, 2);
        rejilla->addWidget(p, i, 3);
        // The lambda keeps its own copy of i, so each button acts on the edit appended at the same
        // position below.
        connect(b, &QPushButton::clicked, this, [this, i] { BBS1Click(i); });
        connect(p, &QPushButton::clicked, this, [this, i] { BRS1Click(i); });
        edits << e;
        buscar << b;
        tocar << p;
    }
    raiz->addLayout(rejilla);
    raiz->addLayout(BarraAceptarCancelar(this, BOk, BCancel));
    connect(BOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
    TraducirFormulario(this);
}

void TFormSonidos::Cargar(const AjustesCentral& a)
{
    for (int i = 0; i < edits.size(); ++i)
        edits[i]->setText(a.*(RanurasSonido().at(i).campo));
}

void TFormSonidos::Volcar(AjustesCentral& a) const
{
    for (int i = 0; i < edits.size(); ++i)
        a.*(RanurasSonido().at(i).campo) = edits.at(i)->text();
}

void TFormSonidos::BBS1Click(int ranura)
{
    // value() gives a null pointer for an index outside the list, which makes a wrong slot number
    // harmless.
    QLineEdit* e = edits.value(ranura);
    if (!e)
        return;
    QString fichero;
    DialogoAbrirFichero(this, QStringLiteral("Busqueda de fichero de sonido"), CarpetaInicialSonido(e->text(), dir_aplicacion),
                        fichero, {{QStringLiteral("Audio files"), QStringLiteral("*.wav")}});
    // With no file chosen the slot keeps its text.
    if (fichero.isEmpty())
        return;
    e->setText(RutaSonidoElegida(fichero, dir_aplicacion));
}

void TFormSonidos::BRS1Click(int ranura)
{
    // Plays what the edit holds now, so a sound can be heard before the dialog is accepted.
    if (QLineEdit* e = edits.value(ranura))
        ReproducirSonido(e->text());
}

}  // namespace central
