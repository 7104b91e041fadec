#include "common/base/CMutex.h"

#include "common/base/CString.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace
{
const long kWaitMs = 1000;
const long kPollMs = 10;

const char* LockFolder()
{
    const char* names[] = {"LAPWRIGHT_LOCK_DIR", "XDG_RUNTIME_DIR"};
    for (const char* name : names)
    {
        const char* value = std::getenv(name);
        if (value && *value)
            return value;
    }
    return "/tmp";
}

// Letters, digits, '.', '_' and '-' stay; every other byte becomes %XX, so
// distinct names stay distinct and none holds a path separator.
std::string LockFileName(const char* name)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string file;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(name ? name : ""); *p; ++p)
    {
        unsigned char c = *p;
        bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                     c == '.' || c == '_' || c == '-';
        if (plain)
        {
            file += static_cast<char>(c);
        }
        else
        {
            file += '%';
            file += hex[c >> 4];
            file += hex[c & 15];
        }
    }
    // The suffix also keeps "", "." and ".." from naming a folder.
    return file + ".lock";
}

// An existing lock file is opened without O_CREAT: in a sticky shared folder such as /tmp the
// kernel (fs.protected_regular, on by default) refuses O_CREAT on a file that another user owns,
// and a file left by another user's run would then look held for ever. A new file is made
// readable by everyone whatever the umask, so that every user can open, and lock, it later.
int OpenLockFile(const std::string& path)
{
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        int fd = open(path.c_str(), flags);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = open(path.c_str(), flags | O_CREAT | O_EXCL, 0644);
        if (fd >= 0)
        {
            fchmod(fd, 0644);
            return fd;
        }
        if (errno != EEXIST)
            return -1;
        // Another process created it in between: open that one.
    }
    return -1;
}

long long NowNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}
} // namespace

CMutex::CMutex(const CString& name) : m_owner(nullptr), m_handle(-1), m_held(false)
{
    std::string path = std::string(LockFolder()) + "/" + LockFileName(name.c_str());
    // Read-only is enough for flock and lets other users share the file;
    // O_NOFOLLOW keeps a planted symbolic link in /tmp from being followed.
    m_handle = OpenLockFile(path);
}

CMutex::~CMutex()
{
    if (m_handle < 0)
        return;
    Unlock();
    close(m_handle);
}

bool CMutex::Lock(const char* label)
{
    if (m_handle < 0)
        return false;
    long long deadline = NowNs() + kWaitMs * 1000000LL;
    for (;;)
    {
        if (flock(m_handle, LOCK_EX | LOCK_NB) == 0)
        {
            m_held = true;
            m_owner = label;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        long long left = deadline - NowNs();
        if (left <= 0)
            return false;
        long long nap = left < kPollMs * 1000000LL ? left : kPollMs * 1000000LL;
        timespec ts = {0, static_cast<long>(nap)};
        nanosleep(&ts, nullptr);
    }
}

bool CMutex::Unlock()
{
    if (m_handle < 0 || !m_held)
        return false;
    if (flock(m_handle, LOCK_UN) != 0)
        return false;
    m_held = false;
    return true;
}
