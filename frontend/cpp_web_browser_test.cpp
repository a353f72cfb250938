#include "cpp_web_browser.h"

#include <QFile>
#include <QImage>
#include <QLabel>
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

// A page that grows as the engine's does: `added` pictures near its top (as galleries
// fill), then ten marked ones, each 300 pixels high and named apart.
QByteArray GrowingPage(int added) {
    QByteArray page = "<html><head><title>motor</title></head><body>";
    for (int i = 0; i < added; ++i) {
        page += "<img src=\"alta.png?nueva" + QByteArray::number(i) + "\"><br>";
    }
    for (int i = 0; i < 10; ++i) {
        page += "<img src=\"alta.png?m" + QByteArray::number(i) + "\"><br>";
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

    // The value of `script` in the page shown.
    QVariant Evaluate(const QString& script) {
        auto answer = std::make_shared<QVariant>();
        auto done = std::make_shared<bool>(false);
        browser_->page()->runJavaScript(script, [answer, done](const QVariant& value) {
            *answer = value;
            *done = true;
        });
        return QTest::qWaitFor([done] { return *done; }, 10000) ? *answer : QVariant();
    }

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

    void ANewRunStartsAtTheTop() {
        const QUrl page = QUrl::fromLocalFile(Page("vista.htm"));
        LoadsAfter([&] { browser_->Navigate(page); }, 1);
        browser_->page()->runJavaScript(QStringLiteral("window.scrollTo(0, 1500);"));
        QTRY_COMPARE_WITH_TIMEOUT(browser_->page()->scrollPosition().y(), 1500.0, 30000);
        QTest::qWait(200);  // the place is taken
        LoadsAfter([&] { browser_->NavigateFromTop(page); }, 1);
        QTest::qWait(300);
        QCOMPARE(browser_->page()->scrollPosition().y(), 0.0);
    }

    // The reader at the bottom stays at the bottom as the page grows; a reader in the
    // middle keeps the picture being read where it was in the view. The reloaded page is
    // covered by the last picture of the view until its place is set.
    void ThePlaceFollowsAGrowingPage_data() {
        QTest::addColumn<bool>("at_bottom");
        QTest::newRow("at the bottom") << true;
        QTest::newRow("in the middle") << false;
    }

    void ThePlaceFollowsAGrowingPage() {
        QFETCH(bool, at_bottom);
        const QString mark = QStringLiteral("document.querySelector('img[src=\"alta.png?m4\"]')");
        QVERIFY(WritePage(Page("vista.htm"), GrowingPage(2)));
        const QUrl page = QUrl::fromLocalFile(Page("vista.htm"));
        LoadsAfter([&] { browser_->Navigate(page); }, 1);
        Evaluate(at_bottom ? QStringLiteral("window.scrollTo(0, 100000);")
                           : QStringLiteral("window.scrollTo(0, %1.offsetTop - 100);").arg(mark));
        QTRY_VERIFY_WITH_TIMEOUT(browser_->page()->scrollPosition().y() > 0, 30000);
        QTest::qWait(300);  // the place is taken

        QList<bool> covered;
        connect(browser_.get(), &QWebEngineView::loadFinished, this, [&] {
            const QLabel* cover = browser_->findChild<QLabel*>();
            covered.append(cover && cover->isVisible());
        });
        QSignalSpy placed(browser_.get(), &TCppWebBrowser::PlaceRestored);
        for (int added = 3; added <= 6; added += 3) {
            QVERIFY(WritePage(Page("vista.htm"), GrowingPage(added)));
            placed.clear();
            browser_->Refresh();
            QTRY_VERIFY_WITH_TIMEOUT(!placed.isEmpty(), 30000);
            if (at_bottom) {
                QVERIFY(Evaluate(QStringLiteral("window.scrollY + window.innerHeight >= "
                                                "document.documentElement.scrollHeight - 1"))
                            .toBool());
            } else {
                QCOMPARE(Evaluate(mark + QStringLiteral(".getBoundingClientRect().top")).toReal(),
                         100.0);
            }
        }
        QCOMPARE(covered, QList<bool>({true, true}));
        QVERIFY(!browser_->findChild<QLabel*>() || !browser_->findChild<QLabel*>()->isVisible());
    }
};

QTEST_MAIN(CppWebBrowserTest)
#include "cpp_web_browser_test.moc"
