#pragma once
// The one source of random bytes: a process-wide pool of 4096 bytes (4095
// usable) refilled from the kernel's getrandom whenever it runs empty, under
// one leaf lock ("GetRandom"). Any thread may call it; instances hold nothing
// and share the pool. Built into lw_base (the byte array draws from it), so it
// uses nothing but the OS and the base lock.

class CRandom
{
public:
    CRandom() = default;
    virtual ~CRandom() = default;

    // The next random byte. When the kernel cannot deliver, the process ends:
    // no byte from any other source is handed out.
    static unsigned char GetRandom();
    // n bytes under one lock; with nonZero a zero byte is drawn again.
    static void GetRandom(unsigned char* dst, unsigned n, bool nonZero = false);
    // Unread bytes in the pool (diagnostics and tests).
    static unsigned Available();
};
