#pragma once
// One gzip member (RFC 1952): its header fields, and the whole member written
// from or read into streams (magic number, header, deflate data, CRC-32 and
// length). Owns its byte arrays, never the streams. One object serves one
// member on one thread.

#include "common/base/CByteArray.h"
#include "common/base/CDateTime.h"

class CStream;

class CGZipHeader
{
public:
    static const unsigned kMaxExtraField = 0xFFFF;

    CGZipHeader();
    virtual ~CGZipHeader();

    void Clear();
    // A header that starts right after the magic number.
    bool Read(CStream& in);
    // A header without the magic number. An extra field longer than XLEN
    // holds (kMaxExtraField) is refused: nothing is written.
    bool Write(CStream& out);
    // Reads one member from in and appends its data to out. The trailer must
    // be there and match the data; what follows it stays unread.
    bool Uncompress(CStream& in, CStream& out);
    // All unread bytes of in as one member onto the end of out; refused, with
    // nothing written, where Write refuses the header.
    bool Compress(CStream& in, CStream& out, int level);

    // The most bytes one Uncompress may append (0: the decoder's process-wide
    // limit); beyond it the member is refused.
    void SetOutputLimit(unsigned long long bytes) { m_outputLimit = bytes; }
    // The last Uncompress failed because the data would have gone beyond the limit.
    bool OutputLimitReached() const { return m_limitReached; }

    CDateTime time;        // MTIME of the last header read, as local time
    unsigned char text;    // FTEXT of the last header read
    unsigned char flags;   // FLG as last read or written
    unsigned char xfl;
    unsigned char os;
    CByteArray extraField; // without XLEN
    CByteArray filename;   // without the terminating zero
    CByteArray comments;   // without the terminating zero
    unsigned short crc;    // header CRC read with FHCRC; not checked

private:
    unsigned long long m_outputLimit = 0;
    bool m_limitReached = false;
};
