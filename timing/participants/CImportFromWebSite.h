#pragma once
// Fetches the participant list of a registration web site on a worker thread: new competitors,
// later registrations as updates, missing classes and the competitors' photos. The worker never
// touches a table editor: it queues each change, and the GUI thread applies them in entry order
// through the editors (ApplyPending), so the views learn of the rows as after any edit. Built,
// started, polled and destroyed by the GUI thread.

#include "common/base/CCriticalSection.h"
#include "common/base/CStringArray.h"
#include "common/base/CThread.h"
#include "common/database/CRow.h"
#include "common/race/CDriver.h"

#include <atomic>
#include <deque>

class CApplication;
class CTableEditor;

class CImportFromWebSite : public CThread
{
public:
    // Reads the registration ids and dates of the competitors and the class names here, on the
    // GUI thread. The editors are borrowed and outlive the object. photoFolder ends with "/".
    CImportFromWebSite(CApplication* window, CTableEditor* competitors, CTableEditor* classes,
                       const CString& defaultNationality, const CString& photoFolder);
    ~CImportFromWebSite() override;

    // False when the thread did not start.
    bool Start(const CString& url);

    unsigned GetCount() const { return count; }
    unsigned GetTotal() const { return total; }
    CString GetCurrentDisplayName();

    // GUI thread: applies the changes queued so far; after the first one that fails nothing more
    // is applied and status tells which (11 insert, 12 update). False once that happened.
    bool ApplyPending();

    // The file name of the photo stored in the photo folder, empty when there is none.
    CString downloadPhoto(const CString& photoUrl, const CDriver& competitor);
    // The base name of a competitor's photo: class, surname and first name, lower-cased, with
    // what could leave the folder ("/", "\", control characters) as "_".
    static CString PhotoBaseName(const CDriver& competitor);

    // The most one request may take, from its start to its answer's last byte (ms).
    static void SetRequestTimeOut(int ms);

    // Result code, read after the thread ended (0, 7 .. 12).
    std::atomic<int> status{0};

protected:
    void run() override;

private:
    struct SChange
    {
        enum EKind
        {
            addClass,
            update,
            insert
        };
        EKind kind;
        CString key; // the class name or the registration id
        CRow row;
        CStringArray sent; // an update's columns: those whose member the entry holds
    };
    void Queue(SChange::EKind kind, const CString& key, const CRow& row, const CStringArray& sent = CStringArray());
    // Fills the driver from the entry's members; sent gets the competitor columns of the members
    // the entry holds ("picture" for "photo").
    void FillFromEntry(const void* members, CDriver& driver, CString& photo, CStringArray& sent);

    CApplication* window;      // not owned
    CTableEditor* competitors; // not owned
    CTableEditor* classes;     // not owned
    CString url;
    CString defaultNationality;
    CString photoFolder;
    CStringArray regids;
    CStringArray regdates;
    CStringArray classNames;

    CCriticalSection lock; // the display name and the queue
    CString currentDisplayName;
    std::deque<SChange> pending;
    std::atomic<bool> failed{false};

    std::atomic<unsigned> count{0};
    std::atomic<unsigned> total{0};
};
