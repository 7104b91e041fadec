#include "common/base/CSerialPort.h"

#include "common/base/CByteArray.h"

#include "SocketPeers.h"

#include <gtest/gtest.h>

#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

using namespace peers;

namespace
{
// A pseudo-terminal pair: the test plays the device at the master side, the port opens the
// slave by its name.
class CSerialPortTest : public LogCapture
{
protected:
    void SetUp() override
    {
        LogCapture::SetUp();
        int slave = -1;
        char name[256] = {};
        ASSERT_EQ(openpty(&m_master, &slave, name, nullptr, nullptr), 0);
        m_name = name;
        m_slave = slave;
    }

    void TearDown() override
    {
        CloseMaster();
        if (m_slave >= 0)
            close(m_slave);
        LogCapture::TearDown();
    }

    // Opens the slave by its device path.
    bool OpenPort(CSerialPort& port, int baudRate = 19200)
    {
        bool ok = port.Open(CString(m_name.c_str()), baudRate);
        return ok;
    }

    void CloseMaster()
    {
        if (m_master >= 0)
            close(m_master);
        m_master = -1;
    }

    void Send(const std::string& text) { ASSERT_EQ(write(m_master, text.data(), text.size()), ssize_t(text.size())); }

    // Bytes written at the master reach the slave's input later, through a kernel worker that a
    // loaded machine may run late; the port's short read time-outs must not race that hand-over.
    bool AwaitInput(size_t n)
    {
        return WaitFor([&] {
            int waiting = 0;
            return ioctl(m_slave, FIONREAD, &waiting) == 0 && waiting >= static_cast<int>(n);
        }, 5);
    }

    std::string Drain(size_t n)
    {
        std::vector<unsigned char> got = ReceiveAllFd(m_master, n);
        return std::string(got.begin(), got.end());
    }

    static std::vector<unsigned char> ReceiveAllFd(int fd, size_t n)
    {
        std::vector<unsigned char> bytes;
        unsigned char buffer[4096];
        while (bytes.size() < n)
        {
            pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0)
                break;
            ssize_t r = read(fd, buffer, std::min(sizeof buffer, n - bytes.size()));
            if (r <= 0)
                break;
            bytes.insert(bytes.end(), buffer, buffer + r);
        }
        return bytes;
    }

    int m_master = -1;
    int m_slave = -1;
    std::string m_name;
};
} // namespace

TEST_F(CSerialPortTest, OpensRaw8N1AtTheRateWithoutFlowControl)
{
    CSerialPort port;
    EXPECT_FALSE(port.IsOpen());
    EXPECT_EQ(port.GetBaudRate(), 0);
    // A pseudo-terminal refuses the modem lines; that does not fail the open.
    ASSERT_TRUE(OpenPort(port, 19200));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.GetBaudRate(), 19200);

    termios settings;
    ASSERT_EQ(tcgetattr(m_slave, &settings), 0);
    EXPECT_EQ(cfgetispeed(&settings), B19200);
    EXPECT_EQ(cfgetospeed(&settings), B19200);
    EXPECT_EQ(settings.c_cflag & CSIZE, tcflag_t(CS8));
    EXPECT_EQ(settings.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(settings.c_cflag & CLOCAL, 0u);
    EXPECT_EQ(settings.c_iflag & (IXON | IXOFF | ICRNL | INLCR | ISTRIP), 0u);
    EXPECT_EQ(settings.c_lflag & (ICANON | ECHO | ISIG), 0u);
    EXPECT_EQ(settings.c_oflag & OPOST, 0u);
    EXPECT_FALSE(LoggedStartingWith("ERROR"));
}

TEST_F(CSerialPortTest, NamesWithoutFolderAreUnderDev)
{
    ASSERT_EQ(m_name.compare(0, 5, "/dev/"), 0);
    CSerialPort port;
    ASSERT_TRUE(port.Open(CString(m_name.substr(5).c_str()), 9600));
    Send("x");
    ASSERT_TRUE(AwaitInput(1));
    EXPECT_EQ(port.ReadByte(), 'x');
}

TEST_F(CSerialPortTest, MissingPortIsInvalidAndStaysClosed)
{
    CSerialPort port;
    EXPECT_FALSE(port.Open(CString("ttyNoSuchPort77"), 9600));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(Logged("ERROR: Invalid serial port"));
    EXPECT_FALSE(port.Open(CString(""), 9600));
    EXPECT_EQ(port.ReadByte(), -1);
    EXPECT_EQ(port.WriteByte('a'), 0);
    EXPECT_FALSE(port.DataAvailable());
}

TEST_F(CSerialPortTest, FailedSetupLeavesThePortFreeForTheNextOpen)
{
    CSerialPort port;
    // Not a terminal: its line state cannot be read.
    EXPECT_FALSE(port.Open(CString("/dev/null"), 9600));
    EXPECT_TRUE(Logged("ERROR: Set timeout failed"));
    EXPECT_FALSE(port.IsOpen());

    EXPECT_FALSE(OpenPort(port, 12345));
    EXPECT_TRUE(Logged("ERROR: Set port state failed"));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_TRUE(OpenPort(port, 115200));
}

TEST_F(CSerialPortTest, SecondOpenOfTheSamePortIsRefused)
{
    CSerialPort first;
    CSerialPort second;
    ASSERT_TRUE(OpenPort(first));
    EXPECT_FALSE(OpenPort(second));
    EXPECT_TRUE(Logged("ERROR: Invalid serial port"));
    EXPECT_FALSE(second.IsOpen());
    // Opening again through the same object hands the port over instead of locking itself out.
    EXPECT_TRUE(OpenPort(first));
    first.Close();
    EXPECT_FALSE(first.IsOpen());
    EXPECT_TRUE(OpenPort(second));
}

TEST_F(CSerialPortTest, BytesMoveBothWays)
{
    CSerialPort port;
    ASSERT_TRUE(OpenPort(port));
    EXPECT_FALSE(port.DataAvailable());
    Send(std::string("\x00\x7f\x80\xff" "0123456", 11));
    ASSERT_TRUE(AwaitInput(11));
    EXPECT_TRUE(port.DataAvailable());
    EXPECT_EQ(port.ReadByte(), 0x00);
    EXPECT_EQ(port.ReadByte(), 0x7f);
    EXPECT_EQ(port.ReadByte(), 0x80);
    EXPECT_EQ(port.ReadByte(), 0xff);
    CByteArray bytes;
    EXPECT_EQ(port.Read(bytes, 1024), 7);
    EXPECT_EQ(bytes.count, 7u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes.data), 7), "0123456");

    const std::vector<unsigned char> block = Pattern(3000);
    EXPECT_EQ(port.Write(CByteArray(block.data(), static_cast<unsigned>(block.size()))), 3000);
    EXPECT_TRUE(ReceiveAllFd(m_master, 3000) == block);
    EXPECT_EQ(port.WriteByte('!'), 1);
    EXPECT_EQ(Drain(1), "!");
}

TEST_F(CSerialPortTest, WriteLineAddsTheLineEndsAskedFor)
{
    CSerialPort port;
    ASSERT_TRUE(OpenPort(port));
    const struct
    {
        bool cr, lf;
        const char* expected;
    } cases[] = {{true, true, "L\xc3\xa4p\r\n"}, {true, false, "L\xc3\xa4p\r"}, {false, true, "L\xc3\xa4p\n"}, {false, false, "L\xc3\xa4p"}};
    for (const auto& c : cases)
    {
        EXPECT_TRUE(port.WriteLine(CString("L\xc3\xa4p"), c.cr, c.lf));
        EXPECT_EQ(Drain(std::strlen(c.expected)), c.expected);
    }
}

TEST_F(CSerialPortTest, ReadsAreBoundedByTheTimeOuts)
{
    CSerialPort port;
    ASSERT_TRUE(OpenPort(port));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.ReadByte(), -1);
    EXPECT_LT(SecondsSince(start), 1.0);

    // Ten bytes waiting: the read of 1024 ends shortly after them, not after 10 s.
    Send("abcdefghij");
    ASSERT_TRUE(AwaitInput(10));
    EXPECT_TRUE(port.DataAvailable());
    CByteArray bytes;
    start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.Read(bytes, 1024), 10);
    EXPECT_LT(SecondsSince(start), 5.0);
    EXPECT_EQ(bytes.count, 10u);

    // Silence: nothing, in about 100 ms + 10 ms per byte.
    EXPECT_EQ(port.Read(bytes, 4), 0);
    EXPECT_EQ(bytes.count, 0u);
}

TEST_F(CSerialPortTest, ReadLineEndsAtCrOrLf)
{
    CSerialPort port;
    ASSERT_TRUE(OpenPort(port));
    CString line;
    // CR LF: one line, then an empty one.
    Send("AB\r\nC\xe9\n\r");
    ASSERT_TRUE(AwaitInput(8));
    ASSERT_TRUE(port.ReadLine(line));
    EXPECT_EQ(line, CString("AB"));
    ASSERT_TRUE(port.ReadLine(line));
    EXPECT_TRUE(line.IsEmpty());
    ASSERT_TRUE(port.ReadLine(line));
    CString expected("C");
    expected += CChar(0xE9u);
    EXPECT_EQ(line, expected);
    ASSERT_TRUE(port.ReadLine(line));
    EXPECT_TRUE(line.IsEmpty());
}

TEST_F(CSerialPortTest, ReadLineKeepsWhatCameBeforeSilence)
{
    CSerialPort port;
    ASSERT_TRUE(OpenPort(port));
    Send("AB");
    ASSERT_TRUE(AwaitInput(2));
    CString line;
    EXPECT_TRUE(port.ReadLine(line));
    EXPECT_EQ(line, CString("AB"));
}

TEST_F(CSerialPortTest, ReadLineOnSilenceGivesNoLine)
{
    CSerialPort port;
    ASSERT_TRUE(OpenPort(port));
    CString line("stale");
    EXPECT_FALSE(port.ReadLine(line));
    EXPECT_TRUE(line.IsEmpty());
}

TEST_F(CSerialPortTest, FlushDropsWaitingInputWithoutWaiting)
{
    CSerialPort port;
    ASSERT_TRUE(OpenPort(port));
    Send(std::string(3000, 'q'));
    // All of it waiting: what came after the flush would read as input that was not dropped.
    ASSERT_TRUE(AwaitInput(3000));
    EXPECT_TRUE(port.DataAvailable());
    const auto start = std::chrono::steady_clock::now();
    port.Flush();
    EXPECT_LT(SecondsSince(start), 5.0);
    EXPECT_FALSE(port.DataAvailable());
    EXPECT_TRUE(port.IsOpen());
}

TEST_F(CSerialPortTest, ClosedPeerReportsFailureInsteadOfSpinning)
{
    CSerialPort port;
    ASSERT_TRUE(OpenPort(port));
    close(m_slave);
    m_slave = -1;
    Send("x");
    CloseMaster();
    // What came before the hang-up may or may not still be read; then only failures.
    port.ReadByte();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.ReadByte(), -1);
    CByteArray bytes;
    EXPECT_EQ(port.Read(bytes, 100), -1);
    // A line read gives up at the first failure rather than after a second of retries.
    CString line;
    EXPECT_FALSE(port.ReadLine(line));
    EXPECT_LT(SecondsSince(start), 1.0);
    // The hang-up closes the port on the next query, so the owner opens it again.
    EXPECT_FALSE(port.DataAvailable());
    EXPECT_FALSE(port.IsOpen());
}

TEST_F(CSerialPortTest, AWriteToAHungUpLineIsReportedAsFailed)
{
    CSerialPort port;
    ASSERT_TRUE(OpenPort(port));
    EXPECT_EQ(port.WriteByte('a'), 1);
    EXPECT_FALSE(port.LastWriteFailed());
    EXPECT_EQ(Drain(1), "a");
    close(m_slave);
    m_slave = -1;
    CloseMaster();
    EXPECT_EQ(port.WriteByte('b'), 0);
    EXPECT_TRUE(port.LastWriteFailed());
    // The port stays open: closing it is the owner's choice.
    EXPECT_TRUE(port.IsOpen());
    CSerialPort closed;
    EXPECT_EQ(closed.WriteByte('c'), 0);
    EXPECT_FALSE(closed.LastWriteFailed());
}
