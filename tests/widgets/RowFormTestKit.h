#pragma once
// Shared pieces of the row form and row editor tests: a dialog handler that answers each run of a
// modal dialog with the next step the test queued (filling the form and pressing a button), and
// finders for the form's fields and the dialog's buttons.

#include "common/widgets/CFormEditor.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "tests/widgets/QtApp.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QScrollArea>

#include <deque>
#include <functional>
#include <string>
#include <vector>

class CRowFormDialogs : public CDialogHandler
{
public:
    // Gets the dialog; returns its result (after pressing a button, the dialog's own result).
    typedef std::function<int(QDialog*)> Step;

    CRowFormDialogs() { setDialogHandler(this); }
    ~CRowFormDialogs() override { setDialogHandler(nullptr); }

    void warning(QWidget* parent, const QString& title, const QString& text) override
    {
        warnings.push_back(title.toStdString() + ": " + text.toStdString());
        warningParents.push_back(parent);
    }
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        ADD_FAILURE() << "a question was asked";
        return QMessageBox::No;
    }
    QString openFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return QString();
    }
    QString saveFileName(QWidget*, const QString&, const QString&, const QString&, int) override
    {
        return QString();
    }
    int exec(QDialog* dialog) override
    {
        ++runs;
        if (steps.empty())
        {
            ADD_FAILURE() << "no step queued for run " << runs;
            return QDialog::Rejected;
        }
        Step step = steps.front();
        steps.pop_front();
        return step(dialog);
    }

    void Then(Step step) { steps.push_back(step); }

    std::deque<Step> steps;
    std::vector<std::string> warnings;
    std::vector<QWidget*> warningParents;
    int runs = 0;
};

// The field of the column in a form or dialog.
template <class T> T* RowFormField(QWidget* root, const char* name)
{
    return root->findChild<T*>(QString::fromUtf8(name));
}

// Presses the dialog's button of the standard kind (or the one with the text) and gives the
// dialog's result.
inline int PressRowFormButton(QDialog* dialog, QDialogButtonBox::StandardButton which,
                              const QString& text = QString())
{
    QDialogButtonBox* box = dialog->findChild<QDialogButtonBox*>();
    EXPECT_NE(nullptr, box);
    if (!box)
        return QDialog::Rejected;
    QAbstractButton* button = nullptr;
    if (text.isEmpty())
        button = box->button(which);
    else
        for (QAbstractButton* candidate : box->buttons())
            if (candidate->text() == text)
                button = candidate;
    EXPECT_NE(nullptr, button) << text.toStdString();
    if (button)
        button->click();
    return dialog->result();
}

inline int PressRowFormOk(QDialog* dialog)
{
    return PressRowFormButton(dialog, QDialogButtonBox::Ok);
}

// The button texts of the dialog's box, in the box's order.
inline std::vector<std::string> RowFormButtonTexts(QDialog* dialog)
{
    std::vector<std::string> texts;
    if (QDialogButtonBox* box = dialog->findChild<QDialogButtonBox*>())
        for (QAbstractButton* button : box->buttons())
            texts.push_back(button->text().toStdString());
    return texts;
}

// A column definition of the type with the caption and name.
inline CColumn RowFormColumn(const char* name, CVariant::VariantType type)
{
    return CColumn(CString(name), CString(name), type);
}

// The value converted to the type.
inline CVariant RowFormValue(CVariant value, CVariant::VariantType type)
{
    value.Convert(type);
    return value;
}

inline std::string RowFormText(const CVariant& value)
{
    return std::string(value.toString(CString()).c_str(0));
}
