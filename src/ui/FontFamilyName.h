#pragma once

#include <QString>

// Qt tells apart one family of several foundries as "Name [Foundry]"; the font system, and
// every other program, calls it "Name". Told apart by hand, since a pattern here would load
// and compile the expression engine at start-up.
inline QString withoutFoundry(const QString &family)
{
    if (!family.endsWith(u']'))
        return family;
    const qsizetype lastClose = family.size() - 1;
    const qsizetype earlierClose = family.lastIndexOf(u']', lastClose - 1);
    qsizetype open = family.indexOf(u'[', earlierClose + 1);
    if (open < 0 || open >= lastClose)
        return family;
    while (open > 0 && family.at(open - 1).isSpace())
        --open;
    return family.left(open);
}
