// The restoration options in the window, under a virtual X server: off by default in a
// window of their own, the engine's words for each choice, before the picture on the
// command line (and nothing there while they are off), locked with the other fields, a
// probability that does not read refused before anything starts, and the options of an
// engine the window attaches to shown in the locked fields.
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "Unit1.h"
#include "test_support.h"

class RestorationOptionsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString saved_current_;
    // Ends in "/", so file names are appended to it directly.
    QString start_dir_;
    std::unique_ptr<TForm1> form_;
    // Owned by the window, which receives it through SetDesktopServices(); it must not be used
    // after form_ is reset until a new desktop has been set.
    FakeDesktop* desktop_ = nullptr;

    // Sets the options' controls: the check box, the two lists' indexes, the probability.
    void Choose(bool full_model, int restriction, int start, const QString& probability) {
        TForm2* options = form_->Form2;
        options->CheckBox1->setChecked(full_model);
        options->ComboBox7->setCurrentIndex(restriction);
        options->ComboBox8->setCurrentIndex(start);
        options->Edit20->setText(probability);
    }

    // The arguments the stand-in engine was started with, once it has written them.
    QStringList StartedArguments(const QString& folder) {
        // Read once the stand-in has written them, at least the 22.
        QStringList arguments;
        // The result of the wait is not looked at: after ten seconds without enough lines the list
        // is returned as it stands, and the caller's comparison fails and prints it.
        QTest::qWaitFor(
            [&] {
                arguments = QString::fromLocal8Bit(ReadFile(folder + "arguments.txt"))
                                .split('\n', Qt::SkipEmptyParts);
                return arguments.size() >= 22;
            },
            10000);
        return arguments;
    }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        saved_current_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_->path()));
        // Read back from the system and not taken from dir_, so that it is spelled as the window
        // sees its current directory even when the temporary path goes through a symbolic link.
        start_dir_ = QDir::currentPath() + "/";
        form_ = std::make_unique<TForm1>();
        auto desktop = std::make_unique<FakeDesktop>();
        // The plain pointer is kept before the move below empties the local owner.
        desktop_ = desktop.get();
        form_->SetDesktopServices(std::move(desktop));
        form_->SetEngineFallbackDir(QString());
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    }

    void cleanup() {
        // form_ can be null here: a test that resets the window and then fails before making the
        // next one returns at once, and cleanup() still runs.
        if (form_ && form_->GetEngineProcess().HoldsProcess()) {
            form_->StopEngine();
        }
        form_.reset();
        // The current directory is put back before the temporary folder is removed, so that the
        // process is not left standing in a deleted directory.
        QDir::setCurrent(saved_current_);
        dir_.reset();
    }

    void OffByDefaultInAGroupOfTheirOwn() {
        TForm2* options = form_->Form2;
        QVERIFY(!options->isVisible());
        QCOMPARE(form_->Button9->text(), QStringLiteral("Restauraci\u00f3n\u2026"));
        QCOMPARE(options->windowTitle(), QStringLiteral("Opciones de restauraci\u00f3n"));
        QCOMPARE(options->GroupBox7->title(), QStringLiteral("Opciones de restauraci\u00f3n"));
        QCOMPARE(options->CheckBox1->text(), QStringLiteral("Modelo completo"));
        QVERIFY(!options->CheckBox1->isChecked());
        // The order counts as much as the wording, since the choice is made by index: 1 in the
        // first list gives --restriccion=variacion-total, 2 in the second gives --inicio=filtros.
        const QStringList restrictions = {"laplaciana", "variaci\u00f3n total"};
        const QStringList starts = {"al azar", "la referencia", "la referencia y sus filtros"};
        for (int i = 0; i < restrictions.size(); ++i) {
            QCOMPARE(options->ComboBox7->itemText(i), restrictions[i]);
        }
        for (int i = 0; i < starts.size(); ++i) {
            QCOMPARE(options->ComboBox8->itemText(i), starts[i]);
        }
        QCOMPARE(options->ComboBox7->currentIndex(), 0);
        QCOMPARE(options->ComboBox8->currentIndex(), 0);
        QCOMPARE(options->Edit20->text(), QStringLiteral("0"));
        QVERIFY(form_->OptionTexts().isEmpty());
        QCOMPARE(form_->Button9->toolTip(),
                 QStringLiteral("Opciones de restauraci\u00f3n: ninguna"));

        QTest::mouseClick(form_->Button9, Qt::LeftButton);
        QVERIFY(QTest::qWaitForWindowExposed(options));
        QTest::mouseClick(options->Button10, Qt::LeftButton);
        QVERIFY(!options->isVisible());
    }

    void TheEnginesWordsForEachChoice_data() {
        QTest::addColumn<bool>("full_model");
        QTest::addColumn<int>("restriction");
        QTest::addColumn<int>("start");
        QTest::addColumn<QString>("probability");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("all off") << false << 0 << 0 << "0" << QStringList{};
        // Whether an option is on depends on the number read, not on the text: "0,0" is zero as
        // well and gives no word.
        QTest::newRow("zero written otherwise") << false << 0 << 0 << "0,0" << QStringList{};
        QTest::newRow("full model") << true << 0 << 0 << "0" << QStringList{"--modelo-completo"};
        QTest::newRow("total variation")
            << true << 1 << 0 << "0"
            << QStringList{"--modelo-completo", "--restriccion=variacion-total"};
        QTest::newRow("from the reference")
            << false << 0 << 1 << "0" << QStringList{"--inicio=referencia"};
        // The field accepts a decimal comma, but the engine's word is written with a point: "0,25"
        // becomes 0.25.
        QTest::newRow("from the filters, local search with a comma")
            << false << 0 << 2 << "0,25"
            << QStringList{"--inicio=filtros", "--busqueda-local=0.25"};
        // A tenth has no exact binary form, so this row checks that the word says 0.1 without
        // stray digits.
        QTest::newRow("a tenth, as the field reads it")
            << false << 0 << 0 << "0,1" << QStringList{"--busqueda-local=0.1"};
        // Also fixes the order of the words: model, restriction, start, local search.
        QTest::newRow("everything")
            << true << 1 << 2 << "1"
            << QStringList{"--modelo-completo", "--restriccion=variacion-total", "--inicio=filtros",
                           "--busqueda-local=1"};
    }

    void TheEnginesWordsForEachChoice() {
        QFETCH(bool, full_model);
        QFETCH(int, restriction);
        QFETCH(int, start);
        QFETCH(QString, probability);
        QFETCH(QStringList, texts);
        Choose(full_model, restriction, start, probability);
        QCOMPARE(form_->OptionTexts(), texts);
        QCOMPARE(form_->ArgumentTexts().size(), 22);  // the 22 values stay as they were
        QCOMPARE(form_->Button9->toolTip(),
                 QStringLiteral("Opciones de restauraci\u00f3n: ") +
                     (texts.isEmpty() ? QStringLiteral("ninguna") : texts.join(' ')));

        // Shown back from the engine's words, from a window at its defaults.
        Choose(false, 0, 0, QStringLiteral("0"));
        QVERIFY(form_->ShowOptionTexts(texts));
        // The probability is compared through the words only, because its text may be spelled
        // differently when shown back, as with "0,25" and 0.25.
        QCOMPARE(form_->OptionTexts(), texts);
        QCOMPARE(form_->Form2->CheckBox1->isChecked(), full_model);
        QCOMPARE(form_->Form2->ComboBox7->currentIndex(), restriction);
        QCOMPARE(form_->Form2->ComboBox8->currentIndex(), start);
    }

    void WordsTheEngineRefusesChangeNothing() {
        // Starts away from the defaults, so that a refusal that cleared the controls would be
        // noticed too.
        Choose(true, 1, 1, QStringLiteral("0.5"));
        const QStringList before = form_->OptionTexts();
        // An unknown value, a probability above 1, an option given twice and an unknown option. In
        // the third list the first word is good by itself: if words were applied one by one, the
        // start would move from index 1 to 2 before the second was refused.
        for (const QStringList& texts :
             {QStringList{"--restriccion=cuadratica"}, QStringList{"--busqueda-local=2"},
              QStringList{"--inicio=filtros", "--inicio=azar"}, QStringList{"--otra"}}) {
            QVERIFY2(!form_->ShowOptionTexts(texts), qPrintable(texts.join(' ')));
            QCOMPARE(form_->OptionTexts(), before);
        }
    }

    void EjecutarPutsTheOptionsBeforeThePicture_data() {
        QTest::addColumn<bool>("with_options");
        QTest::newRow("options off: the 22 values alone") << false;
        QTest::newRow("options on: before the picture") << true;
    }

    void EjecutarPutsTheOptionsBeforeThePicture() {
        QFETCH(bool, with_options);
        QVERIFY(WriteExecutable(start_dir_ + "tarnix", kWaitingEngine));
        form_->Edit1->setText(QStringLiteral("a.jpg"));
        if (with_options) {
            Choose(true, 1, 2, QStringLiteral("0,5"));
        }
        // Taken before the click, so the command line is compared with what the fields held when
        // the run was asked for.
        const QStringList values = form_->ArgumentTexts();
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QVERIFY(desktop_->messages.isEmpty());
        QVERIFY(form_->GetEngineProcess().HoldsProcess());

        const QStringList options =
            with_options ? QStringList{"--modelo-completo", "--restriccion=variacion-total",
                                       "--inicio=filtros", "--busqueda-local=0.5"}
                         : QStringList{};
        // The options have to come first: when the window later reads a command line,
        // LeadingOptions() in run_session.cpp stops counting at the first argument that is not an
        // option. With all four on, 26 arguments are expected, otherwise 22.
        QCOMPARE(StartedArguments(start_dir_), options + values);

        // Locked with the other fields while the run goes on; the window still opens.
        TForm2* form2 = form_->Form2;
        // The casts give the list a single element type; pointers to different widget classes
        // would not form one.
        for (QWidget* control :
             {static_cast<QWidget*>(form2->CheckBox1), static_cast<QWidget*>(form2->ComboBox7),
              static_cast<QWidget*>(form2->ComboBox8), static_cast<QWidget*>(form2->Edit20)}) {
            QVERIFY2(!control->isEnabled(), qPrintable(control->objectName()));
        }
        QVERIFY(form_->Button9->isEnabled());
        // Stopping the run is what unlocks the fields.
        QTest::mouseClick(form_->Button8, Qt::LeftButton);
        QVERIFY(form2->CheckBox1->isEnabled());
        QVERIFY(form2->Edit20->isEnabled());
        QCOMPARE(form_->OptionTexts(), options);  // the values stay for the next run
    }

    void AProbabilityThatDoesNotReadStartsNothing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << ""
                               << "Falta el valor de \u00abB\u00fasqueda local\u00bb";
        QTest::newRow("a word") << "mucha"
                                << "\u00abB\u00fasqueda local\u00bb";
        // This reads as a number, 1.5, but a probability cannot exceed 1, so it is refused like
        // the word above.
        QTest::newRow("above one") << "1,5"
                                   << "\u00abB\u00fasqueda local\u00bb";
    }

    void AProbabilityThatDoesNotReadStartsNothing() {
        QFETCH(QString, text);
        QFETCH(QString, message);
        // An engine that could start is put in place, so that the refusal comes from the
        // probability and not from a missing program.
        QVERIFY(WriteExecutable(start_dir_ + "tarnix", kWaitingEngine));
        form_->Edit1->setText(QStringLiteral("a.jpg"));
        form_->Form2->Edit20->setText(text);
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QVERIFY(!form_->GetEngineProcess().HoldsProcess());
        // One message and no more: the refusal must not be followed by a second complaint about
        // the same start.
        QCOMPARE(desktop_->messages.size(), 1);
        QVERIFY2(desktop_->messages.at(0).contains(message), qPrintable(desktop_->messages.at(0)));
        QVERIFY2(form_->StatusLine->text().contains(message),
                 qPrintable(form_->StatusLine->text()));
        QVERIFY(form_->Form2->isVisible());  // the window opens on the field
        QVERIFY(form_->Button2->isEnabled());
        QVERIFY(!QFile::exists(start_dir_ + "where.txt"));
    }

#ifdef BRILOX_ENGINE_DIR
    // An engine started by hand with options, in a folder the window then opens: the
    // locked fields hold its options and its values. Stopped, its saved state shows them
    // in a window opened there, and Ejecutar continues it with them.
    void AnAttachedEnginesOptionsAreShown() {
        const QString folder = start_dir_ + "fotos/";
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::copy(QStringLiteral(BRILOX_SAMPLE_IMAGE), folder + "prueba.jpg"));
        QStringList values = form_->ArgumentTexts();
        // An absolute path, so the picture's name means the same file whichever directory it is
        // read from.
        values[0] = folder + "prueba.jpg";
        values[2] = QStringLiteral("300000000");
        const QStringList options = {"--modelo-completo", "--inicio=referencia",
                                     "--busqueda-local=0.25"};
        EngineStart start;
        start.path = QFile::encodeName(QStringLiteral(BRILOX_ENGINE_DIR "/tarnix")).toStdString();
        start.argv = {"tarnix"};
        for (const QString& text : options + values) {
            start.argv.push_back(QFile::encodeName(text).toStdString());
        }
        start.directory = QFile::encodeName(folder).toStdString();
        int error = 0;
        EngineProcessHandle by_hand = StartEngineProcess(start, &error);
        QCOMPARE(error, 0);
        // A failed check returns from the test at once; the guard then still ends the engine,
        // which this test started itself and the window does not own.
        const auto stop = qScopeGuard([&by_hand] { by_hand.Terminate(); });
        // The page shows that the engine is at work in the folder, so the window has something to
        // attach to.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + "vista.htm"), 30000);

        desktop_->chosen_file = folder + "prueba.jpg";
        form_->Button1Click();
        // The same process number proves that the window follows the running engine and has not
        // started a second one.
        QCOMPARE(form_->GetEngineProcess().pid(), by_hand.pid());
        QCOMPARE(form_->OptionTexts(), options);
        // The command line holds 26 words: the program, 3 options and 22 values.
        // RunSession::Attach() takes the options out, and the 23 left are the full count; with
        // another count it would show the engine's defaults instead.
        QCOMPARE(form_->ArgumentTexts(), values);
        QVERIFY(!form_->Form2->CheckBox1->isEnabled());
        QVERIFY(form_->Form2->CheckBox1->isChecked());
        QCOMPARE(form_->Form2->ComboBox8->currentIndex(), 1);
        QCOMPARE(form_->Button9->toolTip(),
                 QStringLiteral("Opciones de restauraci\u00f3n: ") + options.join(' '));

        // Stopped with its state saved, then a window opened in its folder at its defaults.
        QTest::mouseClick(form_->Button8, Qt::LeftButton);
        // The engine is a child started through by_hand, so its exit status is read from this
        // handle; the window's own handle was only attached.
        QVERIFY(by_hand.ReapIfEnded());
        // 3 is the status of an engine that stopped when asked, with its state saved.
        QCOMPARE(by_hand.ExitStatus(), 3);
        form_.reset();
        // The new window takes its folder from the current directory, so this comes before it is
        // made.
        QVERIFY(QDir::setCurrent(folder));
        form_ = std::make_unique<TForm1>();
        auto desktop = std::make_unique<FakeDesktop>();
        desktop_ = desktop.get();
        form_->SetDesktopServices(std::move(desktop));
        // The folder holds the picture and the engine's output but no engine, so the program has
        // to be found elsewhere for the run to continue.
        form_->SetEngineFallbackDir(QStringLiteral(BRILOX_ENGINE_DIR));
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        QCOMPARE(form_->OptionTexts(), options);
        QCOMPARE(form_->Edit1->text(), values[0]);
        QCOMPARE(form_->Edit3->text(), values[2]);

        // Continued, the engine runs as "tarnix --continuar" and the fields keep them.
        form_->Form2->CheckBox1->setChecked(false);
        desktop_->saved_run_choice = SavedRunChoice::kContinue;
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QVERIFY(form_->GetEngineProcess().HoldsProcess());
        QCOMPARE(form_->OptionTexts(), options);
        QVERIFY(!form_->Form2->CheckBox1->isEnabled());
        form_->StopEngine();
    }
#endif
};

// Makes a full QApplication, which the windows need; tests without widgets can do with less.
QTEST_MAIN(RestorationOptionsTest)
#include "restoration_options_test.moc"
