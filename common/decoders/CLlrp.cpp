#include "common/decoders/CLlrp.h"

#include "common/base/CByteArray.h"
#include "common/base/CLogger.h"
#include "common/decoders/UhfTagNumber.h"

#include <memory>

namespace
{
// Message IDs of the requests.
const uint32_t kResetId = 101;
const uint32_t kDeleteId = 102;
const uint32_t kAddId = 201;
const uint32_t kStartId = 202; // ENABLE_ROSPEC, START_ROSPEC and the keep-alive

// The number a tag without a known EPC would get: the CRC16 of no bytes.
const unsigned long long kNoEpcNumber = 0xFFFF;

void LogError(const CString& text)
{
    if (IsGlobalLogOn())
        LogGlobalError(text);
}
} // namespace

CLlrp::CLlrp(CEvents* owner, const CDecoderSettings& settings, int port, const STimings& timings)
    : CDecoder(owner, settings, false), CThread(CString("CLlrp")), port(port), timings(timings),
      simpleDecoder(owner, settings, this), state(Connect), stopping(false), connected(false),
      current(nullptr), hitCounter(0), previousTag(0), timeoutCounter(0)
{
    Start(true);
}

CLlrp::~CLlrp()
{
    stopping = true;
    // The thread normally clears the reader and ends within this wait.
    for (unsigned waited = 0; waited < timings.shutdownMs && IsRunning(); waited += 10)
        CThread::SleepMs(10);
    {
        // Held up in an exchange: make it fail at once. The thread closes.
        std::lock_guard<std::mutex> hold(currentLock);
        if (current)
            current->Shutdown();
    }
    Stop();
}

void CLlrp::Wait(unsigned ms)
{
    for (unsigned waited = 0; waited < ms && !stopping; waited += 10)
        CThread::SleepMs(ms - waited < 10 ? ms - waited : 10);
}

void CLlrp::SetCurrent(CLlrpConnection* connection)
{
    std::lock_guard<std::mutex> hold(currentLock);
    current = connection;
}

void CLlrp::run()
{
    CLogger logger("run");
    Wait(timings.startMs);
    state = Connect;
    hitCounter = 0;
    previousTag = 0;
    timeoutCounter = 0;
    std::unique_ptr<CLlrpConnection> connection;
    while (KeepRunning())
    {
        if (stopping)
        {
            if (state < Shutdown)
                state = Shutdown;
        }
        else if (state == Receive)
        {
            connected = true;
            Llrp::SMessage message;
            const CLlrpConnection::Result result = connection->Receive(timings.receiveMs, message);
            if (result == CLlrpConnection::TimedOut)
            {
                if (timeoutCounter + 1 < timings.keepAliveTimeouts)
                    ++timeoutCounter;
                else
                {
                    timeoutCounter = 0;
                    state = KeepAlive;
                }
            }
            else if (result == CLlrpConnection::Failed)
            {
                logger.LogError(CString("Receive failed: %").Arg(CString(connection->LastError().c_str())));
                state = Reconnect;
            }
            else if (message.type == Llrp::RO_ACCESS_REPORT)
                handleReport(message);
            continue;
        }

        logger.Log(CString("LLRP-Q: %").Arg(static_cast<unsigned>(state)));
        switch (state)
        {
        case Connect:
            SetCurrent(nullptr);
            connection.reset(new CLlrpConnection(Llrp::kMaxMessageLength));
            SetCurrent(connection.get());
            if (connection->Open(settings.address, port))
                state = Configure;
            else
            {
                logger.LogError(
                    CString("Connection error: % (%)").Arg(CString(connection->LastError().c_str())).Arg(-1));
                state = Pause;
            }
            break;
        case Configure:
            state = checkConnectionStatus() && clearConfiguration() && addROSpec() && enableROSpec() &&
                            startROSpec()
                        ? Receive
                        : Reconnect;
            break;
        case KeepAlive:
            state = keepAlive() ? Receive : Reconnect;
            break;
        case Reconnect:
        case Pause:
            if (state == Reconnect)
            {
                connected = false;
                clearConfiguration();
                logger.LogError(CString("Closing connection and trying again ..."));
            }
            if (connection)
                connection->Close();
            Wait(timings.pauseMs);
            state = Connect;
            break;
        case Shutdown:
            if (!clearConfiguration())
                logger.LogError(CString("Failed to clear configuration?"));
            state = Finish;
            break;
        case Finish:
            RequestStop();
            if (connection)
                connection->Close();
            break;
        default:
            state = Connect;
            break;
        }
    }
    connected = false;
    SetCurrent(nullptr);
    connection.reset();
}

bool CLlrp::transact(const Llrp::Bytes& request, unsigned responseType, Llrp::SMessage& response)
{
    if (!current)
    {
        LogError(CString("transact failed: not connected"));
        return false;
    }
    if (current->Transact(request, timings.transactMs, response) != CLlrpConnection::Received)
    {
        const std::string& reason = current->LastError();
        LogError(reason.empty() ? CString("No reason?")
                                : CString("transact failed: %").Arg(CString(reason.c_str())));
        return false;
    }
    if (response.type == Llrp::ERROR_MESSAGE)
    {
        LogError(
            CString("Received unexpected message: %").Arg(CString(Llrp::MessageName(responseType).c_str())));
        return false;
    }
    return true;
}

bool CLlrp::checkStatus(const Llrp::SMessage& response, const char* operation)
{
    CLogger logger("checkStatus", CString(operation));
    Llrp::SStatus status;
    std::string error;
    if (!Llrp::ReadStatus(response, status, error))
    {
        logger.LogError(CString("Bad status: %").Arg(CString(error.c_str())));
        return false;
    }
    if (!status.found)
    {
        logger.LogError(CString("No status?"));
        return false;
    }
    if (status.code == 0)
        return true;
    if (!status.description.empty())
        logger.LogError(
            CString("Value=%, description=%").Arg(status.code).Arg(CString(status.description.c_str())));
    else
        logger.LogError(CString("Failed without error code?"));
    return false;
}

bool CLlrp::checkConnectionStatus()
{
    CLogger logger("checkConnectionStatus");
    if (!current)
        return false;
    Llrp::SMessage message;
    const CLlrpConnection::Result result = current->Receive(timings.connectionStatusMs, message);
    if (result != CLlrpConnection::Received)
    {
        logger.LogError(CString("No connection notification: %").Arg(CString(current->LastError().c_str())));
        return false;
    }
    if (message.type != Llrp::READER_EVENT_NOTIFICATION)
    {
        logger.LogError(CString("Expected READER_EVENT_NOTIFICATION, got %")
                            .Arg(CString(Llrp::MessageName(message.type).c_str())));
        return false;
    }
    Llrp::SReaderEvent event;
    std::string error;
    if (!Llrp::ReadReaderEvent(message, event, error))
    {
        logger.LogError(CString("Bad notification: %").Arg(CString(error.c_str())));
        return false;
    }
    if (!event.hasConnectionAttempt || event.connectionStatus != 0)
    {
        logger.LogError(event.hasConnectionAttempt
                            ? CString("Connection attempt failed with status %").Arg(event.connectionStatus)
                            : CString("No connection attempt event"));
        return false;
    }
    return true;
}

bool CLlrp::resetConfigurationToFactoryDefaults()
{
    CLogger logger("resetConfigurationToFactoryDefaults");
    Llrp::SMessage response;
    return transact(Llrp::SetReaderConfigFactoryReset(kResetId), Llrp::SET_READER_CONFIG_RESPONSE,
                    response) &&
           checkStatus(response, "resetConfigurationToFactoryDefaults");
}

bool CLlrp::deleteAllROSpecs()
{
    CLogger logger("deleteAllROSpecs");
    Llrp::SMessage response;
    return transact(Llrp::DeleteRoSpec(kDeleteId, 0), Llrp::DELETE_ROSPEC_RESPONSE, response) &&
           checkStatus(response, "deleteAllROSpecs");
}

bool CLlrp::clearConfiguration()
{
    CLogger logger("clearConfiguration");
    return resetConfigurationToFactoryDefaults() && deleteAllROSpecs();
}

bool CLlrp::addROSpec()
{
    CLogger logger("addROSpec");
    Llrp::SMessage response;
    if (!transact(Llrp::AddRoSpec(kAddId, kRoSpecId, kInventoryParameterSpecId), Llrp::ADD_ROSPEC_RESPONSE,
                  response))
    {
        logger.LogError(CString("No response?"));
        return false;
    }
    return checkStatus(response, "addROSpec");
}

bool CLlrp::enableROSpec()
{
    CLogger logger("enableROSpec");
    Llrp::SMessage response;
    return transact(Llrp::EnableRoSpec(kStartId, kRoSpecId), Llrp::ENABLE_ROSPEC_RESPONSE, response) &&
           checkStatus(response, "enableROSpec");
}

bool CLlrp::startROSpec()
{
    CLogger logger("startROSpec");
    Llrp::SMessage response;
    return transact(Llrp::StartRoSpec(kStartId, kRoSpecId), Llrp::START_ROSPEC_RESPONSE, response) &&
           checkStatus(response, "startROSpec");
}

bool CLlrp::keepAlive()
{
    CLogger logger("keepAlive");
    Llrp::SMessage response;
    return transact(Llrp::StartRoSpec(kStartId, kRoSpecId), Llrp::START_ROSPEC_RESPONSE, response);
}

void CLlrp::handleReport(const Llrp::SMessage& report)
{
    std::vector<Llrp::STagReport> tags;
    std::string error;
    const bool whole = Llrp::ReadTagReports(report, tags, error);
    for (const Llrp::STagReport& tag : tags)
        handleTag(tag);
    if (!whole)
        LogError(CString("RO_ACCESS_REPORT %: rest dropped after % tags: %")
                     .Arg(static_cast<unsigned>(report.id))
                     .Arg(static_cast<unsigned>(tags.size()))
                     .Arg(CString(error.c_str())));
}

void CLlrp::handleTag(const Llrp::STagReport& tag)
{
    // A tag without a known EPC is no kart: its number would be that of no bytes.
    unsigned long long number = kNoEpcNumber;
    if (tag.kind != Llrp::EpcUnknown)
    {
        number = UhfTagNumber(CByteArray(tag.epc.data(), static_cast<unsigned>(tag.epc.size())));
        simpleDecoder.Hit(number);
    }
    if (IsGlobalLogOn() && (hitCounter % 100 == 0 || number != previousTag))
        LogGlobalLine(CString("HIT: (%;%) => %")
                          .Arg(CString(Llrp::EpcKindName(tag.kind)))
                          .Arg(CString(Llrp::ToHex(tag.epc).c_str()))
                          .Arg(number));
    ++hitCounter;
    previousTag = number;
}
