/*
 * Derives from tipodatos the window class names and program path by which KorCentral is reached.
 * Notices and launch both ask EsEdicionBrenvia, so they agree on the edition.
 */
#include "korgestor/shell/enlace_central.h"

#include "platform/mensajeria_local.h"
#include "shared/lanzador.h"
#include "shared/localizador.h"

namespace gestor {

bool EsEdicionBrenvia(const QString& tipodatos)
{
    // Case is ignored but spaces count: "korsec" matches, while "KORSEC " or an empty value means
    // Oltamar.
    return tipodatos.compare(QStringLiteral("KORSEC"), Qt::CaseInsensitive) == 0;
}

QString ClaseVentanaCentral(const QString& tipodatos, bool supervisor)
{
    // For "korsec" with supervisor set, KOR-BRENFB plus SUP gives KOR-BRENFBSUP.
    const QString base = EsEdicionBrenvia(tipodatos) ? QStringLiteral("KOR-BRENFB") : QStringLiteral("KOR-OLTFB");
    return supervisor ? base + QStringLiteral("SUP") : base;
}

void AvisarRefrescoControl(const QString& tipodatos)
{
    // A window that is not there answers false: the notice is simply skipped.
    for (const bool supervisor : {false, true})
        PostarMensajeVentana(ClaseVentanaCentral(tipodatos, supervisor), MensajesVentana::WM_REFRESHDATA);
}

void ForzarProcesoControl(const QString& tipodatos)
{
    PostarMensajeVentana(ClaseVentanaCentral(tipodatos, false), MensajesVentana::WM_FORCEPROCESS);
}

void AbrirProgramaControl(const QString& tipodatos)
{
    const bool brenvia = EsEdicionBrenvia(tipodatos);
    const QString programa = brenvia ? QStringLiteral("brenvia") : QStringLiteral("oltamar");
    // Gives "Quellix/brenvia" or "Dornath/oltamar"; folder and program must change together. The
    // argument keeps tipodatos as received, so "korsec" goes out as "/p=korsec".
    const QString instalado = (brenvia ? QStringLiteral("Quellix/") : QStringLiteral("Dornath/")) + programa;
    // KorCentral reads its switches at the start of an argument, in any case.
    AbrirProgramaHermano(programa, instalado, {QStringLiteral("/p=") + tipodatos},
                         TextoTraducido(brenvia ? QStringLiteral("Brenvia") : QStringLiteral("Oltamar")));
}

}  // namespace gestor
