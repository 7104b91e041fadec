// The script editor offscreen: the highlighter's formats at given places (keywords between word
// boundaries and case-sensitive, comments, greedy quotes, numbers, multi-line comments across
// blocks), the line-number margin's width, the current-line colours and the debug position.

#include "common/widgets/CScriptEditor.h"
#include "common/script/CElementNode.h"
#include "common/widgets/Highlighter.h"
#include "tests/widgets/QtApp.h"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <string>

namespace
{

// What a place of a block shows: "plain", "keyword", "comment", "quote" or "number".
std::string FormatAt(QTextDocument& document, int blockNumber, int position)
{
    // A syntax highlighter puts its formats into the layout of each block and not into the
    // document's character formats, so they have to be read from there.
    const QTextBlock block = document.findBlockByNumber(blockNumber);
    const QVector<QTextLayout::FormatRange> ranges = block.layout()->formats();
    // The last range that covers the place is the one in force.
    const QTextLayout::FormatRange* found = nullptr;
    // No break on a match: a later range replaces an earlier one.
    for (const QTextLayout::FormatRange& range : ranges)
        if (position >= range.start && position < range.start + range.length)
            found = &range;
    if (!found)
        return "plain";
    // Colour and weight together name the kind, since numbers and quotes share dark magenta and
    // differ only in being bold.
    const QColor colour = found->format.foreground().color();
    const bool bold = found->format.fontWeight() == QFont::Bold;
    if (colour == QColor(Qt::blue) && bold)
        return "keyword";
    if (colour == QColor(Qt::darkGreen) && !bold)
        return "comment";
    if (colour == QColor(Qt::darkMagenta))
        return bold ? "number" : "quote";
    // Matches no expected value in the table below, so an unforeseen format fails instead of
    // passing for plain text.
    return "other";
}

class CHighlighterTest : public ::testing::Test
{
protected:
    CHighlighterTest() : highlighter((TestApp(), &document)) {}
    // Declared before the highlighter, which receives its address on construction, and so also
    // destroyed after it.
    QTextDocument document;
    Highlighter highlighter;
};

TEST_F(CHighlighterTest, ColoursEachCaseAsTheRulesSay)
{
    // Block and position count from 0. In the two-string case position 10 is the plus sign: the
    // quote match runs from the first quotation mark to the last, and the semicolon at 17 is
    // outside. The case starting with // shows that numbers and quotes win over a line comment.
    // Inside a block comment the comment colour wins, even where the opening stands in a string.
    struct SCase
    {
        const char* text;
        int block;
        int position;
        const char* shown;
    } cases[] = {
        {"if x", 0, 0, "keyword"},
        {"iffy x", 0, 0, "plain"},
        {"a getWidth", 0, 3, "plain"},
        {"a getW(1)", 0, 3, "keyword"},
        {"If x", 0, 0, "plain"},
        {"cancelPowerTest", 0, 0, "keyword"},
        {"print", 0, 0, "plain"},
        {"x = \"one\" + \"two\";", 0, 10, "quote"}, // between the strings: one greedy match
        {"x = \"one\" + \"two\";", 0, 17, "plain"},
        {"// if 12 \"s\"", 0, 3, "comment"},
        {"// if 12 \"s\"", 0, 6, "number"},
        {"// if 12 \"s\"", 0, 10, "quote"},
        {"n = 42;", 0, 4, "number"},
        {"n = x42;", 0, 5, "plain"},
        {"s = \"a /* b\"; c */ d", 0, 9, "comment"}, // a "/*" in a string still opens
        {"s = \"a /* b\"; c */ d", 0, 14, "comment"},
        {"s = \"a /* b\"; c */ d", 0, 19, "plain"},
        {"x /* y\nz if\nw */ v", 0, 5, "comment"},
        {"x /* y\nz if\nw */ v", 1, 2, "comment"},
        {"x /* y\nz if\nw */ v", 2, 3, "comment"},
        {"x /* y\nz if\nw */ v", 2, 5, "plain"},
        {"/*/ if", 0, 2, "comment"}, // a complete comment of three characters
        {"/*/ if", 0, 4, "keyword"},
    };
    for (const SCase& c : cases)
    {
        document.setPlainText(QString::fromUtf8(c.text));
        // Formats the whole document at once, so that the ranges are in place when FormatAt reads
        // them.
        highlighter.rehighlight();
        EXPECT_EQ(c.shown, FormatAt(document, c.block, c.position))
            << c.text << " block " << c.block << " at " << c.position;
    }
}

TEST_F(CHighlighterTest, BlockStateMarksAnOpenComment)
{
    document.setPlainText(QStringLiteral("a /* b\nc\nd */ e\n/*/\nf"));
    highlighter.rehighlight();
    std::vector<int> states;
    for (QTextBlock b = document.begin(); b.isValid(); b = b.next())
        states.push_back(b.userState());
    EXPECT_EQ((std::vector<int>{1, 1, 0, 0, 0}), states);
}

TEST_F(CHighlighterTest, KeywordsAreTheFortyInOrder)
{
    const QStringList& words = Highlighter::keywords();
    ASSERT_EQ(40, words.size());
    EXPECT_EQ("if", words.first().toStdString());
    // Two neighbours from the middle, which would shift if a word were added or removed before
    // them.
    EXPECT_EQ("sleep", words[10].toStdString());
    EXPECT_EQ("throttle", words[11].toStdString());
    EXPECT_EQ("cancelPowerTest", words.last().toStdString());
}

TEST(CodeEditorTest, MarginLeavesRoomForOneDigitMore)
{
    TestApp();
    CScriptEditor pane;
    CodeEditor* editor = pane.codeEditor();
    // The width of one digit in the editor's own font, so the expected margin does not depend on
    // the machine's fonts.
    const int digit = editor->fontMetrics().horizontalAdvance(QLatin1Char('9'));
    struct SCase
    {
        int lines;
        int digits;
    } cases[] = {{1, 2}, {9, 2}, {10, 3}, {99, 3}, {100, 4}};
    // The cases lie on both sides of each change in digits: 9 lines need one digit and get room
    // for two, 10 lines get room for three. The 3 is a fixed addition in pixels.
    for (const SCase& c : cases)
    {
        QStringList lines;
        for (int i = 0; i < c.lines; ++i)
            lines.append(QString::number(i));
        pane.setPlainText(lines.join('\n'));
        ASSERT_EQ(c.lines, editor->blockCount());
        EXPECT_EQ(c.digits * digit + 3, editor->lineNumberAreaWidth()) << c.lines;
    }
    // An empty document still has one block, so the margin is that of a single line.
    pane.setPlainText(QString());
    EXPECT_EQ(2 * digit + 3, editor->lineNumberAreaWidth());
}

TEST(CodeEditorTest, FontIsFixedPitchWithFourSpaceTabs)
{
    TestApp();
    CScriptEditor pane;
    const QFont font = pane.codeEditor()->font();
    // QFontInfo describes the font really in use, which can differ from the one asked for.
    EXPECT_TRUE(QFontInfo(font).fixedPitch());
    EXPECT_EQ(14, font.pixelSize());
    EXPECT_DOUBLE_EQ(4 * QFontMetricsF(font).horizontalAdvance(QLatin1Char(' ')),
                     pane.codeEditor()->tabStopDistance());
}

// Returns an invalid colour unless there is exactly one selection, so a missing or doubled line
// highlight fails the comparison in the caller.
QColor LineColour(CodeEditor* editor)
{
    const QList<QTextEdit::ExtraSelection> selections = editor->extraSelections();
    if (selections.size() != 1)
        return QColor();
    EXPECT_TRUE(selections[0].format.property(QTextFormat::FullWidthSelection).toBool());
    return selections[0].format.background().color();
}

TEST(CodeEditorTest, CurrentLineIsYellowGreyWhileDebuggingAndNoneWhenReadOnly)
{
    TestApp();
    CScriptEditor pane;
    CodeEditor* editor = pane.codeEditor();
    pane.setPlainText(QStringLiteral("x = 1;\nalpha beta;\nz = 3;"));
    EXPECT_EQ(QColor(Qt::yellow).lighter(160), LineColour(editor));

    CElementNode node(0);
    node.row = 1;
    // Row 1 is the second line, and column 5 is at the end of "alpha"; the editor selects the
    // whole word there and not one character.
    node.column = 5;
    pane.showDebugPosition(&node);
    EXPECT_EQ(QColor(Qt::lightGray), LineColour(editor));
    EXPECT_EQ("alpha", editor->textCursor().selectedText().toStdString());
    EXPECT_EQ(1, editor->textCursor().blockNumber());

    // A null node ends the display: cursor at the start, nothing selected, and the line yellow
    // again instead of grey.
    pane.showDebugPosition(nullptr);
    EXPECT_EQ(0, editor->textCursor().position());
    EXPECT_FALSE(editor->textCursor().hasSelection());
    EXPECT_EQ(QColor(Qt::yellow).lighter(160), LineColour(editor));

    editor->setReadOnly(true);
    QTextCursor cursor = editor->textCursor();
    // Moves the cursor once the editor is read-only, so the check also covers that such a move
    // does not bring the line colour back.
    cursor.movePosition(QTextCursor::End);
    editor->setTextCursor(cursor);
    EXPECT_TRUE(editor->extraSelections().isEmpty());
}

TEST(CodeEditorTest, TextGoesInAtTheCursorAndComesBackWhole)
{
    TestApp();
    CScriptEditor pane;
    pane.setPlainText(QStringLiteral("ab"));
    QTextCursor cursor = pane.codeEditor()->textCursor();
    // Between the two letters, so that an insertion at the start or at the end of the text would
    // be noticed.
    cursor.setPosition(1);
    pane.codeEditor()->setTextCursor(cursor);
    pane.insertPlainText(QStringLiteral("if(){}"));
    EXPECT_EQ("aif(){}b", pane.toPlainText().toStdString());
}

} // namespace
