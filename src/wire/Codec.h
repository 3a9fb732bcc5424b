#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

// Windows-1251 is the code page of the wire, the settings file and every file the program
// writes. Inside the program all text is QString; these two functions are the only crossing.
namespace codec {

QString decode(QByteArrayView bytes);
// Characters outside the code page become '?'.
QByteArray encode(QStringView text);
bool representable(QStringView text);

} // namespace codec
