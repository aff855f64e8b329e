// The program's string table: the Spanish texts that language files may
// translate, by number. A language file carries the translation of string n
// as the RCDATA resource with integer id n, so a number, once given, never
// changes and is never reused; new strings take new numbers at the end.
#include "shared/localizador.h"

#include <QHash>
#include <QMap>
#include <QMutex>

namespace {

struct CadenaTabla {
    int numero;
    const char* texto;   // UTF-8
};

// Numbers 1000-1999: shared foundation and KorMant; 2000-: other programs.
constexpr CadenaTabla kCadenasPrograma[] = {
    {1000, "<unknown>"},
    {1001, "Selección automática"},
    {1002, "desconocido"},
    {1003, "No instalado"},
    {1004, "Observaciones"},
    {1005, "Acceso protegido por clave"},
    {1006, "El personal técnico de Korvanel debe proporcionarle una\rclave para acceder a esta opción.\r\n"
           "Introduzca la clave correspondiente a: %d"},
    {1007, "Clave RTC no válida."},
    {1008, "de"},
    {1009, "registros"},
    {1010, "Asistencia remota"},
    {1011, "Buscar fichero de imagen"},
    {1012, "Todas las imágenes"},
    {1013, "Imágenes %s"},
    {1014, "El programa %s no está instalado."},
    {1015, "Ejecute de nuevo la instalación."},
    {1016, "Excel no está instalado en ese equipo."},
    {1017, "¿"},
    {1018, "?"},
    {1019, "Conectando"},
    {1020, "Buscando interfaz"},
    {1021, "Iniciando"},
    {1022, "Cliente"},
    {1023, "Lector"},
    {1024, "Lecturas"},
    {1025, "Ficheros GSM"},
    {1026, "No especificado"},
    {1027, "No hay contratos vencidos"},
    {1028, "No se ha definido el tipo de consulta."},
    {1029, "Si"},
    {1030, "teléfono"},
    {1031, "El número de serie es un código asignado por Korvanel a cada cliente.\rTodos sus puntos y lectores tienen "
           "el mismo código, que los identifica\rcomo parte de un mismo sistema y les permite trabajar entre ellos."},
    {1032, "Su nivel de acceso no le permite utilizar esta opción."},
};

// Holds the same strings in both directions. The mutex guards both maps, because strings can still
// be registered while other threads look them up.
struct TablaCadenas {
    QMutex mutex;
    QMap<int, QString> porNumero;
    QHash<QString, int> porTexto;
    TablaCadenas()
    {
        // No lock is needed here: the table is built inside cadTabla's static, before any other
        // function can reach it.
        for (const CadenaTabla& c : kCadenasPrograma) {
            const QString t = QString::fromUtf8(c.texto);
            porNumero.insert(c.numero, t);
            porTexto.insert(t, c.numero);
        }
    }
};

// Built on the first call, so it also works for code that runs during static initialisation.
TablaCadenas& cadTabla()
{
    static TablaCadenas t;
    return t;
}

}  // namespace

// The text must match exactly. Unknown text gives 0, which RegistrarCadenaRecurso never accepts as
// a number.
int NumeroCadenaRecurso(const QString& textoEspanol)
{
    TablaCadenas& t = cadTabla();
    QMutexLocker l(&t.mutex);
    return t.porTexto.value(textoEspanol, 0);
}

// An unknown number gives an empty string, which no entry can have as its text when it was added
// by registration.
QString CadenaPrograma(int numero)
{
    TablaCadenas& t = cadTabla();
    QMutexLocker l(&t.mutex);
    return t.porNumero.value(numero);
}

bool RegistrarCadenaRecurso(int numero, const QString& textoEspanol)
{
    // Integer resource ids have 16 bits, so numbers run from 1 to 65535.
    if (numero <= 0 || numero > 0xFFFF || textoEspanol.isEmpty())
        return false;
    TablaCadenas& t = cadTabla();
    QMutexLocker l(&t.mutex);
    const auto it = t.porNumero.constFind(numero);
    // Registering the same pair again succeeds and changes nothing. A number already taken by
    // another text is refused, and the first text stays.
    if (it != t.porNumero.cend())
        return *it == textoEspanol;
    t.porNumero.insert(numero, textoEspanol);
    // A text registered under two numbers keeps the first for lookups by text, while both numbers
    // give the text.
    if (!t.porTexto.contains(textoEspanol))
        t.porTexto.insert(textoEspanol, numero);
    return true;
}

// Returns a copy in ascending order of number, so the caller can walk it without holding the lock.
QList<QPair<int, QString>> TablaCadenasRecurso()
{
    TablaCadenas& t = cadTabla();
    QMutexLocker l(&t.mutex);
    QList<QPair<int, QString>> r;
    for (auto it = t.porNumero.cbegin(); it != t.porNumero.cend(); ++it)
        r.append({it.key(), it.value()});
    return r;
}
