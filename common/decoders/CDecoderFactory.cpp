/*
 * Builds the configured decoders and gives the rest of the program access to them by index or as a
 * group. CreateDecoders loads one settings section after another, picks a creator through
 * CreatorOf and appends the result to decoderList; DeleteDecoders destroys them again. A creator
 * installed with SetDecoderCreator takes precedence over the built-in one, so it has to be
 * installed before CreateDecoders runs. The functions that query or feed decoders walk the same
 * list, which has no lock of its own here.
 */
#include "common/decoders/CDecoderFactory.h"

#include "common/base/CAvlThreadSafeTree.h"
#include "common/base/CLogger.h"
#include "common/decoders/CDecoder.h"
#include "common/decoders/CDecoderSettings.h"
#include "common/decoders/CDeHaardtBeacon.h"
#include "common/decoders/CDeHaardtServer.h"
#include "common/decoders/CLWV2_Decoder.h"
#include "common/decoders/CWeerDecoder.h"
#include "common/decoders/CAMB20Decoder.h"
#include "common/decoders/CAMB_P98.h"
#include "common/decoders/CLapSnapper.h"
#include "common/decoders/CLlrp.h"
#include "common/decoders/CMyLapsP3Decoder.h"
#include "common/decoders/CMyLapsX2Decoder.h"
#include "common/decoders/CPlaceholderDecoder.h"
#include "common/decoders/CRMonitorFeedReader.h"
#include "common/decoders/CRfid_69XX.h"
#include "common/decoders/CRfid_UHF8.h"
#include "common/decoders/CRfid_UHF8V2.h"
#include "common/decoders/CSimulator.h"
#include "common/race/CEvents.h"
#include "common/script/CParser.h"

// Owns its decoders through plain pointers: an entry lives until DeleteDecoders. Positions are the
// indexes taken by IsDecoderConnected and DecoderConnectionFailure.
CArray<CDecoder*> decoderList;
std::atomic<unsigned int> rfidAntennaMask(0);

namespace
{
// The two names serve different readers: DecoderTypeName returns listName, DecoderLogName and the
// log line in CreateDecoders use logName. Log names are not unique, as UHF-CRC8 and UHF-CRC8-V2
// share theirs, so a type cannot be looked up by log name.
struct SDecoderType
{
    const char* listName;
    const char* logName;
};

// Indexed by DecoderType.
const SDecoderType decoderTypes[DecoderTypeCount] = {
    {"", ""},
    {"Simulator", "Simulator"},
    {"Lapwright V2", "Lapwright-V2 Decoder"},
    {"MyLaps P3 (network)", "MyLaps P3 (network)"},
    {"MyLaps P3 (serial)", "MyLaps P3 (serial)"},
    {"WEER CRS-100", "WEER"},
    {"AMB-20, AMB-130", "AMB20"},
    {"TranX-2 (network)", "TranX-2 (network)"},
    {"TranX-2 (serial)", "TranX-2 (serial)"},
    {"AMB-P98", "AMB-P98"},
    {"UHF-CRC16 RFID (network)", "RFID-69XX-TCP"},
    {"UHF-CRC16 RFID (serial)", "RFID-69XX-Serial"},
    {"LapSnapper", "LapSnapper"},
    {"MyLaps X2 Server", "MyLaps X2 Server"},
    {"MyLaps X2 Decoder", "MyLaps X2 Decoder"},
    {"UHF-CRC8 (network)", "UHF8-TCP"},
    {"UHF-CRC8 (serial)", "UHF8-Serial"},
    {"Lap-Wright Online (network)", "Lap-Wright Online Decoder"},
    {"UHF-LLRP", "UHF-LLRP"},
    {"deHaardt Xtra.TimingHost (network)", "deHaardt Xtra.TimingHost (network)"},
    {"deHaardt Xtra.TimingHost (serial)", "deHaardt Xtra.TimingHost (serial)"},
    {"deHaardt Xtra.SectorBeacon", "deHaardt Xtra.SectorBeacon"},
    {"UHF-CRC8-V2 (network)", "UHF8-TCP"},
    {"UHF-CRC8-V2 (serial)", "UHF8-Serial"},
    {"DataSync Connector", "Data Connector"},
    {"RMonitor stream reader", "RMonitor stream reader"},
};

// The type number is passed on because one class stands in for several types.
CDecoder* CreatePlaceholder(int type, CEvents* owner, const CDecoderSettings& settings,
                            CArray<unsigned long long>&, CRaceState&)
{
    return new CPlaceholderDecoder(owner, settings, type);
}

// The only built-in creator that uses the transponder list; the others take it to match the
// DecoderCreator signature.
CDecoder* CreateSimulator(int, CEvents* owner, const CDecoderSettings& settings,
                          CArray<unsigned long long>& transponders, CRaceState& raceState)
{
    return new CSimulator(owner, settings, transponders, raceState);
}

// One class serves four types, told apart by protocol version and transport: DecoderP3Network
// gives version 2 over the network, DecoderTranXSerial gives version 1 over a serial line. A type
// outside the four would come out as version 1, serial.
CDecoder* CreateP3(int type, CEvents* owner, const CDecoderSettings& settings, CArray<unsigned long long>&,
                   CRaceState&)
{
    const unsigned short version = (type == DecoderP3Network || type == DecoderP3Serial) ? 2 : 1;
    const int transport = (type == DecoderP3Network || type == DecoderTranXNetwork) ? CMyLapsP3Decoder::Network
                                                                                     : CMyLapsP3Decoder::Serial;
    return new CMyLapsP3Decoder(owner, settings, version, transport);
}

CDecoder* CreateAmb20(int, CEvents* owner, const CDecoderSettings& settings, CArray<unsigned long long>&,
                      CRaceState&)
{
    return new CAMB20Decoder(owner, settings, CAMB20Decoder::Serial);
}

CDecoder* CreateAmbP98(int, CEvents* owner, const CDecoderSettings& settings, CArray<unsigned long long>&,
                       CRaceState&)
{
    return new CAMB_P98(owner, settings);
}

CDecoder* CreateLapSnapper(int, CEvents* owner, const CDecoderSettings& settings, CArray<unsigned long long>&,
                           CRaceState&)
{
    return new CLapSnapper(owner, settings);
}

CDecoder* CreateLlrp(int, CEvents* owner, const CDecoderSettings& settings, CArray<unsigned long long>&, CRaceState&)
{
    return new CLlrp(owner, settings);
}

// Any type other than the network one yields a serial connection, so BuiltInCreatorOf must map
// only this pair here. The same holds for the two UHF8 creators and the deHaardt host.
CDecoder* CreateRfid69xx(int type, CEvents* owner, const CDecoderSettings& settings, CArray<unsigned long long>&,
                         CRaceState&)
{
    return new CRfid_69XX(owner, settings,
                          type == DecoderRfid69xxNetwork ? ConnectionMode::Network : ConnectionMode::Serial);
}

CDecoder* CreateUhf8(int type, CEvents* owner, const CDecoderSettings& settings, CArray<unsigned long long>&,
                     CRaceState&)
{
    return new CRfid_UHF8(owner, settings,
                          type == DecoderUhf8Network ? ConnectionMode::Network : ConnectionMode::Serial);
}

CDecoder* CreateUhf8V2(int type, CEvents* owner, const CDecoderSettings& settings, CArray<unsigned long long>&,
                       CRaceState&)
{
    return new CRfid_UHF8V2(owner, settings,
                            type == DecoderUhf8V2Network ? ConnectionMode::Network : ConnectionMode::Serial);
}

CDecoder* CreateX2Server(int, CEvents* owner, const CDecoderSettings& settings, CArray<unsigned long long>&,
                         CRaceState&)
{
    return new CMyLapsX2Server(owner, settings);
}

CDecoder* CreateX2Decoder(int, CEvents* owner, const CDecoderSettings& settings, CArray<unsigned long long>&,
                          CRaceState&)
{
    return new CMyLapsX2Decoder(owner, settings);
}

// The decoder gets the address of the caller's race state, not a copy.
CDecoder* CreateLWV2(int, CEvents* owner, const CDecoderSettings& settings, CArray<unsigned long long>&,
                     CRaceState& raceState)
{
    return new CLWV2_Decoder(owner, settings, &raceState);
}

CDecoder* CreateWeer(int, CEvents* owner, const CDecoderSettings& settings, CArray<unsigned long long>&,
                     CRaceState&)
{
    return new CWeerDecoder(owner, settings);
}

// No port is passed, so network mode uses kDefaultPort, 23.
CDecoder* CreateDeHaardtHost(int type, CEvents* owner, const CDecoderSettings& settings,
                             CArray<unsigned long long>&, CRaceState&)
{
    return new CDeHaardtServer(owner, settings,
                               type == DecoderDeHaardtHostNetwork ? ConnectionMode::Network : ConnectionMode::Serial);
}

// A beacon may be created before or after its host: whichever touches the loop first creates the
// queue they share.
CDecoder* CreateDeHaardtBeacon(int, CEvents* owner, const CDecoderSettings& settings, CArray<unsigned long long>&,
                               CRaceState&)
{
    return new CDeHaardtBeacon(owner, settings);
}

CDecoder* CreateRMonitorReader(int, CEvents* owner, const CDecoderSettings& settings, CArray<unsigned long long>&,
                               CRaceState& raceState)
{
    return new CRMonitorFeedReader(&raceState, owner, settings, CRMonitorFeedReader::Network);
}

// Filled by the libraries above this one at start; null means the built-in creator.
DecoderCreator installedCreators[DecoderTypeCount] = {};

// Types without a case get a placeholder, so each known type has a creator and its section still
// takes a place in the decoder list.
DecoderCreator BuiltInCreatorOf(int type)
{
    switch (type)
    {
    case DecoderSimulator:
        return &CreateSimulator;
    case DecoderLapwrightV2:
        return &CreateLWV2;
    case DecoderWeer:
        return &CreateWeer;
    case DecoderP3Network:
    case DecoderP3Serial:
    case DecoderTranXNetwork:
    case DecoderTranXSerial:
        return &CreateP3;
    case DecoderAmb20:
        return &CreateAmb20;
    case DecoderAmbP98:
        return &CreateAmbP98;
    case DecoderLapSnapper:
        return &CreateLapSnapper;
    case DecoderRfid69xxNetwork:
    case DecoderRfid69xxSerial:
        return &CreateRfid69xx;
    case DecoderUhf8Network:
    case DecoderUhf8Serial:
        return &CreateUhf8;
    case DecoderUhf8V2Network:
    case DecoderUhf8V2Serial:
        return &CreateUhf8V2;
    case DecoderLlrp:
        return &CreateLlrp;
    case DecoderX2Server:
        return &CreateX2Server;
    case DecoderX2Decoder:
        return &CreateX2Decoder;
    case DecoderDeHaardtHostNetwork:
    case DecoderDeHaardtHostSerial:
        return &CreateDeHaardtHost;
    case DecoderDeHaardtBeacon:
        return &CreateDeHaardtBeacon;
    case DecoderRMonitorReader:
        return &CreateRMonitorReader;
    default:
        return &CreatePlaceholder;
    }
}

// Indexes the array unchecked; callers test the type with IsKnownType first.
DecoderCreator CreatorOf(int type)
{
    if (DecoderCreator creator = installedCreators[type])
        return creator;
    return BuiltInCreatorOf(type);
}

// Type 0 has an empty row in the name table and counts as unknown, so it never gets a decoder.
bool IsKnownType(int type) { return type >= 1 && type < DecoderTypeCount; }
} // namespace

// Passing null brings the built-in creator back. Decoders that already exist are not affected.
void SetDecoderCreator(int type, DecoderCreator creator)
{
    if (IsKnownType(type))
        installedCreators[type] = creator;
    else
        LogGlobalError(CString("SetDecoderCreator: unknown decoder type %").Arg(type));
}

// Appends to the list without emptying it, so DeleteDecoders has to run before a set is replaced.
// The decoders get the address of g_decoderEvents as owner queue, and it must outlive them.
void CreateDecoders(CConfig& config, CAvlThreadSafeTree<unsigned int, unsigned int>& lastNumbers,
                    CAvlThreadSafeTree<unsigned int, unsigned long long>& lastTimes,
                    CArray<unsigned long long>& transponders, CRaceState& raceState)
{
    // Cleared before the first decoder is created, so a value from an earlier set does not carry
    // over and nothing a new decoder stores is wiped.
    rfidAntennaMask.store(0);
    for (int n = 0;; ++n)
    {
        CDecoderSettings settings;
        // The first section that fails to load ends the loop: with sections 0, 1 and 3 present,
        // section 3 is not reached.
        if (!settings.Load(CDecoderSettings::SectionName(n), config))
            break;
        const unsigned int loopId = static_cast<unsigned int>(settings.loopId);
        // The last time and number are looked up by loop, not by section, so two decoders on one
        // loop start from the same values. They are filled in before the creator runs because the
        // constructor receives the settings.
        settings.lastPassingTime = lastTimes[loopId];
        settings.lastPassingNumber = lastNumbers[loopId];

        CString logName;
        // An unknown type is logged with an empty name and adds no entry. Later decoders then move
        // down: if section 1 is unknown, the decoder of section 2 gets index 1.
        if (IsKnownType(settings.type))
        {
            if (CDecoder* decoder = CreatorOf(settings.type)(settings.type, &g_decoderEvents, settings,
                                                             transponders, raceState))
            {
                decoderList.Append(decoder, 1);
                logName = CString(decoderTypes[settings.type].logName);
            }
        }
        if (IsGlobalLogOn())
            LogGlobalLine(CString("Decoder type=%, location=%").Arg(logName).Arg(settings.location));
    }
}

// Deleting a decoder runs its own destructor, which for the deHaardt drivers stops the thread
// first. Slots are set to null one by one while count keeps its value until the end, which is why
// the functions below test each pointer.
void DeleteDecoders()
{
    for (unsigned int i = 0; i < decoderList.count; ++i)
    {
        delete decoderList.data[i];
        decoderList.data[i] = nullptr;
    }
    decoderList.count = 0;
}

int GetDecoderCount() { return static_cast<int>(decoderList.count); }

// The parameter is unsigned, so one comparison also catches a negative number converted by the
// caller. Type 0 is in range and gives an empty name, not "Unknown?".
CString DecoderTypeName(unsigned int type)
{
    if (type >= DecoderTypeCount)
        return CString("Unknown?");
    return CString(decoderTypes[type].listName);
}

// Out of range gives an empty string here, unlike DecoderTypeName.
CString DecoderLogName(unsigned int type)
{
    if (type >= DecoderTypeCount)
        return CString();
    return CString(decoderTypes[type].logName);
}

// A negative index asks about all decoders together: one that is not connected makes the answer
// false, null slots are skipped, and an empty list gives true. For a single index, a null slot or
// an index past the end gives false.
bool IsDecoderConnected(int index)
{
    if (index < 0)
    {
        for (unsigned int i = 0; i < decoderList.count; ++i)
        {
            if (decoderList.data[i] && !decoderList.data[i]->isConnected())
                return false;
        }
        return true;
    }
    if (static_cast<unsigned int>(index) >= decoderList.count || !decoderList.data[index])
        return false;
    return decoderList.data[index]->isConnected();
}

// A negative index does not mean all decoders here; it gives an empty string, as does a driver
// that cannot tell the reason.
CString DecoderConnectionFailure(int index)
{
    if (index < 0 || static_cast<unsigned int>(index) >= decoderList.count || !decoderList.data[index])
        return CString();
    return decoderList.data[index]->connectionFailure();
}

// Offers the event to each decoder. One without its own queue refuses it, as both deHaardt drivers
// do, and the result of PushEvent is not reported to the caller.
void PushEventToDecoders(const CEvent& event)
{
    for (unsigned int i = 0; i < decoderList.count; ++i)
    {
        if (decoderList.data[i])
            decoderList.data[i]->PushEvent(event);
    }
}
