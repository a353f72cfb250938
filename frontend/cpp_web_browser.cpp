// The window's embedded browser, two web views of which the one behind loads the next
// page while the one in front shows the last; see cpp_web_browser.h.
#include "cpp_web_browser.h"

#include <QEvent>
#include <QImage>
#include <QMouseEvent>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSaveFile>
#include <QStackedLayout>
#include <QTimer>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineView>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

// How often a reload of the page shown that came back short or without a picture is
// tried again, and after how long.
constexpr int kRetries = 4;
constexpr int kRetryDelayMs = 250;
// The longest a loaded page waits behind for its pictures and its first frame; it then
// comes to the front as it is.
constexpr int kLongestWaitMs = 3000;
// How long the reader holds still on the page in front, after a key, the wheel or the
// mouse, before a reload of it comes to the front: the web engine scrolls a little after
// the input, smoothly, and reports where the page went later still.
constexpr qint64 kReaderStillMs = 700;

// Every page is covered from its creation until it is placed: its body hidden over a
// background of this colour, close to white, that pages do not use. A view whose frame
// shows the colour at the sample points has not yet drawn its page uncovered; a frame
// without it shows the page at its place with its pictures, since the page is uncovered
// only once it is there. The web engine's own return to an old place of a page loaded
// again would come at a moment of its choosing, after this browser's: it is turned off,
// and every place is set here alone.
constexpr int kCover[3] = {253, 254, 252};
constexpr char kCoverScript[] = R"(
history.scrollRestoration = 'manual';
(function () {
  var cover = new CSSStyleSheet();
  cover.replaceSync('html { background: rgb(253, 254, 252) !important; } ' +
                    'body { visibility: hidden !important; }');
  function without() {
    return document.adoptedStyleSheets.filter(function (s) { return s !== cover; });
  }
  Object.defineProperty(window, 'briloxCover', { value: function () {
    document.adoptedStyleSheets = without().concat([cover]);
  }});
  Object.defineProperty(window, 'briloxUncover', { value: function () {
    document.adoptedStyleSheets = without();
  }});
  window.briloxCover();
})();
)";
constexpr char kUncoverScript[] = "window.briloxUncover && window.briloxUncover();";
constexpr char kRecoverScript[] = "window.briloxCover && window.briloxCover();";

// What the page behind writes on its console once it is placed and drawn.
constexpr char kPlacedMark[] = "brilox-placed ";

// Where the reader is: [at the bottom, key, occurrence, offset, x, y]. The element is the
// first one without element children that shows below the view's top; its key is its
// tag with its picture's name or its text, and the occurrence tells apart elements of
// the same key.
constexpr char kPlaceScript[] = R"(
(function () {
  var root = document.documentElement;
  if (!document.body || !root) return [false, '', 0, 0, 0, 0];
  var bottom = window.scrollY > 0 &&
      window.scrollY + window.innerHeight >= root.scrollHeight - 2;
  var all = document.body.getElementsByTagName('*');
  var counts = {};
  for (var i = 0; i < all.length; ++i) {
    var e = all[i];
    if (e.children.length > 0) continue;
    var key = e.tagName + '|' + (e.getAttribute('src') || e.textContent.slice(0, 80));
    counts[key] = (counts[key] || 0) + 1;
    var r = e.getBoundingClientRect();
    if (r.height > 0 && r.bottom > 0) {
      return [bottom, key, counts[key] - 1, r.top, window.scrollX, window.scrollY];
    }
  }
  return [bottom, '', 0, 0, window.scrollX, window.scrollY];
})();
)";

// Brings the page to a place as kPlaceScript gave it (`place`, the top when empty), has
// every picture decoded, uncovers the page, waits for two frames, the second drawn with
// the place and the pictures, and then says on the console, after kPlacedMark, the step
// it was asked in, whether the page reached the place, whether every picture is whole,
// and where the page is (x and y).
constexpr char kPlaceBehindScript[] = R"(
(function (place, step) {
  var root = document.documentElement;
  var x = 0, y = 0;
  if (place.length === 6) {
    x = place[4];
    y = place[5];
    if (place[0]) {
      y = Math.max(0, root.scrollHeight - window.innerHeight);
    } else if (place[1] !== '') {
      var all = document.body ? document.body.getElementsByTagName('*') : [];
      var seen = 0;
      for (var i = 0; i < all.length; ++i) {
        var e = all[i];
        if (e.children.length > 0) continue;
        var key = e.tagName + '|' + (e.getAttribute('src') || e.textContent.slice(0, 80));
        if (key === place[1] && seen++ === place[2]) {
          y = window.scrollY + e.getBoundingClientRect().top - place[3];
          break;
        }
      }
    }
  }
  window.scrollTo(x, y);
  var reached = Math.abs(window.scrollX - x) < 1 && Math.abs(window.scrollY - y) < 1;
  var pictures = Array.prototype.slice.call(document.images);
  Promise.all(pictures.map(function (p) {
    return p.decode().then(function () { return true; }, function () { return false; });
  })).then(function (decoded) {
    var whole = decoded.every(function (d) { return d; });
    if (window.briloxUncover) window.briloxUncover();
    requestAnimationFrame(function () {
      requestAnimationFrame(function () {
        console.log('brilox-placed ' + step + ' ' + reached + ' ' + whole + ' ' +
                    window.scrollX + ' ' + window.scrollY);
      });
    });
  });
})
)";

// A place as a JavaScript array literal.
QString PlaceLiteral(const QVariantList& place) {
    QStringList items;
    for (const QVariant& item : place) {
        items.append(item.typeId() == QMetaType::QString
                         ? QLatin1Char('"') +
                               item.toString()
                                   .replace(QLatin1Char('\\'), QLatin1String("\\\\"))
                                   .replace(QLatin1Char('"'), QLatin1String("\\\""))
                                   .replace(QLatin1Char('\n'), QLatin1String("\\n"))
                                   .replace(QLatin1Char('\r'), QLatin1String("\\r")) +
                               QLatin1Char('"')
                     : item.typeId() == QMetaType::Bool
                         ? (item.toBool() ? QStringLiteral("true") : QStringLiteral("false"))
                         : QString::number(item.toDouble(), 'f', 3));
    }
    return QLatin1Char('[') + items.join(QLatin1Char(',')) + QLatin1Char(']');
}

}  // namespace

// A web page that loads only what the browser asks of it: any other navigation of its
// main frame (the page's own refresh line above all) is refused and handed to the
// browser, which loads it behind. Its console tells when it is placed.
class TCppWebBrowser::Page : public QWebEnginePage {
  public:
    using QWebEnginePage::QWebEnginePage;

    bool asked = false;  // a load the browser asked for is under way
    std::function<void(const QUrl&)> wanted;
    std::function<void(const QString&)> said;

  protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool main_frame) override {
        if (!main_frame || asked) {
            return true;
        }
        if (wanted) {
            // Not from inside the request: the browser may start a load at once.
            QMetaObject::invokeMethod(
                this, [this, url] { wanted ? wanted(url) : void(); }, Qt::QueuedConnection);
        }
        return false;
    }

    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int,
                                  const QString&) override {
        if (said && message.startsWith(QLatin1String(kPlacedMark))) {
            said(message.mid(qsizetype(sizeof kPlacedMark) - 1));
        }
    }
};

TCppWebBrowser::TCppWebBrowser(QWidget* parent) : QWidget(parent) {
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    // Both views stay shown, so that the web engine draws the one behind as well.
    stack_->setStackingMode(QStackedLayout::StackAll);
    for (int i = 0; i < 2; ++i) {
        views_[i] = new QWebEngineView(this);
        pages_[i] = new Page(views_[i]);
        views_[i]->setPage(pages_[i]);
        // Every page starts covered, with the web engine's own places turned off.
        QWebEngineScript cover;
        cover.setName(QStringLiteral("brilox-cover"));
        cover.setInjectionPoint(QWebEngineScript::DocumentCreation);
        cover.setWorldId(QWebEngineScript::MainWorld);
        cover.setSourceCode(QString::fromLatin1(kCoverScript));
        pages_[i]->scripts().insert(cover);
        stack_->addWidget(views_[i]);
        views_[i]->installEventFilter(this);

        Page* page = pages_[i];
        page->wanted = [this, page](const QUrl& url) {
            // The page in front wants to go on, as its refresh line says: loaded behind,
            // unless that load is already under way. A page whose refresh line comes due
            // while it is still being placed behind goes on once it is in front: its
            // refresh does not come again.
            if (page == pages_[front_]) {
                // A load of another page asked for meanwhile (Nuevo's empty page, the
                // page of a new run) goes on: the old page's refresh line does not take
                // its place.
                if ((loading_ || placing_) && url != pending_url_) {
                    return;
                }
                if (!(loading_ && url == pending_url_)) {
                    LoadBehind(url);
                }
            } else if (placing_) {
                due_url_ = url;
            }
        };
        page->said = [this, page](const QString& answer) {
            const QStringList parts = answer.split(QLatin1Char(' '));
            if (page == pages_[1 - front_] && parts.size() == 5) {
                BehindPlaced(parts.at(0).toInt(), parts.at(1) == QLatin1String("true"),
                             parts.at(2) == QLatin1String("true"));
            }
        };
        // A load that gives way to a newer one ends as stopped, and is not the one awaited.
        connect(
            page, &QWebEnginePage::loadingChanged, this,
            [this, i](const QWebEngineLoadingInfo& info) {
                if (i != front_ && loading_ && info.url() == pending_url_ &&
                    (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus ||
                     info.status() == QWebEngineLoadingInfo::LoadFailedStatus)) {
                    BackLoadFinished(info.status() == QWebEngineLoadingInfo::LoadSucceededStatus);
                }
            });
        connect(page, &QWebEnginePage::scrollPositionChanged, this, [this, i] {
            if (i == front_) {
                RememberPlace();
            } else if (i == retired_) {
                RetiredPageMoved();
            }
        });
        // The page grows under a reader at its bottom without any scrolling.
        connect(page, &QWebEnginePage::contentsSizeChanged, this, [this, i] {
            if (i == front_) {
                RememberPlace();
            }
        });
    }
    stack_->setCurrentWidget(Front());
    still_timer_ = new QTimer(this);
    still_timer_->setSingleShot(true);
    connect(still_timer_, &QTimer::timeout, this, &TCppWebBrowser::SwapWhenReaderStill);
    UpdateFocus();
}

// The pages are destroyed after this object's own part, and may still answer then:
// neither their hooks nor the scripts' answers may reach this part.
TCppWebBrowser::~TCppWebBrowser() {
    *alive_ = false;
    for (Page* page : pages_) {
        page->wanted = nullptr;
        page->said = nullptr;
        disconnect(page, nullptr, this, nullptr);
    }
    for (QWebEngineView* view : views_) {
        view->removeEventFilter(this);
        disconnect(view, nullptr, this, nullptr);
    }
}

QUrl TCppWebBrowser::url() const {
    return Front()->url();
}

QString TCppWebBrowser::title() const {
    return Front()->title();
}

QWebEnginePage* TCppWebBrowser::page() const {
    return Front()->page();
}

void TCppWebBrowser::Navigate(const QUrl& url) {
    LoadBehind(url);
}

void TCppWebBrowser::NavigateFromTop(const QUrl& url) {
    placed_url_ = url;
    place_.clear();
    ++place_generation_;
    LoadBehind(url);
}

void TCppWebBrowser::ShowHtml(const QByteArray& html) {
    // From a file of the browser's own, outside every working directory.
    if (!own_pages_) {
        own_pages_ = std::make_unique<QTemporaryDir>();
    }
    QSaveFile file(own_pages_->filePath(QStringLiteral("vista.htm")));
    if (own_pages_->isValid() && file.open(QIODevice::WriteOnly) &&
        file.write(html) == html.size() && file.commit()) {
        LoadBehind(QUrl::fromLocalFile(file.fileName()));
    }
}

void TCppWebBrowser::Refresh() {
    if (!url().isEmpty()) {
        LoadBehind(url());
    }
}

void TCppWebBrowser::LoadBehind(const QUrl& url) {
    pending_url_ = url;
    attempts_ = 0;
    StartBackLoad();
}

void TCppWebBrowser::StartBackLoad() {
    ++step_;
    loading_ = true;
    placing_ = false;
    swap_due_ = false;
    retired_ = -1;
    due_url_.clear();
    auto* back = static_cast<Page*>(Back()->page());
    back->asked = true;
    back->load(pending_url_);
}

void TCppWebBrowser::BackLoadFinished(bool loaded) {
    loading_ = false;
    static_cast<Page*>(Back()->page())->asked = false;
    if (!loaded) {
        // A page that cannot be loaded shows as the web engine shows it, unless it is a
        // reload of the page shown, which stays while the load is tried again.
        if (!RetryBehind()) {
            Swap();
        }
        return;
    }
    placing_ = true;
    PlaceBehind();
}

void TCppWebBrowser::PlaceBehind() {
    const int step = ++step_;
    swap_due_ = false;
    placing_generation_ = place_generation_;
    const QVariantList place = pending_url_ == placed_url_ ? place_ : QVariantList();
    Back()->page()->runJavaScript(QString::fromLatin1(kPlaceBehindScript) + QLatin1Char('(') +
                                  PlaceLiteral(place) + QLatin1Char(',') + QString::number(step) +
                                  QStringLiteral(");"));
    if (!isVisible() || width() <= 0 || height() <= 0) {
        // Nobody sees the page: the web engine draws no frame of it, and none is awaited.
        Swap();
        return;
    }
    QTimer::singleShot(kLongestWaitMs, this, [this, step] {
        if (step == step_ && !swap_due_) {
            awaiting_drawing_ = false;
            swap_due_ = true;
            SwapWhenReaderStill();
        }
    });
}

void TCppWebBrowser::BehindPlaced(int step, bool reached, bool whole) {
    if (step != step_ || loading_) {
        return;
    }
    if ((!reached || !whole) && RetryBehind()) {
        return;
    }
    if (placing_generation_ != place_generation_ && pending_url_ == placed_url_) {
        // The user moved on the page in front meanwhile: the page behind follows.
        PlaceBehind();
        return;
    }
    awaiting_drawing_ = true;
    SwapWhenDrawn();
}

void TCppWebBrowser::SwapWhenDrawn() {
    // What the view behind holds is read back: the web engine's report of a frame and the
    // view's render of it come in either order, and a render announced after the report
    // may still be of an earlier frame, the page covered at its top.
    if (!awaiting_drawing_) {
        return;
    }
    auto* inner = qobject_cast<QQuickWidget*>(Back()->focusProxy());
    if (inner) {
        grabbing_ = true;
        const QImage frame = inner->grabFramebuffer();
        grabbing_ = false;
        if (Covered(frame)) {
            return;  // the view's next render brings the page uncovered
        }
    }
    awaiting_drawing_ = false;
    swap_due_ = true;
    SwapWhenReaderStill();
}

void TCppWebBrowser::SwapWhenReaderStill() {
    if (!swap_due_) {
        return;
    }
    if (pending_url_ == placed_url_) {
        // A reload of the page the reader is on: a scroll the reader has begun is awaited,
        // and the page behind is placed again where it ended. A scroll lost here would
        // put the page in front at the reader's old place, and every later reload there.
        if (remembering_ > 0 && remember_clock_.elapsed() < kLongestWaitMs) {
            still_timer_->start(int(kLongestWaitMs - remember_clock_.elapsed()));
            return;  // the answer comes back here
        }
        if (reader_input_.isValid() && reader_input_.elapsed() < kReaderStillMs) {
            still_timer_->start(int(kReaderStillMs - reader_input_.elapsed()));
            return;
        }
        if (placing_generation_ != place_generation_) {
            PlaceBehind();
            return;
        }
    }
    Swap();
}

bool TCppWebBrowser::Covered(const QImage& frame) {
    if (frame.width() < 8 || frame.height() < 8) {
        return false;
    }
    const QPoint samples[] = {{2, 2}, {frame.width() / 2, frame.height() / 2},
                              {2, frame.height() - 3}};
    for (const QPoint& at : samples) {
        const QRgb pixel = frame.pixel(at);
        if (qAbs(qRed(pixel) - kCover[0]) > 1 || qAbs(qGreen(pixel) - kCover[1]) > 1 ||
            qAbs(qBlue(pixel) - kCover[2]) > 1) {
            return false;
        }
    }
    return true;
}

void TCppWebBrowser::Rendered(int view) {
    if (view != front_ && awaiting_drawing_) {
        SwapWhenDrawn();
    }
}

bool TCppWebBrowser::RetryBehind() {
    if (pending_url_ != url() || attempts_ >= kRetries) {
        return false;
    }
    ++attempts_;
    const int step = ++step_;
    QTimer::singleShot(kRetryDelayMs, this, [this, step] {
        if (step == step_) {
            StartBackLoad();
        }
    });
    return true;
}

void TCppWebBrowser::Swap() {
    ++step_;
    loading_ = false;
    placing_ = false;
    awaiting_drawing_ = false;
    swap_due_ = false;
    still_timer_->stop();
    retired_ = front_;
    front_ = 1 - front_;
    stack_->setCurrentWidget(Front());
    // A page put in front as it is (it could not be loaded, or did not say it was placed
    // in time) is uncovered there; the page now behind is covered until the next load
    // replaces it, so that its frame never passes for the next page's.
    Front()->page()->runJavaScript(QString::fromLatin1(kUncoverScript));
    Back()->page()->runJavaScript(QString::fromLatin1(kRecoverScript));
    const QUrl shown = url();
    if (shown != placed_url_) {
        // Another page starts at the top, and is remembered from there.
        placed_url_ = shown;
        place_.clear();
        ++place_generation_;
    }
    UpdateFocus();
    RememberPlace();
    emit PageShown();
    if (!due_url_.isEmpty()) {
        // Unless another load has started meanwhile.
        const int step = step_;
        QMetaObject::invokeMethod(
            this,
            [this, step, due = std::exchange(due_url_, QUrl())] {
                if (step == step_) {
                    LoadBehind(due);
                }
            },
            Qt::QueuedConnection);
    }
}

void TCppWebBrowser::RememberPlace() {
    const QUrl shown = url();
    if (shown.isEmpty()) {
        return;
    }
    QWebEnginePage* front = page();
    ++remembering_;
    remember_clock_.start();
    front->runJavaScript(QString::fromLatin1(kPlaceScript), [self = this, alive = alive_, front,
                                                             shown](const QVariant& result) {
        if (!*alive) {
            return;
        }
        self->remembering_ = std::max(0, self->remembering_ - 1);
        const QVariantList place = result.toList();
        if (self->page() == front && self->url() == shown && place.size() == 6) {
            if (self->placed_url_ != shown || self->place_ != place) {
                self->placed_url_ = shown;
                self->place_ = place;
                ++self->place_generation_;
            }
            emit self->PlaceRemembered(place.at(5).toReal());
        }
        if (self->remembering_ == 0) {
            self->SwapWhenReaderStill();
        }
    });
}

void TCppWebBrowser::RetiredPageMoved() {
    QWebEnginePage* retired = pages_[retired_];
    const QUrl shown = url();
    if (retired->url() != shown) {
        return;  // another page than the one in front: its places are not this one's
    }
    retired->runJavaScript(QString::fromLatin1(kPlaceScript), [self = this, alive = alive_, retired,
                                                               shown](const QVariant& result) {
        const QVariantList place = result.toList();
        if (!*alive || self->retired_ < 0 || self->pages_[self->retired_] != retired ||
            self->url() != shown || place.size() != 6 || self->place_ == place) {
            return;
        }
        self->placed_url_ = shown;
        self->place_ = place;
        ++self->place_generation_;
        // The page in front goes where the reader went; it says so on its console as a
        // page placed behind would, under a step no answer is awaited for.
        self->page()->runJavaScript(QString::fromLatin1(kPlaceBehindScript) + QLatin1Char('(') +
                                    PlaceLiteral(place) + QStringLiteral(",-1);"));
    });
}

void TCppWebBrowser::UpdateFocus() {
    // Only the view in front takes the focus and has a place in the tab chain.
    QWidget* focused = nullptr;
    for (int i = 0; i < 2; ++i) {
        QWidget* inner = views_[i]->focusProxy();
        if (!inner) {
            continue;
        }
        if (!inner_policy_known_) {
            inner_policy_ = inner->focusPolicy();
            inner_policy_known_ = true;
        }
        if (inner->hasFocus()) {
            focused = inner;
        }
        auto* quick = qobject_cast<QQuickWidget*>(inner);
        if (quick && quick != rendering_[i]) {
            rendering_[i] = quick;
            // The reader's keys, wheel and mouse reach the page through it.
            quick->installEventFilter(this);
            // The view renders on this thread; a render of this browser's own reading back
            // is not news.
            connect(
                quick->quickWindow(), &QQuickWindow::afterRendering, this,
                [this, i] {
                    if (!grabbing_) {
                        QMetaObject::invokeMethod(
                            this, [this, i] { Rendered(i); }, Qt::QueuedConnection);
                    }
                },
                Qt::DirectConnection);
        }
        inner->setFocusPolicy(i == front_ ? inner_policy_ : Qt::NoFocus);
    }
    QWidget* proxy = Front()->focusProxy() ? Front()->focusProxy() : Front();
    if (focusProxy() != proxy) {
        setFocusProxy(proxy);
    }
    if (focused && focused != proxy) {
        proxy->setFocus();
    }
    if (proxy != focus_view_) {
        focus_view_ = proxy;
        emit FocusViewChanged();
    }
}

bool TCppWebBrowser::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Wheel:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            reader_input_.start();
            break;
        case QEvent::MouseMove:
            if (static_cast<QMouseEvent*>(event)->buttons() != Qt::NoButton) {
                reader_input_.start();  // a drag, of the scroll bar or of a selection
            }
            break;
        default:
            break;
    }
    if (event->type() == QEvent::ChildAdded) {
        // The engine makes the new child the view's focus proxy right after adding it.
        QMetaObject::invokeMethod(this, &TCppWebBrowser::UpdateFocus, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}
