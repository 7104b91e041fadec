#include "common/base/CCriticalSection.h"

#include <pthread.h>
#include <sched.h>

#include <new>

namespace
{
const unsigned int kLive = 0x12345678u;
const unsigned int kDestroyed = 0x87654321u;
// Transient word while Initialize creates the system lock; not valid.
const unsigned int kCreating = 0x00000001u;

static_assert(sizeof(pthread_mutex_t) <= 64, "system lock storage too small");
static_assert(alignof(pthread_mutex_t) <= 16, "system lock storage misaligned");

pthread_mutex_t* SystemLock(unsigned char* storage)
{
    return std::launder(reinterpret_cast<pthread_mutex_t*>(storage));
}
} // namespace

CCriticalSection::CCriticalSection(int)
    : m_validity(0), m_locked(false), m_count(0), m_owner(nullptr), m_system{}
{
    CreateSystemLock();
    m_validity.store(kLive);
}

CCriticalSection::~CCriticalSection()
{
    if (m_validity.load() != kLive)
        return;
    pthread_mutex_t* lock = SystemLock(m_system);
    // Release what the destroying thread still holds, so the system lock is
    // destroyed free. A holding of another thread is misuse; it is left alone.
    if (m_locked.load(std::memory_order_relaxed) && pthread_mutex_trylock(lock) == 0)
    {
        int count = m_count.load(std::memory_order_relaxed);
        m_count.store(0, std::memory_order_relaxed);
        m_locked.store(false, std::memory_order_relaxed);
        for (int i = 0; i <= count; ++i)
            pthread_mutex_unlock(lock);
    }
    m_validity.store(kDestroyed);
    pthread_mutex_destroy(lock);
}

void CCriticalSection::CreateSystemLock()
{
    // The static initialiser makes the same recursive lock as pthread_mutex_init with a recursive
    // attribute, without the attribute object's set-up and tear-down: every list has a lock, and
    // tables build hundreds of thousands of lists.
    new (m_system) pthread_mutex_t(PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP);
}

void CCriticalSection::Enter(const char* label)
{
    if (m_validity.load() != kLive)
        return;
    pthread_mutex_lock(SystemLock(m_system));
    if (!m_locked.load(std::memory_order_relaxed))
    {
        m_locked.store(true, std::memory_order_relaxed);
        m_owner.store(label, std::memory_order_relaxed);
    }
    // Only the holder changes the count, so a plain increment will do; it stays atomic for the
    // snapshots other threads read.
    m_count.store(m_count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

bool CCriticalSection::TryEnter(const char* label)
{
    if (m_validity.load() != kLive)
        return false;
    if (pthread_mutex_trylock(SystemLock(m_system)) != 0)
        return false;
    if (label && !m_locked.load(std::memory_order_relaxed))
        m_owner.store(label, std::memory_order_relaxed);
    m_locked.store(true, std::memory_order_relaxed);
    m_count.store(m_count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    return true;
}

void CCriticalSection::Leave()
{
    if (m_validity.load() != kLive)
        return;
    // A Leave without a matching entry would drive the count negative.
    const int count = m_count.load(std::memory_order_relaxed);
    if (count <= 0)
        return;
    m_count.store(count - 1, std::memory_order_relaxed);
    if (count == 1)
        m_locked.store(false, std::memory_order_relaxed);
    pthread_mutex_unlock(SystemLock(m_system));
}

bool CCriticalSection::IsLocked() const
{
    return IsValid() && m_locked.load(std::memory_order_relaxed);
}

int CCriticalSection::GetCount() const
{
    return m_count.load(std::memory_order_relaxed);
}

const char* CCriticalSection::GetOwner() const
{
    return m_owner.load(std::memory_order_relaxed);
}

bool CCriticalSection::IsValid() const
{
    return m_validity.load() == kLive;
}

bool CCriticalSection::Initialize()
{
    // Two threads may meet here on a lazily used static lock: one creates the
    // system lock while the other waits for the live value.
    unsigned int validity = m_validity.load();
    for (;;)
    {
        if (validity == kLive)
            return true;
        if (validity == kDestroyed)
            return false;
        if (validity != kCreating && m_validity.compare_exchange_weak(validity, kCreating))
            break;
        if (validity == kCreating)
        {
            sched_yield();
            validity = m_validity.load();
        }
    }
    m_locked.store(false);
    m_count.store(0);
    m_owner.store(nullptr);
    CreateSystemLock();
    m_validity.store(kLive);
    return true;
}
