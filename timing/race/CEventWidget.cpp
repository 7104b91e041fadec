/*
 * Turns a stored race event into a line of text and, in an editor, into a row of edits that can
 * change it. The event is held as an object: setValue reads it from a cell's bytes, keeps its text
 * and fills the edits, refresh copies the edits back into it, and value writes it out as bytes
 * again. The edits reach the result only through refresh, so it has to run before value. Display
 * code without a cell can use the static text helpers, or setEvent followed by eventText.
 */
#include "timing/race/CEventWidget.h"

#include "common/base/CByteArray.h"
#include "common/base/CDateTime.h"
#include "common/base/CStream.h"
#include "common/widgets/QtConvert.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

namespace
{

// One row of the lookup from an event code to its English text. The text stays untranslated here
// and is translated at each lookup.
struct STypeText
{
    int type;
    const char* text;
};

// Kept for the translator under the widget's name; every view of the program shows these.
const STypeText kTypeTexts[] = {
    {10, QT_TRANSLATE_NOOP("CEventWidget", "Time")},
    {11, QT_TRANSLATE_NOOP("CEventWidget", "Passing")},
    {12, QT_TRANSLATE_NOOP("CEventWidget", "Competitor data")},
    {13, QT_TRANSLATE_NOOP("CEventWidget", "Loop")},
    {15, QT_TRANSLATE_NOOP("CEventWidget", "Ignored")},
    {50, QT_TRANSLATE_NOOP("CEventWidget", "Request passing events")},
    {100, QT_TRANSLATE_NOOP("CEventWidget", "Flag; Clear")},
    {101, QT_TRANSLATE_NOOP("CEventWidget", "Flag; Blue")},
    {102, QT_TRANSLATE_NOOP("CEventWidget", "Flag; White")},
    {103, QT_TRANSLATE_NOOP("CEventWidget", "Flag; To pit")},
    {104, QT_TRANSLATE_NOOP("CEventWidget", "Flag; Checkered")},
    {105, QT_TRANSLATE_NOOP("CEventWidget", "Flag; Slipery track")},
    {106, QT_TRANSLATE_NOOP("CEventWidget", "Flag; Yellow")},
    {107, QT_TRANSLATE_NOOP("CEventWidget", "Flag; Red")},
    {108, QT_TRANSLATE_NOOP("CEventWidget", "Flag; Green")},
    {109, QT_TRANSLATE_NOOP("CEventWidget", "Flag; Start")},
    {110, QT_TRANSLATE_NOOP("CEventWidget", "Flag; Wrong start")},
    {111, QT_TRANSLATE_NOOP("CEventWidget", "Flag; SLOW")},
    {112, QT_TRANSLATE_NOOP("CEventWidget", "Flag: Double yellow")},
    {113, QT_TRANSLATE_NOOP("CEventWidget", "Flag; Black")},
    {114, QT_TRANSLATE_NOOP("CEventWidget", "Flag; Warning")},
    {115, QT_TRANSLATE_NOOP("CEventWidget", "Flag; Technical")},
    {116, QT_TRANSLATE_NOOP("CEventWidget", "Penalty; 3 sec")},
    {117, QT_TRANSLATE_NOOP("CEventWidget", "Penalty; 5 sec")},
    {118, QT_TRANSLATE_NOOP("CEventWidget", "Penalty; 10 sec")},
    {119, QT_TRANSLATE_NOOP("CEventWidget", "Penalty; 30 sec")},
    {120, QT_TRANSLATE_NOOP("CEventWidget", "Notification")},
    {121, QT_TRANSLATE_NOOP("CEventWidget", "Did not start")},
    {122, QT_TRANSLATE_NOOP("CEventWidget", "Did not qualify")},
    {123, QT_TRANSLATE_NOOP("CEventWidget", "Did not finish")},
    {124, QT_TRANSLATE_NOOP("CEventWidget", "Flag; Black (removable)")},
    {200, QT_TRANSLATE_NOOP("CEventWidget", "Clear penalties")},
    {201, QT_TRANSLATE_NOOP("CEventWidget", "Add lap(s)")},
    {202, QT_TRANSLATE_NOOP("CEventWidget", "Remove lap(s)")},
    {203, QT_TRANSLATE_NOOP("CEventWidget", "Remove competitor")},
    {204, QT_TRANSLATE_NOOP("CEventWidget", "Time penalty")},
    {205, QT_TRANSLATE_NOOP("CEventWidget", "Penalty")},
    {206, QT_TRANSLATE_NOOP("CEventWidget", "Clear previous penalty")},
    {300, QT_TRANSLATE_NOOP("CEventWidget", "Lights; Off")},
    {301, QT_TRANSLATE_NOOP("CEventWidget", "Lights; Red")},
    {302, QT_TRANSLATE_NOOP("CEventWidget", "Lights; Red blinking")},
    {303, QT_TRANSLATE_NOOP("CEventWidget", "Lights; Red with yellow")},
    {304, QT_TRANSLATE_NOOP("CEventWidget", "Lights; Autostart")},
    {305, QT_TRANSLATE_NOOP("CEventWidget", "Lights; Green")},
    {306, QT_TRANSLATE_NOOP("CEventWidget", "Lights; Green blinking")},
    {307, QT_TRANSLATE_NOOP("CEventWidget", "Lights; Yellow")},
    {308, QT_TRANSLATE_NOOP("CEventWidget", "Lights; Yellow blinking")},
    {309, QT_TRANSLATE_NOOP("CEventWidget", "Lights; Orange")},
    {310, QT_TRANSLATE_NOOP("CEventWidget", "Lights; Orange blinking")},
    {311, QT_TRANSLATE_NOOP("CEventWidget", "Lights; Black")},
    {400, QT_TRANSLATE_NOOP("CEventWidget", "START")},
    {401, QT_TRANSLATE_NOOP("CEventWidget", "STOP")},
    {402, QT_TRANSLATE_NOOP("CEventWidget", "PAUSE")},
    {403, QT_TRANSLATE_NOOP("CEventWidget", "PREPARED")},
    {404, QT_TRANSLATE_NOOP("CEventWidget", "UNDO START")},
    {405, QT_TRANSLATE_NOOP("CEventWidget", "AUTOSTOP")},
    {406, QT_TRANSLATE_NOOP("CEventWidget", "UNDO AUTOSTOP")},
    {407, QT_TRANSLATE_NOOP("CEventWidget", "TIME ENDED")},
    {600, QT_TRANSLATE_NOOP("CEventWidget", "UPDATE SCOREBOARD")},
    {601, QT_TRANSLATE_NOOP("CEventWidget", "Update lap count")},
    {602, QT_TRANSLATE_NOOP("CEventWidget", "Update total time")},
    {603, QT_TRANSLATE_NOOP("CEventWidget", "Update best lap")},
    {604, QT_TRANSLATE_NOOP("CEventWidget", "Update best lap time")},
};

// Translates at the time of the call, so the result follows the translators installed then. The
// context must stay the one used in the table's markers, or no translation is found and the
// English text comes back.
CString Translated(const char* text)
{
    return toCString(QCoreApplication::translate("CEventWidget", text));
}

// The amount as the operator typed it: edits keep a signed 32-bit number widened to 64 bits.
long long Amount(unsigned long long value)
{
    // A stored 18446744073709551611, which is 2^64 - 5, comes back as -5.
    return static_cast<long long>(value);
}

} // namespace

// The order here is the order of the type box, and refresh uses the box's index directly as an
// index into this array: index 3 gives code 15. Codes that have a text but are not listed, such as
// 13 or 407, can be displayed but not chosen.
const int CEventWidget::kChoosableTypes[] = {
    10,  11,  12,  15,  50,  200, 201, 202, 204, 206, 100, 113, 114, 115, 101, 102, 103, 104,
    105, 106, 107, 108, 109, 110, 111, 116, 117, 118, 119, 120, 121, 122, 123, 124, 300, 301,
    302, 303, 304, 305, 306, 307, 308, 309, 310, 400, 401, 402, 403, 404, 405, 406,
};
// refresh checks the box's index against this count before it reads the array, so the two must
// change together.
static_assert(sizeof(CEventWidget::kChoosableTypes) / sizeof(int) == CEventWidget::kChoosableTypeCount,
              "one type box entry per choosable code");

// Editing needs a parent: without one the widget is not editable, whatever was asked for. It then
// only holds an event and its text, and all the child pointers stay null.
CEventWidget::CEventWidget(QWidget* parent, bool editable_)
    : CWidgetFactory(parent), grid(nullptr), spareLabel(nullptr), numberLabel(nullptr), secondsLabel(nullptr),
      typeBox(nullptr), numberEdit(nullptr), valueEdit(nullptr), editable(editable_ && parent != nullptr),
      ready(false), numberShown(false), valueShown(false)
{
    // Whatever touches the edits later must test editable first, as setValue and refresh do.
    if (!editable)
        return;
    grid = new QGridLayout(this);
    grid->setSpacing(0);
    grid->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    spareLabel = new QLabel(this);
    spareLabel->hide();
    numberLabel = new QLabel(QStringLiteral("#"), this);
    numberLabel->setObjectName(QStringLiteral("numberLabel"));
    secondsLabel = new QLabel(QCoreApplication::translate("CEventWidget", "sec"), this);
    secondsLabel->setObjectName(QStringLiteral("secondsLabel"));
    typeBox = new QComboBox(this);
    typeBox->setObjectName(QStringLiteral("eventType"));
    // Each entry also carries its code as item data, but fillEditors finds entries by text and
    // refresh by position.
    for (int code : kChoosableTypes)
        typeBox->addItem(toQString(typeText(code)), code);
    numberEdit = new QLineEdit(this);
    numberEdit->setObjectName(QStringLiteral("eventNumber"));
    valueEdit = new QLineEdit(this);
    valueEdit->setObjectName(QStringLiteral("eventValue"));
    grid->addWidget(typeBox, 0, 0);
    grid->addWidget(numberLabel, 0, 1);
    grid->addWidget(numberEdit, 0, 2);
    grid->addWidget(valueEdit, 0, 3);
    grid->addWidget(secondsLabel, 0, 4);
    // Connected after the box is filled, because adding the first entry already changes the
    // current index and would raise DataChanged.
    connect(typeBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &CWidgetFactory::DataChanged);
    connect(numberEdit, &QLineEdit::textChanged, this, &CWidgetFactory::DataChanged);
    connect(valueEdit, &QLineEdit::textChanged, this, &CWidgetFactory::DataChanged);
}

CEventWidget::~CEventWidget() {}

// Makes no widget; the one for editing comes from createEditor.
CWidgetFactory* CEventWidget::createWidget(QWidget*)
{
    return nullptr;
}

CWidgetFactory* CEventWidget::createEditor(QWidget* parent)
{
    return new CEventWidget(parent, true);
}

// Replaces the held event with the one in the cell. The text is built before the edits are filled
// and depends only on the event, not on them.
int CEventWidget::setValue(int, const CColumn& cell)
{
    const CByteArray bytes = cell.GetValue().toByteArray();
    CStream stream(bytes, 0);
    // A cell without bytes is an empty event; a damaged one is logged by Read and shown as read.
    held.Read(stream);
    heldValue = CVariant(eventText());
    if (editable)
    {
        // Filling the edits raises DataChanged for each one that changes. While ready is false
        // refresh returns at once, so half-filled edits cannot be copied over the event just read.
        ready = false;
        fillEditors();
        ready = true;
    }
    return held.GetDisplayClass() + 2;
}

CVariant CEventWidget::value()
{
    // Writes the held event, not the edits: what was typed is included once refresh has run.
    return CVariant(held.toByteArray());
}

// Returns the line built by the last setValue; refresh and setEvent do not rebuild it.
CString CEventWidget::text()
{
    return heldValue.toString(CString());
}

// Copies the edits into the held event. Fields without an edit, such as the note or the
// transponder, keep what setValue read.
void CEventWidget::refresh()
{
    if (!ready || !editable)
        return;
    const int at = typeBox->currentIndex();
    // No entry is current for a type that cannot be chosen: it stays.
    if (at >= 0 && at < kChoosableTypeCount)
        held.type = static_cast<CEvent::Type>(kChoosableTypes[at]);
    // A hidden edit was never filled: the event keeps its own number and amount.
    if (numberShown)
        held.competitorNumber = toCString(numberEdit->text());
    if (valueShown)
    {
        // Empty text or text that is not a number gives 0, and eventText then prints no amount.
        bool isNumber = false;
        const int amount = valueEdit->text().toInt(&isNumber);
        held.value = static_cast<unsigned long long>(static_cast<long long>(isNumber ? amount : 0));
    }
}

void CEventWidget::showDetails() {}

// An unknown code gives an empty string. The texts of the choosable codes must differ from each
// other in every translation, because fillEditors finds the type's entry by its text and takes the
// first match.
CString CEventWidget::typeText(int type)
{
    for (const STypeText& entry : kTypeTexts)
        if (entry.type == type)
            return Translated(entry.text);
    return CString();
}

// The head of a passing's line, chosen by its location. Location 7 with timeline 2 gives "TL 2",
// but with timeline 0 nothing; location 8 with prepared position 3 gives "PRE 3". Other locations
// give an empty string, and eventText then starts with the competitor.
CString CEventWidget::locationText(const CEvent& event)
{
    switch (event.decoderInfo.location)
    {
    case 4:
        return CString("IN");
    case 5:
        return CString("OUT");
    case 6:
        return CString("REG");
    case 7:
        if (event.decoderInfo.timeline == 0)
            return CString();
        return toCString(
            QCoreApplication::translate("CEventWidget", "TL %1").arg(event.decoderInfo.timeline));
    case 8:
        return toCString(
            QCoreApplication::translate("CEventWidget", "PRE %1").arg(event.passing.preparedPosition));
    default:
        return CString();
    }
}

// Builds the line in a fixed order: head, flag post, who, amount, hit count, note. An AddLaps
// event with value 2 for the typed number 7 reads "Add lap(s): #7, 2 lap(s)" in English.
CString CEventWidget::eventText() const
{
    CString line;
    if (held.type == CEvent::Passing)
        line = locationText(held);
    else if (held.type == CEvent::Loop)
        line = CString("Loop") +
               CString(", ID=%,Description=%").Arg(CVariant(held.decoderInfo.loopId), CVariant(held.note));
    else
        line = typeText(held.type);

    if (held.flagPost != 0)
        line += CString(", ") +
                toCString(QCoreApplication::translate("CEventWidget", "FP=%1").arg(unsigned(held.flagPost)));

    // ": " separates the who from a head; a passing on the line has none.
    const CString colon = CString(": ");
    // Only one of three sources names the competitor: the typed number while there is no
    // competitor data, then the competitor data, then the bare transponder.
    if (held.competitorNumber.IsNotEmpty() && held.competitor.IsEmpty())
    {
        if (line.IsNotEmpty())
            line += colon;
        line += CString("#") + held.competitorNumber;
    }
    else if (held.competitor.HasData())
    {
        if (line.IsNotEmpty())
            line += colon;
        line += CString("#") + held.competitor.number;
        if (held.competitor.number.IsNotEmpty())
            line += CString(", ");
        line += held.competitor.GetName(true);
    }
    else if (held.passing.transponder != 0)
    {
        if (line.IsNotEmpty())
            line += colon;
        line += CString("Transponder %").Arg(held.passing.transponder);
    }

    // The unit of value depends on the type, so each type with its own unit needs a case here. A
    // value of 0 prints nothing for any type.
    if (held.value != 0)
    {
        switch (held.type)
        {
        case CEvent::AddLaps:
        case CEvent::RemoveLaps:
            line += CString(", % %").Arg(CVariant(Amount(held.value)), CVariant(Translated("lap(s)")));
            break;
        case CEvent::PositionPenalty:
            line += CString(", +% %").Arg(CVariant(Amount(held.value)), CVariant(Translated("position(s)")));
            break;
        case CEvent::UpdateLapCount:
        case CEvent::UpdateBestLap:
            // The word comes before the number here: value 12 reads ", lap 12".
            line += CString(", % %").Arg(CVariant(Translated("lap")), CVariant(Amount(held.value)));
            break;
        case CEvent::UpdateTotalTime:
        {
            // The value is a point in time in epoch milliseconds, shown as local time of day.
            CDateTime when;
            when.SetEpochMs(held.value, true);
            line += CString(", ") + when.ToLocalTime().toString(CString("hh:mm:ss:zzz"));
            break;
        }
        case CEvent::UpdateBestLapTime:
        {
            // The value is a duration in milliseconds: 83456 is 1 minute, 23 seconds and 456
            // milliseconds.
            CDateTime lap;
            lap.SetMsTime(held.value);
            line += CString(", ") + lap.toString(CString("(hh:)mm:ss:zzz"));
            break;
        }
        case CEvent::Notification:
            // The engine adds a notification's seconds to the competitor's time: the log says so.
            line += CString(", % %").Arg(CVariant(Amount(held.value)), CVariant(Translated("sec penalty")));
            break;
        default:
            // Types without a case of their own count in seconds: value 5 reads ", 5 sec".
            line += CString(", % %").Arg(CVariant(Amount(held.value)), CVariant(Translated("sec")));
            break;
        }
    }

    if (held.passing.hitCount > 1)
        line += CString(", (hc=%)").Arg(held.passing.hitCount);
    if (held.note.IsNotEmpty())
        line += CString(", ") + held.note;
    return line;
}

// Sets the event without a cell. eventText and value work from it at once, while text and the
// edits keep what the last setValue gave them.
void CEventWidget::setEvent(const CEvent& event)
{
    held = event;
}

// Shows the edits that suit the held type. All are hidden first, since the previous event may have
// needed more of them.
void CEventWidget::fillEditors()
{
    numberEdit->hide();
    valueEdit->hide();
    numberLabel->hide();
    secondsLabel->hide();
    // A type that is not in the box gives index -1, which leaves no entry current, and refresh
    // then keeps the event's type.
    typeBox->setCurrentIndex(typeBox->findText(toQString(typeText(held.type)), Qt::MatchExactly));
    // This compares numeric codes, so any code between the two ends gets the number edit.
    // TimePenalty is the upper end and therefore shows both edits. refresh relies on these flags
    // rather than on isVisible, which is false while a parent is hidden.
    numberShown = held.type >= CEvent::FlagBlack && held.type <= CEvent::TimePenalty;
    valueShown = held.type == CEvent::TimePenalty;
    if (numberShown)
    {
        numberEdit->setAlignment(Qt::AlignCenter);
        // The mask is set before the text, so that setText fits the number into it.
        numberEdit->setInputMask(QStringLiteral("9999"));
        numberEdit->setText(toQString(held.competitorNumber));
        numberEdit->show();
        numberLabel->show();
    }
    if (valueShown)
    {
        valueEdit->setAlignment(Qt::AlignCenter);
        valueEdit->setInputMask(QStringLiteral("9999"));
        valueEdit->setText(QString::number(Amount(held.value)));
        valueEdit->show();
        secondsLabel->show();
    }
}
