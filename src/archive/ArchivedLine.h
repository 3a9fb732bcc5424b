#pragma once

#include <QDateTime>
#include <QString>

// One chat line as the archive keeps it: when it was shown, whether it was public or private,
// the own nick at the time, who wrote it, and the line as the pane showed it (no line break).
struct ArchivedLine {
    enum class Kind { Public = 0, Private = 1 };

    qint64 id = 0;           // given by the archive, growing with every line
    QDateTime shownAt;       // UTC
    Kind kind = Kind::Public;
    QString ownNick;
    QString sender;
    QString line;
    bool operator==(const ArchivedLine &) const = default;
};
