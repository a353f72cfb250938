// How the window reads a number typed into a parameter field, as a Spanish user writes
// it: a real number with a decimal comma or point, a whole number with or without
// thousands separators ("20.000" is twenty thousand). A field that reads gives the plain
// number the engine takes; one that does not gives the message that names the field.
// Plain text, no widgets.
#pragma once

#include <QString>

#include "parameters/parameter_table.h"

// What a field holds: a whole number (digits, an optional sign, thousands separated by
// "." or a blank) or a real one (an optional sign, digits with one decimal comma or
// point, an optional exponent such as "e-3").
enum class NumberKind { kWhole, kReal };

// The values a field takes, both ends included; an infinite end leaves that side open.
struct NumberRange {
    double low;
    double high;
};

struct FieldReading {
    enum class Outcome { kNumber, kEmpty, kNotANumber, kOutOfRange };
    Outcome outcome = Outcome::kEmpty;
    // The number as the engine reads it, when it is one: the digits without separators
    // and without a "+" for a whole number; the text with a decimal point, without a
    // "+", with a "0" before a leading point and none after a trailing one, for a real
    // one ("0,5" gives "0.5", "7.0" stays "7.0").
    QString plain;
};

// Reads `text` (blanks around it aside) as a number of `kind` within `range`. A value
// that is not finite (an exponent too large) is out of range.
FieldReading ReadFieldNumber(const QString& text, NumberKind kind, NumberRange range);

// The message for the field called `name` whose `text` read as `reading`, in the user's
// words: "Falta el valor de «name»", "El valor de «name» no es un número entero: «text»",
// "El valor de «name» debe estar entre 1 y 1.000.000"... Empty for a number.
QString FieldMessage(const QString& name, const QString& text, NumberKind kind, NumberRange range,
                     const FieldReading& reading);

// The field of the parameter `info` holding `text`, read by the parameter's type and
// range: whole numbers for counts and integers, real numbers for the others. A text
// parameter reads as a number only so far as it is not empty.
FieldReading ReadParameterField(const ParameterInfo& info, const QString& text);

// The text the engine gets for that field: the plain number it reads as ("20.000" as
// 20000, "0,5" as 0.5), or the text unchanged when it does not read (or is a text).
QString ParameterArgument(const ParameterInfo& info, const QString& text);

// The message naming the field by its label when `text` cannot be the parameter's value
// ("Falta el valor de «Imagen»", out of range...); empty when it can.
QString ParameterFieldMessage(const ParameterInfo& info, const QString& text);
