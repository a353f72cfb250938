// How the window reads a number typed into a parameter field; see field_number.h.
#include "field_number.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace {

// A whole number: a sign, then digits, either all together or in groups of three after
// the first one to three, the groups separated by "." or a blank (a no-break or thin
// space too), one kind of separator throughout.
const QRegularExpression& WholePattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^([+-]?)([0-9]+|[0-9]{1,3}(?:\\.[0-9]{3})+|[0-9]{1,3}(?:[ "
                       "\\x{00A0}\\x{202F}][0-9]{3})+)$"));
    return pattern;
}

// Digits are the ASCII ones. A real number: a sign, digits with at most one decimal comma or point
// (digits on at least one side of it), an exponent.
const QRegularExpression& RealPattern() {
    static const QRegularExpression pattern(
        QStringLiteral("^([+-]?)([0-9]*)(?:[.,]([0-9]*))?([eE][+-]?[0-9]+)?$"));
    return pattern;
}

bool InRange(double value, NumberRange range) {
    return std::isfinite(value) && value >= range.low && value <= range.high;
}

// A bound as the user reads it: thousands separated by "." from five digits on, a
// decimal comma.
QString BoundText(double value) {
    if (value == std::floor(value) && std::fabs(value) < 1e15) {
        const qint64 whole = static_cast<qint64>(value);
        QString digits = QString::number(whole < 0 ? -whole : whole);
        if (digits.size() > 4) {
            for (qsizetype at = digits.size() - 3; at > 0; at -= 3) {
                digits.insert(at, QLatin1Char('.'));
            }
        }
        return (whole < 0 ? QStringLiteral("-") : QString()) + digits;
    }
    return QString::number(value, 'g', 15).replace(QLatin1Char('.'), QLatin1Char(','));
}

}  // namespace

FieldReading ReadFieldNumber(const QString& text, NumberKind kind, NumberRange range) {
    const QString typed = text.trimmed();
    FieldReading reading;
    if (typed.isEmpty()) {
        reading.outcome = FieldReading::Outcome::kEmpty;
        return reading;
    }
    reading.outcome = FieldReading::Outcome::kNotANumber;
    QString plain;
    if (kind == NumberKind::kWhole) {
        const QRegularExpressionMatch match = WholePattern().match(typed);
        if (!match.hasMatch()) {
            return reading;
        }
        QString digits;
        for (const QChar c : match.captured(2)) {
            if (c >= QLatin1Char('0') && c <= QLatin1Char('9')) {
                digits.append(c);
            }
        }
        // Leading zeros go; a number of any length still reads, as out of range.
        qsizetype first = 0;
        while (first + 1 < digits.size() && digits.at(first) == QLatin1Char('0')) {
            ++first;
        }
        digits = digits.mid(first);
        const bool negative =
            match.captured(1) == QLatin1String("-") && digits != QLatin1String("0");
        plain = (negative ? QStringLiteral("-") : QString()) + digits;
    } else {
        const QRegularExpressionMatch match = RealPattern().match(typed);
        const QString whole = match.captured(2);
        const QString fraction = match.captured(3);
        if (!match.hasMatch() || (whole.isEmpty() && fraction.isEmpty())) {
            return reading;
        }
        plain = match.captured(1) == QLatin1String("-") ? QStringLiteral("-") : QString();
        plain += whole.isEmpty() ? QStringLiteral("0") : whole;
        if (!fraction.isEmpty()) {
            plain += QLatin1Char('.') + fraction;
        }
        plain += match.captured(4);
    }
    bool converted = false;
    const double value = QLocale::c().toDouble(plain, &converted);
    // The C locale refuses a value beyond a double's range; it is out of range all the same.
    if (!InRange(converted ? value : HUGE_VAL, range)) {
        reading.outcome = FieldReading::Outcome::kOutOfRange;
        return reading;
    }
    reading.outcome = FieldReading::Outcome::kNumber;
    reading.plain = plain;
    return reading;
}

QString FieldMessage(const QString& name, const QString& text, NumberKind kind, NumberRange range,
                     const FieldReading& reading) {
    const QString field = QStringLiteral("\u00ab") + name + QStringLiteral("\u00bb");
    switch (reading.outcome) {
        case FieldReading::Outcome::kNumber:
            return {};
        case FieldReading::Outcome::kEmpty:
            return QStringLiteral("Falta el valor de ") + field;
        case FieldReading::Outcome::kNotANumber:
            return QStringLiteral("El valor de %1 no es un n\u00famero%2: \u00ab%3\u00bb")
                .arg(field, kind == NumberKind::kWhole ? QStringLiteral(" entero") : QString(),
                     text.trimmed());
        case FieldReading::Outcome::kOutOfRange:
            break;
    }
    const bool low = std::isfinite(range.low);
    const bool high = std::isfinite(range.high);
    if (low && high) {
        return QStringLiteral("El valor de %1 debe estar entre %2 y %3")
            .arg(field, BoundText(range.low), BoundText(range.high));
    }
    if (low) {
        return QStringLiteral("El valor de %1 no puede ser menor que %2")
            .arg(field, BoundText(range.low));
    }
    if (high) {
        return QStringLiteral("El valor de %1 no puede ser mayor que %2")
            .arg(field, BoundText(range.high));
    }
    return QStringLiteral("El valor de %1 es demasiado grande: \u00ab%2\u00bb")
        .arg(field, text.trimmed());
}

namespace {

NumberKind KindOf(const ParameterInfo& info) {
    return info.type == ParameterType::real ? NumberKind::kReal : NumberKind::kWhole;
}

}  // namespace

FieldReading ReadParameterField(const ParameterInfo& info, const QString& text) {
    if (info.type == ParameterType::text) {
        FieldReading reading;
        if (!text.trimmed().isEmpty()) {
            reading.outcome = FieldReading::Outcome::kNumber;
            reading.plain = text;
        }
        return reading;
    }
    return ReadFieldNumber(text, KindOf(info), {info.min, info.max});
}

QString ParameterArgument(const ParameterInfo& info, const QString& text) {
    if (info.type == ParameterType::text) {
        return text;
    }
    const FieldReading reading = ReadParameterField(info, text);
    return reading.outcome == FieldReading::Outcome::kNumber ? reading.plain : text;
}

QString ParameterFieldMessage(const ParameterInfo& info, const QString& text) {
    const QString name = QString::fromUtf8(info.label);
    if (info.type == ParameterType::text) {
        return text.trimmed().isEmpty() ? QStringLiteral("Falta el valor de \u00ab%1\u00bb").arg(name)
                                        : QString();
    }
    return FieldMessage(name, text, KindOf(info), {info.min, info.max},
                        ReadParameterField(info, text));
}
