#pragma once
// A plain pair of a key and a value, copied by value: the entries of name/value
// lists and of the script's parameter lists. Owns what its two members own
// (a pointer member is not owned). Not locked.

template <class K, class V> class CTypeValue
{
public:
    K key;
    V value;

    CTypeValue() : key(), value() {}
    CTypeValue(const K& k, const V& v) : key(k), value(v) {}
};
