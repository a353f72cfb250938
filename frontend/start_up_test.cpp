#include "start_up.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <functional>

#include "desktop_services.h"

namespace {

// The title and every button's, label's and column heading's text in `dialog`, without
// the marks of keyboard shortcuts.
QStringList ShownTexts(const QWidget* dialog) {
    QStringList texts{dialog->windowTitle()};
    for (const QHeaderView* header : dialog->findChildren<QHeaderView*>()) {
        for (int section = 0; header->model() && section < header->count(); ++section) {
            texts.append(header->model()->headerData(section, header->orientation()).toString());
        }
    }
    for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        if (button->isVisibleTo(dialog) && !button->text().isEmpty()) {
            texts.append(button->text().remove(QLatin1Char('&')));
        }
    }
    for (const QLabel* label : dialog->findChildren<QLabel*>()) {
        if (label->isVisibleTo(dialog) && !label->text().isEmpty()) {
            texts.append(label->text().remove(QLatin1Char('&')));
        }
    }
    return texts;
}

// Runs `show`, which opens a modal dialog, and returns what that dialog showed. The
// dialog is closed as soon as it has been read.
QStringList TextsOfModalDialog(const std::function<void()>& show) {
    QStringList texts;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            reader.stop();
            texts = ShownTexts(dialog);
            dialog->reject();
        }
    });
    reader.start(20);
    show();
    return texts;
}

}  // namespace

class StartUpTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() {
        // The test runs in whatever language its machine has, as the program may.
        QVERIFY(InstallSpanishTranslations(qApp));
    }

    void StandardDialogsSpeakSpanish_data() {
        QTest::addColumn<QString>("dialog");
        QTest::addColumn<QStringList>("spanish");
        QTest::addColumn<QStringList>("english");
        QTest::newRow("message box") << "message" << QStringList{"Aceptar"} << QStringList{"OK"};
        QTest::newRow("open dialog")
            << "open" << QStringList{"Abrir",  "Cancelar",           "Ver en:",
                                     "Nombre", "Nombre de fichero:", "Ficheros de tipo:"}
            << QStringList{"Open", "Cancel", "Look in:", "Name", "File name:", "Files of type:"};
    }

    void StandardDialogsSpeakSpanish() {
        QFETCH(QString, dialog);
        QFETCH(QStringList, spanish);
        QFETCH(QStringList, english);
        QtDesktopServices services;
        QWidget parent;
        parent.show();
        const QStringList shown = TextsOfModalDialog([&] {
            if (dialog == QLatin1String("message")) {
                services.ShowMessage(&parent, QStringLiteral("No es posible cargar el archivo"),
                                     MessageKind::kWarning);
            } else {
                QCOMPARE(services.ExecuteOpenPictureDialog(&parent), QString());
            }
        });
        for (const QString& text : spanish) {
            QVERIFY2(shown.contains(text), qPrintable(text));
        }
        for (const QString& text : english) {
            QVERIFY2(!shown.contains(text), qPrintable(text));
        }
    }

    void TheBrowserSandboxIsOffOnlyForRoot_data() {
        QTest::addColumn<bool>("as_root");
        QTest::newRow("root") << true;
        QTest::newRow("another user") << false;
    }

    void TheBrowserSandboxIsOffOnlyForRoot() {
        QFETCH(bool, as_root);
        const QByteArray saved = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        DisableBrowserSandboxForRoot(as_root);
        QCOMPARE(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), as_root ? QByteArray("1") : QByteArray());
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", saved);
    }

    void DesktopsFindTheProgramsEntry() {
        SetApplicationIdentity();
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("brilox"));
        QSettings entry(QStringLiteral(BRILOX_DESKTOP_ENTRY_DIR "/") +
                            QGuiApplication::desktopFileName() + QStringLiteral(".desktop"),
                        QSettings::IniFormat);
        QCOMPARE(entry.value(QStringLiteral("Desktop Entry/Name")).toString(),
                 QString::fromUtf8(kApplicationTitle));
        // On X11 the window's class, the program's name, leads task bars to the entry.
        QCOMPARE(entry.value(QStringLiteral("Desktop Entry/StartupWMClass")).toString(),
                 QString::fromLatin1(kDesktopFileName));
    }
};

QTEST_MAIN(StartUpTest)
#include "start_up_test.moc"
