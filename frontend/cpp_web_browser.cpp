#include "cpp_web_browser.h"

#include <QEvent>

TCppWebBrowser::TCppWebBrowser(QWidget* parent) : QWebEngineView(parent) {}

void TCppWebBrowser::Navigate(const QUrl& url) {
    load(url);
}

void TCppWebBrowser::Refresh() {
    if (!url().isEmpty()) {
        reload();
    }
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
