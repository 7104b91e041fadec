// The script console's costs: highlighting a 5,000-line script whole, and what one loop pass
// of a script costs in an interpreter that is not being debugged, with no debugger at all,
// beside a debugger stepping another interpreter, and when its own step hook is on.

#include "bench/widgets/WidgetsBenchKit.h"
#include "common/script/CScript.h"
#include "common/widgets/Highlighter.h"

#include <QRegularExpression>
#include <QStringList>
#include <QTextDocument>
#include <QVector>

#include <benchmark/benchmark.h>

namespace
{
// 5,000 lines of the kinds a race script has: keywords, calls, numbers, strings, comments.
QString LongScript()
{
    QStringList lines;
    for (int i = 0; i < 1000; ++i)
    {
        lines.append(QString("// lap %1: best time so far").arg(i));
        lines.append(QString("if ($lap > %1) { $best = getTimer(); }").arg(i));
        lines.append(QString("$name = \"Driver %1\" + \"/\" + $club;").arg(i));
        lines.append(QString("/* sector %1").arg(i));
        lines.append(QString("   split */ while ($i < %1) { $i++; }").arg(i));
    }
    return lines.join('\n');
}

void BM_HighlightWholeScript(benchmark::State& state)
{
    BenchApp();
    QTextDocument document;
    Highlighter highlighter(&document);
    document.setPlainText(LongScript());
    for (auto _ : state)
        highlighter.rehighlight();
    state.SetItemsProcessed(state.iterations() * document.blockCount());
}
BENCHMARK(BM_HighlightWholeScript)->Unit(benchmark::kMillisecond);

// Reference: the same patterns matched over the same lines with no document and no formats.
void BM_PatternsOverPlainLines(benchmark::State& state)
{
    BenchApp();
    QVector<QRegularExpression> patterns;
    for (const QString& word : Highlighter::keywords())
        patterns.append(QRegularExpression(QStringLiteral("\\b") + word + QStringLiteral("\\b")));
    for (const char* p : {"//[^\n]*", "\".*\"", "\\b[0-9]+\\b", "/\\*", "\\*/"})
        patterns.append(QRegularExpression(QString::fromLatin1(p)));
    const QStringList lines = LongScript().split('\n');
    for (auto _ : state)
    {
        int found = 0;
        for (const QString& line : lines)
            for (const QRegularExpression& pattern : patterns)
            {
                QRegularExpressionMatchIterator matches = pattern.globalMatch(line);
                while (matches.hasNext())
                {
                    matches.next();
                    ++found;
                }
            }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * lines.size());
}
BENCHMARK(BM_PatternsOverPlainLines)->Unit(benchmark::kMillisecond);

const int kPasses = 20000;
const char* const kLoop = "$i = 0; $sum = 0; while ($i < 20000) { $sum = $sum + $i; $i++; }";

void NoStep(CList<CScript::SStack*>*, CScript::SFunction*, CElementNode*, int) {}

// 0: no debugger anywhere; 1: another interpreter has the step hook on; 2: this one has it on,
// with a hook that returns at once.
void BM_LoopPass(benchmark::State& state)
{
    CScript script, neighbour;
    if (state.range(0) == 1)
    {
        neighbour.SetDebugCallback(&NoStep);
        neighbour.SetStep(true);
    }
    if (state.range(0) == 2)
    {
        script.SetDebugCallback(&NoStep);
        script.SetStep(true);
    }
    if (!script.Load(CString(kLoop)))
    {
        state.SkipWithError("script does not load");
        return;
    }
    CStream out;
    for (auto _ : state)
        benchmark::DoNotOptimize(script.Run(out));
    state.SetItemsProcessed(state.iterations() * kPasses);
}
BENCHMARK(BM_LoopPass)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
} // namespace
