#include "archive/ArchiveQuery.h"

#include <QStringList>

namespace archivequery {

QString folded(const QString &text)
{
    QString out = text;
    out.replace(u'ё', u'е');
    out.replace(u'Ё', u'Е');
    return out;
}

QString ftsQuery(const QString &userText)
{
    // The index's tokenizer (unicode61) keeps letters and digits (and private-use
    // characters) together and splits at everything else. A word is matched whole; with a
    // "*" right after it, also as the beginning of longer words.
    QStringList terms;
    QString word;
    const QString text = folded(userText);
    const auto flush = [&](qsizetype next) {
        if (!word.isEmpty()) {
            const bool beginning = next < text.size() && text.at(next) == u'*';
            terms << QLatin1Char('"') + word + (beginning ? QStringLiteral("\"*") : QStringLiteral("\""));
        }
        word.clear();
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size()) {
            const char32_t code = QChar::surrogateToUcs4(c, text.at(i + 1));
            if (QChar::isLetterOrNumber(code)) {
                word += c;
                word += text.at(++i);
                continue;
            }
            flush(i);
            ++i;
            continue;
        }
        if (c.isLetterOrNumber() || c.category() == QChar::Other_PrivateUse)
            word += c;
        else
            flush(i);
    }
    flush(text.size());
    // A very long query is cut to its first words rather than left to take the index apart.
    if (terms.size() > 16)
        terms.resize(16);
    return terms.join(QLatin1Char(' '));
}

} // namespace archivequery
