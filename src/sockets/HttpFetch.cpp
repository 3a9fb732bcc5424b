#include "sockets/HttpFetch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslSocket>
#include <QTimer>

#include <utility>

namespace {

// A status line that is the answer, not a redirect the manager follows.
bool isAnswer(const QNetworkReply &reply)
{
    const QVariant status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return false;
    const int code = status.toInt();
    return code < 300 || code >= 400 || !reply.hasRawHeader("Location");
}

// Qt stops reading the socket when this much is waiting, so that what is held in memory
// stays near the bound even when the body arrives faster than it is taken.
constexpr qint64 kReadBuffer = 256 * 1024;
} // namespace

HttpFetch::HttpFetch(qint64 maxBodyBytes, QObject *parent)
    : QObject(parent), m_maxBody(maxBodyBytes), m_network(new QNetworkAccessManager(this))
{
    // A manager of our own, so that no connection, credential or cookie is shared with any
    // other part of the program (and the requests neither send nor keep cookies anyway).
    // Qt's policy refuses https to http whatever the host, and follows nothing but http and
    // https. (Its user-verified policy, which would let us weigh each redirect ourselves,
    // loses the request at the third redirect from a server that closes its connections.)
    m_network->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

HttpFetch::~HttpFetch()
{
    m_events = {};
    dropReply();
}

QString HttpFetch::tooLargeMessage(qint64 maxBodyBytes)
{
    return QStringLiteral("Ответ сервера больше %1 КБ; загрузка прервана.").arg(maxBodyBytes / 1024);
}

QString HttpFetch::tooManyRedirectsMessage()
{
    return QStringLiteral("Сервер переадресовал запрос больше %1 раз; загрузка прервана.").arg(kMaxRedirects);
}

QString HttpFetch::unsafeRedirectMessage(const QUrl &to)
{
    return QStringLiteral("Переадресация с защищённого адреса на незащищённый отклонена: %1")
        .arg(to.toDisplayString(QUrl::RemoveUserInfo));
}

QString HttpFetch::noTlsMessage()
{
    return QStringLiteral("Защищённое соединение недоступно: не найдена библиотека OpenSSL (пакет libssl3).");
}

void HttpFetch::get(const QUrl &url)
{
    dropReply();
    m_body.clear();
    m_responseArrived = false;

    if (url.scheme() == u"https" && !QSslSocket::supportsSsl()) {
        // Reported from the event loop, like every other failure, so that the caller is
        // never re-entered from inside get().
        m_tlsMissing = true;
        const quint64 request = m_generation;
        QTimer::singleShot(0, this, [this, request] {
            if (request != m_generation || !m_tlsMissing)
                return;
            m_tlsMissing = false;
            report({platform::failure(noTlsMessage()), false});
        });
        return;
    }

    QNetworkRequest request(url);
    request.setRawHeader("User-Agent", kUserAgent.toByteArray());
    request.setRawHeader("Accept", kAccept.toByteArray());
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    // Qt would ask for a compressed body and unpack it behind our back, where a small packed
    // body can grow past any bound; the file is taken as it is, as the cache keeps it.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setTransferTimeout(0);
    request.setMaximumRedirectsAllowed(kMaxRedirects);

    QNetworkReply *reply = m_network->get(request);
    m_reply = reply;
    reply->setReadBufferSize(kReadBuffer);
    connect(reply, &QNetworkReply::metaDataChanged, this, &HttpFetch::checkHeaders);
    connect(reply, &QNetworkReply::readyRead, this, &HttpFetch::readBlock);
    connect(reply, &QNetworkReply::finished, this, &HttpFetch::complete);
}

void HttpFetch::abort() { dropReply(); }

void HttpFetch::checkHeaders()
{
    if (!m_reply)
        return;
    if (!isAnswer(*m_reply))
        return; // a redirect the manager follows: the answer that counts is still to come
    m_responseArrived = true;
    const int code = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (code >= 200 && code < 300 && length.isValid() && length.toLongLong() > m_maxBody) {
        // Refused before the body is read; aborting from inside this signal upsets the
        // manager, so the refusal follows from the event loop.
        const quint64 request = m_generation;
        QTimer::singleShot(0, this, [this, request] {
            if (request == m_generation && m_reply)
                fail(tooLargeMessage(m_maxBody));
        });
    }
}

void HttpFetch::readBlock()
{
    if (!m_reply)
        return;
    const qint64 room = m_maxBody - m_body.size();
    // Everything waiting is taken, unless it goes past the bound.
    const QByteArray block = m_reply->read(room + 1);
    if (block.isEmpty())
        return;
    m_responseArrived = true;
    if (block.size() > room) {
        fail(tooLargeMessage(m_maxBody));
        return;
    }
    m_body += block;
    if (const auto handler = m_events.blockReceived)
        handler();
}

void HttpFetch::complete()
{
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    if (reply->bytesAvailable() > 0) {
        readBlock();
        if (m_reply != reply)
            return; // refused as too large, or abandoned by a handler of blockReceived
    }
    // Whether an answer came is known from its headers: a redirect that failed leaves its
    // status behind on the reply, but was no answer.
    switch (reply->error()) {
    case QNetworkReply::NoError:
        break;
    case QNetworkReply::TooManyRedirectsError:
        fail(tooManyRedirectsMessage());
        return;
    case QNetworkReply::InsecureRedirectError: {
        const QByteArray location = reply->rawHeader("Location");
        fail(unsafeRedirectMessage(location.isEmpty() ? reply->url()
                                                      : reply->url().resolved(QUrl::fromEncoded(location))));
        return;
    }
    default:
        fail(reply->errorString());
        return;
    }
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const int code = status.toInt();
    if (status.isValid() && (code < 200 || code >= 300)) {
        // Not an error to Qt (an unfollowed redirect, say), but not the file either.
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        fail(QStringLiteral("HTTP/1.1 %1 %2").arg(code).arg(reason).trimmed());
        return;
    }
    Outcome outcome{std::exchange(m_body, {}), true};
    dropReply();
    report(outcome);
}

void HttpFetch::fail(const QString &error)
{
    Outcome outcome{platform::failure(error), m_responseArrived};
    dropReply();
    report(outcome);
}

void HttpFetch::report(const Outcome &outcome)
{
    m_body.clear();
    if (const auto handler = m_events.finished)
        handler(outcome);
}

void HttpFetch::dropReply()
{
    ++m_generation;
    m_tlsMissing = false;
    if (!m_reply)
        return;
    QNetworkReply *reply = m_reply;
    m_reply = nullptr;
    reply->disconnect(this);
    reply->abort();
    reply->deleteLater();
}
