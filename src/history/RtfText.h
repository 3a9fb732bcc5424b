#pragma once

// Characters that a history never carries as text, whether it is written or read: control
// characters other than tab (C0, DEL, C1), the byte order mark, and the marks a document
// uses for objects and frames, which inserted as text would make objects or frames of
// their own. Writer and readers drop the same set, so that reading what was written gives
// the same text again.
inline bool isDroppedFromHistoryText(char16_t ch)
{
    return (ch < 0x20 && ch != '\t') || (ch >= 0x7F && ch <= 0x9F) || ch == 0xFEFF
           || ch == 0xFFFC || ch == 0xFDD0 || ch == 0xFDD1;
}
