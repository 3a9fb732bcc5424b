#pragma once

#include "platform/Result.h"

#include <QByteArrayView>
#include <QFile>
#include <QString>

// A received file while it arrives: written under a partial name beside its final place,
// and given a final name only when it is complete. It never replaces a file: the partial
// name and the final name are both taken only where nothing exists yet ("NEW_FILE.file",
// then "NEW_FILE (2).file", ...). Destroying it removes what has not landed.
class PartialFile {
public:
    PartialFile() = default;
    PartialFile(const PartialFile &) = delete;
    PartialFile &operator=(const PartialFile &) = delete;
    ~PartialFile();

    // Creates an empty partial file for `finalName` in `folder`.
    platform::Result<> create(const QString &folder, const QString &finalName);
    // Appends the bytes whole; fails on a full disk, a lost folder.
    platform::Result<> append(QByteArrayView bytes);
    // Everything written reached the disk and the file is closed.
    platform::Result<> finish();
    // Moves the finished file to the first free final name; the full path where it landed.
    platform::Result<QString> land();
    // Removes the partial file, whatever state it is in.
    void discard();

    bool exists() const { return !m_path.isEmpty(); }
    bool isOpen() const { return m_file.isOpen(); }
    QString path() const { return m_path; }
    qint64 size() const { return m_written; }

private:
    QFile m_file;
    QString m_path;
    QString m_folder;
    QString m_finalName;
    qint64 m_written = 0;
};
