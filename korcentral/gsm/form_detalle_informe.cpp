// The diagnostic report of a terminal for the maker's support: the operator's
// contact data, then the terminal's state, its connection sequence and the
// settings that shape it. The recipient is a setting of this computer, shown
// (and editable) before every report. With e-mail configured the report goes
// as an attached file; otherwise the user's mail program gets it as a
// message to send.
#include "korcentral/core/ajustes_central.h"
#include "korcentral/gsm/form_detalle.h"
#include "korcentral/gsm/modem.h"
#include "korcentral/gsm/puerto_at.h"
#include "platform/archivo_ini.h"
#include "platform/puerto_serie.h"
#include "shared/emails.h"
#include "shared/estado.h"
#include "shared/mensajes.h"
#include "shared/red.h"
#include "shared/soporte_sistema.h"
#include "shared/tiempo.h"

#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QTextStream>

namespace central {

namespace {

const QString kInfSeccion = QStringLiteral("detalle");
const QString kInfClaveDestino = QStringLiteral("destino_informe");

// The version of a kernel module, empty when it cannot be read.
QString infVersionModulo(const QString& modulo)
{
    QFile f(QStringLiteral("/sys/module/") + modulo + QStringLiteral("/version"));
    if (modulo.isEmpty() || !f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(f.readAll()).trimmed();
}

// The kernel module that drives the port's device ("pl2303", "ftdi_sio"…),
// empty when it cannot be told.
QString infModuloPuerto(const QString& puerto)
{
    QString dispositivo, canal;
    SepararRutaPuerto(RutaPuertoCOM(puerto), dispositivo, canal);
    if (dispositivo.isEmpty())
        return QString();
    const QString nombre = QFileInfo(QFileInfo(dispositivo).canonicalFilePath()).fileName();
    const QFileInfo modulo(QStringLiteral("/sys/class/tty/") + nombre + QStringLiteral("/device/driver/module"));
    return modulo.isSymLink() ? QFileInfo(modulo.symLinkTarget()).fileName() : QString();
}

QString infModoTimbre(int modo)
{
    switch (modo) {
    case 1:
        return QStringLiteral("Software");
    case 2:
        return QStringLiteral("Mixto");
    default:
        return QStringLiteral("Hardware");
    }
}

}  // namespace

QStringList TFormDetalle::LineasInforme() const
{
    const auto a = Ajustes();
    TModem* m = modem_.data();
    const DatosTerminal d = m ? m->Datos() : DatosTerminal{};
    const QString guiones(10, QLatin1Char('-'));
    QStringList l;
    QString version;
    VersionPrograma(true, version);
    l << QStringLiteral("Versión: ") + version;
    // The USB-serial driver of this port, when the system tells it.
    const QString modulo = m ? infModuloPuerto(m->puerto()) : QString();
    l << QStringLiteral("Prolific: ") + (modulo == QLatin1String("pl2303") ? infVersionModulo(modulo) : QString());
    l << QStringLiteral("FTDI: ") + (modulo == QLatin1String("ftdi_sio") ? infVersionModulo(modulo) : QString());
    l << guiones << QStringLiteral("Info conexión:") << QStringLiteral("Puerto: ") + d.puerto;
    for (const QLabel* e : {label_veloc, Label_mod, Label_vers, Label_imei, Label_numero, Label_iccid, Label_oper, label_centrosms,
                            Label_desvios, Label_usapin})
        l << e->text();
    l << QStringLiteral("Cobertura: ") + QString::number(indic_cob->value()) + QStringLiteral("%");
    l << QStringLiteral("Estado terminal: ") + Label_estado->text();
    l << Label_hora->text();
    l << guiones << QStringLiteral("Sec. conexión:");
    // The terminal keeps its command list with every secret masked.
    if (m)
        l << m->ListaComandos();
    l << guiones << QStringLiteral("Config:");
    l << QStringLiteral("Veloc: ") + (a->baudios == 1 ? QStringLiteral("115200") : QStringLiteral("57600")) + QStringLiteral(" baud.");
    l << QStringLiteral("COMs excl: ") + a->puertos_no;
    l << QStringLiteral("Autómata: ") + QString::number(a->intervalo_aut) + QStringLiteral(" mseg.");
    l << QStringLiteral("Plazo conex: ") + QString::number(a->plazo_con_modem) + QStringLiteral(" seg.");
    l << QStringLiteral("Plazo reset: ") + QString::number(a->plazo_reset_modem) + QStringLiteral(" seg.");
    l << QStringLiteral("Retardo AT: ") + QString::number(a->retardo_at) + QStringLiteral(" mseg.");
    l << QStringLiteral("Plazo SMS: ") + QString::number(a->plazo_sms) + QStringLiteral(" seg.");
    l << QStringLiteral("Ring Detect.: ") + infModoTimbre(a->rg_ring);
    l << (Check_cob->isChecked() ? QStringLiteral("Cobert: ") + QString::number(d.cobertura) : QStringLiteral("Cobert: OFF"));
    l << (a->reconex ? QStringLiteral("Reconex. auto: ") + QString::number(a->segundos_sim) : QStringLiteral("Reconex. auto: OFF"));
    l << QStringLiteral("Roles: ") + QString::number(d.roles);
    return l;
}

void TFormDetalle::BInformeClick()
{
    TModem* m = modem_.data();
    if (!m)
        return;
    // 1. The recipient: this computer's setting, confirmed by the operator.
    ArchivoIni ini(RutaIniPrograma());
    ini.cargar();
    const QString guardado = ini.leer(kInfSeccion, kInfClaveDestino);
    QString destino = guardado;
    if (!::Preguntar(windowTitle(), QStringLiteral("Dirección de email del soporte técnico:"), destino, false, false))
        return;
    destino = destino.trimmed();
    if (destino.isEmpty())
        return;
    if (!EmailsValidos(destino)) {
        MostrarMensaje(QStringLiteral("La dirección de email introducida no es correcta."), 3, 0);
        return;
    }
    if (destino != guardado) {
        ini.escribir(kInfSeccion, kInfClaveDestino, destino);
        ini.guardar();
    }

    // 2. The operator's contact data start the body.
    QString contacto;
    TextoSolicitudInformacion(windowTitle(), contacto);
    if (contacto.isEmpty())
        return;
    const QString guiones(20, QLatin1Char('-'));
    const QString crlf = QStringLiteral("\r\n");
    const QString cuerpo = contacto + crlf + guiones + crlf + QDateTime::currentDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm")) +
                           crlf + guiones + crlf;

    // 3 and 4.
    const QStringList lineas = LineasInforme();
    if (ConfigEmailOk()) {
        const QString carpeta = dir_export.isEmpty() ? dir_aplicacion + QStringLiteral("Export") : dir_export;
        QDir().mkpath(carpeta);
        const QString fichero = QDir(carpeta).filePath(QStringLiteral("info_") + m->puerto() + QStringLiteral(".txt"));
        QFile f(fichero);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            MostrarMensaje(QStringLiteral("No se ha podido crear el fichero ") + fichero, 3, 0);
            return;
        }
        QTextStream s(&f);
        s << lineas.join(crlf) << crlf;
        f.close();
        if (!EnvioEmail()) {
            MostrarMensaje(QStringLiteral("No disponible todavía."), 0, 0);
            return;
        }
        QString error;
        if (!EnvioEmail()(destino, windowTitle(), cuerpo, fichero, error))
            MostrarMensaje(QStringLiteral("No se ha podido enviar el email:\r") + error, 3, 0);
        return;
    }
    EnviarEmailMailto(destino, windowTitle(), cuerpo + crlf + lineas.join(crlf));
}

}  // namespace central
