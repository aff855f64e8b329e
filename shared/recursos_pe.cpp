#include "shared/recursos_pe.h"

bool LectorRecursosPE::abrir(const QString&) { return false; }
bool LectorRecursosPE::abrirDatos(const QByteArray&) { return false; }
bool LectorRecursosPE::recurso(int, int, QByteArray&) const { return false; }
bool LectorRecursosPE::recurso(int, const QString&, QByteArray&) const { return false; }
bool LectorRecursosPE::buscar(int, int, const QString*, QByteArray&) const { return false; }
