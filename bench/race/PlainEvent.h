/*
 * Turns an event into a byte record and back, and passes events between threads through fixed-size
 * rings. PlainWrite and PlainRead walk the fields in the same order, so a change to one needs the
 * same change in the other. The record ends with a checksum that PlainRead recomputes before it
 * reports success. The ring does no locking of its own; each queue owns one and touches it only
 * while holding its mutex.
 */
#pragma once

// The reference for the race benchmarks: a passing as a plain struct, encoded big-endian into a
// std::vector with the same CRC, and bounded rings of such structs under a std::mutex, one
// polled and one whose consumer waits on a condition variable.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

struct PlainEvent {
    int type = 0;
    uint8_t flagPost = 0;
    uint64_t time = 0, reserved = 0, value = 0, originalTime = 0;
    std::string competitorNumber, note;
    uint8_t decoderType = 0, location = 0, timeline = 0, loopId = 0;
    uint32_t passingNumber = 0;
    uint64_t transponder = 0;
    uint16_t auxValue = 0, hitCount = 0;
    uint8_t preparedPosition = 0;
};

// Bytes enter at the low end and only the outgoing high byte picks the table entry. Indexing by
// high byte XOR input byte, the other common form, gives different values. With n of 0 the result
// is 0xFFFF; n must not exceed bytes.size().
inline uint16_t PlainCrc(const std::vector<uint8_t>& bytes, size_t n)
{
    static const std::vector<uint16_t> table = [] {
        std::vector<uint16_t> t(256);
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i << 8;
            // Bits shifted above the low 16 stay in c, but the test reads only bit 15 and the cast
            // drops them.
            for (int k = 0; k < 8; ++k)
                c = (c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1;
            t[i] = static_cast<uint16_t>(c);
        }
        return t;
    }();
    unsigned r = 0xFFFF;
    for (size_t i = 0; i < n; ++i)
        r = ((r << 8) ^ bytes[i] ^ table[r >> 8]) & 0xFFFF;
    return static_cast<uint16_t>(r);
}

// Emits the low bytes of v, highest first: 0x1234 in 2 bytes becomes 0x12, 0x34.
inline void Put(std::vector<uint8_t>& out, uint64_t v, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

inline void PutText(std::vector<uint8_t>& out, const std::string& s)
{
    Put(out, s.size(), 2);
    out.insert(out.end(), s.begin(), s.end());
}

// Appends to out, which must arrive empty, since the checksum covers everything in it. With both
// texts empty a record takes 58 bytes, or 63 with a transponder.
inline void PlainWrite(const PlainEvent& e, std::vector<uint8_t>& out)
{
    Put(out, static_cast<unsigned>(e.type), 2);
    Put(out, e.flagPost, 1);
    Put(out, e.time, 8);
    Put(out, e.reserved, 8);
    Put(out, e.value, 8);
    // An originalTime of 0 is written as time, so it reads back as time, not 0.
    Put(out, e.originalTime ? e.originalTime : e.time, 8);
    PutText(out, e.competitorNumber);
    Put(out, e.decoderType, 1);
    Put(out, e.location, 1);
    Put(out, e.timeline, 1);
    Put(out, e.loopId, 1);
    Put(out, e.passingNumber, 4);
    Put(out, e.transponder, 8);
    if (e.transponder) {
        Put(out, e.auxValue, 2);
        Put(out, e.hitCount, 2);
        Put(out, e.preparedPosition, 1);
    }
    Put(out, 0, 1);
    PutText(out, e.note);
    Put(out, PlainCrc(out, out.size()), 2);
}

struct PlainReader {
    const std::vector<uint8_t>& in;
    size_t at = 0;
    // Running out of input raises no error: the value is built from the bytes left, and at never
    // passes the end.
    uint64_t Get(int bytes)
    {
        uint64_t v = 0;
        for (int i = 0; i < bytes && at < in.size(); ++i)
            v = (v << 8) | in[at++];
        return v;
    }
    std::string Text()
    {
        size_t n = static_cast<size_t>(Get(2));
        if (at + n > in.size())
            n = in.size() - at;
        std::string s(in.begin() + at, in.begin() + at + n);
        at += n;
        return s;
    }
};

// On false, e has already been overwritten.
inline bool PlainRead(const std::vector<uint8_t>& in, PlainEvent& e)
{
    PlainReader r{in};
    e.type = static_cast<int>(r.Get(2));
    e.flagPost = static_cast<uint8_t>(r.Get(1));
    e.time = r.Get(8);
    e.reserved = r.Get(8);
    e.value = r.Get(8);
    e.originalTime = r.Get(8);
    e.competitorNumber = r.Text();
    e.decoderType = static_cast<uint8_t>(r.Get(1));
    e.location = static_cast<uint8_t>(r.Get(1));
    e.timeline = static_cast<uint8_t>(r.Get(1));
    e.loopId = static_cast<uint8_t>(r.Get(1));
    e.passingNumber = static_cast<uint32_t>(r.Get(4));
    e.transponder = r.Get(8);
    // For a transponder of 0 these three fields are not in the record, and e keeps its earlier
    // values.
    if (e.transponder) {
        e.auxValue = static_cast<uint16_t>(r.Get(2));
        e.hitCount = static_cast<uint16_t>(r.Get(2));
        e.preparedPosition = static_cast<uint8_t>(r.Get(1));
    }
    r.Get(1);
    e.note = r.Text();
    // Catches short and overlong input alike, and ensures that the size minus 2 below cannot wrap.
    if (in.size() - r.at != 2)
        return false;
    return r.Get(2) == PlainCrc(in, in.size() - 2);
}

// The ring itself, unlocked: one slot stays free.
class PlainRing {
public:
    // The size must not be 0, as the indices are taken modulo it; a ring of 4 holds 3 events.
    explicit PlainRing(size_t size) : m_slots(size) {}
    bool Put(const PlainEvent& e)
    {
        const size_t n = m_slots.size();
        // Adding n undoes the unsigned wrap when m_write is behind m_read: with n = 4, write 0 and
        // read 1 give 3 stored, so the ring is full.
        if ((m_write - m_read + n) % n + 1 >= n)
            return false;
        m_slots[m_write] = e;
        m_write = (m_write + 1) % n;
        return true;
    }
    bool Take(PlainEvent& e)
    {
        if (m_read == m_write)
            return false;
        e = m_slots[m_read];
        m_read = (m_read + 1) % m_slots.size();
        return true;
    }
    bool IsEmpty() const { return m_read == m_write; }

private:
    std::vector<PlainEvent> m_slots;
    size_t m_write = 0, m_read = 0;
};

// Under a mutex, polled.
class PlainQueue {
public:
    explicit PlainQueue(size_t size) : m_ring(size) {}
    bool Push(const PlainEvent& e)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_ring.Put(e);
    }
    bool Pop(PlainEvent& e)
    {
        std::lock_guard<std::mutex> hold(m_mutex);
        return m_ring.Take(e);
    }

private:
    std::mutex m_mutex;
    PlainRing m_ring;
};

// The ring of a producer-consumer textbook: a push notifies, a pop waits (here at most a
// millisecond, so that a poller's loop still ends) until an event is there.
class PlainWaitingQueue {
public:
    explicit PlainWaitingQueue(size_t size) : m_ring(size) {}
    bool Push(const PlainEvent& e)
    {
        {
            std::lock_guard<std::mutex> hold(m_mutex);
            if (!m_ring.Put(e))
                return false;
        }
        // Notified after the lock is released, so the woken consumer need not wait for this thread
        // to let go of it.
        m_filled.notify_one();
        return true;
    }
    bool Pop(PlainEvent& e)
    {
        std::unique_lock<std::mutex> hold(m_mutex);
        // The predicate covers spurious wakeups and events pushed before the wait began. The lock
        // is held again on return, so no other consumer can empty the ring before Take.
        if (!m_filled.wait_for(hold, std::chrono::milliseconds(1), [this] { return !m_ring.IsEmpty(); }))
            return false;
        return m_ring.Take(e);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_filled;
    PlainRing m_ring;
};
