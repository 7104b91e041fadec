/*
 * Reports once that the requested decoder type is unavailable, then idles in one-second waits
 * until it is stopped.
 */
#include "common/decoders/CPlaceholderDecoder.h"

#include "common/base/CLogger.h"
#include "common/decoders/CDecoderFactory.h"

CPlaceholderDecoder::CPlaceholderDecoder(CEvents* owner, const CDecoderSettings& settings, int type)
    : CDecoder(owner, settings, false), CThread(CString("CPlaceholderDecoder"))
{
    LogGlobalError(CString("Decoder type % (%) is not available yet")
                       .Arg(type)
                       .Arg(DecoderTypeName(static_cast<unsigned int>(type))));
    Start(true);
}

// The thread runs this object's own run, so it must end before the object does.
CPlaceholderDecoder::~CPlaceholderDecoder() { Stop(); }

void CPlaceholderDecoder::run()
{
    while (KeepRunning())
        WaitForStop(1000);
}
