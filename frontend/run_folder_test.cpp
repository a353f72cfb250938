// Where a run of the window may go, without a display: the engine's check of a folder
// as the window reads it, and the results folder offered beside the picture.
#include "run_folder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class RunFolderTest : public QObject {
    Q_OBJECT

  private:
    QTemporaryDir dir_;
    QString folder_;

    void Write(const QString& path, const QByteArray& bytes = "del usuario") {
        QDir().mkpath(path.left(path.lastIndexOf('/')));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

  private slots:
    void init() {
        folder_ = dir_.path() + "/Mis fotos " + QTest::currentDataTag() + "/";
        QVERIFY(QDir().mkpath(folder_));
        Write(folder_ + "gato.jpg");
    }

    void AFolderOfTheUsersFilesIsRefused_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QString>("refused");
        QTest::newRow("only the picture") << QStringList{} << "gato.jpg"
                                          << "";
        QTest::newRow("a photo called 0.jpg") << QStringList{"0.jpg"} << "gato.jpg"
                                              << "'0.jpg'";
        QTest::newRow("two of them") << QStringList{"best.jpg", "vista.htm"} << "gato.jpg"
                                     << "no los escribi\u00f3";
        QTest::newRow("the picture is one of the names") << QStringList{"torig.jpg"} << "torig.jpg"
                                                         << "es el fichero 'torig.jpg'";
    }

    void AFolderOfTheUsersFilesIsRefused() {
        QFETCH(QStringList, files);
        QFETCH(QString, picture);
        QFETCH(QString, refused);
        for (const QString& name : files) {
            Write(folder_ + name);
        }
        const QString refusal = RunFolderRefusal(folder_, folder_ + picture);
        QCOMPARE(refusal.isEmpty(), refused.isEmpty());
        QVERIFY2(refusal.contains(refused), qPrintable(refusal));
        QVERIFY(!refusal.endsWith('\n'));
        // A folder that does not exist yet is free.
        QVERIFY(RunFolderRefusal(folder_ + "nueva/", folder_ + picture).isEmpty());
    }

    // Beside the picture, under its name; the next number where that one holds files of
    // the user's under the engine's names.
    void TheResultsFolderOffered_data() {
        QTest::addColumn<QStringList>("taken");
        QTest::addColumn<QString>("offered");
        QTest::newRow("free") << QStringList{} << "gato-resultados/";
        QTest::newRow("an empty one") << QStringList{"gato-resultados/"} << "gato-resultados/";
        QTest::newRow("one of the user's")
            << QStringList{"gato-resultados/0.jpg"} << "gato-resultados-2/";
        QTest::newRow("two of the user's")
            << QStringList{"gato-resultados/0.jpg", "gato-resultados-2/logfile.txt"}
            << "gato-resultados-3/";
    }

    void TheResultsFolderOffered() {
        QFETCH(QStringList, taken);
        QFETCH(QString, offered);
        for (const QString& path : taken) {
            if (path.endsWith('/')) {
                QVERIFY(QDir().mkpath(folder_ + path));
            } else {
                Write(folder_ + path);
            }
        }
        QCOMPARE(OfferedResultsFolder(folder_ + "gato.jpg"), folder_ + offered);
    }

    // A saved run names its picture as the command line had it; the window asks whether
    // that is the picture just opened, by whichever path it was reached.
    void ASavedRunsPictureIsKnownByItsFile() {
        const QString results = folder_ + "gato-resultados/";
        QVERIFY(QDir().mkpath(results));
        QVERIFY(QFile::link(folder_ + "gato.jpg", results + "enlace.jpg"));
        Write(folder_ + "copia.jpg");
        QCOMPARE(PicturePathIn(results, "gato.jpg"), results + "gato.jpg");
        QCOMPARE(PicturePathIn(results, folder_ + "gato.jpg"), folder_ + "gato.jpg");
        QCOMPARE(PicturePathIn(results, ""), QString());
        QVERIFY(SamePictureFile(results, folder_ + "gato.jpg", folder_ + "gato.jpg"));
        QVERIFY(SamePictureFile(folder_, "gato.jpg", results + "../gato.jpg"));
        QVERIFY(SamePictureFile(results, "enlace.jpg", folder_ + "gato.jpg"));
        QVERIFY(!SamePictureFile(folder_, "copia.jpg", folder_ + "gato.jpg"));
        QVERIFY(!SamePictureFile(folder_, "perdida.jpg", folder_ + "perdida.jpg"));
        QVERIFY(!SamePictureFile(folder_, "", folder_));
    }
};

QTEST_GUILESS_MAIN(RunFolderTest)
#include "run_folder_test.moc"
