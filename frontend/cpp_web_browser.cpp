#include "cpp_web_browser.h"

#include <QEvent>
#include <QLabel>
#include <QSaveFile>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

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

// Brings the page back to a place as kPlaceScript gave it (passed as `place`); answers
// with where the page got to and where it meant to go.
constexpr char kRestoreScript[] = R"(
(function (place) {
  var root = document.documentElement;
  var x = place[4], y = place[5];
  if (place[0]) {
    y = root.scrollHeight;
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
  if (place[0]) y = Math.max(0, root.scrollHeight - window.innerHeight);
  window.scrollTo(x, y);
  return [window.scrollX, window.scrollY, x, y];
})
)";

}  // namespace

TCppWebBrowser::TCppWebBrowser(QWidget* parent) : QWebEngineView(parent) {
    // The web engine's own return to the old place of a page loaded again would come at
    // a moment of its choosing, after this browser's: every place is set here alone.
    QWebEngineScript manual_places;
    manual_places.setName(QStringLiteral("brilox-places"));
    manual_places.setInjectionPoint(QWebEngineScript::DocumentCreation);
    manual_places.setWorldId(QWebEngineScript::MainWorld);
    manual_places.setSourceCode(QStringLiteral("history.scrollRestoration = 'manual';"));
    page()->scripts().insert(manual_places);
    connect(this, &QWebEngineView::loadStarted, this, &TCppWebBrowser::LoadStarted);
    connect(this, &QWebEngineView::loadFinished, this, &TCppWebBrowser::RestorePlace);
    connect(page(), &QWebEnginePage::scrollPositionChanged, this, &TCppWebBrowser::RememberPlace);
    // The page grows under a reader at its bottom without any scrolling.
    connect(page(), &QWebEnginePage::contentsSizeChanged, this, &TCppWebBrowser::RememberPlace);
}

// The page is destroyed after this object's own part, and answers the scripts still
// pending then with nothing: neither its signals nor those answers may reach this part.
TCppWebBrowser::~TCppWebBrowser() {
    *alive_ = false;
    disconnect(page(), nullptr, this, nullptr);
}

void TCppWebBrowser::Navigate(const QUrl& url) {
    load(url);
}

void TCppWebBrowser::NavigateFromTop(const QUrl& url) {
    // The top as the place: the web engine itself would bring a page loaded again under
    // its address back to where it was.
    placed_url_ = url;
    place_ = {false, QString(), 0, 0, 0, 0};
    load(url);
}

void TCppWebBrowser::ShowHtml(const QByteArray& html) {
    // From a file of the browser's own, outside every working directory.
    if (!own_pages_) {
        own_pages_ = std::make_unique<QTemporaryDir>();
    }
    QSaveFile file(own_pages_->filePath(QStringLiteral("vista.htm")));
    if (own_pages_->isValid() && file.open(QIODevice::WriteOnly) &&
        file.write(html) == html.size() && file.commit()) {
        load(QUrl::fromLocalFile(file.fileName()));
    }
}

void TCppWebBrowser::Refresh() {
    if (!url().isEmpty()) {
        reload();
    }
}

void TCppWebBrowser::LoadStarted() {
    loading_ = true;
    // A reload of the page being read: the old picture stays in front until the new page
    // is at its place. Only for a place below the top, where the top would show first.
    const bool same_page = !url().isEmpty() && url() == placed_url_;
    const bool below_top =
        place_.size() == 6 && (place_.at(0).toBool() || place_.at(5).toReal() > 0);
    if (same_page && below_top && !cover_ && isVisible() && width() > 0 && height() > 0) {
        cover_ = new QLabel(this);
        cover_->setPixmap(grab());
        cover_->setGeometry(rect());
        cover_->show();
        cover_->raise();
        // Never longer than a few seconds, whatever the page does.
        QTimer::singleShot(5000, cover_, [this] { Uncover(); });
    }
}

void TCppWebBrowser::Uncover() {
    if (cover_) {
        cover_->deleteLater();
        cover_ = nullptr;
    }
}

void TCppWebBrowser::RememberPlace() {
    if (loading_ || restoring_ || url().isEmpty()) {
        return;
    }
    const QUrl shown = url();
    page()->runJavaScript(QString::fromLatin1(kPlaceScript),
                          [self = this, alive = alive_, shown](const QVariant& result) {
                              const QVariantList place = result.toList();
                              if (!*alive || self->loading_ || self->restoring_ ||
                                  self->url() != shown || place.size() != 6) {
                                  return;
                              }
                              self->placed_url_ = shown;
                              self->place_ = place;
                          });
}

void TCppWebBrowser::RestorePlace(bool loaded) {
    loading_ = false;
    if (!loaded) {
        Uncover();
        return;
    }
    if (url() != placed_url_ || place_.size() != 6) {
        // Another page starts at the top, and is remembered from there.
        placed_url_ = url();
        place_.clear();
        restoring_ = false;
        Uncover();
        emit PlaceRestored();
        return;
    }
    // The page's own answer says where it got to; a page shorter than the place stops
    // before it, and the place is kept for the next load.
    restoring_ = true;
    QStringList items;
    for (const QVariant& item : place_) {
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
    page()->runJavaScript(
        QString::fromLatin1(kRestoreScript) + QLatin1Char('(') + QLatin1Char('[') +
            items.join(QLatin1Char(',')) + QStringLiteral("]);"),
        [self = QPointer<TCppWebBrowser>(this), alive = alive_](const QVariant& result) {
            if (!*alive) {
                return;
            }
            const QVariantList answer = result.toList();
            // Reached where it meant to go: the page was whole. A cut page keeps the old
            // place for the next load.
            if (answer.size() == 4 && qAbs(answer.at(1).toReal() - answer.at(3).toReal()) < 1.0 &&
                qAbs(answer.at(0).toReal() - answer.at(2).toReal()) < 1.0) {
                self->restoring_ = false;
            }
            // The paint of the place comes with the next frame; the cover goes after it.
            QTimer::singleShot(50, self.data(), [self] {
                if (self) {
                    self->Uncover();
                    emit self->PlaceRestored();
                }
            });
        });
}

bool TCppWebBrowser::event(QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        // The engine makes the new child the focus proxy right after adding it.
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (focusProxy() != focus_view_) {
                    focus_view_ = focusProxy();
                    emit FocusViewChanged();
                }
            },
            Qt::QueuedConnection);
    }
    return QWebEngineView::event(event);
}
