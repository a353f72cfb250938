// The window's fields with the real engine, under a virtual X server: numbers typed as a
// Spanish user writes them reach the engine as the numbers they are, a field that does
// not read starts nothing and says which and why, Abrir opens in the last picture's
// folder, and the population's frame is drawn on all four sides.
#include <poll.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "Unit1.h"
#include "test_support.h"

namespace {

bool Ended(const EngineProcessHandle& engine) {
    pollfd ended = {engine.pidfd(), POLLIN, 0};
    return poll(&ended, 1, 0) == 1;
}

}  // namespace

class BriloxFieldsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString saved_current_;
    std::unique_ptr<TForm1> form_;
    FakeDesktop* desktop_ = nullptr;
    QString folder_;  // the picture's folder

    QLineEdit* Edit(const QString& name) { return form_->findChild<QLineEdit*>(name); }

  private slots:
    void init() {
#ifndef BRILOX_ENGINE_DIR
        QSKIP("the engine is not part of this build");
#else
        dir_ = std::make_unique<QTemporaryDir>();
        saved_current_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_->path()));
        folder_ = QDir::currentPath() + QStringLiteral("/fotos/");
        QVERIFY(QDir().mkpath(folder_));
        QVERIFY(QFile::copy(QStringLiteral(BRILOX_SAMPLE_IMAGE), folder_ + "prueba.jpg"));
        form_ = std::make_unique<TForm1>();
        auto desktop = std::make_unique<FakeDesktop>();
        desktop_ = desktop.get();
        form_->SetDesktopServices(std::move(desktop));
        form_->SetEngineFallbackDir(QStringLiteral(BRILOX_ENGINE_DIR));
        form_->show();
        QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
        desktop_->chosen_file = folder_ + "prueba.jpg";
        form_->Button1Click();
        QCOMPARE(form_->GetWorkDir(), folder_);
#endif
    }

    void cleanup() {
        if (form_) {
            form_->StopEngine();
        }
        form_.reset();
        if (!saved_current_.isEmpty()) {
            QDir::setCurrent(saved_current_);
        }
        dir_.reset();
    }

    // "2.000" iterations, a tolerance of "1,5" and a probability of "0,25" run as 2000,
    // 1.5 and 0.25: the engine's page says so.
    void NumbersAsWrittenReachTheEngine() {
        form_->Edit3->setText(QStringLiteral("2.000"));
        form_->Edit4->setText(QStringLiteral("1,5"));
        form_->Edit8->setText(QStringLiteral(" 0,25"));
        form_->Button2Click();
        QVERIFY(desktop_->messages.isEmpty());
        QVERIFY(form_->GetEngineProcess().HoldsProcess());
        QVERIFY(QTest::qWaitFor([&] { return Ended(form_->GetEngineProcess()); }, 120000));
        const QByteArray page = ReadFile(folder_ + "vista.htm");
        QVERIFY2(page.contains("Max iteraciones: <b>2000</b>"), page.constData());
        QVERIFY(page.contains("cuadr\xE1tico medio: <b>1.50</b>"));
        QVERIFY(page.contains("prob<br><b>0.2500</b>"));
        // The fields keep what the user wrote.
        QCOMPARE(form_->Edit3->text(), QStringLiteral("2.000"));
    }

    void AFieldThatDoesNotReadStartsNothing_data() {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("a decimal in a whole number")
            << "Edit3"
            << "20,5"
            << "El valor de \u00abMax. Iteraciones\u00bb no es un n\u00famero entero: "
               "\u00ab20,5\u00bb";
        QTest::newRow("letters")
            << "Edit2"
            << "cien"
            << "El valor de \u00abTama\u00f1o de poblaci\u00f3n\u00bb no es un "
               "n\u00famero entero: \u00abcien\u00bb";
        QTest::newRow("three parts")
            << "Edit4"
            << "1,2,3"
            << "El valor de \u00abError tolerado\u00bb no es un n\u00famero: \u00ab1,2,3\u00bb";
        QTest::newRow("a probability above 1")
            << "Edit9"
            << "2"
            << "El valor de \u00abMutaci\u00f3n uniforme\u00bb debe estar entre 0 y 1";
        QTest::newRow("no iterations")
            << "Edit3"
            << "0"
            << "El valor de \u00abMax. Iteraciones\u00bb debe estar entre 1 y 4.294.967.295";
        QTest::newRow("an empty field named without its \"=\"")
            << "Edit16"
            << ""
            << "Falta el valor de \u00ab\u03c3 del ruido\u00bb";
    }

    void AFieldThatDoesNotReadStartsNothing() {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        form_->ComboBox5->setCurrentIndex(1);  // σ and μ shown
        Edit(field)->setText(text);
        QTest::mouseClick(form_->Button2, Qt::LeftButton);
        QCOMPARE(desktop_->messages, QStringList{message});
        QCOMPARE(desktop_->kinds, QList<MessageKind>{MessageKind::kWarning});
        QCOMPARE(form_->StatusLine->text(), message);
        QCOMPARE(form_->focusWidget(), Edit(field));
        QVERIFY(!form_->GetEngineProcess().HoldsProcess());
        QVERIFY(form_->Button2->isEnabled());
        QVERIFY(!QFile::exists(folder_ + "logfile.txt"));
    }

    // The dialog opens where the last picture is, also when that is not the folder the
    // window started in.
    void AbrirOpensInTheLastPicturesFolder() {
        QCOMPARE(desktop_->dialog_folder, QDir::currentPath() + "/");  // the first time
        desktop_->chosen_file.clear();
        form_->Button1Click();
        QCOMPARE(desktop_->dialog_folder, folder_);
    }

    // The frame of "Tamaño de población" shows on its four sides: its outermost rows and
    // columns are none of them in the window's own colour.
    void ThePopulationFrameIsDrawnWhole() {
        const QImage frame = form_->Panel1->grab().toImage();
        const QRgb window = form_->palette().color(QPalette::Window).rgb();
        const int right = frame.width() - 1;
        const int bottom = frame.height() - 1;
        for (int x = 1; x < right; ++x) {
            QVERIFY2(frame.pixel(x, 0) != window, "top");
            QVERIFY2(frame.pixel(x, bottom) != window, "bottom");
        }
        for (int y = 1; y < bottom; ++y) {
            QVERIFY2(frame.pixel(0, y) != window, "left");
            QVERIFY2(frame.pixel(right, y) != window, "right");
        }
        // No child reaches into the frame's line.
        for (const QWidget* child : form_->Panel1->findChildren<QWidget*>()) {
            QVERIFY(form_->Panel1->contentsRect().contains(child->geometry()));
        }
    }
};

QTEST_MAIN(BriloxFieldsTest)
#include "brilox_fields_test.moc"
