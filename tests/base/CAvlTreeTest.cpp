/*
 * Tests the map CAvlTree and, through typed suites that run one body for both, its locked
 * counterpart CAvlThreadSafeTree. Small cases compare the tree with a text from Shape, written
 * root(left,right) with - for a missing child, while long random runs repeat each step on std::map
 * or std::multimap and compare afterwards. A suite with text keys covers an order that ignores
 * letter case beside an equality that does not. The remaining tests follow the destruction of keys
 * and values and then turn to the plain map alone: damaged links, collected value pointers and the
 * values new entries start with.
 */
#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CAvlTree.h"

#include "common/base/CByteArray.h"
#include "common/base/CFifo.h"
#include "common/base/CList.h"
#include "common/base/CStream.h"
#include "common/base/CStringArray.h"
#include "common/base/CVariant.h"

#include "tests/base/AvlTreeChecks.h"
#include "tests/base/LogCapture.h"
#include "tests/base/MapRoundTrip.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace
{

// ---- Behaviour shared by the plain and the locked map ----------------------

template <class Map> class AvlMapsTest : public ::testing::Test
{
};

typedef ::testing::Types<CAvlTree<int, int>, CAvlThreadSafeTree<int, int> > IntMaps;
TYPED_TEST_SUITE(AvlMapsTest, IntMaps);

// The value under key, or -999 when a lookup finds nothing.
template <class Map, class K> int Get(Map& map, const K& key)
{
    // const auto* accepts a mutable or a const result of Find. No test stores -999, so it cannot
    // be mistaken for a real value.
    const auto* value = map.Find(key);
    return value ? int(*value) : -999;
}

template <class Map> Map Build(const std::vector<int>& keys)
{
    Map map;
    // The value is the position in keys. Add does not look for an equal key, so repeated numbers
    // become separate entries.
    for (size_t i = 0; i < keys.size(); ++i)
        map.Add(keys[i], int(i));
    return map;
}

template <class Map> std::vector<int> InOrderKeys(const Map& map)
{
    CArray<int> keys;
    map.GetKeys(keys);
    return std::vector<int>(keys.data, keys.data + keys.count);
}

TYPED_TEST(AvlMapsTest, InsertionRebalancesToExpectedShape)
{
    // Three keys in a straight run need one rotation; 1, 3, 2 and 3, 1, 2 bend and need two. With
    // 1, 2, 3, 4 the right side is one level deeper, which is within the limit, so nothing turns.
    struct Case
    {
        std::vector<int> keys;
        const char* shape;
    } cases[] = {
        {{1}, "1"},
        {{1, 2, 3}, "2(1,3)"},
        {{3, 2, 1}, "2(1,3)"},
        {{1, 3, 2}, "2(1,3)"},
        {{3, 1, 2}, "2(1,3)"},
        {{1, 2, 3, 4, 5, 6, 7}, "4(2(1,3),6(5,7))"},
        {{7, 6, 5, 4, 3, 2, 1}, "4(2(1,3),6(5,7))"},
        {{1, 2, 3, 4}, "2(1,3(-,4))"},
        {{2, 1, 4, 3, 5}, "2(1,4(3,5))"},
    };
    for (const Case& c : cases)
    {
        TypeParam map = Build<TypeParam>(c.keys);
        EXPECT_EQ(c.shape, Shape(map.GetRoot())) << ::testing::PrintToString(c.keys);
        EXPECT_EQ("", CheckTree(map.GetRoot(), unsigned(c.keys.size())));
    }
}

TYPED_TEST(AvlMapsTest, RemovalReplacesBySuccessorAndRebalances)
{
    // A node with two children gives its place to its in-order successor: removing 4 from 1 to 7
    // puts 5 at the root. Removing 1 from 1, 2, 3, 4 leaves 2(-,3(-,4)), two levels out of
    // balance, and one rotation makes 3(2,4).
    struct Case
    {
        std::vector<int> keys;
        int removed;
        const char* shape;
    } cases[] = {
        {{1}, 1, "-"},
        {{1, 2, 3, 4, 5, 6, 7}, 4, "5(2(1,3),6(-,7))"},
        {{1, 2, 3, 4}, 1, "3(2,4)"},
        {{2, 1, 4, 3, 5}, 1, "4(2(-,3),5)"}, // heavy child of equal subtrees: single rotation
        {{3, 2, 4, 1}, 2, "3(1,4)"},         // only a left child
        {{2, 1, 3, 4}, 3, "2(1,4)"},         // only a right child
        {{2, 1, 3}, 1, "2(-,3)"},            // a leaf
        {{1, 2, 3}, 9, "2(1,3)"},            // absent
    };
    for (const Case& c : cases)
    {
        TypeParam map = Build<TypeParam>(c.keys);
        const bool present = std::find(c.keys.begin(), c.keys.end(), c.removed) != c.keys.end();
        EXPECT_EQ(present, map.Remove(c.removed));
        EXPECT_EQ(c.shape, Shape(map.GetRoot())) << ::testing::PrintToString(c.keys) << " - " << c.removed;
        const unsigned expected = unsigned(c.keys.size()) - (present ? 1 : 0);
        EXPECT_EQ(expected, map.GetCount());
        EXPECT_EQ("", CheckTree(map.GetRoot(), expected));
    }
}

TYPED_TEST(AvlMapsTest, EqualKeysStayInInsertionOrder)
{
    TypeParam map;
    map.Add(5, 10);
    map.Add(5, 11);
    map.Add(5, 12);
    EXPECT_EQ(3u, map.GetCount());
    // Equal keys go to the right, so the third pair forms a chain of three that turns, and 10, 11,
    // 12 still stand in insertion order from left to right. A leaf has height 1, hence 2 here.
    // Find stops at the first match on its way down, which is the root.
    EXPECT_EQ(2u, map.GetRoot()->height);
    EXPECT_EQ(11, map.GetRoot()->value); // the second pair rises to the root
    EXPECT_EQ(10, map.GetRoot()->left->value);
    EXPECT_EQ(12, map.GetRoot()->right->value);
    EXPECT_EQ(11, Get(map, 5));

    EXPECT_TRUE(map.Remove(5));
    EXPECT_TRUE(map.Remove(5));
    EXPECT_TRUE(map.Remove(5));
    EXPECT_FALSE(map.Remove(5));
    EXPECT_EQ(0u, map.GetCount());
    EXPECT_EQ(nullptr, map.GetRoot());

    TypeParam mixed = Build<TypeParam>({2, 1, 2, 2});
    EXPECT_EQ((std::vector<int>{1, 2, 2, 2}), InOrderKeys(mixed));
    EXPECT_EQ(4u, mixed.GetCount());
}

TYPED_TEST(AvlMapsTest, FindOrInsertCreatesOnceAndKeepsReferences)
{
    TypeParam map;
    // The reference points into the node. The 999 insertions further down may relink that node but
    // must not reallocate it, or the address comparison after them would fail.
    int& first = map[7];
    EXPECT_EQ(0, first);
    EXPECT_EQ(1u, map.GetCount());
    first = 70;
    EXPECT_EQ(&first, &map[7]);
    EXPECT_EQ(1u, map.GetCount());
    for (int k = 0; k < 1000; ++k) // rotations around the entry move no value
        if (k != 7)
            map[k] = k;
    EXPECT_EQ(&first, &map[7]);
    EXPECT_EQ(70, Get(map, 7));
    EXPECT_EQ(1000u, map.GetCount());
    EXPECT_EQ(nullptr, map.Find(1000));
    EXPECT_EQ("", CheckTree(map.GetRoot(), 1000));
}

TYPED_TEST(AvlMapsTest, AssignmentCopiesEntriesAndReplacesOldOnes)
{
    TypeParam source;
    for (int k = 0; k < 100; ++k)
        source[k] = k * 10;
    TypeParam target;
    // One old key also exists in source and the other does not: 5 must take over the value 50, and
    // 500 must vanish.
    target[5] = -1;
    target[500] = -1;
    target = source;
    EXPECT_EQ(100u, target.GetCount());
    EXPECT_EQ(InOrderKeys(source), InOrderKeys(target));
    EXPECT_EQ("", CheckTree(target.GetRoot(), 100)); // keys arrive ascending, tree stays balanced
    EXPECT_EQ(50, Get(target, 5));
    EXPECT_EQ(nullptr, target.Find(500));
    target[5] = 1;
    EXPECT_EQ(50, Get(source, 5)); // independent copies

    TypeParam& self = target;
    // Source and target are the same map here, so an assignment that emptied its target before
    // reading would lose all 100 entries.
    target = self;
    EXPECT_EQ(100u, target.GetCount());

    target = TypeParam();
    EXPECT_EQ(0u, target.GetCount());
    EXPECT_EQ(nullptr, target.GetRoot());

    const TypeParam copy(source);
    EXPECT_EQ(InOrderKeys(source), InOrderKeys(copy));
}

// "key=value" of every pair, in order.
template <class Node> void WalkPairs(const Node* node, std::vector<std::string>& out)
{
    if (!node)
        return;
    // Values are read from the nodes, which shows each entry of a repeated key. A lookup by key
    // would return the same entry every time.
    WalkPairs(node->left, out);
    out.push_back(std::to_string(node->key) + "=" + std::to_string(node->value));
    WalkPairs(node->right, out);
}

template <class Map> std::vector<std::string> InOrderPairs(const Map& map)
{
    std::vector<std::string> out;
    WalkPairs(map.GetRoot(), out);
    return out;
}

TYPED_TEST(AvlMapsTest, AssignmentKeepsEachValueOfARepeatedKey)
{
    TypeParam source;
    source.Add(5, 10);
    source.Add(3, 30);
    source.Add(5, 11);
    source.Add(7, 70);
    source.Add(5, 12);
    // All five pairs must arrive with the values of 5 in their old order. Copying through
    // operator[] would leave three entries, and taking values from Find would repeat one of them.
    const std::vector<std::string> expected = {"3=30", "5=10", "5=11", "5=12", "7=70"};
    ASSERT_EQ(expected, InOrderPairs(source));
    TypeParam target;
    target.Add(5, -1);
    target = source;
    EXPECT_EQ(expected, InOrderPairs(target));
    EXPECT_EQ(5u, target.GetCount());
    EXPECT_EQ("", CheckTree(target.GetRoot(), 5));
    const TypeParam copy(source);
    EXPECT_EQ(expected, InOrderPairs(copy));
}

TYPED_TEST(AvlMapsTest, ClearEmptiesAndMapStaysUsable)
{
    TypeParam map;
    map.Clear();
    EXPECT_EQ(0u, map.GetCount());
    map[1] = 1;
    map[2] = 2;
    map.Clear();
    map.Clear();
    EXPECT_EQ(0u, map.GetCount());
    EXPECT_EQ(nullptr, map.Find(1));
    map[3] = 3;
    EXPECT_EQ(1u, map.GetCount());
    EXPECT_EQ("3", Shape(map.GetRoot()));
}

TYPED_TEST(AvlMapsTest, GetKeysHoldsExactlyTheKeysInOrder)
{
    TypeParam map = Build<TypeParam>({5, 3, 8, 1});
    CArray<int> keys;
    // Ten old entries, more than the map holds, would show if GetKeys merely overwrote the front
    // of the array.
    for (int k = 0; k < 10; ++k)
        keys.Append(99, 1);
    map.GetKeys(keys);
    EXPECT_EQ((std::vector<int>{1, 3, 5, 8}), std::vector<int>(keys.data, keys.data + keys.count));
    TypeParam empty;
    empty.GetKeys(keys);
    EXPECT_EQ(0u, keys.count);

    // CollectKeys appends
    CArray<int> both;
    TypeParam::CollectKeys(map.GetRoot(), both);
    // The temporary map lives until the end of this statement, so its root stays valid during the
    // call.
    TypeParam::CollectKeys(Build<TypeParam>({2, 0}).GetRoot(), both);
    EXPECT_EQ((std::vector<int>{1, 3, 5, 8, 0, 2}), std::vector<int>(both.data, both.data + both.count));
}

// ---- Text keys: order ignoring letter case, equality exact -----------------

template <class Map> class AvlCaseKeysTest : public ::testing::Test
{
};
typedef ::testing::Types<CAvlTree<CaseKey, int>, CAvlThreadSafeTree<CaseKey, int>, CAvlTree<CString, int>,
                         CAvlThreadSafeTree<CString, int> >
    CaseMaps;
TYPED_TEST_SUITE(AvlCaseKeysTest, CaseMaps);

// CaseLess treats abc and ABC as equivalent, so a std::map would keep just one of them. The
// multimap keeps both and puts an equivalent key behind the existing ones, which is also where the
// tree puts it.
typedef std::multimap<std::string, int, CaseLess> CaseReference;

template <class Map> std::string CompareWith(const Map& map, const CaseReference& reference)
{
    CArray<KeyOf<Map> > keys;
    map.GetKeys(keys);
    // Comparing the sizes first keeps the index into keys within bounds in the loop below.
    if (keys.count != reference.size())
        return "size " + std::to_string(keys.count) + " instead of " + std::to_string(reference.size());
    unsigned i = 0;
    for (const auto& entry : reference)
    {
        const KeyOf<Map>& key = keys.data[i++];
        const std::string text = TextOf(key);
        if (text != entry.first)
            return "key " + text + " where " + entry.first + " belongs";
        // A listed key can still be out of reach for a lookup when a rotation has put it on the
        // other side of a case variant, so each key is also searched for.
        const int* value = map.Find(key);
        if (!value)
            return "present key " + text + " not found";
        if (*value != entry.second)
            return "wrong value for " + text;
    }
    return CheckTree(map.GetRoot(), map.GetCount());
}

TYPED_TEST(AvlCaseKeysTest, KeysDifferingInCaseAreSeparateAndListInInsertionOrder)
{
    TypeParam map;
    map.Add("abc", 1);
    map.Add("ABC", 2);
    EXPECT_EQ(2u, map.GetCount());
    // In order, ABC is neither less nor greater than abc, so it goes right like an equal key; the
    // exact comparison is what keeps the two entries apart.
    EXPECT_EQ("abc(-,ABC)", Shape(map.GetRoot()));
    EXPECT_EQ(1, Get(map, "abc"));
    EXPECT_EQ(2, Get(map, "ABC"));
    EXPECT_EQ(nullptr, map.Find("Abc"));

    TypeParam ordered;
    for (const char* key : {"b", "A", "c"})
        ordered[key] = 0;
    CArray<KeyOf<TypeParam> > keys;
    ordered.GetKeys(keys);
    ASSERT_EQ(3u, keys.count);
    EXPECT_EQ("A", TextOf(keys.data[0]));
    EXPECT_EQ("b", TextOf(keys.data[1]));
    EXPECT_EQ("c", TextOf(keys.data[2]));
}

// After abc, ABC and b a rotation lifts ABC above abc: a lookup that only goes
// right at ABC misses abc, and find-or-insert would then add it twice.
TYPED_TEST(AvlCaseKeysTest, LookupFindsKeyLeftOfACaseVariant)
{
    TypeParam map;
    map["abc"] = 1;
    map["ABC"] = 2;
    map["b"] = 3;
    ASSERT_EQ("ABC(abc,b)", Shape(map.GetRoot()));
    ASSERT_NE(nullptr, map.Find("abc"));
    EXPECT_EQ(1, Get(map, "abc"));
    map["abc"] = 10;
    EXPECT_EQ(3u, map.GetCount());
    EXPECT_EQ(10, Get(map, "abc"));
    EXPECT_TRUE(map.Remove("abc"));
    EXPECT_EQ(2, Get(map, "ABC"));
    EXPECT_EQ(nullptr, map.Find("abc"));
}

TYPED_TEST(AvlCaseKeysTest, RemovalTakesOnlyTheExactKey)
{
    TypeParam map;
    map["abc"] = 1;
    EXPECT_FALSE(map.Remove("ABC"));
    EXPECT_EQ(1u, map.GetCount());
    map["ABC"] = 2;
    map["Abc"] = 3;
    // The third insertion turned the tree to ABC(abc,Abc), so this removes a root with two
    // children and Abc moves up into its place. The lookup of abc must then go left from another
    // case variant.
    EXPECT_TRUE(map.Remove("ABC"));
    EXPECT_EQ(1, Get(map, "abc"));
    EXPECT_EQ(3, Get(map, "Abc"));
    EXPECT_EQ(nullptr, map.Find("ABC"));
    EXPECT_EQ("", CheckTree(map.GetRoot(), 2));
}

// Every order of three case variants among neighbours that force rotations.
TYPED_TEST(AvlCaseKeysTest, CaseVariantsInEveryInsertionOrderAreAllFound)
{
    std::vector<std::string> words = {"ABC", "Abc", "a", "abc", "abcd", "b", "x"};
    // next_permutation visits all orders only when it starts from the sorted one. Seven words give
    // 5040 insertion orders.
    std::sort(words.begin(), words.end());
    do
    {
        TypeParam map;
        CaseReference reference;
        for (size_t i = 0; i < words.size(); ++i)
        {
            map[words[i].c_str()] = int(i);
            reference.emplace(words[i], int(i));
        }
        for (const std::string& w : words) // find-or-insert adds nothing more
            map[w.c_str()];
        ASSERT_EQ("", CompareWith(map, reference)) << ::testing::PrintToString(words);

        std::vector<std::string> removal(words.rbegin(), words.rend());
        // The removal order is the insertion order reversed and turned by two: words inserted as 1
        // to 7 leave as 5, 4, 3, 2, 1, 7, 6.
        std::rotate(removal.begin(), removal.begin() + 2, removal.end());
        for (const std::string& w : removal)
        {
            ASSERT_TRUE(map.Remove(w.c_str())) << w;
            // equal_range yields all case variants of w, so the exact text picks the one to erase.
            // The loop must stop there, because erase invalidates the iterator.
            auto range = reference.equal_range(w);
            for (auto it = range.first; it != range.second; ++it)
                if (it->first == w)
                {
                    reference.erase(it);
                    break;
                }
            ASSERT_EQ("", CompareWith(map, reference)) << ::testing::PrintToString(words) << " - " << w;
        }
    } while (std::next_permutation(words.begin(), words.end()));
}

// Random find-or-insert, lookup and removal against std::multimap with the
// same order, checking contents, order and the AVL invariants after each step.
TYPED_TEST(AvlCaseKeysTest, RandomOperationsMatchReference)
{
    // The mask sets the case of the first two letters, so ab gives ab, Ab, aB and AB. For
    // one-letter words masks 2 and 3 repeat 0 and 1 and are skipped. That leaves 30 keys, few
    // enough for steps to hit present ones often.
    std::vector<std::string> pool;
    for (const char* word : {"ab", "abc", "b", "ba", "c", "cab", "d", "e", "ea", "f"})
        for (unsigned mask = 0; mask < 4; ++mask)
        {
            std::string key = word;
            for (size_t i = 0; i < key.size() && i < 2; ++i)
                if (mask & (1u << i))
                    key[i] = char(std::toupper(static_cast<unsigned char>(key[i])));
            if (std::find(pool.begin(), pool.end(), key) == pool.end())
                pool.push_back(key);
        }
    std::mt19937 random(20240601);
    TypeParam map;
    CaseReference reference;
    auto exact = [&](const std::string& key) {
        auto range = reference.equal_range(key);
        for (auto it = range.first; it != range.second; ++it)
            if (it->first == key)
                return it;
        return reference.end();
    };
    for (int step = 0; step < 100000; ++step)
    {
        const std::string& text = pool[random() % pool.size()];
        const KeyOf<TypeParam> key(text.c_str());
        const int value = int(random() % 1000);
        // The reference is searched before the map changes, so found tells whether the key existed
        // before this step. It stays usable afterwards because the map's operations do not touch
        // the reference.
        auto found = exact(text);
        switch (random() % 3)
        {
        case 0:
            map[key] = value;
            if (found == reference.end())
                reference.emplace(text, value);
            else
                found->second = value;
            break;
        case 1:
            ASSERT_EQ(found != reference.end(), map.Remove(key)) << step << " " << text;
            if (found != reference.end())
                reference.erase(found);
            break;
        default:
        {
            const int* got = map.Find(key);
            ASSERT_EQ(found != reference.end(), got != nullptr) << step << " " << text;
            if (got)
            {
                ASSERT_EQ(found->second, *got);
            }
        }
        }
        ASSERT_EQ(reference.size(), map.GetCount()) << step;
        ASSERT_EQ("", CompareWith(map, reference)) << step;
    }
}

template <class Map> class AvlRandomIntTest : public ::testing::Test
{
};
typedef ::testing::Types<CAvlTree<unsigned long long, unsigned>, CAvlThreadSafeTree<unsigned long long, unsigned> >
    WideMaps;
TYPED_TEST_SUITE(AvlRandomIntTest, WideMaps);

TYPED_TEST(AvlRandomIntTest, RandomOperationsMatchStdMap)
{
    std::mt19937_64 random(7);
    TypeParam map;
    std::map<unsigned long long, unsigned> reference;
    CArray<unsigned long long> keys;
    std::vector<unsigned long long> expected;
    // The keys below come from 4 * 4 * 64 = 1024 possible values, so steps often meet a present
    // one. Comparing just 32 bits would merge some of them, and a signed comparison would list
    // those with the top bit first instead of last.
    for (int step = 0; step < 100000; ++step)
    {
        // keys that differ in the high half, the low half and the top bit
        const unsigned long long key = (random() % 4) << 62 | (random() % 4) << 32 | random() % 64;
        const unsigned value = unsigned(random());
        switch (random() % 3)
        {
        case 0:
            map[key] = value;
            reference[key] = value;
            break;
        case 1:
            ASSERT_EQ(reference.erase(key) == 1, map.Remove(key)) << step;
            break;
        default:
        {
            const unsigned* got = map.Find(key);
            auto it = reference.find(key);
            ASSERT_EQ(it != reference.end(), got != nullptr) << step;
            if (got)
            {
                ASSERT_EQ(it->second, *got);
            }
        }
        }
        ASSERT_EQ(reference.size(), map.GetCount());
        ASSERT_EQ("", CheckTree(map.GetRoot(), map.GetCount())) << step;
        map.GetKeys(keys);
        expected.clear();
        for (const auto& entry : reference)
            expected.push_back(entry.first);
        ASSERT_EQ(expected, std::vector<unsigned long long>(keys.data, keys.data + keys.count)) << step;
    }
}

// ---- The plain map ---------------------------------------------------------

// Records when keys and values die, and how many are alive.
struct Tracked
{
    // While log is null nothing is recorded, so a test sets it only around the step it observes.
    // alive counts named and unnamed objects alike and is compared with a value taken beforehand.
    static std::vector<std::string>* log;
    static int alive;
    std::string name;
    char role = 'v';

    Tracked() { ++alive; }
    Tracked(int) { ++alive; }
    Tracked(const char* n, char r = 'k') : name(n), role(r) { ++alive; }
    Tracked(const Tracked& other) : name(other.name), role(other.role) { ++alive; }
    Tracked& operator=(const Tracked& other) = default;
    ~Tracked()
    {
        --alive;
        // The role letter tells values from keys: an entry named A leaves vA and kA. Values
        // created by a lookup have no name and stay out of the log.
        if (log && !name.empty())
            log->push_back(std::string(1, role) + name);
    }
    bool operator<(const Tracked& other) const { return name < other.name; }
    bool operator==(const Tracked& other) const { return name == other.name; }
};
std::vector<std::string>* Tracked::log = nullptr;
std::ostream& operator<<(std::ostream& out, const Tracked& t) { return out << t.name; }
int Tracked::alive = 0;

template <class Map> class AvlTeardownTest : public ::testing::Test
{
};
typedef ::testing::Types<CAvlTree<Tracked, Tracked>, CAvlThreadSafeTree<Tracked, Tracked> > TrackedMaps;
TYPED_TEST_SUITE(AvlTeardownTest, TrackedMaps);

TYPED_TEST(AvlTeardownTest, DestroysSubtreesThenValueThenKey)
{
    std::vector<std::string> log;
    {
        TypeParam map;
        for (const char* name : {"B", "A", "C"})
            map.Add(Tracked(name, 'k'), Tracked(name, 'v'));
        // Logging starts after the map is filled, so the temporaries passed to Add leave no trace.
        // The vector stands outside the block because it must outlive the map whose destruction it
        // records.
        Tracked::log = &log;
    }
    Tracked::log = nullptr;
    EXPECT_EQ((std::vector<std::string>{"vA", "kA", "vC", "kC", "vB", "kB"}), log);
}

TYPED_TEST(AvlTeardownTest, EveryKeyAndValueDiesExactlyOnce)
{
    const int before = Tracked::alive;
    {
        TypeParam map;
        for (int i = 0; i < 1000; ++i)
        {
            const std::string name = std::to_string(i);
            map[Tracked(name.c_str())];
        }
        // 1000 entries with a key and a value each make 2000 live objects; the temporary keys are
        // already gone.
        EXPECT_EQ(before + 2000, Tracked::alive);
        for (int i = 0; i < 1000; i += 3)
            EXPECT_TRUE(map.Remove(Tracked(std::to_string(i).c_str())));
        // The loop removes 0, 3 and so on up to 999, which are 334 keys, so 666 entries or 1332
        // objects remain.
        EXPECT_EQ(before + 2 * (1000 - 334), Tracked::alive);
        TypeParam copy(map);
        copy.Clear();
        EXPECT_EQ(0u, copy.GetCount());
        // Assigning the emptied copy has to destroy the remaining 666 entries as well.
        map = copy;
    }
    EXPECT_EQ(before, Tracked::alive);
}

TYPED_TEST(AvlTeardownTest, RemovingANodeWithTwoChildrenDestroysOnlyThatEntry)
{
    TypeParam map;
    for (const char* name : {"B", "A", "C"})
        map.Add(Tracked(name, 'k'), Tracked(name, 'v'));
    // This key is built before logging starts and dies after it stops, so the log shows the map's
    // objects alone. No C appears in it, which means the successor's node was relinked and not
    // copied into the node of B and then deleted.
    const Tracked key("B");
    std::vector<std::string> log;
    Tracked::log = &log;
    map.Remove(key);
    Tracked::log = nullptr;
    EXPECT_EQ((std::vector<std::string>{"vB", "kB"}), log);
    EXPECT_EQ("C(A,-)", Shape(map.GetRoot()));
}

TEST(CAvlTreeTest, DeletingANodeWithClearedLinksLeavesItsChildren)
{
    typedef CAvlTree<int, int> Map;
    Map::Node* root = nullptr;
    // Rebalancing can make another node the root, so the result of Insert has to be stored each
    // time.
    for (int k : {2, 1, 3})
        root = Map::Insert(root, k, k);
    Map::Node* left = root->left;
    Map::Node* right = root->right;
    // Deleting a node also deletes the subtrees it still links to. Clearing the links detaches the
    // children, and since no map owns these nodes the test deletes them itself.
    root->left = nullptr;
    root->right = nullptr;
    delete root;
    EXPECT_EQ(1, left->key);
    EXPECT_EQ(3, right->key);
    delete left;
    delete right;
}

TEST(CAvlTreeTest, BrokenLinkToRootGivesNullAndAnErrorLine)
{
    CAvlTree<int, int> map;
    for (int k : {2, 1, 3})
        map.Add(k, k);
    // With leaf 3 linking back to root 2, a walk could go round in a circle. Find checks for such
    // a link at the nodes it reaches below the root and gives up there.
    CAvlNode<int, int>* leaf = map.GetRoot()->right;
    leaf->left = map.GetRoot(); // damage: a link back to the root

    EXPECT_EQ(nullptr, map.Find(3)); // no global logger: nothing to write to
    {
        CLogCapture log;
        EXPECT_EQ(nullptr, map.Find(3)); // even though the damaged node holds the key
        EXPECT_EQ(1, log.Count("ERROR: Tree is broken!"));
        EXPECT_EQ(2, Get(map, 2));             // the root itself is fine
        // A search started at the leaf still compares its links with the root of the map and so
        // adds a second line. Looking up 1 goes left and never reaches the leaf, so the total
        // stays at 2.
        EXPECT_EQ(nullptr, map.Find(leaf, 3)); // a search below the root checks too
        EXPECT_EQ(2, log.Count("ERROR: Tree is broken!"));
        EXPECT_EQ(1, Get(map, 1)); // a path that misses the damage
        EXPECT_EQ(2, log.Count("Tree is broken!"));
    }
    // The link is removed before the map is destroyed, because teardown follows the links of each
    // node and would come back to the root.
    leaf->left = nullptr;
    EXPECT_EQ(3, Get(map, 3));
}

TEST(CAvlTreeTest, CollectValuesWalksPostOrder)
{
    CAvlTree<int, int> map;
    for (int k : {2, 1, 3})
        map.Add(k, k * 10);
    // The array receives pointers to the values inside the nodes, so writing through one changes
    // the map. Left, right, root gives 10, 30, 20.
    CArray<int*> values;
    CAvlTree<int, int>::CollectValues(map.GetRoot(), values);
    ASSERT_EQ(3u, values.count);
    EXPECT_EQ(10, *values.data[0]);
    EXPECT_EQ(30, *values.data[1]);
    EXPECT_EQ(20, *values.data[2]);
    *values.data[0] = 11;
    EXPECT_EQ(11, Get(map, 1));
}

TEST(CAvlTreeTest, GetKeysGrowsOnceToTheCount)
{
    CAvlTree<unsigned long long, unsigned> map;
    for (unsigned long long k : {5ull, 1ull << 63, 2ull, 1ull, 3ull})
        map[k] = 1;
    CArray<unsigned long long> keys;
    // Grow(2) gives (2 + 1) * 1.2 = 3.6 and so 3 slots, too few for 5 keys. Appending key by key
    // would grow to 6 at the fourth and stay there, so the 7 below shows a single request for the
    // full count.
    keys.Grow(2);
    ASSERT_EQ(3u, keys.capacity);
    map.GetKeys(keys);
    EXPECT_EQ(7u, keys.capacity); // (5 + 1) * 1.2
    EXPECT_EQ((std::vector<unsigned long long>{1, 2, 3, 5, 1ull << 63}),
              std::vector<unsigned long long>(keys.data, keys.data + keys.count));
}

// What find-or-insert stores for a new key, per instance of the base types.
TEST(CAvlTreeTest, NewEntriesGetTheInstancesDefault)
{
    CAvlTree<CString, CArray<unsigned> > points;
    // The value is built from 0, which for CArray selects the one-element constructor. Writing to
    // index 3 later grows this array inside its entry, so the next lookup sees 4 elements.
    CArray<unsigned>& list = points["Team"];
    ASSERT_EQ(1u, list.count); // one element, not empty
    EXPECT_EQ(0u, list.data[0]);
    list[3] = 7;
    EXPECT_EQ(4u, points["Team"].count);

    CAvlTree<CString, CFifo<CByteArray> > rings;
    EXPECT_EQ(0u, rings["log"].storage.count);
    EXPECT_EQ(0u, rings["log"].readIndex);
    EXPECT_EQ(0u, rings["log"].writeIndex);

    CAvlTree<CString, CString> names;
    EXPECT_TRUE(names["2.5.4.6"].IsEmpty());
    CAvlTree<CString, CStringArray> items;
    EXPECT_EQ(0u, items["class"].count);
    CAvlTree<unsigned, CList<unsigned> > positions;
    EXPECT_EQ(0u, positions[0x616263].GetCount());
    CAvlTree<CByteArray, CStream> streams;
    // The two byte arrays are separate objects with the same bytes, yet both lookups must reach
    // one stream, so keys are compared by content.
    EXPECT_EQ(&streams[CByteArray("label", 5)], &streams[CByteArray("label", 5)]);
    EXPECT_EQ(1u, streams.GetCount());
    CAvlTree<unsigned long long, unsigned> reads;
    // A new counter starts at 0, so it can be raised without being set first.
    EXPECT_EQ(1u, ++reads[42]);
    EXPECT_EQ(2u, ++reads[42]);
    EXPECT_EQ(1u, reads.GetCount());
    CAvlTree<CString, bool> tags;
    EXPECT_FALSE(tags["page"]);
}

bool SameVariant(const CVariant& a, const CVariant& b) { return a.GetType() == b.GetType() && a == b; }

// A new parameter is the number 0, as CVariant(0) builds it, not a value of no type.
TEST(CAvlTreeTest, NewVariantEntryIsTheNumberZero)
{
    CAvlTree<CString, CVariant> parameters;
    CVariant& value = parameters[":uid"];
    EXPECT_EQ(unsigned(CVariant::number), value.GetType());
    EXPECT_EQ(0, value.toInt());
    EXPECT_TRUE(SameVariant(CVariant(0), value));
    EXPECT_EQ(1u, parameters.GetCount());

    CAvlTree<CString, CArray<CVariant> > lists;
    // The new array holds one element, and that element is filled by the same rule, as the number
    // 0.
    ASSERT_EQ(1u, lists["row"].count);
    EXPECT_TRUE(SameVariant(CVariant(0), lists["row"].data[0]));
}

TEST(CAvlTreeTest, VariantValuesMakeTheRoundTrip)
{
    ExpectMapRoundTrip<CAvlTree<CString, CVariant> >(CString(":name"), CVariant("Smith"), SameVariant);
    ExpectMapRoundTrip<CAvlTree<CString, CVariant> >(CString(":laps"), CVariant(12), SameVariant);
    ExpectMapRoundTrip<CAvlTree<CString, CVariant> >(CString(":time"), CVariant(93.25), SameVariant);
}

// The set of classes met in an imported workbook.
TEST(CAvlTreeTest, VariantKeysMakeTheRoundTrip)
{
    CAvlTree<CVariant, bool> classes;
    // Reading an absent key inserts it with false, so this line already creates the entry that the
    // next one sets to true. Reading "Senior" adds the second, and further lookups of "Junior"
    // with newly built variants must find the first again.
    EXPECT_FALSE(classes[CVariant("Junior")]);
    classes[CVariant("Junior")] = true;
    EXPECT_FALSE(classes[CVariant("Senior")]);
    EXPECT_EQ(2u, classes.GetCount());
    EXPECT_TRUE(classes[CVariant("Junior")]);
    EXPECT_EQ(2u, classes.GetCount());

    auto same = [](bool a, bool b) { return a == b; };
    ExpectMapRoundTrip<CAvlTree<CVariant, bool> >(CVariant("Junior"), true, same);
    ExpectMapRoundTrip<CAvlTree<CVariant, bool> >(CVariant(7), true, same);
}

} // namespace
