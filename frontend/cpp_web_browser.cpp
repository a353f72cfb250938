#include "cpp_web_browser.h"

#include <QEvent>
#include <QWebEnginePage>

TCppWebBrowser::TCppWebBrowser(QWidget* parent) : QWebEngineView(parent) {
    connect(this, &QWebEngineView::loadStarted, this, [this] { loading_ = true; });
    connect(this, &QWebEngineView::loadFinished, this, &TCppWebBrowser::RestoreScrollPosition);
    connect(page(), &QWebEnginePage::scrollPositionChanged, this,
            &TCppWebBrowser::RememberScrollPosition);
}

void TCppWebBrowser::Navigate(const QUrl& url) {
    load(url);
}

void TCppWebBrowser::Refresh() {
    if (!url().isEmpty()) {
        reload();
    }
}

void TCppWebBrowser::RememberScrollPosition(const QPointF& position) {
    if (!loading_ && !restoring_) {
        scrolled_url_ = url();
        scroll_position_ = position;
    }
}

void TCppWebBrowser::RestoreScrollPosition(bool loaded) {
    loading_ = false;
    if (!loaded) {
        return;
    }
    if (url() != scrolled_url_) {
        // Another page starts at the top, and is remembered from there.
        scrolled_url_ = url();
        scroll_position_ = QPointF();
        restoring_ = false;
        return;
    }
    if (scroll_position_.isNull()) {
        return;
    }
    // The page's own answer says where it got to; a page shorter than the place stops
    // before it, and the place is kept for the next load.
    restoring_ = true;
    const QPointF target = scroll_position_;
    page()->runJavaScript(
        QStringLiteral("window.scrollTo(%1, %2); [window.scrollX, window.scrollY];")
            .arg(target.x())
            .arg(target.y()),
        [self = QPointer<TCppWebBrowser>(this), target](const QVariant& result) {
            const QVariantList place = result.toList();
            if (!self || place.size() != 2) {
                return;
            }
            const QPointF reached(place.at(0).toReal(), place.at(1).toReal());
            if ((reached - target).manhattanLength() < 1.0) {
                self->restoring_ = false;
            }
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
