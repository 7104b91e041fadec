#pragma once
// The round trip every map instance makes: an added pair is found, a copy of the map (by
// assignment and by construction) holds an independent copy of it, and removal takes it out
// of the source only. same(a, b) tells whether two values hold the same content.

#include <gtest/gtest.h>

template <class Map, class K, class V, class Same> void ExpectMapRoundTrip(const K& key, const V& value, Same same)
{
    Map map;
    map.Add(key, value);
    ASSERT_EQ(1u, map.GetCount());
    V* found = map.Find(key);
    ASSERT_NE(nullptr, found);
    EXPECT_TRUE(same(value, *found));

    Map assigned;
    assigned[key]; // replaced, not merged
    assigned = map;
    const Map built(map);
    const Map* const copies[] = {&assigned, &built};
    for (const Map* copy : copies)
    {
        ASSERT_EQ(1u, copy->GetCount());
        const V* inCopy = copy->Find(key);
        ASSERT_NE(nullptr, inCopy);
        EXPECT_NE(found, inCopy);
        EXPECT_TRUE(same(value, *inCopy));
    }

    EXPECT_TRUE(map.Remove(key));
    EXPECT_EQ(nullptr, map.Find(key));
    EXPECT_EQ(0u, map.GetCount());
    EXPECT_FALSE(map.Remove(key));
    for (const Map* copy : copies)
    {
        const V* inCopy = copy->Find(key);
        ASSERT_NE(nullptr, inCopy);
        EXPECT_TRUE(same(value, *inCopy));
    }
}
