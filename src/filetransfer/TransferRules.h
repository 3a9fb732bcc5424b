#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>
#include <optional>

// The file transfer's numbers and texts as values: what the panel shows for a file, the
// header datagram both ways, and the name a received file may take. No sockets, no files.
namespace transfer {

inline constexpr qint64 kPacketSize = 40000;
// The header's count field ends within the first 20 bytes: at most 9 digits.
inline constexpr int kHeaderScanBytes = 20;
inline constexpr QByteArrayView kHeaderPrefix = "count_buf:";
inline constexpr QByteArrayView kAcknowledgement = "accept";

inline constexpr QStringView kDefaultFileName = u"NEW_FILE.file";
inline constexpr QStringView kNoFileLabel = u"Не выбран";
inline constexpr QStringView kInitialSizeLabel = u"0 кб";
inline constexpr QStringView kInitialSizeHint = u"Пакетов: 0";
inline constexpr QStringView kOfferQuestion = u" хочет передать Вам файл. Принять?";
inline constexpr QStringView kCompletedMessage = u"Файл успешно передан!";
inline constexpr QStringView kCompletedStatus = u"Файл передан";
inline constexpr QStringView kPacketStatus = u"Передача пакета № ";
// Texts of this program's own: what the user needs to know where the transfer stands.
// Short enough for the status strip of a window of the smallest width.
inline constexpr QStringView kWaitingForRecipient = u" — ждём согласия получателя";
inline constexpr QStringView kSentStatus = u"Файл отправлен";
inline constexpr QStringView kSendCancelledStatus = u"Передача файла отменена";
inline constexpr QStringView kSavedAt = u"Файл сохранён: ";
inline constexpr QStringView kReceiveCancelledStatus = u"Приём файла отменён";
inline constexpr QStringView kReceiveStalledStatus = u"Приём файла прерван: данные перестали приходить";
inline constexpr QStringView kReceiveFailedStatus = u"Файл не принят";
inline constexpr QStringView kDeclinedStatus = u"Приём файла отклонён";
inline constexpr QStringView kNoFileChosenStatus = u"Файл не отправлен: сначала выберите файл";
inline constexpr QStringView kFileGoneStatus = u"Файл не отправлен: выбранного файла больше нет";
inline constexpr QStringView kNoRecipientStatus = u"Файл не отправлен: выберите получателя в списке пользователей";
inline constexpr QStringView kToSelfStatus = u"Файл не отправлен: самому себе файл не передать";
// The recipient's panel: who sends, what the header tells of the size, and the end.
inline constexpr QStringView kUnknownSizeLabel = u"неизвестен";
inline constexpr QStringView kOpenFolderCaption = u"Открыть папку";
inline constexpr QStringView kNoServerRefusal = u"Файл не отправлен: нет сервера, через который он пойдёт. Подключитесь к чату.";

// N = ceil(S / 40000); 0 for an empty file.
qint64 packetCount(qint64 size);

// "2 Кб" for 1536 and for 2560 bytes: S / 1024 to the nearest whole, halves to the even one.
QString sizeLabel(qint64 size);
// S / 40000 in millionths of a packet; exact, since 40000 divides 10^6 · 25.
qint64 packetMillionths(qint64 size);
// The shortest decimal fraction of millionths/10^6 with the given separator: "0,0384".
QString packetsText(qint64 millionths, QChar decimalPoint);
// "0,0384 пакетов".
QString sizeHint(qint64 size, QChar decimalPoint);
// The decimal separator of the user's locale.
QChar localDecimalPoint();

QByteArray headerDatagram(qint64 packets);
// "Передача пакета № k", and while the first block waits for the recipient's "Принять",
// that it does.
QString packetStatus(qint64 packet, bool waitingForConsent);
// The file label on the recipient's side: "от Анна".
QString senderLabel(const QString &sender);
// What a header of N packets tells: "до 118 Кб" (the most N blocks hold), "0 Кб" for none.
QString announcedSizeLabel(qint64 packets);
// "Пакетов: N", the size label's hint.
QString packetCountHint(qint64 packets);
// The panel once the file is in: "Файл получен: NEW_FILE.file" (the file label names the sender).
QString receivedText(const QString &fileName);
// The panel once the offer is declined: "Файл от Анна отклонён".
QString declinedText(const QString &sender);
// A second user's offer while a file of the first is under way: said, and not taken.
QString otherOfferStatus(const QString &sender);
// "Приём пакета № k из N" on the receiving side ("Приём файла: пакетов N" before the first).
QString receiveStatus(qint64 received, qint64 expected);
// "Приём файла от Анна": accepted, the header not in yet.
QString awaitedStatus(const QString &sender);
// "Файл успешно передан!" and where the file went.
QString completedMessage(const QString &path);

// How a datagram that arrives while a header is awaited reads.
struct Header {
    enum Kind { Count,
                NotHeader,
                Void };
    Kind kind = NotHeader;
    qint64 packets = 0;
};
// Looks at the first 20 bytes only. "count_buf:" followed by a decimal count and "#" is a
// header; a count that is not a plain non-negative decimal number makes it void.
Header readHeader(QByteArrayView datagram);

// The file name the setting names, kept inside the folder: only its last path element
// counts, and an empty or dot name falls back to the default.
QString receivedFileName(const QString &setting);
// "NEW_FILE.file", then "NEW_FILE (2).file", "NEW_FILE (3).file", ...: the n-th candidate.
QString numberedFileName(const QString &name, int n);

// Why an endpoint could not be bound, as far as it decides the way out the user is shown.
enum class BindError {
    AccessDenied, // the system refused the port to this program (below 1024: a privilege)
    AddressInUse, // another program holds it
    Other,
};

// One endpoint that could not be bound.
struct BindFailure {
    int port = 0;
    BindError error = BindError::Other;
    QString reason; // the system's words, shown only when there is no better explanation
};

// The text of a failed endpoint activation, one sentence for all the ports that failed for one
// cause, with the way out: other ports on both sides of a transfer, or the privilege that ports
// below 1024 need on Linux.
QString activationFailure(const QList<BindFailure> &failures);
inline QString activationFailure(int port, BindError error, const QString &reason)
{
    return activationFailure({BindFailure{port, error, reason}});
}

} // namespace transfer
