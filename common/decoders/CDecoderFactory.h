#pragma once
// The decoder factory and the process-wide decoder list: one driver per
// configured section decoder_0, decoder_1, ..., created when the operator
// switches the decoders on and deleted together when they go off. Everything
// here is called on the GUI thread; driver threads never touch the list.

#include "common/base/CArray.h"
#include "common/base/CString.h"

#include <atomic>

class CConfig;
class CDecoder;
class CDecoderSettings;
class CEvent;
class CEvents;
class CRaceState;
template <class K, class V> class CAvlThreadSafeTree;

// The code stored in a section's "type" and carried in every event a decoder emits.
enum DecoderType
{
    DecoderNone = 0,
    DecoderSimulator = 1,
    DecoderLapwrightV2 = 2,
    DecoderP3Network = 3,
    DecoderP3Serial = 4,
    DecoderWeer = 5,
    DecoderAmb20 = 6,
    DecoderTranXNetwork = 7,
    DecoderTranXSerial = 8,
    DecoderAmbP98 = 9,
    DecoderRfid69xxNetwork = 10,
    DecoderRfid69xxSerial = 11,
    DecoderLapSnapper = 12,
    DecoderX2Server = 13,
    DecoderX2Decoder = 14,
    DecoderUhf8Network = 15,
    DecoderUhf8Serial = 16,
    DecoderLapwrightWeb = 17,
    DecoderLlrp = 18,
    DecoderDeHaardtHostNetwork = 19,
    DecoderDeHaardtHostSerial = 20,
    DecoderDeHaardtBeacon = 21,
    DecoderUhf8V2Network = 22,
    DecoderUhf8V2Serial = 23,
    DecoderDataConnector = 24,
    DecoderRMonitorReader = 25,
    DecoderTypeCount = 26
};

// Where a decoder sits, the code stored in a section's "location" and carried in its events.
enum DecoderLocation
{
    LocationPitIn = 4,
    LocationPitOut = 5,
    LocationRegistration = 6,
    LocationTimingLine = 7,
    // Given by no decoder: the grid entries the program itself puts into a run.
    LocationStartingOrder = 8,
    LocationRedLine = 9,
    LocationYellowLine = 10
};

// The running drivers, in section order; owns what it points to (deleted
// only by DeleteDecoders).
extern CArray<CDecoder*> decoderList;
// The antennas that the UHF-CRC16 readers enable, one bit each; rebuilt by
// every start of the decoders.
extern std::atomic<unsigned int> rfidAntennaMask;

// Makes the driver of one type. transponders and raceState: the known
// transponders and the live race, for the drivers that need them.
typedef CDecoder* (*DecoderCreator)(int type, CEvents* owner, const CDecoderSettings& settings,
                                    CArray<unsigned long long>& transponders, CRaceState& raceState);
// Installs the creator of a type whose driver lives in a library above this
// one; null restores the built-in creator. A type whose driver is not there
// gets a stand-in that logs so and never connects.
void SetDecoderCreator(int type, DecoderCreator creator);

// One driver per section with a type of 1 to 25, until the first missing
// section. lastNumbers and lastTimes: per loop id, the latest passing number
// and time that the event log holds (may be empty).
void CreateDecoders(CConfig& config, CAvlThreadSafeTree<unsigned int, unsigned int>& lastNumbers,
                    CAvlThreadSafeTree<unsigned int, unsigned long long>& lastTimes,
                    CArray<unsigned long long>& transponders, CRaceState& raceState);
// Deletes every driver (each stops and joins its threads first) and empties the list.
void DeleteDecoders();
int GetDecoderCount();
// The name in the list of configured decoders; empty for 0, "Unknown?" above 25.
CString DecoderTypeName(unsigned int type);
// The name the factory logs when it creates a driver of the type.
CString DecoderLogName(unsigned int type);
// Below 0: whether every decoder is connected (true for none); else whether
// decoder index is (false for an index past the list).
bool IsDecoderConnected(int index);
// Why decoder index is not connected; empty when it cannot tell or past the list.
CString DecoderConnectionFailure(int index);
// Hands the event to every decoder that has its own queue.
void PushEventToDecoders(const CEvent& event);
