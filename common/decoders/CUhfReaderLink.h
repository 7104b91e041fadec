#pragma once
// What the UHF RFID reader drivers do alike whatever their protocol: the
// command queue (taken from its end, under the driver's lock) and the byte
// pumps of the serial port and of the TCP client. The pumps work on the
// driver's own members (a driver names this class its friend), so each
// driver keeps its state, its framing and its answers to itself.

#include "common/base/CArray.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/base/CString.h"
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
