#pragma once
// What the designer tests share: a dialog handler that answers in place of the operator and
// records what was asked, and a designer whose first page set-up has run.

#include "common/widgets/Dialogs.h"
#include "tests/printing/PrintingTestKit.h"
#include "timing/printing/CCardEditor.h"
#include "timing/printing/CRoundedRectItem.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

struct SDialogs : CDialogHandler
{
    SDialogs() { setDialogHandler(this); }
    ~SDialogs() override { setDialogHandler(nullptr); }

    void warning(QWidget*, const QString& title, const QString& text) override
    {
        warnings << title + QStringLiteral(" | ") + text;
    }
    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons, QMessageBox::StandardButton) override
    {
        questions << title + QStringLiteral(" | ") + text;
        return answer;
    }
    QString openFileName(QWidget*, const QString& caption, const QString& folder, const QString& filter, int) override
    {
        fileDialogs << caption + QStringLiteral(" | ") + folder + QStringLiteral(" | ") + filter;
        return openName;
    }
    QString saveFileName(QWidget*, const QString& caption, const QString& folder, const QString& filter, int) override
    {
        fileDialogs << caption + QStringLiteral(" | ") + folder + QStringLiteral(" | ") + filter;
        return saveName;
    }
    // The text entry dialog: types typedText and presses OK (Cancel when it is null).
    int exec(QDialog* dialog) override
    {
        ++dialogsRun;
        if (onExec)
            return onExec(dialog);
        auto* line = dialog->findChild<QLineEdit*>(QStringLiteral("lineEdit"));
        auto* buttons = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
        if (!line || !buttons || typedText.isNull())
            return QDialog::Rejected;
        line->setText(typedText);
        buttons->button(QDialogButtonBox::Ok)->click();
        return dialog->result();
    }

    QMessageBox::StandardButton answer = QMessageBox::Yes;
    QString openName;
    QString saveName;
    QString typedText;
    std::function<int(QDialog*)> onExec;
    QStringList warnings;
    QStringList questions;
    QStringList fileDialogs;
    int dialogsRun = 0;
};

// A designer after its first page set-up (the 500 ms timer has fired).
inline std::unique_ptr<CCardEditor> NewDesigner()
{
    TestApp();
    auto designer = std::make_unique<CCardEditor>();
    designer->resize(1264, 793);
    CRoundedRectItem* page = designer->pageItem();
    EXPECT_TRUE(QTest::qWaitFor([page] { return !page->rect().isEmpty(); }, 10000));
    return designer;
}

template <class T = QWidget>
T* Child(const CCardEditor& designer, const char* name)
{
    return designer.findChild<T*>(QString::fromLatin1(name));
}
