#include "ui/InfoRows.h"

#include <QGridLayout>
#include <QLabel>

QLabel *addInfoRow(QGridLayout *grid, int row, const QString &caption, const char *name, const QString &initial)
{
    auto *value = new QLabel(initial);
    value->setObjectName(QString::fromLatin1(name));
    value->setTextFormat(Qt::PlainText);
    value->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    value->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *label = new QLabel(caption);
    label->setBuddy(value);
    grid->addWidget(label, row, 0);
    grid->addWidget(value, row, 1);
    return value;
}
