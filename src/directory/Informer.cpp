#include "directory/Informer.h"

#include "directory/Mirrors.h"
#include "directory/TextLines.h"
#include "wire/Codec.h"

namespace {

QString displayedCaption(QStringView line)
{
    QString caption = controlsAsSpaces(line.left(InformerState::kMaxCaption));
    if (line.size() > InformerState::kMaxCaption)
        caption += u'…';
    return caption;
}

} // namespace

QString InformerState::defaultLink() { return mirrors::defaultInformerLink(); }

InformerState InformerState::fromNewsFile(const QByteArray &bytes)
{
    const QString text = codec::decode(bytes);
    const TextLines split = splitTextLines(text, 2);
    if (split.lines.isEmpty() || split.lines[0].isEmpty())
        return {};
    InformerState state;
    state.caption = displayedCaption(split.lines[0]);
    state.link = split.lines.size() > 1 ? split.lines[1].toString() : QString();
    return state;
}

QUrl InformerState::clickTarget() const
{
    const QUrl url(QStringLiteral("http://") + link);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https"))
        return {};
    return url;
}
