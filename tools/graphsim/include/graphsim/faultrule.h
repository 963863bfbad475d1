#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace GraphSim {

/// A scripted misbehaviour: requests whose method and path match are answered
/// with it instead of (or, for Delay, before) the normal answer.
struct FaultRule {
    enum Action {
        Status,           ///< answer `status` with a Graph error body (and Retry-After when set)
        Delay,            ///< answer normally after `delayMs`
        Hang,             ///< never answer; the connection stays open
        DropConnection,   ///< close the connection without answering
        DropAfterHeaders, ///< send the status line and headers, then close
        DropMidBody,      ///< send headers and half of the body, then close
        TruncateBody,     ///< send a complete HTTP answer whose JSON body is cut in half
    };
    enum Scope {
        Anywhere,     ///< top-level requests and requests inside a batch
        TopLevel,     ///< only requests that arrive on their own
        InsideBatch,  ///< only requests inside a "$batch"
    };

    /// Wildcard on the decoded path below the service root, e.g. "/me/messages/*";
    /// '*' matches any run of characters (slashes included). Case-insensitive.
    QString pathPattern = QStringLiteral("*");
    QByteArray method;   ///< empty: any method
    int skip = 0;        ///< matching requests let through before the rule applies
    int count = 1;       ///< requests the rule applies to; -1: every one
    Action action = Status;
    int status = 429;
    QString errorCode;   ///< empty: the usual code for `status`
    QString retryAfter;  ///< Retry-After header value ("3", "2.128"); empty: no header
    int delayMs = 0;     ///< Delay, and a wait before any other action
    Scope scope = Anywhere;

    /// The next `n` requests matching `path` answer 429 with that Retry-After.
    static FaultRule throttle(int n, const QString &retryAfter = QStringLiteral("1"), const QString &path = QStringLiteral("*"))
    {
        FaultRule r;
        r.pathPattern = path;
        r.count = n;
        r.retryAfter = retryAfter;
        return r;
    }
    static FaultRule httpError(int httpStatus, const QString &path, int n = 1, const QString &code = {})
    {
        FaultRule r;
        r.pathPattern = path;
        r.count = n;
        r.status = httpStatus;
        r.errorCode = code;
        return r;
    }
    static FaultRule transport(Action action, const QString &path, int n = 1)
    {
        FaultRule r;
        r.pathPattern = path;
        r.count = n;
        r.action = action;
        return r;
    }

    /// JSON form used by the control endpoint and the journal dump.
    static bool fromJson(const QJsonObject &json, FaultRule *rule, QString *error);
    QJsonObject toJson() const;
};

} // namespace GraphSim
