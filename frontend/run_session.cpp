// One run of the engine as the window follows it; see run_session.h.
#include "run_session.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>

#include "launcher.h"
#include "parameters/parameter_table.h"
#include "report_page.h"
#include "parameters/run_options.h"
#include "run_folder.h"
#include "folder/result_names.h"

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
        texts.append(info.get == nullptr ? QString::fromLocal8Bit(defaults.image_file)
                     : info.type == ParameterType::real
                         ? QString::number(info.get(defaults), 'g', 7)
                         : ParameterValueText(info, info.get(defaults)));
    }
    return texts;
}

QString LogPath(const QString& folder) {
    return folder + QLatin1String(kLogName);
}

// The number of options (run_options.h) at the head of an engine's arguments.
qsizetype LeadingOptions(const QStringList& arguments) {
    qsizetype count = 0;
    while (count < arguments.size() &&
           looks_like_option(arguments.at(count).toLocal8Bit().constData())) {
        ++count;
    }
    return count;
}
// The window's dependent fields: the distortion's constant with the blur, the noise's
// variance and mean with the Gaussian noise, the comparison's constant with the blur,
// the Laplacian weight with its evaluation.
constexpr DependentFields kDependentFields[] = {
    {"distortion_mode", 2, {"distortion_const", nullptr}},
    {"noise_mode", 1, {"noise_variance", "noise_mean"}},
    {"compare_mode", 2, {"compare_const", nullptr}},
    {"eval_function", 1, {"laplace_lambda", nullptr}},
};

}  // namespace

std::span<const DependentFields> DependentFieldRules() {
    return kDependentFields;
}

int ListItemOfValue(const QString& text, int items) {
    // As the engine converts it: strtol's value in an int.
    const int value = static_cast<int>(std::strtol(text.toLocal8Bit().constData(), nullptr, 10));
    return value == 0 ? 0 : std::min(value < 0 ? 1 : value, items - 1);
}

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
        const qsizetype options = LeadingOptions(arguments);
        option_texts_ = arguments.mid(0, options);
        arguments_ = arguments.mid(options);
        iteration_limit_ = IterationLimit(QStringList{engine_path} + arguments_);
        emit StatusChanged(RunningStatus(log_.Poll(), iteration_limit_, 0, -1));
    }
    return error;
}

int RunSession::Continue(const QString& engine_path, const QString& folder, EnginePriority priority,
                         const SavedRunSummary& saved) {
    const int error = Launch(engine_path, {QStringLiteral("--continuar")}, folder, priority);
    if (error == 0) {
        continued_ = saved;
        arguments_ = saved.arguments;
        option_texts_ = saved.options;
        iteration_limit_ = saved.limit;
        emit StatusChanged(RunningStatus(log_.Poll(), iteration_limit_, saved.run_time_ms, -1));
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
    continued_.reset();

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
    // The options before the picture apart, the values as without them; "--continuar"
    // alone is no option but a continued run.
    const bool continued =
        command_line.size() == 2 && command_line.at(1) == QLatin1String("--continuar");
    const qsizetype options = continued ? 0 : LeadingOptions(command_line.mid(1));
    option_texts_ = command_line.mid(1, options);
    if (options > 0) {
        command_line.remove(1, options);
    }
    arguments_ =
        command_line.size() == kEngineArguments + 1 ? command_line.mid(1) : DefaultArgumentTexts();
    iteration_limit_ = IterationLimit(command_line);
    continued_.reset();
    if (continued) {
        // A continued run: its values are its saved state's.
        if (const std::optional<SavedRunSummary> saved = ReadSavedRun(folder_)) {
            arguments_ = saved->arguments;
            option_texts_ = saved->options;
            iteration_limit_ = saved->limit;
            continued_ = saved;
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
    // A continued run's time is the whole run's, as its page counts it.
    long long run_time_ms = ProcessAgeMs(engine_.pid());
    if (continued_ && run_time_ms >= 0) {
        run_time_ms =
            ContinuedRunTimeMs(*continued_, run_time_ms, QDateTime::currentMSecsSinceEpoch());
    }
    emit StatusChanged(found + RunningStatus(progress, iteration_limit_, run_time_ms,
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

OpenedRun RunSession::OpenFolder(const QString& folder) {
    OpenedRun opened;
    opened.folder = folder;
    if (Attach(folder)) {
        opened.kind = OpenedRun::Kind::kFollowing;
        return opened;
    }
    opened.saved = ReadSavedRun(folder);
    if (opened.saved) {
        opened.kind = OpenedRun::Kind::kSavedRun;
    }
    ShowEndedRun(folder);
    return opened;
}

OpenedRun RunSession::OpenPicture(const QString& picture) {
    OpenedRun opened;
    const QStringList folders = RunFoldersOf(picture);
    for (const QString& folder : folders) {
        if (Attach(folder)) {
            opened.kind = OpenedRun::Kind::kFollowing;
            opened.folder = folder;
            return opened;
        }
    }
    for (const QString& folder : folders) {
        std::optional<SavedRunSummary> saved = ReadSavedRun(folder);
        if (saved && SamePictureFile(folder, saved->arguments.value(0), picture)) {
            opened.kind = OpenedRun::Kind::kSavedRun;
            opened.folder = folder;
            opened.saved = std::move(saved);
            ShowEndedRun(folder);
            return opened;
        }
    }
    opened.folder = folders.first();
    emit PageChanged(PageShow::kPlaceholder, QUrl());
    return opened;
}

RunPlan RunSession::PlanRun(const QString& folder, const QString& picture,
                            const RunQuestions& ask) {
    RunPlan plan;
    plan.folder = folder;
    // Once for the working folder, once more for a results folder chosen instead: in
    // either, a new run would take the place of an unfinished one, which is offered first.
    for (int look = 0; look < 2; ++look) {
        if (Attach(plan.folder)) {
            plan.kind = RunPlan::Kind::kFollowing;
            plan.message = QStringLiteral(
                               "Ya hay un motor en marcha en esta carpeta (proceso %1): se "
                               "muestra su p\u00e1gina. Det\u00e9ngalo antes de empezar otro.")
                               .arg(engine_.pid());
            return plan;
        }
        if (std::optional<SavedRunSummary> saved = ReadSavedRun(plan.folder)) {
            switch (ask.continue_run(SavedRunStatus(*saved))) {
                case SavedRunChoice::kContinue:
                    plan.kind = RunPlan::Kind::kContinue;
                    plan.saved = std::move(saved);
                    return plan;
                case SavedRunChoice::kStartAnew:
                    break;
                case SavedRunChoice::kCancel:
                    return plan;
            }
        }
        if (look == 1 || RunFolderRefusal(plan.folder, picture).isEmpty()) {
            break;
        }
        const QString chosen = ChooseRunFolder(plan.folder, picture, ask, plan);
        if (chosen.isEmpty()) {
            return plan;
        }
        plan.folder = chosen;
        plan.picture = picture;
    }
    plan.kind = RunPlan::Kind::kStart;
    return plan;
}

QString RunSession::ChooseRunFolder(const QString& folder, const QString& picture,
                                    const RunQuestions& ask, RunPlan& plan) {
    const QString refusal = RunFolderRefusal(folder, picture);
    const QString offered = OfferedResultsFolder(picture);
    QString chosen;
    switch (ask.run_folder(refusal, offered)) {
        case RunFolderChoice::kOffered:
            chosen = offered;
            break;
        case RunFolderChoice::kOther:
            chosen = ask.other_folder(DirectoryOfPath(picture));
            if (chosen.isEmpty()) {
                emit StatusChanged(refusal);
                return QString();
            }
            chosen = DirectoryWithSeparator(QDir::cleanPath(chosen));
            break;
        case RunFolderChoice::kCancel:
            emit StatusChanged(refusal);
            return QString();
    }
    const QString refused_there = RunFolderRefusal(chosen, picture);
    if (!refused_there.isEmpty()) {
        emit StatusChanged(refused_there);
        plan.message = refused_there;
        plan.message_kind = MessageKind::kWarning;
        return QString();
    }
    if (!QDir().mkpath(chosen)) {
        plan.message = QStringLiteral("No es posible crear la carpeta ") + chosen;
        plan.message_kind = MessageKind::kCritical;
        emit StatusChanged(plan.message);
        return QString();
    }
    return chosen;
}

bool RunSession::ShowEndedRun(const QString& folder) {
    if (!QFile::exists(folder + QLatin1String(kPageName)) || !HoldsEngineRun(folder)) {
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
