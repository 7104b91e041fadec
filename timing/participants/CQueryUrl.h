#pragma once
// Asks for an address; url holds the text once accepted, and stays empty otherwise. GUI thread
// only.

#include <QDialog>
#include <QString>

class QLineEdit;

class CQueryUrl : public QDialog
{
    Q_OBJECT

public:
    CQueryUrl(QWidget* parent, const QString& address);

    QString url;

private slots:
    void on_buttonBox_accepted();

private:
    QLineEdit* m_edit;
};
