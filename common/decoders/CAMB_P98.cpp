#include "common/decoders/CAMB_P98.h"

#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/Checksum.h"
#include "common/decoders/DecoderText.h"
#include "common/race/CEvent.h"

#include <climits>
#include <vector>

namespace
{
const int kBaudRate = 9600;
const unsigned char kStart = 0x01;
const unsigned char kStartRepeat = 0x00;

// UTF-8 of the characters 0-255 the record holds.
CByteArray Utf8(const std::string& text, size_t n)
{
    CByteArray out;
    out.Grow(static_cast<unsigned>(2 * n + 1));
    unsigned k = 0;
    for (size_t i = 0; i < n; ++i)
    {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80)
            out.data[k++] = c;
        else
        {
            out.data[k++] = static_cast<unsigned char>(0xC0 | (c >> 6));
            out.data[k++] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        }
    }
    out.count = k;
    return out;
}

long long Integer(const std::string& text) { return CString(text.c_str()).toInt64(); }

// The time item in milliseconds: whole seconds, then a decimal fraction to
// the millisecond. Read as toInt64 reads (a character that is no digit makes
// the seconds 0), but false where the time is negative or does not fit in
// 64 bits, which no decoder clock reaches.
bool TimeItem(const std::string& item, unsigned long long& ms)
{
    const size_t dot = item.find('.');
    const std::string whole = item.substr(0, dot);
    size_t i = 0;
    bool negative = false;
    if (!whole.empty() && whole[0] == '-')
    {
        negative = true;
        i = 1;
    }
    unsigned long long seconds = 0;
    for (; i < whole.size(); ++i)
    {
        const char c = whole[i];
        if (c < '0' || c > '9')
        {
            seconds = 0;
            negative = false;
            break;
        }
        if (seconds > (ULLONG_MAX - 9) / 10)
            return false;
        seconds = seconds * 10 + static_cast<unsigned>(c - '0');
    }
    if (negative && seconds != 0)
        return false;
    // Three characters at most: from -99 to 999.
    long long fraction = 0;
    if (dot != std::string::npos)
    {
        std::string digits = item.substr(dot + 1, 3);
        digits.resize(3, '0');
        fraction = Integer(digits);
    }
    const long long most = fraction > 0 ? fraction : 0;
    if (seconds > static_cast<unsigned long long>((LLONG_MAX - most) / 1000))
        return false;
    const long long total = static_cast<long long>(seconds) * 1000 + fraction;
    if (total < 0)
        return false;
    ms = static_cast<unsigned long long>(total);
    return true;
}

CString RecordText(const std::string& text)
{
    CString out;
    for (unsigned char c : text)
        out += static_cast<unsigned int>(c);
    return out;
}
} // namespace

CAMB_P98::CAMB_P98(CEvents* owner, const CDecoderSettings& settings)
    : CDecoder(owner, settings, false), CThread(CString("CAMB_P98")), connected(false), m_state(Waiting),
      m_crcTrusted(false)
{
    connectionType = 1;
    Start(true);
}

CAMB_P98::~CAMB_P98() { Stop(); }

void CAMB_P98::run()
{
    CLogger logger("run");
    while (KeepRunning())
    {
        if (!port.IsOpen())
        {
            connected = false;
            if (!port.Open(settings.address, kBaudRate))
            {
                LogGlobalError(CString("Failed to open serial port ") + settings.address);
                if (WaitForStop(1000))
                    break;
            }
            continue;
        }
        while (KeepRunning() && port.IsOpen() && port.DataAvailable())
        {
            const int byte = port.ReadByte();
            if (byte >= 0)
                HandleByte(static_cast<unsigned char>(byte));
        }
        if (WaitForStop(100))
            break;
    }
}

void CAMB_P98::HandleByte(unsigned char byte)
{
    // A start byte inside a record means the record was cut: it is dropped
    // rather than spliced onto the next one.
    if (byte == kStart || byte == kStartRepeat)
    {
        if (m_state != Waiting && IsGlobalLogOn())
            LogGlobalLine(CString("Cut record dropped: ") + RecordText(m_buffer));
        m_buffer.clear();
        if (byte == kStart)
            m_state = InRecord;
        else
        {
            CLogger logger("run");
            logger.Log(CString("SOR_REPEAT, ignore"));
            m_state = InRepeatedRecord;
        }
        return;
    }
    if (m_state == Waiting)
        return;
    if (byte == 0x0A || byte == 0x0D)
    {
        if (m_state == InRecord)
            ParseRecord(m_buffer);
        m_buffer.clear();
        m_state = Waiting;
        return;
    }
    if (m_buffer.size() >= kMaxRecord)
    {
        LogGlobalError(CString("Record longer than % bytes dropped").Arg(kMaxRecord));
        m_buffer.clear();
        m_state = Waiting;
        return;
    }
    m_buffer += static_cast<char>(byte);
}

void CAMB_P98::ParseRecord(const std::string& text)
{
    if (text.empty())
    {
        LogGlobalError(CString("Message was empty?"));
        return;
    }
    std::vector<std::string> items;
    size_t start = 0;
    for (;;)
    {
        const size_t tab = text.find('\t', start);
        if (tab == std::string::npos)
        {
            items.push_back(text.substr(start));
            break;
        }
        items.push_back(text.substr(start, tab - start));
        start = tab + 1;
    }

    // A record under five bytes leaves nothing to check: a mismatch.
    bool crcMatches = false;
    if (text.size() >= 5)
    {
        const CByteArray bytes = Utf8(text, text.size() - 5);
        const unsigned short crc = bytes.count ? CalcCrc16Ccitt(bytes) : CalcCrc16Ccitt(Utf8(text, text.size()));
        crcMatches = crc == decoders::HexDigitsValue(items.back(), 1);
    }
    if (crcMatches)
        m_crcTrusted = true;
    else
    {
        LogGlobalError(CString("Invalid CRC"));
        // Once this decoder has shown that its CRCs match, a mismatch is damage.
        if (m_crcTrusted)
            return;
    }

    const unsigned char kind = static_cast<unsigned char>(text[0]);
    if (kind == '$')
        connected = true;
    else if (kind == '@')
    {
        if (items.size() <= 6)
        {
            connected = false;
            LogGlobalError(CString("Wrong number of items: %").Arg(static_cast<unsigned int>(items.size())));
            return;
        }
        unsigned long long time = 0;
        if (!TimeItem(items[4], time))
        {
            LogGlobalError(CString("Time out of range: %").Arg(RecordText(items[4])));
            return;
        }
        const unsigned long long pcTime = fixDecoderClock(time, true);
        CEvent event(CEvent::Passing, pcTime + static_cast<unsigned long long>(settings.msOffset), 0);
        event.decoderInfo.decoderType = static_cast<unsigned int>(settings.type);
        event.decoderInfo.location = static_cast<unsigned int>(settings.location);
        event.decoderInfo.timeline = static_cast<unsigned int>(settings.timeline);
        event.passing.transponder = static_cast<unsigned long long>(Integer(items[3]));
        event.passing.hitCount = static_cast<unsigned int>(Integer(items[5]));
        PushToOwner(event);
        connected = true;
    }
    else
        connected = kind == '#';
}
