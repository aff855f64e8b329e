#pragma once
// A desktop opener for tests: records what would have been opened and
// answers the registered programs from a table, so that no test reaches the
// desktop.
#include "platform/abridor_escritorio.h"

#include <QHash>
#include <QStringList>

class AbridorGrabador : public AbridorEscritorio {
public:
    bool abrir(const QString& destino, AlAbrir alAbrir = {}) override;
    QString programaPara(const QString& tipoMime) override;

    QStringList abiertos;                 // every destination, in order
    bool aceptar = true;                  // what abrir answers (false: no opener on the computer)
    // What the desktop makes of a destination handed over, told on a later
    // turn of the event loop (SinPrograma: nothing on the computer opens it).
    ResultadoApertura resultado = ResultadoApertura::Abierto;
    QHash<QString, QString> programas;    // MIME type -> desktop file

    void limpiar();

    // The opener installed by the test main.
    static AbridorGrabador& instancia();
};

namespace prueba {
// A small program written by a test at `ruta`: it appends each of its
// arguments, one a line, to "<ruta>.args", then "--" to mark the end of one
// run, then runs the shell lines `extra`.
QString EscribirProgramaGrabador(const QString& ruta, const QString& extra = {});
// The arguments of its first run, once it has written them all (a detached
// program may still be writing): "<no se ejecutó>" when they do not come
// within a deadline for a loaded machine.
QStringList ArgumentosGrabados(const QString& ruta);
// The extra lines of a recording program that then stays running: it writes
// its process number to "<ruta>.pid" and waits, keeping its descriptors.
inline const QString kQuedarseEnMarcha = QStringLiteral("echo $$ > \"$0.pid.tmp\"; mv \"$0.pid.tmp\" \"$0.pid\"; exec sleep 3600");
// The process number it wrote, once it has written it; 0 when it does not
// come within a deadline for a loaded machine.
qint64 PidGrabado(const QString& ruta);
// The descriptors process `pid` has open, in order.
QList<int> DescriptoresAbiertos(qint64 pid);
// The descriptors of a recording program that stays running, once they are
// `esperados`: what the shell and the loader open for a moment is waited
// out. After a deadline for a loaded machine, the last ones read (a
// descriptor the program was given never goes away).
QList<int> DescriptoresAlQuedarse(qint64 pid, const QList<int>& esperados);
}  // namespace prueba
