// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "timing/race/CEventWidget.h"
#include "common/base/CByteArray.h"
#include "common/base/CStream.h"
#include "common/database/CRows.h"
#include "common/widgets/CFormEditor.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/QtConvert.h"
#include "tests/base/LogCapture.h"
#include "tests/widgets/QtApp.h"
#include "tests/widgets/WidgetTestKit.h"

#include <QBrush>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTime>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace
{

// One fixed time in milliseconds since 1970, shared by all events, so an expected text or colour
// does not depend on when the test runs.
const unsigned long long kTime = 1700000000123ULL;

// std::string makes gtest print readable texts when a comparison fails.
std::string Std(const CString& text)
{
    return toQString(text).toStdString();
}

CEvent Event(CEvent::Type type, unsigned long long value = 0)
{
    return CEvent(type, kTime, value);
}

// Sets what the descriptions draw on: transponder, hit count, location and timeline. The event's
// own value stays 0, so no amount is added to the text.
CEvent Passing(unsigned long long transponder, unsigned hitCount, unsigned location, unsigned timeline)
{
    CEvent event = Event(CEvent::Passing);
    event.passing = CPassing(transponder, 0, hitCount);
    event.decoderInfo = CEvent::SDecoderInfo(3, location, timeline, 0, 1);
    return event;
}

// The name goes in as two parts; the widget joins number, first name and surname when it describes
// the event.
CDriver Driver(const char* number, const char* first, const char* last)
{
    CDriver driver;
    driver.number = CString(number);
    driver.firstname = CString(first);
    driver.surname = CString(last);
    return driver;
}

// The cell of an event column as the log tables hold it: the event's bytes.
CColumn EventCell(const CEvent& event)
{
    CColumn cell("Event", "event", CVariant::widget1);
    // The bytes are converted to the column's own type, widget1, so the cell looks like one from a
    // real table and not like a plain byte array.
    CVariant bytes(event.toByteArray());
    bytes.Convert(CVariant::widget1);
    cell.SetValue(bytes);
    return cell;
}

// The reverse of EventCell. It reads the stream form back into an event and fails the test when
// the bytes do not pass.
CEvent ReadBack(const CVariant& value)
{
    CEvent event;
    const CByteArray bytes = value.toByteArray();
    CStream stream(bytes, 0);
    EXPECT_TRUE(event.Read(stream));
    return event;
}

class EventWidgetTest : public ::testing::Test
{
protected:
    // Qt needs an application object before the first widget is built.
    void SetUp() override { TestApp(); }
};

} // namespace

TEST_F(EventWidgetTest, EveryTypeCodeHasItsText)
{
    struct Case
    {
        // A plain int, so that codes outside the enumeration, such as -1 or the gaps between the
        // groups, can be asked for as well.
        int type;
        // The texts are compared letter by letter. They are also the keys for the translator, so a
        // changed text loses its translation too.
        const char* text;
    } cases[] = {
        {10, "Time"},
        {11, "Passing"},
        {12, "Competitor data"},
        {13, "Loop"},
        {15, "Ignored"},
        {50, "Request passing events"},
        {100, "Flag; Clear"},
        {101, "Flag; Blue"},
        {102, "Flag; White"},
        {103, "Flag; To pit"},
        {104, "Flag; Checkered"},
        {105, "Flag; Slipery track"},
        {106, "Flag; Yellow"},
        {107, "Flag; Red"},
        {108, "Flag; Green"},
        {109, "Flag; Start"},
        {110, "Flag; Wrong start"},
        {111, "Flag; SLOW"},
        {112, "Flag: Double yellow"},
        {113, "Flag; Black"},
        {114, "Flag; Warning"},
        {115, "Flag; Technical"},
        {116, "Penalty; 3 sec"},
        {117, "Penalty; 5 sec"},
        {118, "Penalty; 10 sec"},
        {119, "Penalty; 30 sec"},
        {120, "Notification"},
        {121, "Did not start"},
        {122, "Did not qualify"},
        {123, "Did not finish"},
        {124, "Flag; Black (removable)"},
        {200, "Clear penalties"},
        {201, "Add lap(s)"},
        {202, "Remove lap(s)"},
        {203, "Remove competitor"},
        {204, "Time penalty"},
        {205, "Penalty"},
        {206, "Clear previous penalty"},
        {300, "Lights; Off"},
        {301, "Lights; Red"},
        {302, "Lights; Red blinking"},
        {303, "Lights; Red with yellow"},
        {304, "Lights; Autostart"},
        {305, "Lights; Green"},
        {306, "Lights; Green blinking"},
        {307, "Lights; Yellow"},
        {308, "Lights; Yellow blinking"},
        {309, "Lights; Orange"},
        {310, "Lights; Orange blinking"},
        {311, "Lights; Black"},
        {400, "START"},
        {401, "STOP"},
        {402, "PAUSE"},
        {403, "PREPARED"},
        {404, "UNDO START"},
        {405, "AUTOSTOP"},
        {406, "UNDO AUTOSTOP"},
        {407, "TIME ENDED"},
        {600, "UPDATE SCOREBOARD"},
        {601, "Update lap count"},
        {602, "Update total time"},
        {603, "Update best lap"},
        {604, "Update best lap time"},
        // Codes without a text.
        {0, ""},
        {14, ""},
        {16, ""},
        {125, ""},
        {207, ""},
        {312, ""},
        {408, ""},
        {500, ""},
        {605, ""},
        {-1, ""},
    };
    // A code without a text must give an empty string, and the gaps are listed on both sides of
    // the groups so that a range check which is one too wide shows up.
    for (const Case& c : cases)
        EXPECT_EQ(c.text, Std(CEventWidget::typeText(c.type))) << c.type;
}

TEST_F(EventWidgetTest, TypeTextsGoThroughTheTranslatorUnderTheWidgetsName)
{
    // The translator answers by context and source text, so an entry works only if the widget asks
    // under the name CEventWidget.
    CFixedTranslator translator;
    translator.Add("CEventWidget", "Remove lap(s)", QStringLiteral("Kierroksia pois"));
    translator.Add("CEventWidget", "lap(s)", QStringLiteral("kierros(ta)"));
    // The placeholder is part of the key. The timeline number is filled in after the translation,
    // so the translated text has to keep its %1.
    translator.Add("CEventWidget", "TL %1", QStringLiteral("AL %1"));
    translator.Add("CEventWidget", "sec", QStringLiteral("s"));
    QCoreApplication::installTranslator(&translator);
    EXPECT_EQ("Kierroksia pois", Std(CEventWidget::typeText(202)));
    CEventWidget widget;
    CEvent removal = Event(CEvent::RemoveLaps, 2);
    removal.competitorNumber = CString("7");
    widget.setEvent(removal);
    // The description is put together from pieces translated one by one: the type, then "lap(s)"
    // behind the amount.
    EXPECT_EQ("Kierroksia pois: #7, 2 kierros(ta)", Std(widget.eventText()));
    widget.setEvent(Passing(55, 1, 7, 3));
    EXPECT_EQ("AL 3: Transponder 55", Std(widget.eventText()));
    // Other contexts are not ours.
    QCoreApplication::removeTranslator(&translator);
    // The texts are looked up at each call and not kept, so removing the translator brings the
    // source text back at once.
    EXPECT_EQ("Remove lap(s)", Std(CEventWidget::typeText(202)));
}

TEST_F(EventWidgetTest, LocationTextsByDecoderLocation)
{
    struct Case
    {
        unsigned location;
        // Used only at location 7, where timeline 0 is the main line and has no text: {7, 12}
        // gives "TL 12", while {1, 2} gives nothing.
        unsigned timeline;
        // Used only at location 8, where it follows "PRE", even when it is 0.
        unsigned grid;
        const char* text;
    } cases[] = {
        {4, 0, 0, "IN"},   {5, 0, 0, "OUT"},    {6, 0, 0, "REG"},   {7, 0, 0, ""},
        {7, 1, 0, "TL 1"}, {7, 12, 0, "TL 12"}, {8, 0, 3, "PRE 3"}, {8, 0, 0, "PRE 0"},
        {1, 2, 0, ""},     {9, 0, 0, ""},       {0, 0, 0, ""},
    };
    for (const Case& c : cases)
    {
        CEvent event = Passing(1, 1, c.location, c.timeline);
        // The grid position belongs to the passing and not to the decoder data, so the helper does
        // not set it.
        event.passing.preparedPosition = c.grid;
        EXPECT_EQ(c.text, Std(CEventWidget::locationText(event))) << c.location << "/" << c.timeline;
    }
}

TEST_F(EventWidgetTest, DescriptionsAndColoursOfEvents)
{
    struct Case
    {
        const char* what;
        CEvent event;
        const char* text;
        // The numbers are Qt's global colours: 2 is black, 3 white, 5 gray, 6 light gray, 7 red,
        // 14 dark green, 17 dark magenta and 18 dark yellow.
        int colour; // the display class plus 2
    };
    // Takes the event by value, changes the copy and returns it, so a case can be written in one
    // expression of the table.
    auto with = [](CEvent event, std::function<void(CEvent&)> change)
    {
        change(event);
        return event;
    };
    // The value's meaning follows the type: laps, lap number, positions, seconds or milliseconds.
    // For a best lap time, 83456 is 1 min 23 s 456, shown as 01:23:456; 3723456 passes the hour
    // and gets a further field, 01:02:03:456. A value or flag post of 0 and a hit count of 0 or 1
    // add nothing.
    const Case cases[] = {
        {"passing on the line: no head, so no colon", Passing(4711, 3, 7, 0), "Transponder 4711, (hc=3)", 3},
        {"passing at timeline 2", Passing(4711, 3, 7, 2), "TL 2: Transponder 4711, (hc=3)", 3},
        {"one hit is not shown", Passing(4711, 1, 7, 2), "TL 2: Transponder 4711", 3},
        {"pit in", Passing(12, 2, 4, 0), "IN: Transponder 12, (hc=2)", 7},
        {"pit out", Passing(12, 0, 5, 0), "OUT: Transponder 12", 14},
        {"registration", Passing(12, 0, 6, 0), "REG: Transponder 12", 2},
        {"grid entry with its competitor",
         with(Passing(12, 0, 8, 0),
              [](CEvent& e)
              {
                  // The position gives the head "PRE 4", and a known competitor takes the place of
                  // the transponder in the text.
                  e.passing.preparedPosition = 4;
                  e.competitor = Driver("12", "Anna", "Berg");
              }),
         "PRE 4: #12, Anna Berg", 3},
        {"competitor without a number",
         with(Passing(12, 0, 7, 0), [](CEvent& e) { e.competitor = Driver("", "Anna", "Berg"); }),
         "#Anna Berg", 3},
        {"the record wins over the typed number",
         with(Passing(12, 0, 7, 1),
              [](CEvent& e)
              {
                  // Both numbers are set on purpose: 12 from the record must be shown and the
                  // typed 99 must not.
                  e.competitor = Driver("12", "Anna", "Berg");
                  e.competitorNumber = CString("99");
              }),
         "TL 1: #12, Anna Berg", 3},
        {"a passing with a note is marked",
         with(Passing(12, 0, 7, 0), [](CEvent& e) { e.note = CString("checked"); }),
         "Transponder 12, checked", 7},
        {"remove 2 laps",
         with(Event(CEvent::RemoveLaps, 2), [](CEvent& e) { e.competitorNumber = CString("7"); }),
         "Remove lap(s): #7, 2 lap(s)", 6},
        {"remove no lap",
         with(Event(CEvent::RemoveLaps, 0), [](CEvent& e) { e.competitorNumber = CString("7"); }),
         "Remove lap(s): #7", 6},
        {"add laps", Event(CEvent::AddLaps, 1), "Add lap(s), 1 lap(s)", 6},
        {"loop text twice",
         with(Event(CEvent::Loop),
              [](CEvent& e)
              {
                  // The note serves twice for a loop, as its description and again as the note at
                  // the end, as it does for any event.
                  e.decoderInfo.loopId = 3;
                  e.note = CString("Bridge");
              }),
         "Loop, ID=3,Description=Bridge, Bridge", 3},
        {"flag post", with(Event(CEvent::FlagYellow), [](CEvent& e) { e.flagPost = 5; }),
         "Flag; Yellow, FP=5", 5},
        {"time penalty",
         with(Event(CEvent::TimePenalty, 10), [](CEvent& e) { e.competitorNumber = CString("22"); }),
         "Time penalty: #22, 10 sec", 6},
        {"position penalty",
         with(Event(CEvent::PositionPenalty, 3), [](CEvent& e) { e.competitorNumber = CString("4"); }),
         "Penalty: #4, +3 position(s)", 3},
        {"black flag by transponder",
         with(Event(CEvent::FlagBlack), [](CEvent& e) { e.passing.transponder = 808; }),
         "Flag; Black: Transponder 808", 5},
        {"lap count update", Event(CEvent::UpdateLapCount, 5), "Update lap count, lap 5", 6},
        {"best lap update", Event(CEvent::UpdateBestLap, 4), "Update best lap, lap 4", 6},
        {"best lap time", Event(CEvent::UpdateBestLapTime, 83456), "Update best lap time, 01:23:456", 6},
        {"best lap time past an hour", Event(CEvent::UpdateBestLapTime, 3723456),
         "Update best lap time, 01:02:03:456", 6},
        {"an amount of any other type is seconds", Event(CEvent::FlagWarning, 7), "Flag; Warning, 7 sec", 5},
        {"a notification's seconds are a time penalty",
         with(Event(CEvent::Notification, 10), [](CEvent& e) { e.competitorNumber = CString("13"); }),
         "Notification: #13, 10 sec penalty", 5},
        {"a type without text, a typed number: no colon",
         with(Event(CEvent::CompetitorLookup), [](CEvent& e) { e.competitorNumber = CString("5"); }), "#5",
         3},
        {"start", Event(CEvent::RunStart), "START", 2},
        {"undo autostop", Event(CEvent::RunUndoAutoStop), "UNDO AUTOSTOP", 3},
        {"lights green", Event(CEvent::LightsGreen), "Lights; Green", 14},
        {"lights orange", Event(CEvent::LightsOrangeBlinking), "Lights; Orange blinking", 18},
        {"an edited time, whatever the type",
         with(Event(CEvent::LightsGreen), [](CEvent& e) { e.time += 1500; }), "Lights; Green", 17},
        {"an edited passing", with(Passing(9, 0, 5, 0), [](CEvent& e) { e.time -= 1; }), "OUT: Transponder 9",
         17},
        {"everything at once",
         with(Event(CEvent::AddLaps, 2),
              [](CEvent& e)
              {
                  // Fixes the order of the parts: type and flag post, a colon, competitor, amount,
                  // hit count, note. The transponder 31 is left out because the competitor is
                  // known.
                  e.flagPost = 2;
                  e.competitor = Driver("31", "Ola", "Nordmann");
                  e.passing = CPassing(31, 0, 4);
                  e.note = CString("by the steward");
              }),
         "Add lap(s), FP=2: #31, Ola Nordmann, 2 lap(s), (hc=4), by the steward", 6},
    };
    // One widget serves all cases in turn, so a part left over from the event before would show in
    // the next text.
    CEventWidget widget;
    for (const Case& c : cases)
    {
        // setValue returns the colour for the row, so the one call checks the colour and loads the
        // event for the two texts below.
        EXPECT_EQ(c.colour, widget.setValue(0, EventCell(c.event))) << c.what;
        EXPECT_EQ(c.text, Std(widget.text())) << c.what;
        EXPECT_EQ(c.text, Std(widget.eventText())) << c.what;
    }
}

TEST_F(EventWidgetTest, TotalTimeIsALocalTimeOfDay)
{
    const unsigned long long when = 1700000123456ULL;
    CEventWidget widget;
    widget.setEvent(Event(CEvent::UpdateTotalTime, when));
    // The expected text is made with Qt in the local zone, so the test holds in any time zone; a
    // fixed text would not.
    const QString expected =
        QDateTime::fromMSecsSinceEpoch(qint64(when)).toString(QStringLiteral("hh:mm:ss:zzz"));
    EXPECT_EQ("Update total time, " + expected.toStdString(), Std(widget.eventText()));
}

TEST_F(EventWidgetTest, DamagedOrEmptyCellsGiveAnEmptyText)
{
    // The capture is set up before the widget, so it holds every line written while the cells are
    // read.
    CLogCapture log;
    CEventWidget widget;
    CColumn empty("Event", "event", CVariant::widget1);
    // An empty cell is normal and not damage: it gives plain white (3), no text and no complaint
    // in the log.
    EXPECT_EQ(3, widget.setValue(0, empty));
    EXPECT_EQ("", Std(widget.text()));
    EXPECT_FALSE(log.Contains("CRC verification failed"));

    CByteArray bytes = Event(CEvent::RunStart).toByteArray();
    // XOR with a mask other than 0 changes the byte whatever its value, so the check has to fail.
    bytes.data[bytes.count - 1] ^= 0x55;
    CColumn damaged("Event", "event", CVariant::widget1);
    damaged.SetValue(CVariant(bytes));
    // The returned colour is not checked here; the test asks for the line in the log.
    widget.setValue(0, damaged);
    EXPECT_TRUE(log.Contains("CEvent CRC verification failed?"));
}

TEST_F(EventWidgetTest, ValueIsTheStreamFormOfTheHeldEvent)
{
    CEvent penalty = Event(CEvent::TimePenalty, 10);
    penalty.competitorNumber = CString("22");
    penalty.passing.transponder = 2200;
    CEventWidget widget;
    // The row number 3 has no effect on the value read back.
    widget.setValue(3, EventCell(penalty));
    const CVariant value = widget.value();
    // The cell came in as widget1, but the value goes out as a plain byte array.
    EXPECT_EQ(unsigned(CVariant::bytearray), value.GetType());
    const CByteArray expected = penalty.toByteArray();
    const CByteArray bytes = value.toByteArray();
    // The sizes are asserted first, since memcmp would otherwise read past the shorter array.
    ASSERT_EQ(expected.count, bytes.count);
    EXPECT_EQ(0, memcmp(expected.data, bytes.data, bytes.count));
}

TEST_F(EventWidgetTest, FormattersAndPrototypesBuildNoEditor)
{
    QWidget parent;
    // The inner widgets are built only with a parent and the flag set to true. This one lacks the
    // flag, the next one the parent.
    CEventWidget formatter(&parent, false);
    CEventWidget orphan(nullptr, true);
    EXPECT_EQ(nullptr, formatter.layout());
    EXPECT_EQ(nullptr, orphan.layout());
    EXPECT_EQ(nullptr, formatter.findChild<QComboBox*>());
    EXPECT_EQ(nullptr, formatter.createWidget(&parent));
    // The editor has a Qt parent and a unique_ptr. It is declared after the parent and so
    // destroyed first, and it takes itself out of the parent's children; it is not deleted twice.
    std::unique_ptr<CWidgetFactory> editor(formatter.createEditor(&parent));
    ASSERT_NE(nullptr, qobject_cast<CEventWidget*>(editor.get()));
    EXPECT_EQ(&parent, editor->parentWidget());
    EXPECT_NE(nullptr, editor->findChild<QComboBox*>());
}

TEST_F(EventWidgetTest, EditorLayoutAndTypeChoices)
{
    QWidget parent;
    CEventWidget editor(&parent, true);
    QGridLayout* grid = qobject_cast<QGridLayout*>(editor.layout());
    ASSERT_NE(nullptr, grid);
    EXPECT_EQ(0, grid->spacing());
    // Without margins and spacing the editor fits into a table cell.
    EXPECT_EQ(QMargins(0, 0, 0, 0), grid->contentsMargins());
    EXPECT_EQ(QSizePolicy::Preferred, editor.sizePolicy().horizontalPolicy());
    EXPECT_EQ(QSizePolicy::Preferred, editor.sizePolicy().verticalPolicy());
    // The inner widgets are found by object name, so these names are part of what the tests rely
    // on.
    QComboBox* types = editor.findChild<QComboBox*>(QStringLiteral("eventType"));
    QLineEdit* number = editor.findChild<QLineEdit*>(QStringLiteral("eventNumber"));
    QLineEdit* value = editor.findChild<QLineEdit*>(QStringLiteral("eventValue"));
    QLabel* hash = editor.findChild<QLabel*>(QStringLiteral("numberLabel"));
    QLabel* sec = editor.findChild<QLabel*>(QStringLiteral("secondsLabel"));
    // All five are used below without a further check, so a missing one has to end the test here.
    ASSERT_TRUE(types && number && value && hash && sec);
    EXPECT_EQ(types, grid->itemAtPosition(0, 0)->widget());
    EXPECT_EQ(hash, grid->itemAtPosition(0, 1)->widget());
    EXPECT_EQ(number, grid->itemAtPosition(0, 2)->widget());
    EXPECT_EQ(value, grid->itemAtPosition(0, 3)->widget());
    EXPECT_EQ(sec, grid->itemAtPosition(0, 4)->widget());
    EXPECT_EQ("#", hash->text().toStdString());
    EXPECT_EQ("sec", sec->text().toStdString());

    // The order is the one the operator sees and does not follow the codes: 206 stands before 100,
    // and 113 to 115 before 101.
    const int order[] = {10,  11,  12,  15,  50,  200, 201, 202, 204, 206, 100, 113, 114,
                         115, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 116,
                         117, 118, 119, 120, 121, 122, 123, 124, 300, 301, 302, 303, 304,
                         305, 306, 307, 308, 309, 310, 400, 401, 402, 403, 404, 405, 406};
    ASSERT_EQ(52, types->count());
    for (int k = 0; k < 52; ++k)
    {
        // The code travels as the item's data, so an entry is found by its code and not by its
        // place or its translated text.
        EXPECT_EQ(order[k], types->itemData(k).toInt()) << k;
        EXPECT_EQ(Std(CEventWidget::typeText(order[k])), types->itemText(k).toStdString()) << k;
    }
    // These types have a text for the tables but no entry in the box.
    for (int shownOnly : {13, 112, 205, 311, 407, 600, 601, 602, 603, 604})
        EXPECT_EQ(-1, types->findData(shownOnly)) << shownOnly;
    // findText compares the whole text by default, so entries such as "Penalty; 3 sec" do not
    // count as "Penalty".
    EXPECT_EQ(-1, types->findText(QStringLiteral("Loop")));
    EXPECT_EQ(-1, types->findText(QStringLiteral("Penalty")));
}

TEST_F(EventWidgetTest, EditorsShownByType)
{
    struct Case
    {
        CEvent::Type type;
        // Whether the box has an entry for the type. This is independent of the fields:
        // RemoveCompetitor has no entry and still shows its number.
        bool choosable;
        // Stands for the number field together with its "#" label; the value field and "sec" go
        // together in the same way.
        bool number;
        bool value;
    } cases[] = {
        {CEvent::Passing, true, false, false},
        {CEvent::FlagSlow, true, false, false},
        {CEvent::FlagBlack, true, true, false},
        {CEvent::Notification, true, true, false},
        {CEvent::ClearPenalties, true, true, false},
        {CEvent::RemoveCompetitor, false, true, false},
        {CEvent::TimePenalty, true, true, true},
        {CEvent::PositionPenalty, false, false, false},
        {CEvent::ClearPreviousPenalty, true, false, false},
        {CEvent::LightsRed, true, false, false},
    };
    QWidget parent;
    // One editor takes all the cases, so each one also checks that the fields shown for the type
    // before are hidden again.
    CEventWidget editor(&parent, true);
    QComboBox* types = editor.findChild<QComboBox*>(QStringLiteral("eventType"));
    QLineEdit* number = editor.findChild<QLineEdit*>(QStringLiteral("eventNumber"));
    QLineEdit* value = editor.findChild<QLineEdit*>(QStringLiteral("eventValue"));
    QLabel* hash = editor.findChild<QLabel*>(QStringLiteral("numberLabel"));
    QLabel* sec = editor.findChild<QLabel*>(QStringLiteral("secondsLabel"));
    for (const Case& c : cases)
    {
        CEvent event = Event(c.type, 30);
        event.competitorNumber = CString("17");
        editor.setValue(0, EventCell(event));
        // A type without an entry leaves the box without a selection, and its current text is then
        // empty.
        EXPECT_EQ(c.choosable ? Std(CEventWidget::typeText(c.type)) : std::string(),
                  types->currentText().toStdString())
            << c.type;
        // The parent is never shown, so isVisible would be false for everything. isVisibleTo asks
        // whether the field would appear if the editor did.
        EXPECT_EQ(c.number, number->isVisibleTo(&editor)) << c.type;
        EXPECT_EQ(c.number, hash->isVisibleTo(&editor)) << c.type;
        EXPECT_EQ(c.value, value->isVisibleTo(&editor)) << c.type;
        EXPECT_EQ(c.value, sec->isVisibleTo(&editor)) << c.type;
        if (c.number)
        {
            // Only the first four characters are compared, as the mask may go on after the digits.
            EXPECT_EQ("9999", number->inputMask().left(4).toStdString()) << c.type;
            EXPECT_EQ("17", number->text().toStdString()) << c.type;
            EXPECT_EQ(Qt::AlignCenter, number->alignment()) << c.type;
        }
        if (c.value)
        {
            EXPECT_EQ("9999", value->inputMask().left(4).toStdString());
            EXPECT_EQ("30", value->text().toStdString());
        }
        // Filling is not an edit: the event stays as given.
        EXPECT_EQ(30u, ReadBack(editor.value()).value) << c.type;
    }
    // A type that cannot be chosen selects no entry and is kept.
    editor.setValue(0, EventCell(Event(CEvent::Loop)));
    EXPECT_EQ(-1, types->currentIndex());
    // With no entry selected there is no code to take over, so an update must leave the type of
    // the held event alone.
    editor.DataChanged();
    EXPECT_EQ(CEvent::Loop, ReadBack(editor.value()).type);
}

TEST_F(EventWidgetTest, EditsWriteIntoTheHeldEvent)
{
    QWidget parent;
    CEventWidget editor(&parent, true);
    QComboBox* types = editor.findChild<QComboBox*>(QStringLiteral("eventType"));
    QLineEdit* number = editor.findChild<QLineEdit*>(QStringLiteral("eventNumber"));
    QLineEdit* value = editor.findChild<QLineEdit*>(QStringLiteral("eventValue"));
    CEvent penalty = Event(CEvent::TimePenalty, 10);
    penalty.competitorNumber = CString("22");
    // The transponder and the note have no field in the editor. They are set to show that an edit
    // does not drop them.
    penalty.passing.transponder = 2200;
    penalty.note = CString("jump start");
    editor.setValue(0, EventCell(penalty));

    // setText emits textChanged, and the new text is in the held event at once, with no commit
    // step.
    value->setText(QStringLiteral("30"));
    number->setText(QStringLiteral("23"));
    CEvent edited = ReadBack(editor.value());
    EXPECT_EQ(CEvent::TimePenalty, edited.type);
    EXPECT_EQ(30u, edited.value);
    EXPECT_EQ("23", Std(edited.competitorNumber));
    EXPECT_EQ(2200u, edited.passing.transponder);
    EXPECT_EQ("jump start", Std(edited.note));
    EXPECT_EQ(kTime, edited.time);

    // Choosing 206 hides the value field, but the 30 typed before stays in the event.
    types->setCurrentIndex(types->findData(206));
    edited = ReadBack(editor.value());
    EXPECT_EQ(CEvent::ClearPreviousPenalty, edited.type);
    EXPECT_EQ(30u, edited.value);

    // Not a number reads as 0.
    value->setInputMask(QString());
    value->setText(QStringLiteral("ten"));
    EXPECT_EQ(0u, ReadBack(editor.value()).value);
    value->setText(QStringLiteral("-5"));
    // The text is read as a signed number and then stored unsigned, so -5 becomes
    // 18446744073709551611.
    EXPECT_EQ(static_cast<unsigned long long>(-5LL), ReadBack(editor.value()).value);
}

TEST_F(EventWidgetTest, ChangingThePassingsTypeKeepsItsNumberAndAmount)
{
    QWidget parent;
    CEventWidget editor(&parent, true);
    QComboBox* types = editor.findChild<QComboBox*>(QStringLiteral("eventType"));
    CEvent passing = Passing(4711, 2, 7, 0);
    // Neither "A12" nor the value 5000000000 would pass a mask of four digits. Both survive only
    // if the hidden fields are not read back into the event.
    passing.competitorNumber = CString("A12");
    passing.value = 5000000000ULL;
    editor.setValue(0, EventCell(passing));
    // Code 15 is the type Ignored, chosen the way the operator would, through the box.
    types->setCurrentIndex(types->findData(15));
    const CEvent edited = ReadBack(editor.value());
    EXPECT_EQ(CEvent::Ignored, edited.type);
    EXPECT_EQ("A12", Std(edited.competitorNumber));
    EXPECT_EQ(5000000000ULL, edited.value);
}

TEST_F(EventWidgetTest, ChangesBeforeTheFirstValueAreIgnored)
{
    QWidget parent;
    CEventWidget editor(&parent, true);
    // The bytes of the untouched editor are the measure: it holds an event of type None before any
    // value is set.
    const CByteArray before = editor.value().toByteArray();
    QComboBox* types = editor.findChild<QComboBox*>(QStringLiteral("eventType"));
    types->setCurrentIndex(types->findData(401));
    editor.findChild<QLineEdit*>(QStringLiteral("eventNumber"))->setText(QStringLiteral("8"));
    // The update is also called directly, so the test does not depend on which signals the two
    // changes above sent.
    editor.DataChanged();
    const CByteArray after = editor.value().toByteArray();
    ASSERT_EQ(before.count, after.count);
    EXPECT_EQ(0, memcmp(before.data, after.data, after.count));
    EXPECT_EQ(CEvent::None, ReadBack(editor.value()).type);
}

TEST_F(EventWidgetTest, TableEditorShowsDescriptionsAndRowColours)
{
    CRow columns;
    columns.Append(CString("Time"), CString("datetime"), CVariant::number);
    // The type widget1 is what hands the column to the widget factory; the time column stays an
    // ordinary number.
    columns.Append(CString("Event"), CString("event"), CVariant::widget1);
    CRows rows(columns);
    const CEvent events[] = {Passing(4711, 3, 7, 2), Passing(4711, 1, 4, 0), Event(CEvent::LightsOrange),
                             Event(CEvent::RunStart)};
    for (const CEvent& event : events)
    {
        CRow row;
        row["datetime"] = CVariant(static_cast<long long>(event.time));
        row["event"] = EventCell(event).GetValue();
        rows.Append(row);
    }
    // The table editor is given a pointer to the prototype, which is therefore declared first and
    // destroyed last.
    CEventWidget prototype;
    CTableEditor editor;
    editor.SetColumns(columns);
    editor.SetWidgetFactory(&prototype);
    editor.SetData(rows);
    // The texts are read from the model, as the view itself would do, so no window has to be
    // shown.
    QAbstractItemModel* model = editor.GetTableView()->model();
    ASSERT_EQ(4, model->rowCount());
    EXPECT_EQ("TL 2: Transponder 4711, (hc=3)", model->data(model->index(0, 1)).toString().toStdString());
    EXPECT_EQ("IN: Transponder 4711", model->data(model->index(1, 1)).toString().toStdString());
    EXPECT_EQ("Lights; Orange", model->data(model->index(2, 1)).toString().toStdString());
    EXPECT_EQ("START", model->data(model->index(3, 1)).toString().toStdString());
    // The returned number is a Qt global colour: white (3) leaves the row plain.
    EXPECT_FALSE(model->data(model->index(0, 0), Qt::BackgroundRole).isValid());
    // For rows 1 to 3: pit in is 7, red; orange lights are 18, dark yellow; the start is 2, black.
    const Qt::GlobalColor tinted[] = {Qt::red, Qt::darkYellow, Qt::black};
    for (int row = 1; row < 4; ++row)
    {
        // The table lightens the tint with an alpha of 224, so the expected colour needs it too.
        // The loop begins at row 1, hence row - 1.
        QColor colour(tinted[row - 1]);
        colour.setAlpha(224);
        EXPECT_EQ(colour, model->data(model->index(row, 0), Qt::BackgroundRole).value<QBrush>().color())
            << row;
    }
}

TEST_F(EventWidgetTest, RowFormEditsTheEventCell)
{
    CRow row;
    row.Append(CString("Event"), CString("event"), CVariant::widget1);
    CEvent penalty = Event(CEvent::TimePenalty, 10);
    penalty.competitorNumber = CString("22");
    // The value goes into the cell directly, so the row keeps the column's name and type from
    // Append.
    row.GetValue(0) = EventCell(penalty).GetValue();
    CEventWidget prototype;
    CFormEditor form(nullptr);
    form.SetWidgetFactory(&prototype);
    QWidget* first = nullptr;
    form.SetRow(row, CComboItems(), first);
    // The form has a single column, so the one event widget inside it is the field made from the
    // prototype.
    CEventWidget* field = form.findChild<CEventWidget*>();
    ASSERT_NE(nullptr, field);
    field->findChild<QLineEdit*>(QStringLiteral("eventValue"))->setText(QStringLiteral("45"));
    // The row is asked for right after the text was set, so the form must collect the current
    // value of its field by itself.
    const CEvent edited = ReadBack(form.GetRow().GetValue(0));
    EXPECT_EQ(CEvent::TimePenalty, edited.type);
    EXPECT_EQ(45u, edited.value);
    // The number was not touched, so it has to come back as it went in.
    EXPECT_EQ("22", Std(edited.competitorNumber));
}
