/*
 * Reads text lines from a timing host on its own thread and sorts the passings in them into queues
 * by loop. run calls readNetwork or readSerial over and over; both hand a line to decodeMessage
 * and its parts to handleMessage, which builds the event and calls PushToDeHaardtLoop. The queues
 * and the sequence number are globals shared by the host drivers, and a beacon empties its loop's
 * queue on another thread. Times stay in host time here; the beacon maps them to PC time.
 */
#include "common/decoders/CDeHaardtServer.h"

#include "common/base/CLogger.h"
#include "common/race/CEvent.h"

CAvlThreadSafeTree<unsigned int, CEvents> deHaardtLoopQueues;
std::atomic<unsigned int> deHaardtSequence(0);

namespace
{
const int kBaudRate = 19200;
const unsigned kIdleTimeOut = 86400; // s: the host may stay silent between sessions
const int kLineWaitMs = 100;
const unsigned int kPassingFields = 6;
} // namespace

bool PushToDeHaardtLoop(unsigned int loop, const CEvent& event, CDecoder* decoder)
{
    // Inserted outside the read lock: a queue is never removed while the program runs.
    deHaardtLoopQueues[loop];
    CRWLock::ReadScope scope(deHaardtLoopQueues.GetLock());
    CEvents* queue = deHaardtLoopQueues.Find(loop);
    return queue && CDecoder::PushCounted(queue, event, decoder);
}

CDeHaardtServer::CDeHaardtServer(CEvents* owner, const CDecoderSettings& settings, ConnectionMode mode,
                                 int port)
    : CDecoder(owner, settings, false), CThread(CString("CDeHaardtServer")), connected(false), mode(mode),
      m_port(port)
{
    connectionType = static_cast<int>(mode);
    // Started last, because run reads mode and m_port at once on the new thread.
    Start(true);
}

CDeHaardtServer::~CDeHaardtServer()
{
    // Stopped before the links are closed, because run uses them on the thread.
    Stop();
    socketClient.Close();
    serialPort.Close();
}

void CDeHaardtServer::run()
{
    CLogger logger("run");
    if (mode == ConnectionMode::Network)
    {
        // The network link is opened once, here; after a failure the thread goes on and
        // readNetwork waits for the client to be alive. The serial port is opened in readSerial
        // instead.
        if (socketClient.Open(settings.address, m_port, false, nullptr, kIdleTimeOut, 0, true, 1, false, 4))
            logger.Log(CString("Connected to %:%").Arg(settings.address).Arg(m_port));
        else
            logger.LogError(CString("Failed to open connection to %:%").Arg(settings.address).Arg(m_port));
    }
    while (KeepRunning())
    {
        if (mode == ConnectionMode::Serial)
            readSerial();
        else
            readNetwork();
        WaitForStop(10);
    }
}

void CDeHaardtServer::readNetwork()
{
    if (!socketClient.IsAlive())
    {
        LogGlobalError(CString("CDeHaardtServer client not alive, waiting; address ") + settings.address);
        connected = false;
        WaitForStop(1000);
        return;
    }
    connected = true;
    CString line;
    // A wait of 100 ms without a line ends the loop, and so does an empty line; run then pauses 10
    // ms and calls again.
    while (KeepRunning() && socketClient.ReadLine(line, kLineWaitMs) && line.IsNotEmpty())
    {
        CString transponder, command;
        CStringArray fields;
        if (!decodeMessage(line, transponder, command, fields))
            continue;
        if (!handleMessage(transponder, command, fields))
            LogGlobalError(CString("Invalid message: ") + line);
    }
}

void CDeHaardtServer::readSerial()
{
    if (!serialPort.IsOpen())
    {
        // The loop queues stay: they may hold passings of this host or of another one that no
        // beacon has taken yet.
        LogGlobalLine(CString("Opening serial port..."));
        if (serialPort.Open(settings.address, kBaudRate))
        {
            LogGlobalLine(CString("Serial port open!"));
            // The port gets 500 ms to settle before the command is written. Reading starts on the
            // next call.
            WaitForStop(500);
            serialPort.WriteLine(CString("#0:2\\TIMING MODE"), true, true);
        }
        else
        {
            connected = false;
            LogGlobalError(CString("Failed to open serial port ") + settings.address);
            WaitForStop(2000);
        }
        return;
    }
    CString line;
    // DataAvailable closes a hung-up port, which the next pass opens again.
    while (KeepRunning() && serialPort.DataAvailable() && serialPort.ReadLine(line) && line.IsNotEmpty())
    {
        CString transponder, command;
        CStringArray fields;
        if (!decodeMessage(line, transponder, command, fields))
            continue;
        // An open port does not show that a host is there, so the flag waits for the first line
        // that decodes.
        connected = true;
        handleMessage(transponder, command, fields);
    }
}

// Example: "#1 /S4711:232 \LAP3,0,50000,0,0,7" gives transponder 4711, command 232 and six fields.
// The first token is only counted, the second may carry "/S", and a token that starts with a
// backslash carries the fields. The outputs are cleared first, so a rejected line leaves them
// empty.
bool CDeHaardtServer::decodeMessage(const CString& line, CString& transponder, CString& command,
                                    CStringArray& fields)
{
    CLogger logger("decodeMessage");
    logger.Log(CString("DeHaardt: %").Arg(line));
    transponder.Clear();
    command.Clear();
    fields.Clear();
    if (line.IsEmpty() || line.GetAt(0).Value() != '#')
        return false;
    CStringArray tokens;
    const unsigned count = static_cast<unsigned>(line.Split(CString(" "), false, tokens));
    int state = 0;
    for (unsigned i = 0; i < count; ++i)
    {
        const CString& token = tokens[i];
        if (state == 0)
        {
            state = 1;
            continue;
        }
        if (state == 1)
        {
            // Set even when the token lacks "/S": such a token may still hold fields, and with an
            // empty command handleMessage refuses the message.
            state = 2;
            if (token.Left(2) == CString("/S"))
            {
                const CStringArray parts = token.Mid(2).SplitFirst(CString(":"), false);
                transponder = parts.count > 0 ? parts[0] : CString();
                command = parts.count > 1 ? parts[1] : CString();
                continue;
            }
        }
        if (token.Length() > 0 && token.GetAt(0).Value() == '\\')
            token.Mid(1).Split(CString(","), false, fields);
    }
    return state == 2;
}

bool CDeHaardtServer::handleMessage(const CString& transponderText, const CString& command,
                                    const CStringArray& fields)
{
    CLogger logger("handleMessage");
    if (command != CString("232") || fields.count != kPassingFields)
        return false;
    // "LAP3" becomes "3" and then loop 3.
    const unsigned int loop = fields[0].Replace(CString("LAP"), CString()).toUInt();
    logger.Log(CString("Passing event %, loopId = %").Arg(transponderText).Arg(loop));
    const unsigned long long transponder = transponderText.toUInt64();
    const unsigned long long time = fields[2].toUInt64();
    const unsigned int hits = fields[5].toUInt();
    if (loop == 0 || transponder == 0)
        return true;
    // The offset is added in unsigned arithmetic, which wraps, so a negative one still subtracts:
    // 10000 with -500 gives 9500.
    CEvent event(CEvent::Passing, time + static_cast<unsigned long long>(settings.msOffset), 0);
    // The number is taken before the push, so a passing refused by a full queue leaves a gap in
    // the sequence.
    event.decoderInfo.passingNumber = deHaardtSequence.fetch_add(1);
    event.passing.transponder = transponder;
    event.passing.hitCount = hits;
    PushToDeHaardtLoop(loop, event, this);
    return true;
}
