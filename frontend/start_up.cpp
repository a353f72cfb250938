// What the program settles around its application object; see start_up.h.
#include "start_up.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

namespace {

// Loads one catalogue of Qt's translations directory; the application owns it.
bool InstallTranslation(QCoreApplication* application, const QString& catalogue) {
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(QLocale::Spanish), catalogue, QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        return false;
    }
    translator->setParent(application);
    return QCoreApplication::installTranslator(translator.release());
}

}  // namespace

void DisableBrowserSandboxForRoot(bool as_root) {
    // The variable, unlike a command-line switch, reaches the browser whatever the Qt
    // version's rules for passing arguments on.
    if (as_root) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
}

bool InstallSpanishTranslations(QCoreApplication* application) {
    // The default locale also sets the language of the browser's own pages and of the
    // dates in the open dialog.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    const bool base = InstallTranslation(application, QStringLiteral("qtbase"));
    InstallTranslation(application, QStringLiteral("qtwebengine"));
    return base;
}

void SetApplicationIdentity() {
    QCoreApplication::setApplicationName(QStringLiteral("brilox"));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
}
