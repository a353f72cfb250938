// The modal dialogs and desktop hand-offs the window uses. The window talks to them only
// through this interface, so tests can answer the dialogs and watch the messages.
#pragma once

#include <QString>
#include <QUrl>

class QWidget;

// The application's title (UTF-8), the title of its message boxes.
inline constexpr char kApplicationTitle[] = "Brilox Gen\u00e9tico";

class DesktopServices {
  public:
    virtual ~DesktopServices() = default;

    // Shows the open-picture dialog over `parent`. Returns the chosen file's full path,
    // or an empty text when the user cancels.
    virtual QString ExecuteOpenPictureDialog(QWidget* parent) = 0;

    // Shows `text` in a modal message box with one OK button, titled with the
    // application's title.
    virtual void ShowMessage(QWidget* parent, const QString& text) = 0;

    // Opens `url` with the desktop's default handler. Failures are not reported.
    virtual void OpenExternally(const QUrl& url) = 0;
};

// The real dialogs and the desktop's own handlers.
class QtDesktopServices : public DesktopServices {
  public:
    QString ExecuteOpenPictureDialog(QWidget* parent) override;
    void ShowMessage(QWidget* parent, const QString& text) override;
    void OpenExternally(const QUrl& url) override;
};
