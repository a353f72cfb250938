// The status line's pieces without a display: the log followed as it grows, the texts of
// a run at work, stopped and ended, the pace behind the time left, the iteration limit
// read as the engine reads it.
#include "run_status.h"

#include <QFile>
#include <QPoint>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Appends `bytes` to the log as the engine would, creating the file when it is missing. The QFile
// closes at the end of the call, which flushes the bytes, so a Poll made right after sees them.
// False when the file can't be opened or the write falls short.
bool Append(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Append) && file.write(bytes) == bytes.size();
}

}  // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data fills the table for
// the slot of the same name, which then runs once per row and fetches its columns by name.
class RunStatusTest : public QObject {
    Q_OBJECT

  private slots:
    // One follower goes through the life of a log: missing, half written, ended, replaced and
    // skipped. The steps build on each other, since each Poll depends on what the earlier ones
    // have read.
    void TheFollowerReadsTheLogAsItGrows() {
        QTemporaryDir dir;
        const QString path = dir.filePath("logfile.txt");
        LogFollower log(path);
        QCOMPARE(log.Poll().iteration, 0u);  // no log yet

        // The text stops in the middle of a number, after "251". Taking that unfinished line would
        // report iteration 251, when the number being written is 25152. The bytes are Latin-1:
        // \xF3 followed by "n" is not valid UTF-8.
        QVERIFY(Append(path,
                       "Leyendo imagen 'a.jpg'\n--Iteraci\xF3n 1   mejor mse: 1.257916, "
                       "peor mse: 1.289455\nEscribiendo fichero log\n--Iteraci\xF3n 251"));
        QCOMPARE(log.Poll().iteration, 1u);  // the line being written is not read yet
        QVERIFY(log.progress().has_best_error);
        QCOMPARE(log.progress().best_error, 1.257916);
        // "52" completes the held line as 25152, and the next line then overrides it within the
        // same Poll. Its negative number is an unsigned count seen as signed: 4294967296 -
        // 1294967296 = 3000000000.
        QVERIFY(Append(path, "52 \n--Iteraci\xF3n -1294967296 \n"));
        QCOMPARE(log.Poll().iteration, 3000000000u);  // printed as a signed int
        // Neither of the new lines names a "mejor mse", so the earlier value has to stay.
        QCOMPARE(log.progress().best_error, 1.257916);
        QVERIFY(log.progress().end_reason.isEmpty());
        QVERIFY(Append(path, "--Se alcanz\xF3 el l\xEDmite de 20 iteraciones\nTiempo empleado\n"));
        QCOMPARE(log.Poll().end_reason,
                 QStringLiteral("Se alcanz\u00f3 el l\u00edmite de 20 iteraciones"));
        // A line after the end reason moves last_line on but leaves end_reason alone.
        QCOMPARE(log.progress().last_line, QStringLiteral("Tiempo empleado"));

        // A new run replaces the log: it is read from its start.
        QVERIFY(QFile::remove(path));
        QVERIFY(Append(path, "--Iteraci\xF3n 7 \n"));
        QCOMPARE(log.Poll().iteration, 7u);
        // Starting again also clears the progress: the 1.257916 of the replaced log must not carry
        // over into the new run.
        QVERIFY(!log.progress().has_best_error);

        // An earlier run's log is skipped until the next engine replaces it.
        log.SkipExisting();
        // This log is extended, not replaced, so the follower reads on from where it skipped to
        // and reports the added line only.
        QVERIFY(Append(path, "--Iteraci\xF3n 9 \n"));
        QCOMPARE(log.Poll().iteration, 9u);
        LogFollower fresh(path);
        fresh.SkipExisting();
        // A follower that skips before its first Poll reports nothing of the two lines already
        // there, so the iteration stays 0.
        QCOMPARE(fresh.Poll().iteration, 0u);
    }

    // A generation's best may be worse than an earlier one's: the status line says the
    // lowest reported so far.
    void TheBestErrorIsTheLowestSoFar() {
        QTemporaryDir dir;
        const QString path = dir.filePath("logfile.txt");
        LogFollower log(path);
        // Each pair holds the error a line reports and the lowest expected after it. The third and
        // the last reports are worse than the minimum and must not raise it; the fourth equals it.
        const QList<QPair<QByteArray, double>> reports = {
            {"0.120000", 0.12},     {"0.093606", 0.093606}, {"0.100720", 0.093606},
            {"0.093606", 0.093606}, {"0.050001", 0.050001}, {"0.200000", 0.050001}};
        int iteration = 0;
        for (const auto& [reported, lowest] : reports) {
            iteration += 100000;
            QVERIFY(Append(path, "--Iteraci\xF3n " + QByteArray::number(iteration) +
                                     "   mejor mse: " + reported + ", peor mse: 0.43\n"));
            // Polling after each line checks the running minimum at every step, not just at the
            // end. QCOMPARE compares doubles with a small relative tolerance.
            QCOMPARE(log.Poll().best_error, lowest);
        }
        // A new run's log starts the lowest again.
        QVERIFY(QFile::remove(path));
        QVERIFY(Append(path, "--Iteraci\xF3n 1   mejor mse: 0.380000, peor mse: 0.43\n"));
        // 0.38 is far above the old log's 0.050001, so it can only come out if the minimum was
        // dropped along with that log.
        QCOMPARE(log.Poll().best_error, 0.38);
    }

    // The functions under test are called here, while the table is being built; Texts only
    // compares the finished strings. A new case therefore needs just a row with the call and its
    // expected text.
    void Texts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        LogProgress running;
        running.iteration = 250;
        running.has_best_error = true;
        running.best_error = 0.371254;
        // Fractions of a second are cut, not rounded: 30500 ms gives 0:30 and 91500 ms gives 1:31.
        QTest::newRow("running") << RunningStatus(running, 1000, 30500, 91500)
                                 << "Iteraci\u00f3n 250 de 1000  \u00b7  Tiempo: 0:30  \u00b7  "
                                    "Quedan: 1:31  \u00b7  Mejor error: 0.371254";
        // With -1 for the time left, the whole "Quedan" piece goes, its separator included.
        QTest::newRow("no pace yet")
            << RunningStatus(running, 1000, 900, -1)
            << "Iteraci\u00f3n 250 de 1000  \u00b7  Tiempo: 0:00  \u00b7  Mejor error: 0.371254";
        // Iteration 0 means that no iteration line has been read yet, so neither a count nor an
        // error is shown. 3723000 ms is 3600 + 120 + 3 seconds, hence 1:02:03.
        QTest::newRow("starting") << RunningStatus(LogProgress(), 1000, 3723000, -1)
                                  << "En marcha, preparando la poblaci\u00f3n  \u00b7  Tiempo: "
                                     "1:02:03";
        QTest::newRow("stopped") << StoppedStatus(running) << "Detenido en la iteraci\u00f3n 250";
        LogProgress ended = running;
        ended.end_reason = QStringLiteral("Se alcanz\u00f3 el l\u00edmite de 1000 iteraciones");
        ended.last_line = QStringLiteral("Liberando memoria de poblaci\u00f3n");
        // Both texts are set here, and the end reason wins over the last line of the log.
        QTest::newRow("ended") << EndedStatus(ended, 0)
                               << "Proceso finalizado: Se alcanz\u00f3 el l\u00edmite de 1000 "
                                  "iteraciones";
        LogProgress refused;
        refused.last_line = QStringLiteral("Error, no se pudo leer la imagen 'x.jpg'");
        // Without an end reason the last line stands in as the cause, and the run counts as
        // failed. The next row expects the same with the exit status unknown.
        QTest::newRow("refused") << EndedStatus(refused, 255)
                                 << "Proceso finalizado con error: Error, no se pudo leer la "
                                    "imagen 'x.jpg'";
        QTest::newRow("refused, not a child")
            << EndedStatus(refused, -1)
            << "Proceso finalizado con error: Error, no se pudo leer la imagen 'x.jpg'";
        // sqrt(0.1 × 1024 × 1024) = sqrt(104857.6), about 323.8. The comparison starts at " Con
        // esta", so the general text before it can change without touching these rows.
        const QString tip = ToleranceToolTip(QStringLiteral("0.1"), QSize(1024, 1024));
        QTest::newRow("tolerance")
            << tip.mid(tip.indexOf(QLatin1String(" Con esta")))
            << " Con esta imagen (1024 \u00d7 1024 p\u00edxeles) un error de 0.1 equivale a una "
               "diferencia media de 323.8 niveles de gris por p\u00edxel.";
        // The decimal comma is read as a point but shown as typed: sqrt(0.001 × 65536) =
        // sqrt(65.536), about 8.1.
        const QString comma = ToleranceToolTip(QStringLiteral("0,001"), QSize(256, 256));
        QTest::newRow("tolerance with a decimal comma")
            << comma.mid(comma.indexOf(QLatin1String(" Con esta")))
            << " Con esta imagen (256 \u00d7 256 p\u00edxeles) un error de 0,001 equivale a una "
               "diferencia media de 8.1 niveles de gris por p\u00edxel.";
    }

    void Texts() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(text, expected);
    }

    // The time left from the reports seen: none before two seconds of reports that move
    // on; then the pace between the first and the last.
    void ThePaceOfTheLog_data() {
        QTest::addColumn<QList<QPoint>>("reports");  // (iteration, moment in ms)
        QTest::addColumn<qlonglong>("left");
        QTest::newRow("nothing reported") << QList<QPoint>{} << -1LL;
        // 897 iterations, but over 1000 ms only, which is below kLeastSpanMs.
        QTest::newRow("the first second") << QList<QPoint>{{3, 500}, {900, 1500}} << -1LL;
        // A span of exactly 2000 ms is already enough.
        QTest::newRow("two seconds") << QList<QPoint>{{100, 1000}, {200, 2000}, {300, 3000}}
                                     << 7000LL;  // 100 a second, 700 to go
        // A repeated iteration must not move the last moment. If it did, 200 iterations over 8000
        // ms would give 28000 ms left.
        QTest::newRow("the same report again")
            << QList<QPoint>{{100, 1000}, {300, 3000}, {300, 9000}} << 7000LL;
        // A drop from 300 to 5 marks a new run. Its own reports span only 1000 ms, so there is no
        // estimate yet.
        QTest::newRow("a new run starts the pace again")
            << QList<QPoint>{{100, 1000}, {300, 3000}, {5, 4000}, {7, 5000}} << -1LL;
        // The pace is known here, but 1300 is beyond the limit of 1000, so the answer is -1 and
        // not a negative time.
        QTest::newRow("past the limit") << QList<QPoint>{{100, 1000}, {1300, 3000}} << -1LL;
    }

    void ThePaceOfTheLog() {
        QFETCH(QList<QPoint>, reports);
        QFETCH(qlonglong, left);
        Pace pace;
        for (const QPoint& report : reports) {
            pace.Observe(static_cast<std::uint32_t>(report.x()), report.y());
        }
        QCOMPARE(pace.LeftMs(1000), left);
    }

    void TheLimitIsReadAsTheEngineReadsIt_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<uint>("limit");
        // The engine's name and its 22 arguments make 23 entries, so index 3 is the third
        // argument.
        QStringList full(23, QStringLiteral("0"));
        full[3] = QStringLiteral("30000000");
        QTest::newRow("given") << full << 30000000u;
        full[3] = QStringLiteral("-1");
        QTest::newRow("-1") << full << 4294967295u;
        // As with strtol, reading stops at the first character that is not a digit.
        full[3] = QStringLiteral("12abc");
        QTest::newRow("as strtol") << full << 12u;
        // With the name and 21 arguments the default applies, although index 3 holds a readable
        // "5".
        QTest::newRow("a count short") << QStringList(22, QStringLiteral("5")) << 1000u;
    }

    void TheLimitIsReadAsTheEngineReadsIt() {
        QFETCH(QStringList, arguments);
        QFETCH(uint, limit);
        QCOMPARE(IterationLimit(arguments), limit);
    }
};

// The guiless main creates a QCoreApplication only, so these tests run without a display.
QTEST_GUILESS_MAIN(RunStatusTest)
#include "run_status_test.moc"
