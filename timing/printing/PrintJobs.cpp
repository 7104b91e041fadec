// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/printing/PrintJobs.h"

#include "timing/printing/CPrintHelper.h"

namespace
{
// Looked at only when a job is taken, so a change leaves the jobs already handed out as they are.
CPrintJobFactory* g_factory = nullptr; // not owned; GUI thread only

// The job of normal running. It holds its helper by value, so the helper is built with the job and
// goes with it.
class CHelperJob : public CPrintJob
{
public:
    explicit CHelperJob(const SPrintJobTexts& texts)
        : helper(texts.parent, texts.owner, texts.raceState, texts.printerName, texts.title, texts.subTitle1,
                 texts.subTitle2)
    {
    }
    bool printDocument(bool landscape, bool printDialog, bool preview, bool pdf, int fontSize,
                       const QString& html) override
    {
        return helper.printDocument(landscape, printDialog, preview, pdf, fontSize, html);
    }
    bool printToPdfData(bool landscape, int fontSize, const QString& html, CString& fileName,
                        CByteArray& pdf) override
    {
        return helper.printToPdfData(landscape, fontSize, html, fileName, pdf);
    }

private:
    CPrintHelper helper;
};

// Prints nothing and notes each call in the recorder's entry for this job. It keeps a reference to
// the recorder, which therefore has to outlive the job.
class CRecordedJob : public CPrintJob
{
public:
    CRecordedJob(CPrintJobRecorder& recorder, size_t index) : recorder(recorder), index(index) {}
    bool printDocument(bool landscape, bool printDialog, bool preview, bool pdf, int fontSize,
                       const QString& html) override
    {
        CPrintJobRecorder::SCall call;
        call.landscape = landscape;
        call.printDialog = printDialog;
        call.preview = preview;
        call.pdf = pdf;
        call.fontSize = fontSize;
        call.html = html;
        // Noted before the answer is given, so a call that is told false is kept as well.
        recorder.jobs[index].calls.push_back(call);
        return recorder.printResult;
    }
    bool printToPdfData(bool landscape, int fontSize, const QString& html, CString& fileName,
                        CByteArray& pdf) override
    {
        CPrintJobRecorder::SCall call;
        // The dialog, preview and pdf flags stay false, as this operation has no such parameters.
        call.toPdfData = true;
        call.landscape = landscape;
        call.fontSize = fontSize;
        call.html = html;
        recorder.jobs[index].calls.push_back(call);
        // On a false answer the caller's fileName and pdf are left untouched.
        if (!recorder.printResult)
            return false;
        fileName = recorder.pdfFileName;
        pdf = recorder.pdfBytes;
        return true;
    }

private:
    CPrintJobRecorder& recorder;
    size_t index; // the recorder's vector may grow while the job lives
};
} // namespace

void setPrintJobFactory(CPrintJobFactory* factory)
{
    // The pointer is kept as it is, so a factory has to stay alive until another one or null is
    // set.
    g_factory = factory;
}

std::unique_ptr<CPrintJob> createPrintJob(QObject* parent, QWidget* owner, CRaceState* raceState,
                                          const QString& printerName, const QString& title,
                                          const QString& subTitle1, const QString& subTitle2)
{
    SPrintJobTexts texts;
    texts.parent = parent;
    texts.owner = owner;
    texts.raceState = raceState;
    texts.printerName = printerName;
    texts.title = title;
    texts.subTitle1 = subTitle1;
    texts.subTitle2 = subTitle2;
    // A factory in place gets the same texts the helper would have got, and its answer goes back
    // to the caller unchanged.
    if (g_factory)
        return g_factory->create(texts);
    return std::unique_ptr<CPrintJob>(new CHelperJob(texts));
}

CPrintJobRecorder::CPrintJobRecorder()
{
    setPrintJobFactory(this);
}

CPrintJobRecorder::~CPrintJobRecorder()
{
    // Sets null and not the factory that was there before, so only one recorder should live at a
    // time.
    setPrintJobFactory(nullptr);
}

std::unique_ptr<CPrintJob> CPrintJobRecorder::create(const SPrintJobTexts& texts)
{
    // The entry goes in first, so the first job gets index 0. Entries must not be removed while
    // their jobs live, or the indexes no longer fit.
    jobs.push_back(SJob{texts, {}});
    return std::unique_ptr<CPrintJob>(new CRecordedJob(*this, jobs.size() - 1));
}
