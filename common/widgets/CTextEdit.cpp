/*
 * Builds a line edit above an OK and Cancel box and fills it from the referenced string. OK runs
 * two slots in the order they were connected: on_buttonBox_accepted(), joined by name, stores the
 * edited text, then accept() ends the dialog. Cancel runs reject() alone, so the string is not
 * written.
 */
#include "common/widgets/CTextEdit.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>

CTextEdit::CTextEdit(QString& text, QWidget* parent) : QDialog(parent), text(text)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CTextEdit"));
    resize(400, 67);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    gridLayout = new QGridLayout(this);
    gridLayout->setObjectName(QStringLiteral("gridLayout"));
    lineEdit = new QLineEdit(this);
    lineEdit->setObjectName(QStringLiteral("lineEdit"));
    gridLayout->addWidget(lineEdit, 0, 0, 1, 1);
    buttonBox = new QDialogButtonBox(this);
    // connectSlotsByName() finds the box by this name; under another one OK would still close the
    // dialog but leave the string unchanged.
    buttonBox->setObjectName(QStringLiteral("buttonBox"));
    buttonBox->setOrientation(Qt::Horizontal);
    buttonBox->setStandardButtons(QDialogButtonBox::Cancel | QDialogButtonBox::Ok);
    gridLayout->addWidget(buttonBox, 1, 0, 1, 1);
    setWindowTitle(QCoreApplication::translate("CTextEdit", "Enter text ..."));
    // The text is copied before accept() closes the dialog, so exec() returns with it in place.
    QMetaObject::connectSlotsByName(this);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    lineEdit->setText(text);
}

CTextEdit::~CTextEdit() {}

void CTextEdit::on_buttonBox_accepted()
{
    text = lineEdit->text();
}
