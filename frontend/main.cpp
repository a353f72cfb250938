// brilox: the window that sets up, starts, stops and watches the restoration engine.
#include <unistd.h>

#include <QApplication>
#include <QIcon>
#include <QMessageBox>

#include <exception>

#include "Unit1.h"
#include "start_up.h"

namespace {

void ShowFailure(const QString& message) {
    QMessageBox::critical(nullptr, QString::fromUtf8(kApplicationTitle), message);
}

// An exception that escapes an event handler is shown in a box and the window stays
// usable, instead of ending the program.
class Application : public QApplication {
  public:
    using QApplication::QApplication;

    bool notify(QObject* receiver, QEvent* event) override {
        try {
            return QApplication::notify(receiver, event);
        } catch (const std::exception& failure) {
            ShowFailure(QString::fromLocal8Bit(failure.what()));
        } catch (...) {
            ShowFailure(QString());
        }
        return false;
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    DisableBrowserSandboxForRoot(geteuid() == 0);
    Application application(argc, argv);
    SetApplicationIdentity();
    application.setWindowIcon(QIcon(QStringLiteral(":/brilox.png")));
    // Failures from here on are shown in a box, in Spanish once the translation is in.
    try {
        InstallSpanishTranslations(&application);
        TForm1 form;
        form.show();
        application.exec();
    } catch (const std::exception& failure) {
        ShowFailure(QString::fromLocal8Bit(failure.what()));
    } catch (...) {
        ShowFailure(QString());
    }
    return 0;
}
