// CString from UTF-8 and back, beside a plain decoding loop over std::string
// and memcpy as the limit; and the short texts of names and labels (copy,
// comparison, Arg) beside std::string.
#include "common/base/CByteArray.h"
#include "common/base/CString.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>

namespace
{

// About 64 KiB of text: pure ASCII, or a mix of one- to four-byte sequences
// like names and messages of a multilingual event.
std::string Text(bool mixed)
{
    // The literal is split after \xAC because a hex escape takes all hex digits that follow, so
    // the "5" would become part of it.
    const char* piece = mixed ? "Kart 12 J\xC3\xBCrgen M\xC3\xBCller \xE2\x82\xAC"
                                "5 \xD0\x96\xD0\xB5\xD0\xBD\xD1\x8F "
                                "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x8F\x81 lap 1:02.345\n"
                              : "Kart 12 Juergen Mueller EUR5 Zhenya lap 1:02.345 best 0:59.876\n";
    std::string s;
    // Stops at the first whole piece past the limit, so no sequence is cut in half. The ASCII text
    // has 1041 pieces of 63 bytes, 65583 in all; the rates therefore use the real size.
    while (s.size() < 65536)
        s += piece;
    return s;
}

// The reference: a straightforward decoder into 32-bit code points.
void DecodeStd(const std::string& in, std::u32string& out)
{
    out.clear();
    // A code point takes at least one byte, so this is enough for any text and push_back never
    // reallocates.
    out.reserve(in.size());
    const unsigned char* p = reinterpret_cast<const unsigned char*>(in.data());
    const unsigned char* end = p + in.size();
    while (p < end)
    {
        unsigned int c = *p++;
        // The lead byte tells how many bytes follow. It assumes well-formed UTF-8, which Text
        // supplies.
        int follow = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        // Strips the length marker from the lead byte. C3 BC: one byte follows, C3 & 1F is 3, and
        // 3 << 6 | 3C gives FC.
        if (follow)
            c &= 0x3F >> follow;
        // The check against end keeps a sequence cut off at the end of the text from reading past
        // it.
        while (follow-- > 0 && p < end)
            c = (c << 6) | (*p++ & 0x3F);
        out.push_back(static_cast<char32_t>(c));
    }
}

// The inverse of DecodeStd: the size of the code point selects one to four bytes, with six bits in
// each byte after the first. 20AC becomes E2 82 AC.
void EncodeStd(const std::u32string& in, std::string& out)
{
    out.clear();
    // An estimate, not a limit: ASCII needs half of it, while three- and four-byte sequences may
    // make the string grow.
    out.reserve(in.size() * 2);
    for (char32_t c : in)
    {
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800)
        {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            // Three bits go into the lead byte and 18 into the others: 1F3C1 becomes F0 9F 8F 81.
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

// Only a pointer is passed, so finding the end of the text is part of the work;
// BM_CStringFromByteArray hands over the length.
void BM_CStringFromUtf8(benchmark::State& state)
{
    const std::string text = Text(state.range(0));
    for (auto _ : state)
    {
        CString s(text.c_str());
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_CStringFromByteArray(benchmark::State& state)
{
    const std::string text = Text(state.range(0));
    const CByteArray bytes(text.data(), static_cast<unsigned int>(text.size()));
    for (auto _ : state)
    {
        CString s(bytes);
        benchmark::DoNotOptimize(s);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_StdDecodeUtf8(benchmark::State& state)
{
    const std::string text = Text(state.range(0));
    for (auto _ : state)
    {
        // A new string for each iteration, so that allocation is timed as it is for a new CString.
        std::u32string out;
        DecodeStd(text, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_CStringToUtf8(benchmark::State& state)
{
    const CString s(Text(state.range(0)).c_str());
    // One conversion outside the loop supplies the byte count for the rate, since the string's
    // length in characters would not do for the mixed text.
    const int64_t bytes = s.toByteArray(0).count;
    for (auto _ : state)
    {
        CByteArray out = s.toByteArray(0);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}

// Asks the same object every time, so whatever c_str() may keep between calls is part of the
// figure.
void BM_CStringCStr(benchmark::State& state)
{
    const CString s(Text(state.range(0)).c_str());
    const int64_t bytes = s.toByteArray(0).count;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.c_str());
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_StdEncodeUtf8(benchmark::State& state)
{
    const std::string text = Text(state.range(0));
    std::u32string codes;
    // Decoding is done beforehand, so that only the encoder is timed.
    DecodeStd(text, codes);
    for (auto _ : state)
    {
        std::string out;
        EncodeStd(codes, out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_Memcpy(benchmark::State& state)
{
    const std::string text = Text(state.range(0));
    for (auto _ : state)
    {
        // Allocates and zero-fills before the copy, so this limit is somewhat more than memcpy
        // alone.
        std::string out(text.size(), '\0');
        std::memcpy(&out[0], text.data(), text.size());
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

// Short texts: a kart name or a label of the given length in bytes (ASCII), so that the
// string's own storage and std::string's are both tested at and across their inline sizes.
std::string ShortText(int length)
{
    const char* letters = "Kart 12 Juergen Mueller lap 1:02.345 best 0:59.876 EUR5 Zhenya";
    std::string s;
    // 62 is the length of letters, so longer texts start over instead of reading past its end.
    // Length 5 gives "Kart " with the space.
    while (static_cast<int>(s.size()) < length)
        s += letters[s.size() % 62];
    return s;
}

void BM_ShortCopyCString(benchmark::State& state)
{
    const CString source(ShortText(static_cast<int>(state.range(0))).c_str());
    for (auto _ : state)
    {
        // Destroying the copy at the end of the iteration is timed too.
        CString copy(source);
        benchmark::DoNotOptimize(copy);
    }
}

void BM_ShortCopyStd(benchmark::State& state)
{
    const std::string source = ShortText(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        std::string copy(source);
        benchmark::DoNotOptimize(copy);
    }
}

// Equal texts in separate objects, so that the whole text is compared.
void BM_ShortEqualCString(benchmark::State& state)
{
    const std::string text = ShortText(static_cast<int>(state.range(0)));
    const CString a(text.c_str());
    const CString b(text.c_str());
    for (auto _ : state)
    {
        // Handing out the addresses makes the compiler assume that the texts may have changed.
        // Otherwise it could compare once and reuse the result for all iterations.
        benchmark::DoNotOptimize(&a);
        benchmark::DoNotOptimize(&b);
        benchmark::DoNotOptimize(a == b);
    }
}

void BM_ShortEqualStd(benchmark::State& state)
{
    const std::string a = ShortText(static_cast<int>(state.range(0)));
    const std::string b = a;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(&a);
        benchmark::DoNotOptimize(&b);
        benchmark::DoNotOptimize(a == b);
    }
}

// The ordering: ours ignores the case of Latin letters, std::string's compares bytes.
void BM_ShortOrderCString(benchmark::State& state)
{
    const std::string text = ShortText(static_cast<int>(state.range(0)));
    const CString a(text.c_str());
    const CString b(text.c_str());
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(&a);
        benchmark::DoNotOptimize(&b);
        // With equal texts neither is less, which shows only after the last character.
        benchmark::DoNotOptimize(a < b);
    }
}

void BM_ShortOrderStd(benchmark::State& state)
{
    const std::string a = ShortText(static_cast<int>(state.range(0)));
    const std::string b = a;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(&a);
        benchmark::DoNotOptimize(&b);
        benchmark::DoNotOptimize(a < b);
    }
}

// Texts of the same length that differ in their last byte: the whole text is still read.
void BM_ShortDifferCString(benchmark::State& state)
{
    std::string text = ShortText(static_cast<int>(state.range(0)));
    const CString a(text.c_str());
    // "#" does not occur in the letters of ShortText, so the last byte differs for every length.
    // The first string is built before this change, and the text must not be empty for back().
    text.back() = '#';
    const CString b(text.c_str());
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(&a);
        benchmark::DoNotOptimize(&b);
        benchmark::DoNotOptimize(a == b);
    }
}

void BM_ShortDifferStd(benchmark::State& state)
{
    std::string text = ShortText(static_cast<int>(state.range(0)));
    const std::string a = text;
    text.back() = '#';
    const std::string b = text;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(&a);
        benchmark::DoNotOptimize(&b);
        benchmark::DoNotOptimize(a == b);
    }
}

// The ordering of texts that differ in their last byte.
void BM_ShortOrderDifferCString(benchmark::State& state)
{
    std::string text = ShortText(static_cast<int>(state.range(0)));
    const CString a(text.c_str());
    text.back() = '#';
    const CString b(text.c_str());
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(&a);
        benchmark::DoNotOptimize(&b);
        // The three-way comparison, matched by std::string::compare in the reference, in contrast
        // to the < of the tests with equal texts.
        benchmark::DoNotOptimize(a.CompareNoCase(b));
    }
}

void BM_ShortOrderDifferStd(benchmark::State& state)
{
    std::string text = ShortText(static_cast<int>(state.range(0)));
    const std::string a = text;
    text.back() = '#';
    const std::string b = text;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(&a);
        benchmark::DoNotOptimize(&b);
        benchmark::DoNotOptimize(a.compare(b));
    }
}

// A pattern of the given length with its "%" in the middle, filled with a three-letter text.
std::string ArgPattern(int length)
{
    std::string s = ShortText(length);
    // Index size / 2 exists for any length from 1 up: length 5 gives "Ka%t " with its space at the
    // end.
    s[s.size() / 2] = '%';
    return s;
}

void BM_ShortArgCString(benchmark::State& state)
{
    const CString pattern(ArgPattern(static_cast<int>(state.range(0))).c_str());
    // Three letters for one "%": a pattern of 5 gives a result of 7.
    const CString text("P12");
    for (auto _ : state)
    {
        CString result = pattern.Arg(text);
        benchmark::DoNotOptimize(result);
    }
}

// What Arg does, written for std::string.
void BM_ShortArgStd(benchmark::State& state)
{
    const std::string pattern = ArgPattern(static_cast<int>(state.range(0)));
    const std::string text("P12");
    for (auto _ : state)
    {
        // The search is timed with the rest, as the pattern is scanned anew in each iteration.
        // ArgPattern always places a "%", so the branch without one is not taken here.
        const std::string::size_type at = pattern.find('%');
        std::string result;
        if (at == std::string::npos)
            result = pattern;
        else
        {
            // The exact length of the result, 14 - 1 + 3 = 16 for a pattern of 14, so the three
            // appends need at most one allocation.
            result.reserve(pattern.size() - 1 + text.size());
            result.append(pattern, 0, at);
            result += text;
            result.append(pattern, at + 1, std::string::npos);
        }
        benchmark::DoNotOptimize(result);
    }
}

} // namespace

// Argument 0: ASCII text; 1: mixed text.
BENCHMARK(BM_CStringFromUtf8)->Arg(0)->Arg(1);
BENCHMARK(BM_CStringFromByteArray)->Arg(0)->Arg(1);
BENCHMARK(BM_StdDecodeUtf8)->Arg(0)->Arg(1);
BENCHMARK(BM_CStringToUtf8)->Arg(0)->Arg(1);
BENCHMARK(BM_CStringCStr)->Arg(0)->Arg(1);
BENCHMARK(BM_StdEncodeUtf8)->Arg(0)->Arg(1);
BENCHMARK(BM_Memcpy)->Arg(0)->Arg(1);

// Argument: the text's length in bytes. Arg's result is two bytes longer than the pattern
// (its "%" replaced by three letters): /14 gives 16 code points, /15 gives 17.
BENCHMARK(BM_ShortCopyCString)->Arg(5)->Arg(14)->Arg(15)->Arg(16)->Arg(40);
// libstdc++ keeps up to 15 characters inside a std::string, so there /15 is the last length
// without a heap allocation and /16 the first with one.
BENCHMARK(BM_ShortCopyStd)->Arg(5)->Arg(14)->Arg(15)->Arg(16)->Arg(40);
BENCHMARK(BM_ShortEqualCString)->Arg(5)->Arg(14)->Arg(15)->Arg(16)->Arg(40);
BENCHMARK(BM_ShortEqualStd)->Arg(5)->Arg(14)->Arg(15)->Arg(16)->Arg(40);
BENCHMARK(BM_ShortOrderCString)->Arg(5)->Arg(14)->Arg(15)->Arg(16)->Arg(40);
BENCHMARK(BM_ShortOrderStd)->Arg(5)->Arg(14)->Arg(15)->Arg(16)->Arg(40);
BENCHMARK(BM_ShortDifferCString)->Arg(5)->Arg(14)->Arg(15)->Arg(16)->Arg(40);
BENCHMARK(BM_ShortDifferStd)->Arg(5)->Arg(14)->Arg(15)->Arg(16)->Arg(40);
BENCHMARK(BM_ShortOrderDifferCString)->Arg(5)->Arg(14)->Arg(15)->Arg(16)->Arg(40);
BENCHMARK(BM_ShortOrderDifferStd)->Arg(5)->Arg(14)->Arg(15)->Arg(16)->Arg(40);
// Has 13 in place of 16 because the result matters here: 13 gives 15 characters, the longest that
// libstdc++ stores inline, and 14 gives 16.
BENCHMARK(BM_ShortArgCString)->Arg(5)->Arg(13)->Arg(14)->Arg(15)->Arg(40);
BENCHMARK(BM_ShortArgStd)->Arg(5)->Arg(13)->Arg(14)->Arg(15)->Arg(40);
