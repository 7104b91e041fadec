#pragma once
// The starting-grid printer: asks for the layout (the stored form), lays the competitors of a
// starting order out as places of a grid, a given number per grid row with the pole on the
// chosen side, and prints the grid with a picture per place and the start/finish line at the
// front. The header race state and the rows belong to the opener and outlive the dialog.
// GUI thread only.

#include "common/base/CString.h"
#include "common/widgets/CGridPrinterForm.h"

#include <QString>

#include <vector>

class CAppFolders;
class CRaceState;
class CRows;

class CGridPrinter : public CGridPrinterForm
{
    Q_OBJECT

public:
    // One place of the grid; a default place is empty.
    struct Grid
    {
        int position = 0; // index of the row in the starting order, printed plus one
        QString number;
        QString name;     // first name, a blank, surname
    };
    // Grid rows from the front, each its places from the left.
    using Places = std::vector<std::vector<Grid>>;

    CGridPrinter(QWidget* parent, CAppFolders* folders, CRaceState* header, CRows* competitors);

    // The competitors P to a grid row; places run from the pole side (left to right when the
    // pole is on the left and not reversed, or on the right and reversed); with reverse the front
    // row comes last. A grid row starts with its first place.
    static Places layout(const CRows& competitors, int perRow, bool poleLeft, bool reverse);
    // The HTML of the grid, pages of rowsPerPage grid rows (the line picture counting as one on
    // the first page), pictures embedded as PNG data; numbers and names are escaped. A name
    // wraps inside its place; a part of it too wide for the place is cut with an ellipsis.
    static QString gridHtml(const Places& grid, int perRow, bool reverse, int rowsPerPage, int fontSize);
    // gridHtml with the rows per page taken when printing and the stored font size, appended.
    void buildHtml(CString& html, const Places& grid, int perRow, bool reverse);

protected:
    // Stores the options, lays out and prints the grid, then closes.
    void on_print_clicked() override;

private:
    CAppFolders* folders;     // not owned; kept for the printouts' folders
    CRaceState* header;       // not owned
    CRows* competitors;       // not owned
    int rowsPerPage = 0;
};
