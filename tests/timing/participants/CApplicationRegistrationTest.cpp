// The registration desk on the race clock's tick: a tag held to a registration decoder or typed
// by the keyboard reader opens its owner's rows, prints its card or becomes a new participant;
// and the competitor's ID card printed or designed from the participants page. The whole window
// in its own home; stored rows read back with the sqlite3 CLI, direct prints with pdftotext
// from the private CUPS scheduler's queue.

#include "common/widgets/CAppFolders.h"
#include "common/widgets/CTableEditor.h"
#include "tests/timing/RaceClockTestKit.h"
#include "tests/web/Peers.h"
#include "timing/dialogs/CSelectCompetitorTable.h"
#include "timing/printing/CCardEditor.h"
#include "timing/printing/CCardEditorTextItem.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

using namespace raceclock;

namespace
{

const char kTag[] = "E28011606000020847A1C3F9";

// A form field's text: a line edit's, or the current text of a combo box.
std::string FieldText(QDialog* dialog, const char* name)
{
    QWidget* field = dialog->findChild<QWidget*>(QString::fromUtf8(name));
    if (QLineEdit* edit = qobject_cast<QLineEdit*>(field))
        return edit->text().toStdString();
    if (QComboBox* combo = qobject_cast<QComboBox*>(field))
        return combo->currentText().toStdString();
    return "-";
}

// Every dialog of a test, named as it opened: "table" (the participant-table picker), "card" (the
// card designer's dialog), "form competitors 4711" (a row form: its table and the transponder it
// shows, "-" when the form has no such field), "picker" (a competitor picker); each answered by
// the function set for its kind.
class CDeskAnswers : public settingswindow::CAnswers
{
public:
    int exec(QDialog* dialog) override
    {
        const QString name = dialog->objectName();
        if (name == QLatin1String("CSelectCompetitorTable"))
        {
            opened.push_back("table");
            if (!tableButton.isEmpty())
                if (QPushButton* button = dialog->findChild<QPushButton*>(tableButton))
                    button->click();
            return dialog->result();
        }
        if (name == QLatin1String("cardPrinter"))
        {
            opened.push_back("card");
            if (card)
                card(dialog);
            return QDialog::Rejected;
        }
        if (name == QLatin1String("CSelectCompetitor"))
        {
            opened.push_back("picker");
            return QDialog::Rejected;
        }
        QWidget* owner = dialog->parentWidget();
        opened.push_back("form " + (owner ? owner->objectName().toStdString() : std::string("?")) + " " +
                         FieldText(dialog, "transponder_1"));
        return form ? form(dialog) : int(QDialog::Rejected);
    }
    void warning(QWidget*, const QString& title, const QString& text) override
    {
        opened.push_back("warning " + title.toStdString() + ": " + text.toStdString());
    }

    QString tableButton; // empty: the picker is closed without a choice
    std::function<void(QDialog*)> card;
    std::function<int(QDialog*)> form;
    std::vector<std::string> opened;
};

// A row form: the fields typed, then OK.
std::function<int(QDialog*)> FillAndAccept(std::vector<std::pair<QString, QString>> fields)
{
    return [fields](QDialog* dialog)
    {
        for (const auto& field : fields)
        {
            QLineEdit* edit = dialog->findChild<QLineEdit*>(field.first);
            EXPECT_NE(nullptr, edit) << field.first.toStdString();
            if (edit)
                edit->setText(field.second);
        }
        QDialogButtonBox* box = dialog->findChild<QDialogButtonBox*>();
        EXPECT_NE(nullptr, box);
        if (!box)
            return int(QDialog::Rejected);
        box->button(QDialogButtonBox::Ok)->click();
        return dialog->result();
    };
}

// A layout file line by line: an ID card in landscape, then one text item per key bound to it.
QByteArray CardLayout(const QStringList& keys)
{
    QByteArray text = "{0,1,}\n";
    int y = 20;
    for (const QString& key : keys)
    {
        text += "{1," + QByteArray("placeholder " + key.toUtf8()).toBase64() + ",20.0000," +
                QByteArray::number(y) + ".0000,900.0000,100.0000,1," + key.toUtf8() + ",0}\n";
        y += 110;
    }
    return text;
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray ReadFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The texts of a designer's text items, by the key each is bound to.
std::map<std::string, std::string> CardTexts(const CCardEditor* designer)
{
    std::map<std::string, std::string> texts;
    for (QGraphicsItem* item : designer->items())
        if (auto* text = dynamic_cast<CCardEditorTextItem*>(item))
            texts[text->inputField.toStdString()] = text->toPlainText().toStdString();
    return texts;
}

class CRegistrationTest : public CClockTest
{
public:
    void SetUp() override
    {
        CClockTest::SetUp();
        startLayout = startFolderPath(QStringLiteral("settings/cardlayout.lay"));
        userLayout = QString::fromStdString(UserFile("settings/cardlayout.lay"));
    }

    int Add(CTableEditor* table, std::initializer_list<std::pair<const char*, const char*>> cells)
    {
        EXPECT_TRUE(AddRow(table, cells));
        return static_cast<int>(table->GetRowCount()) - 1;
    }
    void Select(CTableEditor* table, const std::vector<int>& rows)
    {
        QTableView* view = table->GetTableView();
        view->clearSelection();
        for (int row : rows)
            view->selectionModel()->select(view->model()->index(row, 0),
                                           QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    std::vector<unsigned> Selected(CTableEditor* table)
    {
        const CArray<unsigned int> rows = table->GetSelectedRowIndexes();
        return std::vector<unsigned>(rows.data, rows.data + rows.count);
    }
    // The competitors as the sqlite3 CLI reads them: one line a row, columns joined by "|".
    std::string Competitors(const std::string& columns)
    {
        const std::string table = ui().competitors->GetTableName().c_str();
        return RunCommand("sqlite3 '" + UserFile("competitors/Participants") + "' 'SELECT " + columns +
                          " FROM " + table + " ORDER BY uid' 2>&1");
    }
    // The card tag's number as Python computes it.
    static unsigned long long PythonCrc(const std::string& hex)
    {
        const std::string out =
            peers::Python("import binascii, sys\n"
                          "m = bytes.fromhex(sys.argv[1])\n"
                          "print(binascii.crc_hqx(m[:-2], 0x1D0F) ^ int.from_bytes(m[-2:], 'big'))\n",
                          hex);
        return std::stoull(out);
    }

    // Runs print with the private scheduler's queue as this process's default printer (one job
    // at a time on the shared queue) and reads the PDF it printed with pdftotext; false when no
    // PDF came within a minute. The caller skips without a scheduler (HasPrintQueue).
    static bool HasPrintQueue()
    {
        return getenv("LW_TEST_PRINTER") && getenv("LW_TEST_PRINTER_OUTPUT") && getenv("CUPS_SERVER");
    }
    static bool PrintedText(const std::function<void()>& print, QString& text)
    {
        const char* queue = getenv("LW_TEST_PRINTER");
        const char* output = getenv("LW_TEST_PRINTER_OUTPUT");
        const std::string lockPath = std::string(output) + ".lock";
        const int lock = open(lockPath.c_str(), O_CREAT | O_RDWR, 0600);
        if (lock < 0 || flock(lock, LOCK_EX) != 0)
            return false;
        QFile::remove(QString::fromUtf8(output));
        const QByteArray kept = qgetenv("PRINTER");
        const bool hadPrinter = qEnvironmentVariableIsSet("PRINTER");
        qputenv("PRINTER", queue);
        print();
        const bool printed = QTest::qWaitFor(
            [&]
            {
                QFile file(QString::fromUtf8(output));
                if (!file.open(QIODevice::ReadOnly) || !file.readAll().contains("%%EOF"))
                    return false;
                QProcess tool;
                tool.start(QStringLiteral("pdftotext"), {QString::fromUtf8(output), QStringLiteral("-")});
                tool.waitForFinished(60000);
                text = QString::fromUtf8(tool.readAllStandardOutput());
                return true;
            },
            60000);
        if (hadPrinter)
            qputenv("PRINTER", kept);
        else
            qunsetenv("PRINTER");
        close(lock);
        return printed;
    }

    CDeskAnswers dialogs;
    QString startLayout;
    QString userLayout;
};

// ---- The registration step ----

struct SHeldCase
{
    const char* name;
    bool printInstead;
    const char* competitorColumn; // where the competitor holds the number
    std::vector<std::string> opened;
};

TEST_F(CRegistrationTest, NumberHeldInEveryTableOpensEachTablesRowTheCompetitorFirst)
{
    const SHeldCase cases[] = {
        {"first code",
         false,
         "transponder_1",
         {"form competitors 4711", "form transponders 4711", "form fixed -"}},
        {"second code",
         false,
         "transponder_2",
         {"form competitors 4712", "form transponders 4711", "form fixed -"}},
        {"card instead", true, "transponder_1", {"card", "form transponders 4711", "form fixed -"}},
    };
    ASSERT_TRUE(WriteFile(startLayout, CardLayout({"surname"})));
    for (const SHeldCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(ui().competitors->DeleteAllRows());
        ASSERT_TRUE(ui().transponders->DeleteAllRows());
        ASSERT_TRUE(ui().fixed->DeleteAllRows());
        dialogs.opened.clear();
        ui().printInsteadOfRegister->setChecked(c.printInstead);
        Add(ui().competitors, {{"firstname", "Other"}, {"surname", "One"}, {"transponder_1", "99"}});
        const std::string other = std::string(c.competitorColumn) == "transponder_1" ? "4712" : "4711";
        const int owner = Add(ui().competitors, {{"firstname", "Ann"},
                                                 {"surname", "Lee"},
                                                 {"transponder_1", other == "4711" ? "4712" : "4711"},
                                                 {"transponder_2", other == "4711" ? "4711" : "4712"}});
        Add(ui().transponders, {{"transponder_1", "12"}});
        const int transponder = Add(ui().transponders, {{"transponder_1", "4711"}});
        const int rental = Add(ui().fixed, {{"firstname", "Kim"}, {"transponder_1", "4711"}});
        app().registrationTransponder = 4711;
        Tick();
        EXPECT_EQ(c.opened, dialogs.opened);
        EXPECT_EQ(0u, app().registrationTransponder);
        EXPECT_EQ(std::vector<unsigned>{unsigned(owner)}, Selected(ui().competitors));
        EXPECT_EQ(std::vector<unsigned>{unsigned(transponder)}, Selected(ui().transponders));
        EXPECT_EQ(std::vector<unsigned>{unsigned(rental)}, Selected(ui().fixed));
        // The new number is offered in the competitor form.
        CComboItems items = ui().competitors->GetComboItems();
        CStringArray* offered = items.Find(CString("transponder_1"));
        ASSERT_NE(nullptr, offered);
        ASSERT_EQ(1u, offered->count);
        EXPECT_EQ(CString("4711"), (*offered)[0]);
    }
}

TEST_F(CRegistrationTest, NoPendingNumberOpensNothing)
{
    Add(ui().competitors, {{"firstname", "Ann"}, {"transponder_1", "0"}});
    app().registrationTransponder = 0;
    Tick();
    Tick();
    EXPECT_TRUE(dialogs.opened.empty());
}

TEST_F(CRegistrationTest, UnknownNumberGoesThroughTheTablePickerIntoTheChosenTable)
{
    // No choice: nothing is stored and the number is gone all the same.
    app().registrationTransponder = 5150;
    Tick();
    EXPECT_EQ(std::vector<std::string>{"table"}, dialogs.opened);
    EXPECT_EQ(0u, app().registrationTransponder);
    EXPECT_EQ(0u, ui().competitors->GetRowCount());

    dialogs.opened.clear();
    dialogs.tableButton = QStringLiteral("Competitors");
    dialogs.form = FillAndAccept({{QStringLiteral("firstname"), QStringLiteral("New")},
                                  {QStringLiteral("surname"), QStringLiteral("Comer")}});
    app().registrationTransponder = 5150;
    Tick();
    EXPECT_EQ((std::vector<std::string>{"table", "form competitors 5150"}), dialogs.opened);
    EXPECT_EQ("New|Comer|5150\n", Competitors("firstname, surname, transponder_1"));

    dialogs.opened.clear();
    dialogs.tableButton = QStringLiteral("Transponders");
    dialogs.form = FillAndAccept({});
    app().registrationTransponder = 6160;
    Tick();
    EXPECT_EQ((std::vector<std::string>{"table", "form transponders 6160"}), dialogs.opened);
    ASSERT_EQ(1u, ui().transponders->GetRowCount());
    EXPECT_EQ(CString("6160"), ui().transponders->GetRow(0)["transponder_1"].toString());
}

TEST_F(CRegistrationTest, UnknownNumberWithPrintingInsteadBecomesATransponderCompetitorAndPrintsItsCard)
{
    ASSERT_TRUE(WriteFile(startLayout, CardLayout({"surname", "regid", "name_fs", "transponder_1"})));
    ui().printInsteadOfRegister->setChecked(true);
    Add(ui().competitors, {{"firstname", "Ann"}, {"surname", "Lee"}, {"transponder_1", "11"}});
    std::map<std::string, std::string> printed;
    std::vector<unsigned> selected;
    dialogs.card = [&](QDialog* dialog)
    {
        CCardEditor* designer = dialog->findChild<CCardEditor*>();
        ASSERT_NE(nullptr, designer);
        printed = CardTexts(designer);
        selected = Selected(ui().competitors);
    };
    app().registrationTransponder = 9001;
    Tick();
    EXPECT_EQ(std::vector<std::string>{"card"}, dialogs.opened);
    EXPECT_EQ(0u, app().registrationTransponder);

    const QStringList rows = QString::fromStdString(Competitors("surname, transponder_1, regdate, regid"))
                                 .split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(2, rows.size()) << rows.join('\n').toStdString();
    const QStringList cells = rows[1].split('|');
    ASSERT_EQ(4, cells.size()) << rows[1].toStdString();
    EXPECT_EQ(QStringLiteral("Transponder 9001"), cells[0]);
    EXPECT_EQ(QStringLiteral("9001"), cells[1]);
    // The registration date is now to the second: its text form holds no milliseconds, and the
    // database keeps it as milliseconds since the epoch.
    bool isNumber = false;
    const qint64 registered = cells[2].toLongLong(&isNumber);
    ASSERT_TRUE(isNumber) << cells[2].toStdString();
    EXPECT_EQ(0, registered % 1000);
    EXPECT_LE(std::llabs(QDateTime::currentMSecsSinceEpoch() - registered), 120000) << registered;
    EXPECT_TRUE(QRegularExpression("^[A-Za-z0-9]{10}$").match(cells[3]).hasMatch()) << cells[3].toStdString();

    EXPECT_EQ(std::vector<unsigned>{1u}, selected);
    EXPECT_EQ("Transponder 9001", printed["surname"]);
    EXPECT_EQ(cells[3].toStdString(), printed["regid"]);
    EXPECT_EQ(" Transponder 9001", printed["name_fs"]);
    EXPECT_EQ("9001", printed["transponder_1"]);
}

TEST_F(CRegistrationTest, SecondPassingWhileAFormIsOpenWaitsForTheTickAfterItCloses)
{
    Add(ui().competitors, {{"firstname", "Ann"}, {"transponder_1", "100"}});
    Add(ui().competitors, {{"firstname", "Bo"}, {"transponder_1", "200"}});
    int nested = 0;
    dialogs.form = [&](QDialog*)
    {
        if (nested++ == 0)
        {
            // The registration decoder sees the next tag while the first form is open, and the
            // clock keeps ticking in the form's event loop.
            Queue(Passing(200, eventpump::kNow + 500, 6));
            Pump();
            EXPECT_EQ(200u, app().registrationTransponder);
            app().clockUpdate();
            EXPECT_EQ(1u, dialogs.opened.size());
        }
        return int(QDialog::Rejected);
    };
    app().registrationTransponder = 100;
    app().clockUpdate();
    // The step that opened the second form ran inside the first; without the clock's guard the
    // nested tick would have opened it, and with the number cleared only at the end it is lost.
    EXPECT_EQ(std::vector<std::string>{"form competitors 100"}, dialogs.opened);
    EXPECT_EQ(200u, app().registrationTransponder);
    Tick();
    EXPECT_EQ((std::vector<std::string>{"form competitors 100", "form competitors 200"}), dialogs.opened);
    EXPECT_EQ(0u, app().registrationTransponder);
}

TEST_F(CRegistrationTest, TagTypedByTheKeyboardReaderOpensItsOwnersForm)
{
    const std::string number = std::to_string(PythonCrc(kTag));
    Add(ui().competitors, {{"firstname", "Tag"}, {"transponder_1", number.c_str()}});
    clock.Advance(1000);
    for (char c : std::string(kTag))
    {
        clock.Advance(20);
        Key(static_cast<int>(QChar(c).toUpper().unicode()));
    }
    clock.Advance(20);
    Key(Qt::Key_Return);
    Tick();
    EXPECT_EQ(std::vector<std::string>{"form competitors " + number}, dialogs.opened);
}

// ---- ID cards ----

TEST_F(CRegistrationTest, CardAsksForOneCompetitorWhenNoneOrTwoAreSelected)
{
    Add(ui().competitors, {{"firstname", "Ann"}, {"surname", "Lee"}});
    Add(ui().competitors, {{"firstname", "Bo"}, {"surname", "Ek"}});
    for (const std::vector<int>& rows : {std::vector<int>{}, std::vector<int>{0, 1}})
    {
        SCOPED_TRACE(rows.size());
        dialogs.opened.clear();
        Select(ui().competitors, rows);
        ui().openCardPrinter->click();
        EXPECT_EQ(std::vector<std::string>{"warning Information: Please select one competitor"},
                  dialogs.opened);
        EXPECT_FALSE(QFile::exists(userLayout));
    }
}

TEST_F(CRegistrationTest, CardThroughTheDesignerFillsTheRowsTextsAndKeepsTheLayoutInTheUserFolder)
{
    // No user layout yet: the start folder's copy is the one shown.
    const QByteArray startText = CardLayout({"firstname", "surname", "name_fs", "name_sf", "number"});
    ASSERT_TRUE(WriteFile(startLayout, startText));
    Add(ui().competitors, {{"firstname", "Bo"}, {"surname", "Ek"}});
    const int row = Add(ui().competitors, {{"firstname", "Ann"}, {"surname", "Lee"}, {"number", "7"}});
    Select(ui().competitors, {row});
    std::map<std::string, std::string> shown;
    QStringList fields;
    bool maximised = false;
    QString imageFolder, photoFolder;
    dialogs.card = [&](QDialog* dialog)
    {
        CCardEditor* designer = dialog->findChild<CCardEditor*>();
        ASSERT_NE(nullptr, designer);
        shown = CardTexts(designer);
        maximised = dialog->windowState().testFlag(Qt::WindowMaximized);
        imageFolder = designer->imageFolder();
        photoFolder = designer->photoFolder();
        QComboBox* selector = designer->findChild<QComboBox*>(QStringLiteral("properties_inputField"));
        ASSERT_NE(nullptr, selector);
        for (int i = 0; i < selector->count(); ++i)
            fields << selector->itemData(i).toString() + "=" + selector->itemText(i);
    };
    ui().openCardPrinter->click();
    EXPECT_EQ(std::vector<std::string>{"card"}, dialogs.opened);
    EXPECT_EQ("Ann", shown["firstname"]);
    EXPECT_EQ("Lee", shown["surname"]);
    EXPECT_EQ("Ann Lee", shown["name_fs"]);
    EXPECT_EQ("Lee Ann", shown["name_sf"]);
    EXPECT_EQ("7", shown["number"]);
    EXPECT_TRUE(maximised);
    EXPECT_EQ(QDir(QString::fromStdString(UserFile("pictures"))).absolutePath(), imageFolder);
    EXPECT_EQ(QDir(QString::fromStdString(UserFile("photos"))).absolutePath(), photoFolder);
    // One field per column of the competitors, then both name orders.
    CRow columns = ui().competitors->GetColumns();
    ASSERT_EQ(int(columns.GetCount()) + 2, fields.size());
    EXPECT_EQ(QStringLiteral("firstname=") + toQString(columns.GetColumn(CString("firstname")).GetCaption()),
              fields.filter(QRegularExpression("^firstname=")).value(0));
    EXPECT_EQ(QStringLiteral("name_fs=Name (F+S)"), fields.value(fields.size() - 2));
    EXPECT_EQ(QStringLiteral("name_sf=Name (S+F)"), fields.value(fields.size() - 1));

    // Closing the dialog keeps the layout in the user folder; the start folder's copy stays.
    const QByteArray saved = ReadFile(userLayout);
    EXPECT_TRUE(saved.startsWith("{0,1,}\n")) << saved.toStdString();
    EXPECT_EQ(6, saved.count('\n')) << saved.toStdString();
    EXPECT_EQ(startText, ReadFile(startLayout));

    // The user's layout now wins over the start folder's.
    ASSERT_TRUE(WriteFile(userLayout, CardLayout({"name_sf"})));
    dialogs.opened.clear();
    ui().openCardPrinter->click();
    EXPECT_EQ(std::vector<std::string>{"card"}, dialogs.opened);
    EXPECT_EQ((std::map<std::string, std::string>{{"name_sf", "Lee Ann"}}), shown);
}

// Prints to the private scheduler's queue, whose jobs land in a PDF file.
TEST_F(CRegistrationTest, DirectCardPrintGoesToThePrinterAndLeavesTheLayoutFile)
{
    if (!HasPrintQueue())
        GTEST_SKIP() << "no private CUPS scheduler (scripts/cups start DIR, then export its lines)";
    ASSERT_TRUE(WriteFile(userLayout, CardLayout({"name_fs", "name_sf"})));
    const std::string before = settingswindow::Sha256(userLayout.toStdString());
    ASSERT_FALSE(before.empty());
    const int row = Add(ui().competitors, {{"firstname", "Ann"}, {"surname", "Lee"}});
    Select(ui().competitors, {row});
    ui().competitorCardDirectPrinting->setChecked(true);
    QString text;
    ASSERT_TRUE(PrintedText([&] { ui().openCardPrinter->click(); }, text));
    EXPECT_TRUE(dialogs.opened.empty());
    EXPECT_TRUE(text.contains("Ann Lee")) << text.toStdString();
    EXPECT_TRUE(text.contains("Lee Ann")) << text.toStdString();
    EXPECT_EQ(before, settingswindow::Sha256(userLayout.toStdString()));
}

// The desk saves the layout after showing a card: one card's values must not become the next
// card's texts where that competitor has nothing.
TEST_F(CRegistrationTest, CardsPrintedInARowFromTheDesignerShowNoValueOfTheCardBefore)
{
    if (!HasPrintQueue())
        GTEST_SKIP() << "no private CUPS scheduler (scripts/cups start DIR, then export its lines)";
    const QByteArray designed = CardLayout({"firstname", "club"}) + "{5," + QByteArray("DESK").toBase64() +
                                ",20.0000,300.0000,900.0000,150.0000,1,number,0}\n";
    ASSERT_TRUE(WriteFile(userLayout, designed));
    const int ann = Add(ui().competitors, {{"firstname", "Ann"}, {"club", "Kartclub Nord"}, {"number", "77"}});
    const int bo = Add(ui().competitors, {{"firstname", "Bo"}});
    dialogs.card = [](QDialog* dialog)
    {
        CCardEditor* designer = dialog->findChild<CCardEditor*>();
        ASSERT_NE(nullptr, designer);
        designer->findChild<QPushButton*>(QStringLiteral("print"))->click();
    };

    QString first;
    Select(ui().competitors, {ann});
    ASSERT_TRUE(PrintedText([&] { ui().openCardPrinter->click(); }, first));
    EXPECT_TRUE(first.contains("Ann")) << first.toStdString();
    EXPECT_TRUE(first.contains("Kartclub Nord")) << first.toStdString();
    EXPECT_TRUE(first.contains("*77*")) << first.toStdString();
    EXPECT_EQ(designed.toStdString(), ReadFile(userLayout).toStdString()) << "the saved layout keeps what was designed";

    QString second;
    Select(ui().competitors, {bo});
    ASSERT_TRUE(PrintedText([&] { ui().openCardPrinter->click(); }, second));
    EXPECT_TRUE(second.contains("Bo")) << second.toStdString();
    EXPECT_TRUE(second.contains("placeholder club")) << second.toStdString();
    EXPECT_FALSE(second.contains("Kartclub Nord")) << second.toStdString();
    EXPECT_FALSE(second.contains("Ann")) << second.toStdString();
    EXPECT_TRUE(second.contains("*DESK*")) << second.toStdString();
    EXPECT_FALSE(second.contains("77")) << second.toStdString();
    EXPECT_EQ(designed.toStdString(), ReadFile(userLayout).toStdString());
    EXPECT_EQ((std::vector<std::string>{"card", "card"}), dialogs.opened);
}

} // namespace
