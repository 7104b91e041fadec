// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/feeds/CMyLapsUpload.h"
#include "common/base/CLogger.h"
#include "common/database/CRows.h"
#include "common/feeds/ResultsXml.h"
#include "common/race/CRaceState.h"
#include "common/web/CUrl.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "common/widgets/Settings.h"
#include "tests/base/LogCapture.h"
#include "tests/timing/FormDumpKit.h"
#include "tests/web/PeerProcess.h"
#include "tests/web/Peers.h"
#include "tests/widgets/SettingsTestKit.h"
#include "tests/widgets/WidgetTestKit.h"

#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

// Readable failures: texts as UTF-8.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
QT_END_NAMESPACE

namespace
{

const char* const kVendor = "LAPWRIGHTTIMING";
const char* const kPackage = "LAPWRIGHTPACKAGE1";
const char* const kUser = "org.fastkarts";
// The umlauts take two bytes each in UTF-8, and "&", "=", "+" and the space all have a meaning in
// a form-encoded body. A password sent without proper encoding would therefore reach the service
// changed and fail the comparison of the logged bytes.
const char* const kPassword = "Pässwörd&=+ 7";
// Milliseconds since the epoch, which is why LocalDate divides by 1000 before it hands the value
// to date.
const unsigned long long kStart = 1700000000000ULL;

// A snapshot taken while the message is being shown. The cursor has to be read at that moment,
// because the tests also expect no override cursor to be left once the upload has ended.
struct SMessage
{
    QString title;
    QString text;
    int cursor; // the override cursor's shape when it was shown, -1 for none
    bool dialogParent;
};

// Answers the dialogs in place of the operator and keeps what the upload dialog told.
class CAnswering : public CDialogHandler
{
public:
    // Success and failure texts alike arrive here: "Upload done!" is told through warning() too,
    // so this is the one answer that has to be recorded.
    void warning(QWidget* parent, const QString& title, const QString& text) override
    {
        // overrideCursor() is null when no override is set, hence the -1, which no Qt cursor shape
        // uses.
        const QCursor* cursor = QApplication::overrideCursor();
        // The parent is recognised by its object name, so a message shown without a parent, or on
        // some other widget, leaves dialogParent false.
        messages.push_back({title, text, cursor ? int(cursor->shape()) : -1,
                            parent && parent->objectName() == QLatin1String("CMyLapsUpload")});
    }
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        // Questions are agreed to and leave no trace in messages; a test that counts messages does
        // not see them.
        return QMessageBox::Ok;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        // An empty name is what Qt's file dialogs return on cancel, so file prompts count as
        // cancelled.
        return QString();
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return QString();
    }
    int exec(QDialog*) override { return QDialog::Rejected; }

    std::vector<SMessage> messages;
};

// One saved run as the results summary table holds it.
CRow RunRow(const char* name, const char* group, unsigned records, unsigned laps, unsigned long long start)
{
    // The row is made by filling a whole race state and letting it summarise itself, so the dialog
    // and the XML generator get the row format that CRaceState writes.
    CRaceState state;
    state.name = name;
    state.group = group;
    state.track = "Home Ring";
    state.length = "1200";
    state.runType.name = "Heat";
    state.runType.type = CRunType::Heat;
    state.firstStartTime = start;
    // Every run lasts ten minutes, 600000 ms, whatever its laps add up to. Tests that expect an
    // end date add the same 600000 to the start of the last run.
    state.stopTime = start + 10ULL * 60 * 1000;
    for (unsigned r = 0; r < records; ++r)
    {
        CLapRecord record;
        record.competitor.firstname = "Kim";
        record.competitor.surname = CString("Driver ") + CString::fromUInt(r + 1);
        record.competitor.number = CString::fromUInt(r + 1);
        record.competitor.transponder_1 = CString::fromUInt(1000 + r);
        unsigned long long total = 0;
        for (unsigned l = 0; l < laps; ++l)
        {
            // Each driver is 150 ms slower per lap than the one before, and the laps cycle through
            // +0, +40 and +80 ms. The second driver (r = 1) has 60150, 60190, 60230 and then 60150
            // again.
            const unsigned long long lap = 60000 + r * 150 + (l % 3) * 40;
            record.laptimes.Append(lap, 1);
            total += lap;
        }
        record.lap = laps;
        // laps is unsigned, so without the check a run of no laps would index the array with a
        // huge number instead of -1.
        record.laptime = laps ? record.laptimes.data[laps - 1] : 0;
        // Matches the loop above: lap 1 has l % 3 == 0 and so no addition, which makes it the
        // fastest. Lap 4 only equals it, so bestlap stays 1.
        record.bestlaptime = 60000 + r * 150;
        record.bestlap = 1;
        record.time = total;
        state.lapRecords.Append(record);
    }
    return state.toSummaryRow();
}

// The expected date comes from the date command rather than from Qt, so the dialog is compared
// with an independent conversion. For kStart the command is "date -d @1700000000 +%F", which
// answers as YYYY-MM-DD in the local time zone, the shape the date fields' mask asks for.
std::string LocalDate(unsigned long long ms)
{
    std::string out = CommandOutput("date -d @" + std::to_string(ms / 1000) + " +%F");
    // The command ends its output with a newline, which would make every comparison with a field's
    // text fail.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// Gives lower-case hex of the UTF-8 bytes, the form in which the service logs field values: "ä"
// becomes "c3a4". Spaces and commas inside a value thus cannot be mistaken for the separators of a
// log line.
std::string Hex(const QString& text)
{
    return text.toUtf8().toHex().toStdString();
}

// Looks a widget up by type and object name through all levels of the dialog. The result is null
// when either does not match, so a renamed widget shows up here; Send and most tests use the
// pointer directly.
template <class T> T* Child(QWidget& dialog, const char* name)
{
    return dialog.findChild<T*>(QString::fromLatin1(name));
}

// The box is found by its text among the top-level widgets, whether it is visible or not. Callers
// that want to know if the upload is building its document must also ask isVisible(), as a hidden
// box may still exist afterwards.
QMessageBox* WaitBox()
{
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (QMessageBox* box = qobject_cast<QMessageBox*>(widget))
            if (box->text() == QLatin1String("Please wait; Sending results to MyLaps server..."))
                return box;
    return nullptr;
}

// Runs act on every pass of the event loop, so also while the document is built.
class CWhileBuilding
{
public:
    explicit CWhileBuilding(std::function<void()> act)
    {
        // The connection belongs to the timer, so act is called no longer once this object is
        // gone. Declare it after whatever act captures by reference; it is then destroyed first.
        QObject::connect(&m_timer, &QTimer::timeout, act);
        // An interval of 0 means a timeout whenever the event loop has nothing else waiting. Code
        // that never returns to the event loop is not interrupted, so act only runs where the
        // upload processes events itself.
        m_timer.start(0);
    }

private:
    QTimer m_timer;
};

class CMyLapsUploadTest : public CSettingsWorld
{
protected:
    void SetUp() override
    {
        // The base class comes first, since the log path below is built on its root directory.
        CSettingsWorld::SetUp();
        setDialogHandler(&handler);
        rows.AppendCopy(RunRow("Sunday Cup", "Juniors", 3, 4, kStart));
        // The second run starts two days later, so the first row's start and the last row's stop
        // fall on different dates. A dialog that took both dates from one row would be noticed.
        rows.AppendCopy(RunRow("Sunday Cup final", "Seniors", 2, 3, kStart + 86400000ULL * 2));
        logPath = root + "/service.log";
    }

    void TearDown() override
    {
        // The global handler points into this fixture, so it is taken back before the fixture's
        // members are destroyed.
        setDialogHandler(nullptr);
        // The service keeps its config and log under root, so the process object is released
        // before the base class tears its world down.
        service.reset();
        CSettingsWorld::TearDown();
    }

    // Gives the fake service the replies (JSON members, may be empty) and an empty log, starts it
    // when it is not running yet, and points the installation's settings at it.
    void StartService(const std::string& replies = std::string())
    {
        // The config is written on every call, even when the process already runs.
        // RepliesThatFailAStepGiveTheirMessage depends on this: it changes the replies from case
        // to case while process and port stay the same.
        const std::string config = root + "/service.json";
        // The constants go into the JSON unescaped, which works because none of them holds a quote
        // or a backslash. Replies are inserted as raw JSON members, so callers bring their own
        // quotes and escapes.
        WriteBytes(config,
                   QByteArray::fromStdString("{\"vendor\": \"" + std::string(kVendor) +
                                             "\", \"package\": \"" + kPackage + "\", \"user\": \"" + kUser +
                                             "\", \"password\": \"" + kPassword + "\", \"log\": \"" +
                                             logPath + "\"" + (replies.empty() ? "" : ", " + replies) + "}"));
        // Each call begins with no log, so Requests() covers just what was sent since. On the
        // first call there is nothing to delete and the failure is ignored.
        unlink(logPath.c_str());
        if (!service)
            service.reset(new peers::CPeerProcess(
                {"/usr/bin/python3", std::string(LW_TEST_DATA_DIR) + "/results_service.py", config}));
        // ASSERT_GT leaves only this helper, not the calling test. After a failed start the
        // settings are not pointed at the service.
        ASSERT_GT(service->port, 0);
        // Set anew on every call, so a test that spoiled one of these three settings gets working
        // values back with the next StartService().
        setSetting("mylapsServer", QString("http://127.0.0.1:%1").arg(service->port));
        setSetting("mylapsVendorId", QString::fromLatin1(kVendor));
        setSetting("mylapsPackageId", QString::fromLatin1(kPackage));
    }

    void StoreAccount(const QString& user, const QString& password)
    {
        // The name is stored as a plain setting, while the password goes through setSecretSetting,
        // which can fail and is therefore checked.
        setSetting("mylapsUsername", user);
        ASSERT_TRUE(setSecretSetting("mylapsPassword", password));
    }

    // The steps the service saw, one log line each.
    std::vector<std::string> Requests() const
    {
        std::vector<std::string> lines;
        const std::string text = ReadBytes(logPath).toStdString();
        size_t start = 0;
        while (start < text.size())
        {
            // With a last line that lacks its newline, end is npos and the substr length runs past
            // the text, which substr cuts to what is left. A text ending in a newline gives no
            // empty line at the end, because start then equals the size.
            const size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end - start));
            if (end == std::string::npos)
                break;
            start = end + 1;
        }
        return lines;
    }

    // Keeps the first word of each line: "step=app session=0 ..." becomes "step=app". It suits
    // tests that only care how far the upload came.
    std::vector<std::string> Steps() const
    {
        std::vector<std::string> steps;
        for (const std::string& line : Requests())
            steps.push_back(line.substr(0, line.find(' ')));
        return steps;
    }

    // click() runs the connected slot before it returns, so the whole upload with its messages is
    // over when Send comes back. Timers fire in the meantime only if the upload itself processes
    // events.
    static void Send(QWidget& dialog) { Child<QPushButton>(dialog, "sendToServer")->click(); }

    std::vector<std::pair<QString, QString>> Told() const
    {
        // Drops cursor and parent and keeps pairs, because pairs of strings compare with == and an
        // expected list can be written in one line.
        std::vector<std::pair<QString, QString>> told;
        for (const SMessage& message : handler.messages)
            told.push_back({message.title, message.text});
        return told;
    }

    // Lent to the dialogs by pointer in SetUp, so it has to live until TearDown has removed it.
    CAnswering handler;
    CRows rows;
    std::string logPath;
    // Empty until the first StartService(); later calls within the same test find it set and keep
    // the running process.
    std::unique_ptr<peers::CPeerProcess> service;
};

typedef std::vector<std::pair<QString, QString>> CTold;

TEST_F(CMyLapsUploadTest, FormHasItsTitleFieldsMasksAndElevenSports)
{
    CMyLapsUpload dialog(nullptr, &rows);
    EXPECT_EQ(dialog.windowTitle(), "MyLaps upload");
    for (const char* name : {"username", "password", "start", "end", "eventName"})
        EXPECT_TRUE(Child<QLineEdit>(dialog, name)) << name;
    EXPECT_EQ(Child<QLineEdit>(dialog, "password")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Child<QLineEdit>(dialog, "start")->inputMask(), "9999-99-99");
    EXPECT_EQ(Child<QLineEdit>(dialog, "end")->inputMask(), "9999-99-99");
    EXPECT_EQ(Child<QPushButton>(dialog, "sendToServer")->text(), "Send results to server ...");
    EXPECT_EQ(Child<QPushButton>(dialog, "closeDialog")->text(), "Cancel");

    QComboBox* sports = Child<QComboBox>(dialog, "sports");
    ASSERT_TRUE(sports);
    // "Bicycle Racing" is listed twice, at 5 and 6. A sport is therefore known by its index alone;
    // looking it up by its text would always end at 5.
    const QStringList expected = {
        "Karting",         "Motocross / Snowcross", "Car Racing",     "Motorcycle Racing",
        "Modelcar Racing", "Bicycle Racing",        "Bicycle Racing", "Skating",
        "Running",         "Modelboat Racing",      "Inline Skating"};
    QStringList items;
    for (int i = 0; i < sports->count(); ++i)
        items << sports->itemText(i);
    EXPECT_EQ(items, expected);

    QStringList labels;
    bool logo = false;
    for (QLabel* label : dialog.findChildren<QLabel*>())
    {
        labels << label->text();
        // A label's maximum size is huge unless the form limits it, so small limits together with
        // an empty text single out the picture.
        logo =
            logo || (label->maximumWidth() <= 64 && label->maximumHeight() <= 64 && label->text().isEmpty());
    }
    for (const char* text : {"Username", "Password", "Starting from", "to", "Event name", "Sports"})
        EXPECT_TRUE(labels.contains(QString::fromLatin1(text))) << text;
    EXPECT_TRUE(logo);
}

TEST_F(CMyLapsUploadTest, TextsAreTranslatedInTheDialogsContext)
{
    CFixedTranslator translator;
    translator.Add("CMyLapsUpload", "MyLaps upload", "MyLaps-Upload");
    translator.Add("CMyLapsUpload", "Please enter username and password",
                   QString::fromUtf8("Bitte Benutzername und Passwort eingeben"));
    translator.Add("CMyLapsUpload", "Information", "Hinweis");
    qApp->installTranslator(&translator);
    {
        // No account is stored, so Send stops at the check for user name and password and needs no
        // service. The dialog is destroyed at the end of the block, before the translator is
        // removed.
        CMyLapsUpload dialog(nullptr, &rows);
        dialog.show();
        Send(dialog);
        EXPECT_EQ(dialog.windowTitle(), "MyLaps-Upload");
    }
    qApp->removeTranslator(&translator);
    EXPECT_EQ(Told(), (CTold{{"Hinweis", "Bitte Benutzername und Passwort eingeben"}}));
}

TEST_F(CMyLapsUploadTest, NoRowsClosesAtOnceAndLeavesTheSettingsAlone)
{
    StoreAccount("keep", "secret");
    setSetting("sports", 4);
    // Taken after the two settings are stored, so the comparison at the end would show a dialog
    // that overwrote them with blank fields.
    const std::vector<std::string> before = LinesOf(settingsStore());
    CRows none;
    // An empty selection and no selection at all must behave alike; the second reaches the dialog
    // as a null pointer.
    for (CRows* selection : {&none, static_cast<CRows*>(nullptr)})
    {
        QElapsedTimer clock;
        // The clock also covers the dialog's destruction. A dialog that waited for the operator
        // would only end through the 60 second timer and so exceed the 20 second bound.
        clock.start();
        {
            CMyLapsUpload dialog(nullptr, selection);
            // A dialog that stayed open is closed from here, well after the bound below.
            QTimer::singleShot(60000, &dialog, &QDialog::reject);
            EXPECT_EQ(dialog.exec(), QDialog::Rejected);
            EXPECT_FALSE(dialog.isUploaded());
        }
        EXPECT_LT(clock.elapsed(), 20000);
    }
    EXPECT_EQ(LinesOf(settingsStore()), before);
    EXPECT_TRUE(handler.messages.empty());
}

TEST_F(CMyLapsUploadTest, FieldsComeFromTheRowsAndTheSettings)
{
    StoreAccount(QString::fromUtf8("Zoë"), QString::fromUtf8(kPassword));
    // An index other than 0, since 0 would also be seen if the setting were ignored.
    setSetting("sports", 3);
    {
        CMyLapsUpload dialog(nullptr, &rows);
        EXPECT_EQ(Child<QLineEdit>(dialog, "username")->text(), QString::fromUtf8("Zoë"));
        EXPECT_EQ(Child<QLineEdit>(dialog, "password")->text(), QString::fromUtf8(kPassword));
        EXPECT_EQ(Child<QLineEdit>(dialog, "start")->text().toStdString(), LocalDate(kStart));
        // The last row's stop, not the first's.
        EXPECT_EQ(Child<QLineEdit>(dialog, "end")->text().toStdString(),
                  LocalDate(kStart + 86400000ULL * 2 + 600000));
        EXPECT_EQ(Child<QLineEdit>(dialog, "eventName")->text(), "Sunday Cup");
        EXPECT_EQ(Child<QComboBox>(dialog, "sports")->currentIndex(), 3);
    }
    // The stored event name wins over the first run's name.
    setSetting("mylapsEvent", QString::fromUtf8("Kart Festival Ö"));
    CMyLapsUpload dialog(nullptr, &rows);
    EXPECT_EQ(Child<QLineEdit>(dialog, "eventName")->text(), QString::fromUtf8("Kart Festival Ö"));
}

TEST_F(CMyLapsUploadTest, SettingsAreWrittenBackAndTheSportComesBack)
{
    {
        // This dialog is neither shown nor closed by a button. Being filled in and destroyed at
        // the end of the block must be enough for its values to reach the settings.
        CMyLapsUpload dialog(nullptr, &rows);
        Child<QLineEdit>(dialog, "username")->setText(kUser);
        Child<QLineEdit>(dialog, "password")->setText(QString::fromUtf8(kPassword));
        Child<QLineEdit>(dialog, "eventName")->setText("Winter Series");
        // The second of the two "Bicycle Racing" entries. If the sport were stored or restored by
        // text, the dialog opened below would show 5.
        Child<QComboBox>(dialog, "sports")->setCurrentIndex(6);
    }
    EXPECT_EQ(getSetting("mylapsUsername").toString(), kUser);
    EXPECT_EQ(getSetting("mylapsEvent").toString(), "Winter Series");
    EXPECT_EQ(getSetting("sports").toInt(), 6);
    EXPECT_EQ(getSecretSetting("mylapsPassword"), QString::fromUtf8(kPassword));
    // Only the protected form lies in the store and in the saved file.
    EXPECT_TRUE(settingsStore().value("mylapsPassword").toString().startsWith("lwsec1:"));
    const std::string file = root + "/settings.dat";
    ASSERT_TRUE(saveSettingsFile(QString::fromStdString(file)));
    const QByteArray saved = ReadBytes(file);
    ASSERT_FALSE(saved.isEmpty());
    EXPECT_FALSE(Contains(saved, QString::fromUtf8(kPassword)));
    // The counterpart to the check above: the plain user name is found in the file, so the search
    // does work on this format and the absent password means something.
    EXPECT_TRUE(Contains(saved, QString::fromLatin1(kUser)));

    CMyLapsUpload again(nullptr, &rows);
    EXPECT_EQ(Child<QComboBox>(again, "sports")->currentIndex(), 6);
    EXPECT_EQ(Child<QLineEdit>(again, "eventName")->text(), "Winter Series");
    EXPECT_EQ(Child<QLineEdit>(again, "password")->text(), QString::fromUtf8(kPassword));
}

TEST_F(CMyLapsUploadTest, ASportIndexOutsideTheListSelectsTheFirst)
{
    // Valid indexes are 0 to 10. An unchecked 42 would leave the box without a selection, which Qt
    // reports as index -1.
    setSetting("sports", 42);
    CMyLapsUpload dialog(nullptr, &rows);
    EXPECT_EQ(Child<QComboBox>(dialog, "sports")->currentIndex(), 0);
}

TEST_F(CMyLapsUploadTest, MissingFieldsAreAskedForAndNothingIsSent)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    // Started once for all cases, so the log adds up and the single check after the loop covers
    // every one of them.
    StartService();
    struct Case
    {
        const char* user;
        const char* password;
        const char* event;
        const char* told;
    } cases[] = {
        {kUser, "", "Cup", "Please enter username and password"},
        {"", kPassword, "Cup", "Please enter username and password"},
        {kUser, kPassword, "", "Please enter event name before uploading"},
    };
    for (const Case& c : cases)
    {
        handler.messages.clear();
        CMyLapsUpload dialog(nullptr, &rows);
        dialog.show();
        // All three fields are set in each case, because a new dialog starts with what the one
        // before it wrote to the settings.
        Child<QLineEdit>(dialog, "username")->setText(QString::fromUtf8(c.user));
        Child<QLineEdit>(dialog, "password")->setText(QString::fromUtf8(c.password));
        Child<QLineEdit>(dialog, "eventName")->setText(c.event);
        Send(dialog);
        EXPECT_EQ(Told(), (CTold{{"Information", c.told}})) << c.told;
        EXPECT_TRUE(handler.messages[0].dialogParent);
        // The dialog stays open for the operator to fill the field.
        EXPECT_TRUE(dialog.isVisible()) << c.told;
        EXPECT_FALSE(dialog.isUploaded());
    }
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(CMyLapsUploadTest, UploadsTheDocumentAfterBothSignInsWithTheApplicationsCookie)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    LW_REQUIRE_PEER("/usr/bin/xmllint");
    StartService();
    StoreAccount(kUser, QString::fromUtf8(kPassword));
    // The same index goes into the event for the expected document further down; the two must be
    // changed together.
    setSetting("sports", 9);
    CMyLapsUpload dialog(nullptr, &rows);
    dialog.show();
    Send(dialog);
    EXPECT_EQ(Told(), (CTold{{"Information", "Upload done!"}}));
    ASSERT_EQ(handler.messages.size(), 1u);
    // The arrow has to be back before the message appears, or the operator would be asked to
    // confirm under a wait cursor. Afterwards no override may remain at all.
    EXPECT_EQ(handler.messages[0].cursor, int(Qt::ArrowCursor));
    EXPECT_TRUE(handler.messages[0].dialogParent);
    EXPECT_TRUE(dialog.isUploaded());
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    const std::string form = "type=application/x-www-form-urlencoded";
    const std::vector<std::string> requests = Requests();
    ASSERT_EQ(requests.size(), 3u);
    // The first request carries no session, and the two after it must carry the one obtained by
    // it. The values are logged in hex, separated by commas, in the order of the names. Neither
    // sign-in has a document to validate, and both show -1 for xmllint.
    EXPECT_EQ(requests[0], "step=app session=0 " + form + " names=VendorID,PackageID values=" + Hex(kVendor) +
                               "," + Hex(kPackage) + " xmllint=-1");
    EXPECT_EQ(requests[1], "step=login session=1 " + form + " names=loginName,loginPass values=" +
                               Hex(kUser) + "," + Hex(QString::fromUtf8(kPassword)) + " xmllint=-1");
    // Only the part before the values is compared, as the value here is the entire document. Its
    // validity is read from xmllint=0 and its content is compared byte for byte below.
    EXPECT_EQ(requests[2].substr(0, requests[2].find(" values=")),
              "step=upload session=1 " + form + " names=XMLData");
    EXPECT_NE(requests[2].find(" xmllint=0"), std::string::npos);

    // The document posted is the one the generator makes of the same rows and fields.
    SResultsXmlEvent event;
    event.eventName = "Sunday Cup";
    // Start and end are the dates the dialog fills in by itself: the first run's start and the
    // last run's stop, which is two days and ten minutes after kStart.
    event.start = CString(LocalDate(kStart).c_str());
    event.end = CString(LocalDate(kStart + 86400000ULL * 2 + 600000).c_str());
    event.sportIndex = 9;
    CByteArray expected;
    ASSERT_TRUE(generateResultsXml(rows, event, expected, nullptr, nullptr));
    EXPECT_EQ(ReadBytes(logPath + ".xml"), toQByteArray(expected));
}

TEST_F(CMyLapsUploadTest, RepliesThatFailAStepGiveTheirMessage)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    LW_REQUIRE_PEER("/usr/bin/xmllint");
    const int arrow = int(Qt::ArrowCursor);
    const int wait = int(Qt::WaitCursor);
    // Each case breaks one step and lists the steps the service should have seen, so a failure
    // that did not end the sequence would show as an extra step. The doubled backslashes reach the
    // config as JSON escapes, so the blank reply consists of real line breaks and tabs once
    // parsed. A blank reply is told as 'N/A', any other with its surrounding white space removed.
    struct Case
    {
        const char* replies;
        const char* password;
        const char* title;
        const char* told;
        int cursor;
        std::vector<std::string> steps;
    } cases[] = {
        {"\"app\": \"Welcome; AuthOK=0\"",
         kPassword,
         "Error",
         "Application authentication failed?",
         arrow,
         {"step=app"}},
        {"\"app\": \"<drop>\"",
         kPassword,
         "Error",
         "Application authentication failed?",
         arrow,
         {"step=app"}},
        {"",
         "wrong",
         "Error",
         "User authentication failed; Please verify username and password!",
         arrow,
         {"step=app", "step=login"}},
        {"\"login\": \"<drop>\"",
         kPassword,
         "Error",
         "User authentication failed; Please verify username and password!",
         arrow,
         {"step=app", "step=login"}},
        {"\"upload\": \" \\r\\n  \\n\\t\"",
         kPassword,
         "Error",
         "Upload failed; Error message = 'N/A'",
         arrow,
         {"step=app", "step=login", "step=upload"}},
        {"\"upload\": \"\\n  Quota exceeded; DataOK=0\\n\"",
         kPassword,
         "Error",
         "Upload failed; Error message = 'Quota exceeded; DataOK=0'",
         arrow,
         {"step=app", "step=login", "step=upload"}},
        {"\"upload\": \"<drop>\"",
         kPassword,
         "Error",
         "Network error; Try again later",
         wait,
         {"step=app", "step=login", "step=upload"}},
    };
    // A dropped reply at either sign-in gives the same message as a refusal. Only at the upload
    // does it have its own text, and that message is shown while the wait cursor is still on.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.replies);
        handler.messages.clear();
        StartService(c.replies);
        // Stored anew for each case, since the "wrong" password of one case would otherwise carry
        // over into the next.
        StoreAccount(kUser, QString::fromUtf8(c.password));
        {
            CMyLapsUpload dialog(nullptr, &rows);
            dialog.show();
            Send(dialog);
            EXPECT_EQ(Told(), (CTold{{c.title, c.told}}));
            // The comparison above does not stop the test, so the first element is only touched
            // when a message exists.
            if (!handler.messages.empty())
            {
                EXPECT_EQ(handler.messages[0].cursor, c.cursor);
            }
            EXPECT_FALSE(dialog.isUploaded());
            // Unlike an empty field, a failed step closes the dialog.
            EXPECT_FALSE(dialog.isVisible());
            EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        }
        EXPECT_EQ(Steps(), c.steps);
    }
}

TEST_F(CMyLapsUploadTest, AnUnacceptedUploadLogsTheReplyAndNothingOfTheForm)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    LW_REQUIRE_PEER("/usr/bin/xmllint");
    StartService("\"upload\": \"Server says: no\"");
    StoreAccount(kUser, QString::fromUtf8(kPassword));
    // A recognisable event name: it is part of the posted document, so its appearance in the log
    // would mean the document had been written there.
    setSetting("mylapsEvent", "Secret Cup Name");
    // Declared ahead of the dialog, so its life spans everything from the dialog's construction to
    // its destruction.
    CLogCapture capture;
    {
        CMyLapsUpload dialog(nullptr, &rows);
        dialog.show();
        Send(dialog);
    }
    EXPECT_EQ(Told(), (CTold{{"Error", "Upload failed; Error message = 'Server says: no'"}}));
    EXPECT_EQ(CLogCapture::Count("Invalid response:"), 1);
    // The hex dump of the reply: "Server says: no" is 53 65 72 76 ...
    EXPECT_TRUE(CLogCapture::Contains("53 65 72 76") || CLogCapture::Contains("53657276"));
    for (const char* secret : {kPassword, "Pässw", kVendor, kPackage, kUser, "Secret Cup Name"})
        EXPECT_EQ(CLogCapture::Count(secret), 0) << secret;
    // Twelve hex digits are six bytes: "50c3a4737377" is "Pässw". This notices a form written to
    // the log as unbroken hex, which the search for readable text above would miss.
    for (const std::string& line : CLogCapture::Lines())
        EXPECT_EQ(line.find(Hex(QString::fromUtf8(kPassword)).substr(0, 12)), std::string::npos) << line;
}

TEST_F(CMyLapsUploadTest, ServiceAddressMustBeHttpsOrLoopback)
{
    struct Case
    {
        const char* base;
        bool accepted;
        const char* host;
    } cases[] = {
        {"https://results.example.com", true, "results.example.com"},
        {"  https://results.example.com:8443/ ", true, "results.example.com"},
        {"http://127.0.0.1:8080", true, "127.0.0.1"},
        {"http://127.1.2.3", true, "127.1.2.3"},
        {"http://localhost:81/", true, "localhost"},
        {"http://results.example.com", false, ""},
        {"http://127.0.0.1.example.com", false, ""},
        {"http://10.0.0.1", false, ""},
        {"HTTPS://results.example.com", false, ""},
        {"ftp://127.0.0.1", false, ""},
        {"results.example.com", false, ""},
        {"", false, ""},
    };
    for (const Case& c : cases)
    {
        CUrl target;
        EXPECT_EQ(CMyLapsUpload::serviceAddress(QString::fromLatin1(c.base), target), c.accepted) << c.base;
        if (!c.accepted)
            continue;
        // The port is not part of the host: ":8443" and ":81" must be gone from it. Path and file
        // are the same for every accepted base, so the setting decides only which server is
        // reached.
        EXPECT_EQ(toQString(target.host), c.host) << c.base;
        EXPECT_EQ(toQString(target.path), "/upload/thirdparty/") << c.base;
        EXPECT_EQ(toQString(target.file), "signin.jsp") << c.base;
    }
}

TEST_F(CMyLapsUploadTest, RefusedOrMissingSettingsFailWithoutTraffic)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    struct Case
    {
        const char* key;
        const char* value; // with %1 for the fake's port
        const char* told;
    } cases[] = {
        {"mylapsServer", "", "Error while connecting MyLaps server; Please verify network connections!"},
        {"mylapsServer", "http://results.invalid:%1",
         "Error while connecting MyLaps server; Please verify network connections!"},
        {"mylapsServer", "HTTP://127.0.0.1:%1",
         "Error while connecting MyLaps server; Please verify network connections!"},
        // Nothing listens on port 1; the fake speaks no TLS.
        {"mylapsServer", "http://127.0.0.1:1",
         "Error while connecting MyLaps server; Please verify network connections!"},
        {"mylapsServer", "https://127.0.0.1:%1",
         "Error while connecting MyLaps server; Please verify network connections!"},
        {"mylapsVendorId", "", "Application authentication failed?"},
        {"mylapsPackageId", "", "Application authentication failed?"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.key + std::string("=") + c.value);
        handler.messages.clear();
        // Restores all three service settings, so each case spoils exactly one of them with the
        // setSetting call below.
        StartService();
        StoreAccount(kUser, QString::fromUtf8(kPassword));
        // Values without %1, such as the empty ones and the one with port 1, pass through
        // replace() unchanged.
        setSetting(c.key, QString::fromLatin1(c.value).replace("%1", QString::number(service->port)));
        CMyLapsUpload dialog(nullptr, &rows);
        dialog.show();
        QElapsedTimer clock;
        clock.start();
        Send(dialog);
        // These cases have to fail promptly. A TLS handshake left waiting on a server that speaks
        // plain http would exceed the three seconds.
        EXPECT_LT(clock.elapsed(), 3000);
        EXPECT_EQ(Told(), (CTold{{"Error", c.told}}));
        EXPECT_FALSE(dialog.isUploaded());
        EXPECT_FALSE(dialog.isVisible());
        // An empty vendor or package is told as a failed application sign-in, yet no sign-in may
        // have been sent for it.
        EXPECT_TRUE(Requests().empty());
    }
}

TEST_F(CMyLapsUploadTest, CancelWhileTheDocumentIsBuiltPostsNothing)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    // Adds 4 runs of 40 drivers with 20 laps each, 3200 laps in all, so that building the document
    // takes long enough for the timer to get its turn.
    for (unsigned i = 0; i < 4; ++i)
        rows.AppendCopy(RunRow("Long run", "Open", 40, 20, kStart + i * 3600000ULL));
    StartService();
    StoreAccount(kUser, QString::fromUtf8(kPassword));
    CMyLapsUpload dialog(nullptr, &rows);
    dialog.show();
    bool sawBox = false;
    int cursorDuringBuild = -1;
    CWhileBuilding cancel(
        [&]()
        {
            // Called on any pass of the event loop, including those without a visible box, so it
            // returns until the document is being built.
            QMessageBox* box = WaitBox();
            if (!box || !box->isVisible())
                return;
            sawBox = true;
            cursorDuringBuild =
                QApplication::overrideCursor() ? int(QApplication::overrideCursor()->shape()) : -1;
            // Checked while the box is up, as it is hidden again by the time Send returns.
            EXPECT_FALSE(box->isModal());
            EXPECT_EQ(box->windowTitle(), "Information");
            EXPECT_EQ(box->icon(), QMessageBox::Information);
            box->button(QMessageBox::Cancel)->click();
        });
    Send(dialog);
    EXPECT_TRUE(sawBox);
    EXPECT_EQ(cursorDuringBuild, int(Qt::WaitCursor));
    EXPECT_EQ(Told(), (CTold{{"Warning", "Result generation failed"}}));
    EXPECT_FALSE(dialog.isUploaded());
    // Both sign-ins come before the document is built, so they are in the log even though the
    // upload was cancelled.
    EXPECT_EQ(Steps(), (std::vector<std::string>{"step=app", "step=login"}));
    // The box still exists after the cancel and is merely hidden. The ASSERT guards the use of the
    // pointer on the next line.
    ASSERT_TRUE(WaitBox());
    EXPECT_FALSE(WaitBox()->isVisible());
}

TEST_F(CMyLapsUploadTest, ASecondClickWhileSendingStartsNothing)
{
    LW_REQUIRE_PEER("/usr/bin/python3");
    LW_REQUIRE_PEER("/usr/bin/xmllint");
    StartService();
    StoreAccount(kUser, QString::fromUtf8(kPassword));
    CMyLapsUpload dialog(nullptr, &rows);
    dialog.show();
    QPushButton* send = Child<QPushButton>(dialog, "sendToServer");
    int tries = 0;
    bool enabledWhileSending = false;
    CWhileBuilding again(
        [&]()
        {
            QMessageBox* box = WaitBox();
            if (!box || !box->isVisible())
                return;
            ++tries;
            enabledWhileSending = enabledWhileSending || send->isEnabled();
            // A disabled button ignores click(), so this alone would only show that the button is
            // disabled. The direct call below goes past the button and requires the slot itself to
            // refuse a second start.
            send->click();
            QMetaObject::invokeMethod(&dialog, "on_sendToServer_clicked", Qt::DirectConnection);
        });
    Send(dialog);
    // Without at least one try the checks after it would hold for nothing, as the callback might
    // never have met the visible box.
    EXPECT_GT(tries, 0);
    EXPECT_FALSE(enabledWhileSending);
    EXPECT_TRUE(send->isEnabled());
    EXPECT_EQ(Told(), (CTold{{"Information", "Upload done!"}}));
    EXPECT_TRUE(dialog.isUploaded());
    // Each step once: a second start that got through would show as repeated steps.
    EXPECT_EQ(Steps(), (std::vector<std::string>{"step=app", "step=login", "step=upload"}));
}

TEST_F(CMyLapsUploadTest, CloseButtonClosesTheDialog)
{
    CMyLapsUpload dialog(nullptr, &rows);
    // The timer fires only once exec() runs its event loop, so the click reaches a dialog that is
    // already open.
    QTimer::singleShot(0, [&]() { Child<QPushButton>(dialog, "closeDialog")->click(); });
    // Keeps the test from hanging if the button does nothing. It ends the dialog with Accepted, so
    // the check for Rejected then fails. As the dialog is the timer's context, nothing happens
    // after the dialog is gone.
    QTimer::singleShot(4000, &dialog, &QDialog::accept);
    EXPECT_EQ(dialog.exec(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isUploaded());
}

// The form, by hand: objects (name, class, parent), texts, masks, echo, items, layout, tab order.
const std::vector<formdump::SFact> kUploadForm = {
    {formdump::Both, "window QDialog 762x324 MyLaps upload"},
    {formdump::Both, "object gridLayout_3 QGridLayout CMyLapsUpload"},
    {formdump::Both, "object label_11 QLabel CMyLapsUpload"},
    {formdump::Both, "text label_11 "},
    {formdump::Both, "max label_11 64x64"},
    {formdump::Both, "scaled label_11 1"},
    {formdump::Both, "object groupBox QGroupBox CMyLapsUpload"},
    {formdump::Both, "title groupBox MyLaps organizational account credentials"},
    {formdump::Both, "object formLayout_2 QFormLayout groupBox"},
    {formdump::Both, "object label_12 QLabel groupBox"},
    {formdump::Both, "text label_12 Username"},
    {formdump::Both, "object username QLineEdit groupBox"},
    {formdump::Both, "object label_13 QLabel groupBox"},
    {formdump::Both, "text label_13 Password"},
    {formdump::Both, "object password QLineEdit groupBox"},
    {formdump::Both, "echo password 2"}, // QLineEdit::Password
    {formdump::Both, "object groupBox_2 QGroupBox CMyLapsUpload"},
    {formdump::Both, "title groupBox_2 "},
    {formdump::Both, "object gridLayout_2 QGridLayout groupBox_2"},
    {formdump::Both, "object label_9 QLabel groupBox_2"},
    {formdump::Both, "text label_9 Starting from"},
    {formdump::Both, "object start QLineEdit groupBox_2"},
    {formdump::Both, "mask start 9999-99-99"},
    {formdump::Both, "object label_7 QLabel groupBox_2"},
    {formdump::Both, "text label_7 to"},
    {formdump::Both, "object end QLineEdit groupBox_2"},
    {formdump::Both, "mask end 9999-99-99"},
    {formdump::Both, "object label_8 QLabel groupBox_2"},
    {formdump::Both, "text label_8 Event name"},
    {formdump::Both, "object eventName QLineEdit groupBox_2"},
    {formdump::Both, "object label_10 QLabel groupBox_2"},
    {formdump::Both, "text label_10 Sports"},
    {formdump::Both, "object sports QComboBox groupBox_2"},
    {formdump::Both, "item sports 0 Karting"},
    {formdump::Both, "item sports 1 Motocross / Snowcross"},
    {formdump::Both, "item sports 2 Car Racing"},
    {formdump::Both, "item sports 3 Motorcycle Racing"},
    {formdump::Both, "item sports 4 Modelcar Racing"},
    {formdump::Both, "item sports 5 Bicycle Racing"},
    {formdump::Both, "item sports 6 Bicycle Racing"},
    {formdump::Both, "item sports 7 Skating"},
    {formdump::Both, "item sports 8 Running"},
    {formdump::Both, "item sports 9 Modelboat Racing"},
    {formdump::Both, "item sports 10 Inline Skating"},
    {formdump::Both, "object horizontalLayout_2 QHBoxLayout gridLayout_3"},
    {formdump::Both, "object sendToServer QPushButton CMyLapsUpload"},
    {formdump::Both, "text sendToServer Send results to server ..."},
    {formdump::Both, "object closeDialog QPushButton CMyLapsUpload"},
    {formdump::Both, "text closeDialog Cancel"},
    // The logo left of the credentials, the event box below, a spacer, the button row.
    {formdump::Both, "cell gridLayout_3 0,0,1,1 label_11"},
    {formdump::Both, "cell gridLayout_3 0,1,1,1 groupBox"},
    {formdump::Both, "cell gridLayout_3 1,0,1,2 groupBox_2"},
    {formdump::Both, "cell gridLayout_3 2,0,1,2 vspacer"},
    {formdump::Both, "cell gridLayout_3 3,0,1,2 horizontalLayout_2"},
    {formdump::Both, "cell formLayout_2 0,label label_12"},
    {formdump::Both, "cell formLayout_2 0,field username"},
    {formdump::Both, "cell formLayout_2 1,label label_13"},
    {formdump::Both, "cell formLayout_2 1,field password"},
    {formdump::Both, "cell gridLayout_2 0,0,1,1 label_9"},
    {formdump::Both, "cell gridLayout_2 0,1,1,1 start"},
    {formdump::Both, "cell gridLayout_2 0,2,1,1 label_7"},
    {formdump::Both, "cell gridLayout_2 0,3,1,1 end"},
    {formdump::Both, "cell gridLayout_2 1,0,1,1 label_8"},
    {formdump::Both, "cell gridLayout_2 1,1,1,3 eventName"},
    {formdump::Both, "cell gridLayout_2 2,0,1,1 label_10"},
    {formdump::Both, "cell gridLayout_2 2,1,1,3 sports"},
    {formdump::Both, "cell horizontalLayout_2 0 sendToServer"},
    {formdump::Both, "cell horizontalLayout_2 1 closeDialog"},
    {formdump::Both, "tab 0 username"},
    {formdump::Both, "tab 1 password"},
    {formdump::Both, "tab 2 start"},
    {formdump::Both, "tab 3 end"},
    {formdump::Both, "tab 4 eventName"},
    {formdump::Both, "tab 5 sports"},
    {formdump::Both, "tab 6 sendToServer"},
    {formdump::Both, "tab 7 closeDialog"},
};

TEST_F(CMyLapsUploadTest, BuiltFormAndFormFileCarryTheFormsNamesAndLayout)
{
    CMyLapsUpload dialog(nullptr, &rows);
    // The same list of facts is held against the running dialog here and against the .ui file
    // below, so a change made to only one of the two is noticed.
    formdump::ExpectFacts(kUploadForm, formdump::BuiltOnly, formdump::DumpBuilt(dialog));
    const std::vector<std::string> file =
        formdump::DumpFormFile(formdump::SourceFile("common/feeds/CMyLapsUpload.ui"));
    ASSERT_FALSE(file.empty()) << "PyQt5's uic did not read the form";
    formdump::ExpectFacts(kUploadForm, formdump::FormOnly, file);

    // The logo is the picture, shown within 64 by 64 left of the credentials.
    dialog.show();
    // Shown first, because the layout gives the widgets their final geometry only then.
    QLabel* logo = Child<QLabel>(dialog, "label_11");
    QWidget* credentials = Child<QWidget>(dialog, "groupBox");
    ASSERT_TRUE(logo && credentials);
    EXPECT_FALSE(logo->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_LE(logo->width(), 64);
    EXPECT_LE(logo->height(), 64);
    // A logo squeezed to nothing would also satisfy the upper bounds.
    EXPECT_GT(logo->width(), 0);
    // Both widgets are children of the dialog, so their positions share one coordinate system.
    // QRect::right() is the last column inside the logo, not the one after it.
    EXPECT_LE(logo->geometry().right(), credentials->geometry().left());
}

TEST_F(CMyLapsUploadTest, LupdatePutsEveryTextOfTheFormInTheDialogsContext)
{
    // Takes the expected texts from the same list as the layout test, so a text changed in the
    // form has to be changed there only. The context must be the class name, the one under which
    // TextsAreTranslatedInTheDialogsContext registers its translations.
    formdump::ExpectTranslatable(
        kUploadForm,
        formdump::Lupdate({"common/feeds/CMyLapsUpload.ui", "common/feeds/CMyLapsUpload.h",
                           "common/feeds/CMyLapsUpload.cpp"}),
        "CMyLapsUpload");
}

} // namespace
