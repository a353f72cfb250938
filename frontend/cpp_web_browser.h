// The window's embedded browser: a web view that is sent to an address with Navigate
// and reloads what it shows with Refresh. It shows nothing until the first Navigate.
// A page loaded again under the same address, by Refresh, Navigate or the page's own
// refresh line, comes back where the user was reading it: at the bottom when the user
// was at the bottom, as a terminal follows its output, elsewhere at the same place of
// the same picture or text, wherever the page's growth has moved it. Until the place is
// set, the reloaded page stays covered by the last picture of the view, so its top
// never shows in between.
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantList>
#include <QWebEngineView>

#include <memory>

class QLabel;

class TCppWebBrowser : public QWebEngineView {
    Q_OBJECT

  public:
    explicit TCppWebBrowser(QWidget* parent = nullptr);
    ~TCppWebBrowser() override;

    // Loads `url` anew, also when it is the address already shown.
    void Navigate(const QUrl& url);

    // Loads `url` anew at its top, forgetting where the user was on it.
    void NavigateFromTop(const QUrl& url);

    // Shows `html`, Latin-1 bytes without pictures, from a file of the browser's own in
    // a temporary folder, so that no working directory gets it: its address is none of
    // theirs, and a page reached afterwards starts at the top.
    void ShowHtml(const QByteArray& html);

    // Reloads the page currently shown; does nothing before the first Navigate.
    void Refresh();

  signals:
    // The inner view that takes the keyboard focus for the browser has appeared or been
    // replaced. The web engine adds it to the window's tab chain at a place of its own.
    void FocusViewChanged();
    // The place of a reloaded page has been set (or there was none to set).
    void PlaceRestored();

  protected:
    bool event(QEvent* event) override;

  private:
    void LoadStarted();
    void RememberPlace();
    void RestorePlace(bool loaded);
    void Uncover();

    QPointer<QWidget> focus_view_;
    // Where the user last had the page, and under which address: whether at the bottom,
    // the element at the top of the view (its key and which of the elements with that
    // key it is), how far below the view's top that element started, and the scroll
    // position as a last resort. Not updated while a load is under way, where the new
    // document starts at the top, nor while a loaded page has not yet been brought back
    // there: a page caught short (cut while it was being written) must not make the
    // next, whole one start at the top.
    bool loading_ = false;
    bool restoring_ = false;
    QUrl placed_url_;
    QVariantList place_;
    QLabel* cover_ = nullptr;
    std::unique_ptr<QTemporaryDir> own_pages_;
    // False once this object is being destroyed; the scripts' answers look at it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
