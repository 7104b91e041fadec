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

// One race-state message of about n bytes: the same field of karts in every message, their
// laps, times and positions moving on with the message number, as a live race sends them.
inline std::string RaceState(size_t n, unsigned message)
{
    std::mt19937 rng(message * 7919u + 13u);
    std::string s = "{\"mode\":\"raceState\",\"raceTime\":" + std::to_string(600000 + message * 100) +
                    ",\"flag\":\"green\",\"records\":[";
    for (unsigned kart = 1; s.size() < n; ++kart)
    {
        const unsigned laps = 10 + (message + kart) / 7;
        s += "{\"kart\":" + std::to_string(kart) + ",\"name\":\"Driver " + std::to_string(kart) +
             "\",\"class\":\"Senior\",\"laps\":" + std::to_string(laps) + ",\"pos\":" +
             std::to_string(1 + (kart + message) % 30) + ",\"last\":\"0:4" + std::to_string(rng() % 10) + "." +
             std::to_string(100 + rng() % 900) + "\",\"best\":\"0:4" + std::to_string(kart % 10) +
             ".512\",\"gap\":\"+" + std::to_string(rng() % 20) + "." + std::to_string(100 + rng() % 900) + "\"},";
    }
    s += "]}";
    return s;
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
