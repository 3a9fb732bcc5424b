#pragma once

#include <QDateTime>
#include <QString>

// One chat line as the archive keeps it: when it was shown, whether it was public or private,
// the own nick at the time, who wrote it and what, and the line as the pane showed it (no line
// break). The search looks at the sender and the text; a line without a text of its own is
// searched as a whole.
struct ArchivedLine {
    enum class Kind { Public = 0,
                      Private = 1 };

    qint64 id = 0;     // given by the archive, growing with every line
    QDateTime shownAt; // UTC
    Kind kind = Kind::Public;
    QString ownNick;
    QString sender;
    QString text; // the message alone; the line itself when it was kept without one
    QString line;
    bool operator==(const ArchivedLine &) const = default;
};
