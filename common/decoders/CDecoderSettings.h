#pragma once
// One decoder's settings: its type, where it sits on the track, how to reach
// it and the options of the simulator and the RFID readers. Stored as a
// section decoder_0, decoder_1, ... of one configuration tree. A plain value:
// every driver and collector keeps its own copy; one thread at a time.

#include "common/base/CString.h"

class CConfig;
class CElementNode;

class CDecoderSettings
{
public:
    // Milliseconds without a read after which a tag counts as passed.
    static const int DefaultTriggerTime = 2000;

    CDecoderSettings();
    CDecoderSettings(const CDecoderSettings& other) = default;
    CDecoderSettings& operator=(const CDecoderSettings& other) = default;
    virtual ~CDecoderSettings() {}

    // False, with every member as it was, when the tree holds no section of
    // that name. A key missing from the section reads as 0, false or empty,
    // "triggerTime" as 2000; lastPassingTime and lastPassingNumber stay.
    bool Load(const CString& section, CConfig& config);
    // Replaces the section of that name, or adds it, at the end of the tree.
    bool Save(const CString& section, CConfig& config) const;
    // Removes section decoder_<index> and renumbers the sections behind it
    // down by one, so that the numbering stays without gaps.
    static void Delete(int index, CConfig& config);

    CString GetLocationShortName() const;
    CString GetLocationName() const;

    // "decoder_<index>".
    static CString SectionName(int index);
    // The top-level section of that name, or null.
    static CElementNode* FindSection(const CString& section, CConfig& config);

    int type;
    int location;
    int timeline;
    long long msOffset; // always a signed 32-bit value
    unsigned long long lastPassingTime;  // not saved
    unsigned int lastPassingNumber;      // not saved
    CString username;
    CString password;
    CString address;
    int port;
    int loopId;
    int simuMinLaptime;
    int simuTimelines;
    unsigned int simuTransponders;
    bool ant1;
    bool ant2;
    bool ant3;
    bool ant4;
    bool beep;
    int power;
    int region;
    int triggerTime;
    bool syncCompetitorData;
};

// The number of timelines that the configured decoders cover: the largest of
// a simulator's "simuTimelines" and every other decoder's "timeline" + 1.
int GetTimelineCount(CConfig& config);
