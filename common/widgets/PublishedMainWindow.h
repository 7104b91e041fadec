#pragma once
// The program's main window once it has set up its tables, for the code that must wait for it
// (table editors load and store their view settings only from then on). Not owned; null until a
// program publishes it, and again once that window is gone. GUI thread only.

class QWidget;

void setPublishedMainWindow(QWidget* window);
QWidget* publishedMainWindow();
