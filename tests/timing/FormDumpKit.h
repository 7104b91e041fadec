/*
 * Reduces a dialog to plain text lines and compares them as whole strings. DumpBuilt walks the
 * live widgets and DumpFormFile runs a script over the form file; ExpectFacts then holds either
 * dump against the same table of SFact. Lupdate and ExpectTranslatable use that table again to
 * check that its texts are offered for translation. As a line must match to the last character, a
 * change of format has to be made in DumpBuilt, in the script and in the tables together.
 */
#pragma once
// A dialog's form as lines of facts, from the built dialog and from PyQt5's uic reading of its
// .ui file (data/ui_dump.py prints the same format), to check both against one table written by
// hand; and the catalogue that Qt's lupdate makes of the dialog's sources.

#include "tests/base/TestBytes.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QFile>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSpacerItem>
#include <QWidget>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

namespace formdump
{

// Where a line of the table applies: to both readings, or only to the form file (its own
// default texts) or only to the built dialog (what its constructor filled in).
enum EWhere
{
    Both,
    FormOnly,
    BuiltOnly,
};

// One line of the expected table. For an "object" line ExpectFacts also adds it to the expected
// object set whatever where says, so an object has to be present in both readings.
struct SFact
{
    EWhere where;
    std::string line;
};

inline std::string Name(const QObject* object)
{
    // A null object gives "-", which differs from an object without a name, whose result is empty.
    return object ? object->objectName().toStdString() : std::string("-");
}

inline std::string ItemName(QLayoutItem* item)
{
    if (item->widget())
        return Name(item->widget());
    if (item->layout())
        return Name(item->layout());
    if (QSpacerItem* spacer = item->spacerItem())
    {
        // Qt's policies are bit sets: Expanding and MinimumExpanding contain ExpandFlag, Fixed and
        // Minimum do not. A spacer that expands both ways counts as horizontal, since that is
        // asked first.
        const QSizePolicy policy = spacer->sizePolicy();
        if (policy.horizontalPolicy() & QSizePolicy::ExpandFlag)
            return "hspacer";
        if (policy.verticalPolicy() & QSizePolicy::ExpandFlag)
            return "vspacer";
        return "spacer";
    }
    return "?";
}

// Writes one line per layout item in index order. A grid cell "0,1,1,2" means row 0, column 1, one
// row high and two columns wide; a form layout gives row and role, other layouts the bare index.
inline void Cells(QLayout* layout, std::vector<std::string>& out)
{
    for (int i = 0; i < layout->count(); ++i)
    {
        std::string position;
        if (auto* grid = qobject_cast<QGridLayout*>(layout))
        {
            int row, column, rows, columns;
            grid->getItemPosition(i, &row, &column, &rows, &columns);
            position = std::to_string(row) + "," + std::to_string(column) + "," + std::to_string(rows) + "," +
                       std::to_string(columns);
        }
        else if (auto* form = qobject_cast<QFormLayout*>(layout))
        {
            int row;
            QFormLayout::ItemRole role;
            form->getItemPosition(i, &row, &role);
            position = std::to_string(row) + "," +
                       (role == QFormLayout::LabelRole   ? "label"
                        : role == QFormLayout::FieldRole ? "field"
                                                         : "span");
        }
        else
            position = std::to_string(i);
        out.push_back("cell " + Name(layout) + " " + position + " " + ItemName(layout->itemAt(i)));
    }
}

// The built dialog's facts, as ui_dump.py gives them for the form file.
inline std::vector<std::string> DumpBuilt(QWidget& form)
{
    std::vector<std::string> out;
    // The dialog's own class is unknown to the form file, so its base class is printed, such as
    // QDialog. This needs the dialog to derive directly from the class named in the form.
    out.push_back(std::string("window ") + form.metaObject()->superClass()->className() + " " +
                  std::to_string(form.width()) + "x" + std::to_string(form.height()) + " " +
                  form.windowTitle().toStdString());
    // Widgets come first, then layouts. findChildren searches the whole tree but leaves out the
    // form itself, which has the window line.
    std::vector<QObject*> objects;
    for (QWidget* widget : form.findChildren<QWidget*>())
        objects.push_back(widget);
    for (QLayout* layout : form.findChildren<QLayout*>())
        objects.push_back(layout);
    for (QObject* object : objects)
    {
        const std::string name = Name(object);
        // An object without a name could not be told apart from others in the table.
        if (name.empty())
            continue;
        out.push_back("object " + name + " " + object->metaObject()->className() + " " +
                      Name(object->parent()));
        if (auto* layout = qobject_cast<QLayout*>(object))
        {
            Cells(layout, out);
            // A layout is no QWidget, so it must leave the loop here, before the cast to QWidget
            // further down.
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(object))
            out.push_back("text " + name + " " + label->text().toStdString());
        if (auto* button = qobject_cast<QAbstractButton*>(object))
            out.push_back("text " + name + " " + button->text().toStdString());
        if (auto* edit = qobject_cast<QLineEdit*>(object))
        {
            out.push_back("text " + name + " " + edit->text().toStdString());
            out.push_back("mask " + name + " " + edit->inputMask().toStdString());
            out.push_back("echo " + name + " " + std::to_string(int(edit->echoMode())));
        }
        if (auto* box = qobject_cast<QGroupBox*>(object))
            out.push_back("title " + name + " " + box->title().toStdString());
        if (auto* label = qobject_cast<QLabel*>(object))
            out.push_back("scaled " + name + " " + std::to_string(int(label->hasScaledContents())));
        // The exact class name is compared because QLabel and other widgets also derive from
        // QFrame and would otherwise get a shape line.
        if (std::string(object->metaObject()->className()) == "QFrame")
            out.push_back("shape " + name + " " +
                          std::to_string(int(static_cast<QFrame*>(object)->frameShape())));
        if (auto* combo = qobject_cast<QComboBox*>(object))
            for (int i = 0; i < combo->count(); ++i)
                out.push_back("item " + name + " " + std::to_string(i) + " " +
                              combo->itemText(i).toStdString());
        const QSize size = static_cast<QWidget*>(object)->maximumSize();
        // Qt's default maximum is QWIDGETSIZE_MAX in both directions. When one is limited both are
        // printed, so a width of 80 alone gives "80x16777215".
        if (size.width() < QWIDGETSIZE_MAX || size.height() < QWIDGETSIZE_MAX)
            out.push_back("max " + name + " " + std::to_string(size.width()) + "x" +
                          std::to_string(size.height()));
    }
    int tab = 0;
    // The focus chain is a ring, so the walk ends when it is back at the form. The limit of 500
    // counts printed tab stops, not visited widgets.
    for (QWidget* widget = form.nextInFocusChain(); widget != &form && tab < 500;
         widget = widget->nextInFocusChain())
        if (widget->focusPolicy() & Qt::TabFocus)
            out.push_back("tab " + std::to_string(tab++) + " " + Name(widget));
    return out;
}

// PyQt5's reading of a form file; empty when it fails.
inline std::vector<std::string> DumpFormFile(const std::string& ui)
{
    // The offscreen platform lets the script build widgets without a display, and its error output
    // is dropped so that warnings do not turn into facts.
    const std::string text =
        CommandOutput("QT_QPA_PLATFORM=offscreen /usr/bin/python3 '" + std::string(LW_TEST_DATA_DIR) +
                      "/ui_dump.py' '" + ui + "' 2>/dev/null");
    std::vector<std::string> lines;
    size_t start = 0;
    // A final newline adds no empty line: for "a\nb\n" start reaches the end after b. Text without
    // one still gives its last line through the npos case.
    while (start < text.size())
    {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return lines;
}

// Every fact of the table that applies is in the dump, and the dump names exactly the
// table's objects (names, classes and parents).
inline void ExpectFacts(const std::vector<SFact>& table, EWhere reading, const std::vector<std::string>& dump)
{
    // As a set holds a line once, the count below is 1 or 0 even if the dump repeats a line.
    const std::set<std::string> found(dump.begin(), dump.end());
    std::set<std::string> objects, expectedObjects;
    for (const std::string& line : dump)
        if (line.compare(0, 7, "object ") == 0)
            objects.insert(line);
    for (const SFact& fact : table)
    {
        if (fact.line.compare(0, 7, "object ") == 0)
            expectedObjects.insert(fact.line);
        if (fact.where == Both || fact.where == reading)
        {
            EXPECT_EQ(1u, found.count(fact.line))
                << (reading == FormOnly ? "form file" : "built dialog") << " lacks: " << fact.line;
        }
    }
    // Comparing the sets in both directions also reports objects the table does not know. Other
    // facts are checked one way, so an extra "text" or "max" line in the dump passes.
    EXPECT_EQ(expectedObjects, objects) << (reading == FormOnly ? "form file" : "built dialog");
}

// The repository file of a path below it.
inline std::string SourceFile(const std::string& path)
{
    // The test data folder lies three levels below the repository's root.
    return std::string(LW_TEST_DATA_DIR) + "/../../../" + path;
}

// One text found by lupdate, with the context it belongs to, which for a form is the class name.
struct SMessage
{
    std::string context;
    std::string source;
};

// lupdate over the files: the messages it offers for translation, empty when it fails.
inline std::vector<SMessage> Lupdate(const std::vector<std::string>& files)
{
    std::vector<SMessage> messages;
    // mkdtemp writes the final name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/lw_form_lupdate_XXXXXX";
    if (!mkdtemp(folder))
        return messages;
    const std::string ts = std::string(folder) + "/form.ts";
    std::string command = "/usr/lib/qt5/bin/lupdate -silent";
    for (const std::string& file : files)
        command += " '" + SourceFile(file) + "'";
    // The output is not examined. If lupdate fails there is no readable file, the open below fails
    // and the result stays empty.
    CommandOutput(command + " -ts '" + ts + "' 2>&1");
    QFile file(QString::fromStdString(ts));
    if (file.open(QIODevice::ReadOnly))
    {
        QXmlStreamReader xml(&file);
        // In a .ts file the context's name stands before its messages, so the last name read
        // applies to the sources that follow.
        std::string context;
        while (!xml.atEnd())
        {
            xml.readNext();
            if (!xml.isStartElement())
                continue;
            if (xml.name() == QLatin1String("name"))
                context = xml.readElementText().toStdString();
            else if (xml.name() == QLatin1String("source"))
                messages.push_back({context, xml.readElementText().toStdString()});
        }
    }
    // The folder is removed while the file is still open, which Linux permits.
    std::system(("rm -rf '" + std::string(folder) + "'").c_str());
    return messages;
}

// Every form text of the table ("text", "title" and "item" facts, and the window title) that is
// not empty and no default field text, offered once in the class's context, and no other context.
inline void ExpectTranslatable(const std::vector<SFact>& table, const std::vector<SMessage>& messages,
                               const std::string& context)
{
    // Stops here when there are no messages, so the cause is reported once and not again for each
    // missing text.
    ASSERT_FALSE(messages.empty()) << "lupdate gave nothing";
    std::multiset<std::string> sources;
    for (const SMessage& message : messages)
    {
        EXPECT_EQ(context, message.context) << message.source;
        if (message.context == context)
            sources.insert(message.source);
    }
    for (const SFact& fact : table)
    {
        // Texts filled in by the constructor are not in the form file, so they are not expected
        // from it.
        if (fact.where == BuiltOnly)
            continue;
        const std::string& line = fact.line;
        std::string text;
        if (line.compare(0, 5, "text ") == 0 || line.compare(0, 6, "title ") == 0)
        {
            // The value follows the second space: "text okButton Save all" gives "Save all". This
            // relies on object names having no spaces.
            const size_t name = line.find(' ');
            const size_t value = line.find(' ', name + 1);
            text = value == std::string::npos ? std::string() : line.substr(value + 1);
        }
        else if (line.compare(0, 5, "item ") == 0 || line.compare(0, 7, "window ") == 0)
        {
            // These lines have one more field, so the value follows the third space: "item typeBox
            // 0 Lap race" gives "Lap race", and "window QDialog 400x300 Settings" gives
            // "Settings".
            const size_t first = line.find(' ');
            const size_t second = line.find(' ', first + 1);
            const size_t third = line.find(' ', second + 1);
            text = third == std::string::npos ? std::string() : line.substr(third + 1);
        }
        if (!text.empty())
        {
            // lupdate merges equal texts of one context, so two buttons labelled "Cancel" are both
            // served by a single message.
            EXPECT_GE(sources.count(text), 1u) << "not offered for translation: " << text;
        }
    }
}

} // namespace formdump
