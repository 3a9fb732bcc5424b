#include "wire/OfferName.h"

#include "wire/Codec.h"

#include <QList>

#include <functional>

namespace offername {

namespace {

using ByteCount = std::function<qsizetype(QStringView)>;

constexpr QStringView kDeviceNames[] = {
    u"CON",
    u"PRN",
    u"AUX",
    u"NUL",
    u"CONIN$",
    u"CONOUT$",
    u"COM0",
    u"COM1",
    u"COM2",
    u"COM3",
    u"COM4",
    u"COM5",
    u"COM6",
    u"COM7",
    u"COM8",
    u"COM9",
    u"LPT0",
    u"LPT1",
    u"LPT2",
    u"LPT3",
    u"LPT4",
    u"LPT5",
    u"LPT6",
    u"LPT7",
    u"LPT8",
    u"LPT9",
};

bool isSeparator(QChar c) { return c == u'/' || c == u'\\'; }

bool isReserved(char32_t c)
{
    return c == U'<' || c == U'>' || c == U':' || c == U'"' || c == U'|' || c == U'?' || c == U'*';
}

bool isInvisible(char32_t c)
{
    switch (QChar::category(c)) {
    case QChar::Other_Control:
    case QChar::Other_Format:
    case QChar::Other_Surrogate:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
        return true;
    default:
        return false;
    }
}

bool isEdge(QChar c) { return c == u'.' || c.isSpace(); }

QStringView lastElement(QStringView path)
{
    qsizetype end = path.size();
    while (end > 0) {
        while (end > 0 && isSeparator(path[end - 1]))
            --end;
        qsizetype begin = end;
        while (begin > 0 && !isSeparator(path[begin - 1]))
            --begin;
        if (begin < end)
            return path.sliced(begin, end - begin);
        end = begin;
    }
    return {};
}

QString trimmedEdges(QString text)
{
    qsizetype begin = 0;
    while (begin < text.size() && isEdge(text[begin]))
        ++begin;
    qsizetype end = text.size();
    while (end > begin && isEdge(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin);
}

bool isDeviceName(QStringView name)
{
    QStringView base = name;
    if (const qsizetype dot = base.indexOf(u'.'); dot >= 0)
        base = base.first(dot);
    while (!base.isEmpty() && base.back().isSpace())
        base.chop(1);
    for (QStringView device : kDeviceNames)
        if (base.compare(device, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Drops characters from the end, never half of a surrogate pair.
QString cutTo(QString text, qsizetype maxBytes, const ByteCount &bytes)
{
    while (!text.isEmpty() && bytes(text) > maxBytes) {
        const qsizetype drop = text.size() >= 2 && text.back().isLowSurrogate() && text[text.size() - 2].isHighSurrogate() ? 2 : 1;
        text.chop(drop);
    }
    return text;
}

// Cuts the part before the extension, so that "report.pdf" stays a ".pdf". An extension too
// long to be one is cut with the rest.
QString cutKeepingExtension(const QString &name, qsizetype maxBytes, const ByteCount &bytes)
{
    if (bytes(name) <= maxBytes)
        return name;
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString extension = dot > 0 ? name.sliced(dot) : QString();
    QString stem = dot > 0 ? name.first(dot) : name;
    if (!extension.isEmpty() && bytes(extension) < maxBytes / 2) {
        stem = trimmedEdges(cutTo(stem, maxBytes - bytes(extension), bytes));
        if (!stem.isEmpty())
            return stem + extension;
    }
    return trimmedEdges(cutTo(name, maxBytes, bytes));
}

qsizetype windows1251Bytes(QStringView text) { return text.size(); }
qsizetype utf8Bytes(QStringView text) { return text.toUtf8().size(); }

} // namespace

QString cleanOfferName(QStringView name)
{
    QString clean;
    const QStringView element = lastElement(name);
    clean.reserve(element.size());
    for (const char32_t c : element.toUcs4()) {
        if (isInvisible(c))
            continue;
        const QString character = QString::fromUcs4(&c, 1);
        if (isReserved(c) || c == 0xFFFD || !codec::representable(character))
            clean += u'_';
        else
            clean += character;
    }
    clean = trimmedEdges(clean);
    if (isDeviceName(clean))
        clean.prepend(u'_');
    // Every character left is one byte of Windows-1251.
    clean = cutKeepingExtension(clean, kMaxNameBytes, windows1251Bytes);
    return clean.isEmpty() ? kDefaultName.toString() : clean;
}

QString fitNameToBytes(QStringView cleanName, qsizetype maxUtf8Bytes)
{
    QString fitted = cutKeepingExtension(cleanName.toString(), maxUtf8Bytes, utf8Bytes);
    if (fitted.isEmpty())
        fitted = cutKeepingExtension(kDefaultName.toString(), maxUtf8Bytes, utf8Bytes);
    return fitted;
}

} // namespace offername
