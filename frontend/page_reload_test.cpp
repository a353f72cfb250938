// The browser's reloads watched on the screen, under a virtual X server, with the page
// of a real engine's run: a thread of its own grabs the browser's area from the X
// server as fast as the server answers, and every frame must be what the reader had
// before the reloads (at the top, in the middle or at the bottom of the page, with all
// its pictures). The reloads come from Refresh and from the page's own refresh line.
// A reader also scrolls, with keys, the wheel and the scroll bar, at moments drawn from a
// seeded generator while reloads are under way, in the window at its normal size: the
// page must then stay where the reader took it, through every later reload.
#include <xcb/xcb.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QWebEnginePage>
#include <QWheelEvent>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "Unit1.h"
#include "cpp_web_browser.h"
#include "engine_process.h"
#include "test_support.h"

namespace {

// Grabs areas of the X server's screen over a connection of its own.
class ScreenGrabber {
  public:
    ScreenGrabber() : connection_(xcb_connect(nullptr, nullptr)) {
        if (!xcb_connection_has_error(connection_)) {
            root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        }
    }
    ~ScreenGrabber() { xcb_disconnect(connection_); }
    ScreenGrabber(const ScreenGrabber&) = delete;
    ScreenGrabber& operator=(const ScreenGrabber&) = delete;

    bool Connected() const { return xcb_connection_has_error(connection_) == 0; }

    // The pixels of `area` as the server holds them, 32 bits each; empty on failure.
    QByteArray Grab(const QRect& area) {
        const xcb_get_image_cookie_t cookie = xcb_get_image(
            connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(area.x()),
            static_cast<int16_t>(area.y()), static_cast<uint16_t>(area.width()),
            static_cast<uint16_t>(area.height()), ~0u);
        xcb_get_image_reply_t* reply = xcb_get_image_reply(connection_, cookie, nullptr);
        if (!reply) {
            return {};
        }
        QByteArray pixels(reinterpret_cast<const char*>(xcb_get_image_data(reply)),
                          xcb_get_image_data_length(reply));
        std::free(reply);
        return pixels;
    }

  private:
    xcb_connection_t* connection_;
    xcb_window_t root_ = 0;
};

// Grabs `area` again and again on a thread of its own until destroyed, and counts the
// frames that differ from `expected`; keeps the first of them. A grab the server does
// not answer with a picture of the area is counted apart.
class ScreenWatch {
  public:
    ScreenWatch(const QRect& area, const QByteArray& expected)
        : area_(area), expected_(expected), thread_([this] { Watch(); }) {}
    ~ScreenWatch() {
        stop_ = true;
        thread_.join();
    }

    int frames() const { return frames_; }
    int differing() const { return differing_; }
    int failed() const { return failed_; }
    QByteArray FirstDiffering() {
        std::lock_guard<std::mutex> lock(mutex_);
        return first_differing_;
    }

  private:
    void Watch() {
        ScreenGrabber grabber;
        while (!stop_ && grabber.Connected()) {
            const QByteArray frame = grabber.Grab(area_);
            if (frame.size() != expected_.size()) {
                ++failed_;  // the server gave no picture of the area
                continue;
            }
            ++frames_;
            if (frame != expected_) {
                if (differing_++ == 0) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    first_differing_ = frame;
                }
            }
        }
    }

    const QRect area_;
    const QByteArray expected_;
    std::atomic<bool> stop_ = false;
    std::atomic<int> frames_ = 0;
    std::atomic<int> differing_ = 0;
    std::atomic<int> failed_ = 0;
    std::mutex mutex_;
    QByteArray first_differing_;
    std::thread thread_;
};

// The refresh line of the engine's running pages.
constexpr char kRefreshMark[] = "http-equiv=\"refresh\"";

}  // namespace

class PageReloadTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;
    std::unique_ptr<TCppWebBrowser> own_browser_;
    std::unique_ptr<TForm1> form_;
    TCppWebBrowser* browser_ = nullptr;  // the browser alone, or the window's
    std::unique_ptr<QSignalSpy> shown_;
    std::unique_ptr<QSignalSpy> placed_;
    ScreenGrabber grabber_;

    QVariant Evaluate(const QString& script) {
        auto answer = std::make_shared<QVariant>();
        auto done = std::make_shared<bool>(false);
        browser_->page()->runJavaScript(script, [answer, done](const QVariant& value) {
            *answer = value;
            *done = true;
        });
        return QTest::qWaitFor([done] { return *done; }, 10000) ? *answer : QVariant();
    }

    QRect ScreenArea() const {
        return QRect(browser_->mapToGlobal(QPoint(0, 0)), browser_->size());
    }

    // The browser's area once it holds still: the same pixels in ten grabs in a row.
    QByteArray StillFrame() {
        QByteArray last;
        int same = 0;
        const bool still = QTest::qWaitFor(
            [&] {
                const QByteArray frame = grabber_.Grab(ScreenArea());
                same = !frame.isEmpty() && frame == last ? same + 1 : 0;
                last = frame;
                return same >= 10;
            },
            20000);
        return still ? last : QByteArray();
    }

    // Where a differing frame is kept for a look, beside the other test output.
    QString SaveFrame(const QByteArray& pixels, const QString& name) {
        const QRect area = ScreenArea();
        const QImage frame(reinterpret_cast<const uchar*>(pixels.constData()), area.width(),
                           area.height(), area.width() * 4, QImage::Format_RGB32);
        const QString path = QDir::temp().filePath(name);
        frame.save(path);
        return path;
    }

  private slots:
    // A run of the real engine, killed once its page shows three snapshots: the page
    // keeps its refresh line, as a running engine's page has it, and stays as it is.
    void initTestCase() {
#ifndef BRILOX_ENGINE_DIR
        QSKIP("the engine is not part of this build");
#else
        QVERIFY2(grabber_.Connected(), "no X server to grab from");
        QVERIFY(QFile::copy(QStringLiteral(BRILOX_SAMPLE_IMAGE), dir_.filePath("prueba.jpg")));
        EngineStart start;
        start.path = QFile::encodeName(QStringLiteral(BRILOX_ENGINE_DIR "/tarnix")).toStdString();
        // A run that does not end by itself, on a reference without noise.
        Config cfg;
        cfg.image_file = "prueba.jpg";
        cfg.max_iter = 300000;
        cfg.tolerated_error = 0;
        cfg.noise_mode = 0;
        start.argv = {"tarnix"};
        for (const QString& text : EngineArgumentTexts(cfg)) {
            start.argv.push_back(QFile::encodeName(text).toStdString());
        }
        start.directory = QFile::encodeName(dir_.path()).toStdString();
        int error = 0;
        EngineProcessHandle engine = StartEngineProcess(start, &error);
        QVERIFY2(engine.HoldsProcess(), strerror(error));
        const auto stop = qScopeGuard([&engine] { engine.Terminate(); });
        QTRY_VERIFY_WITH_TIMEOUT(
            ReadFile(dir_.filePath("vista.htm")).contains("<img src=\"2.jpg\">"), 120000);
        QVERIFY(engine.Terminate());
        QVERIFY(ReadFile(dir_.filePath("vista.htm")).contains(kRefreshMark));
#endif
    }

    void init() {
        own_browser_ = std::make_unique<TCppWebBrowser>();
        browser_ = own_browser_.get();
        browser_->resize(520, 400);
        browser_->show();
        QVERIFY(QTest::qWaitForWindowExposed(browser_));
        shown_ = std::make_unique<QSignalSpy>(browser_, &TCppWebBrowser::PageShown);
        placed_ = std::make_unique<QSignalSpy>(browser_, &TCppWebBrowser::PlaceRemembered);
    }

    void cleanup() {
        shown_.reset();
        placed_.reset();
        browser_ = nullptr;
        own_browser_.reset();
        form_.reset();
    }

    void AReaderNeverSeesTheReloads_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<QString>("scroll");
        QTest::newRow("at the top") << "top" << QString();
        QTest::newRow("in the middle")
            << "middle"
            << "window.scrollTo(0, (document.documentElement.scrollHeight - "
               "window.innerHeight) / 2)";
        QTest::newRow("at the bottom") << "bottom"
                                       << "window.scrollTo(0, 1000000)";
    }

    void AReaderNeverSeesTheReloads() {
        QFETCH(QString, where);
        QFETCH(QString, scroll);
        const QUrl page = QUrl::fromLocalFile(dir_.filePath("vista.htm"));
        browser_->Navigate(page);
        QTRY_VERIFY_WITH_TIMEOUT(!shown_->isEmpty(), 30000);
        // The page is taller than the view, and every picture of it is there.
        QVERIFY(
            Evaluate("document.documentElement.scrollHeight > 2 * window.innerHeight").toBool());
        QVERIFY(Evaluate("Array.prototype.every.call(document.images, "
                         "function (p) { return p.complete && p.naturalWidth > 0; })")
                    .toBool());
        if (!scroll.isEmpty()) {
            placed_->clear();
            const qreal top = Evaluate(scroll + "; window.scrollY").toReal();
            QVERIFY(top > 0);
            QTRY_VERIFY_WITH_TIMEOUT(
                !placed_->isEmpty() && placed_->constLast().at(0).toReal() == top, 30000);
        }
        const QByteArray expected = StillFrame();
        QVERIFY(!expected.isEmpty());

        int reloads = 0;
        int own_reloads = 0;
        int differing = 0;
        int frames = 0;
        int failed = 0;
        QByteArray first_differing;
        {
            ScreenWatch watch(ScreenArea(), expected);
            // Reloads one after the other, as fast as the browser takes them.
            for (int i = 0; i < 15; ++i) {
                shown_->clear();
                browser_->Refresh();
                QTRY_VERIFY_WITH_TIMEOUT(!shown_->isEmpty(), 30000);
                ++reloads;
            }
            // Then the page's own refresh line, every 4 seconds.
            shown_->clear();
            QTRY_VERIFY_WITH_TIMEOUT(shown_->size() >= 2, 30000);
            own_reloads = static_cast<int>(shown_->size());
            // One grab at least after the last page came to the front.
            const int seen = watch.frames();
            QTRY_VERIFY_WITH_TIMEOUT(watch.frames() > seen + 1, 10000);
            differing = watch.differing();
            frames = watch.frames();
            failed = watch.failed();
            first_differing = watch.FirstDiffering();
        }
        qInfo(
            "%s: %d reloads by Refresh, %d by the page's refresh line, %d frames grabbed, "
            "%d of them differing, %d grabs unanswered",
            qPrintable(where), reloads, own_reloads, frames, differing, failed);
        QVERIFY2(
            differing == 0,
            qPrintable(QStringLiteral("%1 of %2 frames differ; the first is %3, the "
                                      "expected one %4")
                           .arg(differing)
                           .arg(frames)
                           .arg(SaveFrame(first_differing, "brilox-differing-" + where + ".png"))
                           .arg(SaveFrame(expected, "brilox-expected-" + where + ".png"))));
    }

    // A reader scrolls while reloads are under way, in the window at its normal size: a
    // reload started by Refresh, and the page's own every 4 seconds. Each move is made at
    // a moment drawn from a seeded generator within the time a reload takes, so that it
    // falls before, during and after the page behind is placed and brought to the front.
    // Once the move has come to rest the page must be where the reader took it, and every
    // frame grabbed through the next reloads must show that place.
    void AReaderWhoScrollsDuringReloadsKeepsThePlace() {
        // The window at its normal size holds the browser.
        own_browser_.reset();
        form_ = std::make_unique<TForm1>();
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        QCOMPARE(form_->size(), form_->minimumSize());
        browser_ = form_->CppWebBrowser1;
        shown_ = std::make_unique<QSignalSpy>(browser_, &TCppWebBrowser::PageShown);
        placed_ = std::make_unique<QSignalSpy>(browser_, &TCppWebBrowser::PlaceRemembered);
        form_->activateWindow();

        // The reader's moves. Those that go from where the page is are made from its top;
        // where they lead is measured once on a copy of the page that never reloads.
        struct Move {
            const char* name;
            bool from_top;
            std::function<void(QWidget*)> make;
        };
        const auto keys = [](Qt::Key key, Qt::KeyboardModifiers modifiers, int times) {
            return [key, modifiers, times](QWidget* view) {
                for (int i = 0; i < times; ++i) {
                    QTest::keyClick(view, key, modifiers);
                }
            };
        };
        const QList<Move> moves = {
            {"ctrl+End", false, keys(Qt::Key_End, Qt::ControlModifier, 1)},
            {"ctrl+Home", false, keys(Qt::Key_Home, Qt::ControlModifier, 1)},
            {"End", false, keys(Qt::Key_End, Qt::NoModifier, 1)},
            {"three clicks of the wheel", true,
             [](QWidget* view) {
                 const QPointF at(view->width() / 2.0, view->height() / 2.0);
                 for (int i = 0; i < 3; ++i) {
                     QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, -120),
                                       Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
                     QApplication::sendEvent(view, &wheel);
                 }
             }},
            {"a page down", true, keys(Qt::Key_PageDown, Qt::NoModifier, 1)},
            {"a click in the scroll bar below its thumb", true,
             [](QWidget* view) {
                 QTest::mouseClick(view, Qt::LeftButton, Qt::NoModifier,
                                   QPoint(view->width() - 7, view->height() - 40));
             }},
        };
        // The view in front, which has the keyboard focus.
        const auto front_view = [this] {
            QTest::qWaitFor([this] { return browser_->focusProxy() != nullptr; }, 10000);
            browser_->setFocus();
            return browser_->focusProxy() ? browser_->focusProxy() : browser_;
        };
        const auto top_of = [this] { return Evaluate("window.scrollY").toReal(); };
        const auto bottom = [this] {
            return Evaluate(
                       "Math.max(0, document.documentElement.scrollHeight - "
                       "window.innerHeight)")
                .toReal();
        };

        // The copy without the refresh line: where each move leads, and how long a reload
        // takes.
        QByteArray still_page = ReadFile(dir_.filePath("vista.htm"));
        const qsizetype refresh_at = still_page.indexOf(kRefreshMark);
        QVERIFY(refresh_at > 0);
        still_page.remove(
            still_page.lastIndexOf('<', refresh_at),
            still_page.indexOf('>', refresh_at) + 1 - still_page.lastIndexOf('<', refresh_at));
        QFile copy(dir_.filePath("quieta.htm"));
        QVERIFY(copy.open(QIODevice::WriteOnly) && copy.write(still_page) == still_page.size());
        copy.close();
        shown_->clear();
        browser_->Navigate(QUrl::fromLocalFile(copy.fileName()));
        QTRY_VERIFY_WITH_TIMEOUT(!shown_->isEmpty(), 30000);
        QVERIFY2(bottom() > Evaluate("window.innerHeight").toReal(),
                 qPrintable(browser_->url().toString() + QLatin1Char(' ') +
                            Evaluate("document.documentElement.scrollHeight + ' ' + "
                                     "window.innerHeight")
                                .toString()));
        QList<qreal> targets;
        for (const Move& move : moves) {
            Evaluate(move.from_top ? "window.scrollTo(0, 0)" : "0");
            QVERIFY(!StillFrame().isEmpty());
            move.make(front_view());
            QVERIFY(!StillFrame().isEmpty());
            targets.append(top_of());
        }
        QCOMPARE(targets.at(0), bottom());
        QCOMPARE(targets.at(1), 0.0);
        for (qsizetype i = 3; i < moves.size(); ++i) {
            QVERIFY2(targets.at(i) > 0 && targets.at(i) < bottom(), moves.at(i).name);
        }
        QElapsedTimer clock;
        qint64 reload_ms = 0;
        for (int i = 0; i < 3; ++i) {
            shown_->clear();
            clock.start();
            browser_->Refresh();
            QTRY_VERIFY_WITH_TIMEOUT(!shown_->isEmpty(), 30000);
            reload_ms = std::max(reload_ms, clock.elapsed());
        }

        // The engine's page, which reloads itself.
        shown_->clear();
        browser_->Navigate(QUrl::fromLocalFile(dir_.filePath("vista.htm")));
        QTRY_VERIFY_WITH_TIMEOUT(!shown_->isEmpty(), 30000);
        std::mt19937 draw(2812);
        int steps = 0;
        int total_frames = 0;
        for (int round = 0; round < 10; ++round) {
            const int chosen = std::uniform_int_distribution<int>(0, int(moves.size()) - 1)(draw);
            QList<int> plan = {chosen};
            if (moves.at(chosen).from_top) {
                plan.prepend(1);  // ctrl+Home first
            }
            for (const int index : plan) {
                const Move& move = moves.at(index);
                const int moment =
                    std::uniform_int_distribution<int>(0, int(reload_ms * 3 / 2))(draw);
                shown_->clear();
                browser_->Refresh();
                QTest::qWait(moment);
                move.make(front_view());
                ++steps;
                // The reload done and the move at rest.
                QTRY_VERIFY_WITH_TIMEOUT(!shown_->isEmpty(), 30000);
                const QByteArray expected = StillFrame();
                QVERIFY(!expected.isEmpty());
                const qreal target = index == 0 || index == 2 ? bottom() : targets.at(index);
                const qreal top = top_of();
                QVERIFY2(qAbs(top - target) < 1,
                         qPrintable(QStringLiteral("%1 %2 ms into a reload: the page is at %3, "
                                                   "the reader took it to %4; the frame is %5")
                                        .arg(QLatin1String(move.name))
                                        .arg(moment)
                                        .arg(top)
                                        .arg(target)
                                        .arg(SaveFrame(expected, "brilox-moved.png"))));
                // Every frame through the next reloads shows that place.
                ScreenWatch watch(ScreenArea(), expected);
                for (int i = 0; i < 2; ++i) {
                    shown_->clear();
                    browser_->Refresh();
                    QTRY_VERIFY_WITH_TIMEOUT(!shown_->isEmpty(), 30000);
                }
                const int seen = watch.frames();
                QTRY_VERIFY_WITH_TIMEOUT(watch.frames() > seen + 1, 10000);
                total_frames += watch.frames();
                QVERIFY2(watch.differing() == 0,
                         qPrintable(QStringLiteral("after %1 %2 ms into a reload, %3 of %4 "
                                                   "frames differ; the first is %5, the "
                                                   "expected one %6")
                                        .arg(QLatin1String(move.name))
                                        .arg(moment)
                                        .arg(watch.differing())
                                        .arg(watch.frames())
                                        .arg(SaveFrame(watch.FirstDiffering(),
                                                       "brilox-differing-moved.png"))
                                        .arg(SaveFrame(expected, "brilox-expected-moved.png"))));
            }
        }
        qInfo(
            "%d moves of a reader during reloads (a reload takes up to %lld ms), %d frames "
            "grabbed after them",
            steps, reload_ms, total_frames);
    }
};

QTEST_MAIN(PageReloadTest)
#include "page_reload_test.moc"
