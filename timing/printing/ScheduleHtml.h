#pragma once
// The day's schedule as printed: a list of numbered runs and pauses with their start times, one
// table row a schedule row. Plain values in, the HTML text out; texts from the data are escaped.

#include <QString>

#include <vector>

struct SScheduleLine
{
    bool pause = false;        // a row without a group
    unsigned number = 0;       // run number
    QString startText;         // "hh:mm"
    QString endText;           // start plus duration, "hh:mm"
    QString pauseText;
    bool runTypeFound = false; // the row's run type is known
    QString runTypeName;
    QString details;
    QString heat;              // subgroup
    QString group;
    QString quantity;
    QString durationKind;      // "Minutes", "Laps", ...
};

struct SScheduleOptions
{
    bool showNumber = true;      // the number column is shown
    bool showTime = true;        // the start column is shown
    bool noRunLabels = false;    // runs without a subgroup print no run type and no details
    bool noDuration = false;     // no quantity and duration kind
    QString runTypeNotFound;     // printed in place of the description of an unknown run type
};

QString scheduleHtml(const std::vector<SScheduleLine>& lines, const SScheduleOptions& options);
