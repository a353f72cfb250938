// One run of the engine as the window follows it, without a widget: the engine started
// in a folder, or found at work there, followed through its log and its page, and
// stopped. The session decides what Abrir and Ejecutar lead to (follow an engine at
// work, show or continue a stopped run, ask for a results folder, start); the window
// asks the user what only the user can say and shows the messages. The session tells
// the window what to show through its signals: the status line, which page the browser
// shows, and how the run ended. It needs an event loop (a timer and the engine's pidfd)
// but no display.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>

#include "desktop_services.h"
#include "engine_process.h"
#include "run_status.h"
#include "saved_run.h"

// Fields shown and used only while a drop-down list selects one item: the fields of the
// parameters `fields` (the second null when there is one) while the list of the
// parameter `list` selects `item`. Names are those of the parameter table.
struct DependentFields {
    const char* list;
    int item;
    const char* fields[2];
};

// Every rule of dependent fields, in the order of the window's lists.
std::span<const DependentFields> DependentFieldRules();

// The item of a drop-down list of `items` items that shows the engine's value `text`:
// the engine reads a choice as a whole number, its leading digits, and takes any value
// but 0 as "on"; a value past the list's items shows as its last.
int ListItemOfValue(const QString& text, int items);

// What the window found on opening a folder or a picture.
struct OpenedRun {
    enum class Kind {
        kFollowing,  // an engine at work there is followed: the fields show its values
        kSavedRun,   // an unfinished run there is shown: the fields show its values
        kFree,       // no run to follow or to continue there
    };
    Kind kind = Kind::kFree;
    QString folder;                        // the working folder from now on, ending in "/"
    std::optional<SavedRunSummary> saved;  // kSavedRun: the run's state
};

// What the session asks the user before a run, through the window's dialogs.
struct RunQuestions {
    // Where the folder's unfinished run stopped (`where`): continue it or start anew?
    std::function<SavedRunChoice(const QString& where)> continue_run;
    // Why the engine may not run in the folder (`refusal`), and the results folder
    // offered instead (`offered`): that one, another, or none?
    std::function<RunFolderChoice(const QString& refusal, const QString& offered)> run_folder;
    // Another folder, picked from `start`; an empty text when the user cancels.
    std::function<QString(const QString& start)> other_folder;
};

// What Ejecutar leads to.
struct RunPlan {
    enum class Kind {
        kFollowing,  // an engine is at work in the folder and is followed; none starts
        kContinue,   // the folder's unfinished run (`saved`) is to be continued
        kStart,      // a new run is to be started in the folder
        kNone,       // the user cancelled, or the folder cannot be used
    };
    Kind kind = Kind::kNone;
    QString folder;  // the working folder from now on, ending in "/"
    // When a results folder was taken: the picture's whole path, which the picture field
    // then holds (the engine reads the picture from its own folder). Empty otherwise.
    QString picture;
    std::optional<SavedRunSummary> saved;  // kContinue
    // What the user is to be told in a message box; empty for nothing.
    QString message;
    MessageKind message_kind = MessageKind::kWarning;
};

class RunSession : public QObject {
    Q_OBJECT

  public:
    // What the browser is to show.
    enum class PageShow {
        kPlaceholder,  // the empty page: the engine has not written its own yet
        kFollow,       // the folder's page, loaded again where the user was reading it
        kFromTop,      // the folder's page anew from its top: the run's first page
    };
    Q_ENUM(PageShow)

    // How an engine ended by itself.
    enum class EndKind {
        kFinished,          // exit status 0, or an engine this session did not start
        kFailed,            // it could not start, refused its run or failed
        kFollowingAnother,  // another engine took the folder first; that one is followed
        kStopped,           // asked to stop by someone else, it saved its state and ended
    };
    Q_ENUM(EndKind)

    // How long a stopped engine may take to save its state and end.
    static constexpr int kStopGraceMs = 30000;

    // What Stop leaves in the browser.
    enum class AfterStop { kShowLastPage, kLeavePage };

    explicit RunSession(QObject* parent = nullptr);
    // A running engine keeps running: only the handle closes.
    ~RunSession() override;

    // Starts the engine `engine_path` with `arguments` (the texts after its name: its
    // options, run_options.h, then the picture and the other values) in
    // `folder` (ending in "/") at `priority`, stopping the engine this session held
    // first. Returns 0, or the errno of a start that failed; the failure is then
    // reported as an end of kind kFailed.
    int Start(const QString& engine_path, const QStringList& arguments, const QString& folder,
              EnginePriority priority);

    // Starts the engine `engine_path` on the unfinished run whose state `folder` holds
    // (`saved`): it goes on from there. As Start otherwise.
    int Continue(const QString& engine_path, const QString& folder, EnginePriority priority,
                 const SavedRunSummary& saved);

    // Follows the engine that holds the lock of `folder`, one this session did not
    // start, when there is one: its page, its progress, its end. Returns whether one runs
    // there.
    bool Attach(const QString& folder);

    // The window opened on `folder` (ending in "/"): the engine at work there is
    // followed; otherwise the run the folder holds is shown (ShowEndedRun), and its
    // values when its state can be continued.
    OpenedRun OpenFolder(const QString& folder);

    // Abrir on `picture` (a whole path): an engine at work in the picture's folder, or in a
    // results folder of the picture's beside it, is followed; otherwise an unfinished run
    // of the picture in one of them is shown; otherwise the empty page is shown, and the
    // folder's own page is left as its run wrote it, the picture's folder to work in.
    OpenedRun OpenPicture(const QString& picture);

    // Ejecutar in `folder` (ending in "/") on `picture` (as a path): an engine at work
    // there is followed; an unfinished run there is offered to be continued; a folder
    // that holds files of the user's under the engine's names makes the session ask for a
    // results folder, create it and look at it once more as at the first. The status line
    // says why nothing starts when the user cancels or a folder cannot be used.
    RunPlan PlanRun(const QString& folder, const QString& picture, const RunQuestions& ask);

    // Shows the run `folder` holds when no engine is at work there: its last page and,
    // from its saved state or its log, where it stopped or how it ended. Returns whether
    // the folder holds the engine's page: a page beside a saved state or the engine's
    // record of its files (a page of the user's alone is not shown).
    bool ShowEndedRun(const QString& folder);

    // Stops the engine and says in the status line where it was stopped: asked with
    // SIGTERM, on which it saves its state and ends, and given kStopGraceMs for it
    // before it is killed. With
    // kShowLastPage the browser is then sent to the last page the engine wrote, if it
    // wrote one: loaded again, not reloaded, since the browser may still be loading an
    // earlier one. Returns true when a running engine was killed; false when there was
    // none or it had already ended.
    bool Stop(AfterStop after = AfterStop::kShowLastPage);

    // Whether the engine held is still running (it is reaped if it has ended).
    bool Running();

    // The engine held: the last one started or attached; none before the first.
    const EngineProcessHandle& process() const { return engine_; }
    // The folder the engine held works in, ending in "/".
    const QString& folder() const { return folder_; }
    // The engine's arguments after its own name and its options: those it was started
    // with, or, for an engine found at work, those of its command line; the texts of its
    // defaults when it was given another count than 22, as it then runs on those.
    const QStringList& arguments() const { return arguments_; }
    // The engine's options before the picture (run_option_texts), in the same way: empty
    // for a run without them, and for a continued run those of its saved state.
    const QStringList& option_texts() const { return option_texts_; }

  signals:
    void StatusChanged(const QString& text);
    void PageChanged(RunSession::PageShow show, const QUrl& page);
    // `message` says what the user should be told: why it failed, or which engine is
    // followed now; empty for kFinished.
    void Ended(RunSession::EndKind kind, const QString& message);

  private:
    // Asks for a folder to run in instead of `folder`, which refuses `picture`, and makes
    // it. Returns it (ending in "/"), or an empty text when the user cancelled or it
    // cannot be used: the status line and `plan`'s message then say why.
    QString ChooseRunFolder(const QString& folder, const QString& picture, const RunQuestions& ask,
                            RunPlan& plan);
    int Launch(const QString& engine_path, const QStringList& command, const QString& folder,
               EnginePriority priority);
    void Watch();
    // Every half second while the engine runs: the status line from the log, and the
    // engine's page once it has written its first one.
    void Follow();
    void EngineEnded();
    // Shows the engine's page from its top if the engine has written one since it started.
    void ShowNewPage();

    EngineProcessHandle engine_;
    // Reaps the engine when it ends by itself; declared after engine_ so that it stops
    // watching before the pidfd closes.
    std::unique_ptr<QSocketNotifier> reaper_;
    QTimer follow_timer_;
    LogFollower log_;
    QString folder_;
    QStringList arguments_;
    QStringList option_texts_;
    std::uint32_t iteration_limit_ = 0;
    QElapsedTimer clock_;
    Pace pace_;
    // For a continued run, the state it went on from: the time counts the whole run.
    std::optional<SavedRunSummary> continued_;
    // The folder's page as it was when the engine started, until the engine replaces it;
    // meanwhile the browser shows the placeholder. Empty when not waiting for it.
    QString stale_page_;
};
