#pragma once
// One serial line, opened for exclusive use as 8N1 raw without flow control, with fixed time-outs
// so that a read never blocks for long. No lock, no thread: one owner thread uses it.

#include "common/base/CString.h"

class CByteArray;

class CSerialPort
{
public:
    CSerialPort();
    virtual ~CSerialPort();

    CSerialPort(const CSerialPort&) = delete;
    CSerialPort& operator=(const CSerialPort&) = delete;

    // name: a device path, or a name under /dev ("ttyUSB0"). A port this object already holds is
    // closed first. Refused while another owner holds the port.
    bool Open(const CString& name, int baudRate);
    void Close();
    bool IsOpen() const { return m_handle >= 0; }
    // Input is waiting. A failed query or a hung-up line closes the port, so that the owner
    // opens it again.
    bool DataAvailable();
    // The next byte, or -1 when none came within about 110 ms or the read failed.
    int ReadByte();
    // Up to n bytes within 100 ms + 10 ms per byte, ending 20 ms after the last byte that came.
    // out's count becomes the number read; -1 when the read failed before any byte.
    int Read(CByteArray& out, unsigned n);
    // Up to CR or LF (an empty line too); gives up after eleven empty reads in a row, or at once
    // when a read fails, keeping what came. Bytes are taken as characters 0-255.
    bool ReadLine(CString& line);
    int WriteByte(char byte);
    int Write(const CByteArray& bytes);
    // The last write ended on an error of the line (a device gone, a hung-up line), not on its
    // time-out. Cleared by the next write.
    bool LastWriteFailed() const { return m_writeFailed; }
    // UTF-8, then CR and LF as asked.
    bool WriteLine(const CString& text, bool addCr, bool addLf);
    // Drops the input that is waiting, without waiting for more.
    void Flush();

    const CString& GetName() const { return m_name; }
    int GetBaudRate() const { return m_baudRate; }

    // Longest line ReadLine collects.
    static constexpr int kMaxLine = 1 << 16;

private:
    // Reads up to n bytes with the port's time-outs; -1 when the read failed before any byte.
    int ReadTimed(unsigned char* buffer, unsigned n);
    int WriteTimed(const unsigned char* bytes, unsigned n);

    int m_handle;
    CString m_name;
    int m_baudRate;
    bool m_writeFailed;
};
