#pragma once
// The main window built once for the form tests, its widgets found by object name, and the
// hand-written expectations tables of tests/timing/data/mainwindow-*.tsv read row by row.

#include "tests/widgets/QtApp.h"
#include "timing/window/CApplication.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLayout>
#include <QObject>
#include <QStringList>
#include <QTextStream>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace mainwindow
{

// A freshly built window, its form only (the whole start is for the construction tests). Each
// test builds its own and drops it: a living window keeps its tables in the process-wide table
// registry, which other tests of the binary fill themselves.
inline std::unique_ptr<CApplication> NewWindow()
{
    TestApp();
    return std::make_unique<CApplication>(CApplication::FormOnly);
}

// Inside one of our own widgets (CTableEditor, CListEditor, CLogView...) below the window: those
// name their own children, which are not the form's.
inline bool InsideOwnWidget(QObject& root, QObject* object)
{
    for (QObject* up = object->parent(); up && up != &root; up = up->parent())
        if (up->metaObject()->className()[0] == 'C')
            return true;
    return false;
}

// Every object of the form with this object name (widgets and layouts).
inline QList<QObject*> Named(QObject& root, const QString& name)
{
    QList<QObject*> found;
    for (QObject* object : root.findChildren<QObject*>(name))
        if (!InsideOwnWidget(root, object))
            found << object;
    return found;
}

template <class T> T* Find(QObject& root, const char* name)
{
    const QList<QObject*> found = Named(root, QString::fromUtf8(name));
    return found.size() == 1 ? qobject_cast<T*>(found.front()) : nullptr;
}

// A row of an expectations table: the file, its line, and the cells by column name.
struct SRow
{
    std::string file;
    int line = 0;
    std::vector<std::pair<std::string, std::string>> cells;
    // The line has as many cells as the header has columns.
    bool complete = true;

    // The cell's text; "-" (not checked) when the column is missing.
    std::string Get(const std::string& column) const
    {
        for (const auto& cell : cells)
            if (cell.first == column)
                return cell.second;
        return "-";
    }
    std::string Object() const { return Get("object"); }
};

// A cell in double quotes stands for the text inside them: "" the empty text, "-" a dash.
inline std::string Unquote(const std::string& cell)
{
    return cell.size() >= 2 && cell.front() == '"' && cell.back() == '"' ? cell.substr(1, cell.size() - 2) : cell;
}

// How GoogleTest names a row in its messages.
inline void PrintTo(const SRow& row, std::ostream* out)
{
    *out << row.file << ":" << row.line << " " << row.Object();
}

// Reads the rows of every mainwindow-*.tsv in the folder. The first line that starts with
// "# " names the columns; other lines starting with "#" and blank lines are skipped.
inline std::vector<SRow> ReadTables(const QString& folder)
{
    std::vector<SRow> rows;
    const QStringList files = QDir(folder).entryList({"mainwindow-*.tsv"}, QDir::Files, QDir::Name);
    for (const QString& name : files)
    {
        QFile file(folder + "/" + name);
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        QTextStream in(&file);
        in.setCodec("UTF-8");
        QStringList columns;
        int line = 0;
        while (!in.atEnd())
        {
            const QString text = in.readLine();
            ++line;
            if (columns.isEmpty() && text.startsWith("# "))
            {
                columns = text.mid(2).split('\t');
                continue;
            }
            if (text.trimmed().isEmpty() || text.startsWith('#'))
                continue;
            SRow row;
            row.file = name.toStdString();
            row.line = line;
            const QStringList cells = text.split('\t');
            row.complete = cells.size() == columns.size();
            for (int i = 0; i < columns.size(); ++i)
                row.cells.emplace_back(columns[i].trimmed().toStdString(),
                                       i < cells.size() ? cells[i].toStdString() : std::string("-"));
            rows.push_back(row);
        }
    }
    return rows;
}

} // namespace mainwindow
