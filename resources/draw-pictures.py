#!/usr/bin/python3
# Draws the icons and pictures of the timing program's main window into resources/icons,
# pictures, lights and flags. Run it again after changing a drawing; the files it writes are
# committed so the build needs no drawing step. Needs python3-pyqt5 (offscreen is enough) and,
# for the two GIF pictures, ImageMagick's convert.
import math
import os
import subprocess
import sys

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
from PyQt5.QtCore import QPointF, QRectF, Qt
from PyQt5.QtGui import (QBrush, QColor, QFont, QImage, QLinearGradient, QPainter, QPainterPath,
                         QPen, QPolygonF, QGuiApplication)

app = QGuiApplication(sys.argv)
HERE = os.path.dirname(os.path.abspath(__file__))


def canvas(w, h, fill=Qt.transparent):
    img = QImage(w, h, QImage.Format_ARGB32)
    img.fill(fill)
    p = QPainter(img)
    p.setRenderHint(QPainter.Antialiasing)
    return img, p


def pen(p, colour, width):
    p.setPen(QPen(QColor(colour), width, Qt.SolidLine, Qt.RoundCap, Qt.RoundJoin))


def poly(*pts):
    return QPolygonF([QPointF(x, y) for x, y in pts])


# 64 x 64 drawings, one function each.
def database(p, hue="#3a6fb0"):
    for i, y in enumerate((40, 27, 14)):
        p.setBrush(QColor(hue).lighter(100 + 15 * i))
        pen(p, "#1d3a5e", 2)
        p.drawRect(QRectF(12, y, 40, 12))
        p.drawEllipse(QRectF(12, y - 5, 40, 10))
    p.drawEllipse(QRectF(12, 46, 40, 10))


def people(p):
    for x, c in ((22, "#4f8a3c"), (42, "#c07a2a")):
        p.setBrush(QColor(c))
        pen(p, "#333", 2)
        p.drawEllipse(QRectF(x - 8, 10, 16, 16))
        p.drawChord(QRectF(x - 16, 30, 32, 40), 0, 180 * 16)


def text_edit(p):
    p.setBrush(QColor("white"))
    pen(p, "#555", 2)
    p.drawRect(QRectF(10, 6, 36, 50))
    pen(p, "#888", 2)
    for y in range(16, 50, 7):
        p.drawLine(QPointF(16, y), QPointF(40, y))
    pen(p, "#c8a020", 6)
    p.drawLine(QPointF(30, 50), QPointF(56, 20))
    pen(p, "#333", 2)
    p.drawLine(QPointF(27, 54), QPointF(30, 50))


def stopwatch(p, face="#f4f4f4"):
    pen(p, "#333", 3)
    p.setBrush(QColor("#9a9a9a"))
    p.drawRect(QRectF(27, 3, 10, 7))
    p.setBrush(QColor(face))
    pen(p, "#2b2b2b", 4)
    p.drawEllipse(QRectF(8, 10, 48, 48))
    pen(p, "#666", 2)
    for i in range(12):
        a = i * math.pi / 6
        p.drawLine(QPointF(32 + 19 * math.sin(a), 34 - 19 * math.cos(a)),
                   QPointF(32 + 22 * math.sin(a), 34 - 22 * math.cos(a)))
    pen(p, "#c0282d", 3)
    p.drawLine(QPointF(32, 34), QPointF(44, 22))
    p.setBrush(QColor("#c0282d"))
    p.drawEllipse(QPointF(32, 34), 3, 3)


def podium(p):
    for x, h, c in ((6, 22, "#b0b0b0"), (22, 34, "#e0b020"), (38, 16, "#b87333")):
        p.setBrush(QColor(c))
        pen(p, "#444", 2)
        p.drawRect(QRectF(x, 58 - h, 20, h))


def gear(p):
    path = QPainterPath()
    n = 10
    for i in range(2 * n):
        r = 28 if i % 2 == 0 else 21
        for k in (-0.12, 0.12):
            a = (i + 0.5 + k) * math.pi / n
            pt = QPointF(32 + r * math.cos(a), 32 + r * math.sin(a))
            path.lineTo(pt) if path.elementCount() else path.moveTo(pt)
    path.closeSubpath()
    path.addEllipse(QPointF(32, 32), 9, 9)
    p.setBrush(QColor("#6c7a89"))
    pen(p, "#2f3a45", 2)
    p.drawPath(path)


def calendar(p):
    p.setBrush(QColor("white"))
    pen(p, "#444", 2)
    p.drawRect(QRectF(8, 10, 48, 46))
    p.setBrush(QColor("#c0282d"))
    p.drawRect(QRectF(8, 10, 48, 11))
    p.setBrush(QColor("#666"))
    p.setPen(Qt.NoPen)
    for r in range(3):
        for c in range(4):
            p.drawRect(QRectF(13 + 11 * c, 26 + 9 * r, 7, 6))
    pen(p, "#444", 3)
    p.drawLine(QPointF(20, 5), QPointF(20, 14))
    p.drawLine(QPointF(44, 5), QPointF(44, 14))


def bullet_list(p):
    for i, y in enumerate((14, 28, 42, 56)):
        p.setBrush(QColor("#3a6fb0"))
        p.setPen(Qt.NoPen)
        p.drawEllipse(QPointF(10, y - 4), 4, 4)
        pen(p, "#444", 4)
        p.drawLine(QPointF(20, y - 4), QPointF(56 - 6 * (i % 2), y - 4))


def brush(p):
    pen(p, "#8a5a2b", 6)
    p.drawLine(QPointF(50, 6), QPointF(32, 32))
    p.setBrush(QColor("#d9b44a"))
    pen(p, "#6b4f1d", 2)
    p.drawPolygon(poly((24, 28), (40, 38), (30, 58), (6, 50)))
    pen(p, "#6b4f1d", 1)
    for k in range(4):
        p.drawLine(QPointF(12 + 5 * k, 46 + 2 * k), QPointF(10 + 5 * k, 52 + 2 * k))


def home(p):
    p.setBrush(QColor("#e8d7b0"))
    pen(p, "#5a3d1e", 3)
    p.drawRect(QRectF(14, 30, 36, 26))
    p.setBrush(QColor("#c0282d"))
    p.drawPolygon(poly((6, 32), (32, 8), (58, 32)))
    p.setBrush(QColor("#5a3d1e"))
    p.drawRect(QRectF(28, 40, 9, 16))


def cone(p):
    p.setBrush(QColor("#f07820"))
    pen(p, "#8a3a00", 2)
    p.drawPolygon(poly((32, 6), (46, 52), (18, 52)))
    p.setBrush(QColor("white"))
    p.setPen(Qt.NoPen)
    p.drawPolygon(poly((27, 24), (37, 24), (40, 34), (24, 34)))
    p.setBrush(QColor("#555"))
    p.drawRect(QRectF(8, 52, 48, 6))


def trophy(p, body="#e0b020", edge="#7a5a00"):
    p.setBrush(QColor(body))
    pen(p, edge, 2)
    p.drawChord(QRectF(16, -6, 32, 44), 180 * 16, 180 * 16)
    p.setBrush(Qt.NoBrush)
    pen(p, edge, 4)
    p.drawArc(QRectF(6, 14, 14, 14), 90 * 16, 180 * 16)
    p.drawArc(QRectF(44, 14, 14, 14), 270 * 16, 180 * 16)
    p.setBrush(QColor(body))
    pen(p, edge, 2)
    p.drawRect(QRectF(28, 38, 8, 10))
    p.drawRect(QRectF(18, 48, 28, 8))


def flag_on_pole(p, cells):
    pen(p, "#444", 4)
    p.drawLine(QPointF(10, 6), QPointF(10, 60))
    w, h = 44, 30
    cells(p, QRectF(12, 8, w, h))
    p.setBrush(Qt.NoBrush)
    pen(p, "#222", 1)
    p.drawRect(QRectF(12, 8, w, h))


def checker_cells(p, r):
    n, m = 6, 4
    cw, ch = r.width() / n, r.height() / m
    p.setPen(Qt.NoPen)
    for i in range(n):
        for j in range(m):
            p.setBrush(QColor("black" if (i + j) % 2 else "white"))
            p.drawRect(QRectF(r.x() + i * cw, r.y() + j * ch, cw, ch))


def blackred_cells(p, r):
    p.setPen(Qt.NoPen)
    p.setBrush(QColor("black"))
    p.drawRect(r)
    p.setBrush(QColor("#d01010"))
    p.drawPolygon(poly((r.left(), r.bottom()), (r.right(), r.top()), (r.right(), r.bottom())))


def thumb_down(p):
    p.setBrush(QColor("#d04030"))
    pen(p, "#6a1a10", 2)
    p.drawRoundedRect(QRectF(14, 8, 30, 28), 8, 8)
    p.drawRoundedRect(QRectF(24, 30, 12, 28), 6, 6)
    p.setBrush(QColor("#8a8a8a"))
    p.drawRect(QRectF(44, 8, 10, 26))


def plus(p, ring):
    if ring:
        p.setBrush(QColor("#dff0d8"))
        pen(p, "#2e7d32", 3)
        p.drawEllipse(QRectF(6, 6, 52, 52))
    pen(p, "#2e7d32", 10 if not ring else 8)
    p.drawLine(QPointF(32, 14), QPointF(32, 50))
    p.drawLine(QPointF(14, 32), QPointF(50, 32))


def face(p, colour):
    p.setBrush(QColor(colour))
    pen(p, "#5a4a00", 3)
    p.drawEllipse(QRectF(6, 6, 52, 52))
    p.setBrush(QColor("#333"))
    p.setPen(Qt.NoPen)
    p.drawEllipse(QPointF(23, 26), 4, 5)
    p.drawEllipse(QPointF(41, 26), 4, 5)
    pen(p, "#333", 3)
    p.setBrush(Qt.NoBrush)
    p.drawArc(QRectF(18, 24, 28, 22), 200 * 16, 140 * 16)


def rfid(p):
    p.setBrush(QColor("#333"))
    pen(p, "#111", 2)
    p.drawRoundedRect(QRectF(6, 24, 24, 30), 4, 4)
    p.setBrush(Qt.NoBrush)
    pen(p, "#3a6fb0", 3)
    for r in (10, 18, 26):
        p.drawArc(QRectF(30 - r, 30 - r, 2 * r, 2 * r), -40 * 16, 80 * 16)


def car(p):
    p.setBrush(QColor("#c8102e"))
    pen(p, "#4a0010", 2)
    body = QPainterPath()
    body.moveTo(4, 42)
    body.lineTo(8, 30)
    body.lineTo(22, 28)
    body.lineTo(30, 18)
    body.lineTo(46, 18)
    body.lineTo(54, 28)
    body.lineTo(60, 32)
    body.lineTo(60, 42)
    body.closeSubpath()
    p.drawPath(body)
    p.setBrush(QColor("#a8d0f0"))
    p.drawPolygon(poly((31, 21), (44, 21), (50, 28), (26, 28)))
    p.setBrush(QColor("#222"))
    for x in (16, 48):
        p.drawEllipse(QPointF(x, 44), 7, 7)


def clipboard(p):
    p.setBrush(QColor("#b08040"))
    pen(p, "#5a3d1e", 2)
    p.drawRoundedRect(QRectF(10, 8, 44, 52), 4, 4)
    p.setBrush(QColor("white"))
    p.drawRect(QRectF(15, 14, 34, 42))
    p.setBrush(QColor("#888"))
    p.drawRect(QRectF(24, 4, 16, 8))
    pen(p, "#2e7d32", 5)
    p.drawPolyline(poly((21, 36), (29, 44), (44, 24)))


def globe(p):
    p.setBrush(QColor("#bfe0f5"))
    pen(p, "#1d5a8a", 3)
    p.drawEllipse(QRectF(6, 6, 52, 52))
    p.setBrush(Qt.NoBrush)
    pen(p, "#1d5a8a", 2)
    p.drawEllipse(QRectF(20, 6, 24, 52))
    p.drawLine(QPointF(32, 6), QPointF(32, 58))
    p.drawLine(QPointF(6, 32), QPointF(58, 32))
    p.drawLine(QPointF(11, 19), QPointF(53, 19))
    p.drawLine(QPointF(11, 45), QPointF(53, 45))


def grid(p):
    p.setBrush(QColor("#d8d8d8"))
    p.setPen(Qt.NoPen)
    p.drawRect(QRectF(4, 4, 56, 56))
    pen(p, "white", 3)
    for i, y in enumerate((12, 26, 40, 54)):
        x = 10 if i % 2 == 0 else 34
        p.setBrush(QColor("#3a6fb0" if i % 2 else "#c0282d"))
        p.drawRect(QRectF(x, y - 8, 20, 8))


def pencil(p):
    pen(p, "#e0a020", 9)
    p.drawLine(QPointF(14, 50), QPointF(48, 16))
    pen(p, "#c06060", 9)
    p.drawLine(QPointF(48, 16), QPointF(54, 10))
    p.setBrush(QColor("#f0d8b0"))
    pen(p, "#333", 2)
    p.drawPolygon(poly((8, 56), (11, 45), (19, 53)))


def printer(p):
    p.setBrush(QColor("white"))
    pen(p, "#444", 2)
    p.drawRect(QRectF(18, 6, 28, 18))
    p.setBrush(QColor("#707a84"))
    p.drawRoundedRect(QRectF(6, 22, 52, 24), 4, 4)
    p.setBrush(QColor("white"))
    p.drawRect(QRectF(18, 38, 28, 20))
    pen(p, "#999", 2)
    p.drawLine(QPointF(22, 46), QPointF(42, 46))
    p.drawLine(QPointF(22, 52), QPointF(38, 52))
    p.setBrush(QColor("#6c6"))
    p.setPen(Qt.NoPen)
    p.drawEllipse(QPointF(50, 29), 3, 3)


def minus(p):
    p.setBrush(QColor("#fbe3e1"))
    pen(p, "#c0282d", 3)
    p.drawEllipse(QRectF(6, 6, 52, 52))
    pen(p, "#c0282d", 9)
    p.drawLine(QPointF(16, 32), QPointF(48, 32))


def curved_arrow(p, left):
    p.save()
    if not left:
        p.translate(64, 0)
        p.scale(-1, 1)
    p.setBrush(Qt.NoBrush)
    pen(p, "#2a6fb0", 7)
    p.drawArc(QRectF(14, 18, 40, 36), 0, 150 * 16)
    p.setBrush(QColor("#2a6fb0"))
    p.setPen(Qt.NoPen)
    p.drawPolygon(poly((6, 22), (26, 18), (18, 36)))
    p.restore()


def arrow_down(p):
    p.setBrush(QColor("#2e7d32"))
    pen(p, "#1b4d1e", 2)
    p.drawPolygon(poly((24, 6), (40, 6), (40, 32), (54, 32), (32, 58), (10, 32), (24, 32)))


def cross(p):
    p.setBrush(QColor("#fbe3e1"))
    pen(p, "#c0282d", 3)
    p.drawEllipse(QRectF(6, 6, 52, 52))
    pen(p, "#c0282d", 8)
    p.drawLine(QPointF(21, 21), QPointF(43, 43))
    p.drawLine(QPointF(43, 21), QPointF(21, 43))


def eject(p):
    p.setBrush(QColor("#555"))
    pen(p, "#222", 2)
    p.drawPolygon(poly((32, 8), (56, 36), (8, 36)))
    p.drawRect(QRectF(8, 44, 48, 10))


def lights(p, colours, arrow):
    p.setBrush(QColor("#222"))
    pen(p, "#000", 2)
    p.drawRoundedRect(QRectF(2, 14, 60, 24), 6, 6)
    for i, c in enumerate(colours):
        p.setBrush(QColor(c))
        pen(p, "#000", 1)
        p.drawEllipse(QPointF(10 + 11 * i, 26), 4.5, 4.5)
    if arrow:
        p.setBrush(QColor("#2eaa3a"))
        pen(p, "#145a1a", 2)
        p.drawPolygon(poly((14, 44), (40, 44), (40, 38), (54, 50), (40, 62), (40, 56), (14, 56)))
    else:
        p.setBrush(QColor("#c0282d"))
        pen(p, "#5a0a0a", 2)
        p.drawRect(QRectF(14, 44, 36, 14))


def steel(w, h):
    img = QImage(w, h, QImage.Format_RGB32)
    seed = 12345
    row_base = []
    for y in range(h):
        seed = (seed * 1103515245 + 12345) & 0x7fffffff
        row_base.append(150 + (seed >> 16) % 40)
    for y in range(h):
        for x in range(w):
            seed = (seed * 1103515245 + 12345) & 0x7fffffff
            v = row_base[y] + ((seed >> 16) % 17) - 8
            img.setPixel(x, y, QColor(v, v, v + 6).rgb())
    return img


def flag_picture(name, draw):
    img, p = canvas(48, 32, QColor("white"))
    draw(p)
    p.end()
    return img


def solid(colour):
    def draw(p):
        p.fillRect(QRectF(0, 0, 48, 32), QColor(colour))
    return draw


def oil(p):
    p.setPen(Qt.NoPen)
    for i in range(6):
        p.setBrush(QColor("#f5d000" if i % 2 == 0 else "#d01010"))
        p.drawRect(QRectF(i * 8, 0, 8, 32))


def slow(p):
    p.fillRect(QRectF(0, 0, 48, 32), QColor("white"))
    pen(p, "#222", 2)
    p.setBrush(Qt.NoBrush)
    p.drawRect(QRectF(1, 1, 46, 30))
    p.setFont(QFont("DejaVu Sans", 9, QFont.Bold))
    p.drawText(QRectF(0, 0, 48, 32), Qt.AlignCenter, "SLOW")


def checker_flag(p):
    checker_cells(p, QRectF(0, 0, 48, 32))


def arrow_unchanged(p):
    p.setBrush(QColor("#1f6fb0"))
    pen(p, "#154a75", 2)
    p.drawPolygon(poly((6, 24), (36, 24), (36, 12), (58, 32), (36, 52), (36, 40), (6, 40)))


def spreadsheet(p):
    p.setBrush(QColor("#ffffff"))
    pen(p, "#1e6b3a", 3)
    p.drawRect(QRectF(8, 8, 48, 48))
    p.setPen(Qt.NoPen)
    p.setBrush(QColor("#2e8b4f"))
    p.drawRect(QRectF(8, 8, 48, 12))
    pen(p, "#2e8b4f", 2)
    for x in (24, 40):
        p.drawLine(QPointF(x, 20), QPointF(x, 56))
    for y in (32, 44):
        p.drawLine(QPointF(8, y), QPointF(56, y))


def globe_add(p):
    globe(p)
    p.setBrush(QColor("#2e8b3a"))
    pen(p, "#ffffff", 2)
    p.drawEllipse(QRectF(34, 34, 28, 28))
    pen(p, "#ffffff", 4)
    p.drawLine(QPointF(48, 40), QPointF(48, 56))
    p.drawLine(QPointF(40, 48), QPointF(56, 48))


def blackwhite_cells(p, r):
    p.setPen(Qt.NoPen)
    p.setBrush(QColor("white"))
    p.drawRect(r)
    p.setBrush(QColor("black"))
    p.drawPolygon(poly((r.left(), r.top()), (r.right(), r.top()), (r.left(), r.bottom())))


def scale(p):
    pen(p, "#555", 4)
    p.drawLine(QPointF(32, 10), QPointF(32, 54))
    p.drawLine(QPointF(10, 18), QPointF(54, 18))
    p.drawLine(QPointF(20, 56), QPointF(44, 56))
    pen(p, "#555", 2)
    for x in (14, 50):
        p.drawLine(QPointF(x, 18), QPointF(x - 8, 38))
        p.drawLine(QPointF(x, 18), QPointF(x + 8, 38))
    p.setBrush(QColor("#d9b44a"))
    pen(p, "#6b4f1d", 2)
    for x in (14, 50):
        p.drawChord(QRectF(x - 10, 30, 20, 16), 180 * 16, 180 * 16)


def check_mark(p):
    pen(p, "#2e7d32", 10)
    p.setBrush(Qt.NoBrush)
    p.drawPolyline(poly((10, 34), (26, 50), (54, 14)))


def letter_a(p, size, sign):
    font = QFont("DejaVu Sans", size, QFont.Bold)
    p.setFont(font)
    p.setPen(QColor("#1d3a5e"))
    p.drawText(QRectF(0, 4, 44, 58), Qt.AlignCenter, "A")
    pen(p, "#2e7d32" if sign == "+" else "#c62828", 6)
    p.drawLine(QPointF(42, 16), QPointF(60, 16))
    if sign == "+":
        p.drawLine(QPointF(51, 7), QPointF(51, 25))


def html_tag(p):
    p.setBrush(QColor("#fff3e0"))
    pen(p, "#e65100", 3)
    p.drawRoundedRect(QRectF(4, 12, 56, 40), 6, 6)
    pen(p, "#e65100", 5)
    p.setBrush(Qt.NoBrush)
    p.drawPolyline(poly((22, 22), (12, 32), (22, 42)))
    p.drawPolyline(poly((42, 22), (52, 32), (42, 42)))
    p.drawLine(QPointF(36, 20), QPointF(28, 44))


def open_folder(p):
    p.setBrush(QColor("#f2c14e"))
    pen(p, "#8a6d1d", 2)
    p.drawPolygon(poly((6, 18), (24, 18), (28, 24), (58, 24), (58, 54), (6, 54)))
    p.setBrush(QColor("#2a6fb0"))
    pen(p, "#154a75", 2)
    p.drawPolygon(poly((32, 6), (46, 22), (37, 22), (37, 44), (27, 44), (27, 22), (18, 22)))


def new_file(p):
    p.setBrush(QColor("white"))
    pen(p, "#555", 3)
    p.drawPolygon(poly((12, 4), (40, 4), (52, 16), (52, 60), (12, 60)))
    p.setBrush(QColor("#2e8b3a"))
    pen(p, "white", 2)
    p.drawEllipse(QRectF(30, 30, 30, 30))
    pen(p, "white", 4)
    p.drawLine(QPointF(45, 37), QPointF(45, 53))
    p.drawLine(QPointF(37, 45), QPointF(53, 45))


def camera(p):
    p.setBrush(QColor("#455a64"))
    pen(p, "#263238", 2)
    p.drawRoundedRect(QRectF(4, 18, 56, 38), 6, 6)
    p.drawRect(QRectF(20, 10, 20, 10))
    p.setBrush(QColor("#b3e5fc"))
    pen(p, "#263238", 3)
    p.drawEllipse(QPointF(32, 37), 12, 12)


def dot(p):
    p.setBrush(QColor("#9e9e9e"))
    p.setPen(Qt.NoPen)
    p.drawEllipse(QPointF(32, 32), 9, 9)


def unchanged(p):
    p.setBrush(QColor("#f9a825"))
    pen(p, "#8a5a00", 2)
    p.drawRect(QRectF(10, 20, 44, 8))
    p.drawRect(QRectF(10, 36, 44, 8))


def split_lap(p):
    pen(p, "#2a6fb0", 6)
    p.setBrush(Qt.NoBrush)
    p.drawLine(QPointF(6, 32), QPointF(28, 32))
    p.drawLine(QPointF(28, 32), QPointF(50, 14))
    p.drawLine(QPointF(28, 32), QPointF(50, 50))
    p.setBrush(QColor("#2a6fb0"))
    p.setPen(Qt.NoPen)
    p.drawPolygon(poly((58, 8), (44, 10), (54, 22)))
    p.drawPolygon(poly((58, 56), (44, 54), (54, 42)))


def with_plus(draw):
    # The picture a little smaller, a ringed plus over its lower right corner.
    def both(p):
        p.save()
        p.scale(0.82, 0.82)
        draw(p)
        p.restore()
        p.save()
        p.translate(30, 30)
        p.scale(34 / 64.0, 34 / 64.0)
        plus(p, True)
        p.restore()
    return both


# The layout designer's stand-ins: a picture that could not be loaded, a photo not yet taken,
# and a horizontal line.
def no_image():
    img, p = canvas(160, 120, QColor("#eeeeee"))
    pen(p, "#999", 4)
    p.setBrush(Qt.NoBrush)
    p.drawRect(QRectF(4, 4, 152, 112))
    p.drawLine(QPointF(4, 4), QPointF(156, 116))
    p.drawLine(QPointF(156, 4), QPointF(4, 116))
    p.end()
    return img


# The preview of a page layout that does not load: an empty page strip in a dashed frame.
def layout_square():
    img, p = canvas(256, 256, QColor("#f4f4f4"))
    dashed = QPen(QColor("#888"), 4, Qt.DashLine)
    p.setPen(dashed)
    p.setBrush(Qt.NoBrush)
    p.drawRect(QRectF(6, 6, 244, 244))
    pen(p, "#bbb", 3)
    for y in (64, 104, 144, 184):
        p.drawLine(QPointF(40, y), QPointF(216, y))
    p.end()
    return img


def hline(p):
    p.fillRect(QRectF(0, 29, 64, 6), QColor("black"))


# The layout designer's buttons.
def picture_frame(p):
    p.setBrush(QColor("#e3f2fd"))
    pen(p, "#37474f", 3)
    p.drawRect(QRectF(6, 12, 52, 40))
    p.setBrush(QColor("#f9a825"))
    p.setPen(Qt.NoPen)
    p.drawEllipse(QPointF(44, 24), 5, 5)
    p.setBrush(QColor("#2e7d32"))
    p.drawPolygon(poly((8, 50), (24, 28), (36, 42), (44, 34), (56, 50)))


def letter_t(p):
    p.setFont(QFont("DejaVu Serif", 34, QFont.Bold))
    p.setPen(QColor("#1d3a5e"))
    p.drawText(QRectF(0, 0, 64, 64), Qt.AlignCenter, "T")


def barcode(p):
    p.fillRect(QRectF(4, 10, 56, 44), QColor("white"))
    x = 8
    for w in (2, 1, 3, 1, 2, 2, 1, 3, 1, 1, 2, 3, 1, 2):
        p.fillRect(QRectF(x, 14, w * 1.5, 36), QColor("black"))
        x += w * 1.5 + 2
        if x > 56:
            break


def chip(p):
    p.setBrush(QColor("#d4af37"))
    pen(p, "#7a5c00", 2)
    p.drawRoundedRect(QRectF(12, 12, 40, 40), 6, 6)
    pen(p, "#7a5c00", 2)
    p.drawLine(QPointF(12, 26), QPointF(52, 26))
    p.drawLine(QPointF(12, 38), QPointF(52, 38))
    p.drawLine(QPointF(32, 12), QPointF(32, 26))
    p.drawLine(QPointF(32, 38), QPointF(32, 52))


def arrow_left(p):
    p.setBrush(QColor("#2a6fb0"))
    pen(p, "#154a75", 2)
    p.drawPolygon(poly((6, 32), (30, 8), (30, 22), (58, 22), (58, 42), (30, 42), (30, 56)))


def magnifier(p):
    p.setBrush(QColor(255, 255, 255, 160))
    pen(p, "#263238", 4)
    p.drawEllipse(QPointF(40, 40), 11, 11)
    pen(p, "#263238", 7)
    p.drawLine(QPointF(48, 48), QPointF(60, 60))


def printer_with(extra):
    def both(p):
        p.save()
        p.scale(0.85, 0.85)
        printer(p)
        p.restore()
        extra(p)
    return both


def small_gear(p):
    p.save()
    p.translate(30, 30)
    p.scale(0.53, 0.53)
    gear(p)
    p.restore()


# The starting-grid printout: one grid place (a kart seen from above in its box, the front up;
# the reverse-order form points down, as the front row is printed last) and the start/finish line.
def grid_place(front_up):
    img, p = canvas(96, 128)
    if not front_up:
        p.translate(96, 128)
        p.rotate(180)
    pen(p, "#555", 3)
    p.setBrush(Qt.NoBrush)
    p.drawLine(QPointF(6, 6), QPointF(90, 6))
    p.drawLine(QPointF(6, 6), QPointF(6, 122))
    p.drawLine(QPointF(90, 6), QPointF(90, 122))
    p.setPen(Qt.NoPen)
    p.setBrush(QColor("#222"))
    for x, y in ((24, 30), (72, 30), (24, 96), (72, 96)):
        p.drawRoundedRect(QRectF(x - 9, y - 13, 18, 26), 4, 4)
    p.setBrush(QColor("#c0282d"))
    p.drawPolygon(poly((48, 14), (62, 30), (62, 104), (34, 104), (34, 30)))
    p.setBrush(QColor("#f4f4f4"))
    p.drawEllipse(QPointF(48, 70), 9, 9)
    p.end()
    return img


def start_finish_line():
    img, p = canvas(800, 48, QColor("white"))
    cell = 16
    for row in range(3):
        for col in range(800 // cell):
            if (row + col) % 2 == 0:
                p.fillRect(QRectF(col * cell, row * cell, cell, cell), QColor("black"))
    p.end()
    return img


def icon(draw, size=64):
    img, p = canvas(size, size)
    # The drawings are made for 64 x 64.
    p.scale(size / 64.0, size / 64.0)
    draw(p)
    p.end()
    return img


def main():
    out = {
        "icons/database.png": icon(database),
        "icons/edit.png": icon(pencil),
        "icons/add.png": icon(lambda p: plus(p, False)),
        "icons/print.png": icon(printer),
        "icons/remove.png": icon(minus),
        "icons/face2.png": icon(lambda p: face(p, "#f5d000")),
        "icons/undo.png": icon(lambda p: curved_arrow(p, True)),
        "icons/redo.png": icon(lambda p: curved_arrow(p, False)),
        "icons/arrow-down.png": icon(arrow_down),
        "icons/cancel.png": icon(cross),
        "icons/eject.png": icon(eject),
        "pictures/timer-icon.png": icon(stopwatch),
        "pictures/people.png": icon(people),
        "pictures/TextEdit.png": icon(text_edit),
        "pictures/favicon.ico": icon(podium, 32),
        "pictures/System.png": icon(gear),
        "pictures/schedule.png": icon(calendar),
        "pictures/list.png": icon(bullet_list),
        "pictures/brush.png": icon(brush),
        "pictures/home.png": icon(home),
        "pictures/practise.png": icon(cone),
        "pictures/trophy.png": icon(trophy),
        "pictures/silvertrophy.png": icon(lambda p: trophy(p, "#c8ccd2", "#5a5f66")),
        "pictures/flag_checker.png": icon(lambda p: flag_on_pole(p, checker_cells)),
        "pictures/flag_blackred.png": icon(lambda p: flag_on_pole(p, blackred_cells)),
        "pictures/thumb-down.png": icon(thumb_down),
        "pictures/add.png": icon(lambda p: plus(p, True)),
        "pictures/face2.png": icon(lambda p: face(p, "#ffb060")),
        "pictures/rfid.png": icon(rfid),
        "pictures/ferrari.png": icon(car),
        "pictures/registration.png": icon(clipboard),
        "pictures/www.png": icon(globe),
        "pictures/grid_icon.png": icon(grid),
        "pictures/grid.png": grid_place(True),
        "pictures/grid_reverse.png": grid_place(False),
        "pictures/sf_line.png": start_finish_line(),
        "pictures/BrushedSteel.jpg": steel(256, 96),
        "lights/light_off_and_run.png": icon(lambda p: lights(p, ["#444"] * 5, True)),
        "lights/light_stop.png": icon(lambda p: lights(p, ["#e02020"] * 5, False)),
        "flags/yellow.jpg": flag_picture("yellow", solid("#f5d000")),
        "flags/red.jpg": flag_picture("red", solid("#d01010")),
        "flags/green.jpg": flag_picture("green", solid("#109030")),
        "flags/oil.jpg": flag_picture("oil", oil),
        "flags/slow.jpg": flag_picture("slow", slow),
        "flags/checker.jpg": flag_picture("checker", checker_flag),
        "pictures/arrowDown.png": icon(arrow_down),
        "pictures/arrowUnchanged.png": icon(arrow_unchanged),
        "pictures/excel_icon.gif": icon(spreadsheet),
        "pictures/wwwAdd.png": icon(globe_add),
        "pictures/painbrush.png": icon(brush),
        "pictures/flag_blackwhite.gif": icon(lambda p: flag_on_pole(p, blackwhite_cells)),
        "pictures/scale.png": icon(scale),
        "pictures/split.png": icon(split_lap),
        "pictures/add_competitor.png": icon(with_plus(lambda p: face(p, "#ffb060"))),
        "pictures/add_transponder.png": icon(with_plus(rfid)),
        "pictures/add_fixed.png": icon(with_plus(car)),
        "icons/system.png": icon(gear),
        "icons/ok.png": icon(check_mark),
        "icons/font-larger.png": icon(lambda p: letter_a(p, 30, "+")),
        "icons/font-smaller.png": icon(lambda p: letter_a(p, 20, "-")),
        "icons/html.png": icon(html_tag),
        "icons/load.png": icon(open_folder),
        "icons/excel.png": icon(spreadsheet),
        "icons/new-file.png": icon(new_file),
        "icons/camera.png": icon(camera),
        "icons/dot.png": icon(dot),
        "icons/unchanged.png": icon(unchanged),
        "icons/face.png": icon(lambda p: face(p, "#ffd090")),
        "icons/hline.png": icon(hline),
        "pictures/noimage.jpg": no_image(),
        "pictures/square.png": layout_square(),
        "icons/pictures.png": icon(picture_frame),
        "icons/font.png": icon(letter_t),
        "icons/barcode.png": icon(barcode),
        "icons/chip.png": icon(chip),
        "icons/rfid.png": icon(rfid),
        "icons/home.png": icon(home),
        "icons/arrow-left.png": icon(arrow_left),
        "icons/printpreview.png": icon(printer_with(magnifier)),
        "icons/printeroptions.png": icon(printer_with(small_gear)),
    }
    for name, img in out.items():
        path = os.path.join(HERE, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        if name.endswith(".gif"):
            # Qt reads GIF but does not write it: ImageMagick turns the drawing into one.
            png = path + ".png"
            if not img.save(png, "PNG") or subprocess.call(["convert", png, path]) != 0:
                sys.exit("could not write " + path)
            os.remove(png)
            continue
        fmt = "ICO" if name.endswith(".ico") else None
        if not img.save(path, fmt, 90 if name.endswith(".jpg") else -1):
            sys.exit("could not write " + path)


main()
