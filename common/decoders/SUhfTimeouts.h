#pragma once
// The waits of the UHF reader drivers, one record so that tests can shorten them.
// A plain value, copied into each driver at construction.

// In milliseconds; idleLimit in polls.
struct SUhfTimeouts
{
    long long response = 1999;  // a response is lost once the wait passes this
    long long heartBeat = 5000; // silence before a heart beat
    unsigned shutdown = 2000;   // the destructor's wait for the shut-down command to go out
    unsigned settle = 500;      // after queueing the configuration or the shut-down
    unsigned retry = 1000;      // after a failed open or while the TCP client is down
    unsigned idleLimit = 500;   // silent serial polls before the empty command
};
