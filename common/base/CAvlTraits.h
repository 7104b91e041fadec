#pragma once
// How the AVL maps order their keys and make the value of a new entry. A key
// or value type whose needs differ from the defaults below specialises these
// in its own header (or here, declared, with the definition beside the type's
// instances).

#include <type_traits>

template <class T> class CArray;
class CString;
class CVariant;

// Compare gives <0, 0 or >0 as K's < orders a before, beside or after b.
// When equalIsEquivalent holds (keys equal by == never differ in the order),
// a lookup needs to test == only at keys the order cannot tell apart.
template <class K> struct CAvlKeyOrder
{
    static const bool equalIsEquivalent = std::is_arithmetic<K>::value || std::is_enum<K>::value;
    static int Compare(const K& a, const K& b) { return a < b ? -1 : (b < a ? 1 : 0); }
    // True for a key that may equal, by ==, a key the order puts off its
    // path; a lookup that misses on the path then looks at every key.
    static bool MayBeElsewhere(const K&) { return false; }
};

// Letter case ignored, as CString's <; equal texts are the same letter for letter.
template <> struct CAvlKeyOrder<CString>
{
    static const bool equalIsEquivalent = true;
    static int Compare(const CString& a, const CString& b);
    static bool MayBeElsewhere(const CString&) { return false; }
};

template <class V> struct CAvlValueTraits
{
    static V Default() { return V(); }
};

// A new variable or parameter holds the number 0, not an empty value of no type.
template <> struct CAvlValueTraits<CVariant>
{
    static CVariant Default();
};

// Array values of new entries start with one element, not empty: callers
// write them by index.
template <class T> struct CAvlValueTraits<CArray<T> >
{
    static CArray<T> Default() { return CArray<T>(CAvlValueTraits<T>::Default()); }
};
