#include "conversation/SmileCodes.h"

#include <QtGlobal>

#include <algorithm>

namespace {

// Index 6 is a capital O and one blank before the colon; index 14 is a single backslash.
constexpr std::array<SmileCode, SmileCodes::Count> kCodes = {{
    {0, u":-@", QLatin1String("actYell"), u"Злость", 14},
    {1, u"8-)", QLatin1String("actCool"), u"Крутой", 12},
    {2, u":,(", QLatin1String("actCry"), u"Слезы", 6},
    {3, u"(blush)", QLatin1String("actEmbarressed"), u"Стиснение", 8},
    {4, u":-&", QLatin1String("actFoot"), u"Сумасшедший", 13},
    {5, u":-(", QLatin1String("actFrown"), u"Грусть", 2},
    {6, u"O :-)", QLatin1String("actInnocent"), u"Доброта", 16},
    {7, u":*", QLatin1String("actKiss"), u"Поцелуй", 9},
    {8, u"LOL", QLatin1String("actLaughing"), u"Смех", 4},
    {9, u":-$", QLatin1String("actMoney"), u"Усталость", 15},
    {10, u":-x", QLatin1String("actSealed"), u"Отвращение", 10},
    {11, u":-)", QLatin1String("actSmile"), u"Улыбка", 1},
    {12, u":-o", QLatin1String("actSurprised"), u"Удивление", 5},
    {13, u":-p", QLatin1String("actTongue"), u"Дразнение", 7},
    {14, u":-\\", QLatin1String("actUndecided"), u"Задумчивость", 11},
    {15, u";-)", QLatin1String("actWink"), u"Подмигивание", 3},
}};

constexpr std::array<int, SmileCodes::Count> makeToolBarOrder()
{
    std::array<int, SmileCodes::Count> order{};
    for (const SmileCode &c : kCodes)
        order[c.toolBarPosition - 1] = c.index;
    return order;
}

constexpr std::array<int, SmileCodes::Count> kToolBarOrder = makeToolBarOrder();

constexpr bool tableIsConsistent()
{
    bool positionUsed[SmileCodes::Count] = {};
    for (int i = 0; i < SmileCodes::Count; ++i) {
        const SmileCode &c = kCodes[i];
        if (c.index != i || c.toolBarPosition < 1 || c.toolBarPosition > SmileCodes::Count
            || positionUsed[c.toolBarPosition - 1])
            return false;
        positionUsed[c.toolBarPosition - 1] = true;
    }
    return true;
}
static_assert(tableIsConsistent(), "every index in its slot, every tool bar position once");

} // namespace

const std::array<SmileCode, SmileCodes::Count> &SmileCodes::all()
{
    return kCodes;
}

const SmileCode &SmileCodes::at(int index)
{
    Q_ASSERT(isValidIndex(index));
    return kCodes[std::clamp(index, 0, Count - 1)];
}

const std::array<int, SmileCodes::Count> &SmileCodes::toolBarOrder()
{
    return kToolBarOrder;
}
