#pragma once
// Named inter-process lock, used at start-up to notice a second running
// instance. On Linux a lock file named after the mutex in a machine-wide
// folder, locked with flock: the kernel drops the lock when the holding
// process dies, so a crash never blocks the next start. The folder is
// $LAPWRIGHT_LOCK_DIR, else $XDG_RUNTIME_DIR, else /tmp.
// One owner thread at a time; not for sharing between threads of a process.

class CString;

class CMutex
{
public:
    // Any byte of the name's UTF-8 form outside [A-Za-z0-9._-] is written as
    // %XX in the file name, so the name can never reach outside the folder.
    explicit CMutex(const CString& name);
    // Releases the mutex and closes the lock file (the file itself stays).
    ~CMutex();

    CMutex(const CMutex&) = delete;
    CMutex& operator=(const CMutex&) = delete;

    // Waits at most 1000 ms for ownership; false on time-out or when the
    // lock file could not be opened. label: static text, kept on success.
    bool Lock(const char* label);
    // False when this mutex does not hold the lock.
    bool Unlock();

private:
    const char* m_owner; // not owned: a static text
    int m_handle;        // lock file descriptor, -1 when creation failed
    bool m_held;
};
