// The window's embedded browser: a page area that is sent to an address with Navigate,
// reloads what it shows with Refresh, and shows nothing until the first Navigate.
// It holds two web views, one over the other: the one in front shows the page, the one
// behind loads the next. A page loaded again under the same address, by Refresh,
// Navigate or the page's own refresh line, is loaded behind, brought to where the user
// was reading it (at the bottom when the user was at the bottom, as a terminal follows
// its output; elsewhere at the same place of the same picture or text, wherever the
// page's growth has moved it), its pictures decoded, uncovered and drawn, and only then
// put in front. So a reload never shows the page's top, nor the page without its
// pictures.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariantList>
#include <QWidget>

#include <memory>

class QImage;
class QStackedLayout;
class QTimer;
class QWebEnginePage;
class QWebEngineView;

class TCppWebBrowser : public QWidget {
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

    // The page in front, the one the user sees: its address (empty before the first
    // page), its title and the web page itself.
    QUrl url() const;
    QString title() const;
    QWebEnginePage* page() const;

  signals:
    // The inner view that takes the keyboard focus for the browser has appeared or been
    // replaced. The web engine adds it to the window's tab chain at a place of its own.
    void FocusViewChanged();
    // A page loaded anew has been put in front, at its place.
    void PageShown();
    // The place of the user on the page in front has been taken anew; `top` is the
    // scroll position it was taken at.
    void PlaceRemembered(qreal top);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    class Page;

    QWebEngineView* Front() const { return views_[front_]; }
    QWebEngineView* Back() const { return views_[1 - front_]; }
    // Starts loading `url` behind the page shown; a load already under way there gives
    // way to it.
    void LoadBehind(const QUrl& url);
    void StartBackLoad();
    void BackLoadFinished(bool loaded);
    // Brings the page behind to its place and has it say when its pictures are decoded
    // and a frame of it is drawn.
    void PlaceBehind();
    // The page behind says it is placed, whether at the place asked and with every
    // picture whole.
    void BehindPlaced(int step, bool reached, bool whole);
    // Puts the page behind in front once the frame its view holds shows it uncovered.
    void SwapWhenDrawn();
    // The page behind is ready to come to the front (drawn, or out of time): it comes
    // once the reader holds still on the page in front, placed again behind first when
    // the reader has moved since it was placed.
    void SwapWhenReaderStill();
    static bool Covered(const QImage& frame);
    void Rendered(int view);
    // Loads the page behind again, a little later, when it is a reload of the page shown
    // caught short or without a picture, a few times at most. False when it is not.
    bool RetryBehind();
    void Swap();
    void RememberPlace();
    // The page behind, just put there by a swap and not yet loaded again, moved: the
    // reader's scroll reached it as it went behind. The page in front follows.
    void RetiredPageMoved();
    void UpdateFocus();

    Page* pages_[2] = {};
    QWebEngineView* views_[2] = {};
    QStackedLayout* stack_ = nullptr;
    int front_ = 0;

    // The load behind: its address, how often it was tried, and the step it belongs to.
    // Every new load and every placing takes a new step; an answer of an earlier one is
    // ignored.
    QUrl pending_url_;
    bool loading_ = false;
    // The page behind holds the load asked for and is being placed; its refresh line
    // came due meanwhile, for this address (empty when not).
    bool placing_ = false;
    QUrl due_url_;
    int attempts_ = 0;
    int step_ = 0;
    int placing_generation_ = 0;
    bool awaiting_drawing_ = false;
    // The page behind waits to come to the front until the reader holds still.
    bool swap_due_ = false;
    QTimer* still_timer_ = nullptr;
    // When the reader last pressed a key, turned the wheel or used the mouse on the page
    // in front, and how many of the page's answers to "where is the reader" are awaited.
    QElapsedTimer reader_input_;
    int remembering_ = 0;
    QElapsedTimer remember_clock_;
    // Which view was in front until the last swap, while it still holds that page; -1
    // once it loads another.
    int retired_ = -1;
    bool grabbing_ = false;
    // The inner views whose renders are followed, one per web view.
    QPointer<QWidget> rendering_[2];

    // Where the user last had the page in front, and under which address: whether at the
    // bottom, the element at the top of the view (its key and which of the elements with
    // that key it is), how far below the view's top that element started, and the scroll
    // position as a last resort. Empty for the top. The generation grows with each
    // change, so that a page placed behind while the user scrolled is placed again.
    QUrl placed_url_;
    QVariantList place_;
    int place_generation_ = 0;

    QPointer<QWidget> focus_view_;
    Qt::FocusPolicy inner_policy_ = Qt::StrongFocus;
    bool inner_policy_known_ = false;
    std::unique_ptr<QTemporaryDir> own_pages_;
    // False once this object is being destroyed; the scripts' answers look at it.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
