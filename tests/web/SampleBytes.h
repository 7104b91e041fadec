#pragma once

// Sample inputs for the compression tests and benchmarks: words of race-day
// text, race-state JSON and random bytes, each the same for the same size and
// seed.

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace samples
{
using Bytes = std::vector<unsigned char>;

inline Bytes Text(size_t n, unsigned seed = 7)
{
    static const char* words[] = {"kart",    "lap",   "timing", "the", "sector", "best",    "driver",  "pit",
                                  "flag",    "a",     "penalty", "green", "leader", "gap", "interval"};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n)
    {
        const char* w = words[rng() % 15];
        b.insert(b.end(), w, w + std::strlen(w));
        b.push_back(rng() % 13 == 0 ? '\n' : ' ');
    }
    b.resize(n);
    return b;
}

inline Bytes Json(size_t n)
{
    std::mt19937 rng(11);
    std::string s = "[";
    while (s.size() < n)
        s += "{\"pos\":" + std::to_string(rng() % 30) + ",\"kart\":" + std::to_string(rng() % 99) +
             ",\"name\":\"Driver " + std::to_string(rng() % 40) + "\",\"lap\":\"0:4" + std::to_string(rng() % 10) +
             "." + std::to_string(rng() % 1000) + "\",\"laps\":" + std::to_string(rng() % 60) + "},";
    s.resize(n);
    return Bytes(s.begin(), s.end());
}

inline Bytes Random(size_t n, unsigned seed = 3)
{
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b)
        c = (unsigned char)rng();
    return b;
}
} // namespace samples
