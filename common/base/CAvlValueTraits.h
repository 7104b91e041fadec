#pragma once
// How the AVL maps make the value of a new entry (find-or-insert, and the
// value copied for a key that went missing) and how they copy a value into
// a node. A value type whose new entries differ from its default
// construction, or that cannot be copied, specialises this in its own header.

template <class T> class CArray;

template <class V> struct CAvlValueTraits
{
    static V Default() { return V(); }
    static V Copy(const V& value) { return value; }
};

// Array values of new entries start with one element, not empty: callers
// write them by index.
template <class T> struct CAvlValueTraits<CArray<T> >
{
    static CArray<T> Default() { return CArray<T>(CAvlValueTraits<T>::Default()); }
    static CArray<T> Copy(const CArray<T>& value) { return value; }
};
