#pragma once

#include "httpmessage.h"
#include "jsonwriter.h"

#include "graphsim/mailbox.h"

#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <climits>
#include <functional>
#include <optional>

namespace GraphSim {

class SimServer;
class DeltaStore;
struct DeltaQuery;

/// The Graph endpoints: parses one request (top-level or inside a batch),
/// validates it the way the service does and answers it from the mailbox.
class GraphApi
{
public:
    GraphApi(SimServer *server, Mailbox *mailbox, DeltaStore *delta);

    struct Call {
        QByteArray method;
        QString target;        // below the service root: "/me/messages?$top=1"
        QList<QByteArray> prefer;
        QByteArray contentType;
        QByteArray body;
        QString linkBase;      // service root used in links
        bool inBatch = false;
        int journalSeq = -1;
    };
    HttpResponse dispatch(const Call &call);

    static HttpResponse error(int status, const QString &code, const QString &message);
    /// 429 "ApplicationThrottled" for a request past the mailbox's concurrency limit.
    static HttpResponse mailboxThrottled();
    /// Whether a request on this path (below the service root) is one of the
    /// mailbox's (mail, calendars, contacts), which its concurrency limit counts.
    static bool countsAgainstMailbox(const QString &path);
    /// Gives the answer its "request-id" and the caller's "client-request-id"
    /// (a new id when the caller sent none), in the headers and in an error's "innerError".
    static void applyRequestIds(HttpResponse &response, const QByteArray &clientRequestId);
    static QString defaultCode(int status);

    bool changeNotices = false;
    bool repeatChanges = false;
    bool shuffleBatch = true;
    int defaultPageSize = 10;
    /// Mailbox slots free when the "$batch" being answered arrived (no limit:
    /// INT_MAX), and how many of them it took.
    int batchFreeSlots = INT_MAX;
    int batchSlotsTaken = 0;
    QSet<QString> badIds;

    struct Request {
        QByteArray method;
        QStringList segments;      // decoded
        QStringList lower;         // decoded, lower case
        QMap<QString, QString> query; // keys lower case with "$" prefix for system options
        QString path;              // decoded path, e.g. "/me/messages/ID"
        IdForm idForm = IdForm::Rest;
        int maxPageSize = 0;
        QString timeZone;
        QByteArray contentType;
        QByteArray body;
        QString linkBase;
        bool inBatch = false;
        int journalSeq = -1;
    };

private:
    HttpResponse route(Request &r);
    HttpResponse batch(const Request &r);
    HttpResponse folders(Request &r);
    HttpResponse messages(Request &r);
    /// A message whose id is r.segments[at]: get, update, delete, source, move,
    /// send, attachments. `folder`: the folder it was addressed through, or 0.
    HttpResponse messageItem(Request &r, int at, quint64 folder);
    /// A message's attachments, listed or one (r.segments[at]) with its $value.
    HttpResponse attachments(const Request &r, const Entity &message, int at);
    HttpResponse calendars(Request &r);
    HttpResponse events(Request &r, quint64 calendar, const QStringList &rest);
    HttpResponse contacts(Request &r, const QStringList &rest);
    HttpResponse todo(Request &r);
    HttpResponse translateIds(Request &r);

    HttpResponse getOne(const Request &r, const Entity &e);
    HttpResponse list(const Request &r, const QList<quint64> &keys, Kind kind);
    HttpResponse delta(const Request &r, quint64 collection, Kind kind);
    HttpResponse create(const Request &r, Kind kind, quint64 parent);
    HttpResponse patch(const Request &r, const Entity &e);
    HttpResponse moveMessage(const Request &r, const Entity &e);
    HttpResponse moveFolder(const Request &r, const Entity &e);
    HttpResponse sendMessage(const Request &r, const Entity &e);

    QJsonObject render(const Request &r, const Entity &e, const QStringList &select, bool withType) const;
    /// The members of one object as answered; with `raw`, stored properties are
    /// taken as JSON text (for write(); toObject() does not see them).
    JsonFields renderFields(const Request &r, const Entity &e, const QStringList &select, bool withType, bool raw) const;
    std::optional<HttpResponse> parseSelect(const Request &r, Kind kind, QStringList *select) const;
    std::optional<HttpResponse> parseTop(const Request &r, int *top) const;
    std::optional<HttpResponse> jsonBody(const Request &r, QJsonObject *body) const;
    /// The "destinationId" of a move request's body; the error answer when the body is not one.
    std::optional<HttpResponse> moveDestination(const Request &r, QString *destination) const;
    std::optional<HttpResponse> normaliseTimes(Kind kind, QJsonObject *body) const;
    const Entity *lookup(const QString &id, Kind kind, HttpResponse *failure) const;
    QString dateTimeOut(const QJsonObject &value, const Request &r) const;

    SimServer *m_server;
    Mailbox *m_mailbox;
    DeltaStore *m_delta;
};

} // namespace GraphSim
