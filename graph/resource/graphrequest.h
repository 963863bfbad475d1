#pragma once

#include <asyncjob.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

class GraphContext;
class QNetworkReply;
class QTimer;

/**
 * One logical Graph request: the only place the agent talks HTTP to Graph.
 *
 * It adds the bearer token and the immutable-id preference, follows
 * "@odata.nextLink" to the last page, waits out throttling (429 and 503, at
 * most five retries per object) and turns Graph error bodies into one error
 * text. A collection or delta listing ends up in values() (all pages in
 * order) and deltaLink(); a single object in result(); a 204 leaves both
 * empty. Results are valid in the result handler only: the request deletes
 * itself afterwards.
 *
 * The token only ever goes to the configured service: a URL (a stored delta
 * link, a next-page link) on another scheme, host or port fails instead.
 */
class GraphRequest : public AsyncJob
{
    Q_OBJECT
public:
    enum Method : quint8 { Get = 0, Post = 1, Put = 2, Patch = 3, Delete = 4 };
    Q_ENUM(Method)

    GraphRequest(GraphContext *context, QObject *parent);
    ~GraphRequest() override;

    void setMethod(Method method);
    /** Path and query below the service root, such as "/me/messages/%1". */
    void setPath(const QString &path);
    /** An absolute URL (a stored delta link); used instead of root + path. */
    void setUrl(const QUrl &url);
    void setJsonBody(const QJsonObject &body);
    void setBody(const QByteArray &body, const QByteArray &contentType);
    void addHeader(const QByteArray &name, const QByteArray &value);

    void start() override;

    QJsonObject result() const;
    QJsonArray values() const;
    QString deltaLink() const;
    QString errorCode() const;
    int httpStatus() const;

    /** "%1 (HTTP %2, %3)" from a Graph error object, as shown to the user. */
    static QString serverErrorText(const QString &message, int status, const QString &code);

private:
    void sendRequest(const QUrl &url);
    void send(const QUrl &url);
    void onReplyFinished();
    void onReplyTimeout();
    void fail(const QString &text);

    GraphContext *m_context;
    Method m_method = Get;
    QString m_path;
    QUrl m_url;
    QByteArray m_body;
    QByteArray m_contentType;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QJsonObject m_result;
    QJsonArray m_values;
    QString m_deltaLink;
    QString m_errorCode;
    int m_retryCount = 0;
    int m_httpStatus = 0;

    QNetworkReply *m_reply = nullptr;
    QTimer *m_timeout = nullptr;
    bool m_timedOut = false;
};
