#pragma once
// Handlers whose behaviour is not built yet. Each call logs "Not available yet: " and the
// handler's name the first time in a run and is counted, so a test can see that a signal reached
// it; the handler does nothing else and reports no success. Any thread may call it.

class CNotAvailable
{
public:
    // Counts a call of the named handler; logs the first one of the run.
    static void Call(const char* name);
    // The calls counted for the name since the start or the last ResetCounts.
    static int Calls(const char* name);
    // The calls counted for every name together.
    static int TotalCalls();
    // Sets every count to zero; a name that has logged does not log again.
    static void ResetCounts();
};
