// The cache of whole files: copies kept by path and checked against the file's status on every
// read.
#include "common/base/CByteArray.h"
#include "common/base/CFile.h"

#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace
{
// Files larger than this are read each time; the cache keeps at most kMaxBytes in all and
// starts afresh when a new copy would go beyond it.
const size_t kMaxFileBytes = 1u << 20;
const size_t kMaxBytes = 32u << 20;

struct SIdentity
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified = {0, 0};
    struct timespec changed = {0, 0};

    bool operator==(const SIdentity& other) const
    {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec &&
               changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
    }
};

struct SEntry
{
    SIdentity identity;
    std::shared_ptr<const std::vector<unsigned char>> bytes;
};

std::mutex g_lock;
size_t g_bytes = 0; // under g_lock
std::atomic<long long> g_settleMs{2000};
std::atomic<unsigned long long> g_hits{0};

std::unordered_map<std::string, SEntry>& Entries()
{
    static std::unordered_map<std::string, SEntry> entries;
    return entries;
}

// The status taken last on this thread while a CFileCacheScope lives on it.
struct SMemo
{
    int depth = 0;
    bool valid = false;
    std::string path;
    bool regular = false;
    SIdentity identity;
};
thread_local SMemo t_memo;

bool Identify(const char* path, SIdentity& identity)
{
    SMemo& memo = t_memo;
    if (memo.depth > 0 && memo.valid && memo.path == path)
    {
        identity = memo.identity;
        return memo.regular;
    }
    struct stat st;
    const bool regular = stat(path, &st) == 0 && S_ISREG(st.st_mode);
    if (regular)
    {
        identity.device = st.st_dev;
        identity.inode = st.st_ino;
        identity.size = st.st_size;
        identity.modified = st.st_mtim;
        identity.changed = st.st_ctim;
    }
    if (memo.depth > 0)
    {
        memo.valid = true;
        memo.path = path;
        memo.regular = regular;
        memo.identity = identity;
    }
    return regular;
}

// A fresh status, and the memo forgotten: after a read, the file is asked again.
bool IdentifyAgain(const char* path, SIdentity& identity)
{
    t_memo.valid = false;
    return Identify(path, identity);
}

long long Milliseconds(const struct timespec& t)
{
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// The path's bytes as c_str(0) gives them (up to a null), in storage of the thread's own that
// is kept from call to call.
const std::string& NativePath(const CString& path)
{
    thread_local CByteArray bytes;
    thread_local std::string text;
    bytes.count = 0;
    path.AppendUtf8To(bytes, false, false);
    const void* null = bytes.count ? std::memchr(bytes.data, 0, bytes.count) : nullptr;
    const size_t n =
        null ? size_t(static_cast<const unsigned char*>(null) - bytes.data) : size_t(bytes.count);
    text.assign(reinterpret_cast<const char*>(bytes.data), n);
    return text;
}

// The kept copy of the file when it is still the file on disk.
std::shared_ptr<const std::vector<unsigned char>> Kept(const std::string& key, const SIdentity& identity)
{
    std::lock_guard<std::mutex> hold(g_lock);
    const auto at = Entries().find(key);
    if (at == Entries().end() || !(at->second.identity == identity))
        return nullptr;
    return at->second.bytes;
}
} // namespace

bool CachedFileExists(const CString& path)
{
    const std::string& native = NativePath(path);
    SIdentity identity;
    if (Identify(native.c_str(), identity) && Kept(native, identity))
        return true;
    return FileExists(path);
}

bool ReadCachedFile(const CString& path, CByteArray& out)
{
    out.count = 0;
    // The path's own text is copied: the string's cached form goes with its next c_str call.
    const std::string& key = NativePath(path);
    const char* native = key.c_str();
    SIdentity before;
    if (!Identify(native, before))
        return ReadDiskFile(path, out);
    if (std::shared_ptr<const std::vector<unsigned char>> bytes = Kept(key, before))
    {
        // One copy into the array's storage, which the caller may keep from read to read.
        const unsigned n = unsigned(bytes->size());
        if (out.capacity < n)
            out.Grow(n);
        if (n)
            std::memcpy(out.data, bytes->data(), n);
        out.count = n;
        ++g_hits;
        return true;
    }
    if (!ReadDiskFile(path, out))
        return false;
    // Kept only when the status did not change around the read and the file has settled.
    SIdentity after;
    struct timespec now;
    if (!IdentifyAgain(native, after) || !(after == before) || size_t(out.count) != size_t(after.size) ||
        out.count > kMaxFileBytes || clock_gettime(CLOCK_REALTIME, &now) != 0)
        return true;
    const long long settle = g_settleMs.load();
    if (Milliseconds(now) - Milliseconds(after.changed) < settle ||
        Milliseconds(now) - Milliseconds(after.modified) < settle)
        return true;
    SEntry entry;
    entry.identity = after;
    entry.bytes = std::make_shared<const std::vector<unsigned char>>(out.data, out.data + out.count);
    std::lock_guard<std::mutex> hold(g_lock);
    std::unordered_map<std::string, SEntry>& entries = Entries();
    const auto at = entries.find(key);
    if (at != entries.end())
    {
        g_bytes -= at->second.bytes->size();
        entries.erase(at);
    }
    if (g_bytes + out.count > kMaxBytes)
    {
        entries.clear();
        g_bytes = 0;
    }
    g_bytes += out.count;
    entries.emplace(key, std::move(entry));
    return true;
}

CFileCacheScope::CFileCacheScope()
{
    if (t_memo.depth++ == 0)
        t_memo.valid = false;
}

CFileCacheScope::~CFileCacheScope()
{
    if (--t_memo.depth == 0)
        t_memo.valid = false;
}

void SetFileCacheSettleMs(long long ms)
{
    g_settleMs = ms;
}

void ClearFileCache()
{
    std::lock_guard<std::mutex> hold(g_lock);
    Entries().clear();
    g_bytes = 0;
}

unsigned long long GetFileCacheHits()
{
    return g_hits.load();
}
