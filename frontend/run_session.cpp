// One run of the engine as the window follows it; see run_session.h.
#include "run_session.h"

#include <sys/stat.h>

#include <QFile>

#include <string>
#include <utility>

#include "launcher.h"
#include "parameter_table.h"
#include "report_page.h"
#include "result_names.h"

namespace {

// The exit status of an engine that stopped when asked, its state saved.
constexpr int kStoppedStatus = 3;

// Which file the folder's page is now: changes whenever the engine writes it anew.
QString PageIdentity(const QString& folder) {
    struct stat status = {};
    const QByteArray path = QFile::encodeName(folder + QLatin1String(kPageName));
    if (stat(path.constData(), &status) != 0) {
        return QStringLiteral("none");
    }
    return QStringLiteral("%1 %2.%3 %4")
        .arg(status.st_ino)
        .arg(status.st_mtim.tv_sec)
        .arg(status.st_mtim.tv_nsec)
        .arg(status.st_size);
}

// The engine's log in `folder`; empty when it cannot be read.
QByteArray ReadLog(const QString& folder) {
    QFile log(folder + QLatin1String(kLogName));
    return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
}

// The texts of the engine's own defaults, which it runs on when its argument count is
// not the full one, in the order of its command line.
QStringList DefaultArgumentTexts() {
    const Config defaults;
    QStringList texts;
    for (const ParameterInfo& info : parameter_table()) {
        // Seven digits give back the single-precision defaults as they were written.
        texts.append(info.get == nullptr
                         ? QString::fromLocal8Bit(defaults.image_file)
                         : info.type == ParameterType::real
                               ? QString::number(info.get(defaults), 'g', 7)
                               : ParameterValueText(info, info.get(defaults)));
    }
    return texts;
}

QString LogPath(const QString& folder) {
    return folder + QLatin1String(kLogName);
}

}  // namespace

RunSession::RunSession(QObject* parent) : QObject(parent) {
    clock_.start();
    follow_timer_.setInterval(500);
    connect(&follow_timer_, &QTimer::timeout, this, &RunSession::Follow);
}

RunSession::~RunSession() = default;

int RunSession::Start(const QString& engine_path, const QStringList& arguments,
                      const QString& folder, EnginePriority priority) {
    const int error = Launch(engine_path, arguments, folder, priority);
    if (error == 0) {
        arguments_ = arguments;
        iteration_limit_ = IterationLimit(QStringList{engine_path} + arguments);
        emit StatusChanged(RunningStatus(log_.Poll(), iteration_limit_, 0, -1));
    }
    return error;
}

int RunSession::Continue(const QString& engine_path, const QString& folder, EnginePriority priority,
                         const SavedRunSummary& saved) {
    const int error = Launch(engine_path, {QStringLiteral("--continuar")}, folder, priority);
    if (error == 0) {
        arguments_ = saved.arguments;
        iteration_limit_ = saved.limit;
        emit StatusChanged(RunningStatus(log_.Poll(), iteration_limit_, 0, -1));
    }
    return error;
}

int RunSession::Launch(const QString& engine_path, const QStringList& command,
                       const QString& folder, EnginePriority priority) {
    if (engine_.HoldsProcess()) {
        Stop(AfterStop::kLeavePage);
    }
    // The folder's page stays as the last run left it until the new engine writes its
    // own; meanwhile the browser shows the empty page, written nowhere.
    folder_ = folder;
    stale_page_ = PageIdentity(folder_);
    emit PageChanged(PageShow::kPlaceholder, QUrl());
    log_ = LogFollower(LogPath(folder_));
    log_.SkipExisting();
    pace_ = Pace();

    EngineStart start;
    start.path = QFile::encodeName(engine_path).toStdString();
    start.argv.push_back(start.path);
    for (const QString& argument : command) {
        start.argv.push_back(argument.toLocal8Bit().toStdString());
    }
    start.directory = QFile::encodeName(folder_).toStdString();
    start.priority = priority;
    reaper_.reset();
    int error = 0;
    engine_ = StartEngineProcess(start, &error);
    if (error != 0) {
        stale_page_.clear();
        const QString message = QStringLiteral("No es posible ejecutar el motor: ") + engine_path;
        emit StatusChanged(message);
        emit Ended(EndKind::kFailed, message);
        return error;
    }
    Watch();
    follow_timer_.start();
    return 0;
}

bool RunSession::Attach(const QString& folder) {
    EngineProcessHandle engine = AttachEngineProcess(QFile::encodeName(folder).toStdString());
    if (!engine.HoldsProcess()) {
        return false;
    }
    reaper_.reset();
    engine_ = std::move(engine);
    folder_ = folder;
    QStringList command_line;
    for (const std::string& argument : ProcessArguments(engine_.pid())) {
        command_line.append(QString::fromLocal8Bit(argument));
    }
    arguments_ =
        command_line.size() == kEngineArguments + 1 ? command_line.mid(1) : DefaultArgumentTexts();
    iteration_limit_ = IterationLimit(command_line);
    if (command_line.size() == 2 && command_line.at(1) == QLatin1String("--continuar")) {
        // A continued run: its values are its saved state's.
        if (const std::optional<SavedRunSummary> saved = ReadSavedRun(folder_)) {
            arguments_ = saved->arguments;
            iteration_limit_ = saved->limit;
        }
    }
    log_ = LogFollower(LogPath(folder_));
    pace_ = Pace();
    stale_page_.clear();
    emit PageChanged(PageShow::kFollow, PageUrl(folder_));
    Watch();
    Follow();
    follow_timer_.start();
    return true;
}

void RunSession::Watch() {
    if (!engine_.HoldsProcess()) {
        return;
    }
    // A pidfd turns readable when its process ends; reaping then leaves no zombie.
    reaper_ = std::make_unique<QSocketNotifier>(engine_.pidfd(), QSocketNotifier::Read);
    connect(reaper_.get(), &QSocketNotifier::activated, this, [this] {
        if (engine_.ReapIfEnded()) {
            reaper_->setEnabled(false);
            EngineEnded();
        }
    });
}

bool RunSession::Running() {
    return engine_.HoldsProcess() && !engine_.ReapIfEnded();
}

void RunSession::ShowNewPage() {
    if (!stale_page_.isEmpty() && PageIdentity(folder_) != stale_page_) {
        // The engine has written its first page: a new run is read from its top.
        stale_page_.clear();
        emit PageChanged(PageShow::kFromTop, PageUrl(folder_));
    }
}

void RunSession::Follow() {
    const LogProgress& progress = log_.Poll();
    ShowNewPage();
    if (!Running()) {
        follow_timer_.stop();
        return;
    }
    // An engine this window did not start is named, so the user knows whose run it is.
    const QString found = engine_.IsChild()
                              ? QString()
                              : QStringLiteral(
                                    "Motor ya en marcha en esta carpeta (proceso %1)  "
                                    "\u00b7  ")
                                    .arg(engine_.pid());
    pace_.Observe(progress.iteration, clock_.elapsed());
    emit StatusChanged(found + RunningStatus(progress, iteration_limit_,
                                             ProcessAgeMs(engine_.pid()),
                                             pace_.LeftMs(iteration_limit_)));
}

void RunSession::EngineEnded() {
    follow_timer_.stop();
    const LogProgress& progress = log_.Poll();
    const int status = engine_.ExitStatus();
    if (engine_.IsChild() && status == 255 && Attach(folder_)) {
        // Another engine took the folder between the look and the start: that one is
        // followed instead.
        emit Ended(EndKind::kFollowingAnother,
                   QStringLiteral("Ya hay un motor en marcha en esta carpeta (proceso %1): se "
                                  "sigue ese.")
                       .arg(engine_.pid()));
        return;
    }
    ShowNewPage();
    stale_page_.clear();
    if (progress.state_saved && (status == kStoppedStatus || !engine_.IsChild())) {
        // Asked to stop by someone else (a signal from outside), it saved its state.
        emit StatusChanged(StoppedStatus(progress, iteration_limit_));
        emit Ended(EndKind::kStopped, QString());
        return;
    }
    emit StatusChanged(EndedStatus(progress, engine_.IsChild() ? status : -1));
    if (!engine_.IsChild() || status == 0) {
        emit Ended(EndKind::kFinished, QString());
        return;
    }
    const QString reason = LastLogLine(ReadLog(folder_));
    QString message = QStringLiteral("El motor termin\u00f3 con error");
    if (!reason.isEmpty()) {
        message += QStringLiteral(": ") + reason;
    } else if (status > 0) {
        message += QStringLiteral(" (estado %1)").arg(status);
    }
    emit Ended(EndKind::kFailed, message);
}

bool RunSession::ShowEndedRun(const QString& folder) {
    if (!QFile::exists(folder + QLatin1String(kPageName))) {
        return false;
    }
    emit PageChanged(PageShow::kFollow, PageUrl(folder));
    if (const std::optional<SavedRunSummary> saved = ReadSavedRun(folder)) {
        emit StatusChanged(SavedRunStatus(*saved));
        return true;
    }
    LogFollower log(LogPath(folder));
    const LogProgress& progress = log.Poll();
    const bool ended =
        !progress.end_reason.isEmpty() || progress.last_line.startsWith(QLatin1String("Error"));
    emit StatusChanged(ended ? EndedStatus(progress, -1) : StoppedStatus(progress));
    return true;
}

bool RunSession::Stop(AfterStop after) {
    follow_timer_.stop();
    // The engine's last page, once it has written one; before that the empty page stays.
    const bool page_shown = stale_page_.isEmpty();
    const bool page_written = !page_shown && PageIdentity(folder_) != stale_page_;
    stale_page_.clear();
    bool killed = false;
    if (engine_.HoldsProcess()) {
        if (reaper_) {
            reaper_->setEnabled(false);
        }
        killed = engine_.Terminate(kStopGraceMs);
    }
    if (killed) {
        // What the log had reported when the engine ended: where it saved its state, or
        // the last iteration it reported.
        emit StatusChanged(StoppedStatus(log_.Poll(), iteration_limit_));
    }
    if (after == AfterStop::kShowLastPage) {
        if (page_shown) {
            emit PageChanged(PageShow::kFollow, PageUrl(folder_));
        } else if (page_written) {
            emit PageChanged(PageShow::kFromTop, PageUrl(folder_));
        }
    }
    return killed;
}
