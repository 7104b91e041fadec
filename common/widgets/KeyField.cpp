#include "common/widgets/KeyField.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QValidator>

namespace
{
// Characters as the key check counts them: code points, not UTF-16 units.
int keyLength(const QString& text)
{
    return text.toUcs4().size();
}

// Intermediate below the minimum, so the field keeps the text while it is typed and fixes it
// up (the last key it took) when it is left.
class CKeyValidator : public QValidator
{
public:
    CKeyValidator(QLineEdit* field, QLabel* hint, int minLength)
        : QValidator(field), field(field), hint(hint), minLength(minLength), accepted(field->text())
    {
        if (!isAcceptableKey(accepted, minLength))
            accepted.clear();
        connect(field, &QLineEdit::textChanged, this, [this](const QString& text) { changed(text); });
        // A key typed in counts once the field is left with it; one the program puts in, at once.
        connect(field, &QLineEdit::editingFinished, this, [this]() {
            if (this->field && isAcceptableKey(this->field->text(), this->minLength))
                accepted = this->field->text();
        });
        changed(field->text());
    }

    State validate(QString& input, int&) const override
    {
        return isAcceptableKey(input, minLength) ? Acceptable : Intermediate;
    }

    void fixup(QString& input) const override
    {
        if (isAcceptableKey(input, minLength))
            return;
        input = accepted;
        // Said once the field shows the key again (its text change would hide the hint).
        fixedUp = true;
    }

private:
    void changed(const QString& text)
    {
        const bool acceptable = isAcceptableKey(text, minLength);
        const bool refused = fixedUp;
        fixedUp = false;
        if (acceptable && field && !field->isModified())
            accepted = text;
        if (!hint)
            return;
        if (refused)
        {
            hint->setText(QCoreApplication::translate("KeyField", "At least %1 characters: the shorter key was not taken")
                              .arg(minLength));
            hint->show();
        }
        else if (acceptable)
            hint->hide();
        else
        {
            hint->setText(QCoreApplication::translate("KeyField", "At least %1 characters: a shorter key is not used")
                              .arg(minLength));
            hint->show();
        }
    }

    QPointer<QLineEdit> field;
    QPointer<QLabel> hint;
    int minLength;
    QString accepted;
    mutable bool fixedUp = false;
};
} // namespace

bool isAcceptableKey(const QString& text, int minLength)
{
    return text.isEmpty() || keyLength(text) >= minLength;
}

void guardKeyField(QLineEdit* field, QLabel* hint, int minLength)
{
    if (!field)
        return;
    if (hint)
    {
        hint->setWordWrap(true);
        hint->setStyleSheet(QStringLiteral("color: #c00000;"));
        hint->hide();
    }
    field->setValidator(new CKeyValidator(field, hint, minLength));
}
