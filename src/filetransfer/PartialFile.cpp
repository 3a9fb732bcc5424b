#include "filetransfer/PartialFile.h"

#include "filetransfer/TransferRules.h"
#include "platform/WholeFile.h"

#include <QDir>
#include <QFileInfo>

namespace {
// Far more than anyone keeps; past it the folder is treated as full of our files.
constexpr int kMaxCandidates = 10000;
const QString kPartialSuffix = QStringLiteral(".part");
} // namespace

PartialFile::~PartialFile() { discard(); }

platform::Result<> PartialFile::create(const QString &folder, const QString &finalName)
{
    discard();
    m_folder = folder;
    m_finalName = finalName;
    QString lastError;
    for (int n = 1; n <= kMaxCandidates; ++n) {
        const QString candidate =
            QDir(folder).filePath(transfer::numberedFileName(finalName, n) + kPartialSuffix);
        m_file.setFileName(candidate);
        // NewOnly is O_EXCL: neither an existing file nor a planted link is ever opened.
        if (m_file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            m_path = candidate;
            m_written = 0;
            return {};
        }
        lastError = m_file.errorString();
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            break; // not taken, so the folder itself refuses
    }
    return platform::failure(QStringLiteral("Не удалось создать файл в папке \"%1\": %2")
                                 .arg(QDir::toNativeSeparators(folder), lastError));
}

platform::Result<> PartialFile::append(QByteArrayView bytes)
{
    if (!m_file.isOpen())
        return platform::failure(QStringLiteral("Файл \"%1\" не открыт").arg(QDir::toNativeSeparators(m_path)));
    if (const platform::Result<> written = platform::writeAll(m_file, bytes); !written)
        return platform::failure(QStringLiteral("Не удалось записать файл \"%1\": %2")
                                     .arg(QDir::toNativeSeparators(m_path), written.error()));
    m_written += bytes.size();
    return {};
}

platform::Result<> PartialFile::finish()
{
    if (!m_file.isOpen())
        return {};
    // A full disk may only show when the buffered rest is written out.
    const bool flushed = m_file.flush();
    const QString reason = m_file.errorString();
    m_file.close();
    if (!flushed || m_file.error() != QFileDevice::NoError)
        return platform::failure(QStringLiteral("Не удалось записать файл \"%1\": %2")
                                     .arg(QDir::toNativeSeparators(m_path), flushed ? m_file.errorString() : reason));
    return {};
}

platform::Result<QString> PartialFile::land()
{
    if (const platform::Result<> finished = finish(); !finished)
        return platform::failure(finished.error());
    if (m_path.isEmpty())
        return platform::failure(QStringLiteral("Нет принятого файла"));
    QString lastError;
    for (int n = 1; n <= kMaxCandidates; ++n) {
        const QString target = QDir(m_folder).filePath(transfer::numberedFileName(m_finalName, n));
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        // Qt renames without replacing (renameat2 with RENAME_NOREPLACE, or link and unlink),
        // so a file that appears meanwhile is still kept.
        QFile file(m_path);
        if (file.rename(target)) {
            m_path.clear();
            m_written = 0;
            return target;
        }
        lastError = file.errorString();
        if (!QFileInfo::exists(target))
            break;
    }
    return platform::failure(QStringLiteral("Не удалось сохранить принятый файл \"%1\": %2")
                                 .arg(QDir::toNativeSeparators(m_path), lastError));
}

void PartialFile::discard()
{
    if (m_file.isOpen())
        m_file.close();
    if (!m_path.isEmpty())
        QFile::remove(m_path);
    m_path.clear();
    m_written = 0;
}
