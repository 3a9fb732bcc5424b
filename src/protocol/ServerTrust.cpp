#include "protocol/ServerTrust.h"

#include "protocol/KnownServers.h"
#include "wire/Frames.h"

#include <QCryptographicHash>
#include <QUrl>

namespace trust {

QByteArray keyFingerprint(QByteArrayView subjectPublicKeyInfoDer)
{
    return QCryptographicHash::hash(subjectPublicKeyInfoDer, QCryptographicHash::Sha256);
}

QString formatFingerprint(QByteArrayView fingerprint, int pairsPerLine)
{
    QString out;
    out.reserve(fingerprint.size() * 3);
    for (qsizetype i = 0; i < fingerprint.size(); ++i) {
        if (i > 0)
            out += pairsPerLine > 0 && i % pairsPerLine == 0 ? u'\n' : u':';
        out += QStringLiteral("%1").arg(quint8(fingerprint[i]), 2, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

std::optional<QString> serverKey(const QString &host, quint16 port)
{
    QString name = host.trimmed();
    if (name.startsWith(u'[') && name.endsWith(u']'))
        name = name.sliced(1, name.size() - 2);
    for (const QChar c : name)
        if (c.isSpace() || c.category() == QChar::Other_Control)
            return std::nullopt;
    if (name.endsWith(u'.'))
        name.chop(1);
    if (name.isEmpty() || port == 0)
        return std::nullopt;
    const QString portText = QString::number(port);
    if (name.contains(u':'))
        return u'[' + name.toLower() + QStringLiteral("]:") + portText;
    // The ASCII form, so that "Чат.рф" and "xn--80a0bn.xn--p1ai" are one server; a name the
    // international rules refuse (a local name with odd characters) is still some host.
    QString ascii = QUrl::toAce(name);
    if (ascii.isEmpty())
        ascii = name.toLower();
    return ascii + u':' + portText;
}

KeyDecision decideKey(const std::optional<QByteArray> &pinned, bool systemTrusted, QByteArrayView presented)
{
    if (presented.size() != kFingerprintBytes)
        return {KeyVerdict::RefuseNoKey, false};
    const bool samePin = pinned && *pinned == presented;
    if (systemTrusted)
        return {KeyVerdict::Accept, !samePin};
    if (samePin)
        return {KeyVerdict::Accept, false};
    if (pinned)
        return {KeyVerdict::RefuseChangedKey, false};
    return {KeyVerdict::AskFirstUse, false};
}

FallbackVerdict decideFallback(const KnownServers &store, const QString &host, quint16 chatPort)
{
    const std::optional<quint16> securePort = frames::securePortFor(chatPort);
    const std::optional<QString> key = securePort ? serverKey(host, *securePort) : std::nullopt;
    return key && store.pinned(*key) ? FallbackVerdict::AskBeforePlaintext : FallbackVerdict::LegacySilently;
}

QString firstUseQuestion(const QString &server, QByteArrayView presented)
{
    return QStringLiteral("Сервер %1 предъявил ключ, которого система не знает, а программа видит впервые.\n\n"
                          "Отпечаток ключа (SHA-256):\n%2\n\n"
                          "Если есть сомнения, сверьте отпечаток с владельцем сервера. "
                          "Принять ключ и запомнить его для этого сервера?")
        .arg(server, formatFingerprint(presented, 16));
}

QString changedKeyWarning(const QString &server, QByteArrayView pinned, QByteArrayView presented)
{
    return QStringLiteral("Внимание! Ключ сервера %1 изменился. Соединение не установлено.\n\n"
                          "Запомненный отпечаток (SHA-256):\n%2\n\n"
                          "Предъявленный отпечаток (SHA-256):\n%3\n\n"
                          "Возможно, кто-то выдаёт себя за этот сервер, чтобы читать и подменять переписку. "
                          "Принимайте новый ключ, только если владелец сервера подтвердил, что сменил его.")
        .arg(server, formatFingerprint(pinned, 16), formatFingerprint(presented, 16));
}

QString noKeyRefusal(const QString &server)
{
    return QStringLiteral("Сервер %1 не предъявил ключа. Соединение не установлено.").arg(server);
}

QString plaintextQuestion(const QString &server, SecureFailure failure)
{
    QString why;
    switch (failure) {
    case SecureFailure::Refused:
        why = QStringLiteral("защищённый порт не принимает соединений");
        break;
    case SecureFailure::Timeout:
        why = QStringLiteral("защищённый порт не ответил вовремя");
        break;
    case SecureFailure::HandshakeFailed:
        why = QStringLiteral("не удалось договориться о шифровании");
        break;
    case SecureFailure::WrongProtocol:
        why = QStringLiteral("на защищённом порту отвечает другая программа");
        break;
    }
    return QStringLiteral("С сервером %1 раньше было защищённое соединение, а сейчас оно не установлено: %2.\n\n"
                          "Без защиты посторонние могут читать и подменять переписку. "
                          "Подключиться без защиты только в этот раз?")
        .arg(server, why);
}

} // namespace trust
