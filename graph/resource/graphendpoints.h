#pragma once

#include <QString>
#include <QUrl>

/**
 * The hosts the agent talks to. The defaults are the public Microsoft cloud;
 * each can be overridden through the environment, for a national cloud or
 * for tests against a local simulator:
 *
 *   SKYLOOM_GRAPH_ROOT      Graph v1.0 service root   (https://graph.microsoft.com/v1.0)
 *   SKYLOOM_LOGIN_HOST      identity platform host    (https://login.microsoftonline.com)
 *   SKYLOOM_GRAPH_RESOURCE  resource that qualifies the scopes (https://graph.microsoft.com)
 *
 * An override must use https, except for a loopback host (127.0.0.0/8, ::1,
 * localhost), which may use plain http; anything else is ignored with a
 * warning and the default is used.
 */
namespace GraphEndpoints {

QString serviceRoot();
QString loginHost();
QString graphResource();

/** True when @p url may carry credentials: https, or http on a loopback host. */
bool isSecureOrLoopback(const QUrl &url);
/** True when @p url lies on the same scheme, host and port as @p root. */
bool sameOrigin(const QUrl &url, const QUrl &root);

/**
 * @p id as one path segment: its UTF-8 bytes with everything but the
 * unreserved characters of RFC 3986 (letters, digits, "-", ".", "_", "~")
 * percent-encoded. Every remote id that goes into a request path or a
 * "$batch" url goes through it: ids may hold "/", "+" and "=", and a raw "/"
 * would split the id into two segments and reach another resource.
 */
QString pathSegment(const QString &id);

} // namespace GraphEndpoints
