#pragma once

// Owning, growable array: storage grows to (n + 1) * 1.2 slots and never shrinks, and every slot,
// in use or not, holds a constructed element. Indexes past the end extend the array.
// Owns its storage and every element (for pointer types, the pointers only). Not locked.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <type_traits>
#include <utility>

// Writes an error line through the global logger when one exists. Declared here because the
// containers sit below the logger, which is itself built on them.
void LogGlobalError(const char* text);

template <class T> class CArray
{
public:
    // Open to the classes built on or around an array (a string's length is its count).
    unsigned capacity = 0; // slots in the storage, each holding a constructed T
    unsigned count = 0;    // elements in use, at 0 .. count - 1
    T* data = nullptr;     // null while capacity is 0

    CArray() = default;
    explicit CArray(const T& value) { Append(value, 1); }
    // The same as Assign on an empty array, less the fill value that growth would first give
    // the slots the copies then overwrite (for an array of arrays, an allocation each).
    CArray(const CArray& other)
    {
        const unsigned n = other.count;
        if (n == 0)
            return;
        const unsigned newCapacity = CapacityFor(n);
        T* storage = new T[newCapacity];
        {
            struct Guard
            {
                T* p;
                ~Guard() { delete[] p; }
            } guard{storage};
            unsigned k = 0;
            for (; k < n; ++k)
                storage[k] = other.data[k];
            const T fill = FillValue();
            for (; k < newCapacity; ++k)
                storage[k] = fill;
            guard.p = nullptr;
        }
        data = storage;
        capacity = newCapacity;
        count = n;
    }
    CArray& operator=(const CArray& other) { return Assign(other.count, other.data); }
    virtual ~CArray()
    {
        count = 0;
        FreeBuffer();
    }

    // The value that fills slots brought into use by growth: T built from the literal 0 (zero,
    // null, or whatever T's constructor taking 0 makes), else a default T.
    static T FillValue() { return MakeFill<T>(0); }

    // Makes slots up to n - 1 available without changing the count. Returns n, or the new
    // capacity when the storage was replaced.
    unsigned Grow(unsigned n)
    {
        if (count >= n)
            return n;
        if (n < capacity)
        {
            const T fill = FillValue();
            for (unsigned k = count; k < n; ++k)
                data[k] = fill;
            return n;
        }
        const unsigned newCapacity = CapacityFor(n);
        T* storage = new T[newCapacity];
        {
            // Frees the new storage should an element's assignment throw half way.
            struct Guard
            {
                T* p;
                ~Guard() { delete[] p; }
            } guard{storage};
            unsigned k = 0;
            // The old storage is freed next: an element that can move (a row) moves rather
            // than being copied whole.
            for (; k < count; ++k)
            {
                if constexpr (std::is_nothrow_move_assignable<T>::value)
                    storage[k] = std::move(data[k]);
                else
                    storage[k] = data[k];
            }
            const T fill = FillValue();
            for (; k < newCapacity; ++k)
                storage[k] = fill;
            guard.p = data;
        }
        data = storage;
        capacity = newCapacity;
        return newCapacity;
    }

    // Past the count: every slot up to i is reset to the fill value (and i + 1 too, outside the
    // count, when the storage stays).
    T& ElementAt(unsigned i)
    {
        if (i >= count)
        {
            Grow(Sum(i, 2));
            count = i + 1;
        }
        return data[i];
    }

    // Past the count: grows only when i is past the storage, so slots already inside it keep
    // whatever element they last held.
    T& operator[](unsigned i)
    {
        if (i >= count)
        {
            if (i >= capacity)
                Grow(Sum(i, 1));
            count = i + 1;
        }
        return data[i];
    }

    // Read access for const arrays; an index at or past the count reads the fill value.
    const T& operator[](unsigned i) const
    {
        if (i < count)
            return data[i];
        static const T fill = FillValue();
        return fill;
    }

    T GetLast() const { return count ? data[count - 1] : FillValue(); }

    // Appends n copies of value. value may be an element of this array.
    CArray& Append(const T& value, unsigned n)
    {
        if (n == 0)
            return *this;
        const unsigned total = Sum(count, n);
        if (capacity < total)
        {
            if (Holds(&value))
            {
                const T copy(value);
                Grow(total);
                return Fill(copy, n);
            }
            Grow(total);
        }
        return Fill(value, n);
    }

    // Appends n elements copied from a plain array. source may point into this array. A
    // template, so that the literal 0 of Append(0, n) stays a value and never a null pointer.
    template <class P, class = typename std::enable_if<std::is_same<P, T>::value>::type>
    CArray& Append(const P* source, unsigned n)
    {
        if (n == 0 || source == nullptr)
            return *this;
        if (Holds(source))
        {
            // Growth would free the storage the elements are read from.
            CArray copy;
            copy.Assign(n, source);
            return Append(static_cast<const T*>(copy.data), n);
        }
        Grow(Sum(count, n));
        // One copy of the whole run (a block copy for plain elements), the count set once.
        std::copy(source, source + n, data + count);
        count += n;
        return *this;
    }

    // Appends other's first n elements, all of them when n is 0. Asking for more than other holds
    // extends other with fill values, which are appended too. Appending an array to itself doubles it.
    CArray& Append(CArray& other, unsigned n)
    {
        const unsigned m = n ? n : other.count;
        Grow(Sum(count, m));
        for (unsigned k = 0; k < m; ++k)
        {
            const T copy(other.ElementAt(k));
            data[count] = copy;
            ++count;
        }
        return *this;
    }

    // As above for an array that must not change: elements asked for past its end are appended as
    // fill values.
    CArray& Append(const CArray& other, unsigned n)
    {
        const unsigned m = n ? n : other.count;
        if (m == 0)
            return *this;
        const unsigned have = m < other.count ? m : other.count;
        Grow(Sum(count, m));
        // other may be this array: its first elements lie before the count, so the runs never
        // overlap, and growth above kept them.
        std::copy(other.data, other.data + have, data + count);
        count += have;
        if (have < m)
            Fill(FillValue(), m - have);
        return *this;
    }

    // Inserts value before the element at i; at or past the count it lands at the end.
    CArray& InsertAt(unsigned i, const T& value)
    {
        if (Holds(&value))
        {
            const T copy(value);
            return InsertAt(i, copy);
        }
        Grow(Sum(count, 1));
        if (i < count)
        {
            for (unsigned k = count; k > i; --k)
                data[k] = data[k - 1];
            data[i] = value;
        }
        else
        {
            data[count] = value;
        }
        ++count;
        return *this;
    }

    // Makes the array a copy of the n elements at source. The arguments are read after the growth,
    // so assigning an array its own count and data copies nothing away.
    CArray& Assign(const unsigned& n, const T* const& source)
    {
        Grow(n);
        count = n;
        for (unsigned k = 0; k < n; ++k)
            data[k] = source[k];
        return *this;
    }

    CArray Left(unsigned n) const
    {
        const unsigned m = n < count ? n : count;
        CArray result;
        result.Assign(m, data);
        return result;
    }

    CArray Mid(unsigned start) const
    {
        CArray result;
        if (start < count)
        {
            const T* from = data + start;
            result.Assign(count - start, from);
        }
        return result;
    }

    // A copy without the n elements from start on; the array itself does not change.
    CArray Remove(unsigned start, unsigned n) const
    {
        CArray result;
        result.Append(Left(start), 0);
        if (std::uint64_t(start) + n < count)
            result.Append(Mid(start + n), 0);
        return result;
    }

    CArray& Reverse()
    {
        for (unsigned k = 0; k < count / 2; ++k)
        {
            const T temp(data[k]);
            data[k] = data[count - 1 - k];
            data[count - 1 - k] = temp;
        }
        return *this;
    }

    // Exchanges the storage, capacity and count with other's: no element is copied or built.
    void Swap(CArray& other)
    {
        const unsigned otherCapacity = other.capacity;
        const unsigned otherCount = other.count;
        T* const otherData = other.data;
        other.capacity = capacity;
        other.count = count;
        other.data = data;
        capacity = otherCapacity;
        count = otherCount;
        data = otherData;
    }

    // Destroys every slot, the last first, and frees the storage. Leaves the count to the caller.
    void FreeBuffer()
    {
        delete[] data;
        data = nullptr;
        capacity = 0;
    }

private:
    template <class U> static auto MakeFill(int) -> decltype(U(0)) { return U(0); }
    template <class U> static U MakeFill(...) { return U(); }

    [[noreturn]] static void Fatal()
    {
        LogGlobalError("FATAL MEMORY ALLOCATION ERROR!");
        std::abort();
    }

    // A slot count past what 32 bits can index cannot be honoured; writing past the storage
    // would be the only alternative.
    static unsigned Sum(unsigned a, unsigned b)
    {
        const std::uint64_t s = std::uint64_t(a) + b;
        if (s > UINT32_MAX)
            Fatal();
        return unsigned(s);
    }

    static unsigned CapacityFor(unsigned n)
    {
        const unsigned next = n + 1;
        if (next == 0)
            Fatal();
        const std::uint64_t slotCount = std::uint64_t(double(next) * 1.2);
        if (slotCount > UINT32_MAX)
            Fatal();
        return unsigned(slotCount);
    }

    bool Holds(const T* p) const
    {
        const auto at = reinterpret_cast<std::uintptr_t>(p);
        const auto begin = reinterpret_cast<std::uintptr_t>(data);
        return data && at >= begin && at < begin + std::uintptr_t(capacity) * sizeof(T);
    }

    CArray& Fill(const T& value, unsigned n)
    {
        for (; n; --n)
        {
            data[count] = value;
            ++count;
        }
        return *this;
    }
};
