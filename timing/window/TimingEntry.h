#pragma once
// The pieces of the timing program's start that main calls before the main window exists: the
// resource bundles, the toolkit's message handler, the logger's line callback and the language.
// Built into lw_widgets, so that both programs' main and the tests run them. GUI thread, before
// the event loop.

#include <QString>
#include <QtGlobal>

class QApplication;

// The pictures and the documents (web pages, includes, configuration) compiled into the
// program, and the reader through which the libraries below Qt open ":" paths. Repeating it is
// harmless.
void registerResources();
// Every toolkit message as a "QT: " line of the global logger; dropped while there is none.
void qtMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
// The logger's line callback: nothing to do with a line beyond the log file.
void loggerLineCallback(const char* line);
// Logs go to the user's own folder ("logs/" below it), as the settings and databases do, not
// beside the program that several users may share. Before the global logger is made.
void useUserLogFolder();
// Fills the settings store from the settings file, settles the language ("locale", from the
// system's when empty, and then written back) and installs its translation from the working
// directory unless it is "en". At most once per process.
void setupTranslator(QApplication* application, const char* settingsFile);
// Exit codes of the program besides the event loop's own: another instance runs; the user's
// data folder cannot be used.
const int kExitAlreadyRunning = 3;
const int kExitNoUserFolder = 4;
// The user's data folder made and written to once: empty when it can be used, else the message
// for the operator, naming the folder and the reason. Before setupTranslator (untranslated).
QString checkUserFolder();
// The message on the console too (scripts see it), then in a warning box.
void showUserFolderProblem(const QString& message);

// "lapwright-" + locale + ".qm".
QString translatorFileName(const QString& locale);
