#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

// Puts a client's units back together from the reads of its connection.
//
// A client writes each unit with one write, but TCP may deliver a long unit in several reads
// and several short ones in one. Units of fixed shape end where their shape ends (see
// UnitSplitter). A unit of free text ("#M", "#P") has no end mark: it stays open while the
// connection goes on delivering the rest of it, and is complete when a read begins with a
// new unit or when the connection has been quiet for a moment (the hub then tells its owner,
// which calls takeOpenUnit()). A unit longer than the limit is not kept: only its beginning
// is, so that the sender can be told, and the rest is counted and thrown away.
class UnitAssembler {
public:
    struct Unit {
        QString text;       // the whole unit, or its first kHeadLength characters when too long
        qsizetype size = 0; // characters (bytes on the wire) the unit had
        bool tooLong = false;
    };
    static constexpr qsizetype kHeadLength = 64;

    explicit UnitAssembler(qsizetype maxUnitLength) : maxUnitLength_(maxUnitLength) {}

    // The units this read completes. What remains open is held for the next read.
    QList<Unit> feed(QStringView read);
    bool hasOpenUnit() const { return openSize_ > 0; }
    // The open unit came in the last read alone and is shorter than any TCP segment: a client
    // that wrote it with one write has nothing more of it on the way.
    bool openUnitIsShortAndWhole() const { return hasOpenUnit() && !openSpansReads_ && openSize_ < kShortUnitLength; }
    static constexpr qsizetype kShortUnitLength = 512;
    // The open unit, taken as complete.
    std::optional<Unit> takeOpenUnit();

private:
    Unit complete(QString text) const;
    void hold(QString text);

    qsizetype maxUnitLength_;
    QString open_;
    qsizetype openSize_ = 0;
    bool openSpansReads_ = false;
};
