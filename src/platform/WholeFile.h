#pragma once

#include "platform/Result.h"

#include <QByteArrayView>
#include <QFileDevice>
#include <QString>

#include <optional>

namespace platform {

// Replaces the file at `path` by `bytes`, whole or not at all: the bytes go to a file of no
// name in the same folder, reach the disk, and only then take the file's name. The folder
// is made when missing. A write that was killed half-way leaves the old file as it was; the
// named copy that can stay behind for an instant before the rename is removed by the next
// write. A failure carries the system's reason. With `permissions` the file has them from
// before its first byte, whatever the umask (and whatever an older file had).
Result<> writeFileWhole(const QString &path, const QByteArray &bytes,
                        std::optional<QFileDevice::Permissions> permissions = std::nullopt);

// Writes all of `bytes` to an open file. A full disk first shows as a short write with no
// error set; the rest is written again so that the system's reason comes to light, which a
// failure carries.
Result<> writeAll(QFileDevice &file, QByteArrayView bytes);

} // namespace platform
