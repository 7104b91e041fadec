/*
 * Gives chosen buttons an accessible object whose actions go through click().
 * makeButtonActionsClick sets a dynamic property on each qualifying button; the factory answers
 * only for buttons that carry it and returns null for the rest, which leaves those to Qt's other
 * factories. The property therefore has to be set before the interface is created, and an
 * interface made earlier is dropped and asked for again.
 */
#include "timing/window/ButtonAccessible.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QPushButton>
#include <QToolButton>

namespace
{

const char* const kMarker = "lw_actionsClick";

class CClickingButtonAccessible : public QAccessibleWidget
{
public:
    explicit CClickingButtonAccessible(QAbstractButton* button) : QAccessibleWidget(button, QAccessible::Button)
    {
        // Objects connected to this signal are reported as controlled by the button.
        addControllingSignal(QStringLiteral("toggled(bool)"));
    }

    QString text(QAccessible::Text kind) const override
    {
        if (kind == QAccessible::Name)
        {
            const QString name = widget()->accessibleName();
            // A caption "&Start" is read out as "Start"; a name set explicitly is passed on
            // untouched.
            return name.isEmpty() ? Button()->text().remove(QLatin1Char('&')) : name;
        }
        return QAccessibleWidget::text(kind);
    }

    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        // Needs no test, because only checkable buttons get the marker.
        state.checkable = true;
        state.checked = Button()->isChecked();
        state.pressed = Button()->isDown();
        return state;
    }

    QStringList actionNames() const override
    {
        QStringList names;
        if (widget()->isEnabled())
            names << pressAction() << toggleAction();
        return names + QAccessibleWidget::actionNames();
    }

    void doAction(const QString& action) override
    {
        if (action == pressAction() || action == toggleAction())
        {
            if (widget()->isEnabled())
                Button()->click();
            // Returns for a disabled button too, so neither action ever reaches the base class.
            return;
        }
        QAccessibleWidget::doAction(action);
    }

private:
    QAbstractButton* Button() const { return static_cast<QAbstractButton*>(widget()); }
};

QAccessibleInterface* ClickingButtonFactory(const QString& className, QObject* object)
{
    // Qt asks once per class up the inheritance chain, so a subclass of QPushButton gets here
    // under the base's name.
    if (className != QLatin1String("QPushButton") && className != QLatin1String("QToolButton"))
        return nullptr;
    QAbstractButton* button = qobject_cast<QAbstractButton*>(object);
    if (!button || !button->property(kMarker).toBool())
        return nullptr;
    return new CClickingButtonAccessible(button);
}

} // namespace

void makeButtonActionsClick(QWidget* root)
{
    // Qt ignores a factory installed twice.
    QAccessible::installFactory(&ClickingButtonFactory);
    for (QAbstractButton* button : root->findChildren<QAbstractButton*>())
    {
        if (!button->isCheckable() || !(qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button)))
            continue;
        button->setProperty(kMarker, true);
        // Building the form may have made Qt's own interface already (a reader was listening).
        QAccessibleInterface* made = QAccessible::queryAccessibleInterface(button);
        if (made && !dynamic_cast<CClickingButtonAccessible*>(made))
        {
            QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
            QAccessible::queryAccessibleInterface(button);
        }
    }
}
