#pragma once
// Raw jobs to a named printer, in the spooler's steps: open, start document (name and data type),
// start page, write, end page, end document, close. Every step reports success as the spooler's
// calls do; a step after a failed one is the caller's choice. One job at a time per object; the
// calls block until the spooler answers. No Qt types: the card-printer commands run on it.

#include "common/base/CByteArray.h"
#include "common/base/CString.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CRawPrinter
{
public:
    virtual ~CRawPrinter() {}
    virtual bool Open(const CString& printerName) = 0;
    virtual bool StartDocument(const CString& documentName, const CString& dataType) = 0;
    virtual bool StartPage() = 0;
    // written: the bytes the spooler took.
    virtual bool Write(const CByteArray& bytes, unsigned& written) = 0;
    virtual bool EndPage() = 0;
    virtual bool EndDocument() = 0;
    virtual bool Close() = 0;
};

// The CUPS form over libcups (the scheduler of CUPS_SERVER or the system's). The data type "RAW"
// is CUPS's raw format, anything else is taken as a MIME type. A job whose document does not
// start, or which the scheduler refuses when it ends, is cancelled, so no empty job waits in the
// queue; closing with a document still open cancels its job too.
class CCupsRawPrinter : public CRawPrinter
{
public:
    CCupsRawPrinter() {}
    ~CCupsRawPrinter() override;
    CCupsRawPrinter(const CCupsRawPrinter&) = delete;
    CCupsRawPrinter& operator=(const CCupsRawPrinter&) = delete;

    bool Open(const CString& printerName) override;
    bool StartDocument(const CString& documentName, const CString& dataType) override;
    bool StartPage() override;
    bool Write(const CByteArray& bytes, unsigned& written) override;
    bool EndPage() override;
    bool EndDocument() override;
    bool Close() override;

    // The job of the last document started, 0 before the first.
    int jobId() const { return job; }

private:
    void cancelJob();

    void* connection = nullptr; // http_t*, owned; open between Open and Close
    std::string destination;
    std::string instance;
    int job = 0;
    bool documentOpen = false;
    bool pageOpen = false;
};

// A printer for tests: records every call in its log (which outlives it) and fails the steps
// named in failing ("Open", "StartDocument", "StartPage", "Write", "EndPage", "EndDocument",
// "Close").
class CFakeRawPrinter : public CRawPrinter
{
public:
    struct SLog
    {
        // One line a call: the step's name, then its arguments ("Write 1b4d530d").
        std::vector<std::string> calls;
        std::vector<std::string> failing;
        CByteArray written;
    };

    explicit CFakeRawPrinter(SLog& log) : log(log) {}

    bool Open(const CString& printerName) override;
    bool StartDocument(const CString& documentName, const CString& dataType) override;
    bool StartPage() override;
    bool Write(const CByteArray& bytes, unsigned& written) override;
    bool EndPage() override;
    bool EndDocument() override;
    bool Close() override;

private:
    bool step(const std::string& call, const std::string& name);

    SLog& log; // not owned
};

// Where CreateRawPrinter takes its printers from; an empty factory puts the CUPS form back.
using RawPrinterFactory = std::function<std::unique_ptr<CRawPrinter>()>;
void SetRawPrinterFactory(RawPrinterFactory factory);
std::unique_ptr<CRawPrinter> CreateRawPrinter();
