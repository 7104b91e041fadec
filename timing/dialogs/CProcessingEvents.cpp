/*
 * Shows progress while long work holds the GUI thread, by moving a bar and then running the Qt
 * event loop once so that the windows repaint. Two plain dialogs wrap the forms, and two helper
 * classes decide when a dialog opens, how far its bar stands and when it goes away. Small jobs
 * never open a window, and the helpers then do nothing on later calls. Because pending events run
 * inside these calls, other handlers can execute in the middle of the caller's work.
 */
#include "timing/dialogs/CProcessingEvents.h"

#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/base/CVariant.h"
#include "common/widgets/QtConvert.h"

#include "ui_CPleaseWait.h"
#include "ui_CProcessingEvents.h"

#include <QCoreApplication>

CProcessingEvents::CProcessingEvents(QWidget* parent) : QDialog(parent), ui(new Ui::CProcessingEvents)
{
    ui->setupUi(this);
}

CProcessingEvents::~CProcessingEvents()
{
    delete ui;
}

void CProcessingEvents::setProgress(int value, int maximum)
{
    ui->progressBar->setMaximum(maximum);
    ui->progressBar->setValue(value);
    QCoreApplication::processEvents();
}

QProgressBar* CProcessingEvents::progressBar() const
{
    return ui->progressBar;
}

CEventBacklogProgress::CEventBacklogProgress(QWidget* parent_)
    : parent(parent_), progress(nullptr), backlog(0)
{
}

CEventBacklogProgress::~CEventBacklogProgress()
{
    PassEnded();
}

void CEventBacklogProgress::EventTaken(int waiting)
{
    if (!progress)
    {
        // With 20 waiting no window appears; with 21 it opens at 0 of 21.
        if (waiting <= kOpenAbove)
            return;
        progress = new CProcessingEvents(parent);
        progress->setWindowFlags(Qt::Window | Qt::WindowTitleHint);
        progress->show();
        backlog = waiting;
        progress->setProgress(0, backlog);
        return;
    }
    // A backlog that grows while worked off raises the maximum.
    if (waiting > backlog)
        backlog = waiting;
    // With a backlog of 21 and 15 still waiting the bar stands at 6 of 21.
    progress->setProgress(backlog - waiting, backlog);
}

// Also called by the destructor. Clearing the pointer makes a second call harmless and lets a
// later backlog open a new window.
void CEventBacklogProgress::PassEnded()
{
    if (!progress)
        return;
    progress->close();
    delete progress;
    progress = nullptr;
    backlog = 0;
}

CPleaseWait::CPleaseWait(QWidget* parent, int maximum) : QDialog(parent), steps(0), ui(new Ui::CPleaseWait)
{
    ui->setupUi(this);
    setModal(true);
    setWindowFlags(Qt::FramelessWindowHint);
    ui->progressBar->setMaximum(maximum);
}

CPleaseWait::~CPleaseWait()
{
    delete ui;
}

void CPleaseWait::setMaximum(int maximum)
{
    ui->progressBar->setMaximum(maximum);
}

void CPleaseWait::setValue(int value)
{
    steps = value;
    ui->progressBar->setValue(value);
    QCoreApplication::processEvents();
}

void CPleaseWait::setInfoText(const QString& text, bool step)
{
    if (CLogger* logger = GetGlobalLogger())
        logger->Log(CString("[%/%] %").Arg(CVariant(steps), CVariant(ui->progressBar->maximum()),
                                           CVariant(toCString(text))));
    ui->infotext->setText(text);
    if (!step)
        return;
    // The bar gets the counter before it advances, so the first step after a reset shows 0.
    ui->progressBar->setValue(steps);
    ++steps;
    QCoreApplication::processEvents();
}

QProgressBar* CPleaseWait::progressBar() const
{
    return ui->progressBar;
}

QLabel* CPleaseWait::infoLabel() const
{
    return ui->infotext;
}

CWorkProgress::CWorkProgress(const QString& text, unsigned total_, unsigned openAbove)
    : total(total_), every(total_ / 100 != 0 ? total_ / 100 : 1), shown(0)
{
    if (total <= openAbove)
        return;
    wait.reset(new CPleaseWait(nullptr, static_cast<int>(total)));
    wait->show();
    wait->setInfoText(text, false);
    wait->setValue(0);
    sinceShown.start();
}

CWorkProgress::~CWorkProgress()
{
    if (wait)
        wait->close();
}

void CWorkProgress::Done(unsigned done)
{
    if (!wait)
        return;
    // The last step always passes, so the bar reaches its end. Otherwise both limits must be met:
    // with 1000 steps and 100 shown, 110 moves the bar once 50 ms have gone by. The difference is
    // unsigned, so done must not fall below the value last shown.
    if (done != total && (done - shown < every || sinceShown.elapsed() < 50))
        return;
    shown = done;
    sinceShown.restart();
    wait->setValue(static_cast<int>(done));
}
