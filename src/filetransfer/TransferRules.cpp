#include "filetransfer/TransferRules.h"

#include <QStringList>

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace transfer {

qint64 packetCount(qint64 size)
{
    if (size <= 0)
        return 0;
    return (size + kPacketSize - 1) / kPacketSize;
}

QString sizeLabel(qint64 size)
{
    qint64 whole = size / 1024;
    const qint64 rest = size % 1024;
    if (rest > 512 || (rest == 512 && whole % 2 == 1))
        ++whole;
    return QString::number(whole) + QStringLiteral(" Кб");
}

qint64 packetMillionths(qint64 size) { return size * 25; }

QString packetsText(qint64 millionths, QChar decimalPoint)
{
    const qint64 whole = millionths / 1000000;
    qint64 fraction = millionths % 1000000;
    QString text = QString::number(whole);
    if (fraction == 0)
        return text;
    QString digits = QString::number(fraction).rightJustified(6, u'0');
    while (digits.endsWith(u'0'))
        digits.chop(1);
    return text + decimalPoint + digits;
}

QString sizeHint(qint64 size, QChar decimalPoint)
{
    return packetsText(packetMillionths(size), decimalPoint) + QStringLiteral(" пакетов");
}

QChar localDecimalPoint()
{
    const QString point = QLocale().decimalPoint();
    return point.size() == 1 ? point.front() : QChar(u'.');
}

QByteArray headerDatagram(qint64 packets)
{
    return kHeaderPrefix.toByteArray() + QByteArray::number(packets) + '#';
}

QString packetStatus(qint64 packet, bool waitingForConsent)
{
    QString text = kPacketStatus.toString() + QString::number(packet);
    // The first block's acknowledgement comes only when the recipient says yes, which may
    // take a while; the later ones come at once, and the line stays as it is.
    if (waitingForConsent)
        text += kWaitingForRecipient;
    return text;
}

QString senderLabel(const QString &sender) { return QStringLiteral("от ") + sender; }

QString announcedSizeLabel(qint64 packets)
{
    if (packets <= 0)
        return sizeLabel(0);
    const qint64 most = packets * kPacketSize;
    return QStringLiteral("до ") + QString::number((most + 1023) / 1024) + QStringLiteral(" Кб");
}

QString packetCountHint(qint64 packets) { return QStringLiteral("Пакетов: ") + QString::number(packets); }

QString receivedText(const QString &fileName) { return QStringLiteral("Файл получен: ") + fileName; }

QString declinedText(const QString &sender) { return QStringLiteral("Файл от ") + sender + QStringLiteral(" отклонён"); }

QString otherOfferStatus(const QString &sender)
{
    return QStringLiteral("Файл от %1 не принят: идёт приём другого файла").arg(sender);
}

QString receiveStatus(qint64 received, qint64 expected)
{
    if (received == 0)
        return QStringLiteral("Приём файла: пакетов %1").arg(expected);
    return QStringLiteral("Приём пакета № %1 из %2").arg(received).arg(expected);
}

QString awaitedStatus(const QString &sender) { return QStringLiteral("Приём файла от ") + sender; }

QString completedMessage(const QString &path)
{
    return kCompletedMessage.toString() + u'\n' + kSavedAt.toString() + QDir::toNativeSeparators(path);
}

Header readHeader(QByteArrayView datagram)
{
    const QByteArrayView text = datagram.first(qMin<qsizetype>(datagram.size(), kHeaderScanBytes));
    if (!text.startsWith(kHeaderPrefix))
        return {};
    const qsizetype hash = text.indexOf('#');
    if (hash < 0)
        return {Header::Void};
    const QByteArrayView count = text.sliced(kHeaderPrefix.size(), hash - kHeaderPrefix.size());
    if (count.isEmpty())
        return {Header::Void};
    qint64 n = 0;
    for (const char c : count) {
        if (c < '0' || c > '9')
            return {Header::Void};
        n = n * 10 + (c - '0');
    }
    return {Header::Count, n};
}

QString receivedFileName(const QString &setting)
{
    QString name = QFileInfo(setting.trimmed()).fileName();
    if (name.isEmpty() || name == u"." || name == u"..")
        return kDefaultFileName.toString();
    return name;
}

QString numberedFileName(const QString &name, int n)
{
    if (n <= 1)
        return name;
    // The number goes before the extension so that the file still opens with its program.
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString suffix = QStringLiteral(" (%1)").arg(n);
    if (dot <= 0)
        return name + suffix;
    return name.left(dot) + suffix + name.mid(dot);
}

namespace {

enum class BindCause { Privilege,
                       InUse,
                       Other };

BindCause causeOf(const BindFailure &f)
{
    if (f.error == BindError::AccessDenied && f.port < 1024)
        return BindCause::Privilege;
    if (f.error == BindError::AddressInUse)
        return BindCause::InUse;
    return BindCause::Other;
}

// "порт 1000" or "порты 1000 и 1001"
QString portsText(const QList<int> &ports)
{
    QStringList numbers;
    for (int p : ports)
        numbers << QString::number(p);
    if (numbers.size() == 1)
        return QStringLiteral("порт ") + numbers.first();
    const QString last = numbers.takeLast();
    return QStringLiteral("порты ") + numbers.join(QStringLiteral(", ")) + QStringLiteral(" и ") + last;
}

} // namespace

QString activationFailure(const QList<BindFailure> &failures)
{
    QStringList sentences;
    for (BindCause cause : {BindCause::Privilege, BindCause::InUse, BindCause::Other}) {
        QList<int> ports;
        QStringList reasons;
        for (const BindFailure &f : failures) {
            if (causeOf(f) != cause)
                continue;
            ports << f.port;
            if (!f.reason.isEmpty() && !reasons.contains(f.reason))
                reasons << f.reason;
        }
        if (ports.isEmpty())
            continue;
        const bool many = ports.size() > 1;
        switch (cause) {
        case BindCause::Privilege:
            sentences << portsText(ports)
                             + QStringLiteral(" ниже 1024: %1 только программа с особым правом. Выберите на странице "
                                              "«Передача файлов» настроек порты от 1024 и выше, одинаковые у обеих "
                                              "сторон передачи, или дайте программе это право: "
                                              "setcap cap_net_bind_service=+ep zarnik-client.")
                                   .arg(many ? QStringLiteral("их открывает") : QStringLiteral("его открывает"));
            break;
        case BindCause::InUse:
            sentences << portsText(ports)
                             + (many ? QStringLiteral(" заняты") : QStringLiteral(" занят"))
                             + QStringLiteral(" другой программой. Выберите на странице «Передача файлов» настроек "
                                              "другие порты, одинаковые у обеих сторон передачи.");
            break;
        case BindCause::Other:
            sentences << portsText(ports) + (many ? QStringLiteral(" не открыты") : QStringLiteral(" не открыт"))
                             + (reasons.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(reasons.join(QStringLiteral("; "))))
                             + QStringLiteral(".");
            break;
        }
    }
    if (sentences.isEmpty())
        return {};
    sentences.first()[0] = sentences.first()[0].toUpper();
    return QStringLiteral("Передача файлов недоступна. ") + sentences.join(u' ');
}

} // namespace transfer
