#pragma once
// What the UHF RFID reader drivers do alike whatever their protocol: the
// command queue (taken from its end, under the driver's lock), the byte
// pumps of the serial port and of the TCP client, the thread loop with its
// response time-out, what follows a lost or a whole frame, and the shut-down.
// These work on the driver's own members (a driver names this class its
// friend), so each driver keeps its state, its framing and its answers to
// itself.

#include "common/base/CArray.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/CDateTime.h"
#include "common/base/CString.h"
#include "common/base/CThread.h"
#include "common/decoders/ConnectionMode.h"

class CUhfReaderLink
{
public:
    static void LogIfOn(const CString& text)
    {
        if (IsGlobalLogOn())
            LogGlobalLine(text);
    }

    template <class Command>
    static void Append(CCriticalSection& lock, CArray<Command>& queue, const Command& command)
    {
        CEnterScope hold(lock, "AppendCommand");
        queue.Append(command, 1);
    }

    // The last command of the queue, or the empty command when there is none.
    template <class Command> static Command Take(CCriticalSection& lock, CArray<Command>& queue)
    {
        CEnterScope hold(lock, "TakeCommand");
        if (queue.count == 0)
            return Command();
        Command command = queue.data[queue.count - 1];
        queue.data[queue.count - 1] = Command();
        --queue.count;
        return command;
    }

    template <class Command> static bool IsEmpty(CCriticalSection& lock, CArray<Command>& queue)
    {
        CEnterScope hold(lock, "QueueEmpty");
        return queue.count == 0;
    }

    template <class Command> static void Clear(CCriticalSection& lock, CArray<Command>& queue)
    {
        CEnterScope hold(lock, "ClearQueue");
        for (unsigned i = 0; i < queue.count; ++i)
            queue.data[i] = Command();
        queue.count = 0;
    }

    // Opens a closed serial port and configures the reader behind it; true
    // when the port was closed, which ends the pass.
    template <class Driver> static bool OpenSerialIfClosed(Driver& d)
    {
        if (d.serialPort.IsOpen())
            return false;
        if (d.serialPort.Open(d.settings.address, Driver::kBaudRate))
        {
            d.ClearQueue();
            d.initReader();
            d.ready = true;
            return true;
        }
        LogGlobalError(CString("Error while opening serial port ") + d.settings.address);
        d.ready = false;
        d.connected = false;
        d.WaitForStop(static_cast<int>(d.timeouts.retry));
        return true;
    }

    // Hands every byte waiting on the serial port to the driver's framing;
    // true when there was one.
    template <class Driver> static bool ReadSerial(Driver& d)
    {
        bool received = false;
        while (d.serialPort.IsOpen() && d.serialPort.DataAvailable())
        {
            const int byte = d.serialPort.ReadByte();
            if (byte < 0)
                break;
            received = true;
            d.idleCounter = 0;
            d.receiveByte(static_cast<unsigned char>(byte));
        }
        return received;
    }

    // One pass over the serial port of a driver that waits for the answer
    // to each command, or sends again after idleLimit silent passes; true
    // when bytes came in.
    template <class Driver> static bool PollSerial(Driver& d)
    {
        if (OpenSerialIfClosed(d))
            return false;
        ++d.idleCounter;
        const bool received = ReadSerial(d);
        while (d.serialPort.IsOpen() && ((d.ready && !d.QueueEmpty()) || d.idleCounter > d.timeouts.idleLimit))
        {
            d.ready = false;
            d.idleCounter = 0;
            d.responseWatch.Start();
            CByteArray frame = d.TakeCommand().toByteArray();
            if (d.serialPort.Write(frame) < static_cast<int>(frame.count))
            {
                d.connected = false;
                d.serialPort.Close();
            }
        }
        d.WaitForStop(1);
        return received;
    }

    // One pass over the TCP client: configures the reader once a connection
    // stands, hands the bytes received to the driver's framing and sends the
    // next command once the last is answered; true when there was traffic.
    template <class Driver> static bool PollSocket(Driver& d)
    {
        if (!d.client.IsAlive())
        {
            LogGlobalError(CString("Socket client not alive, waiting; address ") + d.settings.address);
            d.initialised = false;
            d.connected = false;
            d.ready = true;
            d.WaitForStop(static_cast<int>(d.timeouts.retry));
            return false;
        }
        if (!d.initialised && d.ready)
        {
            d.initialised = true;
            d.ClearQueue();
            d.initReader();
            d.WaitForStop(static_cast<int>(d.timeouts.settle));
        }
        const bool result = d.client.receiveStream.HasData() || !d.QueueEmpty();
        unsigned char byte;
        while (d.client.receiveStream.ReadByte(byte))
            d.receiveByte(byte);
        if (d.ready && !d.QueueEmpty())
        {
            d.ready = false;
            d.responseWatch.Start();
            d.client.transmitStream.WriteBytes(d.TakeCommand().toByteArray());
            d.client.WakeTransmit();
        }
        d.client.receiveStream.ClearIfEmpty();
        d.WaitForStop(1);
        return result;
    }

    // Drops what is waiting to come in (and, on the network, to go out).
    template <class Driver> static void FlushInput(Driver& d)
    {
        if (d.connectionMode == ConnectionMode::Serial)
        {
            while (d.serialPort.IsOpen() && d.serialPort.DataAvailable())
            {
                if (d.serialPort.ReadByte() < 0)
                    break;
            }
        }
        else
        {
            d.client.receiveStream.Clear();
            d.client.transmitStream.Clear();
        }
    }

    // The thread body: ready, not connected, the network connection opened
    // once, then on each pass the poll of the connection mode (any other
    // mode ends it) and the response time-out; pass(heartBeatWatch, timedOut)
    // is the driver's own heart beat. withElapsed puts the milliseconds
    // waited into the time-out line.
    template <class Driver, class Pass> static void Run(Driver& d, CLogger& logger, bool withElapsed, Pass pass)
    {
        d.ready = true;
        d.connected = false;
        CDateTime heartBeatWatch;
        if (d.connectionMode == ConnectionMode::Network)
            OpenClient(d, logger);
        heartBeatWatch.Start();
        while (d.KeepRunning())
        {
            bool active = false;
            if (d.connectionMode == ConnectionMode::Serial)
                active = d.pollSerial();
            else if (d.connectionMode == ConnectionMode::Network)
                active = d.pollSocket();
            else
                return;
            if (active)
                heartBeatWatch.Start();
            pass(heartBeatWatch, ResponseTimedOut(d, withElapsed));
        }
    }

    // A command left unanswered too long: logged, the network client
    // reconnected, the driver ready again; true when that happened.
    template <class Driver> static bool ResponseTimedOut(Driver& d, bool withElapsed)
    {
        if (d.ready || d.responseWatch.Elapsed() <= d.timeouts.response)
            return false;
        if (withElapsed)
            LogIfOn(CString("Response timeout %ms; Reconnect!").Arg(static_cast<long long>(d.responseWatch.Elapsed())));
        else
            LogIfOn(CString("Response timeout; Reconnect!"));
        if (d.connectionMode == ConnectionMode::Network)
        {
            // The new connection is configured like any other, whether or
            // not a pass finds the client down in between.
            d.initialised = false;
            d.client.Reconnect();
        }
        d.ready = true;
        return true;
    }

    // The second byte of a frame was not the one expected.
    template <class Driver> static void LostFraming(Driver& d)
    {
        LogIfOn(CString("Out of sync..."));
        d.flushInput();
        d.ready = true;
        d.receiveState = 0;
    }

    // The receive buffer holds a whole frame: handled, or the input flushed
    // when it is bad; either way the next frame may start.
    template <class Driver> static void FrameComplete(Driver& d)
    {
        if (!d.handleReceivedData())
        {
            LogIfOn(CString("handleReceivedData failed; Flush and recover ..."));
            d.flushInput();
        }
        d.receiveState = 0;
        d.ready = true;
    }

    // Reads the response frame of the receive buffer, stamped with the
    // current time, and hands it to the driver when it is good.
    template <class Command, class Driver> static bool ReadResponse(Driver& d)
    {
        d.receiveBuffer.Seek(0);
        Command response(1);
        response.received = d.NowMs();
        if (!response.Read(d.receiveBuffer))
            return false;
        return d.handleResponse(response);
    }

    // The log of a response the driver has no answer for: the frame in hex
    // and what went wrong.
    template <class Driver> static void LogRejected(Driver& d, const CString& line)
    {
        LogGlobalLine(CString("Received:"));
        if (CLogger* global = GetGlobalLogger())
            global->LogHex(*d.receiveBuffer.GetByteArray());
        LogGlobalLine(line);
    }

    // Gives the shut-down command time to go out, then stops the thread.
    template <class Driver> static void Shutdown(Driver& d)
    {
        d.finalizeReader();
        CThread::SleepMs(d.timeouts.shutdown);
        d.Stop();
    }

    // Opens the network connection of a driver that keeps it for its life.
    template <class Driver> static void OpenClient(Driver& d, CLogger& logger)
    {
        const int port = d.settings.port != 0 ? d.settings.port : Driver::kDefaultPort;
        if (d.client.Open(d.settings.address, port, false, nullptr, 10, 0, true, 1, false, 4))
            logger.Log(CString("Connected to %:%").Arg(d.settings.address).Arg(d.settings.port));
        else
            logger.Log(CString("Failed to open connection to %:%").Arg(d.settings.address).Arg(d.settings.port));
    }
};
