#pragma once
// Commands to a serially connected or Ethernet reader, one letter each,
// carried in reader frames over the link of enlace_lector.h. Each awaited
// command leaves its outcome in serie_out.estado (0, -1, -2, -3 or -4).
#include <QByteArray>
#include <QDateTime>
#include <QtGlobal>

// 'L': reads n bytes (1..255) of reader memory from `direccion`; the data are
// serie_in.info[1..n] afterwards. Silent requests get no message at all.
bool LeerPaqueteDatos(quint16 direccion, int n, bool silencioso);
// 'R': asks for the reader's 1-Wire ROM and stores it as the memory ROM of
// the interface's ROM table. Always leaves the exchange state at 0.
bool LeerROM();
// 'T': reads the reader clock as a local date-time.
bool LeerReloj(QDateTime& fechaHora);
// 'A': sets the reader clock from a local date-time.
bool ActualizarReloj(const QDateTime& fechaHora);
// 'G': writes `datos` into reader memory at `direccion`, with the pending
// value given (100 or 1), and waits; true when the reader answered 'A', 'G'.
bool EscribirMemoriaLector(quint16 direccion, const QByteArray& datos, qint32 pendiente = 1);
// 'D': switches the reader off; nothing is awaited.
void DesconectarLector();
// 'E': keeps a Depot reader awake while its images are processed; not awaited.
void EnviarComandoE();
// 'F': resets the reader's Bluetooth module; nothing is awaited.
void ReiniciarBluetoothLector();
