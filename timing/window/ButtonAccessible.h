#pragma once
// What a screen reader sees of the main window's checkable push and tool buttons. Their handlers
// answer the click, as the mouse and the keyboard give it; Qt's own accessible button toggles the
// check state for the "Toggle" action without a click, so that nothing would happen. Here both
// "Press" and "Toggle" click the button. GUI thread only.

class QWidget;

// Marks every checkable push and tool button below root, and installs (once per process) the
// accessibility factory that gives the marked ones the clicking interface.
void makeButtonActionsClick(QWidget* root);
