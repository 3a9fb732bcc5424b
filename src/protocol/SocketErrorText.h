#pragma once

#include <QString>

// What a socket error means to the user. The chat connection numbers its errors as the
// classic socket library did (10061 refused, 11001 host not found, ...), and the number alone
// tells a user nothing: the box says what happened, in words, and keeps the number in
// brackets for whoever has to look into it.
namespace socketerrors {

// The words for a classic code; a code of no known meaning gets kUnknownError.
QString describe(int code);
// "<words> (<code>)": the text of the error box.
QString message(int code);
// Whether `code` has words of its own.
bool isKnown(int code);

inline constexpr QStringView kUnknownError = u"Ошибка сетевого соединения";

} // namespace socketerrors
