#pragma once
// The line transport the tests' servers share: a line written with CR LF, and
// a line read from a receive buffer that a server-specific fill tops up.

#include "common/base/CByteArray.h"
#include "common/base/CSocket.h"
#include "common/base/CString.h"

#include <string>

inline bool SendLine(CSocket* socket, const CString& line)
{
    CByteArray bytes = line.toByteArray(0);
    bytes.Append((unsigned char)'\r', 1);
    bytes.Append((unsigned char)'\n', 1);
    return socket->SendBytes(bytes);
}

// The next line of rx from rxAt (CR LF or LF, without them), skipping empty
// lines unless acceptEmpty. fill() adds bytes to rx or gives false; a line
// over maxLength calls tooLong() and gives false; taken() runs after each line
// is consumed.
template <class Fill, class TooLong, class Taken>
bool ReadBufferedLine(std::string& rx, size_t& rxAt, unsigned maxLength, CString& line, bool acceptEmpty,
                      Fill fill, TooLong tooLong, Taken taken)
{
    for (;;)
    {
        const size_t lf = rx.find('\n', rxAt);
        if (lf == std::string::npos)
        {
            if (rx.size() - rxAt > maxLength + 1)
            {
                tooLong();
                return false;
            }
            if (!fill())
                return false;
            continue;
        }
        size_t end = lf;
        if (end > rxAt && rx[end - 1] == '\r')
            --end;
        if (end - rxAt > maxLength)
        {
            tooLong();
            return false;
        }
        line = CString(CByteArray(rx.data() + rxAt, unsigned(end - rxAt)));
        rxAt = lf + 1;
        taken();
        if (line.IsNotEmpty() || acceptEmpty)
            return true;
    }
}
