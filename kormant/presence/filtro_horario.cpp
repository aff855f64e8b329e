/*
 * Fixes the inherited presence filter to its schedule variant, TipoFiltro::Horario.
 */
#include "kormant/presence/filtro_horario.h"

TFormFiltroHorario::TFormFiltroHorario(QSqlDatabase db, QWidget* parent)
    : TFormFiltroPresencia(db, TipoFiltro::Horario, parent)
{
}
