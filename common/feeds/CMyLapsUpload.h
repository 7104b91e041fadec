#pragma once
// The dialog that signs the program and the organiser in to the vendor's results service and
// posts the results document of the selected runs. Built into lw_timing, which has both the
// settings store and the HTTP client. Does not own the rows; owns its form, the please-wait box
// and the one HTTP client of the exchange. GUI thread only.

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/base/CByteArray.h"
#include "common/web/CHttpClient.h"

#include <QDialog>
#include <QString>

class CRows;
class CUrl;
class QMessageBox;

namespace Ui
{
class CMyLapsUpload;
}

class CMyLapsUpload : public QDialog
{
    Q_OBJECT
public:
    // rows: the selected summary rows of saved runs, in the caller's order; not owned, and kept
    // alive by the caller while the dialog lives. No rows (or null) closes the dialog at once.
    CMyLapsUpload(QWidget* parent, CRows* rows);
    ~CMyLapsUpload() override;

    // The result of the last upload.
    bool isUploaded() const { return m_uploaded; }

    // The service's sign-in address from the installation's "mylapsServer": true with target
    // set when it is "https://", or "http://" to a loopback host; false (logged) otherwise.
    static bool serviceAddress(const QString& base, CUrl& target);

public slots:
    // The please-wait box's answer; the value is ignored.
    void cancelUpload(int);

private slots:
    void on_closeDialog_clicked();
    void on_sendToServer_clicked();

private:
    bool signInApplication();
    bool signInUser();
    bool uploadResults();
    bool generateResultsXml(CByteArray& out);

    // Every message box of the dialog: this parent, one OK button.
    void message(const QString& title, const QString& text);
    // The reply as text, for the reply tests.
    static QString replyText(const CByteArray& reply);
    // Processes the GUI's pending events during the document build; true when cancelled.
    static bool pendingEvents(void* context);

    bool m_uploaded = false;
    CRows* m_rows; // not owned: the caller's selection
    bool m_cancel = false;
    QMessageBox* m_wait = nullptr; // owned; has no parent
    CHttpClient m_client;
    Ui::CMyLapsUpload* m_ui; // owned
    // The fields were filled from the rows and the settings, so the settings are written back.
    bool m_filled = false;
    // An exchange is running: the document build processes GUI events, and a second send on the
    // same client must not start.
    bool m_sending = false;
};
