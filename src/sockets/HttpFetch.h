#pragma once

#include "net/NetModule.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// One plain GET into memory, the way the directory site is asked: the two fixed request
// headers (and besides them only what the transport needs: host, connection, an uncompressed
// body), no cookies sent or kept, no read time-out, and a bound on the body so that a huge or
// endless answer cannot eat memory. A mirror may move its files, so redirects are followed,
// but at most kMaxRedirects of them (a loop ends after a handful of requests, not Qt's 50),
// and only to an address at least as safe: http may go on over http or https, https only over
// https. A move from https to http is refused on the same host too: whoever sits on the path
// could then answer in the mirror's name. One request at a time; abort() ends it without a
// report.
class HttpFetch final : public QObject, public net::Fetch {
    Q_OBJECT
public:
    static constexpr QByteArrayView kUserAgent = "Mozilla/3.0 (compatible; Indy Library)";
    static constexpr QByteArrayView kAccept = "text/html, */*";

    explicit HttpFetch(qint64 maxBodyBytes, QObject *parent = nullptr);
    ~HttpFetch() override;

    void setEvents(Events events) override { m_events = std::move(events); }
    void get(const QUrl &url) override;
    void abort() override;
    bool isRunning() const { return m_reply != nullptr || m_tlsMissing; }
    qint64 maxBodyBytes() const { return m_maxBody; }

    static constexpr int kMaxRedirects = 5;

    // The refusal of a body above the bound.
    static QString tooLargeMessage(qint64 maxBodyBytes);
    // A redirect past kMaxRedirects, and one from https to http (`to` is where it pointed).
    static QString tooManyRedirectsMessage();
    static QString unsafeRedirectMessage(const QUrl &to);
    // An https address while Qt has no TLS back end (the OpenSSL library is missing).
    static QString noTlsMessage();

private:
    void readBlock();
    void checkHeaders();
    void complete();
    void fail(const QString &error);
    void report(const Outcome &outcome);
    void dropReply();

    Events m_events;
    qint64 m_maxBody;
    QNetworkAccessManager *m_network;
    QNetworkReply *m_reply = nullptr; // ours alone: only dropReply() lets it go
    QByteArray m_body;
    bool m_responseArrived = false;
    bool m_tlsMissing = false; // its failure is on its way
    quint64 m_generation = 0;  // tells a stale queued report from the current request
};
