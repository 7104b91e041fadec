#include "common/widgets/CScriptDebugger.h"

#include "common/base/CCriticalSection.h"
#include "common/base/CLogger.h"
#include "common/base/CRWLock.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"

#include "ui_CScriptDebugger.h"

#include <QDialog>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QTableWidget>
#include <QTimer>

#include <chrono>
#include <thread>

namespace
{
// Log lines waiting for the debug view. Every thread that logs adds to them while a debugger
// exists; the debuggers' ticks empty them.
struct SPendingLines
{
    CCriticalSection lock;
    QStringList lines;
    int dropped = 0;   // lines dropped since the last tick, the oldest first
    int debuggers = 0; // debuggers alive: the last one takes the collector off the logger
};

SPendingLines& Pending()
{
    static SPendingLines* pending = new SPendingLines(); // outlives every thread that logs
    return *pending;
}

const QByteArray kLineBreak("\\n");

typedef CAvlThreadSafeTree<CElement, CVariant>::Node SVariableNode;

// Left subtree, right subtree, node; under the map's read lock.
void AddVariables(const SVariableNode* node, const QString& prefix, QTableWidget* table)
{
    if (!node)
        return;
    AddVariables(node->left, prefix, table);
    AddVariables(node->right, prefix, table);
    const int row = table->rowCount();
    table->insertRow(row);
    table->setItem(row, 0, new QTableWidgetItem(prefix + toQString(node->key.toString(false))));
    table->setItem(row, 1, new QTableWidgetItem(toQString(node->value.toString())));
}
} // namespace

const int CScriptDebugger::kMaxPendingLines = 10000;

CScriptDebugger::SStepState& CScriptDebugger::stepState()
{
    static SStepState state;
    return state;
}

CScriptDebugger::CScriptDebugger(QWidget* parent)
    : QWidget(parent), worker(new CScriptThread()), form(new Ui::CScriptDebugger), timer(nullptr),
      wasRunning(false), lastRow(0), lastColumn(0)
{
    form->setupUi(this);
    setupTable(form->variables, tr("Variable"), tr("Value"));
    setupTable(form->callStack, tr("Depth"), tr("Function"));
    form->insertBasic->addItems({"Select ...", "if(){}", "else {}", "for($i;$i<$n;$i++){}", "do {} while();",
                                 "while() {}", "switch() { case() {} default {} }", "return;", "exit;",
                                 "sleep($ms);"});
    {
        SPendingLines& pending = Pending();
        CEnterScope hold(pending.lock, "debugLogger");
        if (pending.debuggers++ == 0)
            SetLineCallback(&CScriptDebugger::collectLogLine);
    }
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &CScriptDebugger::update);
    timer->start(100);
}

CScriptDebugger::~CScriptDebugger()
{
    timer->stop();
    delete form;
    form = nullptr;
    stopWorker();
    worker.reset();
    SPendingLines& pending = Pending();
    CEnterScope hold(pending.lock, "debugLogger");
    if (--pending.debuggers == 0)
    {
        // Without a debugger nobody empties the list: collecting stops with the last one.
        SetLineCallback(nullptr);
        pending.lines.clear();
        pending.dropped = 0;
    }
}

void CScriptDebugger::stopWorker()
{
    stepState().stop.store(true);
    if (CScript* script = worker->GetScript())
    {
        script->Stop();
        worker->Stop();
    }
}

void CScriptDebugger::setScript(CScript* script)
{
    // A worker paused in the hook waits for a request: the stop request lets it go.
    stopWorker();
    worker.reset(new CScriptThread(script));
}

void CScriptDebugger::setText(const QString& text)
{
    form->codeeditor->setPlainText(text);
}

QString CScriptDebugger::text() const
{
    return form->codeeditor->toPlainText();
}

void CScriptDebugger::appendExtendedSnippets(const QStringList& snippets)
{
    form->insertExtended->addItems(snippets);
}

bool CScriptDebugger::isDebugging() const
{
    return form->stepOver->isEnabled() && form->stepInto->isEnabled();
}

QByteArray CScriptDebugger::readOutput()
{
    if (!worker->GetScript())
        return QByteArray();
    CByteArray bytes;
    worker->GetOutput().ReadAndClear(bytes, 0);
    return toQByteArray(bytes);
}

bool CScriptDebugger::loadEditorText()
{
    CScript* script = worker->GetScript();
    return script && script->Load(toCString(text()));
}

void CScriptDebugger::debugHook(CList<CScript::SStack*>* callStack, CScript::SFunction* frame,
                                CElementNode* node, int)
{
    SStepState& state = stepState();
    const unsigned depth = callStack ? callStack->GetCount() : 0;
    if (state.depth.load() == 0)
    {
        state.depth.store(depth);
        state.stepOver.store(false);
    }
    else if (state.stepOver.load())
    {
        // A statement of a call made from the statement stepped over.
        if (state.depth.load() < depth)
            return;
        state.stepOver.store(false);
    }
    state.call.store(frame);
    state.statement.store(node);
    state.stack.store(callStack);
    state.paused.store(true);
    while (!state.stepInto.load() && !state.stepOver.load() && !state.stop.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Paused goes first: a widget that still sees no request also sees that the run goes on.
    state.paused.store(false);
    state.call.store(nullptr);
    state.statement.store(nullptr);
    state.stack.store(nullptr);
    state.stepInto.store(false);
    state.depth.store(depth);
}

void CScriptDebugger::collectLogLine(const char* line)
{
    const QByteArray bytes(line);
    SPendingLines& pending = Pending();
    CEnterScope hold(pending.lock, "debugLogger");
    int from = 0;
    for (;;)
    {
        const int at = bytes.indexOf(kLineBreak, from);
        if (pending.lines.size() >= kMaxPendingLines)
        {
            pending.lines.removeFirst();
            ++pending.dropped;
        }
        pending.lines.append(QString::fromUtf8(bytes.mid(from, at < 0 ? -1 : at - from)));
        if (at < 0)
            break;
        from = at + kLineBreak.size();
    }
}

void CScriptDebugger::on_run_clicked()
{
    CScript* script = worker->GetScript();
    if (script)
        script->SetDebugCallback(nullptr);
    if (!loadEditorText())
        return;
    script->SetTrace(false);
    script->SetStep(false);
    form->outputViews->setCurrentWidget(form->tab);
    form->outputView->clear();
    form->debugView->clear();
    // Started and running when Start returns, so the next tick sees either the run or its end.
    worker->Start(true);
    wasRunning = true;
    form->run->setEnabled(false);
    form->debug->setEnabled(false);
    form->stop->setEnabled(true);
}

void CScriptDebugger::on_debug_clicked()
{
    CScript* script = worker->GetScript();
    if (script)
        script->SetDebugCallback(&CScriptDebugger::debugHook);
    SStepState& state = stepState();
    state.stop.store(false);
    state.depth.store(0);
    // Requests left from an earlier run would skip this run's first pause.
    state.stepInto.store(false);
    state.stepOver.store(false);
    if (!loadEditorText())
        return;
    form->outputViews->setCurrentWidget(form->tab_2);
    form->outputView->clear();
    form->debugView->clear();
    lastRow = 0;
    lastColumn = 0;
    script->SetTrace(true);
    script->SetStep(true);
    worker->Start(true);
    wasRunning = true;
    form->run->setEnabled(false);
    form->debug->setEnabled(false);
    form->stop->setEnabled(true);
    form->stepOver->setEnabled(true);
    form->stepInto->setEnabled(true);
}

void CScriptDebugger::on_stop_clicked()
{
    stopWorker();
}

void CScriptDebugger::on_stepOver_clicked()
{
    stepState().stepOver.store(true);
}

void CScriptDebugger::on_stepInto_clicked()
{
    stepState().stepInto.store(true);
}

void CScriptDebugger::on_insertBasic_currentIndexChanged(int index)
{
    if (index >= 1)
        form->codeeditor->insertPlainText(form->insertBasic->itemText(index));
}

void CScriptDebugger::on_insertExtended_currentIndexChanged(int index)
{
    if (index >= 1)
        form->codeeditor->insertPlainText(form->insertExtended->itemText(index));
}

void CScriptDebugger::on_load_clicked()
{
    const QString name = getOpenFileName(this, tr("Open File"), QString(), QStringLiteral("*.*"));
    if (name.isEmpty())
        return;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    setText(QString::fromUtf8(file.readAll()));
}

void CScriptDebugger::on_save_clicked()
{
    const QString name = getSaveFileName(this, tr("Save File"), QString(), QStringLiteral("*.*"));
    if (name.isEmpty())
        return;
    QFile file(name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text | QIODevice::Truncate))
        return;
    file.write(text().toUtf8());
}

void CScriptDebugger::update()
{
    const bool running = worker->IsRunning();
    if (running && !wasRunning)
    {
        wasRunning = true;
        form->run->setEnabled(false);
        form->debug->setEnabled(false);
        form->stop->setEnabled(true);
    }
    else if (!running && wasRunning)
    {
        wasRunning = false;
        form->run->setEnabled(true);
        form->debug->setEnabled(true);
        form->stop->setEnabled(false);
        form->stepOver->setEnabled(false);
        form->stepInto->setEnabled(false);
        form->codeeditor->showDebugPosition(nullptr);
        lastRow = 0;
        lastColumn = 0;
    }

    QStringList lines;
    int dropped = 0;
    {
        SPendingLines& pending = Pending();
        CEnterScope hold(pending.lock, "update");
        lines.swap(pending.lines);
        dropped = pending.dropped;
        pending.dropped = 0;
    }
    if (dropped)
        form->debugView->appendPlainText(tr("(%1 earlier log lines dropped)").arg(dropped));
    for (const QString& line : lines)
        form->debugView->appendPlainText(line);

    const QByteArray output = readOutput();
    if (!output.isEmpty())
    {
        int from = 0;
        for (;;)
        {
            const int at = output.indexOf(kLineBreak, from);
            lastLine = QString::fromUtf8(output.mid(from, at < 0 ? -1 : at - from));
            form->outputView->appendPlainText(lastLine);
            if (at < 0)
                break;
            from = at + kLineBreak.size();
        }
    }

    // Requests before paused: with none pending the paused worker waits for this thread, so
    // its call stack holds still while the tables are filled.
    SStepState& state = stepState();
    if (state.stepInto.load() || state.stepOver.load() || state.stop.load() || !state.paused.load())
        return;
    CElementNode* node = state.statement.load();
    if (!node || (int(node->row) == lastRow && int(node->column) == lastColumn))
        return;
    form->codeeditor->showDebugPosition(node);
    refillTables();
    lastRow = int(node->row);
    lastColumn = int(node->column);
}

void CScriptDebugger::refillTables()
{
    CList<CScript::SStack*>* stack = stepState().stack.load();
    if (!stack)
        return;
    form->callStack->setSortingEnabled(false);
    form->variables->setSortingEnabled(false);
    const unsigned count = stack->GetCount();
    form->callStack->setRowCount(int(count));
    form->variables->setRowCount(0);
    for (unsigned n = 0; n < count; ++n)
    {
        CScript::SStack* entry = (*stack)[count - 1 - n];
        const unsigned depth = count - n;
        const QString name = entry && entry->frame ? toQString(entry->frame->name) : QString();
        form->callStack->setItem(int(n), 0, new QTableWidgetItem(QString::number(depth)));
        form->callStack->setItem(int(n), 1, new QTableWidgetItem(name));
        if (!entry)
            continue;
        CAvlThreadSafeTree<CElement, CVariant>* variables =
            entry->frame && entry->frame->variables ? entry->frame->variables : &entry->variables;
        CRWLock::ReadScope scope(variables->GetLock());
        AddVariables(variables->GetRoot(), QString::number(depth) + "::" + name + "::", form->variables);
    }
    form->callStack->setSortingEnabled(true);
    form->variables->setSortingEnabled(true);
}

void CScriptDebugger::setupTable(QTableWidget* table, const QString& first, const QString& second)
{
    table->verticalHeader()->hide();
    table->setColumnCount(2);
    table->setHorizontalHeaderLabels({first, second});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setSortingEnabled(true);
    table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Interactive);
    table->setColumnWidth(0, 50);
}

void CScriptDebugger::keyPressEvent(QKeyEvent* event)
{
    switch (event->key())
    {
    case Qt::Key_F5:
        on_debug_clicked();
        return;
    case Qt::Key_F10:
        on_stepOver_clicked();
        return;
    case Qt::Key_F11:
        on_stepInto_clicked();
        return;
    case Qt::Key_F1:
    case Qt::Key_F2:
    case Qt::Key_F3:
    case Qt::Key_F4:
    case Qt::Key_F6:
    case Qt::Key_F7:
    case Qt::Key_F8:
    case Qt::Key_F9:
    case Qt::Key_F12:
        event->accept();
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

CDebugger::CDebugger(CScript* script, QWidget* parent) : window(new QDialog(parent))
{
    scriptDebugger = new CScriptDebugger(window);
    QGridLayout* layout = new QGridLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scriptDebugger);
    scriptDebugger->setScript(script);
}

CDebugger::~CDebugger()
{
    delete window;
}
