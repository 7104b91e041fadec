#include "common/crypto/CRandom.h"

#include "common/base/CCriticalSection.h"

#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace
{
const unsigned kPoolSize = 4096;

// Zero-initialised before any code runs; one slot always stays free, so equal
// indices mean empty.
unsigned char g_pool[kPoolSize];
unsigned g_read = 0;
unsigned g_write = 0;

CCriticalSection& PoolLock()
{
    static CCriticalSection lock(0);
    return lock;
}

[[noreturn]] void SourceFailed(int error)
{
    // Below the logger on purpose: the lock is a leaf and nothing else may be
    // taken while it is held.
    std::fprintf(stderr, "CRandom: the kernel's random source failed (errno %d)\n", error);
    std::abort();
}

void FillFromKernel(unsigned char* dst, unsigned n)
{
    while (n > 0)
    {
        const ssize_t got = getrandom(dst, n, 0);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            SourceFailed(errno);
        }
        dst += got;
        n -= unsigned(got);
    }
}

// Brings an empty pool to 4095 unread bytes.
void Refill()
{
    unsigned need = kPoolSize - 1;
    while (need > 0)
    {
        const unsigned run = g_write + need <= kPoolSize ? need : kPoolSize - g_write;
        FillFromKernel(g_pool + g_write, run);
        g_write = (g_write + run) % kPoolSize;
        need -= run;
    }
}

unsigned char TakeLocked()
{
    if (g_read == g_write)
        Refill();
    const unsigned char byte = g_pool[g_read];
    g_read = (g_read + 1) % kPoolSize;
    return byte;
}
} // namespace

unsigned char CRandom::GetRandom()
{
    CCriticalSection& lock = PoolLock();
    lock.Enter("GetRandom");
    const unsigned char byte = TakeLocked();
    lock.Leave();
    return byte;
}

void CRandom::GetRandom(unsigned char* dst, unsigned n, bool nonZero)
{
    CCriticalSection& lock = PoolLock();
    lock.Enter("GetRandom");
    for (unsigned i = 0; i < n; ++i)
    {
        unsigned char byte = TakeLocked();
        while (nonZero && byte == 0)
            byte = TakeLocked();
        dst[i] = byte;
    }
    lock.Leave();
}

unsigned CRandom::Available()
{
    CCriticalSection& lock = PoolLock();
    lock.Enter("GetRandom");
    const unsigned available = (g_write + kPoolSize - g_read) % kPoolSize;
    lock.Leave();
    return available;
}
