#include "common/widgets/LayoutHelpers.h"

#include "common/widgets/CTableEditor.h"
#include "common/widgets/Settings.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QSet>
#include <QStyle>
#include <QTabWidget>
#include <QToolButton>
#include <QWidget>

namespace
{
bool isTableEditor(const QWidget* widget)
{
    return qobject_cast<const CTableEditor*>(widget) != nullptr;
}

// The first table editor up the widget's parent chain, to the top; null when none.
CTableEditor* owningTableEditor(QWidget* widget)
{
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget())
    {
        if (CTableEditor* editor = qobject_cast<CTableEditor*>(parent))
            return editor;
    }
    return nullptr;
}

// The table editor that the widget lies inside, or the combo box, whichever comes first on its
// way up to the top; null when neither. The search goes past the root, so a form whose window
// belongs to a table editor is left to that editor as well.
QWidget* enclosingEditor(QWidget* widget)
{
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget())
    {
        if (isTableEditor(parent) || qobject_cast<QComboBox*>(parent))
            return parent;
    }
    return nullptr;
}

// Table editors and combo boxes keep what they set up for their own parts.
bool isSkipped(QWidget* widget)
{
    return isTableEditor(widget) || enclosingEditor(widget) != nullptr;
}
} // namespace

void setFusionStyleSheet(QWidget* widget, const QString& styleSheet)
{
    if (!widget || QApplication::style()->objectName() != QLatin1String("fusion"))
        return;
    widget->setStyleSheet(styleSheet +
                          QLatin1String("QGroupBox { \tborder-color: beige;\tborder: 1px solid gray;"
                                        "\tborder-radius: 9px;\tmargin-top: 0.5em;}"
                                        "QGroupBox::title {\tfont: bold;\tsubcontrol-origin: margin;"
                                        "\tleft: 10px;\tpadding: 0 3px 0 3px;}") +
                          QLatin1String("QSplitter::handle { background: darkgray; }"));
}

void setWidgetFonts(QWidget* root, int fontSize, int tableFontSize, const QStringList& emphasised)
{
    if (!root)
        return;
    // Each editor once per walk: its parts all lead to it, and one call sizes them all.
    QSet<CTableEditor*> sized;
    for (QWidget* widget : root->findChildren<QWidget*>())
    {
        if (isTableEditor(widget))
            continue;
        if (enclosingEditor(widget))
        {
            CTableEditor* editor = owningTableEditor(widget);
            if (editor && tableFontSize != 0 && !sized.contains(editor))
            {
                sized.insert(editor);
                editor->SetFontSize(tableFontSize, false);
            }
            continue;
        }
        if (fontSize == 0)
            continue;
        const bool emphasise = emphasised.contains(widget->objectName());
        QFont font = widget->font();
        font.setPixelSize(emphasise ? 2 * fontSize : fontSize);
        font.setWeight(emphasise ? 75 : 50);
        widget->setFont(font);
        QComboBox* combo = qobject_cast<QComboBox*>(widget);
        if (combo && combo->isEditable() && combo->lineEdit())
            combo->lineEdit()->setFont(font);
    }
}

void setLayoutMargins(QWidget* root, int margin)
{
    if (!root || margin == 0)
        return;
    for (QWidget* widget : root->findChildren<QWidget*>())
    {
        if (isSkipped(widget) || qobject_cast<QToolButton*>(widget) || !widget->layout())
            continue;
        QLayout* layout = widget->layout();
        const QMargins kept = layout->contentsMargins();
        layout->setContentsMargins(kept.left(), margin, kept.right(), margin);
    }
}

void setLayoutSpacing(QWidget* root, int spacing)
{
    if (!root || spacing == 0)
        return;
    for (QWidget* widget : root->findChildren<QWidget*>())
    {
        if (isSkipped(widget) || qobject_cast<QToolButton*>(widget) || !widget->layout())
            continue;
        widget->layout()->setSpacing(spacing);
    }
}

void applyLayoutSettings(QWidget* widget, const QStringList& emphasised)
{
    const int fontSize = getSetting(QStringLiteral("fontSize")).toInt();
    const int tableFontSize = getSetting(QStringLiteral("tableFontSize")).toInt();
    const int marginSize = getSetting(QStringLiteral("marginSize")).toInt();
    const int spacing = getSetting(QStringLiteral("spacing")).toInt();
    if (fontSize > 0)
        setWidgetFonts(widget, fontSize, tableFontSize, emphasised);
    if (marginSize > 0)
        setLayoutMargins(widget, marginSize);
    if (spacing > 0)
        setLayoutSpacing(widget, spacing);
}

void selectComboData(QComboBox* combo, const QString& text)
{
    if (!combo)
        return;
    int index = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0)
    {
        combo->addItem(text);
        index = combo->count() - 1;
    }
    combo->setCurrentIndex(index);
}

void selectListText(QListWidget* list, const QString& text)
{
    if (!list)
        return;
    const QList<QListWidgetItem*> found = list->findItems(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (found.isEmpty())
        list->setCurrentRow(0);
    else
        found.first()->setSelected(true);
}

void resetTabs(QWidget* root)
{
    if (!root)
        return;
    for (QTabWidget* tabs : root->findChildren<QTabWidget*>())
        tabs->setCurrentIndex(0);
}
