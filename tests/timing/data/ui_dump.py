# Reads a Qt Designer form with PyQt5's own uic loader and prints what it built, one fact a
# line, in the format of tests/timing/FormDumpKit.h:
#   window <class> <width>x<height> <title>
#   object <name> <class> <parent's name>
#   text|title|mask|echo|max|scaled|shape <name> <value>
#   item <combo> <index> <text>
#   cell <layout> <position> <widget, layout or hspacer/vspacer>
#   tab <index> <name>
# Run offscreen: QT_QPA_PLATFORM=offscreen python3 ui_dump.py form.ui
import sys

from PyQt5 import uic
from PyQt5.QtWidgets import (QApplication, QBoxLayout, QComboBox, QFormLayout, QFrame, QGridLayout,
                             QGroupBox, QLabel, QLayout, QLineEdit, QSizePolicy, QAbstractButton,
                             QWidget)
from PyQt5.QtCore import Qt


def class_name(obj):
    return obj.metaObject().className()


def spacer_kind(item):
    policy = item.sizePolicy()
    if policy.horizontalPolicy() & QSizePolicy.ExpandFlag:
        return 'hspacer'
    if policy.verticalPolicy() & QSizePolicy.ExpandFlag:
        return 'vspacer'
    return 'spacer'


def item_name(item):
    if item.widget() is not None:
        return item.widget().objectName()
    if item.layout() is not None:
        return item.layout().objectName()
    if item.spacerItem() is not None:
        return spacer_kind(item.spacerItem())
    return '?'


def cells(layout, out):
    for i in range(layout.count()):
        item = layout.itemAt(i)
        if isinstance(layout, QGridLayout):
            row, column, rows, columns = layout.getItemPosition(i)
            position = '%d,%d,%d,%d' % (row, column, rows, columns)
        elif isinstance(layout, QFormLayout):
            row, role = layout.getItemPosition(i)
            position = '%d,%s' % (row, {QFormLayout.LabelRole: 'label', QFormLayout.FieldRole: 'field',
                                        QFormLayout.SpanningRole: 'span'}[role])
        else:
            position = str(i)
        out.append('cell %s %s %s' % (layout.objectName(), position, item_name(item)))


def main():
    app = QApplication(sys.argv[:1])
    form = uic.loadUi(sys.argv[1])
    out = ['window %s %dx%d %s' % (class_name(form), form.width(), form.height(), form.windowTitle())]
    for obj in form.findChildren(QWidget) + form.findChildren(QLayout):
        name = obj.objectName()
        if not name:
            continue
        parent = obj.parent()
        out.append('object %s %s %s' % (name, class_name(obj), parent.objectName() if parent else '-'))
        if isinstance(obj, QLayout):
            cells(obj, out)
            continue
        if isinstance(obj, (QLabel, QAbstractButton, QLineEdit)):
            out.append('text %s %s' % (name, obj.text()))
        if isinstance(obj, QGroupBox):
            out.append('title %s %s' % (name, obj.title()))
        if isinstance(obj, QLineEdit):
            out.append('mask %s %s' % (name, obj.inputMask()))
            out.append('echo %s %d' % (name, int(obj.echoMode())))
        if isinstance(obj, QLabel):
            out.append('scaled %s %d' % (name, int(obj.hasScaledContents())))
        if class_name(obj) == 'QFrame':
            out.append('shape %s %d' % (name, int(obj.frameShape())))
        if isinstance(obj, QComboBox):
            for i in range(obj.count()):
                out.append('item %s %d %s' % (name, i, obj.itemText(i)))
        size = obj.maximumSize()
        if size.width() < 16777215 or size.height() < 16777215:
            out.append('max %s %dx%d' % (name, size.width(), size.height()))
    # The focus chain, which runs from the window round to it again.
    chain, w = [], form.nextInFocusChain()
    while w is not form and len(chain) < 500:
        if w.focusPolicy() & Qt.TabFocus:
            chain.append(w.objectName())
        w = w.nextInFocusChain()
    out += ['tab %d %s' % (i, name) for i, name in enumerate(chain)]
    sys.stdout.write(''.join(line + '\n' for line in out))


main()
