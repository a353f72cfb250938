#include "cpp_web_browser.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>

#include <functional>
#include <memory>

namespace {

// A page far taller than the view, like the engine's: its height comes from pictures
// without sizes. With an optional refresh line; the browser itself keeps the place
// over a refresh line's reload, but not after a reload that caught the page cut.
QByteArray TallPage(int refresh) {
    QByteArray page = "<html><head>";
    if (refresh != 0) {
        page += "<meta http-equiv=\"refresh\" content=\"" + QByteArray::number(refresh) +
                ";URL=vista.htm\">";
    }
    page += "<title>motor</title></head><body>";
    for (int i = 0; i < 20; ++i) {
        page += "<img src=\"alta.png\"><br>";
    }
    return page + "</body></html>\n";
}

// The page as a reload finds it while it is being rewritten: only its start.
constexpr char kCutPage[] = "<html><head><title>motor</title></head><body>";

bool WritePage(const QString& path, const QByteArray& text) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(text) == text.size();
}

}  // namespace

class CppWebBrowserTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    std::unique_ptr<TCppWebBrowser> browser_;
    std::unique_ptr<QSignalSpy> loaded_;

    QString Page(const char* name) const { return dir_->filePath(QLatin1String(name)); }

    // Runs `step` and waits until `loads` loads have finished after it.
    void LoadsAfter(const std::function<void()>& step, int loads) {
        loaded_->clear();
        step();
        QTRY_VERIFY_WITH_TIMEOUT(loaded_->size() >= loads, 30000);
    }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QImage picture(64, 300, QImage::Format_Grayscale8);
        picture.fill(128);
        QVERIFY(picture.save(Page("alta.png")));
        QVERIFY(WritePage(Page("vista.htm"), TallPage(0)));
        QVERIFY(WritePage(Page("otra.htm"), TallPage(0)));
        browser_ = std::make_unique<TCppWebBrowser>();
        browser_->resize(400, 300);
        browser_->show();
        QVERIFY(QTest::qWaitForWindowExposed(browser_.get()));
        loaded_ = std::make_unique<QSignalSpy>(browser_.get(), &QWebEngineView::loadFinished);
    }

    void cleanup() {
        loaded_.reset();
        browser_.reset();
        dir_.reset();
    }

    void TheScrollPositionSurvivesReloadsOfTheSamePage_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<qreal>("kept");
        QTest::newRow("Refresh") << "refresh" << 1500.0;
        QTest::newRow("Navigate to the same address") << "same" << 1500.0;
        QTest::newRow("the page's own refresh line") << "refresh line" << 1500.0;
        QTest::newRow("after a reload that caught the page cut") << "cut" << 1500.0;
        QTest::newRow("another page starts at the top") << "other" << 0.0;
    }

    void TheScrollPositionSurvivesReloadsOfTheSamePage() {
        QFETCH(QString, how);
        QFETCH(qreal, kept);
        const QUrl page = QUrl::fromLocalFile(Page("vista.htm"));
        LoadsAfter([&] { browser_->Navigate(page); }, 1);
        browser_->page()->runJavaScript(QStringLiteral("window.scrollTo(0, 1500);"));
        QTRY_COMPARE_WITH_TIMEOUT(browser_->page()->scrollPosition().y(), 1500.0, 30000);

        if (how == QLatin1String("refresh")) {
            LoadsAfter([&] { browser_->Refresh(); }, 1);
        } else if (how == QLatin1String("same")) {
            LoadsAfter([&] { browser_->Navigate(page); }, 1);
        } else if (how == QLatin1String("refresh line")) {
            // Refresh brings in the refresh line; then the page reloads itself.
            QVERIFY(WritePage(Page("vista.htm"), TallPage(2)));
            LoadsAfter([&] { browser_->Refresh(); }, 2);
        } else if (how == QLatin1String("cut")) {
            QVERIFY(WritePage(Page("vista.htm"), kCutPage));
            LoadsAfter([&] { browser_->Refresh(); }, 1);
            QVERIFY(WritePage(Page("vista.htm"), TallPage(0)));
            LoadsAfter([&] { browser_->Refresh(); }, 1);
        } else {
            LoadsAfter([&] { browser_->Navigate(QUrl::fromLocalFile(Page("otra.htm"))); }, 1);
        }
        QTRY_COMPARE_WITH_TIMEOUT(browser_->page()->scrollPosition().y(), kept, 30000);
    }
};

QTEST_MAIN(CppWebBrowserTest)
#include "cpp_web_browser_test.moc"
