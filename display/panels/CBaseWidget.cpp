/*
 * Turns the stored theme number into colours for the display's widgets. A panel remembers at
 * construction whether the theme was white and uses that for its blank pictures, while
 * applyColorTheme() reads the setting afresh on each call, so a changed setting reaches the
 * palettes but not lightTheme of panels already built.
 */
#include "display/panels/CBaseWidget.h"

#include "common/widgets/CTableHeader.h"
#include "common/widgets/Settings.h"
#include "display/panels/CMonitorDialog.h"

#include <QLabel>
#include <QPalette>
#include <QPixmap>
#include <QTableView>

namespace
{
// An absent or unreadable setting reads 0, the black theme.
int colorTheme()
{
    return getSetting(QStringLiteral("stylesheet")).toInt();
}
} // namespace

// The cast looks at the parent given here; a panel built without one keeps display null even when
// a layout adopts it later.
CBaseWidget::CBaseWidget(CAppFolders* folders, QWidget* parent)
    : QWidget(parent), lightTheme(false), folders(folders), display(dynamic_cast<CMonitorDialog*>(parent))
{
    lightTheme = colorTheme() == 1;
}

void CBaseWidget::applyColorTheme(CAppFolders*, QWidget* root)
{
    QColor foreground(Qt::white);
    QColor background(Qt::black);
    QColor accent(Qt::gray);
    switch (colorTheme())
    {
    case 1:
        foreground = Qt::black;
        background = Qt::white;
        accent = Qt::lightGray;
        break;
    case 2:
        // High contrast keeps white on black and differs from the default only in its accent,
        // black instead of gray.
        accent = Qt::black;
        break;
    default:
        break;
    }

    static const QPalette::ColorRole foregroundRoles[] = {
        QPalette::WindowText, QPalette::Text,     QPalette::BrightText,  QPalette::ButtonText,
        QPalette::ToolTipText, QPalette::ToolTipBase, QPalette::Light,   QPalette::Midlight,
        QPalette::Dark,       QPalette::Mid,      QPalette::Shadow,      QPalette::Highlight,
        QPalette::Link,       QPalette::LinkVisited, QPalette::AlternateBase, QPalette::NoRole};
    QPalette palette;
    for (QPalette::ColorRole role : foregroundRoles)
        palette.setBrush(QPalette::All, role, QBrush(foreground));
    palette.setBrush(QPalette::All, QPalette::Window, QBrush(background));
    palette.setBrush(QPalette::All, QPalette::Base, QBrush(background));
    palette.setBrush(QPalette::All, QPalette::Button, QBrush(accent));
    palette.setBrush(QPalette::All, QPalette::HighlightedText, QBrush(accent));

    // Set ahead of the root test, so a call with a null root still updates the table header
    // colours.
    tableHeaderBackground = background;
    tableHeaderText = foreground;

    if (!root)
        return;
    QPalette tablePalette = palette;
    tablePalette.setBrush(QPalette::All, QPalette::Window, QBrush(accent));
    for (QWidget* widget : root->findChildren<QWidget*>())
    {
        // Table views get the accent as their window colour. Without the auto fill a plain child
        // widget would not paint its palette's background.
        widget->setPalette(qobject_cast<QTableView*>(widget) ? tablePalette : palette);
        widget->setAutoFillBackground(true);
    }
}

void CBaseWidget::clearLabel(QLabel* label)
{
    if (!label)
        return;
    const QSize size = label->geometry().size();
    // A label without area cannot carry a filled picture, so its old one is just removed.
    if (size.isEmpty())
    {
        label->setPixmap(QPixmap());
        return;
    }
    QPixmap blank(size);
    blank.fill(lightTheme ? Qt::white : Qt::black);
    label->setPixmap(blank);
}
