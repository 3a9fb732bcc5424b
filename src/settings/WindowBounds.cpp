#include "settings/WindowBounds.h"

#include <algorithm>
#include <cstdint>

namespace {

// Stored values are any int, so their sums are taken in 64 bits.
struct Span {
    int64_t begin;
    int64_t length;
    int64_t end() const { return begin + length; }
};

int64_t overlap(Span a, Span b) { return std::max<int64_t>(0, std::min(a.end(), b.end()) - std::max(a.begin, b.begin)); }

int64_t gap(Span a, Span b) { return std::max<int64_t>({0, b.begin - a.end(), a.begin - b.end()}); }

// The part of `length` that fits into `area`, never below `minimum`; then the start that
// keeps it inside, as near to `begin` as possible.
Span fit(Span wanted, int64_t minimum, Span area)
{
    const int64_t length = std::max(minimum, std::min(wanted.length, area.length));
    const int64_t begin = length >= area.length ? area.begin : std::clamp(wanted.begin, area.begin, area.end() - length);
    return {begin, length};
}

} // namespace

QRect windowBoundsOnScreen(const StoredWindowBounds &stored, const QSize &minimum, const QList<QRect> &screens,
                           const QMargins &frame)
{
    const Span x{stored.Left, std::max<int64_t>(stored.Width, minimum.width())};
    const Span y{stored.Top, std::max<int64_t>(stored.Height, minimum.height())};

    // The screen the window overlaps most; off every screen, the nearest; ties to the first.
    QRect area(QPoint(0, 0), minimum);
    int64_t bestOverlap = -1;
    int64_t bestGap = 0;
    for (const QRect &screen : screens) {
        const QRect usable = screen.marginsRemoved(frame);
        if (usable.isEmpty())
            continue;
        const Span sx{usable.left(), usable.width()};
        const Span sy{usable.top(), usable.height()};
        const int64_t shared = overlap(x, sx) * overlap(y, sy);
        const int64_t distance = gap(x, sx) + gap(y, sy);
        if (shared > bestOverlap || (shared == 0 && bestOverlap == 0 && distance < bestGap)) {
            area = usable;
            bestOverlap = shared;
            bestGap = distance;
        }
    }

    const Span fx = fit(x, minimum.width(), {area.left(), area.width()});
    const Span fy = fit(y, minimum.height(), {area.top(), area.height()});
    return QRect(int(fx.begin), int(fy.begin), int(fx.length), int(fy.length));
}
