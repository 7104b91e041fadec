// The built main window against the hand-written expectations tables in
// tests/timing/data/mainwindow-*.tsv, one test per table.

#include "tests/timing/MainWindowTestKit.h"
#include "tests/widgets/PictureKit.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLCDNumber>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMetaProperty>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <map>
#include <sstream>

using namespace mainwindow;

namespace
{

std::string S(const QString& text)
{
    return text.toStdString();
}

QString Q(const std::string& text)
{
    return QString::fromStdString(text);
}

std::string YesNo(bool value)
{
    return value ? "yes" : "no";
}

// The nearest ancestor with a name of ours (Qt's own helpers are called "qt_...").
QObject* NamedParent(QObject* object)
{
    // The walk starts at the parent, so an object is not its own ancestor. Skipping the "qt_"
    // names matters for tab pages: QTabWidget keeps its pages in an inner stacked widget of that
    // kind, and without the skip a page's parent would be that helper, not the tab widget the
    // tables name.
    for (QObject* up = object->parent(); up; up = up->parent())
        if (!up->objectName().isEmpty() && !up->objectName().startsWith("qt_"))
            return up;
    // The callers cope with null: Place goes on to the layouts, Differences reports "none", and in
    // Caption and Picture qobject_cast of null gives null.
    return nullptr;
}

// The layout that holds the object as an item, among the layouts below the window.
QLayout* HoldingLayout(QObject& root, QObject* object, int* index)
{
    // findChildren is recursive, so layouts nested in other layouts are searched too.
    for (QLayout* layout : root.findChildren<QLayout*>())
    {
        // The main window's own layout lists no items of ours.
        if (qobject_cast<QMainWindow*>(layout->parent()))
            continue;
        for (int i = 0; i < layout->count(); ++i)
        {
            QLayoutItem* item = layout->itemAt(i);
            // An item holds a widget, a layout or a spacer. Testing both pointers lets a row name
            // a nested layout as well as a widget; a spacer has null for both and never matches a
            // real object.
            if (item->widget() == object || item->layout() == object)
            {
                *index = i;
                return layout;
            }
        }
    }
    // On this path *index is left untouched, so callers must test the result before using it.
    return nullptr;
}

// Where the object sits in its container: "tab N", "page N", "pane N", "cell r c rs cs", "item N".
std::string Place(QObject& root, QObject* object)
{
    // Null for a layout. A layout therefore skips the container checks and is placed by the layout
    // that holds it.
    QWidget* widget = qobject_cast<QWidget*>(object);
    QObject* up = NamedParent(object);
    if (widget && up)
    {
        // The container is the nearest named ancestor, not the direct parent. A widget that lies
        // deeper, say inside a page without a name, gives "tab -1", because indexOf knows pages
        // only.
        if (auto* tabs = qobject_cast<QTabWidget*>(up))
            return "tab " + std::to_string(tabs->indexOf(widget));
        if (auto* stack = qobject_cast<QStackedWidget*>(up))
            return "page " + std::to_string(stack->indexOf(widget));
        if (auto* splitter = qobject_cast<QSplitter*>(up))
            return "pane " + std::to_string(splitter->indexOf(widget));
    }
    int index = -1;
    QLayout* layout = HoldingLayout(root, object, &index);
    // "none" is the answer for something no container and no searched layout holds, such as the
    // window itself.
    if (!layout)
        return "none";
    // Grid items are told by position because their index only reflects the order of adding. A
    // widget in row 2, column 0 that spans one row and three columns gives "cell 2 0 1 3".
    if (auto* grid = qobject_cast<QGridLayout*>(layout))
    {
        int row, column, rows, columns;
        grid->getItemPosition(index, &row, &column, &rows, &columns);
        std::ostringstream out;
        out << "cell " << row << ' ' << column << ' ' << rows << ' ' << columns;
        return out.str();
    }
    // In other layouts the index counts spacers as well, so adding a stretch before a widget
    // changes its "item N".
    return "item " + std::to_string(index);
}

// The caption: a button's or label's text, a group box's title, a page's tab title, the window title.
bool Caption(QObject* object, std::string* caption)
{
    // The kind of the object is tried before its parent. A button whose nearest named ancestor is
    // a tab widget thus gives its own text, and a group box used as a page gives its title, not
    // the tab's.
    if (auto* button = qobject_cast<QAbstractButton*>(object))
        *caption = S(button->text());
    else if (auto* label = qobject_cast<QLabel*>(object))
        *caption = S(label->text());
    else if (auto* box = qobject_cast<QGroupBox*>(object))
        *caption = S(box->title());
    else if (auto* window = qobject_cast<QMainWindow*>(object))
        *caption = S(window->windowTitle());
    else if (auto* tabs = qobject_cast<QTabWidget*>(NamedParent(object)))
        *caption = S(tabs->tabText(tabs->indexOf(static_cast<QWidget*>(object))));
    else
        return false;
    // *caption is set only when true is returned; false means the kind has no caption, which
    // differs from an empty one.
    return true;
}

// The icon or picture shown; null when there is none.
QImage Picture(QObject* object)
{
    // A button's answer is final: without an icon it gives a null image and is not tried as a tab
    // page afterwards.
    if (auto* button = qobject_cast<QAbstractButton*>(object))
        return button->icon().isNull() ? QImage() : button->icon().pixmap(256).toImage();
    // A label that shows text has a null pixmap, which becomes a null image, the sign for "none"
    // in Differences.
    if (auto* label = qobject_cast<QLabel*>(object))
        return label->pixmap(Qt::ReturnByValue).toImage();
    if (auto* window = qobject_cast<QMainWindow*>(object))
        return window->windowIcon().isNull() ? QImage() : window->windowIcon().pixmap(256).toImage();
    if (auto* tabs = qobject_cast<QTabWidget*>(NamedParent(object)))
    {
        const QIcon icon = tabs->tabIcon(tabs->indexOf(static_cast<QWidget*>(object)));
        return icon.isNull() ? QImage() : icon.pixmap(256).toImage();
    }
    return QImage();
}

// What is not the file's picture in what is shown; empty when it is. An icon is asked for at 256
// and gives its file's size, never larger.
std::string PictureDifference(const QImage& shown, const QString& path)
{
    return picture::Difference(QImage(path), shown);
}

// A square size is one number: 24 by 24 gives "24", 32 by 16 gives "32x16". This is for the
// iconSize column; Property writes both numbers even for a square.
std::string SizeText(const QSize& size)
{
    return size.width() == size.height() ? std::to_string(size.width())
                                         : std::to_string(size.width()) + "x" + std::to_string(size.height());
}

// A property for the "extra" column: Qt properties by name, enums by key, sizes as WxH, and a
// few of our own: "margins", "margins.left" (.top, .right, .bottom), "spacing", "hspacing",
// "vspacing", "count", "columnCount" of layouts; "layout" (the class of a widget's layout) and
// "layout.<key>" (a key of that layout); "count" of a splitter; "font.pointSize", "font.bold",
// "sizePolicy" of widgets.
std::string Property(QObject* object, const std::string& key)
{
    // A key not matched here falls through to the Qt property lookup at the end, so a layout's
    // real properties can be asked for too.
    if (auto* layout = qobject_cast<QLayout*>(object))
    {
        const QMargins m = layout->contentsMargins();
        if (key == "margins")
            return std::to_string(m.left()) + "," + std::to_string(m.top()) + "," + std::to_string(m.right()) +
                   "," + std::to_string(m.bottom());
        if (key == "margins.left")
            return std::to_string(m.left());
        if (key == "margins.top")
            return std::to_string(m.top());
        if (key == "margins.right")
            return std::to_string(m.right());
        if (key == "margins.bottom")
            return std::to_string(m.bottom());
        if (key == "spacing")
            return std::to_string(layout->spacing());
        if (key == "count")
            return std::to_string(layout->count());
        // QGridLayout::spacing() gives -1 when the two spacings differ, so a grid with unequal
        // ones needs these keys to be checked exactly.
        if (auto* grid = qobject_cast<QGridLayout*>(layout))
        {
            if (key == "hspacing")
                return std::to_string(grid->horizontalSpacing());
            if (key == "vspacing")
                return std::to_string(grid->verticalSpacing());
            if (key == "columnCount")
                return std::to_string(grid->columnCount());
        }
    }
    if (auto* widget = qobject_cast<QWidget*>(object))
    {
        if (key == "layout")
            return widget->layout() ? widget->layout()->metaObject()->className() : "none";
        // "layout." has 7 characters, so "layout.margins.left" asks the widget's layout for
        // "margins.left". The recursion goes one step deep, since a layout is not a widget and
        // does not reach this branch again.
        if (key.compare(0, 7, "layout.") == 0)
            return widget->layout() ? Property(widget->layout(), key.substr(7)) : "no layout";
        // Qt gives -1 here when the font's size was set in pixels.
        if (key == "font.pointSize")
            return std::to_string(widget->font().pointSize());
        if (key == "font.bold")
            return YesNo(widget->font().bold());
        if (key == "sizePolicy")
        {
            // Horizontal policy first, then vertical, as in "Expanding,Fixed".
            const QMetaEnum policy = QMetaEnum::fromType<QSizePolicy::Policy>();
            return std::string(policy.valueToKey(widget->sizePolicy().horizontalPolicy())) + "," +
                   policy.valueToKey(widget->sizePolicy().verticalPolicy());
        }
    }
    // QSplitter has no "count" property, so it is answered by hand. Tab widgets and combo boxes do
    // have one and take the general path below.
    if (auto* splitter = qobject_cast<QSplitter*>(object))
        if (key == "count")
            return std::to_string(splitter->count());
    const QMetaObject* meta = object->metaObject();
    const int index = meta->indexOfProperty(key.c_str());
    // The text names the key, so a misspelt one in a table shows up as a difference instead of
    // passing.
    if (index < 0)
        return "<no property " + key + ">";
    const QMetaProperty property = meta->property(index);
    const QVariant value = property.read(object);
    // Enums come before the plain conversions, which would give a bare number. A flag value can
    // combine several keys, and valueToKeys joins them with '|'.
    if (property.isEnumType())
    {
        const QMetaEnum e = property.enumerator();
        return e.isFlag() ? e.valueToKeys(value.toInt()).toStdString() : std::string(e.valueToKey(value.toInt()));
    }
    if (value.type() == QVariant::Size)
        return std::to_string(value.toSize().width()) + "x" + std::to_string(value.toSize().height());
    // Without this the text would be QVariant's "true" or "false", while the tables' other yes/no
    // columns use YesNo.
    if (value.type() == QVariant::Bool)
        return YesNo(value.toBool());
    // Numbers and strings end here. A type that QVariant cannot turn into a string gives an empty
    // text.
    return S(value.toString());
}

// Empty text gives no parts and a separator at the end adds none: "a=1;b=2;" gives two. An empty
// part in the middle is kept, and the "extra" column then reports it as lacking '='.
std::vector<std::string> Split(const std::string& text, char by)
{
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, by))
        parts.push_back(part);
    return parts;
}

// The differences between the row and the window, one text each.
std::vector<std::string> Differences(QObject& root, const SRow& row)
{
    std::vector<std::string> out;
    auto expect = [&](const char* what, const std::string& want, const std::string& got) {
        if (want != got)
            out.push_back(std::string(what) + ": want \"" + want + "\", got \"" + got + "\"");
    };
    const QString name = Q(row.Object());
    QList<QObject*> found = Named(root, name);
    // findChildren leaves out the object it is called on, so the window is added by hand to let a
    // row describe the window itself.
    if (root.objectName() == name)
        found.prepend(&root);
    // None means the object is missing, several mean the name is ambiguous. Either way there is no
    // one object to compare, so the other columns are not looked at.
    if (found.size() != 1)
    {
        out.push_back("found " + std::to_string(found.size()) + " objects with this name");
        return out;
    }
    QObject* object = found.front();
    QWidget* widget = qobject_cast<QWidget*>(object);

    // A "-" cell means the column is not checked for this row. It differs from an expected empty
    // text, which has to be written so that Unquote yields one.
    if (row.Get("class") != "-")
        expect("class", row.Get("class"), object->metaObject()->className());
    if (row.Get("parent") != "-")
    {
        QObject* up = NamedParent(object);
        expect("parent", row.Get("parent"), up ? S(up->objectName()) : "none");
    }
    if (row.Get("place") != "-")
        expect("place", row.Get("place"), Place(root, object));
    if (row.Get("caption") != "-")
    {
        std::string caption;
        // A kind without a caption is reported even if the row wants an empty one.
        if (!Caption(object, &caption))
            out.push_back("caption: this kind has none");
        else
            expect("caption", Unquote(row.Get("caption")), caption);
    }
    if (row.Get("toolTip") != "-" && widget)
        expect("toolTip", Unquote(row.Get("toolTip")), S(widget->toolTip()));
    // "none" demands that no picture is shown; other cells are the path of the picture expected,
    // such as ":/icons/undo.png".
    if (row.Get("icon") != "-")
    {
        const QImage shown = Picture(object);
        if (row.Get("icon") == "none")
        {
            if (!shown.isNull())
                out.push_back("icon: want none, one is shown");
        }
        else
        {
            const std::string difference = PictureDifference(shown, Q(row.Get("icon")));
            if (!difference.empty())
                out.push_back("icon: not the picture of " + row.Get("icon") + ": " + difference);
        }
    }
    if (row.Get("iconSize") != "-")
    {
        if (auto* button = qobject_cast<QAbstractButton*>(object))
            expect("iconSize", row.Get("iconSize"), SizeText(button->iconSize()));
        else if (auto* tabs = qobject_cast<QTabWidget*>(object))
            expect("iconSize", row.Get("iconSize"), SizeText(tabs->iconSize()));
        else
            out.push_back("iconSize: this kind has none");
    }
    // Null for other kinds. The "not a button" text below can equal neither "yes" nor "no", so
    // asking for these columns on the wrong kind fails with a clear message.
    auto* button = qobject_cast<QAbstractButton*>(object);
    if (row.Get("checkable") != "-")
        expect("checkable", row.Get("checkable"), button ? YesNo(button->isCheckable()) : "not a button");
    if (row.Get("checked") != "-")
        expect("checked", row.Get("checked"), button ? YesNo(button->isChecked()) : "not a button");
    if (row.Get("enabled") != "-" && widget)
        expect("enabled", row.Get("enabled"), YesNo(widget->isEnabled()));
    // Both ends are included, so a spin box from 0 to 59 gives "0..59".
    if (row.Get("range") != "-")
    {
        auto* spin = qobject_cast<QSpinBox*>(object);
        expect("range", row.Get("range"),
               spin ? std::to_string(spin->minimum()) + ".." + std::to_string(spin->maximum()) : "not a spin box");
    }
    // The number depends on the kind: a spin box's value, the current index of tabs, stacks and
    // combo boxes, or an LCD's number as an integer. An index of -1 means nothing is selected.
    if (row.Get("value") != "-")
    {
        std::string value = "no value";
        if (auto* spin = qobject_cast<QSpinBox*>(object))
            value = std::to_string(spin->value());
        else if (auto* tabs = qobject_cast<QTabWidget*>(object))
            value = std::to_string(tabs->currentIndex());
        else if (auto* stack = qobject_cast<QStackedWidget*>(object))
            value = std::to_string(stack->currentIndex());
        else if (auto* combo = qobject_cast<QComboBox*>(object))
            value = std::to_string(combo->currentIndex());
        else if (auto* lcd = qobject_cast<QLCDNumber*>(object))
            value = std::to_string(lcd->intValue());
        expect("value", row.Get("value"), value);
    }
    if (row.Get("echo") != "-")
    {
        auto* edit = qobject_cast<QLineEdit*>(object);
        expect("echo", row.Get("echo"),
               edit ? QMetaEnum::fromType<QLineEdit::EchoMode>().valueToKey(edit->echoMode()) : "not a line edit");
    }
    // The items are joined in index order, so a changed order is a difference as well as a changed
    // text.
    if (row.Get("items") != "-")
    {
        std::string items = "not a combo box";
        if (auto* combo = qobject_cast<QComboBox*>(object))
        {
            QStringList texts;
            for (int i = 0; i < combo->count(); ++i)
                texts << combo->itemText(i);
            items = S(texts.join('|'));
        }
        expect("items", Unquote(row.Get("items")), items);
    }
    if (row.Get("styleSheet") != "-" && widget)
        expect("styleSheet", Unquote(row.Get("styleSheet")), S(widget->styleSheet()));
    // For example "spacing=6;margins=9,9,9,9" becomes two checks. A value may not contain ';', but
    // it may contain '=', since the pair is cut at the first one.
    if (row.Get("extra") != "-")
        for (const std::string& pair : Split(row.Get("extra"), ';'))
        {
            const size_t equals = pair.find('=');
            if (equals == std::string::npos)
            {
                // A malformed pair is reported and the remaining pairs are still checked.
                out.push_back("extra: no '=' in " + pair);
                continue;
            }
            const std::string key = pair.substr(0, equals);
            expect(key.c_str(), pair.substr(equals + 1), Property(object, key));
        }
    return out;
}

std::vector<SRow> AllRows()
{
    return ReadTables(QString::fromUtf8(LW_TEST_DATA_DIR));
}

// Comparing with the last name only is enough while the rows of one file follow each other. Were
// they mixed, a file would be listed twice and two tests would get the same name.
std::vector<std::string> TableFiles()
{
    std::vector<std::string> files;
    for (const SRow& row : AllRows())
        if (files.empty() || files.back() != row.file)
            files.push_back(row.file);
    return files;
}

// One test a table (each test is a process of its own under ctest); a failure names the row.
class CApplicationFormTable : public ::testing::TestWithParam<std::string>
{
};

TEST_P(CApplicationFormTable, BuiltWindowMatchesEveryRow)
{
    // One window serves all rows of the table, which works because Differences only reads from it.
    const std::unique_ptr<CApplication> window = NewWindow();
    int rows = 0;
    for (const SRow& row : AllRows())
    {
        if (row.file != GetParam())
            continue;
        ++rows;
        // With a cell missing or too many, values could stand under the wrong column, so the row
        // is failed without comparing it, and the loop goes on.
        if (!row.complete)
        {
            ADD_FAILURE() << row.file << ":" << row.line << ": not one cell per column";
            continue;
        }
        // The differences of a row are gathered into one failure, so a single run shows all that
        // is wrong with it.
        std::string message;
        for (const std::string& difference : Differences(*window, row))
            message += "\n  " + difference;
        if (!message.empty())
            ADD_FAILURE() << row.file << ":" << row.line << " " << row.Object() << message;
    }
    // Keeps the test from passing when no row matched its file name.
    EXPECT_GT(rows, 0);
}

// Test names may hold only letters, digits and underscores. The last four characters, ".tsv", are
// cut and the rest is cleaned, so "mainwindow-x.tsv" becomes "mainwindow_x". The name must have at
// least four characters, or the unsigned subtraction wraps; names differing only in punctuation
// would collide.
std::string FileName(const ::testing::TestParamInfo<std::string>& info)
{
    std::string name = info.param.substr(0, info.param.size() - 4);
    for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c)))
            c = '_';
    return name;
}

// The tables are read when the tests are registered, before any of them runs, so a new table gets
// its test without a change here.
INSTANTIATE_TEST_SUITE_P(Tables, CApplicationFormTable, ::testing::ValuesIn(TableFiles()), FileName);

TEST(CApplicationFormTables, EveryObjectIsNamedOnceAcrossTheTables)
{
    const std::vector<SRow> rows = AllRows();
    // Without rows the suite above would have no tables to test; this makes that a failure.
    ASSERT_FALSE(rows.empty());
    std::map<std::string, std::string> seen;
    for (const SRow& row : rows)
    {
        const std::string where = row.file + ":" + std::to_string(row.line);
        // emplace keeps the existing entry when the name is already there, so
        // inserted.first->second is the earlier place and the message can show both.
        const auto inserted = seen.emplace(row.Object(), where);
        EXPECT_TRUE(inserted.second) << row.Object() << " at " << where << " and " << inserted.first->second;
    }
}

// The icon check tells the right icon from another one, here its mirror image, and says why.
TEST(CApplicationFormTables, AnotherIconThanTheRowsIsCaughtAndDescribed)
{
    const std::unique_ptr<CApplication> window = NewWindow();
    SRow row;
    row.file = "icon-check";
    row.line = 1;
    // The icon cell must stay last, as cells.back() is changed below. The other columns are left
    // out, and the test relies on Get answering "-" for them.
    row.cells = {{"object", "undoStart"}, {"icon", ":/icons/undo.png"}};
    // The right icon has to pass first; otherwise the difference below could come from something
    // other than the swapped picture.
    EXPECT_EQ(std::vector<std::string>(), Differences(*window, row));
    row.cells.back().second = ":/icons/redo.png";
    const std::vector<std::string> differences = Differences(*window, row);
    // Exactly one difference shows that only the icon column reacted.
    ASSERT_EQ(1u, differences.size());
    EXPECT_EQ(0u, differences[0].find("icon: not the picture of :/icons/redo.png: ")) << differences[0];
    // The wording shows that the pictures were told apart by their pixels, not merely because one
    // was missing.
    EXPECT_NE(std::string::npos, differences[0].find(" pixels differ ")) << differences[0];
}

} // namespace
