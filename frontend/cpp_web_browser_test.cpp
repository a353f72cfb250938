// Tests of the window's embedded browser under a virtual X server: where a page comes
// back after a reload of each kind, that a page caught cut is never shown, and that a
// new run starts at the top. Each step waits for the browser's own signals.
#include "cpp_web_browser.h"

#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>
#include <memory>

namespace {

// A page far taller than the view, like the engine's: its height comes from pictures
// without sizes. With an optional refresh line.
QByteArray TallPage(int refresh, const QByteArray& title = "motor") {
    QByteArray page = "<html><head>";
    if (refresh != 0) {
        page += "<meta http-equiv=\"refresh\" content=\"" + QByteArray::number(refresh) +
                ";URL=vista.htm\">";
    }
    page += "<title>" + title + "</title></head><body>";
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
constexpr char kCutPage[] = "<html><head><title>cortada</title></head><body>";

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
    std::unique_ptr<QSignalSpy> shown_;
    std::unique_ptr<QSignalSpy> placed_;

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

    qreal ShownTop() { return Evaluate(QStringLiteral("window.scrollY")).toReal(); }

    // Runs `step` and waits until `pages` pages have been put in front after it.
    void ShownAfter(const std::function<void()>& step, int pages) {
        shown_->clear();
        step();
        QTRY_VERIFY_WITH_TIMEOUT(shown_->size() >= pages, 30000);
    }

    // Scrolls the page shown to `script`'s place and waits until the browser has taken it.
    void ScrollAndWait(const QString& script) {
        placed_->clear();
        const qreal top = Evaluate(script + QStringLiteral("; window.scrollY")).toReal();
        QVERIFY(top > 0);
        QTRY_VERIFY_WITH_TIMEOUT(!placed_->isEmpty() && placed_->constLast().at(0).toReal() == top,
                                 30000);
    }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        QImage picture(64, 300, QImage::Format_Grayscale8);
        picture.fill(128);
        QVERIFY(picture.save(Page("alta.png")));
        QVERIFY(WritePage(Page("vista.htm"), TallPage(0)));
        QVERIFY(WritePage(Page("otra.htm"), TallPage(0, "otra")));
        browser_ = std::make_unique<TCppWebBrowser>();
        browser_->resize(400, 300);
        browser_->show();
        QVERIFY(QTest::qWaitForWindowExposed(browser_.get()));
        shown_ = std::make_unique<QSignalSpy>(browser_.get(), &TCppWebBrowser::PageShown);
        placed_ = std::make_unique<QSignalSpy>(browser_.get(), &TCppWebBrowser::PlaceRemembered);
    }

    void cleanup() {
        shown_.reset();
        placed_.reset();
        browser_.reset();
        dir_.reset();
    }

    void TheScrollPositionSurvivesReloadsOfTheSamePage_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<qreal>("kept");
        QTest::newRow("Refresh") << "refresh" << 1500.0;
        QTest::newRow("Navigate to the same address") << "same" << 1500.0;
        QTest::newRow("the page's own refresh line") << "refresh line" << 1500.0;
        QTest::newRow("a refresh line due before the page is placed") << "due" << 1500.0;
        QTest::newRow("a reload that caught the page cut") << "cut" << 1500.0;
        QTest::newRow("another page starts at the top") << "other" << 0.0;
    }

    void TheScrollPositionSurvivesReloadsOfTheSamePage() {
        QFETCH(QString, how);
        QFETCH(qreal, kept);
        const QUrl page = QUrl::fromLocalFile(Page("vista.htm"));
        ShownAfter([&] { browser_->Navigate(page); }, 1);
        ScrollAndWait(QStringLiteral("window.scrollTo(0, 1500)"));

        if (how == QLatin1String("refresh")) {
            ShownAfter([&] { browser_->Refresh(); }, 1);
        } else if (how == QLatin1String("same")) {
            ShownAfter([&] { browser_->Navigate(page); }, 1);
        } else if (how == QLatin1String("refresh line")) {
            // Refresh brings in the refresh line; then the page reloads itself.
            QVERIFY(WritePage(Page("vista.htm"), TallPage(1)));
            ShownAfter([&] { browser_->Refresh(); }, 2);
        } else if (how == QLatin1String("due")) {
            // A refresh line of 0 s comes due while the page is still placed behind: the
            // page goes on all the same, again and again.
            QByteArray due = TallPage(0);
            due.replace("<head>", "<head><meta http-equiv=\"refresh\" content=\"0;URL=vista.htm\">");
            QVERIFY(WritePage(Page("vista.htm"), due));
            ShownAfter([&] { browser_->Refresh(); }, 3);
        } else if (how == QLatin1String("cut")) {
            // The page is whole again once the reload has found it cut: the cut one is
            // never shown, the whole one comes at the place.
            QVERIFY(WritePage(Page("vista.htm"), kCutPage));
            bool rewritten = false;
            QObject scope;  // the connections end with this branch
            for (QWebEngineView* view : browser_->findChildren<QWebEngineView*>()) {
                connect(view, &QWebEngineView::loadFinished, &scope, [&] {
                    rewritten = rewritten || WritePage(Page("vista.htm"), TallPage(0, "entera"));
                });
            }
            ShownAfter([&] { browser_->Refresh(); }, 1);
            QVERIFY(rewritten);
            QCOMPARE(shown_->size(), 1);
            QCOMPARE(browser_->title(), QStringLiteral("entera"));
        } else {
            ShownAfter([&] { browser_->Navigate(QUrl::fromLocalFile(Page("otra.htm"))); }, 1);
        }
        QCOMPARE(ShownTop(), kept);
    }

    void ANewRunStartsAtTheTop() {
        const QUrl page = QUrl::fromLocalFile(Page("vista.htm"));
        ShownAfter([&] { browser_->Navigate(page); }, 1);
        ScrollAndWait(QStringLiteral("window.scrollTo(0, 1500)"));
        ShownAfter([&] { browser_->NavigateFromTop(page); }, 1);
        QCOMPARE(ShownTop(), 0.0);
    }

    // The reader at the bottom stays at the bottom as the page grows; a reader in the
    // middle keeps the picture being read where it was in the view.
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
        ShownAfter([&] { browser_->Navigate(page); }, 1);
        ScrollAndWait(at_bottom
                          ? QStringLiteral("window.scrollTo(0, 100000)")
                          : QStringLiteral("window.scrollTo(0, %1.offsetTop - 100)").arg(mark));
        for (int added = 3; added <= 6; added += 3) {
            QVERIFY(WritePage(Page("vista.htm"), GrowingPage(added)));
            ShownAfter([&] { browser_->Refresh(); }, 1);
            if (at_bottom) {
                QVERIFY(Evaluate(QStringLiteral("window.scrollY + window.innerHeight >= "
                                                "document.documentElement.scrollHeight - 1"))
                            .toBool());
            } else {
                QCOMPARE(Evaluate(mark + QStringLiteral(".getBoundingClientRect().top")).toReal(),
                         100.0);
            }
        }
    }

    // Only the view in front takes the focus: one place in the tab chain, and the focus
    // goes along to the new view when a reload brings it to the front.
    void TheFocusStaysWithThePageInFront() {
        const QUrl page = QUrl::fromLocalFile(Page("vista.htm"));
        ShownAfter([&] { browser_->Navigate(page); }, 1);
        QTRY_VERIFY_WITH_TIMEOUT(browser_->focusProxy() != nullptr, 10000);
        browser_->activateWindow();
        browser_->setFocus();
        QWidget* before = browser_->focusProxy();
        QTRY_VERIFY_WITH_TIMEOUT(before->hasFocus(), 10000);
        ShownAfter([&] { browser_->Refresh(); }, 1);
        QWidget* after = browser_->focusProxy();
        QVERIFY(after != before);
        QTRY_VERIFY_WITH_TIMEOUT(after->hasFocus(), 10000);
        int tabbing = 0;
        for (const QWidget* widget : browser_->findChildren<QWidget*>()) {
            tabbing += (widget->focusPolicy() & Qt::TabFocus) != 0 ? 1 : 0;
        }
        QCOMPARE(tabbing, 1);
    }
};

QTEST_MAIN(CppWebBrowserTest)
#include "cpp_web_browser_test.moc"
