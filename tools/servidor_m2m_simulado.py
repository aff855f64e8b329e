#!/usr/bin/python3
"""Simulated remote reader server, for tests and for trying the download by hand.

Serves, on a local address, the three requests of the reader server:

  GET .../index.php/brenvia/numlecturas/N=<serial>/D=<code>-<branch>/I=<last id>
  GET .../index.php/brenvia/lecturas/N=<serial>/D=<code>-<branch>/I=<last id>/2
  GET .../index.php/brenvia/lecturas/N=<serial>/D=<code>-<branch>/F=<yyyy-mm-dd_HH:nn:ss>
  GET .../index.php/brenvia/login/N=<serial>/D=<code>-<branch>/U=<user>/P=<password>

Whatever comes before "/index.php/" is ignored, except that a path holding
"m2m-server/" is answered with 404 (the old location of the service).

The records come from a folder: every "*.txt" file in it holds record lines,
one per line, exactly as they are served (id;serial;reader;point;...;check).
A check field "*" is replaced by the right check of the line. Lines that are
empty or begin with "#" are ignored.

The optional file "servidor.ini" of the folder is read again at every request,
so a test can change the behaviour while the server runs:

  [servidor]
  serie = 12345        ; the installation serial; other serials get ERROR: 1001
  codigo = INST-DEL1   ; code + "-" + branch expected; others get ERROR: 1002
  error = 1002         ; answer every pending-count and records request with this error
  lote = 100           ; records per reply
  ultimo_id = 800      ; third field of the pending-count reply (default: the highest id)
  codigo_http = 500    ; answer every request with this HTTP status and an empty body
  cortar_en_id = 7     ; a records reply that holds this id is cut just before its line:
                       ; the connection is closed although the length promised more
Hostile modes, for the client's defences:
  error_lecturas = 1002   ; answer only the records requests with this error (the count works)
  cuenta = 4294967296     ; the count field of the pending-count reply, as written here
  serie_ajena_desde_id = 3 ; records requests after an id >= this get a reply whose header
                          ; carries another installation's serial
  goteo = 0.4             ; send every reply body one byte at a time, this many seconds apart
  basura = 3000000        ; answer the records requests with a header and about this many bytes
                          ; of record lines whose check is wrong (ids from 1 on), then ";FIN"
  respuesta = r1.txt      ; answer the records requests (by id and by date) with this file of the
                          ; folder, byte for byte: bad headers, odd records, empty lines, any check
  respuesta_cuenta = c.txt ; the same for the pending-count requests
  retardo = 1.5           ; wait this many seconds before answering any request
  [login]
  usuario = admin
  clave = secreto      ; wrong password: ERROR: 1006; unknown user: ERROR: 1005

Tracking requests of the installation's health report and events:

  GET .../m2m-server/index.php/brenvia/seguimiento/<serial>/<code>/<flags or type>/<text>

are answered with the status of [seguimiento] codigo (200 when not given) and an
empty body; each is also appended to "seguimiento.log", its four path elements
decoded and joined by tabs (one request a line).

  [seguimiento]
  codigo = 500         ; status code of the tracking answers

Every request is appended to "peticiones.log" in the folder (passwords masked).

Run:  /usr/bin/python3 servidor_m2m_simulado.py --carpeta DIR [--puerto 0]
      [--cert cert.pem --clave key.pem]
The line "PUERTO <n>" is printed on standard output once the server listens
(and written to --fichero-puerto when given). TLS is used when --cert is given.
"""

import argparse
import configparser
import datetime
import glob
import os
import re
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

_bloqueo_log = threading.Lock()


def check_registro(linea):
    """Check of a whole record line: 255 minus the 8-bit sum of the low bytes
    of the character codes of every character but the last three (the ';'
    before the check and its two digits). The count of summed characters is
    8 bits wide."""
    n = (len(linea) - 3) % 256
    return "%02X" % (255 - (sum(ord(c) & 0xFF for c in linea[:n]) & 0xFF))


def completar_check(linea):
    campos = linea.split(";")
    if campos and campos[-1] == "*":
        provisional = ";".join(campos[:-1]) + ";00"
        return provisional[:-2] + check_registro(provisional)
    return linea


def entero(texto, defecto=0):
    try:
        return int(str(texto).strip())
    except ValueError:
        return defecto


def leer_registros(carpeta):
    registros = []
    for fichero in sorted(glob.glob(os.path.join(carpeta, "*.txt"))):
        with open(fichero, encoding="cp1252", errors="replace", newline="") as f:
            for linea in f.read().splitlines():
                linea = linea.strip("\r\n")
                if not linea.strip() or linea.startswith("#"):
                    continue
                registros.append(completar_check(linea))
    registros.sort(key=lambda l: entero(l.split(";")[0]))
    return registros


def fecha_registro(linea):
    campos = linea.split(";")
    indice = 4 if len(campos) == 9 else 5
    if len(campos) <= indice:
        return None
    texto = campos[indice].strip()
    for formato in ("%d.%m.%Y %H:%M:%S", "%d.%m.%y %H:%M:%S"):
        try:
            return datetime.datetime.strptime(texto, formato)
        except ValueError:
            pass
    return None


class Manejador(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "SimuladorM2M/1.0"

    def log_message(self, formato, *args):  # quiet: the log file is enough
        pass

    def config(self):
        ini = configparser.ConfigParser(inline_comment_prefixes=(";", "#"))
        ini.read(os.path.join(self.server.carpeta, "servidor.ini"), encoding="utf-8")
        return ini

    def anotar(self, ruta):
        oculta = re.sub(r"/P=[^/]*", "/P=****", ruta)
        with _bloqueo_log:
            with open(os.path.join(self.server.carpeta, "peticiones.log"), "a", encoding="utf-8") as f:
                f.write(oculta + "\n")

    def responder(self, codigo, cuerpo, cortar_en=None, goteo=0.0):
        datos = cuerpo.encode("cp1252", errors="replace")
        self.send_response(codigo)
        self.send_header("Content-Type", "text/plain; charset=windows-1252")
        self.send_header("Content-Length", str(len(datos)))
        if cortar_en is not None:
            self.send_header("Connection", "close")
        self.end_headers()
        if goteo > 0:
            for i in range(len(datos)):
                self.wfile.write(datos[i:i + 1])
                self.wfile.flush()
                time.sleep(goteo)
            return
        if cortar_en is None:
            self.wfile.write(datos)
            return
        self.wfile.write(cuerpo[:cortar_en].encode("cp1252", errors="replace"))
        self.wfile.flush()
        self.close_connection = True
        try:
            self.connection.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def responder_fichero(self, ruta):
        """A reply file of the folder, served exactly as it is written."""
        try:
            with open(ruta, "rb") as f:
                datos = f.read()
        except OSError:
            self.responder(404, "Not Found")
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=windows-1252")
        self.send_header("Content-Length", str(len(datos)))
        self.end_headers()
        self.wfile.write(datos)

    def responder_basura(self, serie, tamano):
        """A records reply of bad lines (wrong check), written as it goes: a
        large reply is never held in memory."""
        cabecera = ("%s;0\r\n" % serie).encode("cp1252", errors="replace")
        fin = b";FIN\r\n"

        def lineas():
            total, i = 0, 1
            while total < tamano:
                cuerpo = "%d;A7;3;41;5.3.17 08:00:00;1;1;0;" % i
                malo = (int(check_registro(cuerpo + "00"), 16) + 1) % 256
                linea = ("%s%02X\r\n" % (cuerpo, malo)).encode("ascii")
                total += len(linea)
                i += 1
                yield linea

        longitud = sum(len(l) for l in lineas())
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=windows-1252")
        self.send_header("Content-Length", str(len(cabecera) + longitud + len(fin)))
        self.end_headers()
        try:
            self.wfile.write(cabecera)
            bloque = []
            for linea in lineas():
                bloque.append(linea)
                if len(bloque) >= 4096:
                    self.wfile.write(b"".join(bloque))
                    bloque = []
            self.wfile.write(b"".join(bloque) + fin)
        except OSError:
            pass  # the client gave up

    def responder_seguimiento(self, ruta, ini):
        """A tracking request: logged decoded, answered with the test's status."""
        resto = ruta.split("/index.php/brenvia/seguimiento/", 1)[1]
        elementos = [urllib.parse.unquote(p, encoding="utf-8", errors="replace") for p in resto.split("/")]
        with _bloqueo_log:
            with open(os.path.join(self.server.carpeta, "seguimiento.log"), "a", encoding="utf-8") as f:
                f.write("\t".join(elementos) + "\n")
        seg = ini["seguimiento"] if ini.has_section("seguimiento") else {}
        self.responder(entero(seg.get("codigo", "200"), 200), "")

    def do_GET(self):
        ruta = self.path
        self.anotar(ruta)
        ini = self.config()
        srv = ini["servidor"] if ini.has_section("servidor") else {}
        try:
            retardo = float(srv.get("retardo", "0"))
        except ValueError:
            retardo = 0.0
        if retardo > 0:
            time.sleep(retardo)
        if "/index.php/brenvia/seguimiento/" in ruta:
            self.responder_seguimiento(ruta, ini)
            return
        forzado = entero(srv.get("codigo_http", "0"))
        if forzado:
            self.responder(forzado, "")
            return
        try:
            goteo = float(srv.get("goteo", "0"))
        except ValueError:
            goteo = 0.0
        if "m2m-server/" in ruta or "/index.php/" not in ruta:
            self.responder(404, "Not Found")
            return
        resto = ruta.split("/index.php/", 1)[1]
        partes = [urllib.parse.unquote(p, encoding="utf-8", errors="replace") for p in resto.split("/")]
        if len(partes) < 2 or partes[0] != "brenvia":
            self.responder(404, "Not Found")
            return
        orden = partes[1]
        params = {}
        extra = []
        for p in partes[2:]:
            if len(p) >= 2 and p[1] == "=":
                params[p[0]] = p[2:]
            else:
                extra.append(p)

        serie = srv.get("serie", "").strip()
        codigo = srv.get("codigo", "").strip()
        if serie and params.get("N", "") != serie:
            self.responder(200, "ERROR: 1001\r\n")
            return
        if codigo and params.get("D", "").upper() != codigo.upper():
            self.responder(200, "ERROR: 1002\r\n")
            return
        serie_resp = params.get("N", "")

        if orden == "login":
            login = ini["login"] if ini.has_section("login") else {}
            if params.get("U", "") != login.get("usuario", "admin"):
                self.responder(200, "ERROR: 1005\r\n")
            elif params.get("P", "") != login.get("clave", ""):
                self.responder(200, "ERROR: 1006\r\n")
            else:
                self.responder(200, "OK\r\n")
            return

        error = entero(srv.get("error", "0"))
        if error:
            self.responder(200, "ERROR: %d\r\n" % error)
            return

        if orden in ("numlecturas", "lecturas"):
            clave = "respuesta_cuenta" if orden == "numlecturas" else "respuesta"
            nombre = srv.get(clave, "").strip()
            if nombre:
                self.responder_fichero(os.path.join(self.server.carpeta, nombre))
                return

        registros = leer_registros(self.server.carpeta)
        if orden == "numlecturas":
            ultimo = entero(params.get("I", "0"))
            pendientes = [r for r in registros if entero(r.split(";")[0]) > ultimo]
            maximo = max([entero(r.split(";")[0]) for r in registros] or [0])
            ultimo_id = entero(srv.get("ultimo_id", str(maximo)))
            cuenta = srv.get("cuenta", str(len(pendientes))).strip()
            self.responder(200, "%s;%s;%d\r\n" % (serie_resp, cuenta, ultimo_id), goteo=goteo)
            return
        if orden == "lecturas":
            error = entero(srv.get("error_lecturas", "0"))
            if error:
                self.responder(200, "ERROR: %d\r\n" % error, goteo=goteo)
                return
            basura = entero(srv.get("basura", "0"))
            if basura > 0:
                self.responder_basura(serie_resp, basura)
                return
            ajena = entero(srv.get("serie_ajena_desde_id", "0"))
            if ajena and "I" in params and entero(params["I"]) >= ajena:
                serie_resp = "0" + serie_resp
            lote = max(1, entero(srv.get("lote", "100"), 100))
            if "F" in params:
                try:
                    desde = datetime.datetime.strptime(params["F"], "%Y-%m-%d_%H:%M:%S")
                except ValueError:
                    self.responder(400, "Bad Request")
                    return
                elegidos = [r for r in registros if (fecha_registro(r) or datetime.datetime.min) >= desde]
            else:
                ultimo = entero(params.get("I", "0"))
                elegidos = [r for r in registros if entero(r.split(";")[0]) > ultimo]
            elegidos = elegidos[:lote]
            cuerpo = "%s;%d\r\n" % (serie_resp, len(elegidos))
            corte = None
            cortar_id = entero(srv.get("cortar_en_id", "0"))
            for r in elegidos:
                if cortar_id and entero(r.split(";")[0]) == cortar_id:
                    corte = len(cuerpo)
                cuerpo += r + "\r\n"
            cuerpo += ";FIN\r\n"
            self.responder(200, cuerpo, corte, goteo)
            return
        self.responder(404, "Not Found")


def main():
    p = argparse.ArgumentParser(description="Simulated remote reader server")
    p.add_argument("--carpeta", required=True, help="folder of record files and servidor.ini")
    p.add_argument("--direccion", default="127.0.0.1")
    p.add_argument("--puerto", type=int, default=0, help="0: any free port")
    p.add_argument("--cert", help="PEM certificate: serve HTTPS")
    p.add_argument("--clave", help="PEM private key of the certificate")
    p.add_argument("--fichero-puerto", help="file that receives the port number")
    a = p.parse_args()

    servidor = ThreadingHTTPServer((a.direccion, a.puerto), Manejador)
    servidor.daemon_threads = True
    servidor.carpeta = os.path.abspath(a.carpeta)
    if a.cert:
        contexto = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        contexto.load_cert_chain(a.cert, a.clave)
        servidor.socket = contexto.wrap_socket(servidor.socket, server_side=True)
    puerto = servidor.server_address[1]
    if a.fichero_puerto:
        with open(a.fichero_puerto, "w") as f:
            f.write("%d\n" % puerto)
    print("PUERTO %d" % puerto, flush=True)
    try:
        servidor.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        servidor.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
