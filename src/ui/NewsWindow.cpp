#include "ui/NewsWindow.h"

#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QVBoxLayout>

namespace {
constexpr int kClientWidth = 288;
constexpr int kClientHeight = 327;
constexpr int kMemoWidth = 273;
constexpr int kMemoHeight = 281;
} // namespace

NewsWindow::NewsWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("NewsF"));
    setWindowTitle(QStringLiteral("Новости сервера"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setModal(false);

    MemoNews = new QPlainTextEdit(this);
    MemoNews->setObjectName(QStringLiteral("MemoNews"));
    MemoNews->setAccessibleName(QStringLiteral("Новости сервера"));
    MemoNews->setReadOnly(true);
    MemoNews->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    MemoNews->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    MemoNews->setFont(tahoma);
    MemoNews->setFixedSize(kMemoWidth, kMemoHeight);

    Button1 = new QPushButton(QStringLiteral("Закрыть"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(Button1, &QPushButton::clicked, this, &QDialog::hide);

    const int side = (kClientWidth - kMemoWidth) / 2;
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(side, side, kClientWidth - kMemoWidth - side, side);
    layout->setSpacing(6);
    layout->addWidget(MemoNews);
    layout->addWidget(Button1);

    setFixedSize(kClientWidth, kClientHeight);
}

void NewsWindow::showNews(const QString &text)
{
    MemoNews->setPlainText(text);
    show();
}

void NewsWindow::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        if (const QScreen *where = screen())
            move(where->availableGeometry().center() - rect().center());
    }
    QDialog::showEvent(event);
}
