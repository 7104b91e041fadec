// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "common/widgets/CFormEditor.h"

#include "common/base/CByteArray.h"
#include "common/base/CDateTime.h"
#include "common/base/CLogger.h"
#include "common/base/CString.h"
#include "common/base/CStringArray.h"
#include "common/database/Nationality.h"
#include "common/widgets/CTableEditor.h"
#include "common/widgets/CWidgetFactory.h"
#include "common/widgets/LayoutHelpers.h"
#include "common/widgets/QMyTimeEdit.h"
#include "common/widgets/QtConvert.h"
#include "timing/printing/CImageWidget.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPair>
#include <QPixmap>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTimeEdit>
#include <QToolButton>

#include <climits>
#include <cmath>

namespace
{

CAppFolders* g_folders = nullptr; // not owned; set once at start

// The milliseconds of a day, 24 * 60 * 60 * 1000. MakeField shows a datetime value below this as a
// time of day without a date.
const unsigned long long kDayMs = 86400000ULL;
// Two decimals of larger values are no longer exact in a double.
const double kDoubleSpinLimit = 1e15;

// Sign and decimal digits (nothing else) as a 64-bit number; false when the text is not one or
// does not fit.
bool ParseInteger(const QString& text, bool& negative, unsigned long long& magnitude)
{
    negative = false;
    magnitude = 0;
    int at = 0;
    if (at < text.size() && (text[at] == QLatin1Char('-') || text[at] == QLatin1Char('+')))
        negative = text[at++] == QLatin1Char('-');
    // Nothing but a sign reads as 0.
    for (; at < text.size(); ++at)
    {
        const int digit = text[at].unicode() - '0';
        if (digit < 0 || digit > 9)
            return false;
        // Tests before multiplying, since unsigned arithmetic would wrap around unnoticed. The
        // largest value is 18446744073709551615: after 1844674407370955161 a final 5 still passes,
        // while for a final 6 the limit drops to 1844674407370955160 and the text is refused.
        if (magnitude > (ULLONG_MAX - unsigned(digit)) / 10)
            return false;
        magnitude = magnitude * 10 + unsigned(digit);
    }
    // A negative number must fit a signed 64-bit one.
    return !negative || magnitude <= 9223372036854775808ULL;
}

CVariant IntegerValue(bool negative, unsigned long long magnitude)
{
    if (!negative)
        return CVariant(magnitude);
    // The magnitude of the smallest signed number does not fit a long long, so it cannot be cast
    // and negated like the others. ParseInteger has already refused negative numbers beyond it.
    if (magnitude == 9223372036854775808ULL)
        return CVariant(LLONG_MIN);
    return CVariant(-static_cast<long long>(magnitude));
}

QLineEdit* NumberLineEdit(QWidget* parent, const QString& text, const char* pattern)
{
    // The validator restricts typing only and knows nothing of ranges: a number with too many
    // digits can be entered and is refused later by ParseInteger. The edit owns the validator and
    // frees it.
    QLineEdit* edit = new QLineEdit(parent);
    edit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QString::fromLatin1(pattern)), edit));
    edit->setText(text);
    return edit;
}

// The choice box shows the text: the item that shows it, appended first when none does.
void Choose(QComboBox* box, const QString& text)
{
    // In a box that is not editable, setCurrentText selects only an item that exists. Without the
    // added item, a stored value missing from the list would show as some other entry.
    if (box->findData(text, Qt::DisplayRole, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
        box->addItem(text);
    box->setCurrentText(text);
}

CString DurationText(unsigned long long ms)
{
    CDateTime duration;
    duration.SetMsTime(ms);
    return duration.toString(CString("hhh:mm:ss:zzz"));
}

QDate ToQDate(const CDateTime& date)
{
    return QDate(date.year, int(date.month), int(date.day));
}

QDateTime ToQDateTime(const CDateTime& value)
{
    // Takes the parts over as they stand, without shifting them, so the caller must pass local
    // time.
    return QDateTime(ToQDate(value),
                     QTime(int(value.hour), int(value.minute), int(value.second), int(value.millisecond)),
                     Qt::LocalTime);
}

// Type, bytes and sign (which the bytes of a number leave out).
bool SameValue(const CVariant& a, const CVariant& b)
{
    return a.GetType() == b.GetType() && a.GetPayload() == b.GetPayload() &&
           a.toString(CString()) == b.toString(CString());
}

// The codes with their flags, made once: looking an icon up by its path is what takes the time
// of a nationality box.
const QList<QPair<QString, QIcon>>& NationalityItems()
{
    // Never freed: icons outlive the application object at exit otherwise.
    static QList<QPair<QString, QIcon>>* items = nullptr;
    // Filled at the first call and without a lock, so this belongs to the GUI thread, as the icons
    // do.
    if (!items)
    {
        items = new QList<QPair<QString, QIcon>>;
        const CStringArray all = GetNationalityCodes();
        for (unsigned k = 0; k < all.count; ++k)
        {
            const QString code = toQString(all.data[k]);
            items->append(
                qMakePair(code, QIcon(QStringLiteral(":/nationality/") + code + QStringLiteral(".png"))));
        }
    }
    return *items;
}

long long PictureKey(const QImage& picture)
{
    // Copies of a QImage that share their data have the same key, and changing or reloading a
    // picture gives a new one. Equal keys therefore mean that the picture was not replaced, at no
    // cost for comparing pixels; 0 stands for no picture.
    return picture.isNull() ? 0 : picture.cacheKey();
}

} // namespace

void CFormEditor::SetApplicationFolders(CAppFolders* folders)
{
    // Only the pointer is kept, so the folders must outlive its use. The constructor's folders
    // argument is separate and is not affected by this.
    g_folders = folders;
}

CAppFolders* CFormEditor::GetApplicationFolders()
{
    return g_folders;
}

CFormEditor::CFormEditor(CAppFolders* folders_, QWidget* parent, Qt::WindowFlags flags)
    : QWidget(parent, flags), folders(folders_), widgetFactory1(nullptr), widgetFactory2(nullptr),
      layout(new QGridLayout(this))
{
    setFusionStyleSheet(this, QString());
    setLayout(layout);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

CFormEditor::~CFormEditor() {}

void CFormEditor::updateImageWidget()
{
    if (GetGlobalLogger())
        LogGlobalLine("UPDATE");
}

void CFormEditor::ListOf(const CString& name, bool skipEmptyLabels, CStringArray& labels,
                         CStringArray& values) const
{
    // Both lists are emptied first, so a column without a list comes back with none. Entries have
    // the form label|value. From "Red|1", "|2", "Blue|3", skipping gives the labels Red, empty,
    // Blue and the values 1, empty, 3; positions are kept because they are also the item positions
    // in the choice box. Empty labels at the end are dropped altogether.
    labels.Clear();
    values.Clear();
    const CStringArray* items = comboItems.Find(name);
    if (!items)
        return;
    const CString bar("|");
    for (unsigned k = 0; k < items->count; ++k)
    {
        const CStringArray parts = items->data[k].Split(bar, false);
        const CString label = parts.count > 0 ? parts.data[0] : CString();
        if (skipEmptyLabels && label.IsEmpty())
            continue;
        // Indexing past the end grows both lists, so skipped positions stay empty.
        labels[k] = label;
        values[k] = parts.count > 1 ? parts.data[1] : CString();
    }
}

void CFormEditor::ChooseByNumber(QComboBox* box, const CString& name, const CVariant& value) const
{
    // Looks for an entry whose value is the number, and failing that takes the number as a
    // position. With "Red|10" and "Blue|20", the value 20 finds Blue by its value and the value 1
    // finds it by position. The positions fit the box because SetRow filled it from the same call
    // of ListOf.
    CStringArray labels, values;
    ListOf(name, true, labels, values);
    const CString decimal = CString::fromInt(value.toInt());
    int p = -1;
    for (unsigned k = 0; k < values.count && p < 0; ++k)
        if (values.data[k] == decimal)
            p = int(k);
    if (p < 0)
        p = value.toInt();
    // A negative number or one past the end selects an empty text, which Choose appends if the
    // list has none.
    Choose(box, p >= 0 && p < box->count() ? box->itemText(p) : QString());
}

// Makes the widget for column i, or returns null when the column gets none. A non-null choice is
// the box already filled from the column's list. A case that uses it must return it as the field
// and set box to null; otherwise choice still points to it on return and SetRow deletes it. The
// clear widget is set only for durations, and textEdit only when the field is a plain QLineEdit
// for text.
QWidget* CFormEditor::MakeField(int i, QComboBox*& choice, QWidget*& clear, bool& textEdit)
{
    CColumn& column = row.GetColumn(i);
    const CVariant& value = column.GetValue();
    const CString name = column.GetName();
    QWidget* field = nullptr;
    QComboBox* box = choice;
    switch (value.GetType())
    {
    case CVariant::boolean:
    {
        QCheckBox* check = new QCheckBox(this);
        check->setChecked(value.toBool());
        field = check;
        break;
    }
    case CVariant::number:
    case CVariant::grid:
    {
        if (box)
        {
            ChooseByNumber(box, name, value);
            field = box;
            box = nullptr;
            break;
        }
        // The whole range of the type: a spin box while the value fits one, else digits.
        const QString text = toQString(value.toString(CString()));
        bool negative = false;
        unsigned long long magnitude = 0;
        const bool parsed = ParseInteger(text, negative, magnitude);
        // The negative side reaches one further: -2147483648 still gets a spin box, while
        // 2147483648 gets a line of digits. Text that does not parse also goes to the line.
        const bool fits = parsed && (negative ? magnitude <= 2147483648ULL : magnitude <= 2147483647ULL);
        if (fits)
        {
            QSpinBox* spin = new QSpinBox(this);
            spin->setRange(INT_MIN, INT_MAX);
            spin->setValue(value.toInt());
            field = spin;
        }
        else
        {
            field = NumberLineEdit(this, text, "[-+]?[0-9]*");
        }
        break;
    }
    case CVariant::string:
    case CVariant::constchararray:
    {
        const CString text = value.toString(CString());
        if (box)
        {
            Choose(box, toQString(text));
            field = box;
            box = nullptr;
        }
        else
        {
            field = new QLineEdit(toQString(text), this);
            textEdit = true;
        }
        break;
    }
    case CVariant::double_:
    {
        const double number = value.toDouble();
        if (std::fabs(number) < kDoubleSpinLimit)
        {
            QDoubleSpinBox* spin = new QDoubleSpinBox(this);
            // Decimals and range come before the value, because a spin box rounds to its decimals
            // and clamps to its range when the value is set, and its default range ends below 100.
            spin->setDecimals(2);
            spin->setRange(-kDoubleSpinLimit, kDoubleSpinLimit);
            spin->setValue(number);
            field = spin;
        }
        else
        {
            field =
                NumberLineEdit(this, toQString(value.toString(CString())), "[-+]?[0-9]*([.,][0-9]{0,2})?");
        }
        break;
    }
    case CVariant::datetime:
    {
        const unsigned long long ms = value.toUInt64();
        // A value of 36000000, for example, is ten hours and is shown as a time of day. An empty
        // value is excluded here and is shown as the present moment below.
        if (value.HasValue() && ms < kDayMs)
        {
            CDateTime time;
            time.SetMsTime(ms);
            if (box)
            {
                Choose(box, toQString(time.toString(CString("HH:mm:ss:zzz"))));
                field = box;
                box = nullptr;
            }
            else
            {
                QTimeEdit* edit = new QTimeEdit(this);
                edit->setDisplayFormat(QStringLiteral("HH:mm:ss:zzz"));
                edit->setTime(
                    QTime(int(time.hour), int(time.minute), int(time.second), int(time.millisecond)));
                field = edit;
            }
            break;
        }
        const CDateTime when = value.IsEmpty() ? CurrentDateTime() : value.toDateTime().ToLocalTime();
        if (box)
        {
            Choose(box, toQString(when.toString(CString("yyyy-MM.dd HH:mm:ss:zzz"))));
            field = box;
            box = nullptr;
        }
        else
        {
            QDateTimeEdit* edit = new QDateTimeEdit(this);
            edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm:ss:zzz"));
            edit->setDateTime(ToQDateTime(when));
            field = edit;
        }
        break;
    }
    case CVariant::date:
    {
        // 7200 stands for today.
        const CDateTime day = value.IsEmpty() || value.toUInt64() == 7200 ? CurrentDate() : value.toDate();
        if (box)
        {
            Choose(box, toQString(day.toString(CString("yyyy-MM-dd"))));
            field = box;
            box = nullptr;
        }
        else
        {
            QDateEdit* edit = new QDateEdit(this);
            edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
            edit->setDate(ToQDate(day));
            field = edit;
        }
        break;
    }
    case CVariant::datestring:
    {
        QDateEdit* edit = new QDateEdit(this);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        const CStringArray parts = value.toString(CString()).Split(CString("-"), false);
        // Text without exactly three parts shows as 1900-01-01. The stored text is not replaced by
        // that as long as the field keeps this date.
        if (parts.count == 3)
            edit->setDate(QDate(parts.data[0].toInt(), parts.data[1].toInt(), parts.data[2].toInt()));
        else
            edit->setDate(QDate(1900, 1, 1));
        field = edit;
        break;
    }
    case CVariant::time:
    {
        if (box)
        {
            Choose(box, toQString(DurationText(value.toUInt64())));
            field = box;
            box = nullptr;
            break;
        }
        QMyTimeEdit* edit = new QMyTimeEdit(this);
        edit->SetTime(value.toUInt64());
        // The button goes back to SetRow through clear, which places it in the same grid row to
        // the right of the field.
        QToolButton* button = new QToolButton(this);
        button->setText(tr("Clear"));
        connect(button, &QToolButton::clicked, edit, &QMyTimeEdit::Clear);
        clear = button;
        field = edit;
        break;
    }
    case CVariant::nationality:
    {
        QComboBox* codes = new QComboBox(this);
        // The empty first entry stands for no nationality. It also stays selected when the stored
        // code is not among the items, since setCurrentText then changes nothing.
        codes->addItem(QString());
        const QList<QPair<QString, QIcon>>& flags = NationalityItems();
        for (const QPair<QString, QIcon>& flag : flags)
            codes->addItem(flag.second, flag.first);
        codes->setCurrentText(
            toQString(value.IsEmpty() ? CTableEditor::GetDefaultNationality() : value.toString(CString())));
        field = codes;
        break;
    }
    case CVariant::color:
    {
        if (box)
        {
            ChooseByNumber(box, name, value);
            field = box;
            box = nullptr;
            break;
        }
        QComboBox* colours = new QComboBox(this);
        // The stored number is the item position, counted from Qt::black: 0 is black and 5 is red.
        // The items have no text, which is how ReadField knows to take the position instead.
        for (int k = Qt::black; k <= Qt::darkYellow; ++k)
        {
            QPixmap swatch(64, 32);
            swatch.fill(QColor(Qt::GlobalColor(k)));
            colours->addItem(QIcon(swatch), QString());
            colours->setItemData(k - Qt::black, QColor(Qt::GlobalColor(k)), Qt::BackgroundRole);
        }
        const int index = value.toInt();
        // A negative number shows as black; one past the last colour leaves the box without a
        // selection.
        colours->setCurrentIndex(index < 0 ? 0 : index);
        field = colours;
        break;
    }
    case CVariant::image:
    case CVariant::imagefile:
    {
        const bool isFile = value.GetType() == CVariant::imagefile;
        const CString file = row.GetImageFileName(i, true);
        const CString newFile = isFile ? row.GetImageFileName(i, false) : CString();
        CImageWidget* picture = new CImageWidget(this, CVariant::GetImagePath(CString()), file, newFile);
        const CByteArray bytes = row.GetValue(i).toByteArray();
        QImage image;
        // Bytes that do not decode to a picture are skipped, and setImage is not called.
        if (bytes.count && image.loadFromData(bytes.data, int(bytes.count)) && !image.isNull())
            picture->setImage(image);
        field = picture;
        break;
    }
    case CVariant::widget1:
    case CVariant::widget2:
    {
        // The registered factory serves only as a prototype: the field is a new editor made by it
        // as a child of this form. While no prototype is set, the column gets no field.
        CWidgetFactory* prototype = value.GetType() == CVariant::widget1 ? widgetFactory1 : widgetFactory2;
        if (prototype)
        {
            CWidgetFactory* editor = prototype->createEditor(this);
            if (editor)
                editor->setValue(i, column);
            field = editor;
        }
        break;
    }
    case CVariant::bytearray:
        // Raw bytes get no field, so GetRow passes them through as they are.
        break;
    default:
        // An unknown type gets an empty line that is never read back, because ReadField returns
        // false for it.
        field = new QLineEdit(this);
        break;
    }
    choice = box;
    return field;
}

// Builds a labelled field for each editable column that can have one, then records what each field
// reads as. It works on its own copy of the row, which GetRow later updates. The form should have
// no fields yet, as those of an earlier call are not removed. The result counts the editable
// columns, including those for which MakeField gave no field, and first is the first field placed,
// or null.
int CFormEditor::SetRow(const CRow& given, const CComboItems& items, QWidget*& first)
{
    first = nullptr;
    comboItems = items;
    row = given;
    int editable = 0;
    int placed = 0;
    QLineEdit* textEdit = nullptr;
    // One entry for each column, editable or not, so that GetRow can use the column number as the
    // index.
    filled.assign(row.GetCount(), SFilled());
    for (unsigned c = 0; c < row.GetCount(); ++c)
    {
        const int i = int(c);
        CColumn& column = row.GetColumn(i);
        if (!column.IsEditable())
            continue;
        ++editable;
        CStringArray labels, values;
        ListOf(column.GetName(), true, labels, values);
        QComboBox* choice = nullptr;
        if (labels.count)
        {
            choice = new QComboBox(this);
            choice->setEditable(false);
            for (unsigned k = 0; k < labels.count; ++k)
                choice->addItem(toQString(labels.data[k]));
        }
        QWidget* clear = nullptr;
        bool isText = false;
        QWidget* field = MakeField(i, choice, clear, isText);
        // A list that the type does not use.
        delete choice;
        if (!field)
            continue;
        // The object name is the only link from a column to its field: the loop below and GetRow
        // both look the widget up by it. Column names must therefore be unique in the row, or two
        // columns would find the same widget.
        field->setObjectName(toQString(column.GetName()));
        // The grid row is the column number, so skipped columns leave their grid rows empty.
        layout->addWidget(new QLabel(toQString(column.GetCaption()), this), i, 0, 1, 1);
        layout->addWidget(field, i, 1, 1, 1);
        if (clear)
            layout->addWidget(clear, i, 3, 1, 1);
        if (!first)
            first = field;
        ++placed;
        if (isText)
            textEdit = static_cast<QLineEdit*>(field);
        connect(field, &QWidget::windowIconTextChanged, this, &CFormEditor::updateImageWidget);
    }
    // When a text is the only field of the form, it starts out selected, and typing replaces it.
    if (placed == 1 && textEdit)
        textEdit->selectAll();
    applyLayoutSettings(this, QStringList());

    // What each field reads as now: reading it back unchanged later leaves the stored value.
    for (unsigned c = 0; c < row.GetCount(); ++c)
    {
        QWidget* field = findChild<QWidget*>(toQString(row.GetColumn(int(c)).GetName()));
        if (!field)
            continue;
        SFilled& state = filled[c];
        const unsigned type = row.GetValue(int(c)).GetType();
        if (type == CVariant::image || type == CVariant::imagefile)
        {
            // A picture is compared, not encoded.
            if (CImageWidget* picture = qobject_cast<CImageWidget*>(field))
                state.pictureKey = PictureKey(picture->image());
            state.read = true;
            continue;
        }
        // Read quietly, because nobody has entered anything yet. If the read fails, the flag stays
        // false and GetRow has nothing to compare with, so it stores whatever it can read then.
        state.read = ReadField(int(c), field, state.value, true);
    }
    return editable;
}

// Turns the content of a field back into a value of the column's type. The type picks the case,
// and the widget's class picks the branch inside it, since MakeField may use a box, a spin box or
// a line for the same type. On false, the result is untouched and the caller keeps what it had;
// quiet only suppresses the log lines.
bool CFormEditor::ReadField(int i, QWidget* field, CVariant& result, bool quiet)
{
    const CColumn& column = row.GetColumn(i);
    const unsigned type = column.GetValue().GetType();
    QString t;
    QComboBox* box = qobject_cast<QComboBox*>(field);
    if (box)
    {
        t = box->currentText();
        CStringArray labels, values;
        // Empty labels are not skipped this time, but the positions are the same as in SetRow. The
        // label must also match the shown text, so an item that Choose appended past the list
        // keeps its own text, while "Blue|3" turns from Blue into 3.
        ListOf(column.GetName(), false, labels, values);
        const int c = box->currentIndex();
        if (c >= 0 && unsigned(c) < labels.count && toQString(labels.data[c]) == t)
            t = toQString(values.data[c]);
    }
    // Starts as the stored value, so that a boolean keeps its type.
    CVariant value(column.GetValue());
    bool convert = true;
    switch (type)
    {
    case CVariant::boolean:
    {
        QCheckBox* check = qobject_cast<QCheckBox*>(field);
        if (!check)
            return false;
        value = CVariant(check->isChecked() ? 1 : 0);
        convert = false;
        break;
    }
    case CVariant::number:
    case CVariant::grid:
        if (box)
        {
            // The counterpart of ChooseByNumber: an entry's value counts if it is a number other
            // than 0, and otherwise its position does. In a list without values, the second entry
            // therefore reads as 1.
            const unsigned long long number = toCString(t).toUInt64();
            value = number ? CVariant(number) : CVariant(box->currentIndex());
        }
        else if (QSpinBox* spin = qobject_cast<QSpinBox*>(field))
        {
            value = CVariant(spin->value());
        }
        else if (QCheckBox* check = qobject_cast<QCheckBox*>(field))
        {
            value = CVariant(check->isChecked() ? 1 : 0);
        }
        else if (QLineEdit* edit = qobject_cast<QLineEdit*>(field))
        {
            bool negative = false;
            unsigned long long magnitude = 0;
            // Reached with too many digits, such as 99999999999999999999. The column then keeps
            // its stored number and the log names the text.
            if (!ParseInteger(edit->text(), negative, magnitude))
            {
                if (!quiet)
                    LogGlobalError(CString("Number out of range: %").Arg(toCString(edit->text())));
                return false;
            }
            value = IntegerValue(negative, magnitude);
        }
        else
        {
            if (!quiet && GetGlobalLogger())
                LogGlobalLine("Number or grid value not set?");
            return false;
        }
        break;
    case CVariant::string:
    case CVariant::constchararray:
        if (box)
            value = CVariant(toCString(t));
        else if (QLineEdit* edit = qobject_cast<QLineEdit*>(field))
            value = CVariant(toCString(edit->text()));
        else
            return false;
        break;
    case CVariant::double_:
        if (QDoubleSpinBox* spin = qobject_cast<QDoubleSpinBox*>(field))
            value = CVariant(spin->value());
        else if (QLineEdit* edit = qobject_cast<QLineEdit*>(field))
            value = CVariant(toCString(edit->text()).toDouble());
        else
            return false;
        break;
    case CVariant::datetime:
        // QTimeEdit derives from QDateTimeEdit, so it has to be tested first; the more general
        // test would match it too and give a time of day a date.
        if (box)
        {
            value = CVariant(toCString(t));
        }
        else if (QTimeEdit* timeEdit = qobject_cast<QTimeEdit*>(field))
        {
            // A time of day stays a time of day.
            value = CVariant(static_cast<unsigned long long>(timeEdit->time().msecsSinceStartOfDay()));
        }
        else if (QDateTimeEdit* edit = qobject_cast<QDateTimeEdit*>(field))
        {
            const QDate d = edit->date();
            const QTime h = edit->time();
            // Put together as text from year to millisecond, which Convert at the end turns into
            // the column's type.
            value = CVariant(CString("%-%-% %:%:%:%")
                                 .Arg(d.year())
                                 .Arg(d.month())
                                 .Arg(d.day())
                                 .Arg(h.hour())
                                 .Arg(h.minute())
                                 .Arg(h.second())
                                 .Arg(h.msec()));
        }
        else
        {
            return false;
        }
        break;
    case CVariant::date:
        if (box)
        {
            value = CVariant(toCString(t));
        }
        else if (QDateEdit* edit = qobject_cast<QDateEdit*>(field))
        {
            const QDate d = edit->date();
            value = CVariant(CString("%-%-%").Arg(d.year()).Arg(d.month()).Arg(d.day()));
        }
        else
        {
            return false;
        }
        break;
    case CVariant::datestring:
        if (QDateEdit* edit = qobject_cast<QDateEdit*>(field))
            value = CVariant(edit->date().toString(QStringLiteral("yyyy-MM-dd")).toUtf8().constData());
        else
            return false;
        break;
    case CVariant::time:
        if (box)
            value = CVariant(toCString(t));
        else if (QMyTimeEdit* edit = qobject_cast<QMyTimeEdit*>(field))
            value = CVariant(edit->text().toUtf8().constData());
        else
            return false;
        break;
    case CVariant::nationality:
        if (!box)
            return false;
        value = CVariant(toCString(box->currentText()));
        break;
    case CVariant::color:
        if (!box)
            return false;
        // The colour swatches have no text, so their position is the value; a box filled from a
        // list gives the value behind its label, or again the position if that is empty.
        value = t.isEmpty() ? CVariant(box->currentIndex()) : CVariant(toCString(t));
        break;
    case CVariant::image:
    {
        CImageWidget* picture = qobject_cast<CImageWidget*>(field);
        if (!picture)
            return false;
        QImage image = picture->image();
        // Only the height decides whether a picture is reduced, and it then has to fit 640 x 480
        // with its proportions kept: 1200 x 960 becomes 600 x 480, while 2000 x 400 stays as it
        // is.
        if (image.height() > 480)
            image = image.scaled(640, 480, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        // JPEG loses detail with each encoding, which is one more reason why GetRow does not come
        // here for a picture that was not replaced. A null picture writes nothing, so the value
        // becomes an empty array.
        image.save(&buffer, "JPG");
        value = CVariant(toCByteArray(bytes));
        break;
    }
    case CVariant::imagefile:
    {
        CImageWidget* picture = qobject_cast<CImageWidget*>(field);
        // Without a picture there is no file name to take over, and the column keeps the stored
        // one.
        if (!picture || picture->image().isNull())
            return false;
        value = CVariant(picture->fileName());
        break;
    }
    case CVariant::widget1:
    case CVariant::widget2:
    {
        CWidgetFactory* editor = qobject_cast<CWidgetFactory*>(field);
        if (!editor)
            return false;
        value = editor->value();
        break;
    }
    default:
        return false;
    }
    if (convert)
        value.Convert(static_cast<CVariant::VariantType>(type));
    result = value;
    return true;
}

// Reads the fields back into the form's copy of the row and returns a copy of that. Columns
// without a field, and those whose field cannot be read, keep the value they had.
CRow CFormEditor::GetRow()
{
    for (unsigned c = 0; c < row.GetCount(); ++c)
    {
        const int i = int(c);
        QWidget* field = findChild<QWidget*>(toQString(row.GetColumn(i).GetName()));
        if (!field)
            continue;
        const unsigned type = row.GetValue(i).GetType();
        const SFilled* state = c < filled.size() ? &filled[c] : nullptr;
        // Pictures are told apart by their key before ReadField is called, since reading an image
        // column would scale and encode it.
        const bool picture = type == CVariant::image || type == CVariant::imagefile;
        // An untouched field leaves the stored value exactly as it was.
        if (picture && state && state->read)
        {
            CImageWidget* pictureField = qobject_cast<CImageWidget*>(field);
            if (pictureField && PictureKey(pictureField->image()) == state->pictureKey)
                continue;
        }
        CVariant value;
        if (!ReadField(i, field, value, false))
            continue;
        // A field may show less than is stored. A double of 1.239 appears as 1.24 in its spin box;
        // SetRow recorded 1.24, the same is read here, and the row keeps 1.239 instead of the
        // rounded number.
        if (!picture && state && state->read && SameValue(value, state->value))
            continue;
        row.GetValue(i) = value;
    }
    return row;
}
