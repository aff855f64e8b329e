#pragma once
// The schedule filter ("Filtro para la consulta de control horario"): the
// presence filter over the other side of the assignments. In schedule
// control guards carry points and clients have fixed readers, so only guards
// with an assigned point and clients with an assigned reader are listed. The
// guard page filters by zone, guard, alternative code and shift (a shift
// ticks the guards ever given it); there is no service combo, the minimum
// presence lives on its own page and defaults to 3 minutes, and the guard
// list carries `processed`, which the analysis sets on the guards whose
// missing days it has added and "Consultar" clears.
#include "kormant/presence/filtro_presencia.h"

class TFormFiltroHorario : public TFormFiltroPresencia {
    Q_OBJECT
public:
    explicit TFormFiltroHorario(QSqlDatabase db, QWidget* parent = nullptr);
};
