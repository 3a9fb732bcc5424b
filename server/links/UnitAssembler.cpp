#include "links/UnitAssembler.h"

#include "links/UnitSplitter.h"

QList<UnitAssembler::Unit> UnitAssembler::feed(QStringView read)
{
    QList<Unit> units;
    if (read.isEmpty())
        return units;
    QString text;
    if (hasOpenUnit() && unitsplit::startsClientUnit(read)) {
        units << *takeOpenUnit();
    } else if (hasOpenUnit() && openSize_ > maxUnitLength_) {
        // The rest of a unit that is refused anyway.
        openSize_ += read.size();
        openSpansReads_ = true;
        return units;
    } else if (hasOpenUnit()) {
        // The open text holds no unit start of its own; only one that begins near its end
        // can be completed by the new piece, so the search starts there.
        const qsizetype from = std::max<qsizetype>(1, open_.size() - unitsplit::kMaxEmbeddedShapeLength);
        open_ += read;
        openSize_ = 0;
        if (unitsplit::fixedShapeEnd(open_) > 0) {
            // A unit of fixed shape that the read boundary had cut: now whole.
            text = std::move(open_);
        } else if (const qsizetype end = unitsplit::nextUnitStart(open_, from); end < open_.size()) {
            units << complete(open_.left(end));
            text = open_.mid(end);
        } else {
            hold(std::move(open_));
            openSpansReads_ = true;
            return units;
        }
        open_.clear();
    }
    if (text.isEmpty())
        text = read.toString();

    QStringList pieces = unitsplit::splitClientUnits(text);
    text.clear();
    QString last = pieces.takeLast();
    for (QString &piece : pieces)
        units << complete(std::move(piece));
    if (unitsplit::fixedShapeEnd(last) == last.size())
        units << complete(std::move(last));
    else
        hold(std::move(last));
    return units;
}

std::optional<UnitAssembler::Unit> UnitAssembler::takeOpenUnit()
{
    if (!hasOpenUnit())
        return std::nullopt;
    Unit unit;
    unit.size = openSize_;
    unit.tooLong = openSize_ > maxUnitLength_;
    unit.text = unit.tooLong ? open_.left(kHeadLength) : open_;
    open_.clear();
    openSize_ = 0;
    return unit;
}

UnitAssembler::Unit UnitAssembler::complete(QString text) const
{
    Unit unit;
    unit.size = text.size();
    unit.tooLong = unit.size > maxUnitLength_;
    if (unit.tooLong)
        text.truncate(kHeadLength);
    unit.text = std::move(text);
    return unit;
}

void UnitAssembler::hold(QString text)
{
    openSpansReads_ = false;
    openSize_ = text.size();
    if (openSize_ > maxUnitLength_)
        text.truncate(kHeadLength);
    open_ = std::move(text);
}
