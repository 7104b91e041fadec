#pragma once
// Ordered map shared between threads: the AVL tree of CAvlTree (same order,
// placement and lookup rules) under one CRWLock. Lookups and collections
// take the read lock, insertion, removal and clearing the write lock; every
// operation that starts at the map takes the lock itself, and the node-level
// operations run under the caller's lock.
//
// Pointers from Find and references from operator[] are used after the lock
// is given back. They stay valid while their entry exists; another thread's
// Remove, Clear or assignment ends them. The map does not guard the values:
// a caller that reads a value other threads may remove holds the map's read
// lock (GetLock) around the call and the use, and one that changes a value
// other threads may read holds the write lock. Both let the same thread
// through every operation of the map.

#include "common/base/CAvlTree.h"
#include "common/base/CRWLock.h"

// The locked map's nodes are the plain map's nodes: only the map adds a lock.
template <class K, class V> using CAvlThreadSafeNode = CAvlNode<K, V>;

template <class K, class V> class CAvlThreadSafeTree
{
public:
    typedef CAvlThreadSafeNode<K, V> Node;

    CAvlThreadSafeTree() = default;
    CAvlThreadSafeTree(const CAvlThreadSafeTree& other) { *this = other; }
    ~CAvlThreadSafeTree() { Clear(); }

    // Empties this map, then copies other's entries in key order. The pairs
    // are copied under other's read lock as they are at one moment, node by
    // node, so a key added more than once keeps each of its values; they are
    // then added under this map's write lock. Each step holds one lock of one
    // map, never both maps' locks, so two maps assigned to each other at once
    // cannot deadlock; the copy as a whole is not atomic.
    CAvlThreadSafeTree& operator=(const CAvlThreadSafeTree& other)
    {
        if (this == &other)
            return *this;
        Clear();
        CArray<K> keys;
        CArray<V> values;
        {
            CRWLock::ReadScope scope(other.lock);
            keys.Grow(other.count);
            values.Grow(other.count);
            CollectPairsInOrder(other.root, keys, values);
        }
        for (unsigned i = 0; i < keys.count; ++i)
        {
            CRWLock::WriteScope scope(lock);
            Node* created = nullptr;
            root = CAvlOps<Node>::Insert(root, created, keys.data[i], values.data[i]);
            ++count;
        }
        return *this;
    }

    // For callers that hold the lock across several operations.
    CRWLock& GetLock() const { return lock; }
    // Only under the lock.
    Node* GetRoot() const { return root; }

    unsigned GetCount() const
    {
        CRWLock::ReadScope scope(lock);
        return count;
    }

    // Adds a pair without looking for an equal key: a second equal key is a
    // second entry.
    void Add(const K& key, const V& value)
    {
        CRWLock::WriteScope scope(lock);
        Node* created = nullptr;
        root = CAvlOps<Node>::Insert(root, created, key, value);
        ++count;
    }

    // Adds an entry holding the value type's default without looking for an equal key, and
    // returns its value: one walk down the tree where find-or-insert takes three.
    V& AddDefault(const K& key)
    {
        CRWLock::WriteScope scope(lock);
        Node* created = nullptr;
        root = CAvlOps<Node>::Insert(root, created, key);
        ++count;
        return created->value;
    }

    // Links a node built by the caller from its key, without looking for an equal key; the map
    // owns it from then on and its value keeps its address.
    void AddNode(Node* node)
    {
        CRWLock::WriteScope scope(lock);
        root = CAvlOps<Node>::Link(root, node);
        ++count;
    }

    // Under the write lock.
    static Node* Insert(Node* node, const K& key, const V& value)
    {
        Node* created = nullptr;
        return CAvlOps<Node>::Insert(node, created, key, value);
    }

    static Node* Balance(Node* node) { return CAvlOps<Node>::Balance(node); }

    // Find-or-insert: the value of key, added with the value type's default
    // when absent. Concurrent calls with one new key store one entry.
    V& operator[](const K& key)
    {
        {
            CRWLock::ReadScope scope(lock);
            if (Node* found = CAvlOps<Node>::Find(root, key, nullptr))
                return found->value;
        }
        CRWLock::WriteScope scope(lock);
        Node* found = CAvlOps<Node>::Find(root, key, nullptr);
        if (!found)
        {
            root = CAvlOps<Node>::Insert(root, found, key);
            ++count;
        }
        return found->value;
    }

    V* Find(const K& key)
    {
        CRWLock::ReadScope scope(lock);
        return Find(root, key);
    }
    const V* Find(const K& key) const
    {
        CRWLock::ReadScope scope(lock);
        return Find(root, key);
    }

    // Under the lock.
    static V* Find(Node* node, const K& key)
    {
        Node* found = CAvlOps<Node>::Find(node, key, nullptr);
        return found ? &found->value : nullptr;
    }

    // Removes the entry that Find finds for key (letter case counts for text
    // keys); false when there is none.
    bool Remove(const K& key)
    {
        CRWLock::WriteScope scope(lock);
        bool removed = false;
        root = CAvlOps<Node>::Remove(root, key, removed);
        if (removed)
            --count;
        return removed;
    }

    // Under the write lock.
    static Node* Remove(Node* node, const K& key, bool& removed)
    {
        return CAvlOps<Node>::Remove(node, key, removed);
    }
    static Node* DetachMin(Node* node) { return CAvlOps<Node>::DetachMin(node); }

    void Clear()
    {
        CRWLock::WriteScope scope(lock);
        delete root;
        root = nullptr;
        count = 0;
    }

    // Appends the subtree's keys in key order; under the lock.
    static void CollectKeys(const Node* node, CArray<K>& out) { CAvlOps<Node>::CollectKeys(node, out); }

    // out then holds exactly the keys, in key order, as they were at one moment.
    void GetKeys(CArray<K>& out) const
    {
        out.count = 0;
        CRWLock::ReadScope scope(lock);
        out.Grow(count);
        CollectKeys(root, out);
    }

    CArray<K> GetKeys() const
    {
        CRWLock::ReadScope scope(lock);
        CArray<K> out;
        CollectKeys(root, out);
        return out;
    }

    // Appends copies of every key and value, pair by pair: left subtree, right
    // subtree, then the node.
    void GetKeysAndValues(CArray<K>& keys, CArray<V>& values) const
    {
        CRWLock::ReadScope scope(lock);
        CollectKeysAndValues(root, keys, values);
    }

    // Under the lock.
    static void CollectKeysAndValues(const Node* node, CArray<K>& keys, CArray<V>& values)
    {
        if (!node)
            return;
        CollectKeysAndValues(node->left, keys, values);
        CollectKeysAndValues(node->right, keys, values);
        keys.Append(node->key, 1);
        values.Append(node->value, 1);
    }

private:
    // Appends copies of the subtree's keys and values in key order; under the lock.
    static void CollectPairsInOrder(const Node* node, CArray<K>& keys, CArray<V>& values)
    {
        for (; node; node = node->right)
        {
            CollectPairsInOrder(node->left, keys, values);
            keys.Append(node->key, 1);
            values.Append(node->value, 1);
        }
    }

    mutable CRWLock lock;
    unsigned count = 0; // number of nodes
    Node* root = nullptr;
};
