// The row form, offscreen: the field each value type gets, the choice boxes of item lists, the
// texts of dates, date-times and durations, the number ranges, and the rule that a field left as
// it was filled gives back the stored value exactly.

#include "common/widgets/CFormEditor.h"
#include "common/base/CDateTime.h"
#include "common/database/CRow.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/CWidgetFactory.h"
#include "common/widgets/QMyTimeEdit.h"
#include "tests/base/LogCapture.h"
#include "tests/widgets/RowFormTestKit.h"
#include "timing/printing/CImageWidget.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>

#include <memory>

namespace
{

// A form filled with the row; the test reads fields and the row back.
class CFilledForm
{
public:
    // The comma expression runs TestApp() before the form is built, because Qt does not allow a
    // widget to be constructed before the application object exists. Tests that build a widget
    // without this class have to call TestApp() themselves.
    explicit CFilledForm(const CRow& row, const CComboItems& items = CComboItems())
        : form((TestApp(), new CFormEditor(nullptr)))
    {
        // SetRow hands back the first field through its reference argument and returns the count
        // kept in editable. Both members are declared after form, but their default initialisers
        // have already run when this body starts, so the results stay.
        editable = form->SetRow(row, items, first);
    }

    // Gives null when the form has no field of that name and type, which several tests use to show
    // that a column got no field. The field belongs to the form, so the pointer is good only as
    // long as this object lives.
    template <class T> T* Field(const char* name) { return RowFormField<T>(form.get(), name); }
    // Each call makes the form build a complete row again, then returns one value by copy, so the
    // result outlives the temporary row. Calls before and after a change to a field can therefore
    // be compared.
    CVariant Read(const char* name) { return form->GetRow()[name]; }
    QWidget* At(int row, int column)
    {
        // The cast is unchecked and relies on the form's layout being a QGridLayout. An empty cell
        // has no layout item, hence the null test below; absent labels and fields are reported as
        // null instead of crashing.
        QLayoutItem* item = static_cast<QGridLayout*>(form->QWidget::layout())->itemAtPosition(row, column);
        return item ? item->widget() : nullptr;
    }

    std::unique_ptr<CFormEditor> form;
    QWidget* first = nullptr;
    int editable = 0;
};

// Builds a row with a single column, at index 0. The value passes through RowFormValue with the
// column's type, so the cell and the column agree on the type before the form sees them.
CRow OneColumn(const char* name, CVariant::VariantType type, const CVariant& value)
{
    CRow row;
    row.Append(RowFormColumn(name, type));
    row.GetValue(0) = RowFormValue(value, type);
    return row;
}

// Builds the choice list of one column. A text has the form "label|value", as in "Finland|FI", or
// is a bare label such as "A".
CComboItems Items(const char* column, std::initializer_list<const char*> texts)
{
    CComboItems items;
    CStringArray& list = items[CString(column)];
    for (const char* text : texts)
        list.Append(CString(text), 1);
    return items;
}

// Stricter than comparing texts: type, raw payload and text must all agree. The number 1 and the
// string "1" share a text but differ in type, so a field that gave back the right text in the
// wrong type would still fail.
bool SameValue(const CVariant& a, const CVariant& b)
{
    return a.GetType() == b.GetType() && a.GetPayload() == b.GetPayload() &&
           a.toString(CString()) == b.toString(CString());
}

// Encodes a plain picture in memory, so the tests need no image files. The buffer writes straight
// into bytes, which is why bytes is declared first and is complete when it is returned.
QByteArray PictureBytes(int width, int height, const char* format)
{
    QImage picture(width, height, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, format);
    return bytes;
}

// A widget column editor that holds a text.
class CTextCell : public CWidgetFactory
{
public:
    CWidgetFactory* createWidget(QWidget*) override { return nullptr; }
    // The prototype acts as a maker: each call gives a new object that its Qt parent owns and
    // deletes. The prototype itself gets no parent here and stays with the test that declared it.
    CWidgetFactory* createEditor(QWidget* parent) override
    {
        CTextCell* editor = new CTextCell;
        editor->setParent(parent);
        return editor;
    }
    // Records what the form passes in, so a test can check the index and later change the held
    // text as if an operator had edited it.
    int setValue(int index, const CColumn& cell) override
    {
        given = index;
        held = cell.GetValue().toString(CString());
        return 0;
    }
    CVariant value() override { return CVariant(held); }
    CString text() override { return held; }
    void refresh() override {}
    void showDetails() override {}

    // Stays at -1 until setValue is called, which tells "not called" from a call with column 0.
    int given = -1;
    CString held;
};

} // namespace

// With both columns locked, the form must return 0, leave the first field null and put nothing
// into its layout. The layout itself still has to exist, since its count is read.
TEST(CFormEditorTest, RowWithoutEditableColumnsGivesNoFields)
{
    CRow row;
    row.Append(RowFormColumn("a", CVariant::string));
    row.Append(RowFormColumn("b", CVariant::number));
    row.GetColumn(0).SetEditable(false);
    row.GetColumn(1).SetEditable(false);
    CFilledForm filled(row);
    EXPECT_EQ(0, filled.editable);
    EXPECT_EQ(nullptr, filled.first);
    EXPECT_EQ(nullptr, filled.Field<QWidget>("a"));
    EXPECT_EQ(0, filled.form->QWidget::layout()->count());
}

// A column without a field still uses up its grid row: the bytearray in the middle leaves row 1
// empty and the duration stays in row 2. It also counts as editable, so the result is 3 with two
// fields. Grid column 0 holds the caption, 1 the field and 3 the Clear button of a duration.
TEST(CFormEditorTest, FieldsSitInTheGridRowOfTheirColumnAndABytearrayGetsNone)
{
    CRow row;
    row.Append(RowFormColumn("name", CVariant::string));
    row.Append(RowFormColumn("blob", CVariant::bytearray));
    // Caption and name differ here on purpose: the label must show "Laps", while the field is
    // found under "laps".
    row.Append(CColumn(CString("Laps"), CString("laps"), CVariant::time));
    row.GetValue(0) = CVariant(CString("Ann"));
    CFilledForm filled(row);
    EXPECT_EQ(3, filled.editable);
    EXPECT_EQ(filled.Field<QLineEdit>("name"), filled.At(0, 1));
    EXPECT_EQ(filled.first, filled.At(0, 1));
    EXPECT_EQ(nullptr, filled.At(1, 0));
    EXPECT_EQ(nullptr, filled.At(1, 1));
    EXPECT_EQ(nullptr, filled.Field<QWidget>("blob"));
    QLabel* caption = qobject_cast<QLabel*>(filled.At(2, 0));
    ASSERT_NE(nullptr, caption);
    EXPECT_EQ("Laps", caption->text().toStdString());
    EXPECT_EQ(filled.Field<QMyTimeEdit>("laps"), filled.At(2, 1));
    EXPECT_EQ(nullptr, filled.At(2, 2));
    QToolButton* clear = qobject_cast<QToolButton*>(filled.At(2, 3));
    ASSERT_NE(nullptr, clear);
    EXPECT_EQ("Clear", clear->text().toStdString());
}

// For datetime the stored value decides as well as the type: a full date-time and an empty value
// get a QDateTimeEdit, while 32400000, which is 9 * 3600000 ms or nine o'clock, gets a QTimeEdit.
TEST(CFormEditorTest, EachValueTypeGetsItsField)
{
    struct SCase
    {
        CVariant::VariantType type;
        CVariant value;
        const char* widget; // class name; null for no field
    };
    const SCase cases[] = {
        {CVariant::boolean, CVariant(1), "QCheckBox"},
        {CVariant::number, CVariant(7), "QSpinBox"},
        {CVariant::grid, CVariant(3), "QSpinBox"},
        {CVariant::string, CVariant(CString("x")), "QLineEdit"},
        {CVariant::constchararray, CVariant("x"), "QLineEdit"},
        {CVariant::double_, CVariant(2.5), "QDoubleSpinBox"},
        {CVariant::datetime, CVariant(CDateTime(2024, 3, 7, 9, 5, 0, true)), "QDateTimeEdit"},
        {CVariant::datetime, CVariant(32400000ULL), "QTimeEdit"},
        {CVariant::datetime, CVariant(), "QDateTimeEdit"},
        {CVariant::date, CVariant(CString("2024-3-7")), "QDateEdit"},
        {CVariant::datestring, CVariant(CString("2024-03-07")), "QDateEdit"},
        {CVariant::time, CVariant(1000ULL), "QMyTimeEdit"},
        {CVariant::nationality, CVariant(CString("FI")), "QComboBox"},
        {CVariant::color, CVariant(3), "QComboBox"},
        {CVariant::image, CVariant(), "CImageWidget"},
        {CVariant::imagefile, CVariant(CString("none.jpg")), "CImageWidget"},
        {CVariant::widget1, CVariant(1), nullptr},
        {CVariant::rownumber, CVariant(1), "QLineEdit"},
        {CVariant::position, CVariant(), "QLineEdit"},
        {CVariant::bytearray, CVariant(CString("x")), nullptr},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(int(c.type));
        CFilledForm filled(OneColumn("v", c.type, c.value));
        // The count is 1 in the cases without a field too, because it counts editable columns and
        // not created widgets.
        EXPECT_EQ(1, filled.editable);
        QWidget* field = filled.Field<QWidget>("v");
        if (!c.widget)
        {
            EXPECT_EQ(nullptr, field);
            continue;
        }
        ASSERT_NE(nullptr, field);
        // Compares the name of the actual class, so a field of a derived class with its own meta
        // object would not pass for its base.
        EXPECT_STREQ(c.widget, field->metaObject()->className());
    }
}

// The stored value picks the widget: whatever fits a 32-bit int gets a spin box, and
// 1000000000000, far above 2147483647, gets a line edit. The case that goes from 2147483647 to
// -2147483648 shows that the spin box spans the full int range at once.
TEST(CFormEditorTest, NumbersKeepTheirWholeRange)
{
    struct SCase
    {
        long long stored;
        const char* widget;
        const char* typed; // the operator's new value
        long long expected;
    };
    const SCase cases[] = {
        {7654321, "QSpinBox", "7654322", 7654322},
        {70000, "QSpinBox", "70001", 70001},
        {-5, "QSpinBox", "-7", -7},
        {2147483647LL, "QSpinBox", "-2147483648", -2147483648LL},
        {1000000000000LL, "QLineEdit", "-9000000000", -9000000000LL},
        {-9223372036854775807LL, "QLineEdit", "9223372036854775807", 9223372036854775807LL},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.stored);
        const CRow row = OneColumn("n", CVariant::number, CVariant(c.stored));
        CFilledForm filled(row);
        QWidget* field = filled.Field<QWidget>("n");
        ASSERT_NE(nullptr, field);
        EXPECT_STREQ(c.widget, field->metaObject()->className());
        // Read before anything is typed, since the calls below change the field and the untouched
        // value could no longer be checked.
        const CVariant untouched = filled.Read("n");
        EXPECT_TRUE(SameValue(row.GetValue(0), untouched));
        EXPECT_EQ(c.stored, untouched.toInt64());
        if (QSpinBox* spin = qobject_cast<QSpinBox*>(field))
        {
            EXPECT_EQ(c.stored, spin->value());
            // A spin box clamps silently to its range. With Qt's default maximum of 99, 7654322
            // would become 99, and the comparison with the expected value at the end of the loop
            // would fail.
            spin->setValue(QString::fromLatin1(c.typed).toInt());
        }
        else
        {
            QLineEdit* edit = qobject_cast<QLineEdit*>(field);
            EXPECT_EQ(std::to_string(c.stored), edit->text().toStdString());
            edit->setText(QString::fromLatin1(c.typed));
        }
        const CVariant changed = filled.Read("n");
        EXPECT_EQ(unsigned(CVariant::number), changed.GetType());
        EXPECT_EQ(c.expected, changed.toInt64());
    }
}

// The value 5000000000 does not fit an int, so this column gets the line edit with its validator.
TEST(CFormEditorTest, NumberLineEditTakesOnlyASignAndDigits)
{
    CFilledForm filled(OneColumn("n", CVariant::number, CVariant(5000000000LL)));
    QLineEdit* edit = filled.Field<QLineEdit>("n");
    ASSERT_NE(nullptr, edit);
    const char* refused[] = {"12a", "1.5", "--1", "1-", " 1"};
    for (const char* text : refused)
    {
        // validate takes its text and cursor position by reference and may alter them, so each try
        // needs its own variables. The check accepts Invalid as well as Intermediate; what matters
        // is that the text does not count as finished input.
        QString probe = QString::fromLatin1(text);
        int at = 0;
        EXPECT_NE(QValidator::Acceptable, edit->validator()->validate(probe, at)) << text;
    }
    QString good = QStringLiteral("-123");
    int at = 0;
    EXPECT_EQ(QValidator::Acceptable, edit->validator()->validate(good, at));
}

// Qt's default range for a double spin box is 0 to 99.99, so 1500.25, -2.5 and 123456789.12 would
// all be clamped if the form did not widen it. The values have at most two decimals, which is what
// the field keeps.
TEST(CFormEditorTest, DoublesHaveNoCapAndTakeNegativeValues)
{
    CFilledForm filled(OneColumn("d", CVariant::double_, CVariant(1500.25)));
    QDoubleSpinBox* spin = filled.Field<QDoubleSpinBox>("d");
    ASSERT_NE(nullptr, spin);
    EXPECT_EQ(2, spin->decimals());
    EXPECT_DOUBLE_EQ(1500.25, spin->value());
    EXPECT_EQ("1500.25", RowFormText(filled.Read("d")));
    spin->setValue(-2.5);
    const CVariant changed = filled.Read("d");
    EXPECT_EQ(unsigned(CVariant::double_), changed.GetType());
    EXPECT_DOUBLE_EQ(-2.5, changed.toDouble());
    spin->setValue(123456789.12);
    EXPECT_DOUBLE_EQ(123456789.12, filled.Read("d").toDouble());
}

// Each column holds something its field cannot show as stored: an unlisted code, a code in lower
// case, no value at all, a bare time of day and a date given as the number 7200. The form must
// hand back the stored values and not what the fields display.
TEST(CFormEditorTest, UntouchedFieldsGiveBackTheStoredValueExactly)
{
    CRow row;
    row.Append(RowFormColumn("nat", CVariant::nationality));
    row.Append(RowFormColumn("lower", CVariant::nationality));
    row.Append(RowFormColumn("none", CVariant::nationality));
    row.Append(RowFormColumn("clock", CVariant::datetime));
    row.Append(RowFormColumn("today", CVariant::date));
    row.GetValue(0) = RowFormValue(CVariant(CString("XX")), CVariant::nationality);
    row.GetValue(1) = RowFormValue(CVariant(CString("fi")), CVariant::nationality);
    row.GetValue(3) = RowFormValue(CVariant(32400000ULL), CVariant::datetime);
    row.GetValue(4) = RowFormValue(CVariant(7200), CVariant::date);
    // Must be set before the form is filled, because filling is when the empty nationality picks
    // up the default "SE". The setting is static and shared by all tests, so it is emptied again
    // at the end.
    CTableEditor::SetDefaultNationality(CString("SE"));
    CFilledForm filled(row);
    // What the fields show.
    EXPECT_EQ(0, filled.Field<QComboBox>("nat")->currentIndex());
    EXPECT_EQ(0, filled.Field<QComboBox>("lower")->currentIndex());
    // The box shows "SE" for the column without a value, yet the loop below expects the empty
    // value back: a default on display does not count as a change.
    EXPECT_EQ("SE", filled.Field<QComboBox>("none")->currentText().toStdString());
    EXPECT_EQ("09:00:00:000", filled.Field<QTimeEdit>("clock")->text().toStdString());
    EXPECT_EQ(QDate::currentDate(), filled.Field<QDateEdit>("today")->date());
    // What comes back.
    const CRow back = filled.form->GetRow();
    for (unsigned c = 0; c < row.GetCount(); ++c)
    {
        SCOPED_TRACE(c);
        EXPECT_TRUE(SameValue(row.GetValue(int(c)), back.GetValue(int(c))));
    }
    CTableEditor::SetDefaultNationality(CString());
}

// The counterpart of the untouched case: the same kinds of stored values, but each field is
// changed, so the new content must be read in the type of its column.
TEST(CFormEditorTest, ChangedNationalityDateAndTimeOfDayAreRead)
{
    CRow row;
    row.Append(RowFormColumn("nat", CVariant::nationality));
    row.Append(RowFormColumn("clock", CVariant::datetime));
    row.Append(RowFormColumn("today", CVariant::date));
    row.GetValue(0) = RowFormValue(CVariant(CString("XX")), CVariant::nationality);
    row.GetValue(1) = RowFormValue(CVariant(32400000ULL), CVariant::datetime);
    row.GetValue(2) = RowFormValue(CVariant(7200), CVariant::date);
    CFilledForm filled(row);
    filled.Field<QComboBox>("nat")->setCurrentText(QStringLiteral("FI"));
    filled.Field<QTimeEdit>("clock")->setTime(QTime(10, 30, 0, 5));
    filled.Field<QDateEdit>("today")->setDate(QDate(2024, 3, 7));
    CRow back = filled.form->GetRow();
    EXPECT_EQ("FI", RowFormText(back["nat"]));
    EXPECT_EQ(unsigned(CVariant::nationality), back["nat"].GetType());
    // A time of day stays one.
    EXPECT_EQ(unsigned(CVariant::datetime), back["clock"].GetType());
    // 10 h 30 min and 5 ms is 36000000 + 1800000 + 5 = 37800005. The result is still milliseconds
    // since midnight, not a date-time with some day added.
    EXPECT_EQ(37800005ULL, back["clock"].toUInt64());
    const CDateTime day = back["today"].toDate();
    EXPECT_EQ(2024, day.year);
    EXPECT_EQ(3, day.month);
    EXPECT_EQ(7, day.day);
}

// The field shows padded numbers, but the value read after a change must equal the one converted
// from unpadded text, "2024-3-7 9:5:0:0", in type, payload and text.
TEST(CFormEditorTest, DateTimeIsReadFromItsPlainDecimalText)
{
    CFilledForm filled(OneColumn("when", CVariant::datetime, CVariant(CDateTime(2020, 1, 2, 3, 4, 5, true))));
    QDateTimeEdit* edit = filled.Field<QDateTimeEdit>("when");
    ASSERT_NE(nullptr, edit);
    EXPECT_EQ("2020-01-02 03:04:05:000", edit->text().toStdString());
    edit->setDateTime(QDateTime(QDate(2024, 3, 7), QTime(9, 5, 0, 0), Qt::LocalTime));
    const CVariant back = filled.Read("when");
    const CVariant expected = RowFormValue(CVariant(CString("2024-3-7 9:5:0:0")), CVariant::datetime);
    EXPECT_TRUE(SameValue(expected, back));
    // Brought to local time before the parts are compared, because the edit was given its
    // date-time as Qt::LocalTime.
    const CDateTime when = back.toDateTime().ToLocalTime();
    EXPECT_EQ(2024, when.year);
    EXPECT_EQ(9u, when.hour);
    EXPECT_EQ(5u, when.minute);
}

// "2024-05" has two parts and falls back to 1 January 1900, while "2024-05-09" is shown as it is.
// After a change the value is again a text with padded month and day, "2025-12-01".
TEST(CFormEditorTest, DatestringWithoutThreePartsShows1900)
{
    CFilledForm filled(OneColumn("d", CVariant::datestring, CVariant("2024-05")));
    EXPECT_EQ(QDate(1900, 1, 1), filled.Field<QDateEdit>("d")->date());
    CFilledForm full(OneColumn("d", CVariant::datestring, CVariant("2024-05-09")));
    EXPECT_EQ(QDate(2024, 5, 9), full.Field<QDateEdit>("d")->date());
    full.Field<QDateEdit>("d")->setDate(QDate(2025, 12, 1));
    const CVariant back = full.Read("d");
    EXPECT_EQ(unsigned(CVariant::datestring), back.GetType());
    EXPECT_EQ("2025-12-01", RowFormText(back));
}

TEST(CFormEditorTest, DurationShowsHoursMinutesSecondsAndMillisecondsAndClears)
{
    // 90061001 ms, a little more than a day, so that hours wrapping at 24 would show up as 001
    // instead of 025.
    const unsigned long long ms = 25ULL * 3600000 + 60000 + 1000 + 1;
    CFilledForm filled(OneColumn("t", CVariant::time, CVariant(ms)));
    QMyTimeEdit* edit = filled.Field<QMyTimeEdit>("t");
    ASSERT_NE(nullptr, edit);
    EXPECT_EQ("025:01:01:001", edit->text().toStdString());
    EXPECT_EQ(ms, filled.Read("t").toUInt64());
    edit->setText(QStringLiteral("002:00:00:500"));
    EXPECT_EQ(7200500ULL, filled.Read("t").toUInt64());
    EXPECT_EQ(unsigned(CVariant::time), filled.Read("t").GetType());
    // A search without a name takes the first tool button it finds, so this works because the row
    // has just one duration column and with it one Clear button.
    filled.form->findChild<QToolButton*>()->click();
    EXPECT_EQ("000:00:00:000", edit->text().toStdString());
    EXPECT_EQ(0ULL, filled.Read("t").toUInt64());
}

// Tests the edit without a form, for the width of its hour part. SetTime chooses the width from
// the value, whereas Clear keeps the current one and only sets the digits to zero.
TEST(CFormEditorTest, DurationOfThousandHoursWidensTheHourPart)
{
    TestApp();
    QMyTimeEdit edit;
    // The first 13 characters are the visible pattern 000:00:00:000; whatever follows them in the
    // mask is not compared.
    EXPECT_EQ("000:00:00:000", edit.inputMask().left(13).toStdString());
    // The ULL suffix is needed: 1234 * 3600000 is 4442400000, which is more than 32 bits can hold.
    const unsigned long long ms = 1234ULL * 3600000 + 5 * 60000 + 6000 + 7;
    edit.SetTime(ms);
    EXPECT_EQ("1234:05:06:007", edit.text().toStdString());
    // Sends the shown text through the conversion to a duration, proving that four hour digits are
    // parsed back to the same number of milliseconds.
    EXPECT_EQ(ms, RowFormValue(CVariant(edit.text().toUtf8().constData()), CVariant::time).toUInt64());
    edit.Clear();
    EXPECT_EQ("0000:00:00:000", edit.text().toStdString());
    // 61000 ms is one minute and one second, so the hour part shrinks to three digits again after
    // having been four wide.
    edit.SetTime(61000);
    EXPECT_EQ("000:01:01:000", edit.text().toStdString());
}

// An item with a number after the bar stores that number: choosing "Yes|1" gives 1. Bare labels
// store their position, so "A" gives 0. A value of 0 counts as none: choosing "Q|0" at position 1
// gives 1, not 0.
TEST(CFormEditorTest, NumberChoicesStoreTheItemValueOrItsPosition)
{
    struct SCase
    {
        std::initializer_list<const char*> items;
        int stored;
        const char* shown;
        int choose;
        long long expected;
    };
    const SCase cases[] = {
        {{"Yes|1", "No|2"}, 2, "No", 0, 1},
        {{"A", "B"}, 1, "B", 0, 0},
        {{"P|5", "Q|0"}, 5, "P", 1, 1},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.shown);
        CFilledForm filled(OneColumn("n", CVariant::number, CVariant(c.stored)), Items("n", c.items));
        QComboBox* box = filled.Field<QComboBox>("n");
        ASSERT_NE(nullptr, box);
        EXPECT_FALSE(box->isEditable());
        EXPECT_EQ(c.shown, box->currentText().toStdString());
        // Checked before the choice changes, so it covers the untouched box; the read after
        // setCurrentIndex covers the chosen item.
        EXPECT_EQ(c.stored, filled.Read("n").toInt());
        box->setCurrentIndex(c.choose);
        EXPECT_EQ(c.expected, filled.Read("n").toInt64());
    }
}

// The stored "FI" is the value of the item but not its label, so it is added as a second entry and
// selected. Both entries read as "FI": the added one by its own text, "Finland" by the value
// behind the bar.
TEST(CFormEditorTest, StringChoiceOffersTheStoredValueAndStoresTheItemValue)
{
    CFilledForm filled(OneColumn("nat", CVariant::string, CVariant(CString("FI"))),
                       Items("nat", {"Finland|FI"}));
    QComboBox* box = filled.Field<QComboBox>("nat");
    ASSERT_NE(nullptr, box);
    ASSERT_EQ(2, box->count());
    EXPECT_EQ("Finland", box->itemText(0).toStdString());
    EXPECT_EQ("FI", box->currentText().toStdString());
    EXPECT_EQ(1, box->currentIndex());
    EXPECT_EQ("FI", RowFormText(filled.Read("nat")));
    box->setCurrentIndex(0);
    EXPECT_EQ("FI", RowFormText(filled.Read("nat")));
}

// Two of the three items have no label, yet the box has a single empty entry, followed by "A" and
// the stored "1". Choosing the empty entry gives "x", the value of the first item without a label,
// so such items still matter when the row is read.
TEST(CFormEditorTest, ItemsWithoutLabelAreSkippedWhenFillingAndTakenWhenReading)
{
    CFilledForm filled(OneColumn("s", CVariant::string, CVariant(CString("1"))),
                       Items("s", {"|x", "A|1", "|y"}));
    QComboBox* box = filled.Field<QComboBox>("s");
    ASSERT_NE(nullptr, box);
    ASSERT_EQ(3, box->count()); // "", "A" and the stored "1"
    EXPECT_EQ("", box->itemText(0).toStdString());
    EXPECT_EQ("A", box->itemText(1).toStdString());
    box->setCurrentIndex(1);
    EXPECT_EQ("1", RowFormText(filled.Read("s")));
    box->setCurrentIndex(0);
    EXPECT_EQ("x", RowFormText(filled.Read("s")));
}

// The single item "Other|1" matches none of the stored values, so the box shows the stored value
// itself, written out as text. 90061001 ms becomes 025:01:01:001, and a datetime below one day
// shows as a bare time of day.
TEST(CFormEditorTest, ChoiceTextsOfDatesTimesAndDurations)
{
    struct SCase
    {
        CVariant::VariantType type;
        CVariant value;
        const char* shown;
    };
    const SCase cases[] = {
        {CVariant::time, CVariant(90061001ULL), "025:01:01:001"},
        {CVariant::date, CVariant(CString("2024-3-7")), "2024-03-07"},
        {CVariant::datetime, CVariant(CDateTime(2024, 3, 7, 9, 5, 1, true)), "2024-03.07 09:05:01:000"},
        {CVariant::datetime, CVariant(32400000ULL), "09:00:00:000"},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.shown);
        CFilledForm filled(OneColumn("v", c.type, c.value), Items("v", {"Other|1"}));
        QComboBox* box = filled.Field<QComboBox>("v");
        ASSERT_NE(nullptr, box);
        EXPECT_EQ(c.shown, box->currentText().toStdString());
    }
}

// Lists are given for three columns whose types do not use them. Each must keep its usual field: a
// check box, a double spin box and the nationality box with its own codes.
TEST(CFormEditorTest, ListsOfTypesThatTakeNoChoiceAreDropped)
{
    CRow row;
    row.Append(RowFormColumn("flag", CVariant::boolean));
    row.Append(RowFormColumn("ratio", CVariant::double_));
    row.Append(RowFormColumn("nat", CVariant::nationality));
    CComboItems items = Items("flag", {"Yes|1"});
    items[CString("ratio")].Append(CString("Half|0.5"), 1);
    items[CString("nat")].Append(CString("Finland|FI"), 1);
    CFilledForm filled(row, items);
    EXPECT_NE(nullptr, filled.Field<QCheckBox>("flag"));
    EXPECT_NE(nullptr, filled.Field<QDoubleSpinBox>("ratio"));
    // The usual count of 248, so "Finland" was not added to the codes.
    EXPECT_EQ(248, filled.Field<QComboBox>("nat")->count());
    // The nationality box is the only one.
    EXPECT_EQ(1, filled.form->findChildren<QComboBox*>().count());
}

// One empty item and 247 codes make 248 entries, with the last code at index 247. The empty item
// at index 0 is also where the box rests when a stored code is not in the list.
TEST(CFormEditorTest, NationalityBoxListsEveryCodeAfterAnEmptyItem)
{
    CFilledForm filled(OneColumn("nat", CVariant::nationality, CVariant(CString("FI"))));
    QComboBox* box = filled.Field<QComboBox>("nat");
    ASSERT_NE(nullptr, box);
    ASSERT_EQ(248, box->count());
    EXPECT_EQ("", box->itemText(0).toStdString());
    EXPECT_EQ("AF", box->itemText(1).toStdString());
    EXPECT_EQ("ZW", box->itemText(247).toStdString());
    EXPECT_EQ("FI", box->currentText().toStdString());
}

// The position in the box is the stored number, so the order of the swatches is part of the data:
// moving one would change the colour of rows already stored. Valid positions run from 0 to 16.
TEST(CFormEditorTest, ColourBoxHoldsSeventeenSwatches)
{
    CFilledForm filled(OneColumn("c", CVariant::color, CVariant(2)));
    QComboBox* box = filled.Field<QComboBox>("c");
    ASSERT_NE(nullptr, box);
    ASSERT_EQ(17, box->count());
    // The entries are told apart by their background colour, which is therefore checked at both
    // ends of the list.
    EXPECT_EQ(QColor(Qt::black), box->itemData(0, Qt::BackgroundRole).value<QColor>());
    EXPECT_EQ(QColor(Qt::darkYellow), box->itemData(16, Qt::BackgroundRole).value<QColor>());
    EXPECT_EQ(2, box->currentIndex());
    box->setCurrentIndex(5);
    const CVariant back = filled.Read("c");
    EXPECT_EQ(unsigned(CVariant::color), back.GetType());
    EXPECT_EQ(5, back.toInt());
}

// The text is selected only when the row has a single text field, so typing replaces it at once. A
// second column, even an empty one, turns this off.
TEST(CFormEditorTest, OneTextFieldAloneOpensWithItsTextSelected)
{
    CFilledForm one(OneColumn("name", CVariant::string, CVariant(CString("Ann"))));
    EXPECT_EQ("Ann", one.Field<QLineEdit>("name")->selectedText().toStdString());
    CRow two = OneColumn("name", CVariant::string, CVariant(CString("Ann")));
    two.Append(RowFormColumn("club", CVariant::string));
    CFilledForm both(two);
    EXPECT_EQ("", both.Field<QLineEdit>("name")->selectedText().toStdString());
}

// The limit is on the height alone. 1280 x 960 is scaled by 480 / 960 to 640 x 480, keeping its
// proportions, while 800 x 400 is below the limit and keeps its size although it is wider.
TEST(CFormEditorTest, PicturesAreStoredAsJpegOfAtMost480Lines)
{
    struct SCase
    {
        int width, height, storedWidth, storedHeight;
    };
    const SCase cases[] = {{1280, 960, 640, 480}, {800, 400, 800, 400}};
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.width);
        // PNG on purpose: its bytes differ from any JPEG, so encoding an untouched picture again
        // would be noticed.
        const QByteArray png = PictureBytes(c.width, c.height, "PNG");
        CFilledForm filled(OneColumn("photo", CVariant::image, CVariant(toCByteArray(png))));
        CImageWidget* field = filled.Field<CImageWidget>("photo");
        ASSERT_NE(nullptr, field);
        // The field holds the picture in full size; the reduction shows up only in the value read
        // back after a change.
        EXPECT_EQ(c.width, field->image().width());
        // Untouched: the stored bytes as they were.
        EXPECT_TRUE(toQByteArray(filled.Read("photo").GetPayload()) == png);
        QImage other(c.width, c.height, QImage::Format_RGB32);
        other.fill(Qt::red);
        field->setImage(other);
        const CVariant back = filled.Read("photo");
        EXPECT_EQ(unsigned(CVariant::image), back.GetType());
        const QByteArray jpeg = toQByteArray(back.GetPayload());
        ASSERT_GT(jpeg.size(), 3);
        // These three bytes open every JPEG stream, so the format is checked apart from the size,
        // which needs the picture decoded.
        EXPECT_EQ("\xFF\xD8\xFF", jpeg.left(3).toStdString());
        QImage decoded;
        ASSERT_TRUE(decoded.loadFromData(jpeg));
        EXPECT_EQ(c.storedWidth, decoded.width());
        EXPECT_EQ(c.storedHeight, decoded.height());
    }
}

// Bytes that are no picture must still give a field, with a null image, so the operator can put a
// picture there.
TEST(CFormEditorTest, PictureThatDoesNotDecodeLeavesTheFieldEmpty)
{
    CFilledForm filled(OneColumn("photo", CVariant::image, CVariant(CString("not a picture"))));
    CImageWidget* field = filled.Field<CImageWidget>("photo");
    ASSERT_NE(nullptr, field);
    EXPECT_TRUE(field->image().isNull());
}

// The name list names the columns that make up the file name: "number" holds 12, which gives
// "12.jpg". As long as the field has no picture the stored "missing-x.jpg" is returned; once a
// picture is set, the field's own name replaces it.
TEST(CFormEditorTest, PictureFileColumnTakesTheFieldsFileNameOnceItHoldsAPicture)
{
    CRow row;
    row.Append(RowFormColumn("number", CVariant::number));
    row.Append(RowFormColumn("photo", CVariant::imagefile));
    row.GetValue(0) = CVariant(12);
    row.GetValue(1) = RowFormValue(CVariant(CString("missing-x.jpg")), CVariant::imagefile);
    CStringArray names;
    names.Append(CString("number"), 1);
    // Has to happen before the form is filled, since the form works from the row it is given
    // there.
    row.GetColumn(1).SetNameList(names);
    CFilledForm filled(row);
    CImageWidget* field = filled.Field<CImageWidget>("photo");
    ASSERT_NE(nullptr, field);
    EXPECT_TRUE(field->image().isNull());
    EXPECT_EQ("12.jpg", std::string(field->fileName().c_str(0)));
    EXPECT_EQ("missing-x.jpg", RowFormText(filled.Read("photo")));
    // Size and content do not matter here; any image that is not null counts as a picture.
    field->setImage(QImage(20, 20, QImage::Format_RGB32));
    const CVariant back = filled.Read("photo");
    EXPECT_EQ(unsigned(CVariant::imagefile), back.GetType());
    EXPECT_EQ("12.jpg", RowFormText(back));
}

// CFilledForm cannot be used here, because its constructor fills the form at once and the factory
// must be set before SetRow. The prototype is declared before the form and so is destroyed after
// it.
TEST(CFormEditorTest, WidgetColumnsUseTheirPrototypes)
{
    TestApp();
    CTextCell prototype;
    CRow row;
    row.Append(RowFormColumn("skip", CVariant::string));
    row.Append(RowFormColumn("gap", CVariant::widget1));
    row.Append(RowFormColumn("other", CVariant::widget2));
    row.GetColumn(0).SetEditable(false);
    row.GetValue(1) = RowFormValue(CVariant(CString("AAAA")), CVariant::widget1);
    CFormEditor form(nullptr);
    form.SetWidgetFactory(&prototype);
    QWidget* first = nullptr;
    // The locked column is left out of the count, but "other" is counted although no prototype was
    // set for widget2 and it gets no field.
    EXPECT_EQ(2, form.SetRow(row, CComboItems(), first));
    ASSERT_NE(nullptr, RowFormField<CWidgetFactory>(&form, "gap"));
    EXPECT_EQ(RowFormField<QWidget>(&form, "gap"), first);
    EXPECT_EQ(nullptr, RowFormField<QWidget>(&form, "other"));
    // CTextCell has no meta object of its own, so the field is looked up as a CWidgetFactory and
    // cast down. The cast holds because createEditor creates a CTextCell.
    CTextCell* editor = static_cast<CTextCell*>(RowFormField<CWidgetFactory>(&form, "gap"));
    // The editor receives the column's index in the whole row. Counting editable columns alone
    // would have given 0.
    EXPECT_EQ(1, editor->given);
    editor->held = CString("QkJC"); // Base64 of "BBB"
    CRow back = form.GetRow();
    EXPECT_EQ(unsigned(CVariant::widget1), back["gap"].GetType());
    // The editor returns text, and the form decodes it from Base64 for the payload: "QkJC" becomes
    // the three bytes "BBB".
    EXPECT_EQ("BBB", toQByteArray(back["gap"].GetPayload()).toStdString());
}

// The form listens for changes of a field's icon text and logs them. The capture is created first,
// so it is in place before the form can log anything.
TEST(CFormEditorTest, IconTextChangeOfAFieldLogsUpdate)
{
    CLogCapture capture;
    CFilledForm filled(OneColumn("name", CVariant::string, CVariant(CString("Ann"))));
    filled.Field<QLineEdit>("name")->setWindowIconText(QStringLiteral("changed"));
    bool found = false;
    for (const std::string& line : CLogCapture::Lines())
        found = found || line.find("UPDATE") != std::string::npos;
    EXPECT_TRUE(found);
}

// Reading must not use up or alter the form's state. One field is changed and one left alone, so
// both ways of producing a value are repeated.
TEST(CFormEditorTest, ReadingTwiceGivesTheSameRow)
{
    CRow row = OneColumn("name", CVariant::string, CVariant(CString("Ann")));
    row.Append(RowFormColumn("n", CVariant::number));
    row.GetValue(1) = CVariant(4);
    CFilledForm filled(row);
    filled.Field<QLineEdit>("name")->setText(QStringLiteral("Bo"));
    const CRow once = filled.form->GetRow();
    const CRow twice = filled.form->GetRow();
    EXPECT_TRUE(once == twice);
    EXPECT_EQ("Bo", RowFormText(twice.GetValue(0)));
    EXPECT_EQ(4, twice.GetValue(1).toInt());
}
