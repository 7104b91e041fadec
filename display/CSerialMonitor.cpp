#include "display/CSerialMonitor.h"

#include "common/base/CLogger.h"

CSerialMonitor::CSerialMonitor(const CString& portName, CRaceState*, CString*, CString*, int mode, CCriticalSection*)
    : portName(portName), mode(mode)
{
    LogGlobalLine(CString("External lap counter on % not driven yet").Arg(portName));
}

CSerialMonitor::~CSerialMonitor() {}
