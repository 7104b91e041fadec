#pragma once

// In-place quicksort of a stretch of a CArray by the element type's own < (left scan), > (right
// scan) and != (whether to exchange). Not stable; equal elements are never exchanged.

#include "common/base/CArray.h"

// Sorts the elements at lo .. hi inclusive; hi = -1 sorts an empty array. Elements are reached
// through ElementAt, so a range past the end first extends the array with fill values.
template <class T> void QuickSort(CArray<T>& array, int lo, int hi)
{
    // The smaller part is sorted by recursion and the larger by the loop, so the stack stays
    // logarithmic whatever the input.
    while (lo <= hi)
    {
        T pivot = T();
        pivot = array.ElementAt(unsigned((std::int64_t(lo) + hi) / 2));
        int i = lo;
        int j = hi;
        while (i <= j)
        {
            while (i <= hi && array.ElementAt(unsigned(i)) < pivot)
                ++i;
            while (j >= lo && array.ElementAt(unsigned(j)) > pivot)
                --j;
            if (i > j)
                break;
            T& right = array.ElementAt(unsigned(j)); // i <= j: reaching j first keeps both in place
            T& left = array.ElementAt(unsigned(i));
            if (left != right)
            {
                T temp = T();
                temp = left;
                left = right;
                right = temp;
            }
            ++i;
            --j;
        }
        if (std::int64_t(j) - lo < std::int64_t(hi) - i)
        {
            if (lo < j)
                QuickSort(array, lo, j);
            if (!(i < hi))
                return;
            lo = i;
        }
        else
        {
            if (i < hi)
                QuickSort(array, i, hi);
            if (!(lo < j))
                return;
            hi = j;
        }
    }
}
