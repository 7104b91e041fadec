#pragma once
// Designer of a printed page's header or footer, placed on the printer settings tab. Until the
// printing pieces land it is a plain, empty widget and Setup only reports that it is not
// available yet. GUI thread only.

#include <QWidget>

class CAppFolders;
class CRaceState;

class CHeaderFooterEditor : public QWidget
{
    Q_OBJECT

public:
    explicit CHeaderFooterEditor(QWidget* parent = nullptr);

    // Kind 1 is the document header, 2 the footer; the folders and the race state serve the
    // previews. Neither pointer is owned.
    void Setup(int kind, CAppFolders* folders, CRaceState* raceState);
};
