#pragma once
// Recursive in-process lock that guards every shared object of the system.
// A validity word lets a lock in static storage be passed over (unlocked)
// before its constructor has run and after its destructor: log lines written
// while the process is ending still go out. Any thread may enter; only the
// holder leaves.

#include <atomic>

class CCriticalSection
{
public:
    explicit CCriticalSection(int unused = 0);
    // Not virtual: a static lock must stay callable outside its lifetime,
    // which a virtual table would not allow. Derived classes are never
    // deleted through a CCriticalSection pointer.
    ~CCriticalSection();

    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;

    // label: static text naming the caller; kept from the first entry of a holding.
    void Enter(const char* label);
    // label as for Enter; none leaves the owner as it was.
    bool TryEnter(const char* label = nullptr);
    void Leave();

    // Snapshots, read without holding the lock.
    bool IsLocked() const;
    int GetCount() const;
    const char* GetOwner() const;

    bool IsValid() const;
    // Makes a never-initialised lock (zero-filled static storage) live;
    // false for a destroyed lock, which stays destroyed.
    bool Initialize();

private:
    void CreateSystemLock();

    std::atomic<unsigned int> m_validity;
    std::atomic<bool> m_locked;
    std::atomic<int> m_count;
    std::atomic<const char*> m_owner; // not owned: a static text
    // The platform's recursive mutex, kept opaque so that no platform header
    // leaks out of this class.
    alignas(16) unsigned char m_system[64];
};

// Holds a lock for the life of the object.
class CEnterScope
{
public:
    CEnterScope(CCriticalSection& lock, const char* label) : m_lock(lock) { m_lock.Enter(label); }
    ~CEnterScope() { m_lock.Leave(); }
    CEnterScope(const CEnterScope&) = delete;
    CEnterScope& operator=(const CEnterScope&) = delete;

private:
    CCriticalSection& m_lock;
};
