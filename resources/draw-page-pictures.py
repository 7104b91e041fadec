#!/usr/bin/python3
# Draws the start-light, flag, upload and small action pictures of the main window's Timer,
# Results and Setup pages, and the display's other lamps and flags, into resources/icons,
# pictures, lights and flags. Run it again after
# changing a drawing; the files it writes are committed so the build needs no drawing step.
# Needs python3-pyqt5 (offscreen is enough).
import os
import sys

os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")

from PyQt5.QtCore import QPointF, QRectF, Qt
from PyQt5.QtGui import (QBrush, QColor, QFont, QGuiApplication, QImage, QLinearGradient,
                         QPainter, QPainterPath, QPen, QPolygonF, QRadialGradient)

app = QGuiApplication(sys.argv)
root = os.path.dirname(os.path.abspath(__file__))


def canvas(w, h, fill=Qt.transparent):
    image = QImage(w, h, QImage.Format_ARGB32)
    image.fill(fill)
    painter = QPainter(image)
    painter.setRenderHint(QPainter.Antialiasing)
    painter.setRenderHint(QPainter.TextAntialiasing)
    return image, painter


def save(image, painter, path):
    painter.end()
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    if path.endswith(".jpg"):
        image = image.convertToFormat(QImage.Format_RGB32)
        ok = image.save(full, "JPG", 90)
    else:
        ok = image.save(full, "PNG")
    if not ok:
        sys.exit("could not write " + full)


# Start lights: a dark housing with two lamps; each picture lights them its own way.
def lights(path, top, bottom, badge=None):
    image, p = canvas(96, 96)
    p.setPen(QPen(QColor(20, 20, 20), 3))
    p.setBrush(QColor(45, 45, 50))
    p.drawRoundedRect(QRectF(26, 4, 44, 88), 10, 10)
    for centre, colour in ((QPointF(48, 27), top), (QPointF(48, 69), bottom)):
        lit = colour is not None
        base = QColor(colour) if lit else QColor(70, 70, 75)
        glow = QRadialGradient(centre - QPointF(5, 5), 20)
        glow.setColorAt(0, base.lighter(170) if lit else base.lighter(120))
        glow.setColorAt(1, base if lit else base.darker(130))
        p.setPen(QPen(QColor(15, 15, 15), 2))
        p.setBrush(QBrush(glow))
        p.drawEllipse(centre, 16, 16)
    if badge == "auto":
        p.setPen(QPen(QColor(255, 255, 255), 3))
        p.setBrush(QColor(40, 120, 220))
        p.drawEllipse(QPointF(76, 76), 17, 17)
        p.setPen(QPen(QColor(255, 255, 255), 3, Qt.SolidLine, Qt.RoundCap))
        p.drawArc(QRectF(66, 66, 20, 20), 60 * 16, 270 * 16)
        p.setBrush(QColor(255, 255, 255))
        p.setPen(Qt.NoPen)
        p.drawPolygon(QPolygonF([QPointF(80, 62), QPointF(88, 68), QPointF(79, 72)]))
    if badge == "wrong":
        p.setPen(QPen(QColor(255, 255, 255), 3))
        p.setBrush(QColor(230, 140, 0))
        p.drawEllipse(QPointF(76, 76), 17, 17)
        p.setPen(QPen(QColor(255, 255, 255), 5, Qt.SolidLine, Qt.RoundCap))
        p.drawLine(QPointF(69, 69), QPointF(83, 83))
        p.drawLine(QPointF(83, 69), QPointF(69, 83))
    save(image, p, path)


lights("lights/light_red.png", QColor(230, 20, 20), QColor(230, 20, 20))
lights("lights/light_off.png", None, None)
lights("lights/light_wrongstart.png", QColor(240, 170, 0), None, "wrong")
lights("lights/light_autostart.png", QColor(230, 20, 20), None, "auto")
# The display's gantry lamps in the other colours.
lights("lights/light_orange.png", QColor(245, 120, 0), QColor(245, 120, 0))
lights("lights/light_yellow.png", QColor(240, 215, 0), QColor(240, 215, 0))
lights("lights/light_green.png", QColor(20, 190, 40), QColor(20, 190, 40))


# Flags on a pole, filled by a painter function over the cloth rectangle.
def flag(path, paint_cloth):
    image, p = canvas(96, 96, QColor(255, 255, 255))
    p.setPen(QPen(QColor(90, 90, 90), 5, Qt.SolidLine, Qt.RoundCap))
    p.drawLine(QPointF(12, 8), QPointF(12, 90))
    cloth = QRectF(14, 10, 74, 52)
    p.save()
    p.setClipRect(cloth)
    paint_cloth(p, cloth)
    p.restore()
    p.setPen(QPen(QColor(60, 60, 60), 1.5))
    p.setBrush(Qt.NoBrush)
    p.drawRect(cloth)
    save(image, p, path)


def solid(colour):
    def paint(p, r):
        p.fillRect(r, colour)
    return paint


def blue(p, r):
    p.fillRect(r, QColor(20, 80, 200))
    p.setPen(QPen(QColor(240, 200, 0), 8))
    p.drawLine(r.bottomLeft(), r.topRight())


def technical(p, r):
    p.fillRect(r, QColor(10, 10, 10))
    p.setPen(Qt.NoPen)
    p.setBrush(QColor(255, 120, 0))
    p.drawEllipse(r.center(), 17, 17)


def warning(p, r):
    p.fillRect(r, QColor(255, 255, 255))
    p.setPen(Qt.NoPen)
    p.setBrush(QColor(10, 10, 10))
    p.drawPolygon(QPolygonF([r.topLeft(), r.bottomLeft(), r.bottomRight()]))


def pit(p, r):
    p.fillRect(r, QColor(10, 10, 10))
    p.setPen(QColor(255, 255, 255))
    font = QFont("DejaVu Sans", 30, QFont.Bold)
    p.setFont(font)
    p.drawText(r, Qt.AlignCenter, "P")


flag("flags/black.jpg", solid(QColor(10, 10, 10)))
flag("flags/white.jpg", solid(QColor(250, 250, 250)))
flag("flags/blue.jpg", blue)
flag("flags/technical.jpg", technical)
flag("flags/warning.jpg", warning)
flag("flags/pit.jpg", pit)


# The display's time penalties: a white board in a red frame with the seconds added.
def penalty(seconds):
    def paint(p, r):
        p.fillRect(r, QColor(250, 250, 250))
        p.setPen(QPen(QColor(200, 20, 20), 6))
        p.setBrush(Qt.NoBrush)
        p.drawRect(r.adjusted(3, 3, -3, -3))
        p.setPen(QColor(10, 10, 10))
        p.setFont(QFont("DejaVu Sans", 22 if seconds < 10 else 19, QFont.Bold))
        p.drawText(r, Qt.AlignCenter, "+%d" % seconds)
    return paint


def start(p, r):
    p.fillRect(r, QColor(16, 150, 48))
    p.setPen(QColor(255, 255, 255))
    p.setFont(QFont("DejaVu Sans", 15, QFont.Bold))
    p.drawText(r, Qt.AlignCenter, "START")


def wrong_start(p, r):
    p.fillRect(r, QColor(210, 20, 20))
    p.setPen(QColor(255, 255, 255))
    p.setFont(QFont("DejaVu Sans", 15, QFont.Bold))
    p.drawText(r, Qt.AlignCenter, "START")
    p.setPen(QPen(QColor(250, 215, 0), 6, Qt.SolidLine, Qt.RoundCap))
    p.drawLine(r.topLeft() + QPointF(8, 8), r.bottomRight() - QPointF(8, 8))
    p.drawLine(r.bottomLeft() + QPointF(8, -8), r.topRight() + QPointF(-8, 8))


for seconds in (3, 5, 10, 30):
    flag("flags/%dsek.jpg" % seconds, penalty(seconds))
flag("flags/start.jpg", start)
flag("flags/wrongstart.jpg", wrong_start)


# Small action icons, drawn on 64 x 64.
def arrow(path, direction, colour):
    image, p = canvas(64, 64)
    shape = QPolygonF([QPointF(32, 6), QPointF(58, 32), QPointF(42, 32), QPointF(42, 58),
                       QPointF(22, 58), QPointF(22, 32), QPointF(6, 32)])
    p.translate(32, 32)
    p.rotate(direction)
    p.translate(-32, -32)
    gradient = QLinearGradient(0, 0, 64, 64)
    gradient.setColorAt(0, colour.lighter(140))
    gradient.setColorAt(1, colour)
    p.setPen(QPen(colour.darker(160), 2.5, Qt.SolidLine, Qt.RoundCap, Qt.RoundJoin))
    p.setBrush(QBrush(gradient))
    p.drawPolygon(shape)
    save(image, p, path)


arrow("icons/up.png", 0, QColor(40, 140, 60))
arrow("icons/down.png", 180, QColor(40, 140, 60))
arrow("pictures/arrowRight.png", 90, QColor(30, 110, 200))


def minus(path):
    image, p = canvas(64, 64)
    p.setPen(QPen(QColor(150, 20, 20), 2.5))
    p.setBrush(QColor(220, 40, 40))
    p.drawRoundedRect(QRectF(8, 24, 48, 16), 5, 5)
    save(image, p, path)


minus("pictures/minus.png")


def email(path):
    image, p = canvas(64, 64)
    body = QRectF(5, 14, 54, 38)
    p.setPen(QPen(QColor(70, 70, 90), 2.5, Qt.SolidLine, Qt.RoundCap, Qt.RoundJoin))
    p.setBrush(QColor(250, 246, 225))
    p.drawRect(body)
    p.setBrush(Qt.NoBrush)
    p.drawPolyline(QPolygonF([body.topLeft(), QPointF(32, 38), body.topRight()]))
    save(image, p, path)


email("icons/email.png")


def disk(path):
    image, p = canvas(64, 64)
    p.setPen(QPen(QColor(20, 40, 90), 2.5, Qt.SolidLine, Qt.RoundCap, Qt.RoundJoin))
    p.setBrush(QColor(50, 90, 180))
    body = QPainterPath()
    body.moveTo(6, 6)
    body.lineTo(50, 6)
    body.lineTo(58, 14)
    body.lineTo(58, 58)
    body.lineTo(6, 58)
    body.closeSubpath()
    p.drawPath(body)
    p.setBrush(QColor(235, 235, 235))
    p.drawRect(QRectF(16, 6, 30, 18))
    p.setBrush(QColor(50, 90, 180))
    p.drawRect(QRectF(36, 9, 6, 12))
    p.setBrush(QColor(250, 250, 250))
    p.drawRect(QRectF(14, 34, 36, 24))
    save(image, p, path)


disk("icons/save.png")


def printer(path):
    image, p = canvas(64, 64)
    p.setPen(QPen(QColor(50, 50, 50), 2.5, Qt.SolidLine, Qt.RoundCap, Qt.RoundJoin))
    p.setBrush(QColor(255, 255, 255))
    p.drawRect(QRectF(18, 6, 28, 20))
    p.setBrush(QColor(120, 125, 135))
    p.drawRoundedRect(QRectF(6, 22, 52, 24), 5, 5)
    p.setBrush(QColor(255, 255, 255))
    p.drawRect(QRectF(18, 38, 28, 20))
    p.setPen(QPen(QColor(120, 120, 120), 2))
    for y in (45, 51):
        p.drawLine(QPointF(22, y), QPointF(42, y))
    p.setPen(Qt.NoPen)
    p.setBrush(QColor(60, 220, 90))
    p.drawEllipse(QPointF(50, 30), 3, 3)
    save(image, p, path)


printer("pictures/print.png")


def warning_sign(path):
    image, p = canvas(64, 64)
    p.setPen(QPen(QColor(120, 80, 0), 3, Qt.SolidLine, Qt.RoundCap, Qt.RoundJoin))
    p.setBrush(QColor(255, 200, 0))
    p.drawPolygon(QPolygonF([QPointF(32, 5), QPointF(60, 56), QPointF(4, 56)]))
    p.setPen(QPen(QColor(30, 30, 30), 6, Qt.SolidLine, Qt.RoundCap))
    p.drawLine(QPointF(32, 22), QPointF(32, 40))
    p.drawPoint(QPointF(32, 49))
    save(image, p, path)


warning_sign("pictures/Warning.png")


def person_minus(path):
    image, p = canvas(64, 64)
    p.setPen(QPen(QColor(40, 60, 90), 2))
    p.setBrush(QColor(110, 150, 200))
    p.drawEllipse(QPointF(26, 18), 11, 11)
    body = QPainterPath()
    body.moveTo(6, 58)
    body.cubicTo(6, 34, 46, 34, 46, 58)
    body.closeSubpath()
    p.drawPath(body)
    p.setPen(QPen(QColor(150, 20, 20), 2))
    p.setBrush(QColor(220, 40, 40))
    p.drawRoundedRect(QRectF(38, 40, 24, 9), 3, 3)
    save(image, p, path)


person_minus("pictures/removedriver.png")


# Wide pictures of the upload buttons: our own word marks in a plain font.
def wordmark(path, w, h, text, background, foreground, mark):
    image, p = canvas(w, h)
    p.setPen(Qt.NoPen)
    p.setBrush(background)
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), h * 0.25, h * 0.25)
    # A stylised lap: a loop with a start line, drawn left of the word.
    p.setPen(QPen(mark, h * 0.09))
    p.setBrush(Qt.NoBrush)
    loop = QRectF(h * 0.2, h * 0.22, h * 1.2, h * 0.56)
    p.drawRoundedRect(loop, h * 0.28, h * 0.28)
    p.drawLine(QPointF(loop.center().x(), loop.top() - h * 0.1), QPointF(loop.center().x(), loop.top() + h * 0.12))
    font = QFont("DejaVu Sans", 10, QFont.Bold)
    font.setPixelSize(int(h * 0.62))
    p.setFont(font)
    p.setPen(foreground)
    p.drawText(QRectF(h * 1.6, 0, w - h * 1.8, h), Qt.AlignLeft | Qt.AlignVCenter, text)
    save(image, p, path)


wordmark("pictures/Lapwright.png", 512, 40, "Lapwright results", QColor(22, 52, 96), QColor(255, 255, 255),
         QColor(255, 200, 0))
wordmark("pictures/scorit.png", 256, 40, "Scorit", QColor(235, 235, 235), QColor(40, 40, 40), QColor(90, 90, 90))


# The vendor upload button keeps its text: its picture is a plain cloud with an upward arrow.
def cloud(path):
    image, p = canvas(64, 64)
    p.setPen(QPen(QColor(40, 90, 150), 2.5))
    p.setBrush(QColor(200, 225, 250))
    shape = QPainterPath()
    for part in (QRectF(6, 26, 24, 24), QRectF(16, 12, 30, 30), QRectF(34, 24, 24, 26)):
        circle = QPainterPath()
        circle.addEllipse(part)
        shape = shape.united(circle)
    base = QPainterPath()
    base.addRect(QRectF(18, 36, 28, 14))
    p.drawPath(shape.united(base))
    p.setPen(QPen(QColor(30, 110, 60), 4, Qt.SolidLine, Qt.RoundCap, Qt.RoundJoin))
    p.drawLine(QPointF(32, 56), QPointF(32, 30))
    p.drawPolyline(QPolygonF([QPointF(24, 38), QPointF(32, 30), QPointF(40, 38)]))
    save(image, p, path)


cloud("pictures/mylaps.png")
