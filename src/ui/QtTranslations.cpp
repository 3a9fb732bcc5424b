#include "ui/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>

#include <cstring>

namespace {

struct Text {
    const char *context;
    const char *source;
    const char16_t *russian;
};

// The file dialog's type column names folders and drives through these; qtbase_ru of Qt 6.4
// still has them under the class's old name only.
constexpr Text kTexts[] = {
    {"QAbstractFileIconProvider", "Folder", u"Папка"},
    {"QAbstractFileIconProvider", "File Folder", u"Папка"},
    {"QAbstractFileIconProvider", "Drive", u"Диск"},
    {"QAbstractFileIconProvider", "File", u"Файл"},
};

} // namespace

QString QtTranslations::Supplement::translate(const char *context, const char *sourceText, const char *,
                                              int) const
{
    if (!context || !sourceText)
        return {};
    for (const Text &t : kTexts)
        if (std::strcmp(t.context, context) == 0 && std::strcmp(t.source, sourceText) == 0)
            return QString::fromUtf16(t.russian);
    return {};
}

QtTranslations::QtTranslations(QCoreApplication &)
{
    // Searched last to first: Qt's own translations come before the supplement.
    QCoreApplication::installTranslator(&m_supplement);
    m_qtLoaded = m_qt.load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                           QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (m_qtLoaded)
        QCoreApplication::installTranslator(&m_qt);
}

QtTranslations::~QtTranslations()
{
    if (m_qtLoaded)
        QCoreApplication::removeTranslator(&m_qt);
    QCoreApplication::removeTranslator(&m_supplement);
}
