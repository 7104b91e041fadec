#pragma once
// Stands in for a decoder type whose driver is not there: it logs once that
// the type is not available yet, never connects and keeps its place in the
// decoder list. Its thread only waits to be stopped.

#include "common/base/CThread.h"
#include "common/decoders/CDecoder.h"

class CPlaceholderDecoder : public CDecoder, public CThread
{
public:
    // owner: not owned.
    CPlaceholderDecoder(CEvents* owner, const CDecoderSettings& settings, int type);
    ~CPlaceholderDecoder() override;

    bool isConnected() override { return false; }

protected:
    void run() override;
};
