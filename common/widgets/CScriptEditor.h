#pragma once
// The script editing pane: CScriptEditor holds a CodeEditor (a plain-text editor with a
// line-number margin and a highlight of the cursor's line) and the Highlighter of the script
// language, and shows where a debugged script is paused. The widgets own their children; the
// highlighter belongs to the editor's document. GUI thread only.

#include <QPlainTextEdit>
#include <QSize>
#include <QWidget>

class CElementNode;
class CodeEditor;
class Highlighter;
class QPaintEvent;
class QResizeEvent;

class CodeEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit CodeEditor(QWidget* parent = nullptr);

    // Room for one digit more than the line count has, in the editor's own font.
    int lineNumberAreaWidth();
    void lineNumberAreaPaintEvent(QPaintEvent* event);

    // One flag for every editor: there is one debugger at a time.
    static bool isShowingDebugPosition();
    static void setShowingDebugPosition(bool on);

protected:
    void resizeEvent(QResizeEvent* event) override;

private slots:
    void updateLineNumberAreaWidth(int newBlockCount);
    void highlightCurrentLine();
    void updateLineNumberArea(QRect rect, int dy);

private:
    QWidget* lineNumberArea; // child of the editor
};

class LineNumberArea : public QWidget
{
public:
    explicit LineNumberArea(CodeEditor* editor) : QWidget(editor), codeEditor(editor) {}

    QSize sizeHint() const override { return QSize(codeEditor->lineNumberAreaWidth(), 0); }

protected:
    void paintEvent(QPaintEvent* event) override { codeEditor->lineNumberAreaPaintEvent(event); }

private:
    CodeEditor* codeEditor; // not owned: the parent
};

class CScriptEditor : public QWidget
{
    Q_OBJECT

public:
    explicit CScriptEditor(QWidget* parent = nullptr);

    void setPlainText(const QString& text);
    void insertPlainText(const QString& text);
    QString toPlainText() const;
    // Selects the word that ends at the statement's row and column and greys the line; null
    // puts the cursor at the start and the line highlight back to its editing colour.
    void showDebugPosition(const CElementNode* node);

    CodeEditor* codeEditor() const { return editor; }

private:
    CodeEditor* editor;       // child of this widget, in its layout
    Highlighter* highlighter; // owned by the editor's document
};
