#include "conversation/SmileInsert.h"

#include "conversation/SmileCodes.h"

#include <algorithm>

SmileInsertion insertSmile(const QString &text, int selectionStart, int selectionLength, int index)
{
    const int size = int(text.size());
    const int start = std::clamp(selectionStart, 0, size);
    const int length = std::clamp(selectionLength, 0, size - start);

    if (!SmileCodes::isValidIndex(index))
        return {text, start, length, false};

    const QStringView code = SmileCodes::at(index).code;
    const int codeLength = int(code.size());

    // Selecting exactly the code and inserting it again leaves the text as it was.
    if (length > 0 && QStringView(text).sliced(start, length) == code)
        return {text, start, codeLength, false};

    QString result;
    result.reserve(size - length + codeLength);
    result.append(QStringView(text).first(start));
    result.append(code);
    result.append(QStringView(text).sliced(start + length));

    if (length == 0)
        return {result, start + codeLength, 0, true};
    return {result, start, codeLength, true};
}
