#pragma once
// The script console: edits a script, runs it on its own worker thread straight through or one
// statement at a time, and shows its output, the log lines, the call stack and the variables
// of a paused run. Owns the worker and the script it holds. The widget belongs to the GUI
// thread; the debug hook runs on the worker and meets the widget only in the step state.
// CDebugger is the dialog that holds one for the main window.

#include "common/script/CScript.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <memory>

class CElementNode;
class QDialog;
class QKeyEvent;
class QTableWidget;
class QTimer;
namespace Ui
{
class CScriptDebugger;
}

class CScriptDebugger : public QWidget
{
    Q_OBJECT

public:
    // Shared by the debug hook and the widgets; every field is read and written whole.
    struct SStepState
    {
        std::atomic<bool> paused{false};
        std::atomic<CScript::SFunction*> call{nullptr}; // not owned: published while paused
        std::atomic<CElementNode*> statement{nullptr};  // not owned: published while paused
        // Not owned: the paused script's call stack, published with the statement.
        std::atomic<CList<CScript::SStack*>*> stack{nullptr};
        // The call depth at the last pause; 0: none yet.
        std::atomic<unsigned> depth{0};
        std::atomic<bool> stepOver{false};
        std::atomic<bool> stepInto{false};
        std::atomic<bool> stop{false};
    };
    static SStepState& stepState();

    // The most log lines kept for the debug view between two ticks; older ones are dropped.
    static const int kMaxPendingLines;

    explicit CScriptDebugger(QWidget* parent = nullptr);
    ~CScriptDebugger() override;

    // Stops and deletes the script held, then holds this one (owned from now on).
    void setScript(CScript* script);
    void setText(const QString& text);
    QString text() const;
    void appendExtendedSnippets(const QStringList& snippets);
    bool isDebugging() const;
    QString lastOutputLine() const { return lastLine; }
    // Takes what the running script has written so far; empty without a script.
    QByteArray readOutput();
    // The editor's text as the held script's source; false without a script or when it does
    // not load.
    bool loadEditorText();

    // The hook a debug run puts on its interpreter: pauses before a statement as the step
    // state asks. Runs on the worker thread.
    static void debugHook(CList<CScript::SStack*>* callStack, CScript::SFunction* frame, CElementNode* node,
                          int depth);
    // Collects a log line for the debug view, split at each backslash-n; any thread.
    static void collectLogLine(const char* line);

public slots:
    void on_run_clicked();
    void on_stop_clicked();

private slots:
    void update();
    void on_load_clicked();
    void on_save_clicked();
    void on_debug_clicked();
    void on_stepOver_clicked();
    void on_stepInto_clicked();
    void on_insertBasic_currentIndexChanged(int index);
    void on_insertExtended_currentIndexChanged(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void stopWorker();
    void refillTables();
    static void setupTable(QTableWidget* table, const QString& first, const QString& second);

    std::unique_ptr<CScriptThread> worker; // holds the script
    QString lastLine;
    Ui::CScriptDebugger* form;
    QTimer* timer; // child of the widget
    bool wasRunning;
    int lastRow;
    int lastColumn;
};

class CDebugger
{
public:
    // The dialog and its debugger, which holds the given script (owned from now on).
    explicit CDebugger(CScript* script, QWidget* parent = nullptr);
    virtual ~CDebugger();

    QDialog* dialog() const { return window; }
    CScriptDebugger* debugger() const { return scriptDebugger; }

private:
    QDialog* window;                 // owned
    CScriptDebugger* scriptDebugger; // child of the dialog
};
