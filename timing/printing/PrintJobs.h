#pragma once
// The one way in to printing: every caller takes a print job for one document from
// createPrintJob and drops it afterwards. The job is a CPrintHelper unless a test has put a
// factory in place (CPrintJobRecorder keeps what each caller asked for). GUI thread only.

#include "common/base/CByteArray.h"
#include "common/base/CString.h"

#include <QString>

#include <memory>
#include <vector>

class CRaceState;
class QObject;
class QWidget;

// What a caller hands over when it takes a job.
struct SPrintJobTexts
{
    QObject* parent = nullptr;     // not owned
    QWidget* owner = nullptr;      // not owned
    CRaceState* raceState = nullptr; // not owned; outlives the job
    QString printerName;
    QString title;
    QString subTitle1;
    QString subTitle2;
};

// One print job: the two print operations of CPrintHelper.
class CPrintJob
{
public:
    virtual ~CPrintJob() {}
    virtual bool printDocument(bool landscape, bool printDialog, bool preview, bool pdf, int fontSize,
                               const QString& html) = 0;
    virtual bool printToPdfData(bool landscape, int fontSize, const QString& html, CString& fileName,
                                CByteArray& pdf) = 0;
};

class CPrintJobFactory
{
public:
    virtual ~CPrintJobFactory() {}
    virtual std::unique_ptr<CPrintJob> create(const SPrintJobTexts& texts) = 0;
};

// Not owned; null puts the real helper back.
void setPrintJobFactory(CPrintJobFactory* factory);

std::unique_ptr<CPrintJob> createPrintJob(QObject* parent, QWidget* owner, CRaceState* raceState,
                                          const QString& printerName, const QString& title,
                                          const QString& subTitle1, const QString& subTitle2);

// A factory for tests: keeps each job's texts and every call made on it, and answers with the
// results set here. Installs itself while it lives.
class CPrintJobRecorder : public CPrintJobFactory
{
public:
    struct SCall
    {
        bool toPdfData = false; // printToPdfData, else printDocument
        bool landscape = false;
        bool printDialog = false;
        bool preview = false;
        bool pdf = false;
        int fontSize = 0;
        QString html;
    };
    struct SJob
    {
        SPrintJobTexts texts;
        std::vector<SCall> calls;
    };

    CPrintJobRecorder();
    ~CPrintJobRecorder() override;
    CPrintJobRecorder(const CPrintJobRecorder&) = delete;
    CPrintJobRecorder& operator=(const CPrintJobRecorder&) = delete;

    std::unique_ptr<CPrintJob> create(const SPrintJobTexts& texts) override;

    std::vector<SJob> jobs;
    bool printResult = true;
    // What printToPdfData hands back when printResult is true.
    CString pdfFileName = CString("recorded.pdf");
    CByteArray pdfBytes;
};
