// The window and the real engine together: a run started with "Ejecutar" on a sample
// picture in a folder whose name holds a blank, followed in the embedded browser.
#include <poll.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include <memory>

#include "Unit1.h"
#include "report_page.h"
#include "test_support.h"

namespace {

class FakeDesktop : public DesktopServices {
  public:
    QString chosen_file;
    QStringList messages;
    QString ExecuteOpenPictureDialog(QWidget*) override { return chosen_file; }
    void ShowMessage(QWidget*, const QString& text) override { messages.append(text); }
    void OpenExternally(const QUrl&) override {}
};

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
        if (page == PlaceholderPageText(1)) {
            QSKIP("the engine does not write its progress page yet");
        }
        QVERIFY(!page.contains(kRefreshMark));
        // The picture's path with its blank reached the engine whole, with the window's limit.
        QVERIFY(page.contains("Max iteraciones: <b>20</b>"));
        QVERIFY(page.contains("/prueba.jpg</b>"));

        // The browser reloads the running pages until it reaches the final one.
        QTRY_VERIFY_WITH_TIMEOUT(
            ShownDocument(form_->CppWebBrowser1).contains("Proceso finalizado"), 30000);
        QVERIFY(!ShownDocument(form_->CppWebBrowser1).contains(kRefreshMark));
        // The window stays in its running state until "Detener", which is then harmless.
        QVERIFY(!form_->Button2->isEnabled());
        form_->Button8Click();
        QVERIFY(form_->Button2->isEnabled());
        QVERIFY(!form_->Button8->isEnabled());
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

    void DetenerStopsARunningEngine() {
        OpenSampleAndSetUp(QStringLiteral("1000000"));
        form_->Button2Click();
        const pid_t pid = form_->GetEngineProcess().pid();
        QTest::qWait(1500);
        if (Ended(form_->GetEngineProcess())) {
            QSKIP("the engine ended before it could be stopped");
        }
        QTest::mouseClick(form_->Button8, Qt::LeftButton);
        QVERIFY(!ProcessExists(pid));
        QVERIFY(form_->Button2->isEnabled());
        // A killed run leaves the last page it wrote.
        QVERIFY(QFile::exists(folder_ + "vista.htm"));
    }
};

QTEST_MAIN(BriloxRunTest)
#include "brilox_run_test.moc"
