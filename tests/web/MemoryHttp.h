#pragma once
// A protocol object over bytes in memory: what it reads is given up front, what it writes is
// collected. Lines end at LF (a CR before it is dropped) and are decoded as UTF-8.

#include "common/web/CHttpProtocol.h"

#include <string>

class CMemoryHttp : public CHttpProtocol
{
public:
    explicit CMemoryHttp(bool serverSide, const std::string& input = std::string())
        : CHttpProtocol(serverSide), in(input)
    {
    }

    void Feed(const std::string& input)
    {
        in = input;
        at = 0;
    }

    std::string in;
    size_t at = 0;
    std::string out;
    int clearCount = 0;
    int disconnectCount = 0;
    bool failWrites = false;

protected:
    bool writeLine(const CString& line) override
    {
        if (failWrites)
            return false;
        const CByteArray bytes = line.toByteArray(0);
        out.append(reinterpret_cast<const char*>(bytes.data), bytes.count);
        out += "\r\n";
        return true;
    }
    bool writeBytes(const CByteArray& data) override
    {
        if (failWrites)
            return false;
        out.append(reinterpret_cast<const char*>(data.data), data.count);
        return true;
    }
    bool readLine(CString& line, bool acceptEmpty) override
    {
        for (;;)
        {
            if (at >= in.size())
                return false;
            const size_t lf = in.find('\n', at);
            const size_t end = lf == std::string::npos ? in.size() : lf;
            size_t stop = end;
            if (stop > at && in[stop - 1] == '\r')
                --stop;
            if (stop - at > MaxLineLength())
            {
                LineTooLong();
                return false;
            }
            line = CString(CByteArray(in.data() + at, unsigned(stop - at)));
            at = lf == std::string::npos ? in.size() : lf + 1;
            if (line.IsNotEmpty() || acceptEmpty)
                return true;
        }
    }
    bool readBytes(CByteArray& data, int count) override
    {
        if (count < 0 || in.size() - at < size_t(count))
            return false;
        data = CByteArray(in.data() + at, unsigned(count));
        at += size_t(count);
        return true;
    }
    int bytesAvailable() override { return int(in.size() - at); }
    bool isAlive() override { return true; }
    void disconnect() override { ++disconnectCount; }
    void clearBuffers() override { ++clearCount; }
};

inline std::string Str(const CString& s)
{
    const CByteArray b = s.toByteArray(0);
    return std::string(reinterpret_cast<const char*>(b.data), b.count);
}

inline std::string Str(const CByteArray& b)
{
    return std::string(reinterpret_cast<const char*>(b.data), b.count);
}
