#include "ui/UserListPanel.h"

#include "ui/RosterView.h"
#include "ui/UiParts.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int kMinWidth = 187;
}

UserListPanel::UserListPanel(QWidget *parent, RosterModel &roster) : QWidget(parent)
{
    setObjectName(QStringLiteral("PanelUsers"));
    setMaximumWidth(250);
    auto *col = new QVBoxLayout(this);
    col->setContentsMargins(2, 4, 4, 2);
    col->setSpacing(3);
    auto *header = new QHBoxLayout;
    auto *picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("ImageUsers"));
    picture->setPixmap(uiparts::picture("users32"));
    picture->setFixedSize(32, 32);
    picture->setAccessibleName(QStringLiteral("Список пользователей"));
    header->addWidget(picture);
    auto *title = new QLabel(QStringLiteral("Список пользователей"), this);
    title->setObjectName(QStringLiteral("LabelUsers"));
    QFont f = title->font();
    f.setBold(true);
    title->setFont(f);
    // The panel is at most 250 pixels wide: in a large font the caption takes two lines.
    title->setWordWrap(true);
    header->addWidget(title, 1);
    col->addLayout(header);

    list = new RosterView(this, &roster);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    col->addWidget(list, 1);

    privateBox = new QCheckBox(QStringLiteral("Личное сообщение"), this);
    privateBox->setObjectName(QStringLiteral("CheckBox1"));
    privateBox->setToolTip(QStringLiteral("Позволяет отправить приватное сообщение выбранному пользователю"));
    col->addWidget(privateBox);
}

// Not a fixed minimum: a fixed one would win over the caption's own width in a larger font.
QSize UserListPanel::minimumSizeHint() const { return QWidget::minimumSizeHint().expandedTo(QSize(kMinWidth, 0)); }
