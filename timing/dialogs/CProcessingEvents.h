#pragma once
// Progress windows of long work on the GUI thread: CProcessingEvents while the event pump works
// off a backlog of decoder events, CPleaseWait while the program starts or imports. Each step
// lets the GUI process pending events. Each owns its form; GUI thread only.

#include <QDialog>
#include <QElapsedTimer>
#include <QString>

#include <memory>

namespace Ui
{
class CProcessingEvents;
class CPleaseWait;
} // namespace Ui
class QProgressBar;
class QLabel;

class CProcessingEvents : public QDialog
{
    Q_OBJECT
public:
    explicit CProcessingEvents(QWidget* parent = nullptr);
    ~CProcessingEvents() override;

    // The bar's maximum, then its value; then pending events are processed.
    void setProgress(int value, int maximum);

    QProgressBar* progressBar() const;

private:
    Ui::CProcessingEvents* ui;
};

// The pump's use of CProcessingEvents in one pass: the window opens once more than 20 events
// wait and shows how many of the backlog are done. Owns the window it opens.
class CEventBacklogProgress
{
public:
    static const int kOpenAbove = 20;

    // parent: not owned, the pump's window; outlives this object.
    explicit CEventBacklogProgress(QWidget* parent);
    ~CEventBacklogProgress();

    CEventBacklogProgress(const CEventBacklogProgress&) = delete;
    CEventBacklogProgress& operator=(const CEventBacklogProgress&) = delete;

    // After each event taken from the queue (remote commands aside): the count still waiting.
    void EventTaken(int waiting);
    // The end of the pass: the window closes.
    void PassEnded();

    CProcessingEvents* window() const { return progress; }
    int maximum() const { return backlog; }

private:
    QWidget* parent; // not owned
    CProcessingEvents* progress;
    int backlog;
};

class CPleaseWait : public QDialog
{
    Q_OBJECT
public:
    // Modal and frameless; the bar runs up to maximum.
    CPleaseWait(QWidget* parent, int maximum);
    ~CPleaseWait() override;

    void setMaximum(int maximum);
    // The step counter and the bar become the value; pending events are processed.
    void setValue(int value);
    // Logs "[step/maximum] text" and shows the text; with step the bar takes the counter, the
    // counter advances and pending events are processed.
    void setInfoText(const QString& text, bool step);

    int stepCount() const { return steps; }
    QProgressBar* progressBar() const;
    QLabel* infoLabel() const;

private:
    int steps;
    Ui::CPleaseWait* ui;
};

// A long piece of work on the GUI thread in steps (documents printed, rows replayed, entries
// listed): a CPleaseWait with the text opens when the work has more than openAbove steps, and
// its bar follows the steps done, moved at most every hundredth of the work and every 50 ms
// (each move lets pending events run), and at the end. Owns the window.
class CWorkProgress
{
public:
    CWorkProgress(const QString& text, unsigned total, unsigned openAbove);
    ~CWorkProgress();

    CWorkProgress(const CWorkProgress&) = delete;
    CWorkProgress& operator=(const CWorkProgress&) = delete;

    // done of the total are done; pending events are processed when the bar moves.
    void Done(unsigned done);

    CPleaseWait* window() const { return wait.get(); }

private:
    std::unique_ptr<CPleaseWait> wait;
    QElapsedTimer sinceShown;
    unsigned total;
    unsigned every;
    unsigned shown;
};
