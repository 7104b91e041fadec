#pragma once
// The base of the display's panels: the colour theme chosen when the panel was built, the folder
// object and display window handed down, and the two drawing helpers every panel shares.
// Owns nothing it points at. GUI thread only.

#include <QWidget>

class CAppFolders;
class CMonitorDialog;
class QLabel;

class CBaseWidget : public QWidget
{
    Q_OBJECT

public:
    // display is set when the parent is the display window.
    CBaseWidget(CAppFolders* folders, QWidget* parent);

    // Paints every widget below root (not root itself) in the theme that "stylesheet" holds
    // now (0 or any other value black, 1 white, 2 high contrast), and gives the table headers
    // its colours. folders is not read.
    static void applyColorTheme(CAppFolders* folders, QWidget* root);
    // The label shows only the panel background: a picture of its size, white in the white
    // theme, else black.
    void clearLabel(QLabel* label);

protected:
    // "stylesheet" read 1 (White) when the panel was built: hand-drawn pictures are black on
    // white, else white on black.
    bool lightTheme;
    CAppFolders* folders;    // not owned; passed on to sub-panels
    CMonitorDialog* display; // not owned; null unless the parent was the display window
};
