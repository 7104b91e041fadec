#pragma once
// What the tests of the designed page header and footer share: a dialog handler that also types
// into the designer's text dialog and answers questions and file dialogs, and layouts built
// through the designer's own buttons and saved below the test home.

#include "tests/timing/PrintTestKit.h"
#include "timing/printing/CCardEditor.h"
#include "timing/printing/CEditorItem.h"

#include <QDialogButtonBox>
#include <QGraphicsItem>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>

#include <functional>

namespace layoutkit
{

struct SLayoutAnswers : printkit::CPrintAnswers
{
    QMessageBox::StandardButton question(QWidget*, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons,
                                         QMessageBox::StandardButton defaultButton) override
    {
        questions << title + " | " + text;
        questionButtons.push_back(buttons);
        questionDefaults.push_back(defaultButton);
        return answer;
    }
    QString openFileName(QWidget*, const QString& caption, const QString& folder, const QString& filter,
                         int) override
    {
        fileDialogs << caption + " | " + folder + " | " + filter;
        return openName;
    }
    // The designer's text dialog gets typedText and OK; onExec, when set, answers any dialog.
    int exec(QDialog* dialog) override
    {
        ++dialogsRun;
        if (onExec)
            return onExec(dialog);
        auto* line = dialog->findChild<QLineEdit*>("lineEdit");
        auto* buttons = dialog->findChild<QDialogButtonBox*>("buttonBox");
        if (!line || !buttons || typedText.isNull())
            return QDialog::Rejected;
        line->setText(typedText);
        buttons->button(QDialogButtonBox::Ok)->click();
        return dialog->result();
    }

    QMessageBox::StandardButton answer = QMessageBox::No;
    QString openName;
    QString typedText;
    std::function<int(QDialog*)> onExec;
    QStringList questions;
    std::vector<QMessageBox::StandardButtons> questionButtons;
    std::vector<QMessageBox::StandardButton> questionDefaults;
    QStringList fileDialogs;
    int dialogsRun = 0;
};

// Adds a text item through the designer's text button.
inline CEditorItem* AddText(CCardEditor& designer, SLayoutAnswers& answers, const QString& text)
{
    answers.typedText = text;
    designer.findChild<QPushButton*>("addText")->click();
    answers.typedText = QString();
    return designer.items().isEmpty() ? nullptr : dynamic_cast<CEditorItem*>(designer.items().last());
}

inline CEditorItem* AddBarcode(CCardEditor& designer)
{
    designer.findChild<QPushButton*>("addBarCode")->click();
    return designer.items().isEmpty() ? nullptr : dynamic_cast<CEditorItem*>(designer.items().last());
}

// A page strip (preset 1, portrait) built by build and saved as the user-folder path.
inline void SaveLayout(const QString& userPath, const std::function<void(CCardEditor&)>& build)
{
    CCardEditor designer;
    designer.setCameraEnabled(false);
    designer.setLayoutIndex(1);
    designer.setLandscape(false);
    build(designer);
    designer.saveLayout(userFolderPath(userPath), false);
}

// The rows of pdfimages -list that are images (not soft masks): page, width, height.
struct SPdfImage
{
    int page;
    int width;
    int height;
};
inline std::vector<SPdfImage> PdfImages(const QString& pdf)
{
    std::vector<SPdfImage> images;
    const QString list = QString::fromStdString(printkit::RunTool("pdfimages", {"-list", pdf}));
    for (const QString& row : list.split('\n', Qt::SkipEmptyParts).mid(2))
    {
        const QStringList cells = row.split(' ', Qt::SkipEmptyParts);
        if (cells.size() > 4 && cells[2] == "image")
            images.push_back({cells[0].toInt(), cells[3].toInt(), cells[4].toInt()});
    }
    return images;
}

} // namespace layoutkit
