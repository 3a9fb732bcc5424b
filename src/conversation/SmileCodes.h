#pragma once

#include <QLatin1String>
#include <QStringView>

#include <array>

// The sixteen smiles. The index is the identity of a smile everywhere: it selects the
// picture in every picture set, the tool bar action, and the code that action inserts.
struct SmileCode {
    int index;
    QStringView code;     // what the tool bar inserts and what travels in a message
    QLatin1String action; // name of the tool bar action, also its objectName
    QStringView hint;     // tool tip and accessible name of the button
    int toolBarPosition;  // 1 is the leftmost button
};

class SmileCodes {
public:
    static constexpr int Count = 16;

    static constexpr bool isValidIndex(int index) { return index >= 0 && index < Count; }

    // All sixteen, in index order (entry i has index i).
    static const std::array<SmileCode, Count> &all();

    // index must be valid (isValidIndex).
    static const SmileCode &at(int index);

    // Indexes in the order the tool bar shows them, leftmost first.
    static const std::array<int, Count> &toolBarOrder();
};
