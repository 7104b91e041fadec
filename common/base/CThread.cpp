#include "common/base/CThread.h"

#include "common/base/CLogger.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cxxabi.h>
#include <exception>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

static_assert(sizeof(pthread_t) <= sizeof(long long), "a pthread id must fit the handle");

namespace
{
// Waits until done() holds: a thread begins or ends within microseconds, so the first looks
// come at once (yielding the core), then every 50 µs for the first 10 ms, then every step ms.
template <class F> void WaitBriefly(F done, int stepMs)
{
    for (int i = 0; i < 200 && !done(); ++i)
        sched_yield();
    for (int i = 0; i < 200 && !done(); ++i)
    {
        struct timespec pause = {0, 50 * 1000};
        nanosleep(&pause, nullptr);
    }
    while (!done())
        CThread::SleepMs(stepMs);
}

const unsigned long long kGuard1 = 0x12345678ULL;
const unsigned long long kGuard2 = 0x87654321ULL;

std::atomic<int> g_threadCount(0);

// 65535 added until the size passes 1023999: 1048560 bytes.
unsigned int StackSizeRule()
{
    unsigned int size = 0;
    while (size <= 1023999)
        size += 65535;
    return size;
}

CString Decimal(long long value)
{
    char text[24];
    snprintf(text, sizeof text, "%lld", value);
    return CString(text);
}

CString HandleText(long long handle)
{
    char text[24];
    snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(handle));
    return CString(text);
}

void SleepMs(int ms)
{
    usleep(static_cast<useconds_t>(ms) * 1000);
}

} // namespace

CThread::CThread(const CString& name)
    : m_startOptionFlag(false), m_startOption1(0), m_startOption2(0), m_guard1(kGuard1),
      m_handle(-1), m_stackSize(StackSizeRule()), m_name(name), m_running(false),
      m_stopRequested(false), m_started(false), m_entryLeft(true),
      m_stopEvent(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), m_guard2(kGuard2)
{
    ++g_threadCount;
}

CThread::~CThread()
{
    Stop();
    if (!Validate())
    {
        LogGlobalError("~CThread() validation failed!");
    }
    if (m_stopEvent >= 0)
        close(m_stopEvent);
    --g_threadCount;
}

void CThread::LogLine(const CString& text) const
{
    LogGlobalLine(m_name + text);
}

bool CThread::Validate() const
{
    if (m_guard1 == kGuard1 && m_guard2 == kGuard2)
        return true;
    LogGlobalError("Thread validation error!");
    return false;
}

int CThread::GetThreadCount()
{
    return g_threadCount.load();
}

void CThread::SetStartOptions(bool flag, int option1, int option2)
{
    m_startOptionFlag = flag;
    m_startOption1 = option1;
    m_startOption2 = option2;
}

bool CThread::Start(bool wait)
{
    CLogger logger("Start", m_name + ", wait=" + (wait ? "true" : "false"));
    if (!Validate())
        return false;
    if (m_running)
    {
        logger.Log("Thread already running");
        return true;
    }
    Stop();
    m_started = false;
    m_entryLeft = false;

    bool created = false;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) == 0)
    {
        pthread_attr_setstacksize(&attr, m_stackSize);
        pthread_t thread;
        created = pthread_create(&thread, &attr, &CThread::Entry, this) == 0;
        pthread_attr_destroy(&attr);
        if (created)
            m_handle = static_cast<long long>(thread);
    }

    bool started = false;
    if (created)
    {
        LogLine(": New thread handle=" + HandleText(m_handle));
        if (wait)
        {
            // A new thread begins within microseconds: look every millisecond, so a caller that
            // starts one thread after another (the accept loop of a server) is not held back,
            // and give up after 100 s.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(100);
            WaitBriefly([&] { return m_started || std::chrono::steady_clock::now() >= until; }, 1);
        }
        started = m_started;
    }
    else
    {
        // No thread, so nothing to join later.
        m_entryLeft = true;
        logger.LogError("Failed to create thread?");
    }

    bool valid = Validate();
    return logger.Return(valid && created && (!wait || started), CString());
}

void* CThread::Entry(void* self)
{
    CThread* thread = static_cast<CThread*>(self);
    if (!thread->Validate())
    {
        thread->m_entryLeft = true;
        return nullptr;
    }
    thread->LogLine(": Running (" + HandleText(static_cast<long long>(pthread_self())) + ")...");

    // A stop asked for before the body starts is forgotten; the event is
    // drained after the flag, so a readable event always means a request.
    thread->m_stopRequested = false;
    unsigned long long drained = 0;
    if (thread->m_stopEvent >= 0 && read(thread->m_stopEvent, &drained, sizeof drained) < 0)
    {
        // EAGAIN: nothing was pending.
    }
    thread->m_running = true;
    thread->m_started = true;

    CString failure;
    bool failed = false;
    try
    {
        thread->run();
    }
    catch (abi::__forced_unwind&)
    {
        // Thread cancellation must unwind to its end.
        thread->m_running = false;
        thread->m_entryLeft = true;
        throw;
    }
    catch (int code)
    {
        failed = true;
        failure = Decimal(code);
    }
    catch (const std::exception& e)
    {
        failed = true;
        failure = CString(e.what());
    }
    catch (...)
    {
        failed = true;
        failure = CString("(unknown)");
    }
    if (failed)
    {
        LogGlobalError("Exception " + failure);
    }
    thread->m_running = false;
    // The owner joins before it destroys the object, so this last store is safe.
    thread->m_entryLeft = true;
    return nullptr;
}

bool CThread::Stop()
{
    Validate();
    // A thread created but not yet in its body is let in first, so that the
    // stop below reaches it instead of the join waiting on a fresh body.
    if (m_handle != -1)
    {
        WaitBriefly([&] { return m_started || m_entryLeft; }, 1);
    }
    if (m_running)
    {
        LogLine(": Waiting to stop (" + HandleText(m_handle) + ")");
        RequestStop();
        WaitBriefly([&] { return !m_running; }, 10);
    }
    if (m_handle != -1)
    {
        LogLine(": Join (" + HandleText(m_handle) + ")...");
        pthread_join(static_cast<pthread_t>(m_handle), nullptr);
    }
    m_handle = -1;
    return true;
}

bool CThread::RequestStop()
{
    bool valid = Validate();
    m_stopRequested = true;
    if (m_stopEvent >= 0)
    {
        unsigned long long one = 1;
        if (write(m_stopEvent, &one, sizeof one) < 0)
        {
            // The counter cannot overflow from ones; nothing to do.
        }
    }
    return valid;
}

void CThread::SleepMs(unsigned ms)
{
    timespec pause = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR)
    {
    }
}

bool CThread::KeepRunning()
{
    Validate();
    return !m_stopRequested;
}

bool CThread::IsRunning()
{
    Validate();
    return m_running;
}

bool CThread::WaitForStop(int ms)
{
    if (m_stopRequested)
        return true;
    if (m_stopEvent < 0)
    {
        SleepMs(ms);
        return m_stopRequested;
    }
    struct pollfd p = {m_stopEvent, POLLIN, 0};
    while (poll(&p, 1, ms) < 0 && errno == EINTR)
    {
    }
    return m_stopRequested;
}
