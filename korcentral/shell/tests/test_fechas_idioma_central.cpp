// KorCentral on a computer whose locale is not Spanish (the suite runs under
// C.UTF-8) and without language files: the start-up's language choice leaves
// the service summaries' weekday names in Spanish.
#include "korcentral/core/globales.h"
#include "korcentral/core/tiempo_central.h"
#include "korcentral/shell/idioma_central.h"
#include "shared/estado.h"
#include "shared/localizador.h"
#include "shared/tiempo.h"

#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>



TEST(FechasIdiomaCentral, ResumenEnEspanolSinFicheroDeIdioma)
{
    QTemporaryDir tmp;
    const QString antes = dir_aplicacion;
    dir_aplicacion = tmp.path() + "/";
    // What the start-up does: the language (the computer's locale decides,
    // no ini here), then the date names.
    central::CargarIdioma();
    AsignarNombresFecha();
    QStringList dias;
    for (int d = 1; d <= 7; ++d)
        dias << central::NombreDiaCorto(d);
    EXPECT_EQ(dias.join(", "), QStringLiteral("Lun, Mar, Mie, Jue, Vie, Sab, Dom"));
    EXPECT_EQ(QLocale().language(), QLocale::Spanish);
    idioma = "esp";
    AsignarNombresFecha();
    dir_aplicacion = antes;
}
