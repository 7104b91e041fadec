/*
 * Keeps one serial port open and turns its bytes into transponder hits. The thread in run() opens
 * the port, retries after a pause when that fails, and feeds each byte to HandleByte. That method
 * keeps its place in m_state and m_number between calls, so a frame may span several reads, and
 * passes a finished number to hits.
 */
#include "common/decoders/CWeerDecoder.h"

#include "common/base/CLogger.h"

namespace
{
const int kBaudRate = 115200;
const unsigned char kStart = 0xFF;
const unsigned char kHighMark = 0x40;
const unsigned int kLowestNumber = 255;
} // namespace

CWeerDecoder::CWeerDecoder(CEvents* owner, const CDecoderSettings& settings, int openRetryMs)
    : CDecoder(owner, settings, false), CThread(CString("CWeerDecoder")), hits(owner, settings, this),
      connected(false), m_state(0), m_number(0), m_openRetryMs(openRetryMs)
{
    // Start comes last, once the members that run() uses are constructed.
    connectionType = 1;
    Start(true);
}

// Stops the thread while port and hits still exist, because run() works on both.
CWeerDecoder::~CWeerDecoder() { Stop(); }

void CWeerDecoder::run()
{
    CLogger logger("run");
    while (KeepRunning())
    {
        if (!port.IsOpen())
        {
            if (port.Open(settings.address, kBaudRate))
                connected = true;
            else
            {
                connected = false;
                LogGlobalError(CString("Failed to open serial port ") + settings.address);
                WaitForStop(m_openRetryMs);
            }
            continue;
        }
        while (KeepRunning() && port.DataAvailable())
        {
            const int byte = port.ReadByte();
            if (byte < 0)
                break;
            HandleByte(static_cast<unsigned char>(byte));
        }
        // A failed status query closed the port: the next pass opens it again.
        if (!port.IsOpen())
            connected = false;
        else
            WaitForStop(10);
    }
}

void CWeerDecoder::HandleByte(unsigned char c)
{
    switch (m_state)
    {
    case 0:
        if (c == kStart)
            m_state = 1;
        break;
    case 1:
        if (c & kHighMark)
        {
            // The low four bits are the high part of the number: FF 41 02 gives 1 * 256 + 2 = 258.
            m_number = static_cast<unsigned int>(c & 0x0F) * 256;
            m_state = 2;
        }
        else
            m_state = 0;
        break;
    default:
        // Reset before the byte is judged, so each way out waits for a new 0xFF.
        m_state = 0;
        if (c == kStart)
        {
            if (IsGlobalLogOn())
                LogGlobalLine(CString("WEER: recover q=2"));
            break;
        }
        m_number += c;
        if (m_number >= kLowestNumber)
            hits.Hit(m_number);
        else if (IsGlobalLogOn())
            LogGlobalLine(CString("WEER: transponderId < 0xFF, q=2"));
        break;
    }
}
