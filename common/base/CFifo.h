#pragma once

// Bounded first-in, first-out ring of values, one slot always free: n slots hold n - 1 values and a
// push into a full ring is refused. Owns its values. Not locked: owners shared between threads
// wrap every operation in a lock of their own.

#include "common/base/CArray.h"

template <class T> class CFifo
{
public:
    // Open to owners: the broadcast rings set and read the indices themselves.
    unsigned writeIndex = 0; // slot the next value goes into
    unsigned readIndex = 0;  // slot of the oldest value; equal to writeIndex when empty
    CArray<T> storage;       // its count is the slot count, fixed at construction

    // Every slot holds the fill value of the array; the storage is reserved once, here.
    explicit CFifo(unsigned size = 0)
    {
        storage.Grow(size);
        storage.count = size;
    }

    bool Push(const T& value)
    {
        const unsigned n = storage.count;
        // Below two slots nothing fits; the modulo below needs n > 0 anyway.
        if (n < 2 || (writeIndex - readIndex + n) % n + 1 >= n)
            return false;
        storage.data[writeIndex] = value;
        writeIndex = (writeIndex + 1) % n;
        return true;
    }

    bool Pop(T& out)
    {
        const unsigned n = storage.count;
        if (readIndex == writeIndex || n == 0)
            return false;
        out = storage.data[readIndex];
        readIndex = (readIndex + 1) % n;
        return true;
    }

    unsigned Count() const
    {
        const unsigned n = storage.count;
        return n ? (n + writeIndex - readIndex) % n : 0;
    }

    // The slots keep their old values.
    void Clear() { writeIndex = readIndex = 0; }

    bool IsEmpty() const { return readIndex == writeIndex; }

    // Full only when the ring has fewer than two slots: the broadcast writers never move the read
    // index, so a test against it would refuse every write once the ring has gone round.
    bool IsFull() const
    {
        if (storage.count >= 2)
            return false;
        LogGlobalError("Ring buffer is full!");
        return true;
    }
};
