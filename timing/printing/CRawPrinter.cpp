// Built into lw_timing, which links libcups; the one file of the printing code that talks to the
// spooler.
#include "timing/printing/CRawPrinter.h"

#include "common/base/CLogger.h"

#include <cups/cups.h>

#include <algorithm>

namespace
{
// Being local to the function, the factory is constructed on first use, so SetRawPrinterFactory
// works even when called during static initialisation.
RawPrinterFactory& Factory()
{
    static RawPrinterFactory factory; // GUI thread only
    return factory;
}

http_t* Http(void* connection)
{
    return static_cast<http_t*>(connection);
}

// The text comes from the most recent CUPS call, so log a failure before making another call such
// as cancelJob, which would replace it.
void LogCupsError(const char* what, const std::string& destination)
{
    LogGlobalLine(CString("ERROR: %: % (%)")
                      .Arg(CString(what))
                      .Arg(CString(destination.c_str()))
                      .Arg(CString(cupsLastErrorString())));
}
} // namespace

CCupsRawPrinter::~CCupsRawPrinter()
{
    Close();
}

bool CCupsRawPrinter::Open(const CString& printerName)
{
    // Opening again first drops the old connection, along with a document still open on it.
    Close();
    // "queue/instance" names an instance of the queue.
    const std::string name = printerName.c_str();
    // "label/draft" gives the destination "label" and the instance "draft". Without a slash, find
    // returns npos and substr takes the whole name.
    const size_t slash = name.find('/');
    destination = name.substr(0, slash);
    instance = slash == std::string::npos ? std::string() : name.substr(slash + 1);
    if (destination.empty())
        return false;
    // AF_UNSPEC allows IPv4 and IPv6, the 1 makes the connection blocking, and connecting is given
    // up after 30000 milliseconds.
    http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 30000, nullptr);
    if (!http)
    {
        LogCupsError("No connection to the print scheduler for", destination);
        return false;
    }
    // This lookup only proves that the queue exists. The record is freed at once because the later
    // calls address the queue by name.
    cups_dest_t* dest = cupsGetNamedDest(http, destination.c_str(), instance.empty() ? nullptr : instance.c_str());
    if (!dest)
    {
        LogCupsError("Unknown printer", destination);
        httpClose(http);
        return false;
    }
    cupsFreeDests(1, dest);
    // Set only after both checks, so after a failed Open the connection is null and StartDocument
    // refuses.
    connection = http;
    return true;
}

bool CCupsRawPrinter::StartDocument(const CString& documentName, const CString& dataType)
{
    if (!connection || documentOpen)
        return false;
    const std::string title = documentName.c_str();
    const std::string type = dataType.c_str();
    // format may point into type, which therefore has to live until cupsStartDocument has
    // returned.
    const char* format = type == "RAW" ? CUPS_FORMAT_RAW : type.c_str();
    // CUPS returns 0 when it creates no job, and cancelJob takes 0 as nothing to cancel.
    job = cupsCreateJob(Http(connection), destination.c_str(), title.c_str(), 0, nullptr);
    if (job == 0)
    {
        LogCupsError("No job on", destination);
        return false;
    }
    // The final 1 marks this as the last document of the job. HTTP_STATUS_CONTINUE means that the
    // scheduler is ready for the data.
    if (cupsStartDocument(Http(connection), destination.c_str(), job, title.c_str(), format, 1) != HTTP_STATUS_CONTINUE)
    {
        LogCupsError("The document did not start on", destination);
        cancelJob();
        return false;
    }
    documentOpen = true;
    return true;
}

bool CCupsRawPrinter::StartPage()
{
    // CUPS has no pages of its own: a page is a stretch of the document's data.
    if (!documentOpen || pageOpen)
        return false;
    // Nothing is sent here; the flag only decides whether Write accepts data.
    pageOpen = true;
    return true;
}

bool CCupsRawPrinter::Write(const CByteArray& bytes, unsigned& written)
{
    // Cleared first so that every failing path reports no bytes taken. Empty input on an open page
    // succeeds without calling CUPS.
    written = 0;
    if (!pageOpen)
        return false;
    if (bytes.count > 0 &&
        cupsWriteRequestData(Http(connection), reinterpret_cast<const char*>(bytes.data), bytes.count) !=
            HTTP_STATUS_CONTINUE)
    {
        LogCupsError("Writing to the printer failed:", destination);
        return false;
    }
    written = bytes.count;
    return true;
}

bool CCupsRawPrinter::EndPage()
{
    if (!pageOpen)
        return false;
    pageOpen = false;
    return true;
}

bool CCupsRawPrinter::EndDocument()
{
    if (!documentOpen)
        return false;
    // Both flags are cleared before the outcome is known, so a later Close does not finish the
    // same document a second time.
    documentOpen = false;
    pageOpen = false;
    const ipp_status_t status = cupsFinishDocument(Http(connection), destination.c_str());
    // The IPP success codes run from 0 to this value, so a job accepted with some attributes
    // ignored or substituted still counts as printed.
    if (status > IPP_STATUS_OK_EVENTS_COMPLETE)
    {
        LogCupsError("The printer refused the document:", destination);
        cancelJob();
        return false;
    }
    return true;
}

// Returns false when nothing was open, which makes a second call harmless. The job number is kept,
// so jobId still answers afterwards.
bool CCupsRawPrinter::Close()
{
    if (!connection)
        return false;
    if (documentOpen)
    {
        // Half a document never prints.
        cupsFinishDocument(Http(connection), destination.c_str());
        cancelJob();
        documentOpen = false;
        pageOpen = false;
    }
    httpClose(Http(connection));
    connection = nullptr;
    return true;
}

void CCupsRawPrinter::cancelJob()
{
    if (job != 0 && cupsCancelJob2(Http(connection), destination.c_str(), job, 0) != IPP_STATUS_OK)
        LogCupsError("Cancelling the job failed on", destination);
}

// The call is logged before the outcome is decided, so failing steps appear in the log too. The
// order of steps is not checked: StartPage succeeds without an Open unless it is listed as
// failing.
bool CFakeRawPrinter::step(const std::string& call, const std::string& name)
{
    log.calls.push_back(call);
    return std::find(log.failing.begin(), log.failing.end(), name) == log.failing.end();
}

bool CFakeRawPrinter::Open(const CString& printerName)
{
    return step(std::string("Open ") + printerName.c_str(), "Open");
}

bool CFakeRawPrinter::StartDocument(const CString& documentName, const CString& dataType)
{
    return step(std::string("StartDocument ") + documentName.c_str() + " | " + dataType.c_str(), "StartDocument");
}

bool CFakeRawPrinter::StartPage()
{
    return step("StartPage", "StartPage");
}

bool CFakeRawPrinter::Write(const CByteArray& bytes, unsigned& written)
{
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned i = 0; i < bytes.count; ++i)
    {
        // High half first, so the byte 0x1b becomes "1b". A failing Write still logs its bytes,
        // but they are not added to log.written.
        hex += digits[bytes.data[i] >> 4];
        hex += digits[bytes.data[i] & 15];
    }
    const bool ok = step("Write " + hex, "Write");
    written = ok ? bytes.count : 0;
    if (ok)
        log.written = log.written + bytes;
    return ok;
}

bool CFakeRawPrinter::EndPage()
{
    return step("EndPage", "EndPage");
}

bool CFakeRawPrinter::EndDocument()
{
    return step("EndDocument", "EndDocument");
}

bool CFakeRawPrinter::Close()
{
    return step("Close", "Close");
}

void SetRawPrinterFactory(RawPrinterFactory factory)
{
    Factory() = std::move(factory);
}

std::unique_ptr<CRawPrinter> CreateRawPrinter()
{
    if (Factory())
        return Factory()();
    return std::unique_ptr<CRawPrinter>(new CCupsRawPrinter());
}
