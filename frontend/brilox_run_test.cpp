// The window and the real engine together: a run started with "Ejecutar" on a sample
// picture in a folder whose name holds a blank, followed in the embedded browser.
#include <poll.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include <memory>

#include "Unit1.h"
#include "report_page.h"
#include "run_status.h"
#include "saved_run.h"
#include "test_support.h"

Q_DECLARE_METATYPE(RunFolderChoice)

namespace {

bool Ended(const EngineProcessHandle& engine) {
    pollfd ended = {engine.pidfd(), POLLIN, 0};
    return poll(&ended, 1, 0) == 1;
}

// The document the browser shows now, as the browser has parsed it.
QString ShownDocument(TCppWebBrowser* browser) {
    auto html = std::make_shared<QString>();
    auto done = std::make_shared<bool>(false);
    browser->page()->toHtml([html, done](const QString& text) {
        *html = text;
        *done = true;
    });
    // An empty text when the browser does not answer in time; the callers' checks then fail.
    if (!QTest::qWaitFor([done] { return *done; }, 5000)) {
        return {};
    }
    return *html;
}

constexpr char kRefreshMark[] = "http-equiv=\"refresh\"";

}  // namespace

class BriloxRunTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString saved_current_;
    std::unique_ptr<TForm1> form_;
    FakeDesktop* desktop_ = nullptr;
    QString folder_;  // the picture's folder: the working directory of the run

    // Opens a copy of the sample picture and sets a short run.
    void OpenSampleAndSetUp(const QString& iterations) {
        folder_ = QDir::currentPath() + QStringLiteral("/Mis im\u00e1genes/");
        QDir().mkpath(folder_);
        QVERIFY(QFile::copy(QStringLiteral(BRILOX_SAMPLE_IMAGE), folder_ + "prueba.jpg"));
        desktop_->chosen_file = folder_ + "prueba.jpg";
        form_->Button1Click();
        QCOMPARE(form_->GetWorkDir(), folder_);
        form_->Edit3->setText(iterations);
        form_->ComboBox4->setCurrentIndex(1);
    }

    // A window started in `folder`, as from a shortcut that starts it there.
    void OpenWindowIn(const QString& folder) {
        form_.reset();
        QVERIFY(QDir::setCurrent(folder));
        form_ = std::make_unique<TForm1>();
        auto desktop = std::make_unique<FakeDesktop>();
        desktop_ = desktop.get();
        form_->SetDesktopServices(std::move(desktop));
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }

  private slots:
    void init() {
#ifndef BRILOX_ENGINE_DIR
        QSKIP("the engine is not part of this build");
#else
        dir_ = std::make_unique<QTemporaryDir>();
        saved_current_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_->path()));
        form_ = std::make_unique<TForm1>();
        auto desktop = std::make_unique<FakeDesktop>();
        desktop_ = desktop.get();
        form_->SetDesktopServices(std::move(desktop));
        form_->SetEngineFallbackDir(QStringLiteral(BRILOX_ENGINE_DIR));
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
#endif
    }

    void cleanup() {
        if (form_) {
            form_->StopEngine();
        }
        form_.reset();
        if (!saved_current_.isEmpty()) {
            QDir::setCurrent(saved_current_);
        }
        dir_.reset();
    }

    void ARunEndsOnTheFinalPage() {
        OpenSampleAndSetUp(QStringLiteral("20"));
        form_->Button2Click();
        QVERIFY(desktop_->messages.isEmpty());
        QVERIFY(form_->GetEngineProcess().HoldsProcess());
        QVERIFY(QTest::qWaitFor([&] { return Ended(form_->GetEngineProcess()); }, 120000));

        // The engine worked in the picture's folder, where the browser looks.
        QVERIFY(QFile::exists(folder_ + "logfile.txt"));
        const QByteArray page = ReadFile(folder_ + "vista.htm");
        QVERIFY(!page.contains(kRefreshMark));
        // The picture's path with its blank reached the engine whole, with the window's limit.
        QVERIFY(page.contains("Max iteraciones: <b>20</b>"));
        QVERIFY(page.contains("/prueba.jpg</b>"));

        // The browser reloads the running pages until it reaches the final one.
        QTRY_VERIFY_WITH_TIMEOUT(
            ShownDocument(form_->CppWebBrowser1).contains("Proceso finalizado"), 30000);
        QVERIFY(!ShownDocument(form_->CppWebBrowser1).contains(kRefreshMark));
        // The status line says the run ended, and why.
        QTRY_COMPARE(form_->StatusLine->text(),
                     QStringLiteral("Proceso finalizado: Se alcanz\u00f3 el l\u00edmite de 20 "
                                    "iteraciones"));
        // The window stays in its running state until "Detener", which is then harmless.
        QVERIFY(!form_->Button2->isEnabled());
        form_->Button8Click();
        QVERIFY(form_->Button2->isEnabled());
        QVERIFY(!form_->Button8->isEnabled());

        // Abrir cancelled, or given a file that is no picture, leaves the run's page as
        // it is, in the folder and in the browser.
        const QString final_title = form_->CppWebBrowser1->title();
        for (const QString& choice : {QString(), folder_ + "logfile.txt"}) {
            desktop_->chosen_file = choice;
            form_->Button1Click();
            QCOMPARE(ReadFile(folder_ + "vista.htm"), page);
            QCOMPARE(form_->CppWebBrowser1->url(), PageUrl(folder_));
            QVERIFY(ShownDocument(form_->CppWebBrowser1).contains("Proceso finalizado"));
        }
        QCOMPARE(form_->CppWebBrowser1->title(), final_title);

        // A window opened later on the folder shows the finished run at once.
        OpenWindowIn(folder_);
        QTRY_COMPARE_WITH_TIMEOUT(form_->CppWebBrowser1->url(), PageUrl(folder_), 30000);
        QTRY_VERIFY_WITH_TIMEOUT(
            ShownDocument(form_->CppWebBrowser1).contains("Proceso finalizado"), 30000);
        QCOMPARE(form_->StatusLine->text(),
                 QStringLiteral("Proceso finalizado: Se alcanz\u00f3 el l\u00edmite de 20 "
                                "iteraciones"));
        QVERIFY(form_->Button2->isEnabled());
    }

    // A run that reaches its tolerance says so, with the error it reached, and the window
    // stays as a finished run leaves it.
    void TheStatusLineSaysARunReachedItsTolerance() {
        OpenSampleAndSetUp(QStringLiteral("300000000"));
        form_->Edit4->setText(QStringLiteral("1000"));  // every error is below it
        form_->Button2Click();
        const QRegularExpression reached(QStringLiteral(
            "^Proceso finalizado: Se alcanz\u00f3 el error tolerado 1000\\.000000 en la "
            "iteraci\u00f3n 1 \\(mejor ajuste: [0-9]+\\.[0-9]{6}\\)$"));
        QTRY_VERIFY2_WITH_TIMEOUT(reached.match(form_->StatusLine->text()).hasMatch(),
                                  qPrintable(form_->StatusLine->text()), 60000);
        QVERIFY(desktop_->messages.isEmpty());
        QVERIFY(!form_->Button2->isEnabled());
        QVERIFY(form_->Button8->isEnabled());
    }

    void TheStatusLineFollowsARunAndItsStop() {
        OpenSampleAndSetUp(QStringLiteral("300000000"));
        form_->Button2Click();
        QVERIFY(form_->GetEngineProcess().HoldsProcess());
        // The iteration of the limit, the time used and left, the last best error.
        const QRegularExpression running(QStringLiteral(
            "^Iteraci\u00f3n ([1-9][0-9]*) de 300000000  \u00b7  Tiempo: [0-9:]+  \u00b7  "
            "Quedan: [0-9:]+  \u00b7  Mejor error: [0-9.]+$"));
        QTRY_VERIFY_WITH_TIMEOUT(running.match(form_->StatusLine->text()).hasMatch(), 60000);
        const quint32 seen = running.match(form_->StatusLine->text()).captured(1).toUInt();
        // It moves on as the log grows.
        QTRY_VERIFY_WITH_TIMEOUT(
            running.match(form_->StatusLine->text()).captured(1).toUInt() > seen, 30000);
        // The engine's first page has replaced the empty one, from its top.
        QTRY_VERIFY_WITH_TIMEOUT(
            ShownDocument(form_->CppWebBrowser1).contains("Max iteraciones: <b>300000000</b>"),
            30000);

        form_->Button8Click();
        QVERIFY(form_->Button2->isEnabled());
        // Stopped with its state saved: where the run can go on.
        const QRegularExpression stopped(
            QStringLiteral("^Detenido en la iteraci\u00f3n ([1-9][0-9]*) de 300000000, con su "
                           "estado guardado: Ejecutar lo contin\u00faa desde ah\u00ed$"));
        QVERIFY2(stopped.match(form_->StatusLine->text()).hasMatch(),
                 qPrintable(form_->StatusLine->text()));
        // The iteration the engine's log says it saved.
        LogFollower log(folder_ + "logfile.txt");
        QVERIFY(log.Poll().state_saved);
        QCOMPARE(stopped.match(form_->StatusLine->text()).captured(1).toUInt(),
                 log.progress().saved_iteration);
    }

    // An engine started without the window, as by hand, holds the folder. The window
    // follows it, starts no second one, and stops it with Detener or Nuevo.
    void AWindowFollowsAndStopsAnEngineItDidNotStart_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("opened in its folder, Detener") << "open";
        QTest::newRow("Abrir in its folder, Nuevo") << "abrir";
        QTest::newRow("Ejecutar in its folder, then Detener") << "ejecutar";
    }

    void AWindowFollowsAndStopsAnEngineItDidNotStart() {
        QFETCH(QString, how);
        OpenSampleAndSetUp(QStringLiteral("300000000"));
        // Values of its own, not the window's: the window shows the engine's.
        QStringList arguments = form_->ArgumentTexts();
        arguments[1] = QStringLiteral("40");     // population
        arguments[3] = QStringLiteral("0.001");  // tolerated error
        arguments[5] = QStringLiteral("1");      // noise
        arguments[18] = QStringLiteral("0.2");   // its variance
        EngineStart start;
        start.path = QFile::encodeName(QStringLiteral(BRILOX_ENGINE_DIR "/tarnix")).toStdString();
        start.argv = {"tarnix"};
        for (const QString& text : arguments) {
            start.argv.push_back(QFile::encodeName(text).toStdString());
        }
        start.directory = QFile::encodeName(folder_).toStdString();
        int error = 0;
        EngineProcessHandle by_hand = StartEngineProcess(start, &error);
        QCOMPARE(error, 0);
        const auto stop = qScopeGuard([&by_hand] { by_hand.Terminate(); });
        // The engine holds the folder once it has written its first page.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder_ + "vista.htm"), 30000);

        if (how == QLatin1String("open")) {
            OpenWindowIn(folder_);
        } else if (how == QLatin1String("abrir")) {
            form_->Button1Click();
        } else {
            form_->Button2Click();
            QCOMPARE(desktop_->messages.size(), 1);
            QVERIFY(desktop_->messages.at(0).startsWith(
                QStringLiteral("Ya hay un motor en marcha en esta carpeta (proceso %1)")
                    .arg(by_hand.pid())));
        }
        QCOMPARE(form_->GetEngineProcess().pid(), by_hand.pid());
        QVERIFY(!form_->GetEngineProcess().IsChild());
        QVERIFY(!form_->Button2->isEnabled());
        QVERIFY(form_->Button8->isEnabled());
        // The locked fields hold the engine's values, the noise's shown with its list.
        QCOMPARE(form_->ArgumentTexts(), arguments);
        QVERIFY(form_->Edit16->isVisible());
        QVERIFY(!form_->Edit16->isEnabled());
        QVERIFY(!form_->Edit2->isEnabled());
        // The status line says whose engine it is, and how far it has got.
        const QString found = QStringLiteral(
                                  "Motor ya en marcha en esta carpeta (proceso %1)  "
                                  "\u00b7  Iteraci\u00f3n ")
                                  .arg(by_hand.pid());
        QTRY_VERIFY_WITH_TIMEOUT(form_->StatusLine->text().startsWith(found), 30000);
        // Its longest form, with the time left and the best error, shows whole in the
        // window at its least size.
        QTRY_VERIFY_WITH_TIMEOUT(form_->StatusLine->text().contains("Quedan: ") &&
                                     form_->StatusLine->text().contains("Mejor error: "),
                                 30000);
        QCOMPARE(form_->size(), form_->minimumSize());
        QVERIFY2(form_->StatusLine->heightForWidth(form_->StatusLine->width()) <=
                     form_->StatusLine->height(),
                 qPrintable(form_->StatusLine->text()));
        QVERIFY(form_->rect().contains(form_->StatusLine->geometry()));
        QTRY_VERIFY_WITH_TIMEOUT(
            ShownDocument(form_->CppWebBrowser1).contains("Max iteraciones: <b>300000000</b>"),
            30000);

        QTest::mouseClick(how == QLatin1String("abrir") ? form_->Button3 : form_->Button8,
                          Qt::LeftButton);
        QVERIFY(by_hand.ReapIfEnded());
        QCOMPARE(by_hand.ExitStatus(), 3);  // asked to stop, it saved its state and ended
        QVERIFY(form_->Button2->isEnabled());
        QVERIFY(form_->StatusLine->text().startsWith("Detenido en la iteraci\u00f3n "));
        if (how == QLatin1String("ejecutar")) {
            QCOMPARE(desktop_->messages.size(), 1);  // nothing more to say
        }
    }

    void ARefusedPictureIsReportedAndTheWindowIsReady() {
        OpenSampleAndSetUp(QStringLiteral("20"));
        // A path typed by hand that names no picture: the engine refuses it.
        const QString missing = folder_ + "no-existe.jpg";
        form_->Edit1->setText(missing);
        form_->Button2Click();
        QVERIFY(form_->GetEngineProcess().HoldsProcess());
        QTRY_VERIFY_WITH_TIMEOUT(!desktop_->messages.isEmpty(), 60000);
        QCOMPARE(desktop_->messages,
                 QStringList{"El motor termin\u00f3 con error: Error, no se pudo leer la imagen '" +
                             missing + "'"});
        QVERIFY(form_->Button2->isEnabled());
        QVERIFY(!form_->Button8->isEnabled());
        QVERIFY(form_->Edit1->isEnabled());
    }

    // The picture's folder holds the user's own files under names the engine writes: the
    // engine is not started there. The window offers a results folder beside the picture
    // (or another the user picks), runs there and follows that run; the user's files
    // stay as they were.
    void AFolderWithTheUsersFilesIsKept_data() {
        QTest::addColumn<RunFolderChoice>("choice");
        QTest::addColumn<QString>("where");  // under the test's folder; empty: nowhere
        QTest::newRow("the results folder offered")
            << RunFolderChoice::kOffered << "Mis im\u00e1genes/prueba-resultados/";
        QTest::newRow("another folder") << RunFolderChoice::kOther << "otra carpeta/";
        QTest::newRow("cancelled") << RunFolderChoice::kCancel << "";
    }

    void AFolderWithTheUsersFilesIsKept() {
        QFETCH(RunFolderChoice, choice);
        QFETCH(QString, where);
        OpenSampleAndSetUp(QStringLiteral("300000000"));
        QVERIFY(QFile::copy(QStringLiteral(BRILOX_SAMPLE_IMAGE), folder_ + "0.jpg"));
        QFile own_page(folder_ + "vista.htm");
        QVERIFY(own_page.open(QIODevice::WriteOnly));
        own_page.write("<html>mi p\xe1gina</html>");
        own_page.close();
        const QByteArray photo = ReadFile(folder_ + "0.jpg");
        const QString start = QDir::currentPath() + "/";
        desktop_->run_folder_choice = choice;
        desktop_->chosen_folder = start + "otra carpeta";
        QVERIFY(QDir().mkpath(desktop_->chosen_folder));

        form_->Button2Click();
        QCOMPARE(desktop_->run_folder_questions.size(), 2);
        const QString refusal = desktop_->run_folder_questions.at(0);
        QVERIFY2(refusal.contains("'0.jpg'") && refusal.contains("'vista.htm'"),
                 qPrintable(refusal));
        QCOMPARE(desktop_->run_folder_questions.at(1), folder_ + "prueba-resultados/");
        if (where.isEmpty()) {
            QVERIFY(!form_->GetEngineProcess().HoldsProcess());
            QCOMPARE(form_->StatusLine->text(), refusal);
            QVERIFY(form_->Button2->isEnabled());
            QCOMPARE(form_->GetWorkDir(), folder_);
        } else {
            // The run, its page, its status line and Detener, in the folder chosen.
            QCOMPARE(form_->GetWorkDir(), start + where);
            QVERIFY(form_->GetEngineProcess().HoldsProcess());
            QCOMPARE(form_->Edit1->text(), folder_ + "prueba.jpg");
            QTRY_VERIFY_WITH_TIMEOUT(
                ShownDocument(form_->CppWebBrowser1).contains("Max iteraciones: <b>300000000</b>"),
                60000);
            QCOMPARE(form_->CppWebBrowser1->url(), PageUrl(start + where));
            QTRY_VERIFY_WITH_TIMEOUT(form_->StatusLine->text().startsWith("Iteraci\u00f3n "),
                                     60000);
            QTest::mouseClick(form_->Button8, Qt::LeftButton);
            const QString stopped = form_->StatusLine->text();
            QVERIFY(stopped.startsWith("Detenido en la iteraci\u00f3n "));
            QVERIFY(QFile::exists(start + where + "logfile.txt"));
            if (choice == RunFolderChoice::kOffered) {
                // The picture opened again: its stopped run is found in its results folder.
                form_->Button1Click();
                QCOMPARE(form_->GetWorkDir(), start + where);
                QCOMPARE(form_->StatusLine->text(), stopped);
                QCOMPARE(form_->Edit1->text(), folder_ + "prueba.jpg");
                // A window started in the picture's folder: Ejecutar goes to the results
                // folder again, and asks before a new run there takes the stopped one's place.
                OpenWindowIn(folder_);
                form_->Edit1->setText(QStringLiteral("prueba.jpg"));
                desktop_->run_folder_choice = RunFolderChoice::kOffered;
                form_->Button2Click();
                QCOMPARE(desktop_->saved_run_questions.size(), 1);
                QVERIFY(!form_->GetEngineProcess().HoldsProcess());
                QVERIFY(QFile::exists(start + where + "tarnix.estado"));
            }
        }
        QCOMPARE(ReadFile(folder_ + "0.jpg"), photo);
        QCOMPARE(ReadFile(folder_ + "vista.htm"), QByteArray("<html>mi p\xe1gina</html>"));
        QVERIFY(!QFile::exists(folder_ + "logfile.txt"));
    }

    // Detener stops the engine with its state saved; a window opened later on the folder
    // shows the unfinished run with its values as the fields write them, and Ejecutar
    // continues it from there, its time counting the whole run.
    void AStoppedRunIsShownAndContinued() {
        OpenSampleAndSetUp(QStringLiteral("300000000"));
        form_->Edit2->setText(QStringLiteral("30"));
        form_->Edit4->setText(QStringLiteral("0,0005"));
        form_->Edit9->setText(QStringLiteral("0.00007"));
        form_->Button2Click();
        // Some seconds of the run's time are used before it stops.
        const QRegularExpression time(QStringLiteral(
            "^Iteraci\u00f3n ([0-9]+) de 300000000  \u00b7  Tiempo: ([0-9]+):([0-9]{2})"));
        const auto seconds = [&time](const QString& status) {
            const QRegularExpressionMatch match = time.match(status);
            return match.hasMatch() ? match.captured(2).toInt() * 60 + match.captured(3).toInt()
                                    : -1;
        };
        QTRY_VERIFY_WITH_TIMEOUT(seconds(form_->StatusLine->text()) >= 3, 60000);
        QTest::mouseClick(form_->Button8, Qt::LeftButton);
        const QRegularExpression saved(QStringLiteral(
            "^Detenido en la iteraci\u00f3n ([1-9][0-9]*) de 300000000, con su estado guardado: "
            "Ejecutar lo contin\u00faa desde ah\u00ed$"));
        QVERIFY2(saved.match(form_->StatusLine->text()).hasMatch(),
                 qPrintable(form_->StatusLine->text()));
        const quint32 stopped_at = saved.match(form_->StatusLine->text()).captured(1).toUInt();
        QCOMPARE(form_->GetEngineProcess().ExitStatus(), 3);  // ended by itself, state saved
        QVERIFY(QFile::exists(folder_ + "tarnix.estado"));
        QVERIFY(form_->Button2->isEnabled());

        // Opened later: the run's picture, its values and where it stopped.
        OpenWindowIn(folder_);
        QCOMPARE(form_->StatusLine->text(),
                 QStringLiteral("Detenido en la iteraci\u00f3n %1 de 300000000, con su estado "
                                "guardado: Ejecutar lo contin\u00faa desde ah\u00ed")
                     .arg(stopped_at));
        QCOMPARE(form_->Edit3->text(), QStringLiteral("300000000"));
        QCOMPARE(form_->Edit2->text(), QStringLiteral("30"));
        QCOMPARE(form_->Edit4->text(), QStringLiteral("0.0005"));
        QCOMPARE(form_->Edit9->text(), QStringLiteral("0.00007"));
        QCOMPARE(form_->Edit8->text(), QStringLiteral("0.05"));
        const std::optional<SavedRunSummary> saved_run = ReadSavedRun(folder_);
        QVERIFY(saved_run);
        QVERIFY(saved_run->run_time_ms >= 2000);
        QCOMPARE(form_->Edit1->text(), folder_ + "prueba.jpg");
        QVERIFY(!form_->Image1->pixmap().isNull());
        QTRY_COMPARE_WITH_TIMEOUT(form_->CppWebBrowser1->url(), PageUrl(folder_), 30000);

        // Ejecutar asks, and continues it.
        desktop_->saved_run_choice = SavedRunChoice::kContinue;
        form_->Button2Click();
        QCOMPARE(desktop_->saved_run_questions.size(), 1);
        QVERIFY(desktop_->saved_run_questions.at(0).contains(QString::number(stopped_at)));
        QVERIFY(form_->GetEngineProcess().HoldsProcess());
        QVERIFY(!form_->Button2->isEnabled());
        // From its first report on, the time counts the run's time before the stop.
        QTRY_VERIFY_WITH_TIMEOUT(seconds(form_->StatusLine->text()) >= 0, 60000);
        QVERIFY2(seconds(form_->StatusLine->text()) >= saved_run->run_time_ms / 1000,
                 qPrintable(form_->StatusLine->text()));
        const QRegularExpression running(QStringLiteral("^Iteraci\u00f3n ([0-9]+) de 300000000"));
        QTRY_VERIFY_WITH_TIMEOUT(
            running.match(form_->StatusLine->text()).captured(1).toUInt() > stopped_at, 60000);
        QVERIFY(ReadFile(folder_ + "logfile.txt")
                    .contains(QStringLiteral("--Se contin\u00faa tras la iteraci\u00f3n %1 ")
                                  .arg(stopped_at)
                                  .toLatin1()));
        QTest::mouseClick(form_->Button8, Qt::LeftButton);
        QVERIFY2(saved.match(form_->StatusLine->text()).hasMatch(),
                 qPrintable(form_->StatusLine->text()));
        QVERIFY(saved.match(form_->StatusLine->text()).captured(1).toUInt() > stopped_at);
    }

    void DetenerStopsARunningEngine() {
        // A limit the engine cannot reach before the test stops it.
        OpenSampleAndSetUp(QStringLiteral("300000000"));
        form_->Button2Click();
        const pid_t pid = form_->GetEngineProcess().pid();
        // Stopped once at work: its first page written, its first iteration reported.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder_ + "vista.htm") &&
                                     form_->StatusLine->text().startsWith("Iteraci\u00f3n "),
                                 60000);
        QVERIFY(!Ended(form_->GetEngineProcess()));
        QTest::mouseClick(form_->Button8, Qt::LeftButton);
        QVERIFY(!ProcessExists(pid));
        QVERIFY(form_->Button2->isEnabled());
        QVERIFY(!form_->Button8->isEnabled());
        // A killed run leaves the last page it wrote, and the window shows it.
        QVERIFY(QFile::exists(folder_ + "vista.htm"));
        QTRY_VERIFY_WITH_TIMEOUT(
            ShownDocument(form_->CppWebBrowser1).contains("Max iteraciones: <b>300000000</b>"),
            30000);
    }
};

QTEST_MAIN(BriloxRunTest)
#include "brilox_run_test.moc"
