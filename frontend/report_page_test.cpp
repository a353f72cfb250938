#include "report_page.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class ReportPageTest : public QObject {
    Q_OBJECT

  private slots:
    void PageBytes_data() {
        QTest::addColumn<int>("refresh");
        QTest::addColumn<QByteArray>("page");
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

        QTemporaryDir dir;
        const QString directory = dir.path() + "/";
        QFile old_page(directory + "vista.htm");
        QVERIFY(old_page.open(QIODevice::WriteOnly));
        old_page.write(QByteArray(4096, 'x'));  // a longer page is truncated, not overlaid
        old_page.close();

        QCOMPARE(WritePlaceholderPage(directory, refresh), 0);
        QFile written(directory + "vista.htm");
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), page);
    }

    void TheOldPageIsReplacedWholeNeverRewrittenInPlace() {
        QTemporaryDir dir;
        const QString directory = dir.path() + "/";
        const QByteArray old_text = "<html>" + QByteArray(8192, 'x') + "</html>\n";
        QFile old_page(directory + "vista.htm");
        QVERIFY(old_page.open(QIODevice::WriteOnly));
        old_page.write(old_text);
        old_page.close();

        // A reader that opened the page before the write, as a reloading browser may have,
        // still reads the old page whole: the new one took the name, the old file was not cut.
        QFile reader(directory + "vista.htm");
        QVERIFY(reader.open(QIODevice::ReadOnly));
        QCOMPARE(WritePlaceholderPage(directory, 1), 0);
        QCOMPARE(reader.readAll(), old_text);

        QFile written(directory + "vista.htm");
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(written.readAll(), PlaceholderPageText(1));
        // No temporary file is left beside the page.
        QCOMPARE(QDir(directory).entryList(QDir::Files | QDir::Hidden | QDir::System),
                 QStringList{"vista.htm"});
    }

    void UnwritableDirectoryGivesMinusOne() {
        QTemporaryDir dir;
        QCOMPARE(WritePlaceholderPage(dir.path() + "/missing/", 0), -1);
    }

    void LastLogLine_data() {
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QString>("line");
        QTest::newRow("refused picture")
            << QByteArray("Brilox v2.0\nError, no se pudo leer la imagen 'x.jpg'\n")
            << "Error, no se pudo leer la imagen 'x.jpg'";
        QTest::newRow("Latin-1, CR LF, blank lines after")
            << QByteArray(
                   "Inicio\r\nImagen demasiado peque\xF1"
                   "a\r\n\r\n  \n")
            << "Imagen demasiado peque\u00f1a";
        QTest::newRow("a file name in UTF-8 from the arguments")
            << QByteArray("Error, no se pudo leer la imagen '/Mis im\xC3\xA1genes/a.jpg'\n")
            << "Error, no se pudo leer la imagen '/Mis im\u00e1genes/a.jpg'";
        QTest::newRow("no line end") << QByteArray("a\nb") << "b";
        QTest::newRow("empty log") << QByteArray() << "";
    }

    void LastLogLine() {
        QFETCH(QByteArray, log);
        QFETCH(QString, line);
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
        QCOMPARE(page.toLocalFile(), QString(work_dir + "vista.htm").replace("//", "/"));
    }
};

QTEST_APPLESS_MAIN(ReportPageTest)
#include "report_page_test.moc"
