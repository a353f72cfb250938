// The window's embedded browser: a web view that is sent to an address with Navigate
// and reloads what it shows with Refresh. It shows nothing until the first Navigate.
#pragma once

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
    QPointer<QWidget> focus_view_;
};
