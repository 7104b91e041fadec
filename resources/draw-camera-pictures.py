#!/usr/bin/python3
# Draws the camera dialog's pictures into resources/icons: the zoom magnifier and the dark and
# bright ends of the exposure slider. Run it again after changing a drawing; the files it writes
# are committed. Needs python3-pyqt5 (offscreen is enough).
import math
import os
import sys

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
from PyQt5.QtCore import QPointF, QRectF, Qt
from PyQt5.QtGui import QColor, QGuiApplication, QImage, QPainter, QPen

app = QGuiApplication(sys.argv)
HERE = os.path.dirname(os.path.abspath(__file__))


def pen(p, colour, width):
    p.setPen(QPen(QColor(colour), width, Qt.SolidLine, Qt.RoundCap, Qt.RoundJoin))


def zoom(p):
    pen(p, "#5a3a1a", 9)
    p.drawLine(QPointF(38, 38), QPointF(56, 56))
    p.setBrush(QColor("#cfe6f7"))
    pen(p, "#2b2b2b", 5)
    p.drawEllipse(QRectF(8, 8, 34, 34))


def sun(p, body, rays):
    pen(p, rays, 4)
    for i in range(8):
        a = i * math.pi / 4
        p.drawLine(QPointF(32 + 20 * math.cos(a), 32 + 20 * math.sin(a)),
                   QPointF(32 + 28 * math.cos(a), 32 + 28 * math.sin(a)))
    p.setBrush(QColor(body))
    pen(p, "#333", 3)
    p.drawEllipse(QRectF(18, 18, 28, 28))


def draw(name, paint):
    img = QImage(64, 64, QImage.Format_ARGB32)
    img.fill(Qt.transparent)
    p = QPainter(img)
    p.setRenderHint(QPainter.Antialiasing)
    paint(p)
    p.end()
    img.save(os.path.join(HERE, "icons", name))


draw("zoom.png", zoom)
draw("dark.png", lambda p: sun(p, "#3c3c46", "#5a5a66"))
draw("bright.png", lambda p: sun(p, "#ffd630", "#f0a020"))
