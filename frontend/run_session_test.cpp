// The run session without a display: stand-in engines for starts that fail and for the
// page's rules, the real engine for a run followed to its end and for one found at work.
#include "run_session.h"
#include "saved_run.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "report_page.h"
#include "test_support.h"

Q_DECLARE_METATYPE(RunSession::EndKind)

namespace {

// Every page the session asked for, in order.
QList<RunSession::PageShow> Shows(const QSignalSpy& pages) {
    QList<RunSession::PageShow> shows;
    for (const QList<QVariant>& page : pages) {
        shows.append(page.at(0).value<RunSession::PageShow>());
    }
    return shows;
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

    // The real engine's arguments for the sample picture with `iterations` as the limit.
    static QStringList RealArguments(const QString& picture, const QString& iterations) {
        return {picture, "60",   iterations, "0.1",  "0",    "0",   "0",     "0",
                "0",     "0.05", "0.05",     "0.02", "0.02", "0.5", "0.007", "0.007",
                "0.1",   "7.0",  "0.1",      "0.0",  "7.0",  "3.0"};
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

    void ARealRunIsFollowedToItsEnd() {
#ifndef BRILOX_ENGINE_DIR
        QSKIP("the engine is not part of this build");
#else
        QVERIFY(QFile::copy(QStringLiteral(BRILOX_SAMPLE_IMAGE), folder_ + "prueba.jpg"));
        QSignalSpy status(session_.get(), &RunSession::StatusChanged);
        QSignalSpy pages(session_.get(), &RunSession::PageChanged);
        QSignalSpy ended(session_.get(), &RunSession::Ended);
        QCOMPARE(session_->Start(QStringLiteral(BRILOX_ENGINE_DIR "/tarnix"),
                                 RealArguments(folder_ + "prueba.jpg", "20"), folder_,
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
                                 RealArguments(folder_ + "prueba.jpg", "300000000"), folder_,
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
        QCOMPARE(session_->arguments(),
                 (QStringList{"prueba.jpg", "60",   "1000", "0.02", "0",    "1",   "0",     "0",
                              "0",          "0.05", "0.05", "0.02", "0.02", "0.5", "0.007", "0.007",
                              "0.5",        "7.9",  "0.1",  "0",    "7",    "3"}));
        QVERIFY(session_->Stop());
    }

    // An engine started without the session, as by hand or by a closed window.
    void AnEngineAtWorkIsFoundFollowedAndStopped() {
#ifndef BRILOX_ENGINE_DIR
        QSKIP("the engine is not part of this build");
#else
        QVERIFY(QFile::copy(QStringLiteral(BRILOX_SAMPLE_IMAGE), folder_ + "prueba.jpg"));
        QVERIFY(!session_->Attach(folder_));  // nothing at work there yet
        const QStringList arguments = RealArguments(folder_ + "prueba.jpg", "300000000");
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
