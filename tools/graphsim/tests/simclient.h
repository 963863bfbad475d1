/*
 * Sends HTTP requests through QNetworkAccessManager and blocks the calling test until the answer
 * is in or a timeout passes. start() builds and sends a request, wait() spins a local event loop
 * and copies status, error, body and headers into a SimReply, and call(), get() and json() chain
 * the two. That nested loop also serves other objects of the same thread, so a server living in
 * the test's own thread can answer meanwhile. A reply taken from start() should end in wait(),
 * which schedules its deletion.
 */
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

/// A small synchronous HTTP client over QNetworkAccessManager, for driving the
/// simulator over real sockets from the tests.
struct SimReply {
    int status = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    bool finished = false;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    QByteArray header(const QByteArray &name) const
    {
        // The first match wins. A header that is absent gives an empty array, the same as one sent
        // with an empty value.
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        }
        return {};
    }
    QString errorCode() const { return json().value(QStringLiteral("error")).toObject().value(QStringLiteral("code")).toString(); }
};

class SimClient
{
public:
    explicit SimClient(const QUrl &root, const QByteArray &token = "test-token")
        : m_root(root.toString())
        , m_token(token)
    {
    }

    QNetworkAccessManager *manager() { return &m_nam; }
    void setToken(const QByteArray &token) { m_token = token; }
    QString url(const QString &path) const { return m_root + path; }

    QNetworkReply *start(const QByteArray &method, const QString &pathOrUrl, const QByteArray &body = {}, const QByteArray &contentType = {},
                         const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        // Anything that begins with "http" counts as absolute, so next and delta links from an
        // answer can be passed back as they came.
        const QUrl url = QUrl(pathOrUrl.startsWith(QLatin1String("http")) ? pathOrUrl : m_root + pathOrUrl, QUrl::TolerantMode);
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // An empty token sends no Authorization header, which leaves room for a test to pass its
        // own in headers.
        if (!m_token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + m_token);
        if (!contentType.isEmpty())
            request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        for (const auto &h : headers)
            request.setRawHeader(h.first, h.second);
        return m_nam.sendCustomRequest(request, method, body);
    }

    static SimReply wait(QNetworkReply *reply, int timeoutMs = 10000)
    {
        SimReply out;
        // If the reply finished earlier, its signal is gone and the loop would end only by the
        // timer.
        if (!reply->isFinished()) {
            QEventLoop loop;
            QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
            loop.exec();
        }
        out.finished = reply->isFinished();
        // After a timeout status stays 0 and error stays NoError, so a test has to look at
        // finished to tell this case.
        if (!out.finished) {
            reply->abort();
            reply->deleteLater();
            return out;
        }
        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.error = reply->error();
        out.body = reply->readAll();
        out.headers = reply->rawHeaderPairs();
        reply->deleteLater();
        return out;
    }

    SimReply call(const QByteArray &method, const QString &pathOrUrl, const QByteArray &body = {}, const QByteArray &contentType = {},
                  const QList<QPair<QByteArray, QByteArray>> &headers = {}, int timeoutMs = 10000)
    {
        return wait(start(method, pathOrUrl, body, contentType, headers), timeoutMs);
    }
    SimReply get(const QString &pathOrUrl, const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        return call("GET", pathOrUrl, {}, {}, headers);
    }
    SimReply json(const QByteArray &method, const QString &path, const QJsonObject &body,
                  const QList<QPair<QByteArray, QByteArray>> &headers = {})
    {
        return call(method, path, QJsonDocument(body).toJson(QJsonDocument::Compact), "application/json", headers);
    }

private:
    QNetworkAccessManager m_nam;
    QString m_root;
    QByteArray m_token;
};
