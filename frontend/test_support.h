// Helpers shared by the window's tests: stand-in engines, looks into /proc and a
// stand-in for the desktop's dialogs that answers as a test says.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "parameters/config.h"
#include "desktop_services.h"

// A stand-in engine: records its directory and arguments, then waits to be killed.
extern const char kWaitingEngine[];

// A stand-in engine that refuses its picture: it writes its banner and the refusal into
// logfile.txt, the refusal with a Latin-1 letter, and exits with status 255.
extern const char kRefusingEngine[];
// The refusal as the window reads it back.
extern const char kRefusal[];

// tarnix's arguments for `cfg`, in the order of its command line, as the engine's own
// tools write them (engine_argument_texts, parameter_table.h).
QStringList EngineArgumentTexts(const Config& cfg);

// The whole file, or nothing when it cannot be read.
QByteArray ReadFile(const QString& path);

// Writes `script` to `path` as an executable file the owner may run; false on failure.
bool WriteExecutable(const QString& path, const char* script);

bool ProcessExists(pid_t pid);

// The fields of /proc/<pid>/stat after the command name: field 3 of the file is [0],
// the state; the nice value is [16].
QList<QByteArray> StatFields(pid_t pid);

// Answers the dialogs the way a test says and remembers what the window asked for.
class FakeDesktop : public DesktopServices {
  public:
    QString chosen_file;  // empty: the user cancels
    int dialogs_shown = 0;
    QString dialog_folder;  // the folder the last open dialog was opened in
    QStringList messages;
    QList<MessageKind> kinds;
    CloseChoice close_choice = CloseChoice::kLeaveRunning;
    int close_questions = 0;
    QList<QUrl> opened;
    RunFolderChoice run_folder_choice = RunFolderChoice::kCancel;
    QString chosen_folder;             // empty: the user cancels the folder dialog
    QStringList run_folder_questions;  // the refusal and the folder offered, each time
    SavedRunChoice saved_run_choice = SavedRunChoice::kCancel;
    QStringList saved_run_questions;  // where the run stopped, each time

    QString ExecuteOpenPictureDialog(QWidget*, const QString& folder) override {
        ++dialogs_shown;
        dialog_folder = folder;
        return chosen_file;
    }
    void ShowMessage(QWidget*, const QString& text, MessageKind kind) override {
        messages.append(text);
        kinds.append(kind);
    }
    CloseChoice AskStopOnClose(QWidget*) override {
        ++close_questions;
        return close_choice;
    }
    RunFolderChoice AskRunFolder(QWidget*, const QString& refusal,
                                 const QString& offered) override {
        run_folder_questions << refusal << offered;
        return run_folder_choice;
    }
    SavedRunChoice AskContinueRun(QWidget*, const QString& where) override {
        saved_run_questions << where;
        return saved_run_choice;
    }
    QString ExecuteFolderDialog(QWidget*, const QString&) override {
        ++dialogs_shown;
        return chosen_folder;
    }
    void OpenExternally(QWidget*, const QUrl& url) override { opened.append(url); }
    QStringList helps;  // each help shown
    void ShowHelp(QWidget*, const QString& html) override { helps.append(html); }
};
