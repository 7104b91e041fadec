#pragma once
// The look that every window and dialog of both programs takes from the settings store: the
// Fusion style sheet, font size, layout margins and spacing of a widget tree, and a few
// selection helpers. Free functions on widgets they do not own. GUI thread only.

#include <QString>
#include <QStringList>

class QComboBox;
class QListWidget;
class QWidget;

// The caller's rules followed by the group-box and splitter rules, only while the application's
// style object is named "fusion"; under any other style nothing is set.
void setFusionStyleSheet(QWidget* widget, const QString& styleSheet);

// The widgets below the root, but table editors and what lies inside them or inside a combo box:
// pixel size fontSize in normal weight, twice that in bold for the emphasised object names.
void setWidgetFonts(QWidget* root, int fontSize, int tableFontSize, const QStringList& emphasised);
// Top and bottom contents margins of the layouts below the root (tool buttons left alone).
void setLayoutMargins(QWidget* root, int margin);
// Spacing of the layouts below the root (tool buttons left alone).
void setLayoutSpacing(QWidget* root, int spacing);
// "fontSize", "tableFontSize", "marginSize" and "spacing" of the store; 0 or absent leaves a
// setting alone.
void applyLayoutSettings(QWidget* widget, const QStringList& emphasised);

// Makes the entry showing the text current, appending it first when no entry shows it.
void selectComboData(QComboBox* combo, const QString& text);
// Selects the first entry with the text; without one, row 0 becomes current.
void selectListText(QListWidget* list, const QString& text);
// Every tab widget below the root shows its first page.
void resetTabs(QWidget* root);
