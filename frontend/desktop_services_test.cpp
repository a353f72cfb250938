// Tests of the real open dialog under a virtual X server: where it opens and which files
// it shows at first.
#include "desktop_services.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QTreeView>

#include "start_up.h"

// Drives the real dialogs while they block. Each test starts a 20 ms timer and then calls a method
// that sits in exec(), whose own event loop keeps the timer firing. The timer's lambda finds the
// dialog as the active modal widget, returns until it is ready, then stops the timer, copies what
// is shown into the test's locals and closes the dialog. The checks come after the call returns,
// because a failed QCOMPARE inside the lambda would leave only the lambda.
class DesktopServicesTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this once before the tests, and a failure here skips them all. The translations
    // must be in place before a dialog is built, since its texts are set then.
    void initTestCase() { QVERIFY(InstallSpanishTranslations(qApp)); }

    // Every picture the engine reads, in names of any case, and nothing else; in the
    // folder it is given, whatever the current directory.
    void TheOpenDialogShowsThePicturesOfTheLastFolder() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Mis fotos"));
        QVERIFY(QDir().mkpath(folder));
        // One name for each of the eight patterns of the first filter, some in capitals or mixed
        // case. They stand in sorted order, which the comparison at the end relies on.
        const QStringList pictures = {"a.jpg", "b.JPEG", "c.Png", "d.pgm",
                                      "e.PBM", "f.ppm",  "g.tif", "h.TIFF"};
        // notas.jpg.txt holds .jpg but does not end in it, so a pattern that matched only part of
        // a name would let it in.
        const QStringList others = {"logfile.txt", "vista.htm", "notas.jpg.txt"};
        for (const QString& name : pictures + others) {
            QFile file(folder + QLatin1Char('/') + name);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }

        QtDesktopServices services;
        QWidget parent;
        parent.show();
        QString opened_in;
        QString filter;
        QStringList shown;
        QTimer reader;
        QObject::connect(&reader, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* files = dialog ? dialog->findChild<QAbstractItemView*>("listView") : nullptr;
            // The file model reads the folder in a thread of its own, so early ticks may find no
            // dialog or fewer than eight rows. Such a tick just returns, and the next one looks
            // again.
            if (!files || !dialog->isVisible() ||
                files->model()->rowCount(files->rootIndex()) < pictures.size()) {
                return;
            }
            reader.stop();
            opened_in = dialog->directory().absolutePath();
            filter = dialog->selectedNameFilter();
            for (int row = 0; row < files->model()->rowCount(files->rootIndex()); ++row) {
                shown.append(files->model()->index(row, 0, files->rootIndex()).data().toString());
            }
            // Rejecting makes exec() return something other than Accepted, so the call below gives
            // back an empty text, as when the user cancels.
            dialog->reject();
        });
        reader.start(20);
        QCOMPARE(services.ExecuteOpenPictureDialog(&parent, folder), QString());
        QCOMPARE(opened_in, QDir(folder).absolutePath());
        QCOMPARE(filter, OpenPictureFilters().constFirst());
        // The order of the rows in the dialog is not under test, only which names appear.
        shown.sort();
        QCOMPARE(shown, pictures);
    }

    // The folder dialog of "Carpeta de resultados" speaks Spanish throughout, its labels,
    // buttons, column titles and the type of every folder, and shows its columns whole.
    void TheFolderDialogIsSpanishWithItsColumnsWhole() {
        QTemporaryDir dir;
        for (const char* name : {"Mis fotos", "gato-resultados", "una carpeta de nombre largo"}) {
            QVERIFY(QDir(dir.path()).mkpath(QLatin1String(name)));
        }
        QtDesktopServices services;
        QWidget parent;
        parent.show();
        QStringList texts;
        QStringList cut;
        QString title;
        QString screenshot;
        // The columns of `files` whose title or an entry is wider than the column.
        const auto cut_columns = [](QTreeView* files) {
            QStringList cut;
            QAbstractItemModel* model = files->model();
            // Starts at 1 because the name column takes whatever width is left and may shorten its
            // entries.
            for (int column = 1; column < model->columnCount(files->rootIndex()); ++column) {
                const QString title = model->headerData(column, Qt::Horizontal).toString();
                // The title is measured in the header's font and the entries in the view's, as the
                // two may differ.
                int widest = files->header()->fontMetrics().horizontalAdvance(title);
                for (int row = 0; row < model->rowCount(files->rootIndex()); ++row) {
                    widest = std::max(
                        widest,
                        files->fontMetrics().horizontalAdvance(
                            model->index(row, column, files->rootIndex()).data().toString()));
                }
                // The style's margins, three pixels on each side of a text.
                if (files->header()->sectionSize(column) < widest + 6) {
                    // With a widest text of 80 pixels a column needs 86, so one of 85 is listed as
                    // its title followed by "(85 of 86)".
                    cut.append(QStringLiteral("%1 (%2 of %3)")
                                   .arg(title)
                                   .arg(files->header()->sectionSize(column))
                                   .arg(widest + 6));
                }
            }
            return cut;
        };
        QElapsedTimer waited;
        waited.start();
        QTimer reader;
        QObject::connect(&reader, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            auto* files = dialog ? dialog->findChild<QTreeView*>("treeView") : nullptr;
            // The columns are fitted when the model reports the folder loaded, which can come
            // after its rows appear. A column still cut is therefore waited for, but only for ten
            // seconds; after that it is recorded and the test fails with its widths instead of
            // waiting on. The time limit does not lift the other conditions.
            if (!files || !dialog->isVisible() || !files->isVisible() ||
                files->model()->rowCount(files->rootIndex()) < 3 ||
                (!cut_columns(files).isEmpty() && waited.elapsed() < 10000)) {
                return;  // the folder is not read yet, nor its columns fitted
            }
            reader.stop();
            cut = cut_columns(files);
            title = dialog->windowTitle();
            for (const QWidget* widget : dialog->findChildren<QWidget*>()) {
                if (!widget->isVisible()) {
                    continue;
                }
                if (auto* label = qobject_cast<const QLabel*>(widget)) {
                    texts.append(label->text());
                } else if (auto* button = qobject_cast<const QAbstractButton*>(widget)) {
                    texts.append(button->text());
                    // A button that shows only an icon has its words in the tooltip.
                    texts.append(button->toolTip());
                }
            }
            QAbstractItemModel* model = files->model();
            for (int column = 0; column < model->columnCount(files->rootIndex()); ++column) {
                texts.append(model->headerData(column, Qt::Horizontal).toString());
            }
            for (int row = 0; row < model->rowCount(files->rootIndex()); ++row) {
                // Column 2 is the type, which the dialog's proxy model turns into "Carpeta" for a
                // folder.
                texts.append(model->index(row, 2, files->rootIndex()).data().toString());
            }
            screenshot = QDir::temp().filePath(QStringLiteral("brilox-carpeta.png"));
            dialog->grab().save(screenshot);
            dialog->reject();
        });
        reader.start(20);
        QCOMPARE(services.ExecuteFolderDialog(&parent, dir.path()), QString());
        qInfo("the dialog as it was shown: %s", qPrintable(screenshot));
        QCOMPARE(title, QStringLiteral("Carpeta de resultados"));
        // Matches a whole text, not a part of one. It also proves that texts were gathered: the
        // loops below would pass on an empty list.
        QVERIFY(texts.contains(QStringLiteral("Carpeta")));
        const QStringList english_words = {
            "Folder", "Directory",     "Look in",       "Name",
            "Size",   "Type",          "Date Modified", "Choose",
            "Cancel", "Files of type", "Back",          "Forward",
            "Parent", "Detail View",   "List View",     "Create New Folder"};
        for (const QString& english : english_words) {
            for (const QString& text : texts) {
                // Whole words in exact case: "Name" is found in "Name:" but not in "Filename".
                const QRegularExpression word(QStringLiteral("\\b%1\\b").arg(english));
                QVERIFY2(!word.match(text).hasMatch(), qPrintable(text));
            }
        }
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral(", "))));
    }

    // The help shows in a dialog of its own, and its Spanish "Cerrar" closes it.
    void TheHelpClosesBackToTheWindow() {
        QtDesktopServices services;
        QWidget parent;
        parent.show();
        QString shown;
        QString close;
        QTimer reader;
        QObject::connect(&reader, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            auto* text = dialog ? dialog->findChild<QTextBrowser*>("HelpText") : nullptr;
            auto* buttons = dialog ? dialog->findChild<QDialogButtonBox*>() : nullptr;
            if (!text || !buttons || !dialog->isVisible()) {
                return;
            }
            reader.stop();
            shown = text->toPlainText();
            // The button is found by its standard role, so its text stays free to be checked.
            QPushButton* button = buttons->button(QDialogButtonBox::Close);
            close = button->text();
            // A real click tests the path from the button box's rejected signal to the dialog's
            // reject, which ends exec().
            QTest::mouseClick(button, Qt::LeftButton);
        });
        reader.start(20);
        services.ShowHelp(&parent, QStringLiteral("<p>Ayuda de <b>prueba</b></p>"));
        QCOMPARE(shown, QStringLiteral("Ayuda de prueba"));
        // Drops the mark of the keyboard shortcut, so "&Cerrar" compares as "Cerrar".
        QCOMPARE(close.remove(QLatin1Char('&')), QStringLiteral("Cerrar"));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included after it
// because the Q_OBJECT class is declared in a source file.
QTEST_MAIN(DesktopServicesTest)
#include "desktop_services_test.moc"
