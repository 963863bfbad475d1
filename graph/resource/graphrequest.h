#pragma once

#include <asyncjob.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QSet>
#include <QUrl>

class GraphContext;
class QNetworkReply;
class QTimer;

/**
 * One logical Graph request: the only place the agent talks HTTP to Graph.
 *
 * It adds the bearer token and the immutable-id preference, follows
 * "@odata.nextLink" to the last page, waits out throttling (429 and 503, at
 * most five retries per object; also 504 for every method but POST, which
 * the service may have carried out already) and turns Graph error bodies
 * into one error text. A collection or delta listing ends up in values() (all pages in
 * order) and deltaLink(); a single object in result(); a 204 leaves both
 * empty. Results are valid in the result handler only: the request deletes
 * itself afterwards.
 *
 * The token only ever goes to the configured service: a URL (a stored delta
 * link, a next-page link) on another scheme, host or port fails instead, and
 * no redirect is left to the network layer. A redirect to the same origin is
 * followed once per page by the request itself; any other fails, naming its
 * target, and nothing is sent there.
 *
 * Every answer is untrusted: it is bounded in size (maxReplyBytes), in time
 * without data (requestTimeoutMs) and in time overall (requestDeadlineMs), a
 * listing in pages (maxPages, and no next link seen twice), and a success
 * body must be a JSON object of the expected shape. Anything else fails the
 * request with an ordinary error that names what failed and on what; only a
 * 202, 204 or 205 may come without a body.
 *
 * A 401 "InvalidAuthenticationToken" after a sign-in that can refresh its
 * token gets one refresh and one repeat of the request.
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
    /**
     * Path and query below the service root, such as "/me/messages/%1", with
     * every id in it encoded by GraphEndpoints::pathSegment(). It is sent as
     * written: percent-encoding in it is kept, never decoded.
     */
    void setPath(const QString &path);
    /** An absolute URL (a stored delta link); used instead of root + path. */
    void setUrl(const QUrl &url);
    void setJsonBody(const QJsonObject &body);
    void setBody(const QByteArray &body, const QByteArray &contentType);
    void addHeader(const QByteArray &name, const QByteArray &value);
    /**
     * How many requests this one runs at the service at once, for the
     * context's request budget: 1 (the default) for a request on its own; a
     * "$batch" runs up to four of the requests it carries at once. Set it
     * before start().
     */
    void setConcurrency(int requests);

    void start() override;

    QJsonObject result() const;
    QJsonArray values() const;
    QString deltaLink() const;
    QString errorCode() const;
    int httpStatus() const;
    /**
     * True when the request failed because its URL or a next-page link was
     * not on the configured service (another scheme, host or port, or plain
     * http off loopback): nothing was sent there.
     */
    bool urlRefused() const;

    /**
     * True for an answer that is waited out and sent again: 429 and 503, and
     * 504 for every method but POST.
     */
    static bool isRetriedStatus(int status, Method method);

    /** "%1 (HTTP %2, %3)" from a Graph error object, as shown to the user. */
    static QString serverErrorText(const QString &message, int status, const QString &code);

protected:
    bool doKill() override;

private:
    enum class Abort : quint8 { None, IdleTimeout, Deadline, TooLarge };

    void sendRequest(const QUrl &url);
    void send(const QUrl &url);
    void checkSize(qint64 bytes);
    void abortReply(Abort reason);
    void dropReply();
    void onReplyFinished();
    void handleRedirect(QNetworkReply *reply);
    void handleError(QNetworkReply *reply, const QByteArray &body);
    void handleSuccess(QNetworkReply *reply, const QByteArray &body);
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
    int m_concurrency = 1;
    int m_httpStatus = 0;
    int m_pages = 0;
    int m_redirects = 0;
    bool m_urlRefused = false;
    bool m_refreshed = false;
    Abort m_abort = Abort::None;
    QUrl m_firstUrl;
    QSet<QString> m_followedLinks;

    QNetworkReply *m_reply = nullptr;
    QTimer *m_timeout = nullptr;
    QTimer *m_deadline = nullptr;
};
