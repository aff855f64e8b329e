/*
 * Describes the main menu as one constant table and answers lookups over it. BotonesMenu builds
 * the table on its first call and hands out the same object afterwards; OpcionesMenu flattens it
 * into copies, while BuscarOpcionMenu returns pointers into it. Both follow one convention: a
 * button with an empty item list is itself the option, held in `propia`. The table only states the
 * rule and the right of an option; nothing here checks them.
 */
#include "kormant/core/menu_principal.h"

namespace {
// The captions are literals with accents, hence fromUtf8. An empty `derecho` goes with the rules
// that are not governed by a right.
OpcionMenu menu_Opcion(const char* texto, ReglaAcceso regla, const char* derecho, const char* imagen)
{
    return {QString::fromUtf8(texto), regla, QString::fromUtf8(derecho), QString::fromUtf8(imagen)};
}
}  // namespace

const QList<BotonMenu>& BotonesMenu()
{
    using R = ReglaAcceso;
    // Built once and kept until the program ends, so references and pointers into it stay valid.
    // An entry fills either the items or `propia`: with items present the lookups ignore `propia`.
    // The captions are also the search keys, so renaming one here means renaming it wherever it is
    // searched for.
    static const QList<BotonMenu> botones = {
        {QStringLiteral("menu_general"),
         QStringLiteral("Opciones generales"),
         {
             menu_Opcion("Clientes", R::NoCapturador, "", "clientes"),
             menu_Opcion("Operarios", R::NoCapturador, "", "operarios"),
             menu_Opcion("Servicios", R::Derecho, "check_op_servicios", "servicios"),
             menu_Opcion("Zonas", R::Derecho, "Check_op_zonas", "zonas"),
             menu_Opcion("Turnos", R::Derecho, "check_op_turnos", "turnos"),
             menu_Opcion("Puntos de corte", R::Abierta, "", "cortes"),
             menu_Opcion("Asignaciones de lectores", R::Derecho, "check_op_asignaciones", "asignaciones_lectores"),
             menu_Opcion("Asignaciones de puntos", R::Derecho, "check_op_asignaciones", "asignaciones_puntos"),
         },
         {},
         QStringLiteral("general")},
        {QStringLiteral("menu_captura"), QStringLiteral("Capturar lectores"), {}, menu_Opcion("Capturar lectores", R::Abierta, "", "captura"),
         QStringLiteral("captura")},
        {QStringLiteral("menu_consultas"),
         QStringLiteral("Consultas"),
         {
             menu_Opcion("Control de presencia", R::Derecho, "check_op_presencia", "presencia"),
             menu_Opcion("Control horario", R::Derecho, "check_op_horario", "horario"),
             menu_Opcion("Seguimiento de los contratos", R::Derecho, "check_op_segcontratos", "seguimiento"),
             menu_Opcion("Previsión de servicios contratados", R::Derecho, "check_op_segcontratos", "prevision"),
             menu_Opcion("Informe Semanal de los Operarios", R::Derecho, "check_op_informesem", "informe_semanal"),
             menu_Opcion("Exportación de servicios", R::Abierta, "", "exportacion"),
         },
         {},
         QStringLiteral("consultas")},
        {QStringLiteral("boton_rutas"),
         QStringLiteral("Rutas"),
         {menu_Opcion("Traslados", R::Derecho, "check_op_traslados", "traslados")},
         {},
         QStringLiteral("rutas")},
        {QStringLiteral("menu_velunor"),
         QStringLiteral("Oltamar"),
         {
             menu_Opcion("Administrar servicios", R::Derecho, "check_op_ol", "administrar"),
             menu_Opcion("Controlar servicios", R::Abierta, "", "controlar"),
             menu_Opcion("Supervisar servicios", R::Abierta, "", "supervisar"),
         },
         {},
         QStringLiteral("oltamar")},
        {QStringLiteral("boton_configuracion"), QStringLiteral("Configuración"), {},
         menu_Opcion("Configuración", R::SoloAdministrador, "", "configuracion"), QStringLiteral("configuracion")},
        {QStringLiteral("boton_utiles"),
         QStringLiteral("Útiles"),
         {
             menu_Opcion("Copia de seguridad", R::Abierta, "", "copia"),
             menu_Opcion("Calendarios generales", R::Derecho, "check_op_calendarios", "calendarios"),
             menu_Opcion("Identificar punto / lector", R::Abierta, "", "identificar"),
             menu_Opcion("Importar datos externos", R::Abierta, "", "importar"),
             menu_Opcion("Mant. de lectores", R::NoCapturador, "", "lectores"),
         },
         {},
         QStringLiteral("utiles")},
        {QStringLiteral("ayuda"),
         QStringLiteral("Ayuda"),
         {
             menu_Opcion("Asistente de inicio", R::Abierta, "", "asistente"),
             menu_Opcion("Manuales en PDF", R::Abierta, "", "manuales"),
             menu_Opcion("Acerca de ...", R::Abierta, "", "acerca"),
             menu_Opcion("Sugerencias de mejora", R::Abierta, "", "sugerencias"),
             menu_Opcion("Asistencia técnica", R::Abierta, "", "asistencia"),
             menu_Opcion("Asistencia remota", R::Abierta, "", "remota"),
             menu_Opcion("Comprobar actualizaciones", R::Abierta, "", "actualizaciones"),
         },
         {},
         QStringLiteral("ayuda")},
        {QStringLiteral("salir"), QStringLiteral("Salir"), {}, menu_Opcion("Salir", R::Abierta, "", "salir"), QStringLiteral("salir")},
    };
    return botones;
}

// Returns copies in menu order: with the present table, 30 items and 3 buttons that are options
// themselves, 33 entries.
QList<OpcionMenu> OpcionesMenu()
{
    QList<OpcionMenu> r;
    for (const BotonMenu& b : BotonesMenu()) {
        if (b.opciones.isEmpty())
            r << b.propia;
        // Appends nothing for a button without items, so the two cases need no else.
        r += b.opciones;
    }
    return r;
}

// The comparison is exact, case and accents included, and the first match in menu order wins. The
// caption of a button with items, such as "Ayuda", is not an option and gives nullptr. The result
// belongs to the static table and must not be deleted.
const OpcionMenu* BuscarOpcionMenu(const QString& texto)
{
    for (const BotonMenu& b : BotonesMenu()) {
        if (b.opciones.isEmpty() && b.propia.texto == texto)
            return &b.propia;
        // Iterating by reference matters: the address of a copy would dangle after the return.
        for (const OpcionMenu& o : b.opciones)
            if (o.texto == texto)
                return &o;
    }
    return nullptr;
}
