// The run session without a display: stand-in engines for starts that fail and for the
// page's rules, the real engine for a run followed to its end and for one found at work;
// what Abrir and Ejecutar lead to for each folder and answer, with small saved states and
// a process that holds a folder's lock as an engine at work does.
#include "run_session.h"
#include "saved_run.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "folder/output_files.h"
#include "parameters/parameter_table.h"
#include "report_page.h"
#include "run_folder.h"
#include "state/saved_state.h"
#include "test_support.h"

Q_DECLARE_METATYPE(RunSession::EndKind)
Q_DECLARE_METATYPE(OpenedRun::Kind)
Q_DECLARE_METATYPE(RunPlan::Kind)
Q_DECLARE_METATYPE(SavedRunChoice)
Q_DECLARE_METATYPE(RunFolderChoice)
Q_DECLARE_METATYPE(MessageKind)

namespace {

// Every page the session asked for, in order.
QList<RunSession::PageShow> Shows(const QSignalSpy& pages) {
    QList<RunSession::PageShow> shows;
    for (const QList<QVariant>& page : pages) {
        shows.append(page.at(0).value<RunSession::PageShow>());
    }
    return shows;
}

// Writes into `folder` the saved state of a small run of the picture `picture` stopped
// at iteration 40, listed in the engine's record of its files as a run leaves it.
bool WriteSavedRun(const QString& folder, const QString& picture) {
    SavedRun run;
    run.config.image_file = QFile::encodeName(picture).toStdString();
    run.config.pop_size = 2;
    run.iteration = 40;
    run.rows = 3;
    run.cols = 4;
    run.torig = GrayImage(3, 4);
    run.slot = {0, 0};
    run.pictures = 1;
    std::string bytes;
    encode_saved_run(
        run, [](std::uint32_t, std::uint8_t* px) { std::memset(px, 255, 12); }, bytes);
    const QString path = folder + QLatin1String(kStateName);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size())) {
        return false;
    }
    file.close();
    const std::string directory = QFile::encodeName(folder).toStdString();
    OutputRecord record(directory);
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY);
    record.before_naming(directory + kStateName, fd, false);
    close(fd);
    record.after_naming(directory + kStateName, true);
    return fd >= 0 && record.write();
}

// A process that holds the lock of `folder` as an engine at work there does.
EngineProcessHandle HoldFolder(const QString& folder) {
    EngineStart start;
    start.path = "/usr/bin/flock";
    start.argv = {"flock", QFile::encodeName(folder).toStdString(), "sleep", "60"};
    int error = 0;
    return StartEngineProcess(start, &error);
}

}  // namespace

class RunSessionTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString folder_;  // ends in "/"
    std::unique_ptr<RunSession> session_;

    QString Engine(const char* script) {
        const QString path = folder_ + "engine";
        return WriteExecutable(path, script) ? path : QString();
    }

    // The real engine's arguments for the sample picture with `iterations` as the limit:
    // no noise, and a tolerated error it does not reach so soon.
    static QStringList RealArguments(const QString& picture, std::uint32_t iterations) {
        Config cfg;
        cfg.image_file = QFile::encodeName(picture).toStdString();
        cfg.max_iter = iterations;
        cfg.tolerated_error = 0.1;
        cfg.noise_mode = 0;
        return EngineArgumentTexts(cfg);
    }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        folder_ = dir_->path() + "/Mis im\u00e1genes/";
        QVERIFY(QDir().mkpath(folder_));
        session_ = std::make_unique<RunSession>();
    }

    void cleanup() {
        if (session_) {
            session_->Stop(RunSession::AfterStop::kLeavePage);
        }
        session_.reset();
        dir_.reset();
    }

    void StartsFollowsAndStopsAnEngine() {
        QSignalSpy status(session_.get(), &RunSession::StatusChanged);
        QSignalSpy pages(session_.get(), &RunSession::PageChanged);
        QSignalSpy ended(session_.get(), &RunSession::Ended);
        QCOMPARE(
            session_->Start(Engine(kWaitingEngine), {"a b", "c"}, folder_, EnginePriority::kNormal),
            0);
        QVERIFY(session_->Running());
        QCOMPARE(session_->folder(), folder_);
        QCOMPARE(session_->arguments(), (QStringList{"a b", "c"}));
        QVERIFY(
            QTest::qWaitFor([&] { return QFile(folder_ + "arguments.txt").size() > 0; }, 10000));
        QCOMPARE(ReadFile(folder_ + "arguments.txt"), QByteArray("a b\nc\n"));
        QCOMPARE(Shows(pages), QList{RunSession::PageShow::kPlaceholder});
        QCOMPARE(status.last().at(0).toString(),
                 QStringLiteral("En marcha, preparando la poblaci\u00f3n  \u00b7  Tiempo: 0:00"));

        const pid_t pid = session_->process().pid();
        QVERIFY(session_->Stop());
        QVERIFY(!ProcessExists(pid));
        QCOMPARE(status.last().at(0).toString(),
                 QStringLiteral("Detenido antes de la primera iteraci\u00f3n"));
        // The engine wrote no page: the empty one stays.
        QCOMPARE(Shows(pages), QList{RunSession::PageShow::kPlaceholder});
        QVERIFY(!session_->Stop());  // a second stop fails harmlessly
        QVERIFY(ended.isEmpty());    // a stop is no end of the run
    }

    // What Detener leaves in the browser: the page the engine wrote, from its top when
    // the empty page was still shown, loaded again where the user was when the engine's
    // page was.
    void StopShowsTheLastPage_data() {
        QTest::addColumn<bool>("page_written");
        QTest::addColumn<bool>("page_shown");
        QTest::addColumn<QList<RunSession::PageShow>>("shows");
        using Show = RunSession::PageShow;
        QTest::newRow("no page yet") << false << false << QList{Show::kPlaceholder};
        QTest::newRow("page written, not yet shown")
            << true << false << QList{Show::kPlaceholder, Show::kFromTop};
        QTest::newRow("page shown")
            << true << true << QList{Show::kPlaceholder, Show::kFromTop, Show::kFollow};
    }

    void StopShowsTheLastPage() {
        QFETCH(bool, page_written);
        QFETCH(bool, page_shown);
        QFETCH(QList<RunSession::PageShow>, shows);
        QSignalSpy pages(session_.get(), &RunSession::PageChanged);
        QCOMPARE(session_->Start(Engine(kWaitingEngine), {}, folder_, EnginePriority::kNormal), 0);
        if (page_written) {
            QFile page(folder_ + "vista.htm");
            QVERIFY(page.open(QIODevice::WriteOnly));
            page.write("<html>motor</html>");
        }
        if (page_shown) {
            QVERIFY(pages.wait(10000));  // the session's next look at the folder
        }
        QVERIFY(session_->Stop());
        QCOMPARE(Shows(pages), shows);
        if (page_written) {
            QCOMPARE(pages.last().at(1).toUrl(), PageUrl(folder_));
        }
    }

    void AStartThatFailsOrARunThatFailsIsReported_data() {
        QTest::addColumn<QByteArray>("engine");
        QTest::addColumn<RunSession::EndKind>("kind");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("status");
        const QString failed = QStringLiteral("El motor termin\u00f3 con error");
        QTest::newRow("refuses its picture")
            << QByteArray(kRefusingEngine) << RunSession::EndKind::kFailed
            << failed + ": " + QString::fromUtf8(kRefusal)
            << "Proceso finalizado con error: " + QString::fromUtf8(kRefusal);
        QTest::newRow("no log") << QByteArray("#!/bin/sh\nexit 1\n") << RunSession::EndKind::kFailed
                                << failed + " (estado 1)"
                                << "Proceso finalizado con error (estado 1)";
        QTest::newRow("ends well")
            << QByteArray("#!/bin/sh\nexit 0\n") << RunSession::EndKind::kFinished << QString()
            << "Proceso finalizado";
        QTest::newRow("missing") << QByteArray() << RunSession::EndKind::kFailed
                                 << "No es posible ejecutar el motor: "
                                 << "";
    }

    void AStartThatFailsOrARunThatFailsIsReported() {
        QFETCH(QByteArray, engine);
        QFETCH(RunSession::EndKind, kind);
        QFETCH(QString, message);
        QFETCH(QString, status);
        const QString program = engine.isEmpty() ? folder_ + "nada" : Engine(engine.constData());
        if (engine.isEmpty()) {
            message += program;
            status = message;
        }
        QSignalSpy statuses(session_.get(), &RunSession::StatusChanged);
        QSignalSpy ended(session_.get(), &RunSession::Ended);
        const int error = session_->Start(program, {}, folder_, EnginePriority::kNormal);
        QCOMPARE(error != 0, engine.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        QCOMPARE(ended.at(0).at(0).value<RunSession::EndKind>(), kind);
        QCOMPARE(ended.at(0).at(1).toString(), message);
        QCOMPARE(statuses.last().at(0).toString(), status);
        QVERIFY(!session_->Running());
    }

    // A continued run's time counts the whole run: the time its state had used, and the
    // engine's own time since it started or since that state was saved, when the engine
    // saved it itself (a window that finds it at work reads the newest state).
    void AContinuedRunsTimeIsTheWholeRuns_data() {
        QTest::addColumn<qint64>("saved_at");  // seconds after the engine started
        QTest::addColumn<qint64>("expected");
        QTest::newRow("a state from before the start") << qint64(-3600) << qint64(93000 + 20000);
        QTest::newRow("a state the engine saved") << qint64(15) << qint64(93000 + 5000);
    }

    void AContinuedRunsTimeIsTheWholeRuns() {
        QFETCH(qint64, saved_at);
        QFETCH(qint64, expected);
        const long long now_ms = 1'800'000'000'000LL;
        const long long age_ms = 20000;
        SavedRunSummary saved;
        saved.run_time_ms = 93000;
        saved.saved_at_ms = now_ms - age_ms + saved_at * 1000;
        QCOMPARE(ContinuedRunTimeMs(saved, age_ms, now_ms), expected);
    }

    // A folder's page is shown as a run's only beside a saved state or the engine's
    // record of its files.
    void AnEndedRunNeedsTheEnginesFiles_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("shown");
        QTest::newRow("nothing") << QStringList{} << false;
        QTest::newRow("a page of the user's alone") << QStringList{"vista.htm"} << false;
        QTest::newRow("a page and a log") << QStringList{"vista.htm", "logfile.txt"} << false;
        QTest::newRow("the record") << QStringList{"vista.htm", ".tarnix-resultados"} << true;
        QTest::newRow("a state") << QStringList{"vista.htm", "tarnix.estado"} << true;
        QTest::newRow("the record without a page") << QStringList{".tarnix-resultados"} << false;
    }

    void AnEndedRunNeedsTheEnginesFiles() {
        QFETCH(QStringList, files);
        QFETCH(bool, shown);
        for (const QString& name : files) {
            QFile file(folder_ + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QSignalSpy pages(session_.get(), &RunSession::PageChanged);
        QSignalSpy status(session_.get(), &RunSession::StatusChanged);
        QCOMPARE(session_->ShowEndedRun(folder_), shown);
        QCOMPARE(pages.size(), shown ? 1 : 0);
        QCOMPARE(status.size(), shown ? 1 : 0);
    }

    // A drop-down list shows the engine's value as the engine reads it.
    void AListShowsTheEnginesValue_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("item");
        QTest::newRow("off") << "0" << 3 << 0;
        QTest::newRow("an item") << "2" << 3 << 2;
        QTest::newRow("past the last") << "7" << 3 << 2;
        QTest::newRow("negative is on") << "-1" << 3 << 1;
        QTest::newRow("leading digits") << "1.9" << 2 << 1;
        QTest::newRow("a blank before") << " 2" << 3 << 2;
        QTest::newRow("no number") << "uno" << 2 << 0;
        QTest::newRow("an unsigned value wraps") << "4294967295" << 3 << 1;
        QTest::newRow("empty") << "" << 2 << 0;
    }

    void AListShowsTheEnginesValue() {
        QFETCH(QString, text);
        QFETCH(int, items);
        QFETCH(int, item);
        QCOMPARE(ListItemOfValue(text, items), item);
    }

    // Each rule names a list and fields of the parameter table, and an item other than
    // the first, which every list selects at start.
    void DependentFieldsAreParameters() {
        QCOMPARE(DependentFieldRules().size(), std::size_t(4));
        for (const DependentFields& rule : DependentFieldRules()) {
            const ParameterInfo* list = find_parameter(rule.list);
            QVERIFY2(list != nullptr, rule.list);
            QVERIFY(rule.item > 0);
            QVERIFY(rule.fields[0] != nullptr);
            for (const char* name : rule.fields) {
                QVERIFY(name == nullptr || find_parameter(name) != nullptr);
            }
        }
    }

    // The window opened on a folder: the engine at work there is followed, before a
    // stopped run's values are taken; the page of a run the folder holds is shown.
    void OpeningAFolder_data() {
        QTest::addColumn<bool>("engine");
        QTest::addColumn<bool>("state");
        QTest::addColumn<OpenedRun::Kind>("kind");
        QTest::addColumn<QList<RunSession::PageShow>>("shows");
        using Kind = OpenedRun::Kind;
        using Show = RunSession::PageShow;
        QTest::newRow("free folder") << false << false << Kind::kFree << QList<Show>{};
        QTest::newRow("engine at work")
            << true << false << Kind::kFollowing << QList{Show::kFollow};
        QTest::newRow("engine beside a stopped run")
            << true << true << Kind::kFollowing << QList{Show::kFollow};
        QTest::newRow("stopped run") << false << true << Kind::kSavedRun << QList{Show::kFollow};
    }

    void OpeningAFolder() {
        QFETCH(bool, engine);
        QFETCH(bool, state);
        QFETCH(OpenedRun::Kind, kind);
        QFETCH(QList<RunSession::PageShow>, shows);
        if (state) {
            QVERIFY(WriteSavedRun(folder_, "prueba.jpg"));
            QFile page(folder_ + "vista.htm");
            QVERIFY(page.open(QIODevice::WriteOnly));
        }
        EngineProcessHandle holder;
        const auto stop = qScopeGuard([&holder] {
            if (holder.HoldsProcess()) {
                holder.Terminate();
            }
        });
        if (engine) {
            holder = HoldFolder(folder_);
            QVERIFY(holder.HoldsProcess());
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return AttachEngineProcess(QFile::encodeName(folder_).toStdString())
                        .HoldsProcess();
                },
                10000));
        }
        QSignalSpy pages(session_.get(), &RunSession::PageChanged);
        const OpenedRun opened = session_->OpenFolder(folder_);
        QCOMPARE(opened.kind, kind);
        QCOMPARE(opened.folder, folder_);
        QCOMPARE(Shows(pages), shows);
        QCOMPARE(opened.saved.has_value(), kind == OpenedRun::Kind::kSavedRun);
        QCOMPARE(session_->Running(), engine);
    }

    // Abrir: an engine at work in the picture's folder or in its results folder is
    // followed, before an unfinished run of the picture is shown; a run of another
    // picture is not the picture's.
    void OpeningAPicture_data() {
        // Folders relative to the picture's; "-" for none. The state names its picture as
        // a run of the window does: by its name beside it, by its whole path elsewhere.
        QTest::addColumn<QString>("engine_in");
        QTest::addColumn<QString>("state_in");
        QTest::addColumn<QString>("state_picture");
        QTest::addColumn<OpenedRun::Kind>("kind");
        QTest::addColumn<QString>("opened_in");
        QTest::addColumn<QList<RunSession::PageShow>>("shows");
        using Kind = OpenedRun::Kind;
        using Show = RunSession::PageShow;
        const QString results = "prueba-resultados/";
        QTest::newRow("free folder") << "-"
                                     << "-"
                                     << "" << Kind::kFree << "" << QList{Show::kPlaceholder};
        QTest::newRow("engine beside the picture")
            << ""
            << "-"
            << "" << Kind::kFollowing << "" << QList{Show::kFollow};
        QTest::newRow("engine in the results folder")
            << results << "-"
            << "" << Kind::kFollowing << results << QList{Show::kFollow};
        QTest::newRow("engine before a stopped run")
            << results << ""
            << "prueba.jpg" << Kind::kFollowing << results << QList{Show::kFollow};
        QTest::newRow("stopped run beside the picture")
            << "-"
            << ""
            << "prueba.jpg" << Kind::kSavedRun << "" << QList{Show::kFollow};
        QTest::newRow("stopped run in the results folder")
            << "-" << results << "prueba.jpg" << Kind::kSavedRun << results << QList{Show::kFollow};
        QTest::newRow("stopped run of another picture")
            << "-" << results << "otra.jpg" << Kind::kFree << "" << QList{Show::kPlaceholder};
    }

    void OpeningAPicture() {
        QFETCH(QString, engine_in);
        QFETCH(QString, state_in);
        QFETCH(QString, state_picture);
        QFETCH(OpenedRun::Kind, kind);
        QFETCH(QString, opened_in);
        QFETCH(QList<RunSession::PageShow>, shows);
        const QString picture = folder_ + "prueba.jpg";
        QVERIFY(QFile::copy(QStringLiteral(BRILOX_SAMPLE_IMAGE), picture));
        QVERIFY(QFile::copy(QStringLiteral(BRILOX_SAMPLE_IMAGE), folder_ + "otra.jpg"));
        QVERIFY(QDir().mkpath(folder_ + "prueba-resultados/"));
        if (state_in != "-") {
            const QString where = folder_ + state_in;
            QVERIFY(
                WriteSavedRun(where, state_in.isEmpty() ? state_picture : folder_ + state_picture));
            QFile page(where + "vista.htm");
            QVERIFY(page.open(QIODevice::WriteOnly));
        }
        EngineProcessHandle holder;
        const auto stop = qScopeGuard([&holder] {
            if (holder.HoldsProcess()) {
                holder.Terminate();
            }
        });
        if (engine_in != "-") {
            holder = HoldFolder(folder_ + engine_in);
            QVERIFY(holder.HoldsProcess());
            // flock holds the folder once it runs.
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return AttachEngineProcess(QFile::encodeName(folder_ + engine_in).toStdString())
                        .HoldsProcess();
                },
                10000));
        }
        QSignalSpy pages(session_.get(), &RunSession::PageChanged);
        const OpenedRun opened = session_->OpenPicture(picture);
        QCOMPARE(opened.kind, kind);
        QCOMPARE(opened.folder, folder_ + opened_in);
        QCOMPARE(Shows(pages), shows);
        QCOMPARE(opened.saved.has_value(), kind == OpenedRun::Kind::kSavedRun);
        if (opened.saved) {
            QCOMPARE(opened.saved->iteration, 40u);
        }
        QCOMPARE(session_->Running(), kind == OpenedRun::Kind::kFollowing);
    }

    // Ejecutar: what the folder holds and the user's answers, and what they lead to.
    void PlanningARun_data() {
        QTest::addColumn<QStringList>("files");  // relative to the folder; "engine" holds it
        QTest::addColumn<SavedRunChoice>("continue_answer");
        QTest::addColumn<RunFolderChoice>("folder_answer");
        QTest::addColumn<QString>("other_answer");  // relative to the folder; "" cancels
        QTest::addColumn<RunPlan::Kind>("kind");
        QTest::addColumn<QString>("planned_in");  // relative to the folder
        QTest::addColumn<int>("questions");       // continue and folder questions asked
        QTest::addColumn<QString>("message");     // the start of the message; "" none
        QTest::addColumn<MessageKind>("message_kind");
        using Kind = RunPlan::Kind;
        using Saved = SavedRunChoice;
        using Folder = RunFolderChoice;
        const QString state = QLatin1String(kStateName);
        const QString results = "prueba-resultados/";
        const QString busy = "Ya hay un motor en marcha en esta carpeta (proceso ";
        const MessageKind warning = MessageKind::kWarning;
        QTest::newRow("free folder") << QStringList{} << Saved::kCancel << Folder::kCancel << ""
                                     << Kind::kStart << "" << 0 << "" << warning;
        QTest::newRow("engine at work")
            << QStringList{"engine"} << Saved::kCancel << Folder::kCancel << "" << Kind::kFollowing
            << "" << 0 << busy << warning;
        QTest::newRow("stopped run continued")
            << QStringList{state} << Saved::kContinue << Folder::kCancel << "" << Kind::kContinue
            << "" << 1 << "" << warning;
        QTest::newRow("stopped run started anew")
            << QStringList{state} << Saved::kStartAnew << Folder::kCancel << "" << Kind::kStart
            << "" << 1 << "" << warning;
        QTest::newRow("stopped run, cancelled")
            << QStringList{state} << Saved::kCancel << Folder::kOffered << "" << Kind::kNone << ""
            << 1 << "" << warning;
        QTest::newRow("user's files, results folder")
            << QStringList{"vista.htm"} << Saved::kCancel << Folder::kOffered << "" << Kind::kStart
            << results << 1 << "" << warning;
        QTest::newRow("user's files, another folder")
            << QStringList{"vista.htm"} << Saved::kCancel << Folder::kOther << "otra/nueva"
            << Kind::kStart << "otra/nueva/" << 1 << "" << warning;
        QTest::newRow("user's files, folder dialog cancelled")
            << QStringList{"vista.htm"} << Saved::kCancel << Folder::kOther << "" << Kind::kNone
            << "" << 1 << "" << warning;
        QTest::newRow("user's files, cancelled")
            << QStringList{"vista.htm"} << Saved::kCancel << Folder::kCancel << "" << Kind::kNone
            << "" << 1 << "" << warning;
        QTest::newRow("user's files, another folder of the user's")
            << QStringList{"vista.htm", "otra/0.jpg"} << Saved::kCancel << Folder::kOther << "otra"
            << Kind::kNone << "" << 1 << "Error, el fichero '0.jpg'" << warning;
        QTest::newRow("user's files, a folder that cannot be made")
            << QStringList{"vista.htm"} << Saved::kCancel << Folder::kOther << "vista.htm/nueva"
            << Kind::kNone << "" << 1 << "No es posible crear la carpeta "
            << MessageKind::kCritical;
        QTest::newRow("user's files, a stopped run in the results folder")
            << QStringList{"vista.htm", results + state} << Saved::kContinue << Folder::kOffered
            << "" << Kind::kContinue << results << 2 << "" << warning;
        QTest::newRow("user's files, an engine in the results folder")
            << QStringList{"vista.htm", results + "engine"} << Saved::kCancel << Folder::kOffered
            << "" << Kind::kFollowing << results << 1 << busy << warning;
    }

    void PlanningARun() {
        QFETCH(QStringList, files);
        QFETCH(SavedRunChoice, continue_answer);
        QFETCH(RunFolderChoice, folder_answer);
        QFETCH(QString, other_answer);
        QFETCH(RunPlan::Kind, kind);
        QFETCH(QString, planned_in);
        QFETCH(int, questions);
        QFETCH(QString, message);
        QFETCH(MessageKind, message_kind);
        const QString picture = folder_ + "prueba.jpg";
        QVERIFY(QFile::copy(QStringLiteral(BRILOX_SAMPLE_IMAGE), picture));
        EngineProcessHandle holder;
        const auto stop = qScopeGuard([&holder] {
            if (holder.HoldsProcess()) {
                holder.Terminate();
            }
        });
        for (const QString& name : files) {
            const QString path = folder_ + name;
            const QString where = path.left(path.lastIndexOf('/') + 1);
            QVERIFY(QDir().mkpath(where));
            if (name.endsWith(QLatin1String(kStateName))) {
                QVERIFY(WriteSavedRun(where, picture));
            } else if (name.endsWith("engine")) {
                holder = HoldFolder(where);
                QVERIFY(holder.HoldsProcess());
                QVERIFY(QTest::qWaitFor(
                    [&] {
                        return AttachEngineProcess(QFile::encodeName(where).toStdString())
                            .HoldsProcess();
                    },
                    10000));
            } else {
                QFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write("del usuario");
            }
        }
        const QString refusal = RunFolderRefusal(folder_, picture);
        QStringList asked;
        QStringList refusals;  // why the folder was refused, each time it was asked
        QStringList starts;    // where the folder dialog opened, each time
        RunQuestions ask;
        ask.continue_run = [&](const QString& where) {
            asked << "continuar: " + where;
            return continue_answer;
        };
        ask.run_folder = [&](const QString& refused, const QString& offered) {
            asked << "carpeta: " + offered;
            refusals << refused;
            return folder_answer;
        };
        ask.other_folder = [&](const QString& start) {
            starts << start;
            return other_answer.isEmpty() ? QString() : folder_ + other_answer;
        };
        QSignalSpy status(session_.get(), &RunSession::StatusChanged);
        const RunPlan plan = session_->PlanRun(folder_, picture, ask);

        QCOMPARE(plan.kind, kind);
        QCOMPARE(plan.folder, folder_ + planned_in);
        QCOMPARE(asked.size(), questions);
        for (const QString& refused : refusals) {
            QCOMPARE(refused, refusal);
        }
        for (const QString& start : starts) {
            QCOMPARE(start, folder_);
        }
        // The picture goes by its whole path once the run moved to another folder.
        QCOMPARE(plan.picture, planned_in.isEmpty() ? QString() : picture);
        QVERIFY2(message.isEmpty() ? plan.message.isEmpty() : plan.message.startsWith(message),
                 qPrintable(plan.message));
        if (!message.isEmpty()) {
            QCOMPARE(plan.message_kind, message_kind);
        }
        QCOMPARE(plan.saved.has_value(), kind == RunPlan::Kind::kContinue);
        if (plan.saved) {
            QCOMPARE(plan.saved->iteration, 40u);
            QCOMPARE(asked.last(), "continuar: " + SavedRunStatus(*plan.saved));
        }
        if (kind == RunPlan::Kind::kStart || kind == RunPlan::Kind::kContinue) {
            QVERIFY(QFileInfo(plan.folder).isDir());
        }
        if (kind == RunPlan::Kind::kFollowing) {
            QCOMPARE(session_->process().pid(), holder.pid());
            QVERIFY(plan.message.contains(QString::number(holder.pid())));
        } else {
            QVERIFY(!session_->Running());
        }
        // A refusal left standing is told in the status line, or the message of the folder
        // chosen instead.
        if (kind == RunPlan::Kind::kNone && !refusals.isEmpty()) {
            QVERIFY(!status.isEmpty());
            QCOMPARE(status.last().at(0).toString(), message.isEmpty() ? refusal : plan.message);
        } else if (kind != RunPlan::Kind::kFollowing) {
            QVERIFY(status.isEmpty());
        }
    }

    void ARealRunIsFollowedToItsEnd() {
#ifndef BRILOX_ENGINE_DIR
        QSKIP("the engine is not part of this build");
#else
        QVERIFY(QFile::copy(QStringLiteral(BRILOX_SAMPLE_IMAGE), folder_ + "prueba.jpg"));
        QSignalSpy status(session_.get(), &RunSession::StatusChanged);
        QSignalSpy pages(session_.get(), &RunSession::PageChanged);
        QSignalSpy ended(session_.get(), &RunSession::Ended);
        QCOMPARE(session_->Start(QStringLiteral(BRILOX_ENGINE_DIR "/tarnix"),
                                 RealArguments(folder_ + "prueba.jpg", 20), folder_,
                                 EnginePriority::kNormal),
                 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 120000);
        QCOMPARE(ended.at(0).at(0).value<RunSession::EndKind>(), RunSession::EndKind::kFinished);
        QCOMPARE(status.last().at(0).toString(),
                 QStringLiteral("Proceso finalizado: Se alcanz\u00f3 el l\u00edmite de 20 "
                                "iteraciones"));
        // The empty page, then the engine's own from its top.
        QCOMPARE(Shows(pages),
                 (QList{RunSession::PageShow::kPlaceholder, RunSession::PageShow::kFromTop}));
        QCOMPARE(pages.last().at(1).toUrl(), PageUrl(folder_));
        QVERIFY(ReadFile(folder_ + "vista.htm").contains("Max iteraciones: <b>20</b>"));

        // A window opened later on the folder shows the ended run at once.
        RunSession later;
        QSignalSpy later_status(&later, &RunSession::StatusChanged);
        QSignalSpy later_pages(&later, &RunSession::PageChanged);
        QVERIFY(later.ShowEndedRun(folder_));
        QCOMPARE(Shows(later_pages), QList{RunSession::PageShow::kFollow});
        QCOMPARE(later_pages.last().at(1).toUrl(), PageUrl(folder_));
        QCOMPARE(later_status.last().at(0).toString(), status.last().at(0).toString());
        QVERIFY(!later.ShowEndedRun(dir_->path() + "/"));  // no run there
#endif
    }

    // A long run as the status line tells it: no time left before the log has a pace, then
    // the best error as it falls, once a second, long before the next snapshot.
    void ALongRunsStatusLine() {
#ifndef BRILOX_ENGINE_DIR
        QSKIP("the engine is not part of this build");
#else
        QVERIFY(QFile::copy(QStringLiteral(BRILOX_SAMPLE_IMAGE), folder_ + "prueba.jpg"));
        QSignalSpy status(session_.get(), &RunSession::StatusChanged);
        QCOMPARE(session_->Start(QStringLiteral(BRILOX_ENGINE_DIR "/tarnix"),
                                 RealArguments(folder_ + "prueba.jpg", 300000000), folder_,
                                 EnginePriority::kNormal),
                 0);
        const QRegularExpression best(QStringLiteral("Mejor error: ([0-9.]+)$"));
        QSet<QString> errors;
        qsizetype read = 0;
        qsizetype first_with_time_left = -1;
        qsizetype first_iteration = -1;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                for (; read < status.size(); ++read) {
                    const QString text = status.at(read).at(0).toString();
                    if (first_iteration < 0 && text.startsWith("Iteraci\u00f3n ")) {
                        first_iteration = read;
                    }
                    if (first_with_time_left < 0 && text.contains("Quedan: ")) {
                        first_with_time_left = read;
                    }
                    errors.insert(best.match(text).captured(1));
                }
                errors.remove(QString());
                return errors.size() >= 3 && first_with_time_left >= 0;
            }(),
            60000);
        QVERIFY(first_iteration >= 0);
        QVERIFY(first_with_time_left > first_iteration);
        QVERIFY(status.at(first_iteration).at(0).toString().contains("Mejor error: "));
        // All that before the second snapshot, 30000001 iterations in.
        const QRegularExpression iteration(QStringLiteral("^Iteraci\u00f3n ([0-9]+) de"));
        QVERIFY(iteration.match(status.last().at(0).toString()).captured(1).toUInt() < 30000001u);
        QVERIFY(session_->Stop());
#endif
    }

    // A process that holds the folder's lock with another command line than the engine's
    // 22 arguments stands for an engine started with another count: it runs on its
    // defaults, and those are the values shown.
    void AnEngineGivenAnotherCountRunsOnItsDefaults() {
        EngineStart start;
        start.path = "/usr/bin/flock";
        start.argv = {"flock", QFile::encodeName(folder_).toStdString(), "sleep", "60"};
        int error = 0;
        EngineProcessHandle holder = StartEngineProcess(start, &error);
        QCOMPARE(error, 0);
        const auto stop = qScopeGuard([&holder] { holder.Terminate(); });
        QVERIFY(QTest::qWaitFor([&] { return session_->Attach(folder_); }, 10000));
        // The values shown are the engine's defaults: the single-precision ones as they
        // were written, so that they read back as the same single-precision values.
        const QStringList shown = session_->arguments();
        QCOMPARE(shown.size(), kEngineArguments);
        const Config defaults;
        QCOMPARE(shown.at(0), QString::fromStdString(defaults.image_file));
        for (const ParameterInfo& info : numeric_parameters()) {
            const QString& text = shown.at(info.position - 1);
            QVERIFY2(text.size() <= 5, qPrintable(text));  // "0.007", not its double's digits
            QCOMPARE(static_cast<float>(text.toDouble()), static_cast<float>(info.get(defaults)));
        }
        QVERIFY(session_->Stop());
    }

    // An engine started without the session, as by hand or by a closed window.
    void AnEngineAtWorkIsFoundFollowedAndStopped() {
#ifndef BRILOX_ENGINE_DIR
        QSKIP("the engine is not part of this build");
#else
        QVERIFY(QFile::copy(QStringLiteral(BRILOX_SAMPLE_IMAGE), folder_ + "prueba.jpg"));
        QVERIFY(!session_->Attach(folder_));  // nothing at work there yet
        const QStringList arguments = RealArguments(folder_ + "prueba.jpg", 300000000);
        EngineStart start;
        start.path = QFile::encodeName(QStringLiteral(BRILOX_ENGINE_DIR "/tarnix")).toStdString();
        start.argv = {"tarnix"};
        for (const QString& argument : arguments) {
            start.argv.push_back(QFile::encodeName(argument).toStdString());
        }
        start.directory = QFile::encodeName(folder_).toStdString();
        int error = 0;
        EngineProcessHandle by_hand = StartEngineProcess(start, &error);
        QCOMPARE(error, 0);
        const auto stop = qScopeGuard([&by_hand] { by_hand.Terminate(); });
        // The engine holds the folder before it reads its picture.
        QVERIFY(QTest::qWaitFor([&] { return session_->Attach(folder_); }, 30000));

        QSignalSpy status(session_.get(), &RunSession::StatusChanged);
        QCOMPARE(session_->process().pid(), by_hand.pid());
        QVERIFY(!session_->process().IsChild());
        QCOMPARE(session_->arguments(), arguments);
        const QString found = QStringLiteral(
                                  "Motor ya en marcha en esta carpeta (proceso %1)  \u00b7  "
                                  "Iteraci\u00f3n ")
                                  .arg(by_hand.pid());
        QTRY_VERIFY_WITH_TIMEOUT(
            !status.isEmpty() && status.last().at(0).toString().startsWith(found), 30000);
        QVERIFY(session_->Stop());
        QVERIFY(by_hand.ReapIfEnded());
        QVERIFY(status.last().at(0).toString().startsWith("Detenido en la iteraci\u00f3n "));
#endif
    }
};

QTEST_GUILESS_MAIN(RunSessionTest)
#include "run_session_test.moc"
