#pragma once
// Base of every worker thread: a derived class puts its loop into run(),
// which loops while KeepRunning() and returns soon after it turns false.
// The owner starts, stops and destroys the object from one thread; any thread
// may ask IsRunning or RequestStop. Derived destructors call Stop() first,
// before their own members go.
//
// Stopping is cooperative and has no time limit, so a body must notice a stop
// within a short time: every blocking call in it either has a time-out of a
// few hundred milliseconds at most, or waits on GetStopEvent() beside its own
// descriptor (poll/select: it turns readable when a stop is requested), or
// sleeps through WaitForStop(). A body stuck in a call without either keeps
// Stop(), and with it the program's close, waiting.

#include "common/base/CString.h"

#include <atomic>

class CThread
{
public:
    explicit CThread(const CString& name);
    virtual ~CThread();

    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // With wait, returns once the body has begun (at most 100 s). True on a
    // thread that is already running.
    bool Start(bool wait);
    // Asks the body to end and waits until it has, then joins. Always true.
    bool Stop();
    // Sets the stop request and returns at once.
    bool RequestStop();
    bool KeepRunning();
    bool IsRunning();
    bool Validate() const;
    static int GetThreadCount();
    // Kept for derived classes; nothing here reads them.
    void SetStartOptions(bool flag, int option1, int option2);

    // Readable while a stop is requested; for the body's poll/select sets.
    int GetStopEvent() const { return m_stopEvent; }
    // Sleeps the calling thread for ms, whatever signals come.
    static void SleepMs(unsigned ms);
    // Sleeps up to ms, ending early on a stop request; true when one came.
    bool WaitForStop(int ms);

    unsigned int GetStackSize() const { return m_stackSize; }
    // Takes effect at the next Start; for bodies that recurse deeply (the script evaluator).
    void SetStackSize(unsigned int bytes) { m_stackSize = bytes; }
    // The thread's handle (its pthread id); -1 without a thread.
    long long GetHandle() const { return m_handle; }
    const CString& GetName() const { return m_name; }

protected:
    virtual void run() = 0;

    bool m_startOptionFlag;
    int m_startOption1;
    int m_startOption2;

private:
    static void* Entry(void* self);
    void LogLine(const CString& text) const;

    unsigned long long m_guard1;
    long long m_handle;
    unsigned int m_stackSize;
    CString m_name;
    std::atomic<bool> m_running;
    std::atomic<bool> m_stopRequested;
    std::atomic<bool> m_started;
    std::atomic<bool> m_entryLeft; // the entry has returned or is about to
    int m_stopEvent;               // eventfd, counter non-zero while a stop is requested
    unsigned long long m_guard2;
};
