#pragma once
// Cutting a table editor's HTML into printed pages. The text is the form GetHtml gives (an
// optional "<center>", a "<style ...>...</style>" block, a header row "<tr><th ...</th></tr>",
// data rows each starting with "<tr class"), with any further text appended.

#include <QString>

// Landscape when the table shows more columns than the landscape threshold; 0 columns (no
// table) is always portrait.
bool printsInLandscape(unsigned landscapeColumns, unsigned visibleColumns);

// The text with "!!PAGE_BREAK!!" after every rowsPerPage data rows (the first page counts the
// text before the first row as one), each later page opened again with the centring, style and
// header row of the first. The last row never stands alone on a page.
QString pagedTableText(const QString& html, int rowsPerPage);
