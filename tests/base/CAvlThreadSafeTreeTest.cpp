/*
 * Tests the map CAvlThreadSafeTree first from one thread, for the order and clearing rules of its
 * key and value lists, and then from several threads at once. Single calls need no lock around
 * them, but code that uses a value through a returned reference or pointer while others write
 * holds a scope on GetLock() until it is done. In the larger tests the workers keep their own
 * record of what they did, and the map is compared with it after they have joined. CheckTree then
 * examines the resulting tree.
 */
#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CString.h"
#include "common/base/CVariant.h"

#include "tests/base/AvlTreeChecks.h"
#include "tests/base/MapRoundTrip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

template <class T> std::vector<T> Items(const CArray<T>& array) { return std::vector<T>(array.data, array.data + array.count); }

template <class K> std::vector<std::string> Texts(const CArray<K>& keys)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < keys.count; ++i)
        out.push_back(TextOf(keys.data[i]));
    return out;
}

TEST(CAvlThreadSafeTreeTest, KeysAndValuesComeInPostOrderAfterWhatTheArraysHeld)
{
    CAvlThreadSafeTree<CString, int> map;
    CArray<CString> keys;
    CArray<int> values;
    map.GetKeysAndValues(keys, values);
    EXPECT_EQ(0u, keys.count);
    EXPECT_EQ(0u, values.count);

    map.Add("b", 2);
    map.Add("a", 1);
    map.Add("c", 3);
    keys.Append(CString("old"), 1);
    values.Append(0, 1);
    map.GetKeysAndValues(keys, values);
    // The entries follow "old" because GetKeysAndValues appends, unlike GetKeys. With b as root,
    // its children a and c come before it. Both arrays keep the same order, so one index pairs a
    // key with its value.
    EXPECT_EQ((std::vector<std::string>{"old", "a", "c", "b"}), Texts(keys));
    EXPECT_EQ((std::vector<int>{0, 1, 3, 2}), Items(values));

    const CArray<CString> ordered = map.GetKeys();
    EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Texts(ordered));
}

TEST(CAvlThreadSafeTreeTest, GetKeysEmptiesTheArrayFirst)
{
    CAvlThreadSafeTree<unsigned, unsigned char> map;
    CArray<unsigned> keys;
    keys.Append(9u, 5);
    map.GetKeys(keys);
    EXPECT_EQ(0u, keys.count);
    map[2] = 1;
    map[1] = 1;
    map.GetKeys(keys);
    EXPECT_EQ((std::vector<unsigned>{1, 2}), Items(keys));
}

TEST(CAvlThreadSafeTreeTest, AddDefaultAddsAnEntryEvenBesideAnEqualKey)
{
    CAvlThreadSafeTree<CString, int> map;
    map["b"] = 2;
    // AddDefault inserts without a lookup and returns the new value, so "b" later gets a second
    // entry that starts at 0 beside the existing 2. The count ends at 3 + 100 = 103.
    int& added = map.AddDefault("a");
    EXPECT_EQ(0, added);
    added = 7;
    EXPECT_EQ(7, *map.Find("a"));
    int& second = map.AddDefault("b");
    EXPECT_EQ(0, second);
    EXPECT_EQ(3u, map.GetCount());
    for (int i = 0; i < 100; ++i)
        map.AddDefault(CString::fromUInt(unsigned(i)));
    EXPECT_EQ(103u, map.GetCount());
    const CArray<CString> keys = map.GetKeys();
    EXPECT_EQ(103u, keys.count);
    EXPECT_EQ("", CheckTree(map.GetRoot(), map.GetCount()));
}

// Named locks: each entry is a lock of its own, built in its node.
TEST(CAvlThreadSafeTreeConcurrentTest, LockValuesAreSeparateLocks)
{
    CAvlThreadSafeTree<CString, CCriticalSection> locks;
    locks["first"].Enter("test");
    // Another thread makes the attempts: it finds the first lock taken but can take the one it
    // creates by naming "second". If the entries shared one lock, both attempts would fail.
    std::thread other([&] {
        EXPECT_FALSE(locks["first"].TryEnter());
        EXPECT_TRUE(locks["second"].TryEnter());
        locks["second"].Leave();
    });
    other.join();
    locks["first"].Leave();
    EXPECT_EQ(2u, locks.GetCount());
}

TEST(CAvlThreadSafeTreeConcurrentTest, FindOrInsertOfOneNewKeyStoresOneEntry)
{
    CAvlThreadSafeTree<unsigned, unsigned long long> map;
    const int threads = 8, keys = 200;
    std::vector<std::vector<unsigned long long*> > seen(threads);
    std::atomic<int> ready(0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            ++ready;
            // Spinning until all eight threads run makes them race for the same keys. If lookup
            // and insertion were separately locked steps, two threads could both miss a key and
            // each add it.
            while (ready < threads)
                std::this_thread::yield();
            for (int k = 0; k < keys; ++k)
                seen[t].push_back(&map[unsigned(k)]);
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(unsigned(keys), map.GetCount());
    // Equal addresses show that all threads got the same entries, and that a value stays in place
    // while later insertions rotate the tree around it.
    for (int t = 1; t < threads; ++t)
        EXPECT_EQ(seen[0], seen[t]);
    CAvlThreadSafeTree<unsigned, unsigned long long>::Node* root = map.GetRoot();
    EXPECT_EQ("", CheckTree(root, unsigned(keys)));
}

// Eight threads share one map. Each changes only its own keys (values under
// the write lock) and reads, collects and copies everything; at the end the
// map holds exactly what the threads wrote.
TEST(CAvlThreadSafeTreeConcurrentTest, MixedOperationsLeaveMapConsistent)
{
    typedef CAvlThreadSafeTree<CString, int> Map;
    Map map, shared;
    const int threads = 8;
    // Each thread writes only expected[t], and the vector has its full size before the threads
    // start, so this record needs no lock.
    std::vector<std::map<std::string, int> > expected(threads);
    std::atomic<int> faults(0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            // The seed depends on the thread number alone, so a thread draws the same operations
            // in every run and only the interleaving differs.
            std::mt19937 random(static_cast<unsigned>(t) + 1);
            for (int step = 0; step < 600; ++step)
            {
                // own keys in two letter cases, beside the other threads' keys
                std::string text = "k" + std::to_string(random() % 16) + "_" + std::to_string(t);
                if (random() % 2)
                    text[0] = 'K';
                const CString key(text.c_str());
                const int value = int(random() % 1000);
                switch (random() % 16)
                {
                case 0:
                case 1:
                case 2:
                case 3:
                {
                    // operator[] returns a reference that is written after the call, so the lock
                    // has to cover the store too; other threads may be copying the values at that
                    // moment.
                    CRWLock::WriteScope write(map.GetLock());
                    map[key] = value;
                    expected[t][text] = value;
                    break;
                }
                case 4:
                case 5:
                    if (map.Remove(key) != (expected[t].erase(text) == 1))
                        ++faults;
                    break;
                case 6:
                case 7:
                case 8:
                {
                    // Find returns a pointer into the map, so the lock is held until the value
                    // behind it has been read.
                    CRWLock::ReadScope read(map.GetLock());
                    const int* found = map.Find(key);
                    auto it = expected[t].find(text);
                    if ((found != nullptr) != (it != expected[t].end()) || (found && *found != it->second))
                        ++faults;
                    break;
                }
                case 9:
                case 10:
                case 14:
                {
                    CArray<CString> keys;
                    map.GetKeys(keys);
                    // Only a strictly smaller key is a fault, because two case variants of one
                    // text rank as equal and may stand in either order.
                    for (unsigned i = 1; i < keys.count; ++i)
                        if (keys.data[i] < keys.data[i - 1])
                            ++faults;
                    break;
                }
                case 11:
                case 12:
                {
                    CArray<CString> keys;
                    CArray<int> values;
                    map.GetKeysAndValues(keys, values);
                    if (keys.count != values.count)
                        ++faults;
                    break;
                }
                case 13:
                {
                    Map copy;
                    copy = map;
                    if (!CheckTree(copy.GetRoot(), copy.GetCount()).empty())
                        ++faults;
                    break;
                }
                default:
                    shared = map; // several threads fill one target at once
                    break;
                }
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(0, faults.load());
    // The thread number in each key keeps the records disjoint, so their sizes add up to the
    // expected count and a surplus entry would show too.
    unsigned total = 0;
    for (const auto& mine : expected)
        for (const auto& entry : mine)
        {
            ++total;
            const int* found = map.Find(entry.first.c_str());
            ASSERT_NE(nullptr, found) << entry.first;
            EXPECT_EQ(entry.second, *found) << entry.first;
        }
    EXPECT_EQ(total, map.GetCount());
    EXPECT_EQ("", CheckTree(map.GetRoot(), map.GetCount()));
    // The contents of shared depend on which assignment ran last, so just its structure is
    // checked.
    EXPECT_EQ("", CheckTree(shared.GetRoot(), shared.GetCount()));
}

// Each step of an assignment holds one map's lock only, so two maps assigned
// to each other at the same time cannot deadlock.
TEST(CAvlThreadSafeTreeConcurrentTest, CrossAssignmentReturns)
{
    CAvlThreadSafeTree<unsigned, unsigned> a, b;
    for (unsigned k = 0; k < 100; ++k)
    {
        a[k] = k;
        b[k + 1000] = k;
    }
    std::thread first([&] {
        for (int i = 0; i < 200; ++i)
            a = b;
    });
    std::thread second([&] {
        for (int i = 0; i < 200; ++i)
            b = a;
    });
    // A deadlock would show as a join that does not return. The contents depend on the
    // interleaving, so the checks cover structure and released locks.
    first.join();
    second.join();
    EXPECT_EQ("", CheckTree(a.GetRoot(), a.GetCount()));
    EXPECT_EQ("", CheckTree(b.GetRoot(), b.GetCount()));
    EXPECT_FALSE(a.GetLock().IsWriteLocked());
    EXPECT_FALSE(b.GetLock().IsWriteLocked());
}

// The type is compared as well, so the result does not hinge on how == treats variants of
// different types.
bool SameVariant(const CVariant& a, const CVariant& b) { return a.GetType() == b.GetType() && a == b; }

// A session variable read before it was set is the number 0.
TEST(CAvlThreadSafeTreeTest, NewVariantEntryIsTheNumberZero)
{
    CAvlThreadSafeTree<CString, CVariant> variables;
    CVariant& value = variables["visits"];
    EXPECT_EQ(unsigned(CVariant::number), value.GetType());
    EXPECT_TRUE(SameVariant(CVariant(0), value));
    // The reference stays bound to the entry that the lookup created, so the 3 stored through it
    // is what the next lookup finds.
    value = CVariant(3);
    EXPECT_EQ(3, variables["visits"].toInt());
    EXPECT_EQ(1u, variables.GetCount());
}

TEST(CAvlThreadSafeTreeTest, VariantValuesMakeTheRoundTrip)
{
    typedef CAvlThreadSafeTree<CString, CVariant> Variables;
    ExpectMapRoundTrip<Variables>(CString("user"), CVariant("anna"), SameVariant);
    ExpectMapRoundTrip<Variables>(CString("count"), CVariant(-5), SameVariant);

    Variables variables;
    variables["b"] = CVariant("two");
    variables["a"] = CVariant(1);
    CArray<CString> keys;
    CArray<CVariant> values;
    variables.GetKeysAndValues(keys, values);
    ASSERT_EQ(2u, values.count);
    EXPECT_EQ("a", TextOf(keys.data[0])); // post-order: the child before the root
    EXPECT_TRUE(SameVariant(CVariant(1), values.data[0]));
    EXPECT_TRUE(SameVariant(CVariant("two"), values.data[1]));
}

} // namespace
