#pragma once
// The database schema as data. ComprobarDatos walks these lists in order and
// creates whatever is missing; nothing is ever dropped or retyped.
//
// Every object carries the schema version that introduced (or last changed)
// it. A database records the last version applied in configqx.ver; at start-up
// only objects of later versions are applied, and a full check (mode 1)
// applies them all. To change the schema, add objects or columns with the next
// version number and raise VersionEsquema.
#include <vector>

namespace quorvex {

// Database kinds: the KORMANT database, the KORSEC database, or both.
enum Clase : unsigned { M = 1, S = 2, MS = 3 };

struct Dominio {
    const char* nombre;
    const char* definicion;  // what follows "create domain <name> as"
    unsigned clase = MS;
    int version = 1;
};

struct Columna {
    const char* nombre;
    const char* tipo;        // type, default and constraints, as in CREATE TABLE
    unsigned clase = MS;
    int version = 1;
};

struct Tabla {
    const char* nombre;
    unsigned clase;
    int version;
    std::vector<Columna> columnas;      // in the stated order
    std::vector<const char*> claves;    // table constraints, applied only when the table is created
};

struct Generador {
    const char* nombre;
    unsigned clase = MS;
    int version = 1;
};

struct Indice {
    const char* nombre;
    const char* sentencia;   // the whole "create [unique] index …" statement
    unsigned clase = MS;
    int version = 1;
};

// Views, procedures and triggers: "create or alter …" statements, applied in
// list order (a procedure after those it calls, a trigger after its table).
struct Objeto {
    const char* nombre;
    const char* sentencia;
    unsigned clase = MS;
    int version = 1;
};

// Seed rows: run when the table is empty after the tables are checked.
struct Semilla {
    const char* tabla;
    std::vector<const char*> sentencias;
    unsigned clase = MS;
    int version = 1;
};

extern const int VersionEsquema;

const std::vector<Dominio>& Dominios();
const std::vector<Tabla>& Tablas();
const std::vector<Generador>& Generadores();
const std::vector<Indice>& Indices();
const std::vector<Objeto>& Objetos();
const std::vector<Semilla>& Semillas();

}  // namespace quorvex
