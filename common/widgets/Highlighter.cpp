#include "common/widgets/Highlighter.h"

#include <QStringList>

const QStringList& Highlighter::keywords()
{
    // The device-control words are coloured only; the engine has no built-ins of these names.
    static const QStringList words = {"if",
                                      "else",
                                      "for",
                                      "do",
                                      "while",
                                      "switch",
                                      "case",
                                      "default",
                                      "return",
                                      "exit",
                                      "sleep",
                                      "throttle",
                                      "brake",
                                      "resetTimer",
                                      "getTimer",
                                      "getRpm",
                                      "getNm",
                                      "getW",
                                      "getHP",
                                      "getEngineTemperature",
                                      "getDistance",
                                      "getTrip1",
                                      "getTrip2",
                                      "resetTrip1",
                                      "resetTrip2",
                                      "startRecording",
                                      "stopRecording",
                                      "open",
                                      "setupTachometer",
                                      "setupGear",
                                      "setupScale",
                                      "setupBrakeServo",
                                      "setupThrottleServo",
                                      "setDebugOptions",
                                      "setAutoBrake",
                                      "isAutoBrake",
                                      "cancelAutoBrake",
                                      "startPowerTest",
                                      "isPowerTest",
                                      "cancelPowerTest"};
    return words;
}

Highlighter::Highlighter(QTextDocument* parent)
    : QSyntaxHighlighter(parent), commentStartExpression(QStringLiteral("/\\*")),
      commentEndExpression(QStringLiteral("\\*/"))
{
    keywordFormat.setForeground(Qt::blue);
    keywordFormat.setFontWeight(QFont::Bold);
    for (const QString& word : keywords())
        highlightingRules.append(
            {QRegularExpression(QStringLiteral("\\b") + word + QStringLiteral("\\b")), keywordFormat});

    singleLineCommentFormat.setForeground(Qt::darkGreen);
    highlightingRules.append({QRegularExpression(QStringLiteral("//[^\n]*")), singleLineCommentFormat});

    // Greedy: from the first to the last double quote of the block.
    quotationFormat.setForeground(Qt::darkMagenta);
    highlightingRules.append({QRegularExpression(QStringLiteral("\".*\"")), quotationFormat});

    numberFormat.setFontWeight(QFont::Bold);
    numberFormat.setForeground(Qt::darkMagenta);
    highlightingRules.append({QRegularExpression(QStringLiteral("\\b[0-9]+\\b")), numberFormat});

    multiLineCommentFormat.setForeground(Qt::darkGreen);
}

void Highlighter::highlightBlock(const QString& text)
{
    for (const HighlightRule& rule : highlightingRules)
    {
        QRegularExpressionMatchIterator matches = rule.pattern.globalMatch(text);
        while (matches.hasNext())
        {
            const QRegularExpressionMatch match = matches.next();
            setFormat(match.capturedStart(), match.capturedLength(), rule.format);
        }
    }
    setCurrentBlockState(0);

    int start = 0;
    if (previousBlockState() != 1)
        start = text.indexOf(commentStartExpression);
    while (start >= 0)
    {
        // From the start itself, so "/*/" closes on its own slash.
        const QRegularExpressionMatch end = commentEndExpression.match(text, start);
        int length;
        if (!end.hasMatch())
        {
            setCurrentBlockState(1);
            length = text.length() - start;
        }
        else
            length = end.capturedStart() - start + end.capturedLength();
        setFormat(start, length, multiLineCommentFormat);
        start = text.indexOf(commentStartExpression, start + length);
    }
}
