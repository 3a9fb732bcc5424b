#pragma once

#include <QString>

class QDialog;
class QGridLayout;
class QHBoxLayout;
class QLabel;

// One "caption: value" row of an information window. The value is selectable, so that a
// host, an address or an id can be copied, is cut at the frame rather than widening a
// fixed window, and has its caption as its label for a screen reader.
QLabel *addInfoRow(QGridLayout *grid, int row, const QString &caption, const char *name, const QString &initial);

// The right-aligned "Закрыть" button row of an information window; the button accepts.
QHBoxLayout *closeButtonRow(QDialog *dialog);
