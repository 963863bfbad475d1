// Answers that belong to the service as a whole rather than to one resource:
// request ids, and the mailbox's concurrency limit.
#include "graphapi.h"

#include <QJsonDocument>
#include <QUuid>

#include <algorithm>

namespace GraphSim {

HttpResponse GraphApi::mailboxThrottled()
{
    HttpResponse r = error(429, QStringLiteral("ApplicationThrottled"), QStringLiteral("Application is over its MailboxConcurrency limit."));
    r.setHeader("Retry-After", "1");
    return r;
}

bool GraphApi::countsAgainstMailbox(const QString &path)
{
    // "/me/<area>...": every area but To Do (a service of its own) and the user itself.
    const QStringList segments = path.toLower().split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return segments.size() >= 2 && segments[0] == QLatin1String("me") && segments[1] != QLatin1String("todo");
}

void GraphApi::applyRequestIds(HttpResponse &response, const QByteArray &clientRequestIdIn)
{
    QByteArray requestId = response.header("request-id");
    if (requestId.isEmpty()) {
        requestId = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
        response.setHeader("request-id", requestId);
    }
    // The caller's id is echoed as it came, if it is a plain token of reasonable length.
    QByteArray clientRequestId = clientRequestIdIn.trimmed();
    const bool usable = !clientRequestId.isEmpty() && clientRequestId.size() <= 200
        && std::all_of(clientRequestId.begin(), clientRequestId.end(), [](char c) { return c > 0x20 && c < 0x7f && c != '"' && c != '\\'; });
    if (!usable) {
        if (response.header("client-request-id").isEmpty())
            response.setHeader("client-request-id", requestId);
        return;
    }
    response.setHeader("client-request-id", clientRequestId);
    if (response.status < 400 || !response.header("Content-Type").startsWith("application/json"))
        return;
    QJsonObject body = QJsonDocument::fromJson(response.body).object();
    QJsonObject err = body.value(QStringLiteral("error")).toObject();
    if (!err.contains(QStringLiteral("innerError")))
        return;
    QJsonObject inner = err.value(QStringLiteral("innerError")).toObject();
    inner.insert(QStringLiteral("client-request-id"), QString::fromLatin1(clientRequestId));
    err.insert(QStringLiteral("innerError"), inner);
    body.insert(QStringLiteral("error"), err);
    response.body = QJsonDocument(body).toJson(QJsonDocument::Compact);
}

} // namespace GraphSim
