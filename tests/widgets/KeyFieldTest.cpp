// The guard of a key field with a least length: what typing a key shows beside it, and what
// the field holds once it is left (by focus or by Return). Offscreen.
#include "common/widgets/KeyField.h"
#include "tests/widgets/QtApp.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <string>

namespace
{
enum class ELeave
{
    Focus,
    Return,
};

struct SCase
{
    const char* what;
    const char* before; // the key the field held
    const char* typed;  // replaces it
    ELeave leave;
    const char* after;  // what the field holds once left
    const char* hint;   // empty: no hint shown
};

// Typed one character at a time, as keys that bring their text (QTest's key table knows ASCII only).
void Type(QLineEdit* field, const QString& text)
{
    for (uint codePoint : text.toUcs4())
    {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUcs4(&codePoint, 1));
        QApplication::sendEvent(field, &press);
    }
}

void Leave(QLineEdit* field, ELeave how)
{
    if (how == ELeave::Return)
    {
        QTest::keyClick(field, Qt::Key_Return);
        return;
    }
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(field, &out);
}

// 6 and 11 flags: 12 and 22 UTF-16 units, but only 6 and 11 characters.
const std::string kSixFlags = "\xF0\x9F\x8F\x81\xF0\x9F\x8F\x81\xF0\x9F\x8F\x81\xF0\x9F\x8F\x81\xF0\x9F\x8F\x81"
                              "\xF0\x9F\x8F\x81";
const std::string kTwelveFlags = kSixFlags + kSixFlags;
} // namespace

TEST(KeyFieldTest, AShortKeyIsRefusedWhereItIsTypedAndTheFieldKeepsTheKeyItHeld)
{
    TestApp();
    const SCase cases[] = {
        {"short over none", "", "abc", ELeave::Focus, "", "At least 12 characters: the shorter key was not taken"},
        {"eleven over a key", "pit-lane-key-0042", "short-key-1", ELeave::Focus, "pit-lane-key-0042",
         "At least 12 characters: the shorter key was not taken"},
        {"eleven left by Return", "pit-lane-key-0042", "short-key-1", ELeave::Return, "pit-lane-key-0042",
         "At least 12 characters: the shorter key was not taken"},
        {"twelve", "pit-lane-key-0042", "twelve-chars", ELeave::Focus, "twelve-chars", ""},
        {"cleared: no key", "pit-lane-key-0042", "", ELeave::Focus, "", ""},
        {"six flags in twelve units", "", kSixFlags.c_str(), ELeave::Focus, "",
         "At least 12 characters: the shorter key was not taken"},
        {"twelve flags", "", kTwelveFlags.c_str(), ELeave::Return, kTwelveFlags.c_str(), ""},
    };
    for (const SCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        QWidget window;
        QLineEdit* field = new QLineEdit(&window);
        QLabel* hint = new QLabel(&window);
        field->setText(QString::fromUtf8(c.before));
        guardKeyField(field, hint, 12);
        window.show();
        EXPECT_TRUE(hint->isHidden());
        field->clear();
        Type(field, QString::fromUtf8(c.typed));
        // While it is typed the short key stays in the field, and the hint says the minimum.
        EXPECT_EQ(c.typed, field->text().toStdString());
        const bool shortKey = *c.hint != 0;
        EXPECT_EQ(shortKey, hint->isVisible());
        if (shortKey)
            EXPECT_EQ("At least 12 characters: a shorter key is not used", hint->text().toStdString());
        Leave(field, c.leave);
        EXPECT_EQ(c.after, field->text().toStdString());
        EXPECT_EQ(shortKey, hint->isVisible());
        if (shortKey)
            EXPECT_EQ(c.hint, hint->text().toStdString());
    }
}

TEST(KeyFieldTest, AShortKeyPutInByTheProgramIsShownAsNotUsed)
{
    TestApp();
    QWidget window;
    QLineEdit* field = new QLineEdit(&window);
    QLabel* hint = new QLabel(&window);
    guardKeyField(field, hint, 12);
    window.show();
    // As loaded from a settings file written before the guard.
    field->setText(QStringLiteral("short-key-1"));
    EXPECT_TRUE(hint->isVisible());
    EXPECT_EQ("At least 12 characters: a shorter key is not used", hint->text().toStdString());
    field->setText(QStringLiteral("pit-lane-key-0042"));
    EXPECT_TRUE(hint->isHidden());
    EXPECT_TRUE(isAcceptableKey(QString(), 12));
    EXPECT_FALSE(isAcceptableKey(QStringLiteral("short-key-1"), 12));
}
