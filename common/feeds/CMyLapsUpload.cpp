// The vendor results upload dialog. Built into lw_timing (see common/feeds/CMakeLists.txt).

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/feeds/CMyLapsUpload.h"
#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/base/CVariant.h"
#include "common/database/CRows.h"
#include "common/feeds/ResultsXml.h"
#include "common/web/CUrl.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"

#include "ui_CMyLapsUpload.h"

#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QMessageBox>
#include <QVariant>

namespace
{

const char* const kSignInPath = "/upload/thirdparty/signin.jsp";
const int kIdleTimeOutSeconds = 30;
const int kPollIntervalMs = 100;
const int kTlsVersion = 5;

// Override cursors pushed during one send, all taken off again when the handler returns.
class CCursorScope
{
public:
    CCursorScope() { push(Qt::WaitCursor); }
    ~CCursorScope()
    {
        // Qt keeps override cursors on a stack, so each push needs its own restore. After the wait
        // cursor and one arrow, two are taken off.
        for (; m_pushed > 0; --m_pushed)
            QApplication::restoreOverrideCursor();
    }
    CCursorScope(const CCursorScope&) = delete;
    CCursorScope& operator=(const CCursorScope&) = delete;

    // The operator reads a message now: an arrow over the wait cursor.
    void arrow() { push(Qt::ArrowCursor); }

private:
    void push(Qt::CursorShape shape)
    {
        QApplication::setOverrideCursor(QCursor(shape));
        ++m_pushed;
    }

    int m_pushed = 0;
};

// The send button stays disabled while an exchange runs.
class CSendingScope
{
public:
    CSendingScope(bool& sending, QWidget* button) : m_sending(sending), m_button(button)
    {
        // The flag is the dialog's own member, held by reference. It backs up the disabled button:
        // pendingEvents runs the event loop in the middle of a send, and the click handler returns
        // at once while the flag is set.
        m_sending = true;
        m_button->setEnabled(false);
    }
    ~CSendingScope()
    {
        m_sending = false;
        m_button->setEnabled(true);
    }
    CSendingScope(const CSendingScope&) = delete;
    CSendingScope& operator=(const CSendingScope&) = delete;

private:
    bool& m_sending;
    QWidget* m_button; // not owned: a child of the dialog
};

bool isLoopbackHost(const QString& host)
{
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || host == QLatin1String("::1") ||
        host == QLatin1String("[::1]"))
        return true;
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts[0] != QLatin1String("127"))
        return false;
    for (const QString& part : parts)
    {
        bool number = false;
        const int value = part.toInt(&number);
        if (!number || value < 0 || value > 255)
            return false;
    }
    return true;
}

CString dateText(const CVariant& value)
{
    // An empty database value gives an empty field instead of a formatted date.
    if (value.IsEmpty())
        return CString();
    return value.toDateTime().toString(CString("yyyy-MM-dd"));
}

} // namespace

// Fills the form from the stored settings and the result rows. The rows stay the caller's and must
// outlive the dialog, because the upload reads them again.
CMyLapsUpload::CMyLapsUpload(QWidget* parent, CRows* rows)
    : QDialog(parent), m_rows(rows), m_ui(new Ui::CMyLapsUpload)
{
    m_ui->setupUi(this);
    if (!m_rows || m_rows->GetCount() == 0)
    {
        // Closed before it is shown: a later exec returns at once.
        close();
        // Queued so that it runs inside the event loop that exec starts; a direct call would be
        // over before exec began and could not end it.
        QMetaObject::invokeMethod(this, "reject", Qt::QueuedConnection);
        return;
    }

    m_wait = new QMessageBox(QMessageBox::Information, tr("Information"),
                             tr("Please wait; Sending results to MyLaps server..."), QMessageBox::Cancel,
                             nullptr, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    // The signal comes from the Cancel button and from closing the box by its frame alike.
    connect(m_wait, &QMessageBox::finished, this, &CMyLapsUpload::cancelUpload);

    m_ui->username->setText(getSetting(QStringLiteral("mylapsUsername")).toString());
    m_ui->password->setText(getSecretSetting(QStringLiteral("mylapsPassword")));

    // The row count was checked above, so both exist; with a single row they are the same one. The
    // first row gives the start date and the last the end date, which takes the rows to be in time
    // order.
    const CRow& first = m_rows->data[0];
    const CRow& last = m_rows->data[m_rows->GetCount() - 1];
    const int startColumn = first.IndexOf(CString("start"));
    const int stopColumn = last.IndexOf(CString("stop"));
    if (startColumn >= 0)
        m_ui->start->setText(toQString(dateText(first.GetValue(startColumn))));
    if (stopColumn >= 0)
        m_ui->end->setText(toQString(dateText(last.GetValue(stopColumn))));

    // An event name saved earlier takes precedence over the name in the first row.
    const QString event = getSetting(QStringLiteral("mylapsEvent")).toString();
    if (!event.isEmpty())
        m_ui->eventName->setText(event);
    else
    {
        const int nameColumn = first.IndexOf(CString("name"));
        if (nameColumn >= 0)
            m_ui->eventName->setText(toQString(first.GetValue(nameColumn).toString()));
    }

    // The stored index is checked against the list: with five sports, a stored 5 or a value that
    // is no number leaves the default selection.
    bool number = false;
    const int sport = getSetting(QStringLiteral("sports")).toInt(&number);
    if (number && sport >= 0 && sport < m_ui->sports->count())
        m_ui->sports->setCurrentIndex(sport);
    // Set last, once the fields hold real values. The destructor saves the form and the send
    // handler works only when it is set.
    m_filled = true;
}

CMyLapsUpload::~CMyLapsUpload()
{
    // Without this test, a dialog that closed for lack of rows would overwrite the stored sign-in
    // with blank fields. A filled form is saved however the dialog ends, after a failed upload
    // too.
    if (m_filled)
    {
        setSetting(QStringLiteral("mylapsUsername"), m_ui->username->text());
        setSecretSetting(QStringLiteral("mylapsPassword"), m_ui->password->text());
        setSetting(QStringLiteral("mylapsEvent"), m_ui->eventName->text());
        setSetting(QStringLiteral("sports"), m_ui->sports->currentIndex());
    }
    // The box was created without a parent, so Qt's parent ownership does not delete it.
    delete m_wait;
    delete m_ui;
}

void CMyLapsUpload::cancelUpload(int)
{
    // Only raises a flag; the generation of the document sees it at its next call of
    // pendingEvents.
    m_cancel = true;
}

void CMyLapsUpload::on_closeDialog_clicked()
{
    close();
}

// Builds the sign-in URL from the configured base address and decides whether a password may be
// sent there. target is written on success only.
bool CMyLapsUpload::serviceAddress(const QString& base, CUrl& target)
{
    QString address = base.trimmed();
    // The sign-in path begins with a slash, so those at the end of the base are removed, however
    // many there are.
    while (address.endsWith(QLatin1Char('/')))
        address.chop(1);
    CUrl url(toCString(address + QLatin1String(kSignInPath)));
    // Taken from the parsed URL, so the checks judge the host in the URL that is handed back.
    const QString host = toQString(url.host);
    if (host.isEmpty())
    {
        LogGlobalError(CString("MyLaps upload: no service address is set"));
        return false;
    }
    // The password goes with the user sign-in: plain HTTP only where it never leaves the host.
    const bool secure = url.scheme == CString("https");
    const bool local = url.scheme == CString("http") && isLoopbackHost(host);
    if (!secure && !local)
    {
        LogGlobalError(CString("MyLaps upload: the service address is not https, refused"));
        return false;
    }
    target = url;
    return true;
}

// Runs the whole exchange over one client: connect, sign in the application, sign in the user,
// upload. A missing entry leaves the dialog open for correction, whereas the end of an exchange
// closes it, whether it worked or not.
void CMyLapsUpload::on_sendToServer_clicked()
{
    // Without rows the dialog closed at construction; there is nothing to send.
    if (m_sending || !m_filled)
        return;
    if (m_ui->username->text().isEmpty() || m_ui->password->text().isEmpty())
    {
        message(tr("Information"), tr("Please enter username and password"));
        return;
    }
    if (m_ui->eventName->text().isEmpty())
    {
        message(tr("Information"), tr("Please enter event name before uploading"));
        return;
    }

    // This guard and the cursor guard undo their work on each return below, in reverse order:
    // cursors first, then the button.
    CSendingScope sending(m_sending, m_ui->sendToServer);
    CCursorScope cursor;
    CUrl target;
    // Open is not reached when serviceAddress refuses the address.
    if (!serviceAddress(getSetting(QStringLiteral("mylapsServer")).toString(), target) ||
        !m_client.Open(target, nullptr, kIdleTimeOutSeconds, 0, false, kPollIntervalMs, true, kTlsVersion))
    {
        cursor.arrow();
        message(tr("Error"), tr("Error while connecting MyLaps server; Please verify network connections!"));
        close();
        return;
    }
    if (!signInApplication())
    {
        cursor.arrow();
        message(tr("Error"), tr("Application authentication failed?"));
        close();
        return;
    }
    if (!signInUser())
    {
        cursor.arrow();
        message(tr("Error"), tr("User authentication failed; Please verify username and password!"));
        close();
        return;
    }

    // Shown without blocking, so the upload can go on beneath it; its Cancel button responds when
    // pendingEvents processes events.
    m_wait->setModal(false);
    m_wait->show();
    // uploadResults tells the operator about its own failures, so only success gets a message
    // here.
    m_uploaded = uploadResults();
    m_wait->hide();
    if (m_uploaded)
    {
        cursor.arrow();
        message(tr("Information"), tr("Upload done!"));
    }
    close();
}

// Identifies the program to the service by the two configured identifiers. A failed transfer and a
// reply without "AuthOK=1" both count as refusal.
bool CMyLapsUpload::signInApplication()
{
    const CString vendor = toCString(getSetting(QStringLiteral("mylapsVendorId")).toString());
    const CString package = toCString(getSetting(QStringLiteral("mylapsPackageId")).toString());
    if (vendor.IsEmpty() || package.IsEmpty())
    {
        LogGlobalError(CString("MyLaps upload: the application identifiers are not set"));
        return false;
    }
    // The client is shared by all steps of the exchange, so fields of an earlier form must go
    // before new ones are added.
    m_client.formFields.Clear();
    m_client.formFields.Add(CString("VendorID"), vendor, true);
    m_client.formFields.Add(CString("PackageID"), package, true);
    CByteArray reply;
    if (!m_client.PostForm(reply) || !replyText(reply).contains(QLatin1String("AuthOK=1")))
        return false;
    // The user sign-in and the upload belong to this application session.
    m_client.sendCookies = m_client.receivedCookies;
    return true;
}

bool CMyLapsUpload::signInUser()
{
    // Only the file part changes; scheme and host stay those that serviceAddress accepted, which
    // matters because the password goes out with this form.
    m_client.url.file = CString("signin.jsp");
    m_client.formFields.Clear();
    m_client.formFields.Add(CString("loginName"), toCString(m_ui->username->text()), true);
    m_client.formFields.Add(CString("loginPass"), toCString(m_ui->password->text()), true);
    CByteArray reply;
    return m_client.PostForm(reply) && replyText(reply).contains(QLatin1String("AuthOK=1"));
}

// Generates the document first, so nothing is posted when that fails or gives no bytes. Success
// needs "DataOK=1" in the reply; a completed transfer alone is not enough.
bool CMyLapsUpload::uploadResults()
{
    CByteArray document;
    if (!generateResultsXml(document) || document.count == 0)
    {
        message(tr("Warning"), tr("Result generation failed"));
        return false;
    }
    m_client.url.file = CString("upload.jsp");
    m_client.mimeParts.count = 0;
    m_client.formFields.Clear();
    m_client.formFields.Add(CString("XMLData"), CString(document), true);
    CByteArray reply;
    if (!m_client.PostForm(reply))
    {
        message(tr("Error"), tr("Network error; Try again later"));
        return false;
    }
    const QString text = replyText(reply);
    if (text.contains(QLatin1String("DataOK=1")))
        return true;
    // Logged as raw bytes too, since the text shown to the operator is decoded and trimmed.
    if (CLogger* logger = GetGlobalLogger())
    {
        logger->Log(CString("Invalid response:"));
        logger->LogHex(reply);
    }
    const QString shown = text.trimmed();
    // The handler's cursor guard is out of reach here, so the arrow is pushed and restored as a
    // pair, which leaves that guard's count right.
    QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    message(tr("Error"), tr("Upload failed; Error message = '%1'").arg(shown.isEmpty() ? tr("N/A") : shown));
    QApplication::restoreOverrideCursor();
    return false;
}

bool CMyLapsUpload::generateResultsXml(CByteArray& out)
{
    SResultsXmlEvent event;
    event.eventName = toCString(m_ui->eventName->text());
    event.start = toCString(m_ui->start->text());
    event.end = toCString(m_ui->end->text());
    event.sportIndex = m_ui->sports->currentIndex();
    // The leading :: selects the free function; inside the class the plain name would find this
    // method. The callback is static, so the dialog travels along as its context.
    return ::generateResultsXml(*m_rows, event, out, &CMyLapsUpload::pendingEvents, this);
}

bool CMyLapsUpload::pendingEvents(void* context)
{
    // Events are processed before the flag is read, so a Cancel click already waiting takes effect
    // in this same call. It also keeps the windows painted during a long generation.
    QCoreApplication::processEvents();
    return static_cast<CMyLapsUpload*>(context)->m_cancel;
}

void CMyLapsUpload::message(const QString& title, const QString& text)
{
    showWarning(this, title, text);
}

QString CMyLapsUpload::replyText(const CByteArray& reply)
{
    return QString::fromUtf8(toQByteArray(reply));
}
