#include "common/widgets/CScriptEditor.h"

#include "common/script/CElementNode.h"
#include "common/widgets/Highlighter.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGridLayout>
#include <QPainter>
#include <QTextBlock>

namespace
{
bool g_showingDebugPosition = false;

// "Courier" where it exists, else the system's fixed-pitch family: the editor stays fixed-pitch.
QFont ScriptFont()
{
    QFont font(QStringLiteral("Courier"));
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(14);
    if (!QFontInfo(font).fixedPitch())
    {
        font.setFamily(QFontDatabase::systemFont(QFontDatabase::FixedFont).family());
        font.setFixedPitch(true);
    }
    return font;
}
} // namespace

bool CodeEditor::isShowingDebugPosition()
{
    return g_showingDebugPosition;
}

void CodeEditor::setShowingDebugPosition(bool on)
{
    g_showingDebugPosition = on;
}

CodeEditor::CodeEditor(QWidget* parent) : QPlainTextEdit(parent)
{
    lineNumberArea = new LineNumberArea(this);
    connect(this, &CodeEditor::blockCountChanged, this, &CodeEditor::updateLineNumberAreaWidth);
    connect(this, &CodeEditor::updateRequest, this, &CodeEditor::updateLineNumberArea);
    connect(this, &CodeEditor::cursorPositionChanged, this, &CodeEditor::highlightCurrentLine);
    updateLineNumberAreaWidth(0);
    highlightCurrentLine();
}

int CodeEditor::lineNumberAreaWidth()
{
    int lines = qMax(1, blockCount());
    int digits = 1;
    while (lines >= 10)
    {
        lines /= 10;
        ++digits;
    }
    return (digits + 1) * fontMetrics().horizontalAdvance(QLatin1Char('9')) + 3;
}

void CodeEditor::updateLineNumberAreaWidth(int)
{
    setViewportMargins(lineNumberAreaWidth(), 0, 0, 0);
}

void CodeEditor::updateLineNumberArea(QRect rect, int dy)
{
    if (dy)
        lineNumberArea->scroll(0, dy);
    else
        lineNumberArea->update(0, rect.y(), lineNumberAreaWidth(), rect.height());
    if (rect.contains(viewport()->rect()))
        updateLineNumberAreaWidth(0);
}

void CodeEditor::resizeEvent(QResizeEvent* event)
{
    QPlainTextEdit::resizeEvent(event);
    const QRect area = contentsRect();
    lineNumberArea->setGeometry(QRect(area.left(), area.top(), lineNumberAreaWidth(), area.height()));
}

void CodeEditor::highlightCurrentLine()
{
    QList<QTextEdit::ExtraSelection> extraSelections;
    if (!isReadOnly())
    {
        QTextEdit::ExtraSelection selection;
        const QColor lineColor =
            g_showingDebugPosition ? QColor(Qt::lightGray) : QColor(Qt::yellow).lighter(160);
        selection.format.setBackground(lineColor);
        selection.format.setProperty(QTextFormat::FullWidthSelection, true);
        selection.cursor = textCursor();
        selection.cursor.clearSelection();
        extraSelections.append(selection);
    }
    setExtraSelections(extraSelections);
}

void CodeEditor::lineNumberAreaPaintEvent(QPaintEvent* event)
{
    QPainter painter(lineNumberArea);
    painter.fillRect(event->rect(), QColor(204, 204, 204));
    QTextBlock block = firstVisibleBlock();
    int blockNumber = block.blockNumber();
    int top = int(blockBoundingGeometry(block).translated(contentOffset()).top());
    int bottom = top + int(blockBoundingRect(block).height());
    while (block.isValid() && top <= event->rect().bottom())
    {
        if (block.isVisible() && bottom >= event->rect().top())
        {
            painter.setPen(Qt::black);
            painter.drawText(0, top, lineNumberAreaWidth(), fontMetrics().height(), Qt::AlignRight,
                             QString::number(blockNumber + 1));
        }
        block = block.next();
        top = bottom;
        bottom = top + int(blockBoundingRect(block).height());
        ++blockNumber;
    }
}

CScriptEditor::CScriptEditor(QWidget* parent) : QWidget(parent)
{
    const QFont font = ScriptFont();
    editor = new CodeEditor(this);
    editor->setFont(font);
    editor->setTabStopDistance(4 * QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')));
    highlighter = new Highlighter(editor->document());
    QGridLayout* layout = new QGridLayout();
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(editor);
    setLayout(layout);
}

void CScriptEditor::setPlainText(const QString& text)
{
    editor->setPlainText(text);
}

void CScriptEditor::insertPlainText(const QString& text)
{
    editor->insertPlainText(text);
}

QString CScriptEditor::toPlainText() const
{
    return editor->toPlainText();
}

void CScriptEditor::showDebugPosition(const CElementNode* node)
{
    QTextCursor cursor = editor->textCursor();
    if (node)
    {
        CodeEditor::setShowingDebugPosition(true);
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::Down, QTextCursor::MoveAnchor, int(node->row));
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, int(node->column));
        cursor.movePosition(QTextCursor::WordLeft, QTextCursor::KeepAnchor);
    }
    else
    {
        CodeEditor::setShowingDebugPosition(false);
        cursor.movePosition(QTextCursor::Start);
    }
    editor->setTextCursor(cursor);
    // The cursor may not move (already at the start): the line takes its colour in any case.
    QMetaObject::invokeMethod(editor, "highlightCurrentLine", Qt::DirectConnection);
}
