#pragma once
// Shared pieces of the table model tests: an editor stand-in with a real view and header, a
// dialog handler that records warnings (and fails any shown while the model is locked), a
// cell-widget prototype that counts its calls, and a model with Qt's own model checker attached.

#include "common/widgets/CTableEditorHost.h"
#include "common/widgets/CTableEditorModel.h"
#include "common/widgets/CTableHeader.h"
#include "common/widgets/CWidgetFactory.h"
#include "common/widgets/Dialogs.h"
#include "common/widgets/QtConvert.h"
#include "tests/widgets/QtApp.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QTableView>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// A cell widget whose text names the row and whose row colour is set by the test.
class CCountingFactory : public CWidgetFactory
{
public:
    CWidgetFactory* createWidget(QWidget*) override { return nullptr; }
    CWidgetFactory* createEditor(QWidget*) override { return nullptr; }
    int setValue(int index, const CColumn& cell) override
    {
        ++calls;
        row = index;
        held = CString::fromUInt(cell.value.toUInt());
        return colour;
    }
    CVariant value() override { return CVariant(held); }
    CString text() override { return CString("w%:%").Arg(row).Arg(held); }
    void refresh() override {}
    void showDetails() override {}

    int calls = 0;
    int row = -1;
    int colour = 0;
    CString held;
};

class CTestHost : public CTableEditorHost
{
public:
    QTableView* GetTableView() const override { return view; }
    CWidgetFactory* GetWidgetFactory1() const override { return factory1; }
    CWidgetFactory* GetWidgetFactory2() const override { return factory2; }
    int GetFontPixelSize() const override { return fontPixelSize; }
    void SortingDone() override { ++sortings; }
    void columnIndexChanged(QComboBox*, int) override {}
    void addColumnAfter(int) override {}

    QTableView* view = nullptr;
    CWidgetFactory* factory1 = nullptr;
    CWidgetFactory* factory2 = nullptr;
    int fontPixelSize = 12;
    int sortings = 0;
};

// Records every warning; fails a test whose model shows one while an operation holds it.
class CRecordingDialogs : public CDialogHandler
{
public:
    explicit CRecordingDialogs(const CTableEditorModel* watched = nullptr) : model(watched)
    {
        setDialogHandler(this);
    }
    ~CRecordingDialogs() override { setDialogHandler(nullptr); }

    void warning(QWidget* parent, const QString& title, const QString& text) override
    {
        EXPECT_EQ(nullptr, parent);
        EXPECT_EQ(QStringLiteral("Error"), title);
        if (model)
            EXPECT_FALSE(model->IsLocked()) << "warning shown inside an operation: " << text.toStdString();
        warnings.push_back(text.toStdString());
        if (onWarning)
            onWarning();
    }
    QMessageBox::StandardButton question(QWidget*, const QString&, const QString&,
                                         QMessageBox::StandardButtons,
                                         QMessageBox::StandardButton) override
    {
        ADD_FAILURE() << "the model asked a question";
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
    int exec(QDialog*) override { return 0; }

    const CTableEditorModel* model;
    std::vector<std::string> warnings;
    // Runs inside the warning, as a modal loop would run other handlers.
    std::function<void()> onWarning;
};

// Reaches cells past the row count, which the view never asks for but a stale index may.
class CProbeModel : public CTableEditorModel
{
public:
    using CTableEditorModel::CTableEditorModel;
    QModelIndex At(int row, int column) const { return createIndex(row, column); }
};

// A model as an editor holds it: a view with the header, the checker attached first.
class CModelRig
{
public:
    CModelRig()
    {
        TestApp();
        view.reset(new QTableView());
        host.view = view.get();
        header = new CTableHeader(view.get(), &host);
        view->setHorizontalHeader(header);
        model.reset(new CProbeModel(nullptr, &host));
        model->SetHeader(header);
        tester.reset(new QAbstractItemModelTester(
            model.get(), QAbstractItemModelTester::FailureReportingMode::Fatal));
        view->setModel(model.get());
    }
    ~CModelRig()
    {
        view->setModel(nullptr);
        tester.reset();
        model.reset();
        view.reset();
    }

    CTableEditorModel& Model() { return *model; }

    CTestHost host;
    std::unique_ptr<QTableView> view;
    CTableHeader* header; // owned by the view
    std::unique_ptr<CProbeModel> model;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

// uid (auto-increment key), number, name, club: the bound tables of the model tests.
inline CRow KeyedDriverColumns()
{
    CRow columns;
    columns.Append(CString("Id"), CString("uid"), CVariant::number);
    columns.GetColumn(0).SetAutoIncrement(true);
    columns.Append(CString("Number"), CString("number"), CVariant::number, 1);
    columns.Append(CString("Name"), CString("name"), CVariant::string);
    columns.Append(CString("Club"), CString("club"), CVariant::string);
    return columns;
}

inline CRow KeyedDriverRow(int number, const char* name, const char* club = "Kart")
{
    CRow row;
    row["number"] = CVariant(number);
    row["name"] = CVariant(CString(name));
    row["club"] = CVariant(CString(club));
    return row;
}

inline std::string Std(const CString& text)
{
    return std::string(text.c_str(0));
}

inline std::string Std(const QString& text)
{
    return text.toStdString();
}

inline bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}
