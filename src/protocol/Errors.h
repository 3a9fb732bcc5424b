#pragma once

#include "protocol/Wire.h"

#include <QString>

// A number field that does not hold a decimal integer. It abandons the handling of the unit or
// command that met it; the top-level error display shows message().
struct InvalidInteger {
    QString text;
    QString message() const { return wire::invalidIntegerMessage(text); }
};

// The conversion every number field of the protocol goes through: the value, or InvalidInteger.
inline qint64 integerOrThrow(const QString &text)
{
    if (const std::optional<qint64> value = wire::parseDecimal(text))
        return *value;
    throw InvalidInteger{text};
}
