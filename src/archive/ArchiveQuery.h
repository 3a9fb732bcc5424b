#pragma once

#include <QString>

// What the user types into the archive's search, made into a full-text query. The user's text
// is never taken for the query language: its words (runs of letters and digits, as the index
// splits them) become quoted terms, all of them required, each matching a whole word; a word
// with "*" right after it also matches the longer words it begins ("прив*": "привет").
// Whole words answer at once however large the archive; a beginning costs more the more
// words share it.
// "ё" is read as "е" here as in the index, so that a word is found however it was typed.
namespace archivequery {

// The text as the index holds it: "ё" and "Ё" become "е" and "Е" (the index folds case).
QString folded(const QString &text);

// The full-text query; empty when the text holds no word at all.
QString ftsQuery(const QString &userText);

} // namespace archivequery
