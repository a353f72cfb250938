// Tests of how the window reads the numbers typed into its fields: a table of texts with
// what each reads as, and the messages that name a field that does not read.
#include "field_number.h"

#include <QTest>

#include <limits>

// Pins down how typed text becomes a number and which Spanish message answers text that does not.
// Qt Test runs each function ending in _data first and then calls its partner once per row, so
// rows are data and the partner holds the checks. Every reading goes through ReadFieldNumber, and
// the message tests hand that reading on to FieldMessage together with the same text, kind and
// range. Values are streamed into a row in the order the columns were added, and QFETCH finds them
// by column name and type, so these must change together.
Q_DECLARE_METATYPE(NumberKind)
Q_DECLARE_METATYPE(FieldReading::Outcome)

namespace {

// An infinite end stands for no limit on that side; the message rows below expect different
// wording for each end left open.
constexpr double kOpen = std::numeric_limits<double>::infinity();
constexpr NumberRange kPopulation = {1, 1000000};
// The upper end is 2^32 - 1, which a double holds exactly, so the rows at the limit and one past
// it are told apart without rounding.
constexpr NumberRange kLimit = {1, 4294967295.0};
constexpr NumberRange kProbability = {0, 1};
constexpr NumberRange kNotNegative = {0, kOpen};
constexpr NumberRange kAny = {-kOpen, kOpen};

}  // namespace

class FieldNumberTest : public QObject {
    Q_OBJECT

  private slots:
    // The outcome column separates text that is malformed from text that is well formed but
    // outside the range. The plain column is the normalised text, and it is empty for every
    // outcome except kNumber.
    void Reading_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<NumberKind>("kind");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<FieldReading::Outcome>("outcome");
        QTest::addColumn<QString>("plain");
        using O = FieldReading::Outcome;
        // The range is split into two double columns, and the order here must stay that of
        // addColumn above. The texts are decoded as UTF-8 because some rows hold characters
        // outside ASCII.
        const auto whole = [](const char* name, const char* text, NumberRange range, O outcome,
                              const char* plain) {
            QTest::newRow(name) << QString::fromUtf8(text) << NumberKind::kWhole << range.low
                                << range.high << outcome << QString::fromUtf8(plain);
        };
        const auto real = [](const char* name, const char* text, NumberRange range, O outcome,
                             const char* plain) {
            QTest::newRow(name) << QString::fromUtf8(text) << NumberKind::kReal << range.low
                                << range.high << outcome << QString::fromUtf8(plain);
        };
        whole("plain digits", "4000", kLimit, O::kNumber, "4000");
        // In a whole number a point groups thousands, so this is 20000; in the real rows a single
        // point is the decimal sign.
        whole("thousands with points", "20.000", kLimit, O::kNumber, "20000");
        whole("millions with points", "3.000.000", kLimit, O::kNumber, "3000000");
        whole("thousands with a blank", "20 000", kLimit, O::kNumber, "20000");
        whole("thousands with a no-break space", "20\u00a0000", kLimit, O::kNumber, "20000");
        whole("blanks around", "  60 ", kPopulation, O::kNumber, "60");
        whole("a plus sign and leading zeros", "+0060", kPopulation, O::kNumber, "60");
        whole("the largest limit", "4.294.967.295", kLimit, O::kNumber, "4294967295");
        // Digits past the limit still form a number, so the outcome is kOutOfRange and not
        // kNotANumber.
        whole("one past the largest limit", "4294967296", kLimit, O::kOutOfRange, "");
        // This exceeds even a 64-bit integer, and must still be reported as out of range.
        whole("far too many digits", "99999999999999999999999", kLimit, O::kOutOfRange, "");
        whole("zero where one is the least", "0", kPopulation, O::kOutOfRange, "");
        whole("negative", "-5", kPopulation, O::kOutOfRange, "");
        whole("a decimal comma", "20,5", kLimit, O::kNotANumber, "");
        // A point is accepted only before groups of three digits; the single 5 after it makes this
        // no whole number.
        whole("a decimal point", "20.5", kLimit, O::kNotANumber, "");
        whole("a comma as thousands", "20,000", kLimit, O::kNotANumber, "");
        whole("groups not of three", "1.00.000", kLimit, O::kNotANumber, "");
        // Point and blank each group thousands, but one number may not use both.
        whole("mixed separators", "1.000 000", kLimit, O::kNotANumber, "");
        whole("letters", "cien", kLimit, O::kNotANumber, "");
        whole("digits then letters", "20x", kLimit, O::kNotANumber, "");
        whole("an exponent", "2e4", kLimit, O::kNotANumber, "");
        // These are Arabic-Indic digits, which Unicode classes as decimal digits; only 0 to 9 are
        // accepted.
        whole("digits of another script", "\u0664\u0660", kLimit, O::kNotANumber, "");
        whole("empty", "", kLimit, O::kEmpty, "");
        whole("blanks only", "   ", kLimit, O::kEmpty, "");
        real("a decimal point", "0.1", kNotNegative, O::kNumber, "0.1");
        real("a decimal comma", "0,5", kNotNegative, O::kNumber, "0.5");
        // The plain text is the typed text tidied up, not a value printed anew, so 7.0 does not
        // shrink to 7.
        real("a trailing zero kept", "7.0", kAny, O::kNumber, "7.0");
        real("a comma and a trailing zero", "7,0", kAny, O::kNumber, "7.0");
        real("a whole number", "3", kAny, O::kNumber, "3");
        // A missing whole part is filled in with 0, while the next row drops a point that has no
        // digits after it.
        real("a leading comma", ",25", kProbability, O::kNumber, "0.25");
        real("a trailing point", "1.", kProbability, O::kNumber, "1");
        // Only the comma changes; sign and exponent pass through as typed.
        real("a sign and an exponent", "-1,5e-3", kAny, O::kNumber, "-1.5e-3");
        real("a plus sign", "+0.007", kProbability, O::kNumber, "0.007");
        // The ends belong to the range: 1 is accepted here and 1,01 is refused in the next row.
        real("both ends of the range", "1", kProbability, O::kNumber, "1");
        real("above the range", "1,01", kProbability, O::kOutOfRange, "");
        real("below the range", "-0.1", kNotNegative, O::kOutOfRange, "");
        // A double ends near 1.8e308, so this is out of range even though both ends are open.
        real("an exponent beyond a double", "1e999", kAny, O::kOutOfRange, "");
        real("three parts", "1,2,3", kAny, O::kNotANumber, "");
        // Real numbers have no thousands grouping, so a point and a comma together are refused.
        real("a comma and a point", "1.000,5", kAny, O::kNotANumber, "");
        real("a point alone", ".", kAny, O::kNotANumber, "");
        real("letters", "uno", kAny, O::kNotANumber, "");
        real("a number then letters", "0.5x", kAny, O::kNotANumber, "");
        // A blank that would group thousands in a whole number is refused inside a real one.
        real("a blank inside", "0. 5", kAny, O::kNotANumber, "");
        // Common number parsers accept this word as infinity; a field must not.
        real("infinity spelt out", "inf", kAny, O::kNotANumber, "");
        real("empty", "", kAny, O::kEmpty, "");
    }

    // QCOMPARE leaves the function when it fails, so the plain text is compared only once the
    // outcome is right.
    void Reading() {
        QFETCH(QString, text);
        QFETCH(NumberKind, kind);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(FieldReading::Outcome, outcome);
        QFETCH(QString, plain);
        const FieldReading reading = ReadFieldNumber(text, kind, {low, high});
        QCOMPARE(reading.outcome, outcome);
        QCOMPARE(reading.plain, plain);
    }

    // Each row leads to a different wording or number format, chosen by the outcome, the kind and
    // which ends of the range are finite.
    void Messages_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<NumberKind>("kind");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QStringLiteral("\u03c3 del ruido") << QString()
                               << NumberKind::kReal << 0.0 << kOpen
                               << QStringLiteral("Falta el valor de \u00ab\u03c3 del ruido\u00bb");
        // The message quotes the text without its outer blanks, and the kind decides between
        // "número entero" and "número".
        QTest::newRow("not a whole number")
            << QStringLiteral("Max. Iteraciones") << QStringLiteral(" 20,5 ") << NumberKind::kWhole
            << kLimit.low << kLimit.high
            << QStringLiteral(
                   "El valor de \u00abMax. Iteraciones\u00bb no es un n\u00famero entero: "
                   "\u00ab20,5\u00bb");
        QTest::newRow("not a number") << QStringLiteral("Error tolerado") << QStringLiteral("1,2,3")
                                      << NumberKind::kReal << 0.0 << kOpen
                                      << QStringLiteral(
                                             "El valor de \u00abError tolerado\u00bb no es un "
                                             "n\u00famero: \u00ab1,2,3\u00bb");
        // Zero lies below the least value 1. The upper end 1000000 is printed with points between
        // thousands, the form in which a whole-number field accepts it.
        QTest::newRow("between two ends, thousands separated")
            << QStringLiteral("Tama\u00f1o de poblaci\u00f3n") << QStringLiteral("0")
            << NumberKind::kWhole << kPopulation.low << kPopulation.high
            << QStringLiteral(
                   "El valor de \u00abTama\u00f1o de poblaci\u00f3n\u00bb debe estar "
                   "entre 1 y 1.000.000");
        QTest::newRow("a probability")
            << QStringLiteral("Mutaci\u00f3n uniforme") << QStringLiteral("2") << NumberKind::kReal
            << 0.0 << 1.0
            << QStringLiteral(
                   "El valor de \u00abMutaci\u00f3n uniforme\u00bb debe estar entre 0 y 1");
        // With an infinite upper end the message names just the lower one, so no infinity is ever
        // printed.
        QTest::newRow("only a lower end")
            << QStringLiteral("Error tolerado") << QStringLiteral("-1") << NumberKind::kReal << 0.0
            << kOpen
            << QStringLiteral("El valor de \u00abError tolerado\u00bb no puede ser menor que 0");
        // 3,5 is above 2.5, and the limit is printed with a decimal comma.
        QTest::newRow("only an upper end")
            << QStringLiteral("x") << QStringLiteral("3,5") << NumberKind::kReal << -kOpen << 2.5
            << QStringLiteral("El valor de \u00abx\u00bb no puede ser mayor que 2,5");
        // With both ends open there is no limit to name, so the message quotes the oversized text
        // instead.
        QTest::newRow("no end at all")
            << QStringLiteral("\u03bb") << QStringLiteral("1e999") << NumberKind::kReal << -kOpen
            << kOpen
            << QStringLiteral(
                   "El valor de \u00ab\u03bb\u00bb es demasiado grande: \u00ab1e999\u00bb");
    }

    void Messages() {
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(NumberKind, kind);
        QFETCH(double, low);
        QFETCH(double, high);
        QFETCH(QString, message);
        const NumberRange range = {low, high};
        // The reading must come from the same text, kind and range that are passed beside it,
        // since the message combines them all.
        QCOMPARE(FieldMessage(name, text, kind, range, ReadFieldNumber(text, kind, range)),
                 message);
    }

    // A successful reading gives an empty message. QCOMPARE treats a null and an empty QString as
    // equal, so either would pass.
    void ANumberHasNoMessage() {
        const NumberRange range = {0, 1};
        QCOMPARE(FieldMessage(QStringLiteral("p"), QStringLiteral("0,5"), NumberKind::kReal, range,
                              ReadFieldNumber(QStringLiteral("0,5"), NumberKind::kReal, range)),
                 QString());
    }
};

// No application object is created, which is enough because the tests touch only strings and
// numbers. The moc include below is needed since the Q_OBJECT class is defined in a source file.
QTEST_APPLESS_MAIN(FieldNumberTest)
#include "field_number_test.moc"
