/*
 * Copies the race fields and display texts about once a second, formats them as one line and
 * writes it to a serial port. copyFields does all reading of shared data under its locks,
 * FormatLine works on that copy alone, and run does the port's input and output with no lock held,
 * so a slow device cannot hold up the race state. Opening and writing take separate rounds of the
 * loop.
 */
#include "display/CSerialMonitor.h"

#include "common/base/CByteArray.h"
#include "common/base/CCriticalSection.h"
#include "common/base/CLogger.h"
#include "common/race/CRaceState.h"
#include "display/RaceClock.h"

namespace
{
const int kBaudRate = 9600;
const int kPeriodMs = 1000;
} // namespace

CSerialMonitor::CSerialMonitor(const CString& portName, CRaceState* raceState, const CString* counterText,
                               const CString* carsOnTrackText, int mode, CCriticalSection* statusLock)
    : CThread(CString("CSerialMonitor")), portName(portName), mode(mode), port(), raceState(raceState),
      counterText(counterText), carsOnTrackText(carsOnTrackText), statusLock(statusLock)
{
    // Comes last because the new thread uses the members set by the initialiser list at once.
    Start(true);
}

CSerialMonitor::~CSerialMonitor()
{
    CLogger log("~CSerialMonitor");
    // Must not be left to the base destructor: run() uses the port and other members of this
    // class, which are destroyed before the base destructor starts.
    Stop();
    port.Close();
}

CString CSerialMonitor::FormatLine(const SFields& fields, int mode)
{
    const CString clock = LocalClockText(fields.clockMs, "hh:mm:ss");
    switch (mode)
    {
    case 0:
        return CString("%,%,%\n")
            .Arg(fields.runState)
            .Arg(fields.counterText)
            .Arg(fields.carsOnTrackText.toInt());
    case 1:
        return CString("%,%,%\n").Arg(clock).Arg(fields.counterText).Arg(fields.runningGroup);
    case 2:
        // With the defaults of SFields and a clock of 14:05:09 this gives "14:05:09,1,300,0,100,,"
        // and a line feed; empty texts keep their commas, so the field positions hold.
        return CString("%,%,%,%,%,%,%\n")
            .Arg(clock)
            .Arg(fields.runState)
            .Arg(fields.lights)
            .Arg(fields.flaggingPoint)
            .Arg(fields.flag)
            .Arg(fields.counterText)
            .Arg(fields.runningGroup);
    default:
        return CString("N/A");
    }
}

CSerialMonitor::SFields CSerialMonitor::copyFields()
{
    SFields fields;
    // Without a separate lock the texts are copied in the same hold as the race fields; with one
    // they are read after its release and may be a moment newer.
    CCriticalSection* textLock = statusLock ? statusLock : raceState;
    {
        CEnterScope hold(*raceState, "CSerialMonitor");
        fields.clockMs = RaceClockMs(*raceState);
        fields.runState = raceState->runState;
        fields.lights = raceState->lights;
        fields.flaggingPoint = raceState->flaggingPoint;
        fields.flag = raceState->flag;
        fields.runningGroup = raceState->group;
        if (textLock == raceState)
        {
            fields.counterText = *counterText;
            fields.carsOnTrackText = *carsOnTrackText;
        }
    }
    // Never one lock inside the other.
    if (textLock != raceState)
    {
        CEnterScope hold(*textLock, "CSerialMonitor");
        fields.counterText = *counterText;
        fields.carsOnTrackText = *carsOnTrackText;
    }
    return fields;
}

void CSerialMonitor::run()
{
    CLogger log("run");
    while (KeepRunning())
    {
        if (port.IsOpen())
        {
            const CByteArray bytes = FormatLine(copyFields(), mode).toByteArray(0);
            port.Write(bytes);
            // A short write is the board's business; a line that failed (an adapter pulled
            // out) is opened again, so that the board lights up when the device comes back.
            if (port.LastWriteFailed())
            {
                // The next round finds the port closed and opens it, and the one after writes, so
                // a line resumes about two seconds after the failure at the earliest.
                port.Close();
                if (IsGlobalLogOn())
                    log.Log(CString("Lost %; opening it again").Arg(portName));
            }
        }
        else if (!port.Open(portName, kBaudRate) && IsGlobalLogOn())
            log.Log(CString("Failed to open %").Arg(portName));
        // Reached after a failed opening too, so an absent device is tried once a period and not
        // in a tight loop.
        if (WaitForStop(kPeriodMs))
            break;
    }
    port.Close();
}
