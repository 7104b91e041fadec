// CVariant to and from text: numbers, two-decimal doubles and date-times, beside the C library's
// own formatting and parsing of the same values.
#include "common/base/CDateTime.h"
#include "common/base/CString.h"
#include "common/base/CVariant.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace
{
// Times the conversion of values between a variant and text, each case next to a C library
// counterpart fed the same data, so neighbouring results can be compared. The number cases walk
// two parallel tables, one numeric and one textual, and wrap at the end. The date-time cases first
// set the process time zone to UTC, so both sides work on the same moment. Results pass through
// DoNotOptimize, which keeps the compiler from dropping the work.
const long long kNumbers[] = {0, 7, -42, 1234567, -987654321, 3000000000LL, 1714565107250LL, -1};
const unsigned kCount = sizeof kNumbers / sizeof kNumbers[0];
// Entry k must spell kNumbers[k], and both tables need the same length, because kCount is taken
// from kNumbers alone but indexes this table too.
const char* const kNumberTexts[] = {"0", "7", "-42", "1234567", "-987654321", "3000000000",
                                    "1714565107250", "-1"};

void BM_VariantNumberToText(benchmark::State& state)
{
    CVariant values[kCount];
    for (unsigned k = 0; k < kCount; ++k)
        values[k] = CVariant(kNumbers[k]);
    unsigned k = 0;
    for (auto _ : state)
    {
        CString text = values[k].toString();
        benchmark::DoNotOptimize(text);
        // With eight entries k runs from 0 to 7 and back to 0, so short, negative and wider than
        // 32-bit values all weigh equally in the figure.
        k = (k + 1) % kCount;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VariantNumberToText);

void BM_SnprintfNumberToText(benchmark::State& state)
{
    char text[32];
    unsigned k = 0;
    for (auto _ : state)
    {
        std::snprintf(text, sizeof text, "%lld", kNumbers[k]);
        benchmark::DoNotOptimize(text);
        k = (k + 1) % kCount;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnprintfNumberToText);

void BM_VariantTextToNumber(benchmark::State& state)
{
    CVariant texts[kCount];
    for (unsigned k = 0; k < kCount; ++k)
        texts[k] = CVariant(CString(kNumberTexts[k]));
    unsigned k = 0;
    for (auto _ : state)
    {
        // Convert works on the variant itself, so each pass converts a fresh copy and texts[k]
        // stays text for the next round. The copy is part of the measured time.
        CVariant v(texts[k]);
        v.Convert(CVariant::number);
        benchmark::DoNotOptimize(v);
        k = (k + 1) % kCount;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VariantTextToNumber);

void BM_StrtollTextToNumber(benchmark::State& state)
{
    unsigned k = 0;
    for (auto _ : state)
    {
        long long v = std::strtoll(kNumberTexts[k], nullptr, 10);
        benchmark::DoNotOptimize(v);
        k = (k + 1) % kCount;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrtollTextToNumber);

void BM_VariantDoubleRoundTrip(benchmark::State& state)
{
    double x = 0.125;
    for (auto _ : state)
    {
        const CVariant v(x);
        double back = v.toDouble();
        benchmark::DoNotOptimize(back);
        x += 1.5;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VariantDoubleRoundTrip);

void BM_SnprintfStrtodRoundTrip(benchmark::State& state)
{
    double x = 0.125;
    char text[64];
    for (auto _ : state)
    {
        // Two decimals drop the third digit, so a value such as 1.625 comes back close to x but
        // not equal to it.
        std::snprintf(text, sizeof text, "%.2f", x);
        double back = std::strtod(text, nullptr);
        benchmark::DoNotOptimize(back);
        x += 1.5;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SnprintfStrtodRoundTrip);

void BM_VariantDateTimeToText(benchmark::State& state)
{
    setenv("TZ", "UTC0", 1);
    tzset();
    CVariant v(CDateTime(2024, 5, 1, 12, 5, 7, 250, false));
    for (auto _ : state)
    {
        CString text = v.toString();
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VariantDateTimeToText);

void BM_StrftimeDateTimeToText(benchmark::State& state)
{
    setenv("TZ", "UTC0", 1);
    // localtime_r is not required to read TZ itself, so tzset has to follow setenv for the new
    // zone to apply.
    tzset();
    // 1714565107 seconds is 2024-05-01 12:05:07 UTC and the last 250 are milliseconds, the moment
    // the variant benchmark formats.
    const long long ms = 1714565107250LL;
    char text[64];
    for (auto _ : state)
    {
        const time_t seconds = time_t(ms / 1000);
        struct tm parts;
        localtime_r(&seconds, &parts);
        const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
        // strftime returned 19, the length without the terminator, so ":250" overwrites the
        // terminator and completes the text.
        std::snprintf(text + n, sizeof text - n, ":%03d", int(ms % 1000));
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrftimeDateTimeToText);

void BM_VariantTextToDateTime(benchmark::State& state)
{
    setenv("TZ", "UTC0", 1);
    tzset();
    const CVariant text(CString("2024-05-01 12:05:07:250"));
    for (auto _ : state)
    {
        CVariant v(text);
        v.Convert(CVariant::datetime);
        benchmark::DoNotOptimize(v);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_VariantTextToDateTime);

void BM_StrptimeTextToDateTime(benchmark::State& state)
{
    setenv("TZ", "UTC0", 1);
    tzset();
    const char* text = "2024-05-01 12:05:07:250";
    for (auto _ : state)
    {
        // strptime fills in the fields its format names, so the others must start at zero.
        struct tm parts = {};
        const char* rest = strptime(text, "%Y-%m-%d %H:%M:%S", &parts);
        parts.tm_isdst = -1;
        // After the seconds, rest points at ":250", giving 1714565107 * 1000 + 250. A failed parse
        // returns null and adds no milliseconds.
        long long ms = (long long)mktime(&parts) * 1000 + (rest && *rest == ':' ? std::atoi(rest + 1) : 0);
        benchmark::DoNotOptimize(ms);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StrptimeTextToDateTime);
} // namespace
