// Tests of the window's page pieces, folders and addresses, and of the log's last line.
#include "report_page.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Feeds tables of inputs and expected results to the free functions of report_page.h. Qt Test
// calls a slot ending in _data first, to fill a table, then runs the slot of the same name once
// per row, where QFETCH reads the row's columns. The class has no fields, so no row depends on
// what another left behind. Only the PictureFolder test touches the disk, in a temporary folder
// made anew for each row and removed with it.
class ReportPageTest : public QObject {
    Q_OBJECT

  private slots:
    void PageBytes_data() {
        QTest::addColumn<int>("refresh");
        QTest::addColumn<QByteArray>("page");
        // Both pages end in these bytes and differ only in the head lines put before them. The
        // escape \xE9 stops at the t after it, which is no hexadecimal digit, so it stays one
        // Latin-1 byte.
        const QByteArray title =
            "<title>Brilox de imagenes grises mediante algoritmo gen\xE9tico</title>\n"
            "</head>\n<body>\n"
            "<b><u>Brilox de imagenes grises mediante algoritmo gen\xE9tico</u></b><br>\n"
            "\n</body>\n</html>\n";
        QTest::newRow("no refresh") << 0 << QByteArray("<html><head>\n") + title;
        QTest::newRow("every second")
            << 1
            << QByteArray(
                   "<html><head>\n<meta http-equiv=\"refresh\" content=\"1;URL=vista.htm\">\n") +
                   title;
    }

    void PageBytes() {
        QFETCH(int, refresh);
        QFETCH(QByteArray, page);
        QCOMPARE(PlaceholderPageText(refresh), page);
    }

    void LastLogLine_data() {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QString>("line");
        QTest::newRow("refused picture")
            << QByteArray("Brilox v2.0\nError, no se pudo leer la imagen 'x.jpg'\n")
            << "Error, no se pudo leer la imagen 'x.jpg'";
        // The literal is split after \xF1 because the a that follows is a hexadecimal digit and
        // would be read as part of the escape. The bytes F1 61 are not valid UTF-8, so the line
        // has to be read as Latin-1.
        QTest::newRow("Latin-1, CR LF, blank lines after")
            << QByteArray(
                   "Inicio\r\nImagen demasiado peque\xF1"
                   "a\r\n\r\n  \n")
            << "Imagen demasiado peque\u00f1a";
        // The bytes C3 A1 are one letter in UTF-8; read as Latin-1 they would come out as two
        // characters.
        QTest::newRow("a file name in UTF-8 from the arguments")
            << QByteArray("Error, no se pudo leer la imagen '/Mis im\xC3\xA1genes/a.jpg'\n")
            << "Error, no se pudo leer la imagen '/Mis im\u00e1genes/a.jpg'";
        QTest::newRow("no line end") << QByteArray("a\nb") << "b";
        QTest::newRow("empty log") << QByteArray() << "";
    }

    void LastLogLine() {
        QFETCH(QByteArray, log);
        QFETCH(QString, line);
        // The :: is needed: without it the name finds this slot, which takes no arguments, and not
        // the function under test.
        QCOMPARE(::LastLogLine(log), line);
    }

    void DirectoryOfPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("directory");
        QTest::newRow("ordinary") << "/img/gato.jpg"
                                  << "/img/";
        QTest::newRow("root") << "/gato.jpg"
                              << "/";
        QTest::newRow("no separator") << "gato.jpg"
                                      << "";
        QTest::newRow("blank in folder") << "/Mis fotos/a.jpg"
                                         << "/Mis fotos/";
    }

    void DirectoryOfPath() {
        QFETCH(QString, path);
        QFETCH(QString, directory);
        QCOMPARE(::DirectoryOfPath(path), directory);
    }

    // %1 stands for a temporary folder, %2 for the working directory inside it.
    void PictureFolder_data() {
        QTest::addColumn<QString>("named");
        QTest::addColumn<QString>("folder");
        QTest::newRow("an absolute path") << "%1/fotos/gato.jpg"
                                          << "%1/fotos/";
        QTest::newRow("relative to the working directory") << "fotos/gato.JPG"
                                                           << "%2fotos/";
        QTest::newRow("a bare name") << "gato.jpg"
                                     << "%2";
        QTest::newRow("a folder that does not exist") << "%1/ninguna/gato.jpg"
                                                      << "%2";
        QTest::newRow("nothing named") << " "
                                       << "%2";
    }

    // The open dialog starts in the named picture's folder, whether the picture itself
    // still exists or not, and in the working directory otherwise.
    void PictureFolder() {
        QFETCH(QString, named);
        QFETCH(QString, folder);
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("fotos")));
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("trabajo/fotos")));
        const QString work_dir = dir.path() + QStringLiteral("/trabajo/");
        // The table is filled before the temporary folder exists, so its texts carry %1 and %2
        // until here. "%2fotos/" becomes the temporary folder's path followed by
        // "/trabajo/fotos/".
        const auto fill = [&](QString text) {
            return text.replace(QLatin1String("%1"), dir.path())
                .replace(QLatin1String("%2"), work_dir);
        };
        QCOMPARE(::PictureFolder(fill(named), work_dir), fill(folder));
    }

    void PageUrl_data() {
        QTest::addColumn<QString>("work_dir");
        QTest::addColumn<QString>("url");
        QTest::newRow("ordinary") << "/img/"
                                  << "file:///img/vista.htm";
        QTest::newRow("root at start-up") << "//"
                                          << "file:///vista.htm";
        QTest::newRow("blank") << "/Mis fotos/"
                               << "file:///Mis%20fotos/vista.htm";
        QTest::newRow("hash and percent") << "/a#b%c/"
                                          << "file:///a%23b%25c/vista.htm";
    }

    void PageUrl() {
        QFETCH(QString, work_dir);
        QFETCH(QString, url);
        const QUrl page = ::PageUrl(work_dir);
        QCOMPARE(page.toString(QUrl::FullyEncoded), url);
        // The replacement matters only for the row "//", where "//vista.htm" becomes "/vista.htm",
        // the path the address must give back.
        QCOMPARE(page.toLocalFile(), QString(work_dir + "vista.htm").replace("//", "/"));
    }
};

QTEST_APPLESS_MAIN(ReportPageTest)
#include "report_page_test.moc"
