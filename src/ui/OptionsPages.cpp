// The seven pages of "Настройки": their controls, captions and layout.
#include "ui/OptionsDialog.h"

#include "directory/Mirrors.h"
#include "settings/Options.h"
#include "ui/NumberField.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include <climits>

namespace {

constexpr int kNoLimit = INT_MAX;
const QString kDefaultFileName = QStringLiteral("NEW_FILE.file");

QFont tahoma(int pixels, bool bold = false, bool italic = false)
{
    QFont f(QStringLiteral("Tahoma"));
    f.setPixelSize(pixels);
    f.setBold(bold);
    f.setItalic(italic);
    return f;
}

// Each family name drawn in its own face, so that the list shows what each font looks like;
// a face that has no letters (a symbol font) would show its name as pictures, so its name is
// drawn in the list's own font. Only the rows on screen are painted, so only their fonts are
// ever loaded; the size hint uses the list's own font for the same reason.
class FontFaceDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o(option);
        initStyleOption(&o, index);
        const QString family = index.data(Qt::UserRole).toString();
        const QList<QFontDatabase::WritingSystem> scripts = QFontDatabase::writingSystems(family);
        QFont face = option.font;
        if (scripts.contains(QFontDatabase::Latin) || scripts.contains(QFontDatabase::Cyrillic))
            face = QFont(family);
        face.setPixelSize(13);
        o.font = face;
        o.fontMetrics = QFontMetrics(face);
        const QWidget *widget = option.widget;
        QStyle *style = widget ? widget->style() : QApplication::style();
        style->drawControl(QStyle::CE_ItemViewItem, &o, painter, widget);
    }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QString text = index.data().toString();
        return {option.fontMetrics.horizontalAdvance(text) + 24, 20};
    }
};

QComboBox *newChooser(QWidget *parent, const char *name, const QStringList &items, const QString &text)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setEditable(true);
    // Typed text is never added to the list: it is kept as typed and stored so.
    box->setInsertPolicy(QComboBox::NoInsert);
    box->addItems(items);
    box->setCurrentIndex(items.indexOf(text));
    box->setEditText(text);
    return box;
}

QLabel *newBuddyLabel(const QString &caption, QWidget *buddy)
{
    auto *label = new QLabel(caption);
    label->setBuddy(buddy);
    return label;
}

} // namespace

QWidget *OptionsDialog::newPage(const QString &title, QVBoxLayout *&content)
{
    auto *page = new QWidget;
    page->setAccessibleName(title);
    auto *heading = new QLabel(title, page);
    heading->setFont(tahoma(16, true, true));
    auto *rule = new QFrame(page);
    rule->setFrameShape(QFrame::HLine);
    rule->setFrameShadow(QFrame::Sunken);

    auto *outer = new QVBoxLayout(page);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(4);
    outer->addWidget(heading);
    outer->addWidget(rule);

    content = new QVBoxLayout;
    content->setContentsMargins(4, 6, 4, 0);
    content->setSpacing(6);
    outer->addLayout(content);
    outer->addStretch(1);
    return page;
}

QCheckBox *OptionsDialog::newCheckBox(const char *name, const QString &caption, bool checked)
{
    auto *box = new QCheckBox(caption);
    box->setObjectName(QString::fromLatin1(name));
    box->setChecked(checked);
    return box;
}

QWidget *OptionsDialog::buildGeneralPage()
{
    const Options d;
    QVBoxLayout *c;
    QWidget *page = newPage(QStringLiteral("Общие"), c);
    alwaysOnTopBox = newCheckBox("sCheckBox4", QStringLiteral("Поверх всех окон"), d.AlwaysOnTop);
    informersBox = newCheckBox("sCheckBox14", QStringLiteral("Информеры"), d.Informers);
    serverNewsBox = newCheckBox("sCheckBox16", QStringLiteral("Новости сервера"), d.ServerNews);
    autostatusBox = newCheckBox("sCheckBox15", QStringLiteral("Использовать автостатус"), d.Autostatus);
    for (QCheckBox *b : {alwaysOnTopBox, informersBox, serverNewsBox, autostatusBox})
        c->addWidget(b);

    awayMinutesField = new NumberField(0, kNoLimit, false, page);
    awayMinutesField->setObjectName(QStringLiteral("sSpinEdit2"));
    awayMinutesField->setValue(d.AutoAway);
    notAvailableMinutesField = new NumberField(0, kNoLimit, false, page);
    notAvailableMinutesField->setObjectName(QStringLiteral("sSpinEdit3"));
    notAvailableMinutesField->setValue(d.AutoNA);

    auto *grid = new QGridLayout;
    grid->setContentsMargins(20, 2, 0, 0);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(6);
    int row = 0;
    for (auto [caption, field] : {std::pair{QStringLiteral("\"Отошёл\""), awayMinutesField},
                                  std::pair{QStringLiteral("\"Недоступен\""), notAvailableMinutesField}}) {
        field->setFixedWidth(64);
        field->setAccessibleName(caption + QStringLiteral(", минут простоя"));
        grid->addWidget(newBuddyLabel(caption, field), row, 0);
        grid->addWidget(field, row, 1);
        grid->addWidget(new QLabel(QStringLiteral("минут простоя")), row, 2);
        ++row;
    }
    grid->setColumnStretch(3, 1);
    c->addLayout(grid);
    return page;
}

QWidget *OptionsDialog::buildViewPage()
{
    const Options d;
    QVBoxLayout *c;
    QWidget *page = newPage(QStringLiteral("Вид"), c);
    topPanelBox = newCheckBox("sCheckBox12", QStringLiteral("Отображать основную панель"), d.Panel);
    c->addWidget(topPanelBox);

    smileSetChooser = newChooser(page, "sComboBox1", smileSetNames(), d.Smiles);

    fontChooser = new QComboBox(page);
    fontChooser->setObjectName(QStringLiteral("sFontComboBox1"));
    auto *fontView = new QListView(fontChooser);
    fontView->setUniformItemSizes(true);
    fontChooser->setView(fontView);
    fontChooser->setItemDelegate(new FontFaceDelegate(fontChooser));
    // The width must not depend on the names: measuring every family would load every font.
    fontChooser->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    fontChooser->setMinimumContentsLength(16);
    fontChooser->setMaxVisibleItems(12);

    auto *form = new QFormLayout;
    form->setContentsMargins(0, 0, 0, 0);
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(5);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(newBuddyLabel(QStringLiteral("Смайлы:"), smileSetChooser), smileSetChooser);
    form->addRow(newBuddyLabel(QStringLiteral("Шрифт:"), fontChooser), fontChooser);
    c->addLayout(form);

    skinBox = newCheckBox("sCheckBox1", QStringLiteral("Использовать скин"), d.Skin);
    c->addWidget(skinBox);

    skinChooser = newChooser(page, "sComboBox2", skinNames(), d.SkinName);
    hueSlider = new QSlider(Qt::Horizontal, page);
    hueSlider->setObjectName(QStringLiteral("sTrackBar1"));
    hueSlider->setRange(0, 1000);
    hueSlider->setPageStep(50);
    hueSlider->setValue(d.SkinColors);
    saturationSlider = new QSlider(Qt::Horizontal, page);
    saturationSlider->setObjectName(QStringLiteral("sTrackBar2"));
    saturationSlider->setRange(0, 50);
    saturationSlider->setPageStep(5);
    saturationSlider->setValue(d.SkinSaturation);

    auto *skinForm = new QFormLayout;
    skinForm->setContentsMargins(0, 0, 0, 0);
    skinForm->setHorizontalSpacing(8);
    skinForm->setVerticalSpacing(5);
    skinForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    skinForm->addRow(newBuddyLabel(QStringLiteral("Скин:"), skinChooser), skinChooser);
    skinForm->addRow(newBuddyLabel(QStringLiteral("Цвета:"), hueSlider), hueSlider);
    skinForm->addRow(newBuddyLabel(QStringLiteral("Насыщен.:"), saturationSlider), saturationSlider);
    c->addLayout(skinForm);
    return page;
}

QWidget *OptionsDialog::buildConnectionPage()
{
    const Options d;
    QVBoxLayout *c;
    QWidget *page = newPage(QStringLiteral("Соединение"), c);
    keepConnectedBox = newCheckBox("sCheckBox6", QStringLiteral("Держать связь"), d.AutoConnect);
    c->addWidget(keepConnectedBox);

    QStringList addresses;
    for (const QString &a : mirrors::baseAddresses())
        addresses << a;
    systemServerChooser = newChooser(page, "ComboBox3", addresses, d.SystemServer);
    auto *label = newBuddyLabel(QStringLiteral("Системный сервер:"), systemServerChooser);
    c->addSpacing(4);
    c->addWidget(label);
    c->addWidget(systemServerChooser);
    return page;
}

QWidget *OptionsDialog::buildContactsPage()
{
    const Options d;
    QVBoxLayout *c;
    QWidget *page = newPage(QStringLiteral("Контакты"), c);
    timeOnChatBox = newCheckBox("sCheckBox5", QStringLiteral("Добавлять время в разговор"), d.TimeOnChat);
    sendTypingBox = newCheckBox("sCheckBox9", QStringLiteral("Посылать запрос \"Вы печатаете\""), d.SendYouWrite);
    receiveTypingBox = newCheckBox("sCheckBox10", QStringLiteral("Принимать запрос \"Вам печатают\""), d.SendWeWrite);
    for (QCheckBox *b : {timeOnChatBox, sendTypingBox, receiveTypingBox})
        c->addWidget(b);
    return page;
}

QWidget *OptionsDialog::buildNotificationsPage()
{
    const Options d;
    QVBoxLayout *c;
    QWidget *page = newPage(QStringLiteral("Уведомления"), c);
    soundsBox = newCheckBox("CheckBox2", QStringLiteral("Использовать звуки"), d.Sounds);
    privateMessageNoticeBox = newCheckBox("sCheckBox13", QStringLiteral("Уведомлять о приватном сообщении"), d.PMessage);
    newUserNoticeBox = newCheckBox("sCheckBox2", QStringLiteral("Оповещать о новом пользователе в сети"), d.NewUser);
    joinLeaveBox = newCheckBox("CheckBoxJoinLeave", QStringLiteral("Показывать в чате, кто вошёл и кто вышел"),
                               d.JoinLeaveLines);
    for (QCheckBox *b : {soundsBox, privateMessageNoticeBox, newUserNoticeBox, joinLeaveBox})
        c->addWidget(b);
    return page;
}

QWidget *OptionsDialog::buildTransferPage()
{
    const Options d;
    QVBoxLayout *c;
    QWidget *page = newPage(QStringLiteral("Передача файлов"), c);
    allowFilesBox = newCheckBox("sCheckBox3", QStringLiteral("Разрешить передачу файлов"), d.Files);
    acceptAlwaysBox = newCheckBox("sCheckBox11", QStringLiteral("Принимать всегда"), false);
    c->addWidget(allowFilesBox);
    c->addWidget(acceptAlwaysBox);

    sendPortField = new NumberField(0, 65535, false, page);
    sendPortField->setObjectName(QStringLiteral("PortSendFileEdit"));
    sendPortField->setValue(d.PortFS);
    receivePortField = new NumberField(0, 65535, false, page);
    receivePortField->setObjectName(QStringLiteral("PortFileEdit"));
    receivePortField->setValue(d.PortFC);
    for (NumberField *f : {sendPortField, receivePortField}) {
        f->setButtonSymbols(QAbstractSpinBox::NoButtons);
        f->setFixedWidth(64);
    }
    defaultFileField = new QLineEdit(kDefaultFileName, page);
    defaultFileField->setObjectName(QStringLiteral("EditDefaultFile"));

    auto *form = new QFormLayout;
    form->setContentsMargins(0, 4, 0, 0);
    form->setHorizontalSpacing(8);
    form->setVerticalSpacing(5);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(newBuddyLabel(QStringLiteral("Порт для отправки файлов:"), sendPortField), sendPortField);
    form->addRow(newBuddyLabel(QStringLiteral("Порт для принятия файлов:"), receivePortField), receivePortField);
    c->addLayout(form);
    c->addWidget(newBuddyLabel(QStringLiteral("Имя файла по умолчанию:"), defaultFileField));
    c->addWidget(defaultFileField);
    return page;
}

QWidget *OptionsDialog::buildOtherPage()
{
    const Options d;
    QVBoxLayout *c;
    QWidget *page = newPage(QStringLiteral("Другое"), c);
    historyBox = newCheckBox("sCheckBox7", QStringLiteral("Сохранять историю"), d.History);
    c->addWidget(historyBox);

    messageCountField = new NumberField(1, 5000, true, page);
    messageCountField->setObjectName(QStringLiteral("sSpinEdit1"));
    messageCountField->setValue(d.CountMessages);
    messageCountField->setFixedWidth(72);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    row->addWidget(newBuddyLabel(QStringLiteral("Кол-во сообщений в окне чата:"), messageCountField));
    row->addWidget(messageCountField);
    row->addStretch(1);
    c->addLayout(row);

    privateChatBox = newCheckBox("sCheckBox8", QStringLiteral("Личные сообщения в отдельном чате"), d.PrivateChat);
    c->addWidget(privateChatBox);
    desktopNotificationsBox = newCheckBox("CheckBoxDesktopNotifications",
                                          QStringLiteral("Системные уведомления о личных сообщениях"), d.DesktopNotifications);
    desktopNotificationsBox->setToolTip(QStringLiteral("Уведомление рабочего стола о личном сообщении, пока вы в другой программе"));
    c->addWidget(desktopNotificationsBox);
    return page;
}
