#include "settings/OptionTable.h"

#include "directory/Mirrors.h"

#include <algorithm>
#include <array>

namespace option {
namespace {

QStringList mirrorAddresses()
{
    const auto &all = mirrors::baseAddresses();
    return QStringList(all.begin(), all.end());
}

using enum Page;
using enum Control;

constexpr Row kRows[] = {
    {.key = u"Sounds", .field = &Options::Sounds, .page = Notifications, .place = 1, .control = CheckBox, .name = "CheckBox2", .caption = u"Использовать звуки"},
    {.key = u"Skin", .field = &Options::Skin, .page = View, .place = 4, .control = CheckBox, .name = "sCheckBox1", .caption = u"Использовать скин", .reaction = Reaction::ThemeActive},
    {.key = u"NewUser", .field = &Options::NewUser, .page = Notifications, .place = 3, .control = CheckBox, .name = "sCheckBox2", .caption = u"Оповещать о новом пользователе в сети"},
    {.key = u"Files", .field = &Options::Files, .page = Transfer, .place = 1, .control = CheckBox, .name = "sCheckBox3", .caption = u"Разрешить передачу файлов"},
    {.key = u"AlwaysOnTop", .field = &Options::AlwaysOnTop, .page = General, .place = 1, .control = CheckBox, .name = "sCheckBox4", .caption = u"Поверх всех окон", .reaction = Reaction::StayOnTop},
    {.key = u"TimeOnChat", .field = &Options::TimeOnChat, .page = Contacts, .place = 1, .control = CheckBox, .name = "sCheckBox5", .caption = u"Добавлять время в разговор"},
    {.key = u"AutoConnect", .field = &Options::AutoConnect, .page = Connection, .place = 1, .control = CheckBox, .name = "sCheckBox6", .caption = u"Держать связь", .reaction = Reaction::AutoConnect},
    {.key = u"History", .field = &Options::History, .page = Other, .place = 1, .control = CheckBox, .name = "sCheckBox7", .caption = u"Сохранять историю"},
    {.key = u"PrivateChat", .field = &Options::PrivateChat, .page = Other, .place = 3, .control = CheckBox, .name = "sCheckBox8", .caption = u"Личные сообщения в отдельном чате", .reaction = Reaction::PrivateChatLayout},
    {.key = u"SendYouWrite", .field = &Options::SendYouWrite, .page = Contacts, .place = 2, .control = CheckBox, .name = "sCheckBox9", .caption = u"Посылать запрос \"Вы печатаете\""},
    {.key = u"SendWeWrite", .field = &Options::SendWeWrite, .page = Contacts, .place = 3, .control = CheckBox, .name = "sCheckBox10", .caption = u"Принимать запрос \"Вам печатают\""},
    {.key = u"Smiles", .field = &Options::Smiles, .page = View, .place = 2, .control = Chooser, .name = "sComboBox1", .caption = u"Смайлы:", .placement = Placement::Form, .items = smileSetNames, .reaction = Reaction::SmileSet},
    {.key = u"SkinName", .field = &Options::SkinName, .page = View, .place = 5, .control = Chooser, .name = "sComboBox2", .caption = u"Скин:", .placement = Placement::Form, .items = skinNames, .enabledBy = &Options::Skin, .loadedOnlyWhenEnabled = true, .reaction = Reaction::Theme},
    {.key = u"Panel", .field = &Options::Panel, .page = View, .place = 1, .control = CheckBox, .name = "sCheckBox12", .caption = u"Отображать основную панель", .reaction = Reaction::TopPanel},
    {.key = u"PMessage", .field = &Options::PMessage, .page = Notifications, .place = 2, .control = CheckBox, .name = "sCheckBox13", .caption = u"Уведомлять о приватном сообщении"},
    {.key = u"Informers", .field = &Options::Informers, .page = General, .place = 2, .control = CheckBox, .name = "sCheckBox14", .caption = u"Информеры"},
    {.key = u"Autostatus", .field = &Options::Autostatus, .page = General, .place = 4, .control = CheckBox, .name = "sCheckBox15", .caption = u"Использовать автостатус"},
    {.key = u"ServerNews", .field = &Options::ServerNews, .page = General, .place = 3, .control = CheckBox, .name = "sCheckBox16", .caption = u"Новости сервера"},
    {.key = u"SystemServer", .field = &Options::SystemServer, .page = Connection, .place = 2, .control = Chooser, .name = "ComboBox3", .caption = u"Системный сервер:", .placement = Placement::LabelAbove, .gapAbove = 4, .items = mirrorAddresses},
    {.key = u"CountMessages", .field = &Options::CountMessages, .page = Other, .place = 2, .control = NumberField, .name = "sSpinEdit1", .caption = u"Кол-во сообщений в окне чата:", .placement = Placement::LabelBeside, .lowest = 1, .highest = 5000, .limited = true, .width = 72},
    {.key = u"Font", .field = &Options::Font, .page = View, .place = 3, .control = FontChooser, .name = "sFontComboBox1", .caption = u"Шрифт:", .placement = Placement::Form, .reaction = Reaction::PaneFont},
    {.key = u"PortFS", .field = &Options::PortFS, .page = Transfer, .place = 3, .control = NumberField, .name = "PortSendFileEdit", .caption = u"Порт для отправки файлов:", .placement = Placement::Form, .highest = 65535, .width = 64, .stepButtons = false, .gapAbove = 4, .reaction = Reaction::TransferPorts, .apply = Apply::OnOk},
    {.key = u"PortFC", .field = &Options::PortFC, .page = Transfer, .place = 4, .control = NumberField, .name = "PortFileEdit", .caption = u"Порт для принятия файлов:", .placement = Placement::Form, .highest = 65535, .width = 64, .stepButtons = false, .reaction = Reaction::TransferPorts, .apply = Apply::OnOk},
    {.key = u"AutoAway", .field = &Options::AutoAway, .page = General, .place = 5, .control = NumberField, .name = "sSpinEdit2", .caption = u"\"Отошёл\"", .placement = Placement::Minutes, .width = 64, .reaction = Reaction::AutoAwayInterval, .apply = Apply::OnEveryEdit},
    {.key = u"AutoNA", .field = &Options::AutoNA, .page = General, .place = 6, .control = NumberField, .name = "sSpinEdit3", .caption = u"\"Недоступен\"", .placement = Placement::Minutes, .width = 64, .reaction = Reaction::AutoNAInterval, .apply = Apply::OnEveryEdit},
    {.key = u"SkinColors", .field = &Options::SkinColors, .page = View, .place = 6, .control = Slider, .name = "sTrackBar1", .caption = u"Цвета:", .placement = Placement::Form, .lowest = 0, .highest = 1000, .pageStep = 50, .enabledBy = &Options::Skin, .reaction = Reaction::ThemeHue},
    {.key = u"SkinSaturation", .field = &Options::SkinSaturation, .page = View, .place = 7, .control = Slider, .name = "sTrackBar2", .caption = u"Насыщен.:", .placement = Placement::Form, .lowest = 0, .highest = 50, .pageStep = 5, .enabledBy = &Options::Skin, .reaction = Reaction::ThemeSaturation},
    // Values of this program's own, read and written after all the others.
    {.key = u"DesktopNotifications", .field = &Options::DesktopNotifications, .page = Other, .place = 4, .control = CheckBox, .name = "CheckBoxDesktopNotifications", .caption = u"Системные уведомления о личных сообщениях", .toolTip = u"Уведомление рабочего стола о личном сообщении, пока вы в другой программе"},
    {.key = u"AcceptAlways", .field = &Options::AcceptAlways, .page = Transfer, .place = 2, .control = CheckBox, .name = "sCheckBox11", .caption = u"Принимать всегда", .enabledBy = &Options::Files},
    {.key = u"DefaultFileName", .field = &Options::DefaultFileName, .page = Transfer, .place = 5, .control = TextField, .name = "EditDefaultFile", .caption = u"Имя файла по умолчанию:", .placement = Placement::LabelAbove},
    {.key = u"JoinLeaveLines", .field = &Options::JoinLeaveLines, .page = Notifications, .place = 4, .control = CheckBox, .name = "CheckBoxJoinLeave", .caption = u"Показывать в чате, кто вошёл и кто вышел"},
};

// A value name is stored once, whatever its case; the check is for the names as written,
// which are ASCII.
constexpr bool sameName(QStringView a, QStringView b)
{
    if (a.size() != b.size())
        return false;
    const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (qsizetype i = 0; i < a.size(); ++i)
        if (lower(a.utf16()[i]) != lower(b.utf16()[i]))
            return false;
    return true;
}

constexpr bool tableIsConsistent()
{
    constexpr std::size_t n = std::size(kRows);
    for (std::size_t i = 0; i < n; ++i) {
        const Row &r = kRows[i];
        if (r.key.isEmpty() || r.caption.isEmpty() || r.place < 1)
            return false;
        // A chooser has its list; a range is a range.
        if (r.control == Chooser && !r.items)
            return false;
        if (r.lowest > r.highest)
            return false;
        // Booleans are check boxes, texts choosers or fields, numbers the rest.
        const bool flag = std::holds_alternative<bool Options::*>(r.field);
        const bool text = std::holds_alternative<QString Options::*>(r.field);
        if (flag != (r.control == CheckBox))
            return false;
        if (text != (r.control == Chooser || r.control == TextField))
            return false;
        for (std::size_t j = i + 1; j < n; ++j) {
            const Row &o = kRows[j];
            if (sameName(r.key, o.key) || r.field == o.field)
                return false;
            if (r.page == o.page && r.place == o.place)
                return false;
        }
    }
    return true;
}
static_assert(tableIsConsistent(), "every option once, every place on a page once, controls that fit the types");

// Each page's places run 1, 2, 3... without a gap, so that the page shows every row.
constexpr bool placesAreDense()
{
    for (int page = 0; page <= int(Other); ++page) {
        int count = 0, highest = 0;
        for (const Row &r : kRows)
            if (int(r.page) == page) {
                ++count;
                highest = std::max(highest, r.place);
            }
        if (count == 0 || highest != count)
            return false;
    }
    return true;
}
static_assert(placesAreDense(), "each page lists its rows at places 1 to n");

} // namespace

std::span<const Row> rows() { return kRows; }

const Row &rowOf(const Field &field)
{
    for (const Row &r : kRows)
        if (r.field == field)
            return r;
    Q_UNREACHABLE();
}

int indexOf(const Row &row) { return int(&row - kRows); }

QString pageName(Page page)
{
    static const QString names[] = {QStringLiteral("Общие"), QStringLiteral("Вид"),
                                    QStringLiteral("Соединение"), QStringLiteral("Контакты"),
                                    QStringLiteral("Уведомления"), QStringLiteral("Передача файлов"),
                                    QStringLiteral("Другое")};
    return names[int(page)];
}

bool differs(const Row &row, const Options &a, const Options &b)
{
    return std::visit([&](auto field) { return a.*field != b.*field; }, row.field);
}

} // namespace option
