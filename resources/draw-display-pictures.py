#!/usr/bin/python3
# Draws the display program's own pictures into resources/pictures: monitor.png, the window
# icon of Trackboard and of its "Start monitor ..." button (a screen on a stand showing a
# chequered flag), and the two logos of the flags panel's slide show (Lapwright_21_white.png
# for the dark themes, Lapwright_21_black.png for the white one), and the banner's logo of the dark
# themes (Lapwright_white.png: white lap loop and name on black). Run it again after changing a
# drawing; the files are committed. Needs python3-pyqt5 (offscreen is enough).
import os
import sys

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
from PyQt5.QtCore import QRectF, Qt
from PyQt5.QtGui import QColor, QFont, QGuiApplication, QImage, QPainter, QPen, QPolygonF
from PyQt5.QtCore import QPointF

app = QGuiApplication(sys.argv)
HERE = os.path.dirname(os.path.abspath(__file__))


def monitor(size=128):
    img = QImage(size, size, QImage.Format_ARGB32)
    img.fill(Qt.transparent)
    p = QPainter(img)
    p.setRenderHint(QPainter.Antialiasing)
    s = size / 128.0
    # The stand and its foot.
    p.setPen(Qt.NoPen)
    p.setBrush(QColor("#5a6470"))
    p.drawPolygon(QPolygonF([QPointF(54 * s, 92 * s), QPointF(74 * s, 92 * s), QPointF(80 * s, 110 * s),
                             QPointF(48 * s, 110 * s)]))
    p.drawRoundedRect(QRectF(30 * s, 108 * s, 68 * s, 8 * s), 3 * s, 3 * s)
    # The case and the dark screen.
    p.setBrush(QColor("#2b3440"))
    p.drawRoundedRect(QRectF(6 * s, 14 * s, 116 * s, 80 * s), 8 * s, 8 * s)
    p.setBrush(QColor("#0d1b2a"))
    p.drawRect(QRectF(13 * s, 21 * s, 102 * s, 64 * s))
    # A chequered flag on a pole, left, and three result bars, right.
    p.setPen(QPen(QColor("#d8dee6"), 3 * s, Qt.SolidLine, Qt.RoundCap))
    p.drawLine(QPointF(24 * s, 30 * s), QPointF(24 * s, 78 * s))
    p.setPen(Qt.NoPen)
    cell = 7 * s
    for row in range(4):
        for col in range(4):
            p.setBrush(QColor("#ffffff") if (row + col) % 2 == 0 else QColor("#111111"))
            p.drawRect(QRectF(26 * s + col * cell, 31 * s + row * cell, cell, cell))
    for i, (width, colour) in enumerate(((48, "#f5c518"), (40, "#c0c8d0"), (32, "#cd7f32"))):
        p.setBrush(QColor(colour))
        p.drawRoundedRect(QRectF(60 * s, (34 + i * 15) * s, width * s, 9 * s), 2 * s, 2 * s)
    p.end()
    return img


if not monitor().save(os.path.join(HERE, "pictures", "monitor.png")):
    sys.exit("cannot write monitor.png")


# The word mark on its background: a chequered square, then the name.
def logo(ink, paper, width=560, height=160):
    img = QImage(width, height, QImage.Format_ARGB32)
    img.fill(QColor(paper))
    p = QPainter(img)
    p.setRenderHint(QPainter.Antialiasing)
    p.setRenderHint(QPainter.TextAntialiasing)
    cell = 14
    left, top = 24, (height - 6 * cell) / 2
    p.setPen(Qt.NoPen)
    for row in range(6):
        for col in range(6):
            if (row + col) % 2 == 0:
                p.setBrush(QColor(ink))
                p.drawRect(QRectF(left + col * cell, top + row * cell, cell, cell))
    p.setPen(QPen(QColor(ink), 2))
    p.setBrush(Qt.NoBrush)
    p.drawRect(QRectF(left, top, 6 * cell, 6 * cell))
    p.setPen(QColor(ink))
    p.setFont(QFont("DejaVu Sans", 46, QFont.Bold))
    p.drawText(QRectF(left + 6 * cell + 16, 0, width - left - 6 * cell - 24, height), Qt.AlignVCenter | Qt.AlignLeft,
               "Lapwright")
    p.end()
    return img


for name, ink, paper in (("Lapwright_21_white.png", "#ffffff", "#000000"),
                         ("Lapwright_21_black.png", "#000000", "#ffffff")):
    if not logo(ink, paper).save(os.path.join(HERE, "pictures", name)):
        sys.exit("cannot write " + name)


# The banner's logo for the dark themes: a lap loop with its start line, then the name, white on
# black (the banner crops the black away).
def banner_logo(width=600, height=120):
    img = QImage(width, height, QImage.Format_ARGB32)
    img.fill(QColor("#000000"))
    p = QPainter(img)
    p.setRenderHint(QPainter.Antialiasing)
    p.setRenderHint(QPainter.TextAntialiasing)
    p.setPen(QPen(QColor("#ffffff"), height * 0.08))
    p.setBrush(Qt.NoBrush)
    loop = QRectF(height * 0.15, height * 0.25, height * 1.2, height * 0.5)
    p.drawRoundedRect(loop, height * 0.25, height * 0.25)
    p.setPen(QPen(QColor("#f5c518"), height * 0.08))
    p.drawLine(QPointF(loop.center().x(), loop.top() - height * 0.12),
               QPointF(loop.center().x(), loop.top() + height * 0.12))
    font = QFont("DejaVu Sans", 10, QFont.Bold)
    font.setPixelSize(int(height * 0.5))
    p.setFont(font)
    p.setPen(QColor("#ffffff"))
    p.drawText(QRectF(height * 1.55, 0, width - height * 1.6, height), Qt.AlignLeft | Qt.AlignVCenter, "Lapwright")
    p.end()
    return img


if not banner_logo().save(os.path.join(HERE, "pictures", "Lapwright_white.png")):
    sys.exit("cannot write Lapwright_white.png")
