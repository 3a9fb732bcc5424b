#include "ui/InfoRows.h"

#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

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

QHBoxLayout *closeButtonRow(QDialog *dialog)
{
    auto *close = new QPushButton(QStringLiteral("Закрыть"), dialog);
    close->setObjectName(QStringLiteral("Button1"));
    close->setDefault(true);
    close->setAutoDefault(true);
    close->setMinimumWidth(80);
    QObject::connect(close, &QPushButton::clicked, dialog, &QDialog::accept);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(close);
    return buttons;
}
