#include "protocol/SocketErrorText.h"

#include <array>

namespace {

struct ErrorWords {
    int code;
    QStringView words;
};

// The codes the chat connection reports, and the few more that a socket library of that
// kind gives for the same failures.
constexpr std::array<ErrorWords, 15> kWords = {{
    {10013, u"Нет доступа к сети: система не разрешает соединение"},
    {10022, u"Ошибка сетевого соединения"},
    {10045, u"Операция не поддерживается сетью этого компьютера"},
    {10048, u"Адрес уже занят другой программой"},
    {10049, u"Адрес недоступен на этом компьютере"},
    {10050, u"Сеть не работает"},
    {10051, u"Сеть недоступна"},
    {10053, u"Соединение прервано на этом компьютере"},
    {10054, u"Сервер разорвал соединение"},
    {10055, u"Не хватает системных ресурсов для соединения"},
    {10060, u"Сервер не отвечает: время ожидания истекло"},
    {10061, u"Сервер не отвечает: соединение отклонено"},
    {10064, u"Компьютер сервера не работает"},
    {10065, u"Сервер недоступен: нет пути по сети"},
    {11001, u"Сервер не найден"},
}};

constexpr bool sortedAndUnique()
{
    for (size_t i = 1; i < kWords.size(); ++i)
        if (kWords[i - 1].code >= kWords[i].code)
            return false;
    for (const ErrorWords &w : kWords)
        if (w.words.isEmpty())
            return false;
    return true;
}
static_assert(sortedAndUnique(), "one row per code, in ascending order, each with words");

const ErrorWords *find(int code)
{
    for (const ErrorWords &w : kWords)
        if (w.code == code)
            return &w;
    return nullptr;
}

} // namespace

namespace socketerrors {

QString describe(int code)
{
    const ErrorWords *w = find(code);
    return (w ? w->words : kUnknownError).toString();
}

QString message(int code) { return QStringLiteral("%1 (%2)").arg(describe(code)).arg(code); }

bool isKnown(int code) { return find(code) != nullptr; }

} // namespace socketerrors
