#pragma once
// What the main window shows, computed without widgets: the texts and image
// indices of the tree nodes, the clients filter statement and the list of
// branch offices.
#include <QDate>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QVariant>
#include <QVariantList>

namespace gestor {

// Images of the main window's image list.
enum ImagenArbol {
    kImgClienteInactivo = 0,   // also a service without control
    kImgClienteFiltroActivos = 1,
    kImgClienteActivo = 2,
    kImgServicioActivo = 3,
    kImgDiaSemana = 4,
    kImgTelContacto = 5,
    kImgTelInicial = 6,
    kImgTelAlerta = 7,
    kImgTelInformacion = 8,
};

struct NodoArbol {
    QString texto;
    int imagen = 0;
};

// Items of the control-state filter "Filtrar clientes".
enum FiltroActivos { kFiltroActivos = 0, kFiltroInactivos = 1, kFiltroTodos = 2 };

NodoArbol NodoCliente(const QString& nombre, const QString& brcode, bool bractive, int filtroActivos);
// "servname: <weekday> de HH:mm a HH:mm"; a one-date service (wday <= 0)
// shows its date as "dd/mm/yy, <short weekday>".
NodoArbol NodoServicio(const QString& servname, int wday, const QDate& wdate, const QTime& hini, const QTime& hend,
                       bool bractive);
// "tel (telname)" and a tag per role; the information role's image wins over
// the alert's, the alert's over the contact's. Only Brenvia knows initial contacts.
NodoArbol NodoTelefono(const QString& tel, const QString& telname, bool contact, bool advice, bool info, bool initial,
                       bool brenvia);
NodoArbol NodoDiaSemana(const QString& nombreDia);
NodoArbol NodoServicioDia(const QString& servname, const QTime& hini, const QTime& hend, bool bractive);
NodoArbol NodoServicioAhora(const QString& servname, const QString& clientname, const QString& brcode);

// Time of day as the window shows it ("HH:mm"; empty for none).
QString HoraHHMM(const QTime& t);

// Display texts other windows give to fields: a number of hours as
// formato_hhmm / formato_hhmmss show it, and the localised "Si" for "t" or
// "true" (any case), else "No". A value that is no number keeps its text.
QString FormatearCampoHHMM(const QVariant& horas);
QString FormatearCampoHHMMSS(const QVariant& horas);
QString FormatearCampoSiNo(const QVariant& valor);

// A statement with its values, bound in order.
struct ConsultaSQL {
    QString sql;
    QVariantList valores;
};

struct FiltroClientes {
    bool brenvia = false;
    int activos = kFiltroTodos;
    int indiceDelegacion = 0;       // 0 all, 1 local clients only, 2.. a branch office
    QString delegacion;             // the text of that entry
    QVariant zona;                  // null: any
    QVariant codalt;                // null: any (Oltamar only)
};
// The clients query of the filter; values never enter the text.
ConsultaSQL SqlFiltrarClientes(const FiltroClientes& f);

// Adds to `lista` the branch office (text before the first "-") of each
// imported client's code, once each, in the order met.
void AnadirDelegaciones(QStringList& lista, const QStringList& brcodes);

}  // namespace gestor
