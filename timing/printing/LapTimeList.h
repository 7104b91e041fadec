#pragma once
// Lap times as a list in columns: the lines (a competitor's heading, then its lap times) cut into
// pages of six columns of linesPerColumn lines beside an empty narrow first column.

#include <QString>
#include <QStringList>

// One HTML document per 6 x linesPerColumn lines, in order; headings (holding "#") in bold. The
// lines are text and are escaped. No lines, no documents.
QStringList lapTimeListDocuments(const QStringList& lines, int linesPerColumn);
