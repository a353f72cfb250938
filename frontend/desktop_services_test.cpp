// Tests of the real open dialog under a virtual X server: where it opens and which files
// it shows at first.
#include "desktop_services.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include "start_up.h"

class DesktopServicesTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { QVERIFY(InstallSpanishTranslations(qApp)); }

    // Every picture the engine reads, in names of any case, and nothing else; in the
    // folder it is given, whatever the current directory.
    void TheOpenDialogShowsThePicturesOfTheLastFolder() {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("Mis fotos"));
        QVERIFY(QDir().mkpath(folder));
        const QStringList pictures = {"a.jpg", "b.JPEG", "c.Png", "d.pgm",
                                      "e.PBM", "f.ppm",  "g.tif", "h.TIFF"};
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
            dialog->reject();
        });
        reader.start(20);
        QCOMPARE(services.ExecuteOpenPictureDialog(&parent, folder), QString());
        QCOMPARE(opened_in, QDir(folder).absolutePath());
        QCOMPARE(filter, OpenPictureFilters().constFirst());
        shown.sort();
        QCOMPARE(shown, pictures);
    }
};

QTEST_MAIN(DesktopServicesTest)
#include "desktop_services_test.moc"
