#include "cpp_web_browser.h"

TCppWebBrowser::TCppWebBrowser(QWidget* parent) : QWebEngineView(parent) {}

void TCppWebBrowser::Navigate(const QUrl& url) {
    load(url);
}

void TCppWebBrowser::Refresh() {
    if (!url().isEmpty()) {
        reload();
    }
}
