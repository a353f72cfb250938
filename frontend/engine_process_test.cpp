// The process layer on this machine: an engine started in its folder with its
// arguments and priority and nothing else of the window, stopped through its pidfd,
// found by its folder's lock, and what /proc tells of it.
#include "engine_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>

#include "test_support.h"

class EngineProcessTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;

    QString Program(const char* text) {
        const QString path = dir_.filePath(QStringLiteral("engine"));
        return WriteExecutable(path, text) ? path : QString();
    }

    EngineStart StartOf(const QString& program, EnginePriority priority) {
        EngineStart start;
        start.path = QFile::encodeName(program).toStdString();
        start.argv = {"engine", "a b", "c"};
        start.directory = QFile::encodeName(dir_.path()).toStdString();
        start.priority = priority;
        return start;
    }

    static bool WaitForFile(const QString& path) {
        return QTest::qWaitFor([&] { return QFile(path).size() > 0; }, 10000);
    }

  private slots:
    void init() {
        QDir(dir_.path()).removeRecursively();
        QDir().mkpath(dir_.path());
    }

    // Every descriptor of the process with what it refers to, such as "3 -> /tmp/x".
    static QStringList Descriptors(pid_t pid) {
        const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
        QStringList result;
        // QDir::System lists pipes and sockets, whose links point nowhere.
        for (const QString& name :
             QDir(fds).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
            result << name + " -> " + QFile::symLinkTarget(fds + "/" + name);
        }
        return result;
    }

    void StartsInItsDirectoryWithItsArguments() {
        // A descriptor the window's process holds without close-on-exec.
        const QByteArray probe_path = QFile::encodeName(dir_.filePath("held-open"));
        const int probe = open(probe_path.constData(), O_WRONLY | O_CREAT, 0600);
        QVERIFY(probe >= 0);
        const auto close_probe = qScopeGuard([probe] { close(probe); });

        int error = -1;
        EngineProcessHandle engine =
            StartEngineProcess(StartOf(Program(kWaitingEngine), EnginePriority::kNormal), &error);
        QCOMPARE(error, 0);
        QVERIFY(engine.HoldsProcess());
        // Leaves no engine behind when a check below fails.
        const auto stop = qScopeGuard([&engine] { engine.Terminate(); });
        // The stand-in writes where.txt last, each file whole.
        QVERIFY(WaitForFile(dir_.filePath("where.txt")));
        QFile arguments(dir_.filePath("arguments.txt"));
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        QCOMPARE(arguments.readAll(), QByteArray("a b\nc\n"));
        QFile where(dir_.filePath("where.txt"));
        QVERIFY(where.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromLocal8Bit(where.readAll()).trimmed(),
                 QDir(dir_.path()).canonicalPath());

        // Only the standard descriptors reach it, input and output on /dev/null. The shell
        // holds its script open until it has replaced itself with sleep, and sleep opens
        // its libraries and locale files for a moment after that: the list is looked at
        // until it is the expected one, which it stays once sleep waits.
        const auto standard_only = [](const QStringList& descriptors) {
            return descriptors.size() == 3 && descriptors.at(0) == "0 -> /dev/null" &&
                   descriptors.at(1) == "1 -> /dev/null" && descriptors.at(2).startsWith("2 -> ");
        };
        QStringList descriptors;
        const bool settled = QTest::qWaitFor(
            [&] {
                descriptors = Descriptors(engine.pid());
                return ReadFile(QStringLiteral("/proc/%1/comm").arg(engine.pid())) == "sleep\n" &&
                       standard_only(descriptors);
            },
            10000);
        QVERIFY2(settled, qPrintable(descriptors.join(", ")));
        // A session of its own: stopping the window's terminal does not reach it.
        QCOMPARE(getsid(engine.pid()), engine.pid());

        const pid_t pid = engine.pid();
        QVERIFY(engine.Terminate());
        QVERIFY(!ProcessExists(pid));  // killed and reaped: no zombie
        QVERIFY(!engine.Terminate());  // a second stop fails harmlessly
    }

    // Descriptors from the given number up are marked, those below it are left alone.
    void MarksDescriptorsFromTheGivenNumberUp() {
        int held[3];
        for (int& fd : held) {
            fd = open("/dev/null", O_RDONLY);
            QVERIFY(fd >= 3);
        }
        const auto close_held = qScopeGuard([&held] {
            for (int fd : held) {
                close(fd);
            }
        });
        const pid_t child = fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            MarkDescriptorsCloseOnExec(held[1]);
            const bool marked = (fcntl(held[1], F_GETFD) & FD_CLOEXEC) != 0 &&
                                (fcntl(held[2], F_GETFD) & FD_CLOEXEC) != 0;
            const bool below_kept = (fcntl(held[0], F_GETFD) & FD_CLOEXEC) == 0 &&
                                    (fcntl(STDERR_FILENO, F_GETFD) & FD_CLOEXEC) == 0;
            _exit(marked && below_kept ? 0 : 1);
        }
        int status = -1;
        QCOMPARE(waitpid(child, &status, 0), child);
        QVERIFY(WIFEXITED(status));
        QCOMPARE(WEXITSTATUS(status), 0);
    }

    void Priority_data() {
        QTest::addColumn<int>("priority");
        QTest::addColumn<int>("nice");
        QTest::addColumn<int>("policy");
        errno = 0;
        const int own_nice = getpriority(PRIO_PROCESS, 0);
        QTest::newRow("Prioridad baja") << int(EnginePriority::kLow) << 19 << SCHED_IDLE;
        QTest::newRow("Prioridad normal")
            << int(EnginePriority::kNormal) << own_nice << sched_getscheduler(0);
    }

    void Priority() {
        QFETCH(int, priority);
        QFETCH(int, nice);
        QFETCH(int, policy);
        int error = -1;
        EngineProcessHandle engine = StartEngineProcess(
            StartOf(Program(kWaitingEngine), static_cast<EnginePriority>(priority)), &error);
        QVERIFY(engine.HoldsProcess());
        const auto stop = qScopeGuard([&engine] { engine.Terminate(); });
        const QList<QByteArray> fields = StatFields(engine.pid());
        QVERIFY(fields.size() > 38);
        QCOMPARE(fields.at(16).toInt(), nice);    // field 19 of the file
        QCOMPARE(fields.at(38).toInt(), policy);  // field 41 of the file
        QVERIFY(engine.Terminate());
    }

    void FailedStartsHoldNothing_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("directory");
        QTest::addColumn<int>("expected_error");
        QTest::newRow("missing program") << "missing"
                                         << "" << ENOENT;
        QTest::newRow("not executable") << "plain"
                                        << "" << EACCES;
        QTest::newRow("missing directory") << "engine"
                                           << "missing" << ENOENT;
    }

    void FailedStartsHoldNothing() {
        QFETCH(QString, program);
        QFETCH(QString, directory);
        QFETCH(int, expected_error);
        Program(kWaitingEngine);
        QFile plain(dir_.filePath("plain"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();

        EngineStart start = StartOf(dir_.filePath(program), EnginePriority::kNormal);
        if (!directory.isEmpty()) {
            start.directory = QFile::encodeName(dir_.filePath(directory)).toStdString();
        }
        int error = 0;
        EngineProcessHandle engine = StartEngineProcess(start, &error);
        QVERIFY(!engine.HoldsProcess());
        QCOMPARE(error, expected_error);
        QVERIFY(!engine.Terminate());
        // The child that could not run has been collected.
        QCOMPARE(waitpid(-1, nullptr, WNOHANG), -1);
        QCOMPARE(errno, ECHILD);
    }

    void AnEndedEngineCannotBeStopped() {
        int error = -1;
        EngineProcessHandle engine = StartEngineProcess(
            StartOf(Program("#!/bin/sh\nexit 3\n"), EnginePriority::kNormal), &error);
        QVERIFY(engine.HoldsProcess());
        pollfd ended = {engine.pidfd(), POLLIN, 0};
        QCOMPARE(poll(&ended, 1, 10000), 1);
        const pid_t pid = engine.pid();
        QVERIFY(!engine.Terminate());
        QVERIFY(engine.ReapIfEnded());
        QVERIFY(!ProcessExists(pid));
    }

    // Asked with SIGTERM first, an engine that saves its state ends by itself; one that
    // does not answer is killed when its time is up.
    void AGentleStopAsksFirst_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<int>("grace_ms");
        QTest::addColumn<int>("status");
        QTest::newRow("ends when asked")
            << "#!/bin/sh\ntrap 'echo saved > saved.txt; exit 3' TERM\necho > ready.txt\n"
               "while :; do sleep 0.1; done\n"
            << 30000 << 3;
        QTest::newRow("does not answer")
            << "#!/bin/sh\ntrap '' TERM\necho > ready.txt\nwhile :; do sleep 0.1; done\n"
            << 200 << -1;
        QTest::newRow("no grace: killed at once")
            << "#!/bin/sh\ntrap 'echo saved > saved.txt; exit 3' TERM\necho > ready.txt\n"
               "while :; do sleep 0.1; done\n"
            << 0 << -1;
    }

    void AGentleStopAsksFirst() {
        QFETCH(QString, script);
        QFETCH(int, grace_ms);
        QFETCH(int, status);
        int error = -1;
        EngineProcessHandle engine = StartEngineProcess(
            StartOf(Program(script.toUtf8().constData()), EnginePriority::kNormal), &error);
        QVERIFY(engine.HoldsProcess());
        const auto stop = qScopeGuard([&engine] { engine.Terminate(); });
        // The shell has set its trap once it says it is ready.
        QVERIFY(WaitForFile(dir_.filePath("ready.txt")));
        const pid_t pid = engine.pid();
        QVERIFY(engine.Terminate(grace_ms));
        QVERIFY(!ProcessExists(pid));
        QCOMPARE(engine.ExitStatus(), status);
        QCOMPARE(QFile::exists(dir_.filePath("saved.txt")), status == 3);
    }

    void TheExitStatusIsKeptOnceReaped_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<bool>("terminate");
        QTest::addColumn<int>("status");
        QTest::newRow("ends well") << "exit 0" << false << 0;
        QTest::newRow("cannot write its result") << "exit 1" << false << 1;
        QTest::newRow("refuses its input") << "exit 255" << false << 255;
        QTest::newRow("ended by a signal") << "kill -ABRT $$" << false << -1;
        QTest::newRow("stopped") << "exec sleep 60" << true << -1;
    }

    void TheExitStatusIsKeptOnceReaped() {
        QFETCH(QString, script);
        QFETCH(bool, terminate);
        QFETCH(int, status);
        const QByteArray text = "#!/bin/sh\n" + script.toLatin1() + "\n";
        int error = -1;
        EngineProcessHandle engine =
            StartEngineProcess(StartOf(Program(text.constData()), EnginePriority::kNormal), &error);
        QVERIFY(engine.HoldsProcess());
        QCOMPARE(engine.ExitStatus(), -1);  // nothing known before it ends
        if (terminate) {
            QVERIFY(engine.Terminate());
        } else {
            pollfd ended = {engine.pidfd(), POLLIN, 0};
            QCOMPARE(poll(&ended, 1, 10000), 1);
            QVERIFY(engine.ReapIfEnded());
        }
        QCOMPARE(engine.ExitStatus(), status);
        QVERIFY(engine.ReapIfEnded());  // asking again keeps the status
        QCOMPARE(engine.ExitStatus(), status);
    }

    // A process that holds a folder's lock, as an engine does, is found by the folder,
    // followed through a handle that is not its parent's and stopped.
    void AnEngineFoundByItsFolderLockIsFollowedAndStopped() {
        const QByteArray folder = QFile::encodeName(dir_.path());
        QVERIFY(!AttachEngineProcess(folder.toStdString()).HoldsProcess());  // none there
        int ready[2];
        QCOMPARE(pipe(ready), 0);
        const pid_t holder = fork();
        if (holder == 0) {
            const int fd = open(folder.constData(), O_RDONLY | O_DIRECTORY);
            const char state = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 'y' : 'n';
            (void)!write(ready[1], &state, 1);
            pause();
            _exit(0);
        }
        QVERIFY(holder > 0);
        const auto reap = qScopeGuard([holder] {
            kill(holder, SIGKILL);
            waitpid(holder, nullptr, 0);
        });
        close(ready[1]);
        char state = 0;
        QCOMPARE(read(ready[0], &state, 1), ssize_t(1));
        close(ready[0]);
        QCOMPARE(state, 'y');

        EngineProcessHandle engine = AttachEngineProcess(folder.toStdString());
        QVERIFY(engine.HoldsProcess());
        QCOMPARE(engine.pid(), holder);
        QVERIFY(!engine.IsChild());
        QVERIFY(!engine.ReapIfEnded());
        QVERIFY(engine.Terminate());
        QVERIFY(engine.ReapIfEnded());
        QCOMPARE(engine.ExitStatus(), -1);  // only its parent learns how it ended
        QVERIFY(!AttachEngineProcess(folder.toStdString()).HoldsProcess());
    }

    void WhatProcTellsOfAProcess() {
        std::vector<std::string> own;
        for (const QString& argument : QCoreApplication::arguments()) {
            own.push_back(argument.toStdString());
        }
        QVERIFY(ProcessArguments(getpid()) == own);
        const long long age = ProcessAgeMs(getpid());
        QVERIFY(age >= 0);
        QTest::qWait(30);
        QVERIFY(ProcessAgeMs(getpid()) >= age);

        int error = -1;
        EngineProcessHandle ended = StartEngineProcess(
            StartOf(Program("#!/bin/sh\nexit 0\n"), EnginePriority::kNormal), &error);
        QVERIFY(ended.HoldsProcess());
        const pid_t gone = ended.pid();
        QVERIFY(ended.Terminate() || ended.ReapIfEnded());
        QTRY_VERIFY(!ProcessExists(gone));
        QCOMPARE(ProcessAgeMs(gone), -1LL);
        QVERIFY(ProcessArguments(gone).empty());
    }

    void ClosingTheHandleLeavesTheEngineRunning() {
        int error = -1;
        pid_t pid = -1;
        {
            EngineProcessHandle engine = StartEngineProcess(
                StartOf(Program(kWaitingEngine), EnginePriority::kNormal), &error);
            QVERIFY(engine.HoldsProcess());
            pid = engine.pid();
        }
        QTest::qWait(100);
        QCOMPARE(kill(pid, 0), 0);
        QVERIFY(StatFields(pid).value(0) != "Z");
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

QTEST_GUILESS_MAIN(EngineProcessTest)
#include "engine_process_test.moc"
