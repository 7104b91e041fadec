/*
 * Drives a serial line through a non-blocking descriptor, with poll and a monotonic deadline doing
 * the waiting. Open sets up the line and stores the descriptor as its last step, so a failed open
 * leaves the port closed. The read methods share ReadTimed and the write methods share WriteTimed,
 * which keep time-outs apart from failures of the line. ReadLine builds on single-byte reads and
 * adds its own pauses and retry limit. DataAvailable closes the port when the line has gone, after
 * which the owner has to call Open again.
 */
#include "common/base/CSerialPort.h"

#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace
{
// Time-outs in milliseconds.
const int kReadInterval = 20;
const int kReadPerByte = 10;
const int kReadConstant = 100;
const int kWritePerByte = 10;
const int kWriteConstant = 100;
const int kLinePause = 100;
const int kLineFailures = 10;
const unsigned kFlushPiece = 1024;

// The monotonic clock is not moved by setting the system time, so a deadline computed from it can
// neither stretch nor expire early.
long long NowMs()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// nanosleep writes the time still left back into pause, so a signal does not shorten the sleep.
// 1500 ms becomes 1 s and 500000000 ns.
void SleepMs(int ms)
{
    timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&pause, &pause) != 0 && errno == EINTR)
    {
    }
}

// termios takes its own constants, not plain numbers. A rate missing from the list gives B0, which
// Open refuses.
speed_t Speed(int baudRate)
{
    switch (baudRate)
    {
    case 50: return B50;
    case 75: return B75;
    case 110: return B110;
    case 134: return B134;
    case 150: return B150;
    case 200: return B200;
    case 300: return B300;
    case 600: return B600;
    case 1200: return B1200;
    case 1800: return B1800;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 460800: return B460800;
    case 500000: return B500000;
    case 576000: return B576000;
    case 921600: return B921600;
    case 1000000: return B1000000;
    case 1152000: return B1152000;
    case 1500000: return B1500000;
    case 2000000: return B2000000;
    case 2500000: return B2500000;
    case 3000000: return B3000000;
    case 3500000: return B3500000;
    case 4000000: return B4000000;
    default: return B0;
    }
}

// Returns false so that Open can log, clean up and leave in one statement. Closing the descriptor
// also gives up the lock taken on it; -1 means there is nothing to close.
bool Fail(int fd, const char* text)
{
    CLogger scope("Open");
    scope.LogError(text);
    if (fd >= 0)
        close(fd);
    return false;
}
} // namespace

CSerialPort::CSerialPort() : m_handle(-1), m_baudRate(0), m_writeFailed(false) {}

CSerialPort::~CSerialPort()
{
    Close();
}

bool CSerialPort::Open(const CString& name, int baudRate)
{
    // A second open would leave the first descriptor, and with it the port, held for good.
    Close();
    // Recorded before anything can fail, so GetName and GetBaudRate tell of the last attempt, even
    // an unsuccessful one.
    m_name = name;
    m_baudRate = baudRate;
    const CByteArray bytes = name.toByteArray(0);
    std::string path(reinterpret_cast<const char*>(bytes.data), bytes.count);
    if (!path.empty() && path[0] != '/')
        path = "/dev/" + path;

    // Non-blocking: an open must not wait for a modem line, and every read is timed by poll.
    const int fd = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Fail(-1, "Invalid serial port");
    // TIOCEXCL keeps other programs out (root excepted); the lock keeps out every other
    // owner in this program and its copies, root or not.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0)
        return Fail(fd, "Invalid serial port");
    ioctl(fd, TIOCEXCL);

    termios settings;
    if (tcgetattr(fd, &settings) != 0)
        return Fail(fd, "Set timeout failed");
    // With both at 0 a read returns at once with whatever is there, which ReadTimed relies on to
    // do its own timing.
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    if (tcsetattr(fd, TCSANOW, &settings) != 0)
        return Fail(fd, "Set timeout failed");

    const speed_t speed = Speed(baudRate);
    cfmakeraw(&settings);
    // cfmakeraw leaves some of these flags alone, so software and hardware flow control, parity
    // and the second stop bit are switched off explicitly. CLOCAL ignores the modem lines and
    // CREAD enables the receiver.
    settings.c_iflag &= ~(IXON | IXOFF | IXANY | INPCK);
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    // B0 has to be caught before it is set: to termios it is a request to hang up, not a speed.
    if (speed == B0 || cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0 ||
        tcsetattr(fd, TCSANOW, &settings) != 0)
        return Fail(fd, "Set port state failed");

    // Raised where the device has them; a pseudo-terminal has none, which is no failure.
    int lines = TIOCM_DTR | TIOCM_RTS;
    ioctl(fd, TIOCMBIS, &lines);
    m_handle = fd;
    return true;
}

void CSerialPort::Close()
{
    if (m_handle >= 0)
    {
        close(m_handle);
        m_handle = -1;
    }
}

bool CSerialPort::DataAvailable()
{
    if (m_handle < 0)
        return false;
    // No events are requested because poll reports hang-up, error and an invalid descriptor
    // regardless.
    pollfd p = {m_handle, 0, 0};
    int waiting = 0;
    if ((poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) ||
        ioctl(m_handle, FIONREAD, &waiting) != 0)
    {
        Close();
        return false;
    }
    return waiting > 0;
}

int CSerialPort::ReadTimed(unsigned char* buffer, unsigned n)
{
    if (m_handle < 0)
        return -1;
    // Fixed once for the whole call: 20 bytes get 100 + 10 * 20 = 300 ms, however many pieces they
    // arrive in.
    const long long deadline = NowMs() + kReadConstant + static_cast<long long>(kReadPerByte) * n;
    unsigned got = 0;
    bool failed = false;
    bool hungUp = false;
    while (got < n)
    {
        const ssize_t r = read(m_handle, buffer + got, n - got);
        if (r > 0)
        {
            got += static_cast<unsigned>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        // A tty with no data gives 0 or EAGAIN; anything else (EIO of a line whose other end
        // has gone) is a failure, reported at once rather than retried.
        if ((r < 0 && errno != EAGAIN) || hungUp)
        {
            failed = true;
            break;
        }
        const long long left = deadline - NowMs();
        // Until the first byte comes, the whole remaining time may be spent; after that a gap of
        // 20 ms ends the read. If 2 of 4 bytes arrive and then nothing, the call returns 2 about
        // 20 ms later and does not use up its 140 ms.
        long long wait = got > 0 && left > kReadInterval ? kReadInterval : left;
        if (wait <= 0)
            break;
        pollfd p = {m_handle, POLLIN, 0};
        const int ready = poll(&p, 1, static_cast<int>(wait));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
        {
            failed = true;
            break;
        }
        if (ready == 0)
            break;
        // Not a failure yet: bytes may still be queued, so the loop goes on reading and fails at
        // the first read that brings nothing.
        if (p.revents & (POLLHUP | POLLERR | POLLNVAL))
            hungUp = true;
    }
    // Bytes that came before the failure are handed over as a normal short read.
    if (failed && got == 0)
        return -1;
    return static_cast<int>(got);
}

// The result is an int so that the byte 255 stays distinct from -1.
int CSerialPort::ReadByte()
{
    unsigned char byte = 0;
    return ReadTimed(&byte, 1) == 1 ? byte : -1;
}

int CSerialPort::Read(CByteArray& out, unsigned n)
{
    out.count = 0;
    out.Grow(n);
    const int r = ReadTimed(out.data, n);
    if (r > 0)
        out.count = static_cast<unsigned>(r);
    return r;
}

bool CSerialPort::ReadLine(CString& line)
{
    line.Clear();
    int failures = 0;
    while (m_handle >= 0)
    {
        unsigned char value = 0;
        const int r = ReadTimed(&value, 1);
        // A failed read (a line whose other end has gone) will not recover by waiting.
        if (r < 0)
            return line.IsNotEmpty();
        const int byte = r == 1 ? value : -1;
        // Either character ends the line, so a CR LF pair gives the line and then an empty one at
        // the next call.
        if (byte == 10 || byte == 13)
            return true;
        if (byte < 0)
        {
            // On a silent line this means eleven reads of about 110 ms with ten pauses of 100 ms
            // between them, roughly 2.2 s. A received character starts the count again.
            if (failures >= kLineFailures)
                return line.IsNotEmpty();
            SleepMs(kLinePause);
            ++failures;
            continue;
        }
        if (line.Length() >= kMaxLine)
        {
            // A line that never ends must not fill the memory.
            LogGlobalError("Serial line too long, dropped");
            // What follows of the long line stays in the input and is taken as the start of the
            // next one.
            line.Clear();
            return false;
        }
        line += CChar(static_cast<unsigned>(byte));
        failures = 0;
    }
    return false;
}

// Returns the number of bytes accepted. A short count with m_writeFailed clear can mean that time
// ran out; a closed port gives 0 and leaves the flag clear as well.
int CSerialPort::WriteTimed(const unsigned char* bytes, unsigned n)
{
    m_writeFailed = false;
    if (m_handle < 0)
        return 0;
    const long long deadline = NowMs() + kWriteConstant + static_cast<long long>(kWritePerByte) * n;
    unsigned written = 0;
    while (written < n)
    {
        const ssize_t r = write(m_handle, bytes + written, n - written);
        if (r > 0)
        {
            written += static_cast<unsigned>(r);
            continue;
        }
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && errno != EAGAIN)
        {
            m_writeFailed = true;
            break;
        }
        // Reached when the output queue is full: wait for room, but no longer than the deadline
        // allows.
        const long long left = deadline - NowMs();
        if (left <= 0)
            break;
        pollfd p = {m_handle, POLLOUT, 0};
        const int ready = poll(&p, 1, static_cast<int>(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)))
        {
            m_writeFailed = true;
            break;
        }
        if (ready <= 0)
            break;
    }
    return static_cast<int>(written);
}

int CSerialPort::WriteByte(char byte)
{
    const unsigned char value = static_cast<unsigned char>(byte);
    return WriteTimed(&value, 1);
}

int CSerialPort::Write(const CByteArray& bytes)
{
    return WriteTimed(bytes.data, bytes.count);
}

bool CSerialPort::WriteLine(const CString& text, bool addCr, bool addLf)
{
    // Text, CR and LF are separate writes with a time-out of their own, and a short one stops the
    // rest, so a false result may leave part of the line sent.
    const CByteArray bytes = text.toByteArray(0);
    if (Write(bytes) < static_cast<int>(bytes.count))
        return false;
    if (addCr && WriteByte(13) != 1)
        return false;
    if (addLf)
        return WriteByte(10) == 1;
    return true;
}

void CSerialPort::Flush()
{
    if (m_handle < 0)
        return;
    // Discards what the driver has queued; the loop then takes what arrives meanwhile and ends at
    // the first read that gives nothing, which cannot block on this descriptor.
    tcflush(m_handle, TCIFLUSH);
    unsigned char scratch[kFlushPiece];
    while (read(m_handle, scratch, sizeof scratch) > 0)
    {
    }
}
