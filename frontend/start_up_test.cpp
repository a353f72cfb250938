// Tests of the program's start-up under a virtual X server: Spanish dialogs, the
// sandbox as root, the desktop entry's name, and xdg-open's failure said.
#include "start_up.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QScopeGuard>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>

#include "desktop_services.h"

namespace {

// The title and every button's, label's and column heading's text in `dialog`, without
// the marks of keyboard shortcuts.
QStringList ShownTexts(const QWidget* dialog) {
    QStringList texts{dialog->windowTitle()};
    for (const QHeaderView* header : dialog->findChildren<QHeaderView*>()) {
        // A header without a model has no headings to read, so its loop ends at once.
        for (int section = 0; header->model() && section < header->count(); ++section) {
            texts.append(header->model()->headerData(section, header->orientation()).toString());
        }
    }
    for (const QAbstractButton* button : dialog->findChildren<QAbstractButton*>()) {
        // isVisibleTo leaves out the buttons the dialog keeps hidden, whose texts no user sees.
        if (button->isVisibleTo(dialog) && !button->text().isEmpty()) {
            // text() returns a copy, so removing the "&" doesn't alter the button itself.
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
    // `show` blocks in the modal dialog's own event loop, so the reading has to happen from a
    // timer that fires inside that loop. The timer is started before `show` is called; started
    // after it, nothing would ever close the dialog.
    QStringList texts;
    QTimer reader;
    QObject::connect(&reader, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        // Until the dialog is up, a tick finds no active modal widget and does nothing; the next
        // one tries again 20 ms later.
        if (dialog && dialog->isVisible()) {
            reader.stop();
            texts = ShownTexts(dialog);
            // Rejecting the dialog ends its event loop, which lets `show` return to the line after
            // it.
            dialog->reject();
        }
    });
    reader.start(20);
    show();
    return texts;
}

}  // namespace

// Drives the real QtDesktopServices and reads the dialogs it opens through timers, since a modal
// dialog holds up the test that opened it. The Spanish texts are installed once for the
// application, and the dialog tests depend on that.
class StartUpTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this slot once before all others, so the translators are in place before the
    // first dialog is built.
    void initTestCase() {
        // The test runs in whatever language its machine has, as the program may.
        QVERIFY(InstallSpanishTranslations(qApp));
    }

    // The English column lists texts that must be absent: a dialog that is only partly translated
    // would pass the Spanish column's check on the parts it has, but fail this one.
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
                // A failed QCOMPARE returns from this lambda only, but Qt Test still records the
                // failure for the test. The helper rejects the dialog, so the path that comes back
                // must be empty.
                QCOMPARE(services.ExecuteOpenPictureDialog(&parent, QString()), QString());
            }
        });
        for (const QString& text : spanish) {
            // The message names the missing text, since the loop checks several in a row.
            QVERIFY2(shown.contains(text), qPrintable(text));
        }
        for (const QString& text : english) {
            QVERIFY2(!shown.contains(text), qPrintable(text));
        }
    }

    // The open dialog's list of files: every column wide enough for its heading and its
    // entries at the dialog's first size, and a folder's type and the dates in Spanish.
    void TheOpenDialogShowsItsColumnsWholeInSpanish() {
        QTemporaryDir dir;
        // One folder and one file make two rows, the number the reader below waits for.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("fotos de diciembre")));
        QFile picture(dir.filePath(QStringLiteral("gato.jpg")));
        QVERIFY(picture.open(QIODevice::WriteOnly));
        picture.close();
        const QString saved = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir.path()));
        // Declared after `dir` and so run before it: the process leaves the temporary folder
        // before that folder is deleted, also when a check returns early.
        const auto restore = qScopeGuard([&saved] { QDir::setCurrent(saved); });

        QtDesktopServices services;
        QWidget parent;
        parent.show();
        // The reader fills these three while ExecuteOpenPictureDialog is blocking; they are
        // checked after it has returned.
        QStringList folder_row;
        QList<int> room;
        QList<int> needed;
        QTimer reader;
        int ticks = 0;
        QObject::connect(&reader, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            auto* files = dialog ? dialog->findChild<QTreeView*>() : nullptr;
            // The dialog opens where the last one was left; this test's folder is shown.
            auto* chooser = qobject_cast<QFileDialog*>(dialog);
            if (chooser && chooser->directory() != QDir(dir.path())) {
                // The file list loads the new folder in the background, so this tick ends here and
                // a later one does the reading.
                chooser->setDirectory(dir.path());
                return;
            }
            // Fewer than two rows means the folder is still being listed. Measuring now would miss
            // entries that make a column wider.
            if (!files || !dialog->isVisible() ||
                files->model()->rowCount(files->rootIndex()) < 2) {
                return;
            }
            reader.stop();
            for (int row = 0; row < files->model()->rowCount(files->rootIndex()); ++row) {
                // Rows are found by name, as their order depends on how the dialog sorts.
                const QModelIndex name = files->model()->index(row, 0, files->rootIndex());
                if (name.data().toString() == QLatin1String("fotos de diciembre")) {
                    // The columns are name, size, type and date of change; the checks below use
                    // the type at 2 and the date at 3.
                    for (int column = 0; column < 4; ++column) {
                        folder_row.append(name.siblingAtColumn(column).data().toString());
                    }
                }
            }
            QHeaderView* header = files->header();
            for (int column = 0; column < header->count(); ++column) {
                // `room` takes the width a column has, `needed` the larger of what its entries and
                // its heading ask for. The cast is there because QTreeView makes sizeHintForColumn
                // protected, while it is public in QAbstractItemView.
                room.append(header->sectionSize(column));
                needed.append(
                    std::max(static_cast<QAbstractItemView*>(files)->sizeHintForColumn(column),
                             header->sectionSizeHint(column)));
            }
            // Closes the dialog only after everything was copied out, as the view and its model go
            // with it.
            dialog->reject();
        });
        reader.start(20);
        // Blocks until the reader rejects the dialog; a rejected dialog gives an empty path.
        QCOMPARE(services.ExecuteOpenPictureDialog(&parent, QString()), QString());
        // Must come before the two at() calls below: if the folder's row was not found, the list
        // is empty and those indexes would be out of range.
        QCOMPARE(folder_row.size(), 4);
        QCOMPARE(folder_row.at(2), QStringLiteral("Carpeta"));
        // The expected date is built from the folder's own time with the locale named outright, so
        // it doesn't depend on the machine's language.
        const QDateTime modified = QFileInfo(dir.filePath("fotos de diciembre")).lastModified();
        QCOMPARE(
            folder_row.at(3),
            QLocale(QLocale::Spanish, QLocale::Spain).toString(modified, QLocale::ShortFormat));
        for (qsizetype column = 0; column < room.size(); ++column) {
            // Equal widths pass: a column needs no spare room. On failure the message gives the
            // column and both widths.
            QVERIFY2(room.at(column) >= needed.at(column),
                     qPrintable(QStringLiteral("column %1: %2 px for %3")
                                    .arg(column)
                                    .arg(room.at(column))
                                    .arg(needed.at(column))));
        }
    }

    // xdg-open with no browser to hand the page to: its failure and what it said come in
    // a warning box.
    void ExplorarsFailureIsShown() {
        QTemporaryDir empty;
        // No desktop, no handler of pages in the user's or the system's settings, and a
        // browser variable that names nothing: xdg-open has nowhere to go.
        const QList<QByteArray> names = {
            "XDG_DATA_DIRS", "XDG_DATA_HOME",       "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS",
            "BROWSER",       "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION"};
        // Holds the old values in the same order as `names`, so that index i belongs to the same
        // variable in both lists.
        QList<QByteArray> saved;
        for (const QByteArray& name : names) {
            saved.append(qgetenv(name.constData()));
            qunsetenv(name.constData());
        }
        const auto restore = qScopeGuard([&] {
            for (qsizetype i = 0; i < names.size(); ++i) {
                if (!saved.at(i).isEmpty()) {
                    qputenv(names.at(i).constData(), saved.at(i));
                }
            }
        });
        // These are pointed at an empty folder because leaving them unset would not be enough: the
        // XDG rules then fall back to standard places such as ~/.config and /usr/share, where
        // handlers may be registered.
        for (const char* name :
             {"XDG_DATA_DIRS", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
            qputenv(name, QFile::encodeName(empty.path()));
        }
        // No file of this name is created in the folder, so the variable leads to no program.
        qputenv("BROWSER", QFile::encodeName(empty.filePath(QStringLiteral("ninguno"))));
        QtDesktopServices services;
        QWidget parent;
        parent.show();
        QString shown;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QTimer reader;
        // The warning can only appear once xdg-open has ended, so the timer keeps looking until a
        // visible message box is there, notes its text and icon, and closes it.
        QObject::connect(&reader, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box && box->isVisible()) {
                reader.stop();
                shown = box->text();
                icon = box->icon();
                box->accept();
            }
        });
        reader.start(20);
        services.OpenExternally(&parent,
                                QUrl::fromLocalFile(empty.filePath(QStringLiteral("vista.htm"))));
        // Keeps the event loop running while it waits, which the timer needs in order to fire. The
        // limit is 60 seconds, but the wait ends as soon as a text has been read.
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 60000);
        // Only the start is compared: the exit status and what xdg-open said come after it and
        // vary.
        QVERIFY2(shown.startsWith(QStringLiteral("No es posible abrir la p\u00e1gina en el "
                                                 "navegador del escritorio (xdg-open termin\u00f3 "
                                                 "con el estado ")),
                 qPrintable(shown));
        QCOMPARE(icon, QMessageBox::Warning);
    }

    // The flag is passed in instead of being taken from the process, so both cases run whichever
    // user runs the tests.
    void TheBrowserSandboxIsOffOnlyForRoot_data() {
        QTest::addColumn<bool>("as_root");
        QTest::newRow("root") << true;
        QTest::newRow("another user") << false;
    }

    void TheBrowserSandboxIsOffOnlyForRoot() {
        QFETCH(bool, as_root);
        const QByteArray saved = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
        // Removed first, so that a value found after the call can only come from the call. qgetenv
        // gives an empty array for an unset variable, which is what the other user's row expects.
        qunsetenv("QTWEBENGINE_DISABLE_SANDBOX");
        DisableBrowserSandboxForRoot(as_root);
        QCOMPARE(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), as_root ? QByteArray("1") : QByteArray());
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", saved);
    }

    // Ties the program to its desktop entry: the name set on the application has to lead to an
    // existing file, and that file's title and window class have to match the program's constants.
    // Renaming any one of them alone fails here.
    void DesktopsFindTheProgramsEntry() {
        SetApplicationIdentity();
        QCOMPARE(QGuiApplication::desktopFileName(), QStringLiteral("brilox"));
        // A desktop entry has [group] headers and key=value lines, so QSettings can read it as an
        // INI file, with keys written as "group/key".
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

// Creates a full QApplication, which these tests need for their widgets, so a display has to be
// there, real or virtual.
QTEST_MAIN(StartUpTest)
#include "start_up_test.moc"
