#pragma once
// The settings on the main window's Setup page, found by walking the page (a widget added to
// it later is among them without a list to update): each one's shown value as text, and a value
// other than the form's for a round of the restart tests. Shared by the settings tests and the
// window host they kill.

#include "common/widgets/LayoutHelpers.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QJsonObject>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>

#include <map>
#include <string>

namespace setuppage
{

// The values of a round: "changed" gives every setting another value but the slave switch,
// "slave" makes the window a slave (which turns the web server off when it loads).
enum class ERound
{
    Changed,
    Slave,
};

inline bool InsideOwnWidget(QObject& root, QObject* object)
{
    for (QObject* up = object->parent(); up && up != &root; up = up->parent())
        if (up->metaObject()->className()[0] == 'C')
            return true;
    return false;
}

// The page's settings by object name; the line edits inside spin and choice boxes and the
// count of open connections (shown, not set) are none.
inline std::map<std::string, QWidget*> Settings(CApplication& window)
{
    std::map<std::string, QWidget*> found;
    QWidget* page = window.form().tabSetupWiget;
    for (QWidget* widget : page->findChildren<QWidget*>())
    {
        const std::string name = widget->objectName().toStdString();
        if (name.empty() || name.rfind("qt_", 0) == 0 || InsideOwnWidget(*page, widget) || name == "openConnections")
            continue;
        QAbstractButton* button = qobject_cast<QAbstractButton*>(widget);
        QLineEdit* edit = qobject_cast<QLineEdit*>(widget);
        if ((button && button->isCheckable()) || qobject_cast<QSpinBox*>(widget) || qobject_cast<QComboBox*>(widget) ||
            (edit && !qobject_cast<QComboBox*>(edit->parent()) && !qobject_cast<QSpinBox*>(edit->parent())))
            found[name] = widget;
    }
    return found;
}

inline QString Shown(QWidget* widget)
{
    if (QAbstractButton* button = qobject_cast<QAbstractButton*>(widget))
        return button->isChecked() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    if (QSpinBox* spin = qobject_cast<QSpinBox*>(widget))
        return QString::number(spin->value());
    if (QComboBox* combo = qobject_cast<QComboBox*>(widget))
        return combo->currentText();
    return qobject_cast<QLineEdit*>(widget)->text();
}

inline QJsonObject ShownAll(CApplication& window)
{
    QJsonObject out;
    for (const auto& setting : Settings(window))
        out.insert(QString::fromStdString(setting.first), Shown(setting.second));
    return out;
}

// Addresses stay on this machine: the slave link and the publisher connect when switched on.
inline QString TextFor(const std::string& name)
{
    if (name == "primaryServer")
        return QStringLiteral("127.0.0.1");
    if (name == "publisherUrl")
        return QStringLiteral("127.0.0.1:9");
    return QString::fromStdString(name) + QStringLiteral("-kept"); // long enough for a key
}

inline void SetRound(CApplication& window, ERound round)
{
    const std::map<std::string, QWidget*> settings = Settings(window);
    for (const auto& setting : settings)
    {
        const std::string& name = setting.first;
        QWidget* widget = setting.second;
        const bool slavePart = name == "slaveInstance" || name == "slaveToMaster" || name == "primaryServer";
        if (round == ERound::Slave ? !slavePart : name == "slaveInstance")
            continue;
        if (QRadioButton* radio = qobject_cast<QRadioButton*>(widget))
        {
            // The group's last choice; the others follow.
            if (name == "uploadRaceResults")
                radio->setChecked(true);
        }
        else if (QAbstractButton* button = qobject_cast<QAbstractButton*>(widget))
            button->setChecked(round == ERound::Slave ? true : !button->isChecked());
        else if (QSpinBox* spin = qobject_cast<QSpinBox*>(widget))
            spin->setValue(spin->value() < spin->maximum() ? spin->value() + 1 : spin->value() - 1);
        else if (QComboBox* combo = qobject_cast<QComboBox*>(widget))
        {
            if (combo->isEditable())
                combo->setCurrentText(QStringLiteral("/tmp/") + QString::fromStdString(name));
            else if (combo->count() > 1)
                combo->setCurrentIndex(combo->currentIndex() == combo->count() - 1 ? 0 : combo->count() - 1);
        }
        else if (QLineEdit* edit = qobject_cast<QLineEdit*>(widget))
            edit->setText(TextFor(name));
    }
}

} // namespace setuppage
