// The modal dialogs and desktop hand-offs the window uses. The window talks to them only
// through this interface, so tests can answer the dialogs and watch the messages.
#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

class QWidget;

// The application's title (UTF-8), the title of its message boxes.
inline constexpr char kApplicationTitle[] = "Brilox Gen\u00e9tico";

// How grave a message is; its box carries the matching icon.
enum class MessageKind { kInformation, kWarning, kCritical };

// What to do with a running engine when the window closes.
enum class CloseChoice { kStopEngine, kLeaveRunning, kCancel };

// Where to run when the picture's folder holds files of the user's under the engine's
// names: in the results folder offered, in another the user picks, or not at all.
enum class RunFolderChoice { kOffered, kOther, kCancel };

// What to do when the working directory holds the saved state of an unfinished run.
enum class SavedRunChoice { kContinue, kStartAnew, kCancel };

class DesktopServices {
  public:
    virtual ~DesktopServices() = default;

    // Shows the open-picture dialog over `parent`, open in `folder` (the last picture's).
    // Returns the chosen file's full path, or an empty text when the user cancels.
    virtual QString ExecuteOpenPictureDialog(QWidget* parent, const QString& folder) = 0;

    // Shows `text` in a modal message box with one OK button, titled with the
    // application's title, with the icon of `kind`.
    virtual void ShowMessage(QWidget* parent, const QString& text, MessageKind kind) = 0;

    // Asks, while an engine runs, whether closing the window stops it.
    virtual CloseChoice AskStopOnClose(QWidget* parent) = 0;

    // Says why the engine may not run in the working directory (`refusal`) and offers
    // the folder `offered` instead, or another one.
    virtual RunFolderChoice AskRunFolder(QWidget* parent, const QString& refusal,
                                         const QString& offered) = 0;

    // Says where the folder's unfinished run stopped (`where`) and asks whether to
    // continue it or start a new run.
    virtual SavedRunChoice AskContinueRun(QWidget* parent, const QString& where) = 0;

    // Shows a dialog that picks a folder, opened at `start`. Returns the folder's path,
    // or an empty text when the user cancels.
    virtual QString ExecuteFolderDialog(QWidget* parent, const QString& start) = 0;

    // Opens `url` with the desktop's default handler. A handler that cannot be started
    // or that fails is reported in a message over `parent`, with what it said.
    virtual void OpenExternally(QWidget* parent, const QUrl& url) = 0;

    // Shows the help `html` over `parent` until the user closes it.
    virtual void ShowHelp(QWidget* parent, const QString& html) = 0;
};

// The open dialog's entries: every picture the engine reads, in names of any case,
// selected when the dialog opens, and every file.
QStringList OpenPictureFilters();

// The real dialogs and the desktop's own handlers. The open and folder dialogs are Qt's
// own, which speak the Spanish the program loads whatever the desktop's language; their
// file types and dates are given in Spanish too, and they open wide enough for their
// columns. The
// desktop's handler is xdg-open, the program the desktops agree on.
class QtDesktopServices : public DesktopServices {
  public:
    QString ExecuteOpenPictureDialog(QWidget* parent, const QString& folder) override;
    void ShowMessage(QWidget* parent, const QString& text, MessageKind kind) override;
    CloseChoice AskStopOnClose(QWidget* parent) override;
    RunFolderChoice AskRunFolder(QWidget* parent, const QString& refusal,
                                 const QString& offered) override;
    QString ExecuteFolderDialog(QWidget* parent, const QString& start) override;
    SavedRunChoice AskContinueRun(QWidget* parent, const QString& where) override;
    void OpenExternally(QWidget* parent, const QUrl& url) override;
    void ShowHelp(QWidget* parent, const QString& html) override;
};
