#pragma once

#include <QString>

// Whether a message names `nick`: the nick stands in the text as a word of its own (no letter,
// digit or "_" touching it on either side), in any case, Cyrillic and Latin alike, "ё" taken
// for "е". "Аня," and "@аня" name Аня; "Анюта" and "Аня2" do not. An empty nick is named by
// nothing.
bool namesNick(const QString &text, const QString &nick);
