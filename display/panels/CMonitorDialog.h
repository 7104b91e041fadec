#pragma once
// The display window that holds the panels. Only its type for now: the panels' base recognises
// it among its parents. GUI thread.

#include <QDialog>

class CMonitorDialog : public QDialog
{
public:
    using QDialog::QDialog;
};
