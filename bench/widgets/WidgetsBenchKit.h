#pragma once
// What the widgets' benchmarks share: the one application of the binary, a gap widget that
// colours rows with a big gap, and the result table (20 columns of a row number, numbers,
// texts, a nationality, times and two widget columns, with n rows of varied values).

#include "common/base/CString.h"
#include "common/base/CVariant.h"
#include "common/database/CRow.h"
#include "common/database/CRows.h"
#include "common/widgets/CWidgetFactory.h"

#include <QApplication>

#include <stdlib.h>

// One application per process, whichever benchmark of the binary runs first; offscreen.
inline QApplication* BenchApp()
{
    static int argc = 1;
    static char name[] = "bench_widgets";
    static char* argv[] = {name, nullptr};
    if (!getenv("QT_QPA_PLATFORM"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static QApplication* app = qApp ? qApp : new QApplication(argc, argv);
    return app;
}

// Shows a gap as "+<ms>"; colours the row dark red above 5 s when told to.
class CBenchGap : public CWidgetFactory
{
public:
    explicit CBenchGap(bool colourRows = false) : colour(colourRows) {}
    CWidgetFactory* createWidget(QWidget*) override { return nullptr; }
    CWidgetFactory* createEditor(QWidget*) override { return nullptr; }
    int setValue(int, const CColumn& cell) override
    {
        gap = cell.value.toUInt();
        return colour && gap > 5000 ? Qt::darkRed : 0;
    }
    CVariant value() override { return CVariant(gap); }
    CString text() override { return CString("+%").Arg(gap); }
    void refresh() override {}
    void showDetails() override {}

    bool colour;
    unsigned gap = 0;
};

inline CRow ResultColumns()
{
    CRow columns;
    const CVariant::VariantType types[] = {CVariant::rownumber, CVariant::number, CVariant::string,
                                           CVariant::string,    CVariant::nationality, CVariant::number,
                                           CVariant::time,      CVariant::time,  CVariant::widget1,
                                           CVariant::widget2};
    for (int c = 0; c < 20; ++c)
    {
        const CVariant::VariantType type = c < 10 ? types[c] : (c % 2 ? CVariant::number : CVariant::string);
        columns.Append(CString("C%").Arg(c), CString("c%").Arg(c), type, c % 4);
        if (type == CVariant::time)
            columns.GetColumn(c).SetFormat(CString("mm:ss.zzz"));
    }
    return columns;
}

inline CRows ResultRows(int n)
{
    CRows rows(ResultColumns());
    for (int i = 0; i < n; ++i)
    {
        CRow row;
        for (int c = 0; c < 20; ++c)
        {
            const CString name = CString("c%").Arg(c);
            if (c == 2 || c == 3 || c >= 10)
                row[name] = CVariant(CString("Driver %").Arg((i * 7919 + c) % 1000));
            else if (c == 4)
                row[name] = CVariant(CString("FIN"));
            else
                row[name] = CVariant(unsigned((i * 7919 + c * 104729) % 100000));
        }
        rows.Append(row);
    }
    return rows;
}
