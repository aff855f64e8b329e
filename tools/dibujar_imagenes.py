#!/usr/bin/env python3
"""Draws the button and status pictures of the image library that have no
drawing of their own (shared/imagenes), as small RGBA PNG files.

Plain shapes on a 4x grid averaged down, written with the standard library
only. Run again after changing a drawing:
    tools/dibujar_imagenes.py shared/imagenes
"""
import math
import os
import struct
import sys
import zlib

ESCALA = 4


class Lienzo:
    def __init__(self, ancho, alto):
        self.w, self.h = ancho, alto
        self.W, self.H = ancho * ESCALA, alto * ESCALA
        self.px = [(0, 0, 0, 0)] * (self.W * self.H)

    # Every shape is given in picture pixels; it is filled on the fine grid.
    def _rellenar(self, dentro, color, caja=None):
        x0, y0, x1, y1 = caja if caja else (0, 0, self.w, self.h)
        X0, Y0 = max(0, int(x0 * ESCALA) - 1), max(0, int(y0 * ESCALA) - 1)
        X1, Y1 = min(self.W, int(math.ceil(x1 * ESCALA)) + 1), min(self.H, int(math.ceil(y1 * ESCALA)) + 1)
        r, g, b, a = color
        for Y in range(Y0, Y1):
            y = (Y + 0.5) / ESCALA
            for X in range(X0, X1):
                x = (X + 0.5) / ESCALA
                if dentro(x, y):
                    i = Y * self.W + X
                    if a == 255:
                        self.px[i] = color
                    else:
                        pr, pg, pb, pa = self.px[i]
                        fa = a / 255.0
                        na = a + pa * (1 - fa)
                        if na == 0:
                            continue
                        mez = lambda c, pc: int((c * a + pc * pa * (1 - fa)) / na)
                        self.px[i] = (mez(r, pr), mez(g, pg), mez(b, pb), int(na))

    def rect(self, x0, y0, x1, y1, color):
        self._rellenar(lambda x, y: x0 <= x <= x1 and y0 <= y <= y1, color, (x0, y0, x1, y1))

    def rect_redondo(self, x0, y0, x1, y1, radio, color):
        def dentro(x, y):
            if not (x0 <= x <= x1 and y0 <= y <= y1):
                return False
            cx = min(max(x, x0 + radio), x1 - radio)
            cy = min(max(y, y0 + radio), y1 - radio)
            return (x - cx) ** 2 + (y - cy) ** 2 <= radio ** 2
        self._rellenar(dentro, color, (x0, y0, x1, y1))

    def marco(self, x0, y0, x1, y1, grosor, color):
        self._rellenar(lambda x, y: x0 <= x <= x1 and y0 <= y <= y1 and
                       not (x0 + grosor < x < x1 - grosor and y0 + grosor < y < y1 - grosor), color, (x0, y0, x1, y1))

    def circulo(self, cx, cy, radio, color):
        self._rellenar(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radio ** 2, color,
                       (cx - radio, cy - radio, cx + radio, cy + radio))

    def anillo(self, cx, cy, radio, grosor, color, desde=0.0, hasta=360.0):
        def dentro(x, y):
            d = math.hypot(x - cx, y - cy)
            if not (radio - grosor <= d <= radio):
                return False
            ang = math.degrees(math.atan2(cy - y, x - cx)) % 360
            return desde <= ang <= hasta if desde <= hasta else (ang >= desde or ang <= hasta)
        self._rellenar(dentro, color, (cx - radio, cy - radio, cx + radio, cy + radio))

    def poligono(self, puntos, color):
        xs, ys = [p[0] for p in puntos], [p[1] for p in puntos]

        def dentro(x, y):
            c = False
            n = len(puntos)
            for i in range(n):
                (xa, ya), (xb, yb) = puntos[i], puntos[(i + 1) % n]
                if (ya > y) != (yb > y) and x < (xb - xa) * (y - ya) / (yb - ya) + xa:
                    c = not c
            return c
        self._rellenar(dentro, color, (min(xs), min(ys), max(xs), max(ys)))

    def linea(self, xa, ya, xb, yb, grosor, color):
        dx, dy = xb - xa, yb - ya
        largo2 = dx * dx + dy * dy or 1e-9
        r = grosor / 2.0

        def dentro(x, y):
            t = max(0.0, min(1.0, ((x - xa) * dx + (y - ya) * dy) / largo2))
            return (x - xa - t * dx) ** 2 + (y - ya - t * dy) ** 2 <= r * r
        self._rellenar(dentro, color, (min(xa, xb) - r, min(ya, yb) - r, max(xa, xb) + r, max(ya, yb) + r))

    def png(self):
        filas = []
        n = ESCALA * ESCALA
        for y in range(self.h):
            fila = bytearray(b"\x00")
            for x in range(self.w):
                tr = tg = tb = ta = 0
                for sy in range(ESCALA):
                    base = (y * ESCALA + sy) * self.W + x * ESCALA
                    for sx in range(ESCALA):
                        r, g, b, a = self.px[base + sx]
                        tr += r * a
                        tg += g * a
                        tb += b * a
                        ta += a
                if ta:
                    fila += bytes((tr // ta, tg // ta, tb // ta, ta // n))
                else:
                    fila += b"\x00\x00\x00\x00"
            filas.append(bytes(fila))

        def trozo(tipo, datos):
            return struct.pack(">I", len(datos)) + tipo + datos + struct.pack(">I", zlib.crc32(tipo + datos) & 0xFFFFFFFF)
        cabecera = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + trozo(b"IHDR", cabecera) + trozo(b"IDAT", zlib.compress(b"".join(filas), 9))
                + trozo(b"IEND", b""))


# Colours of the set.
AZUL = (40, 100, 190, 255)
AZUL_CLARO = (120, 170, 230, 255)
VERDE = (40, 150, 60, 255)
ROJO = (200, 45, 40, 255)
AMARILLO = (240, 190, 40, 255)
GRIS = (110, 110, 110, 255)
GRIS_CLARO = (200, 200, 200, 255)
BLANCO = (255, 255, 255, 255)
NEGRO = (40, 40, 40, 255)
NARANJA = (235, 130, 30, 255)
PAPEL = (250, 250, 245, 255)


def hoja(c, x0=3, y0=1.5, x1=12, y1=14.5):
    c.rect(x0, y0, x1, y1, GRIS)
    c.rect(x0 + 1, y0 + 1, x1 - 1, y1 - 1, PAPEL)
    for k in range(3):
        c.rect(x0 + 2.5, y0 + 3.5 + 2.5 * k, x1 - 2.5, y0 + 4.3 + 2.5 * k, GRIS_CLARO)


def lapiz(c, xa=5, ya=13, xb=14, yb=4):
    c.linea(xa + 1.2, ya - 1.2, xb, yb, 3.0, AMARILLO)
    c.linea(xb - 0.6, yb + 0.6, xb + 0.3, yb - 0.3, 3.0, ROJO)
    c.poligono([(xa, ya), (xa + 0.6, ya - 2.6), (xa + 2.6, ya - 0.6)], NEGRO)


def base_datos(c, x=1.5, y=1.5, ancho=9.0, alto=11.0, color=AZUL):
    c.rect(x, y + 1.5, x + ancho, y + alto - 1.5, color)
    c.circulo(x + ancho / 2, y + alto - 1.5, 0.01, color)
    for k, yy in enumerate((y + alto - 1.5,)):
        c._rellenar(lambda px, py: ((px - (x + ancho / 2)) / (ancho / 2)) ** 2 + ((py - yy) / 1.5) ** 2 <= 1, color)
    c._rellenar(lambda px, py: ((px - (x + ancho / 2)) / (ancho / 2)) ** 2 + ((py - (y + 1.5)) / 1.5) ** 2 <= 1,
                AZUL_CLARO)
    for yy in (y + 5, y + 8):
        c._rellenar(lambda px, py, yy=yy: abs(((px - (x + ancho / 2)) / (ancho / 2)) ** 2 + ((py - yy) / 1.5) ** 2 - 1) <= 0.25
                    and py > yy and x < px < x + ancho, AZUL_CLARO)


def signo_mas(c, cx, cy, color=VERDE):
    c.rect(cx - 3, cy - 1, cx + 3, cy + 1, color)
    c.rect(cx - 1, cy - 3, cx + 1, cy + 3, color)


def aspa(c, cx, cy, r=3, color=ROJO, grosor=2.0):
    c.linea(cx - r, cy - r, cx + r, cy + r, grosor, color)
    c.linea(cx - r, cy + r, cx + r, cy - r, grosor, color)


def flecha(c, izquierda, color=AZUL):
    pts = [(2, 8), (8, 2), (8, 5.5), (14, 5.5), (14, 10.5), (8, 10.5), (8, 14)]
    if not izquierda:
        pts = [(16 - x, y) for x, y in pts]
    c.poligono(pts, color)


def carpeta(c, color=AMARILLO):
    c.rect_redondo(1, 3, 7, 6, 1, (210, 160, 30, 255))
    c.rect_redondo(1, 4.5, 15, 13.5, 1, color)


def telefono(c, x0=4.5, y0=1, x1=11.5, y1=15, color=NEGRO):
    c.rect_redondo(x0, y0, x1, y1, 1.5, color)
    c.rect(x0 + 1, y0 + 2, x1 - 1, y0 + 7.5, AZUL_CLARO)
    for fy in range(3):
        for fx in range(3):
            c.rect(x0 + 1.2 + fx * 1.7, y0 + 8.8 + fy * 1.6, x0 + 2.1 + fx * 1.7, y0 + 9.6 + fy * 1.6, GRIS_CLARO)


def dibujos():
    d = {}

    def nuevo(nombre, ancho=16, alto=16):
        def deco(f):
            d[nombre] = (ancho, alto, f)
            return f
        return deco

    @nuevo("bedit")
    def _(c):
        hoja(c, 1.5, 1.5, 10.5, 14.5)
        lapiz(c)

    @nuevo("bdbedit")
    def _(c):
        base_datos(c)
        lapiz(c, 6, 14.5, 14.5, 6)

    @nuevo("bdbinsert")
    def _(c):
        base_datos(c)
        c.circulo(11.5, 11.5, 4.2, BLANCO)
        signo_mas(c, 11.5, 11.5)

    @nuevo("bdbdelete")
    def _(c):
        base_datos(c)
        c.circulo(11.5, 11.5, 4.2, BLANCO)
        aspa(c, 11.5, 11.5, 2.3)

    @nuevo("bdelete")
    def _(c):
        aspa(c, 8, 8, 5, ROJO, 3.0)

    @nuevo("bempty")
    def _(c):
        # A bin.
        c.rect_redondo(3.5, 5, 12.5, 15, 1, GRIS)
        c.rect(2, 3, 14, 4.6, NEGRO)
        c.rect(6, 1.2, 10, 3, NEGRO)
        for x in (5.8, 7.6, 9.4):
            c.rect(x, 6.5, x + 0.8, 13.5, GRIS_CLARO)

    @nuevo("barrowleft")
    def _(c):
        flecha(c, True)

    @nuevo("barrowright")
    def _(c):
        flecha(c, False)

    @nuevo("bprint")
    def _(c):
        c.rect(4, 1.5, 12, 6, PAPEL)
        c.marco(4, 1.5, 12, 6, 0.8, GRIS)
        c.rect_redondo(1, 6, 15, 12, 1.2, GRIS)
        c.circulo(12.5, 8, 0.8, VERDE)
        c.rect(4, 10, 12, 15, PAPEL)
        c.marco(4, 10, 12, 15, 0.8, GRIS)
        c.rect(5.5, 12, 10.5, 12.7, GRIS_CLARO)

    @nuevo("bfolder")
    def _(c):
        carpeta(c)

    @nuevo("bgsmfile")
    def _(c):
        hoja(c, 1.5, 1, 10, 15)
        telefono(c, 9, 5, 15, 15.5, AZUL)

    @nuevo("bsecurity")
    def _(c):
        # A padlock.
        c.anillo(8, 6.5, 4.2, 1.6, GRIS, 0, 180)
        c.rect(3.8, 6.3, 5.4, 8, GRIS)
        c.rect(10.6, 6.3, 12.2, 8, GRIS)
        c.rect_redondo(2.5, 7.5, 13.5, 15, 1.2, AMARILLO)
        c.circulo(8, 10.5, 1.3, NEGRO)
        c.rect(7.4, 10.5, 8.6, 13, NEGRO)

    @nuevo("bmodem")
    def _(c):
        telefono(c)

    @nuevo("bsend")
    def _(c):
        # A paper plane.
        c.poligono([(1, 7.5), (15, 1.5), (9.5, 14.5), (7.5, 9)], AZUL)
        c.poligono([(7.5, 9), (15, 1.5), (9.5, 14.5)], AZUL_CLARO)

    @nuevo("bforward")
    def _(c):
        flecha(c, False, VERDE)
        c.rect(1, 3, 2.6, 13, VERDE)

    @nuevo("bplanner")
    def _(c):
        c.rect(1.5, 2.5, 14.5, 14.5, GRIS)
        c.rect(2.5, 6, 13.5, 13.5, PAPEL)
        c.rect(2.5, 3.5, 13.5, 5.5, ROJO)
        c.rect(4, 1, 5.2, 4, NEGRO)
        c.rect(10.8, 1, 12, 4, NEGRO)
        for fy in range(3):
            for fx in range(4):
                c.rect(3.5 + fx * 2.6, 7 + fy * 2.2, 4.9 + fx * 2.6, 8.3 + fy * 2.2, AZUL if (fx, fy) == (2, 1) else GRIS_CLARO)

    @nuevo("bmusic")
    def _(c):
        c.circulo(4.5, 12.5, 2.3, AZUL)
        c.circulo(11.5, 11, 2.3, AZUL)
        c.rect(5.6, 3, 6.8, 12.5, AZUL)
        c.rect(12.6, 1.5, 13.8, 11, AZUL)
        c.poligono([(5.6, 3), (13.8, 1.5), (13.8, 4), (5.6, 5.5)], AZUL)

    @nuevo("binfo")
    def _(c):
        c.circulo(8, 8, 7, AZUL)
        c.circulo(8, 4.3, 1.3, BLANCO)
        c.rect(6.9, 6.5, 9.1, 12.5, BLANCO)

    @nuevo("binfocap")
    def _(c):
        hoja(c, 1.5, 1, 11, 15)
        c.circulo(11, 11, 4.5, AZUL)
        c.circulo(11, 8.6, 0.9, BLANCO)
        c.rect(10.3, 10, 11.7, 14, BLANCO)

    @nuevo("bimport")
    def _(c):
        c.rect_redondo(1.5, 9, 14.5, 15, 1, GRIS)
        c.rect(3, 11.5, 13, 12.5, GRIS_CLARO)
        c.poligono([(8, 10), (3.5, 5.5), (6.5, 5.5), (6.5, 1), (9.5, 1), (9.5, 5.5), (12.5, 5.5)], VERDE)

    @nuevo("bexport")
    def _(c):
        c.rect_redondo(1.5, 9, 14.5, 15, 1, GRIS)
        c.rect(3, 11.5, 13, 12.5, GRIS_CLARO)
        c.poligono([(8, 1), (12.5, 5.5), (9.5, 5.5), (9.5, 10), (6.5, 10), (6.5, 5.5), (3.5, 5.5)], AZUL)

    @nuevo("bhcard")
    def _(c):
        # A SIM card.
        c.poligono([(3, 1.5), (10, 1.5), (13, 4.5), (13, 14.5), (3, 14.5)], AZUL)
        c.rect_redondo(5, 7, 11, 12.5, 1, AMARILLO)
        c.rect(7.7, 7, 8.3, 12.5, (200, 150, 20, 255))
        c.rect(5, 9.5, 11, 10, (200, 150, 20, 255))

    @nuevo("btag")
    def _(c):
        c.poligono([(1.5, 2.5), (8.5, 2.5), (14.5, 8.5), (8.5, 14.5), (1.5, 7.5)], NARANJA)
        c.circulo(4.8, 5.5, 1.3, BLANCO)

    @nuevo("access", 48, 48)
    def _(c):
        # A key before a padlock.
        c.anillo(24, 19, 12, 3.5, GRIS, 0, 180)
        c.rect(12, 18.5, 15.5, 24, GRIS)
        c.rect(32.5, 18.5, 36, 24, GRIS)
        c.rect_redondo(7, 22, 41, 45, 3, AMARILLO)
        c.circulo(24, 31, 3.5, NEGRO)
        c.rect(22.5, 31, 25.5, 39, NEGRO)

    @nuevo("12")
    def _(c):
        # A phone handset (the phone lists).
        c.linea(4, 3.5, 12, 12.5, 3.6, VERDE)
        c.rect_redondo(1.5, 1.5, 6, 6, 1.5, VERDE)
        c.rect_redondo(10, 10, 14.5, 14.5, 1.5, VERDE)

    # Terminal states: a handset with the state's sign (searching, connecting,
    # idle, error, in a call, SIM or coverage fault, incoming call).
    estados = {
        0: lambda c: (c.anillo(12, 12, 3.6, 1.3, GRIS), c.linea(14.3, 14.3, 15.5, 15.5, 1.6, GRIS)),
        1: lambda c: [c.circulo(9.5 + 2.5 * k, 13.5, 0.9, AMARILLO) for k in range(3)],
        2: lambda c: [c.rect(10 + 1.8 * k, 15.5 - 2 * (k + 1), 11.2 + 1.8 * k, 15.5, VERDE) for k in range(3)],
        3: lambda c: (c.circulo(12.5, 12.5, 3.5, ROJO), aspa(c, 12.5, 12.5, 1.6, BLANCO, 1.3)),
        4: lambda c: (c.circulo(12.5, 12.5, 3.5, VERDE), c.linea(10.8, 12.6, 12.2, 14, 1.3, BLANCO),
                      c.linea(12.2, 14, 14.5, 11, 1.3, BLANCO)),
        5: lambda c: (c.poligono([(12.5, 8.5), (16, 15.5), (9, 15.5)], AMARILLO), c.rect(12.1, 10.5, 12.9, 13.3, NEGRO),
                      c.rect(12.1, 14, 12.9, 14.8, NEGRO)),
        6: lambda c: (c.anillo(11, 6, 4.5, 1.1, AZUL, 300, 60), c.anillo(11, 6, 2.5, 1.1, AZUL, 300, 60)),
    }
    for n, signo in estados.items():
        def dibujo(c, signo=signo):
            telefono(c, 1, 1, 9, 15, NEGRO)
            signo(c)
        d["modem%d" % n] = (16, 16, dibujo)

    @nuevo("logobrman", 90, 70)
    def _(c):
        logo(c, AZUL, herramienta)

    @nuevo("logobrcontrol", 90, 70)
    def _(c):
        logo(c, VERDE, pantalla)

    return d


def logo(c, color, motivo):
    # A rounded badge with a motif in its middle, the size of "logokor".
    c.rect_redondo(12, 2, 78, 68, 12, color)
    c.rect_redondo(16, 6, 74, 64, 9, BLANCO)
    motivo(c)


def herramienta(c):
    # A spanner across the badge.
    c.linea(30, 52, 56, 26, 7, GRIS)
    c.circulo(58, 22, 9, GRIS)
    c.circulo(61, 19, 4.5, BLANCO)
    c.poligono([(58, 13), (67, 13), (67, 22)], BLANCO)
    c.circulo(29, 53, 4.5, GRIS)


def pantalla(c):
    # A monitor with a pulse line.
    c.rect_redondo(24, 16, 66, 46, 3, NEGRO)
    c.rect(27, 19, 63, 43, AZUL_CLARO)
    for (xa, ya), (xb, yb) in zip([(28, 32), (37, 32), (41, 23), (47, 40), (51, 32)],
                                  [(37, 32), (41, 23), (47, 40), (51, 32), (62, 32)]):
        c.linea(xa, ya, xb, yb, 2.2, VERDE)
    c.rect(42, 46, 48, 52, NEGRO)
    c.rect_redondo(34, 52, 56, 56, 1.5, NEGRO)


def main():
    carpeta_destino = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "shared", "imagenes")
    solo = set(sys.argv[2:])
    for nombre, (ancho, alto, dibujo) in dibujos().items():
        if solo and nombre not in solo:
            continue
        c = Lienzo(ancho, alto)
        dibujo(c)
        with open(os.path.join(carpeta_destino, nombre + ".png"), "wb") as f:
            f.write(c.png())


if __name__ == "__main__":
    main()
