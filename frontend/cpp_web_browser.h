// The window's embedded browser: a web view that is sent to an address with Navigate
// and reloads what it shows with Refresh. It shows nothing until the first Navigate.
// A page loaded again under the same address, by Refresh, Navigate or the page's own
// refresh line, comes back scrolled where the user left it.
#pragma once

#include <QPointF>
#include <QPointer>
#include <QUrl>
#include <QWebEngineView>

class TCppWebBrowser : public QWebEngineView {
    Q_OBJECT

  public:
    explicit TCppWebBrowser(QWidget* parent = nullptr);

    // Loads `url` anew, also when it is the address already shown.
    void Navigate(const QUrl& url);

    // Reloads the page currently shown; does nothing before the first Navigate.
    void Refresh();

  signals:
    // The inner view that takes the keyboard focus for the browser has appeared or been
    // replaced. The web engine adds it to the window's tab chain at a place of its own.
    void FocusViewChanged();

  protected:
    bool event(QEvent* event) override;

  private:
    void RememberScrollPosition(const QPointF& position);
    void RestoreScrollPosition(bool loaded);

    QPointer<QWidget> focus_view_;
    // Where the user last had the page, and under which address. Not updated while a
    // load is under way, where the new document starts at the top, nor while a loaded
    // page has not yet been brought back there: a page caught short (cut while it was
    // being written) must not make the next, whole one start at the top.
    bool loading_ = false;
    bool restoring_ = false;
    QUrl scrolled_url_;
    QPointF scroll_position_;
};
