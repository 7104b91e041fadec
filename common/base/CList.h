#pragma once

// Doubly linked list of copies of T with one built-in walking cursor. Values go in and come out by
// copy; an empty list or the end of a walk yields a default T. Owns its nodes and values (for
// pointer types, the pointers only). No operation locks: users that share a list hold its lock.

#include "common/base/CArray.h"
#include "common/base/CCriticalSection.h"

#include <cstdio>

template <class T> class CList
{
public:
    // Not entered by any list operation; held by the list's users around their use of it.
    mutable CCriticalSection lock;

    CList() = default;
    CList(const CList& other) { AppendCopiesOf(other); }
    CList& operator=(const CList& other)
    {
        if (&other == this)
        {
            m_cursor = nullptr;
            return *this;
        }
        RemoveAll();
        AppendCopiesOf(other);
        return *this;
    }
    virtual ~CList() { RemoveAll(); }

    unsigned GetCount() const { return m_count; }

    // The newest value, in place. On an empty list, as an index past the end.
    T& GetTail() { return m_tail ? m_tail->value : OutOfBounds(0); }

    T& AddTail(const T& value)
    {
        node* n = new node(value);
        Link(n);
        return n->value;
    }

    // Puts a copy of value at index; at or past the count it goes to the end.
    void Insert(unsigned index, const T& value)
    {
        if (!m_head)
        {
            AddTail(value);
            return;
        }
        node* at = m_head;
        for (unsigned k = 0; k < index && at; ++k)
            at = at->next;
        if (!at)
        {
            AddTail(value);
            return;
        }
        node* n = new node(value);
        n->prev = at->prev;
        n->next = at;
        if (at->prev)
            at->prev->next = n;
        else
            m_head = n;
        at->prev = n;
        ++m_count;
    }

    T RemoveHead()
    {
        T result = T();
        node* n = m_head;
        if (!n)
            return result;
        --m_count;
        result = n->value;
        m_head = n->next;
        if (m_head)
            m_head->prev = nullptr;
        else
            m_tail = nullptr;
        Delete(n);
        return result;
    }

    T RemoveTail()
    {
        T result = T();
        node* n = m_tail;
        if (!n)
            return result;
        --m_count;
        result = n->value;
        m_tail = n->prev;
        if (m_tail)
            m_tail->next = nullptr;
        else
            m_head = nullptr;
        Delete(n);
        return result;
    }

    void RemoveAll()
    {
        m_cursor = m_head;
        while (m_cursor)
        {
            node* follower = m_cursor->next;
            delete m_cursor;
            m_cursor = follower;
        }
        m_count = 0;
        m_head = m_tail = nullptr;
    }

    // By T's ==, from the head; the cursor is not touched.
    bool Contains(const T& value) const
    {
        for (const node* n = m_head; n; n = n->next)
            if (n->value == value)
                return true;
        return false;
    }

    T GetFirst()
    {
        m_cursor = m_head;
        return m_cursor ? m_cursor->value : T();
    }

    T GetNext()
    {
        if (m_cursor)
            m_cursor = m_cursor->next;
        return m_cursor ? m_cursor->value : T();
    }

    // Drops the node under the cursor and steps on: returns the following value, a default T
    // when none follows.
    T RemoveCurrent()
    {
        node* n = m_cursor;
        if (!n)
            return T();
        node* follower = n->next;
        node* before = n->prev;
        if (before)
            before->next = follower;
        else
            m_head = follower;
        if (follower)
            follower->prev = before;
        else
            m_tail = before;
        --m_count;
        delete n;
        m_cursor = follower;
        return follower ? follower->value : T();
    }

    // Walks from the head. Past the end: logs and hands out a throw-away default value.
    T& operator[](unsigned index)
    {
        node* n = m_head;
        for (unsigned k = 0; k < index && n; ++k)
            n = n->next;
        return n ? n->value : OutOfBounds(index);
    }

private:
    struct node
    {
        explicit node(const T& v) : value(v) {}
        T value;
        node* prev = nullptr;
        node* next = nullptr;
    };

    unsigned m_count = 0;
    mutable node* m_cursor = nullptr; // copying walks the source with its cursor
    node* m_head = nullptr;
    node* m_tail = nullptr;

    void Link(node* n)
    {
        n->prev = m_tail;
        if (m_tail)
            m_tail->next = n;
        else
            m_head = n;
        m_tail = n;
        ++m_count;
    }

    // A walk standing on a removed node ends rather than step from freed memory.
    void Delete(node* n)
    {
        if (m_cursor == n)
            m_cursor = nullptr;
        delete n;
    }

    void AppendCopiesOf(const CList& other)
    {
        for (other.m_cursor = other.m_head; other.m_cursor; other.m_cursor = other.m_cursor->next)
            AddTail(other.m_cursor->value);
    }

    T& OutOfBounds(unsigned index)
    {
        char text[80];
        std::snprintf(text, sizeof text, "List index out of bounds: count=%u, index=%u", m_count, index);
        LogGlobalError(text);
        // One per thread, so that writes through it race with nobody.
        thread_local T fallback;
        fallback = T();
        return fallback;
    }
};
