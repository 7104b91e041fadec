// The busy cursor: each guard takes exactly one entry off the application's override-cursor
// stack, whatever was pushed and popped inside its scope.

#include "common/widgets/WaitCursor.h"
#include "tests/widgets/QtApp.h"

#include <QCursor>
#include <QGuiApplication>

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The shapes on the stack, top first; the stack is emptied on the way and built again.
std::vector<Qt::CursorShape> Stack()
{
    std::vector<Qt::CursorShape> shapes;
    while (QGuiApplication::overrideCursor())
    {
        shapes.push_back(QGuiApplication::overrideCursor()->shape());
        QGuiApplication::restoreOverrideCursor();
    }
    for (auto it = shapes.rbegin(); it != shapes.rend(); ++it)
        QGuiApplication::setOverrideCursor(QCursor(*it));
    return shapes;
}
} // namespace

TEST(WaitCursorTest, EachGuardPopsExactlyOneEntry)
{
    TestApp();
    ASSERT_TRUE(Stack().empty());
    {
        setWaitCursor();
        CWaitCursor wait;
        EXPECT_EQ(std::vector<Qt::CursorShape>({Qt::WaitCursor}), Stack());
    }
    EXPECT_TRUE(Stack().empty());

    // An arrow for a message in between, taken off again: the guard still leaves nothing.
    {
        setWaitCursor();
        CWaitCursor wait;
        setArrowCursor();
        EXPECT_EQ(std::vector<Qt::CursorShape>({Qt::ArrowCursor, Qt::WaitCursor}), Stack());
        QGuiApplication::restoreOverrideCursor();
    }
    EXPECT_TRUE(Stack().empty());

    // What lay below stays; an entry pushed inside and left is the one the guard takes.
    setArrowCursor();
    {
        setWaitCursor();
        CWaitCursor outer;
        {
            setWaitCursor();
            CWaitCursor inner;
            setArrowCursor();
        }
        EXPECT_EQ(std::vector<Qt::CursorShape>({Qt::WaitCursor, Qt::WaitCursor, Qt::ArrowCursor}), Stack());
    }
    EXPECT_EQ(std::vector<Qt::CursorShape>({Qt::WaitCursor, Qt::ArrowCursor}), Stack());
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
}
