// Tests of the engine's command line as the window builds it: the documented line of the
// initial values, texts that survive quoting and splitting, and where the engine is found.
#include "launcher.h"

#include "parameters/parameter_table.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Checks the command line in both directions and the search for the engine. InitialTexts supplies
// a realistic set of fields with a chosen image text in front, so most line tests run through
// BuildArgumentString, BuildCommandLine and SplitCommandLine as a chain. Separate tables feed the
// splitter raw lines that the builder would not produce, and the last test works on real files in
// temporary directories.
class LauncherTest : public QObject {
    Q_OBJECT

  private:
    // The window's fields at start (the first texts of the parameter table) with `image`.
    static QStringList InitialTexts(const QString& image) {
        QStringList texts = {image};
        // The order of the table is the order of the arguments, so rearranging it changes the
        // documented line below.
        for (const ParameterInfo& info : numeric_parameters()) {
            texts.append(QString::fromUtf8(info.field_text));
        }
        return texts;
    }

    // The search looks at the file type and the execute permission, so the content is of no
    // importance; the permission for the owner is what makes the file count.
    static void MakeExecutable(const QString& path) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\n");
        file.close();
        QVERIFY(file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }

  private slots:
    void InitialValuesGiveTheDocumentedLine() {
        const QString line = BuildCommandLine(QStringLiteral("/opt/bin/tarnix"),
                                              BuildArgumentString(InitialTexts("/img/a.jpg")));
        // The texts are compared as written, so 7.0 and 0.0 must keep their trailing zeros.
        QCOMPARE(line, QStringLiteral("/opt/bin/tarnix /img/a.jpg 60 4000 0.1 0 0 0 0 0 0.05 "
                                      "0.05 0.02 0.02 0.5 0.007 0.007 0.1 7.0 0.1 0.0 7.0 3.0"));
        // The engine's path comes first in the split line, hence one more than the engine's own
        // arguments.
        QCOMPARE(SplitCommandLine(line).size(), 1 + kEngineArguments);
    }

    void EmptyImageLeavesTwoBlanksAndOneArgumentFewer() {
        const QString line = BuildCommandLine(QStringLiteral("/opt/bin/tarnix"),
                                              BuildArgumentString(InitialTexts("")));
        // The empty image adds nothing between its two joining blanks, and the splitter takes both
        // as one separator.
        QVERIFY(line.startsWith(QStringLiteral("/opt/bin/tarnix  60 ")));
        const QStringList split = SplitCommandLine(line);
        QCOMPARE(split.size(), kEngineArguments);
        // Every later argument moves up one place, so the first number stands where the image
        // would be.
        QCOMPARE(split.at(1), QStringLiteral("60"));
    }

    void TextsSurviveQuotingAndSplitting_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("quoted");
        QTest::newRow("plain") << "/img/a.jpg"
                               << "/img/a.jpg";
        QTest::newRow("blank") << "/home/ana/Mis im\u00e1genes/gato.jpg"
                               << "\"/home/ana/Mis im\u00e1genes/gato.jpg\"";
        QTest::newRow("tab") << "a\tb"
                             << "\"a\tb\"";
        // The blank makes the outer quotes necessary, and each inner quote gains a backslash.
        QTest::newRow("inner quote") << "say \"hi\""
                                     << "\"say \\\"hi\\\"\"";
        QTest::newRow("quote alone") << "\""
                                     << "\"\\\"\"";
        // The text is a\" b: its backslash is doubled and the quote gets another, so three stand
        // before the quote.
        QTest::newRow("backslash before quote") << "a\\\" b"
                                                << "\"a\\\\\\\" b\"";
        // A single backslash before the closing quote would make that quote literal, so it is
        // doubled.
        QTest::newRow("backslash at end") << "a b\\"
                                          << "\"a b\\\\\"";
        // Backslashes alone do not call for quotes, and away from a quote they are literal, so the
        // text stays as it is.
        QTest::newRow("backslash unquoted") << "a\\b"
                                            << "a\\b";
        QTest::newRow("symbols") << "#%&<;"
                                 << "#%&<;";
    }

    void TextsSurviveQuotingAndSplitting() {
        QFETCH(QString, text);
        QFETCH(QString, quoted);
        QCOMPARE(QuoteArgument(text), quoted);
        // The text takes the image's place with the numbers after it, so a quote closed wrongly
        // would also spoil the arguments that follow. None of the rows is empty, since an empty
        // text would not come back.
        QStringList texts = InitialTexts(text);
        const QStringList split = SplitCommandLine(
            BuildCommandLine(QStringLiteral("/a dir/tarnix"), BuildArgumentString(texts)));
        // The path holds a blank as well, so its quoting is tested in the same round trip.
        texts.prepend(QStringLiteral("/a dir/tarnix"));
        QCOMPARE(split, texts);
    }

    void SplitFollowsTheConsoleRules_data() {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("arguments");
        QTest::newRow("runs of blanks") << "  a   b\t c  " << QStringList{"a", "b", "c"};
        QTest::newRow("empty line") << "" << QStringList{};
        // The pair of quotes starts an argument even though nothing is in it, unlike a mere run of
        // blanks.
        QTest::newRow("empty quotes") << "a \"\" b" << QStringList{"a", "", "b"};
        // Quotes only switch grouping on and off; they do not end the argument, so the three
        // pieces join.
        QTest::newRow("quotes inside a word") << "ab\"c d\"e" << QStringList{"abc de"};
        QTest::newRow("unclosed quote") << "\"a b" << QStringList{"a b"};
        QTest::newRow("literal backslashes") << "a\\\\b c\\" << QStringList{"a\\\\b", "c\\"};
        // Two backslashes give one and leave the quote active, so it closes and the blank after it
        // separates.
        QTest::newRow("two backslashes and quote") << "\"a\\\\\" b" << QStringList{"a\\", "b"};
        // The odd third backslash makes the quote literal, so no quoted part opens.
        QTest::newRow("three backslashes and quote") << "a\\\\\\\"b" << QStringList{"a\\\"b"};
    }

    void SplitFollowsTheConsoleRules() {
        QFETCH(QString, line);
        QFETCH(QStringList, arguments);
        QCOMPARE(SplitCommandLine(line), arguments);
    }

    void StartUpDirectoryAlwaysGetsASeparator_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ordinary") << "/home/ana"
                                  << "/home/ana/";
        // The separator is added without looking at the end of the path, so the root gives two.
        QTest::newRow("root doubles") << "/"
                                      << "//";
    }

    void StartUpDirectoryAlwaysGetsASeparator() {
        QFETCH(QString, current);
        QFETCH(QString, expected);
        QCOMPARE(DirectoryWithSeparator(current), expected);
    }

    // The files are added step by step and stay in place, so the order matters: first neither
    // exists, then only the one beside the window, then both. The last check thus shows that the
    // start-up directory wins.
    void EngineIsLookedForInEngineDirThenBesideTheWindow() {
        QTemporaryDir start_dir;
        QTemporaryDir program_dir;
        // ResolveEnginePath appends the name directly, so the directory must already end in a
        // slash.
        const QString engine_dir = start_dir.path() + "/";
        const QString beside = program_dir.path() + "/tarnix";

        // Nowhere: the start-up directory's path, whose start then fails.
        QCOMPARE(ResolveEnginePath(engine_dir, program_dir.path()), engine_dir + "tarnix");
        MakeExecutable(beside);
        QCOMPARE(ResolveEnginePath(engine_dir, program_dir.path()), beside);
        MakeExecutable(engine_dir + "tarnix");
        QCOMPARE(ResolveEnginePath(engine_dir, program_dir.path()), engine_dir + "tarnix");
    }
};

QTEST_APPLESS_MAIN(LauncherTest)
#include "launcher_test.moc"
