// One run of the engine as the window follows it, without a widget: the engine started
// in a folder, or found at work there, followed through its log and its page, and
// stopped. The session tells the window what to show through its signals: the status
// line, which page the browser shows, and how the run ended. It needs an event loop
// (a timer and the engine's pidfd) but no display.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <memory>

#include "engine_process.h"
#include "run_status.h"
#include "saved_run.h"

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

    // Shows the run `folder` holds when no engine is at work there: its last page and,
    // from its saved state or its log, where it stopped or how it ended. Returns whether
    // the folder holds the engine's page.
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
    // The folder's page as it was when the engine started, until the engine replaces it;
    // meanwhile the browser shows the placeholder. Empty when not waiting for it.
    QString stale_page_;
};
