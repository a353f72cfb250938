// The window's fields as the parameter table gives them, under a virtual X server: every
// row has its field with the row's first text, a list as many items as the values the
// engine tells apart, an engine's values shown and read back whole, every field locked
// and unlocked; and a row added to the table gets a field, a label and its place with
// nothing else written, checked and read like the others.
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "Unit1.h"
#include "parameters/parameter_table.h"
#include "test_support.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The table with two rows of its own after the last: a probability typed into an edit and
// a choice of three values, neither of which the window's register places.
std::vector<ParameterInfo> TableWithTwoMoreRows() {
    std::vector<ParameterInfo> rows(parameter_table().begin(), parameter_table().end());
    const int next = static_cast<int>(rows.size()) + 1;
    rows.push_back({"p_mut2", "Mutaci\u00f3n de prueba", ParameterType::real, 0.01, 0, 1, next,
                    "0.01", 0, nullptr, nullptr});
    rows.push_back({"test_mode", "Modo de prueba", ParameterType::integer, 0, 0, 2, next + 1, "1",
                    3, nullptr, nullptr});
    return rows;
}

// A value of each row that differs from its first text, as an engine would have been
// started with: a list's values drawn among its items, an edit's within its range.
QStringList DrawnTexts(std::span<const ParameterInfo> rows, std::mt19937& random) {
    QStringList texts;
    for (const ParameterInfo& info : rows) {
        if (info.type == ParameterType::text) {
            texts.append(QStringLiteral("/fotos/gato %1.png").arg(random() % 100));
        } else if (info.choices > 0) {
            texts.append(QString::number(random() % info.choices));
        } else if (info.type == ParameterType::real) {
            const double top = info.max < kInf ? info.max : 50.0;
            const double low = info.min > -kInf ? info.min : -50.0;
            texts.append(QString::number(low + (top - low) * (random() % 1000) / 1000.0, 'g', 6));
        } else {
            texts.append(QString::number(static_cast<long long>(info.min) + random() % 1000));
        }
    }
    return texts;
}

}  // namespace

class ParameterFieldsTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString saved_current_;
    FakeDesktop* desktop_ = nullptr;

    std::unique_ptr<TForm1> MakeForm(std::span<const ParameterInfo> rows) {
        auto form = std::make_unique<TForm1>(nullptr, rows);
        auto desktop = std::make_unique<FakeDesktop>();
        desktop_ = desktop.get();
        form->SetDesktopServices(std::move(desktop));
        form->SetEngineFallbackDir(QString());
        return form;
    }

    // Each row's field and what it holds at start; the label beside it, where it has one
    // of its own, is the row's label or the window's short one.
    static void CheckFirstTexts(const TForm1& form, std::span<const ParameterInfo> rows) {
        for (const ParameterInfo& info : rows) {
            QWidget* field = form.ParameterField(info.name);
            QVERIFY2(field != nullptr, info.name);
            if (info.choices > 0) {
                auto* list = qobject_cast<QComboBox*>(field);
                QVERIFY2(list != nullptr, info.name);
                QCOMPARE(list->count(), info.choices);
                QCOMPARE(list->currentIndex(), QString::fromUtf8(info.field_text).toInt());
            } else {
                auto* edit = qobject_cast<QLineEdit*>(field);
                QVERIFY2(edit != nullptr, info.name);
                QCOMPARE(edit->text(), QString::fromUtf8(info.field_text));
            }
        }
    }

    // An engine's values shown in the fields are the values the fields give back, and
    // locking then unlocking leaves every field as it was.
    static void CheckShownAndLocked(TForm1& form, std::span<const ParameterInfo> rows,
                                    unsigned seed) {
        std::mt19937 random(seed);
        const QStringList texts = DrawnTexts(rows, random);
        QVERIFY(form.ShowArgumentTexts(texts));
        QCOMPARE(form.ArgumentTexts(), texts);
        QVERIFY(!form.ShowArgumentTexts(texts.mid(1)));
        QCOMPARE(form.ArgumentTexts(), texts);

        QList<bool> idle;
        for (const ParameterInfo& info : rows) {
            idle.append(form.ParameterField(info.name)->isEnabled());
        }
        form.LockParameterControls();
        for (const ParameterInfo& info : rows) {
            QVERIFY2(!form.ParameterField(info.name)->isEnabled(), info.name);
        }
        form.UnlockParameterControls();
        QList<bool> unlocked;
        for (const ParameterInfo& info : rows) {
            unlocked.append(form.ParameterField(info.name)->isEnabled());
        }
        QCOMPARE(unlocked, idle);
    }

  private slots:
    void init() {
        dir_ = std::make_unique<QTemporaryDir>();
        saved_current_ = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir_->path()));
    }

    void cleanup() {
        QDir::setCurrent(saved_current_);
        dir_.reset();
    }

    void EveryRowOfTheTableHasItsField() {
        const auto form = MakeForm(parameter_table());
        CheckFirstTexts(*form, parameter_table());
        CheckShownAndLocked(*form, parameter_table(), 2027);
        QCOMPARE(form->findChild<QGroupBox*>(QStringLiteral("GroupBox8")), nullptr);
        QCOMPARE(form->minimumHeight(), 636);
    }

    // Each value a list offers, shown for an engine that runs with it, is the value the
    // window starts the next run with (chrom_mode 2 among them).
    void EveryValueOfAListComesBackWhole() {
        const auto form = MakeForm(parameter_table());
        const QStringList first = form->ArgumentTexts();
        for (const ParameterInfo& info : parameter_table()) {
            for (int value = 0; value < info.choices; ++value) {
                QStringList texts = first;
                texts[info.position - 1] = QString::number(value);
                QVERIFY(form->ShowArgumentTexts(texts));
                QCOMPARE(form->ArgumentTexts(), texts);
            }
        }
    }

    void ARowAddedGetsAFieldOfItsOwn() {
        const std::vector<ParameterInfo> rows = TableWithTwoMoreRows();
        const auto form = MakeForm(rows);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        CheckFirstTexts(*form, rows);

        // Below the other groups, the window taller by as much.
        auto* group = form->findChild<QGroupBox*>(QStringLiteral("GroupBox8"));
        QVERIFY(group != nullptr);
        QCOMPARE(group->title(), QStringLiteral("Otros par\u00e1metros"));
        QCOMPARE(group->y(), form->GroupBox4->geometry().bottom());
        QCOMPARE(form->minimumHeight(), 636 + group->height() - 1);
        QCOMPARE(form->Edit2->text(), QStringLiteral("60"));  // the others as they were
        for (const char* name : {"p_mut2", "test_mode"}) {
            QCOMPARE(form->ParameterField(name)->parentWidget(), group);
        }
        auto* label = group->findChild<QLabel*>(QStringLiteral("Label_p_mut2"));
        QVERIFY(label != nullptr);
        QCOMPARE(label->text(), QStringLiteral("Mutaci\u00f3n de prueba"));
        auto* list = qobject_cast<QComboBox*>(form->ParameterField("test_mode"));
        QCOMPARE(list->itemText(2), QStringLiteral("2"));

        const QStringList texts = form->ArgumentTexts();
        QCOMPARE(texts.size(), kEngineArguments + 2);
        QCOMPARE(texts.mid(kEngineArguments), (QStringList{"0.01", "1"}));
        CheckShownAndLocked(*form, rows, 2028);

        // Its range is checked before anything starts, the field named by its label.
        form->Edit1->setText(QStringLiteral("a.jpg"));
        qobject_cast<QLineEdit*>(form->ParameterField("p_mut2"))->setText(QStringLiteral("1,5"));
        form->Button2Click();
        QCOMPARE(
            desktop_->messages,
            QStringList{"El valor de \u00abMutaci\u00f3n de prueba\u00bb debe estar entre 0 y 1"});
        QVERIFY(!form->GetEngineProcess().HoldsProcess());
    }
};

QTEST_MAIN(ParameterFieldsTest)
#include "parameter_fields_test.moc"
