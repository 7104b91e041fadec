/*
 * Computes a tag's 16-bit number and keeps a process-wide map from number to the first EPC that
 * gave it. The map serves only the collision warning; the returned number never depends on it.
 */
#include "common/decoders/UhfTagNumber.h"

#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/base/Checksum.h"

#include <mutex>
#include <string>
#include <unordered_map>

namespace
{
struct SKnownEpc
{
    std::string epc; // the first EPC seen with the number
    bool warned = false;
};

struct STagNumbers
{
    std::mutex lock;
    std::unordered_map<unsigned short, SKnownEpc> known; // at most 65,536 entries
};

STagNumbers& Numbers()
{
    static STagNumbers numbers;
    return numbers;
}

CString Hex(const std::string& bytes)
{
    CByteArray array(bytes.data(), static_cast<unsigned>(bytes.size()));
    return CString(array.toHex(false, true, false, false, 0));
}
} // namespace

unsigned long long UhfTagNumber(const CByteArray& epc)
{
    const unsigned short number = CalcCrc16Ccitt(epc);
    // An empty EPC becomes an empty string without its data pointer being read.
    const std::string bytes = epc.count ? std::string(reinterpret_cast<const char*>(epc.data), epc.count) : std::string();
    STagNumbers& numbers = Numbers();
    std::string first;
    {
        std::lock_guard<std::mutex> hold(numbers.lock);
        auto found = numbers.known.find(number);
        if (found == numbers.known.end())
        {
            numbers.known[number].epc = bytes;
            return number;
        }
        // With EPCs A, B and C on one number, A is stored, B is logged and C passes silently,
        // because warned is already set.
        if (found->second.warned || found->second.epc == bytes)
            return number;
        found->second.warned = true;
        // Copied out so that the logging below runs without the lock and does not touch a map
        // entry that ClearUhfTagNumbers may have erased.
        first = found->second.epc;
    }
    LogGlobalLine(CString("WARNING: EPC % and EPC % give the same tag number % (0x%)")
                      .Arg(Hex(first))
                      .Arg(Hex(bytes))
                      .Arg(static_cast<unsigned>(number))
                      .Arg(Hex(std::string{static_cast<char>(number >> 8), static_cast<char>(number & 0xFF)})));
    return number;
}

void ClearUhfTagNumbers()
{
    STagNumbers& numbers = Numbers();
    std::lock_guard<std::mutex> hold(numbers.lock);
    numbers.known.clear();
}
