/*
 * Shows a modal dialog with one digit field and, on Find, stores the number through the pointer
 * given by the caller. Cancel only rejects, so the caller's number is not touched.
 */
#include "timing/participants/CSelectRegId.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CSelectRegId::CSelectRegId(QWidget* parent, unsigned* result) : QDialog(parent), m_result(result)
{
    setObjectName(QStringLiteral("CSelectRegId"));
    setWindowModality(Qt::ApplicationModal);
    resize(288, 84);
    setWindowTitle(QCoreApplication::translate("CSelectRegId", "Find user"));
    QGridLayout* grid = new QGridLayout(this);
    grid->setObjectName(QStringLiteral("gridLayout"));
    QLabel* label = new QLabel(QCoreApplication::translate("CSelectRegId", "Registration ID"), this);
    label->setObjectName(QStringLiteral("label"));
    grid->addWidget(label, 0, 0, 1, 1);
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("lineEdit"));
    // The mask admits only digits, at most ten, which is more than an unsigned can always hold;
    // on_findButton_clicked deals with the excess.
    m_edit->setInputMask(QStringLiteral("9999999999"));
    grid->addWidget(m_edit, 0, 1, 1, 2);
    QPushButton* find = new QPushButton(QIcon(QStringLiteral(":/pictures/Zoom.png")),
                                        QCoreApplication::translate("CSelectRegId", "Find ..."), this);
    find->setObjectName(QStringLiteral("findButton"));
    grid->addWidget(find, 1, 0, 1, 2);
    QPushButton* cancel = new QPushButton(QIcon(QStringLiteral(":/icons/remove.png")),
                                          QCoreApplication::translate("CSelectRegId", "Cancel"), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    grid->addWidget(cancel, 1, 2, 1, 1);
    // Binds the two click slots through the names "findButton" and "cancelButton", so it must come
    // after the buttons are named.
    QMetaObject::connectSlotsByName(this);
}

void CSelectRegId::on_findButton_clicked()
{
    bool number = false;
    // An empty field fails the conversion, and so does 9999999999, which is above 4294967295. Both
    // store 0, and the dialog is accepted all the same, so the caller must treat 0 as no number.
    const unsigned value = m_edit->text().trimmed().toUInt(&number);
    if (m_result)
        *m_result = number ? value : 0;
    accept();
}

void CSelectRegId::on_cancelButton_clicked()
{
    reject();
}
