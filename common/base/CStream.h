#pragma once
// Byte FIFO with a read position: writes append, reads consume, integers in the
// byte order chosen for the stream (0: most significant first, 1: least), plus
// a bit reader and writer on the same buffer and the text-line, length and
// counted-array formats. Byte and word operations take the stream's own lock,
// so one thread may append while another drains; the bit operations and
// AppendByte are for streams private to one thread.
// The buffer is the stream's own array or an outside one that its owner keeps
// alive for the stream's lifetime.

#include "common/base/CByteArray.h"
#include "common/base/CCriticalSection.h"

class CElement;
class CString;
class CStringArray;
class CVariant;

class CStream
{
public:
    CStream();
    // Works on the given array in place; the array is not owned.
    CStream(CByteArray* outside, int byteOrder);
    // Over the element's value bytes in place, as over an outside array.
    // Built into lw_parser.
    CStream(CElement& element, int byteOrder);
    CStream(const CByteArray& bytes, int byteOrder);
    // A copy of the value's bytes (an image file's: the picture's content).
    CStream(const CVariant& value, int byteOrder);
    CStream(const CStream& other);
    virtual ~CStream();

    CStream& operator=(const CStream& other);

    // Buffer as a whole.
    void SetStream(const CByteArray& bytes);
    CByteArray toByteArray() const;
    CString toString() const;
    CByteArray* GetByteArray() { return m_buffer; }
    const CByteArray* GetByteArray() const { return m_buffer; }
    void Reserve(unsigned n);
    void SetByteOrder(int mode) { m_mode = mode; }
    // A stream that only one thread ever uses (a record being written or read, an event's
    // own form) can leave out its lock; the default is a stream that threads share. Set it
    // before the stream is used and only while no other thread can reach the stream. A copy
    // of a stream is shared again.
    void SetThreadOwned(bool owned) { m_threadOwned = owned; }
    bool IsThreadOwned() const { return m_threadOwned; }
    int GetByteOrder() const { return m_mode; }

    // Position and size.
    bool AtEnd() const;
    bool HasData() const { return !AtEnd(); }
    unsigned Count() const;
    unsigned BufferCount() const;
    unsigned GetPosition() const;
    bool Seek(unsigned n);
    bool Skip(unsigned n);
    void Clear();
    void ClearIfEmpty();
    // Moves the unread bytes to the front once what was read is at least
    // `atLeast` bytes and no less than what is left, so that a stream read
    // steadily but never to its end does not grow without bound. Positions
    // taken before it no longer hold: only the one reading thread calls it.
    void DropRead(unsigned atLeast);

    // Reading bytes.
    unsigned char ReadByte();
    bool ReadByte(unsigned char& out);
    CByteArray ReadBytes(unsigned n);
    bool ReadBytes(void* dst, unsigned n);
    bool ReadBytes(CByteArray& out, unsigned n);
    bool ReadAndClear(CByteArray& out, unsigned n);
    // Succeeds only while at least two unread bytes remain (the line reader's
    // CR LF rule relies on it).
    bool PeekByte(unsigned char& out) const;
    bool PeekLastRead(unsigned char& out) const;
    bool PeekLastWritten(unsigned char& out) const;

    // Reading words. The value forms return what could be read (shorter
    // numbers, 0 when nothing); the out forms fail unless every byte was there.
    unsigned short ReadWord16();
    unsigned ReadWord24();
    unsigned ReadWord32();
    unsigned long long ReadWord64();
    bool ReadWord16(unsigned short& out);
    bool ReadWord32(unsigned& out);
    bool ReadWord64(unsigned long long& out);
    bool ReadWord16(short& out);
    bool ReadWord32(int& out);
    bool ReadWord64(long long& out);
    int ReadInt16();
    int ReadInt32();
    double ReadDouble();

    // Writing; each appends at the end whatever the read position.
    bool WriteByte(unsigned char value);
    bool AppendByte(unsigned char value);
    // n = 0 writes every byte; an n past the array's count writes zeros for
    // the missing bytes.
    bool WriteBytes(const CByteArray& bytes, unsigned n = 0);
    bool WriteBytes(const char* bytes, unsigned n);
    bool WriteBytes(const CStream& other);
    // Any integer type converts to these (the value's low bits are written).
    bool WriteWord16(unsigned value);
    bool WriteWord24(unsigned value);
    bool WriteWord32(unsigned value);
    bool WriteWord64(unsigned long long value);

    // Bits, in the stream's bit order (mode 1: least significant first, as
    // deflate). Up to 25 bits at a time are exact whatever is pending; the
    // reader takes at most 32. While bits are pending, a read past the end of
    // the data appends and reads zero bytes, so a decoder running over the
    // last byte sees zero bits.
    bool ReadBits(unsigned& out, unsigned char n);
    bool ReadBits8(unsigned char& out, unsigned char n);
    unsigned ReadBitsValue(unsigned char n);
    // The partial byte must stay the buffer's last byte between two calls.
    bool WriteBits(unsigned value, unsigned char n);
    void ResetBitState();
    void GetReadBitState(unsigned char& bits, unsigned char& count) const;
    void SetReadBitState(unsigned char bits, unsigned char count);
    unsigned char GetWriteBitCount() const { return m_writeBits; }
    void SetWriteBitState(unsigned char used, unsigned char lastByte);
    // Snapshot of the writer, and the rollback to one.
    void BufferCount(unsigned& count, unsigned char& used, unsigned char& lastByte) const;
    bool RestoreWriteState(unsigned count, unsigned char used, unsigned char lastByte);

    // Text and lines.
    bool Write(const CString& text);
    bool WriteLine(const CString& text);
    void SetLineEnd(bool cr, bool lf);
    // A line ends at LF, CR, CR LF or LF CR; the second byte of a pair is taken
    // only when another byte follows it. The flag has no effect.
    bool ReadLine(CByteArray& line, bool unused = false);
    bool ReadLine(CString& text, bool unused = false);
    CString ReadLine(bool unused = false);
    // The line that ends at the read position; the position moves to its start.
    bool ReadLineBackwards(CString& text);

    // Lengths in the definite form of DER: below 128 one byte, else 0x80 + k
    // and k big-endian bytes.
    bool WriteLength(unsigned long long n);
    // 0 when the data ends early, and also (logged) for a form with more than
    // 8 value bytes or a value of 2^31 or more.
    long long ReadLength();
    // Checked form for a length of bytes that follow: false when the data ends
    // early, when the value needs more than 31 bits or exceeds limit (callers
    // reading an item of the stream pass Count()).
    bool ReadLength(unsigned long long& length, unsigned long long limit);

    // Counted arrays, in the stream's byte order. A stored count above max is
    // refused with a logged line.
    bool WriteArray(const CByteArray& bytes);
    bool WriteArray(const CArray<unsigned long long>& values);
    // 16-bit count: at most 65535 values are written (more is refused, logged).
    bool WriteArray(const CArray<unsigned>& values);
    bool WriteArray(const CArray<CArray<unsigned long long> >& arrays);
    bool ReadArray(CByteArray& bytes, unsigned max);
    bool ReadArray(CArray<unsigned long long>& values, unsigned max);
    bool ReadArray(CArray<unsigned>& values, unsigned max);
    bool ReadArray(CArray<CArray<unsigned long long> >& arrays, unsigned max);
    // The string list's own form (CStringArray::WriteTo and ReadFrom).
    bool WriteArray(const CStringArray& strings);
    bool ReadArray(CStringArray& strings);

private:
    bool AppendRaw(const unsigned char* bytes, unsigned n);
    bool ReadByteLocked(unsigned char& out);
    unsigned ReadWordBytes(unsigned char* bytes, unsigned n);
    template <unsigned n> bool ReadWhole(unsigned long long& out);
    unsigned long long Assemble(const unsigned char* bytes, unsigned n) const;
    bool WriteWord(unsigned long long value, unsigned n, const char* label);
    void ResetBits();

    int m_mode = 0;
    unsigned m_position = 0;
    unsigned char m_writeBits = 0;
    unsigned char m_readBits = 0;
    unsigned char m_readBitBuffer = 0;
    CByteArray* m_buffer; // the own array or an outside one (not owned)
    CByteArray m_own;
    bool m_cr = false;
    bool m_lf = true;
    bool m_threadOwned = false;
    mutable CCriticalSection m_lock;
};
