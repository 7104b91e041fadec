#pragma once
// The busy cursor of long operations: pushes onto the application's override-cursor stack and
// the guard that takes one entry off again when its scope ends. GUI thread only.

// Pushes the arrow cursor (before a message or dialog in the middle of a long operation).
void setArrowCursor();
// Pushes the wait cursor.
void setWaitCursor();

// Pair it with one setWaitCursor at the start of the scope: its end pops exactly one entry,
// whatever arrow cursors were pushed and popped in between.
class CWaitCursor
{
public:
    CWaitCursor() {}
    ~CWaitCursor();

    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};
