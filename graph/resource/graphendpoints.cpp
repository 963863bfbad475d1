#include "graphendpoints.h"
#include "graphlogging.h"

#include <QHostAddress>

namespace GraphEndpoints {

namespace {

QString fromEnvironment(const char *name, const QString &fallback)
{
    const QString value = qEnvironmentVariable(name);
    if (value.isEmpty()) {
        return fallback;
    }
    QString trimmed = value;
    while (trimmed.endsWith(QLatin1Char('/'))) {
        trimmed.chop(1);
    }
    const QUrl url(trimmed, QUrl::StrictMode);
    // Paths are appended to the root as text, so a query, a fragment or user
    // info would end up in the middle of every request URL.
    if (!url.isValid() || url.host().isEmpty() || !isSecureOrLoopback(url) || url.hasQuery() || url.hasFragment()
        || !url.userInfo().isEmpty()) {
        const QString shown = url.isValid() ? url.toDisplayString(QUrl::RemoveUserInfo) : value;
        qCWarning(GRAPH_LOG).noquote() << "ignoring" << name << "=" << shown
                                       << "- it must be an https URL, or http on a loopback host, without user, query or fragment";
        return fallback;
    }
    return trimmed;
}

} // namespace

QString serviceRoot()
{
    return fromEnvironment("SKYLOOM_GRAPH_ROOT", QStringLiteral("https://graph.microsoft.com/v1.0"));
}

QString loginHost()
{
    return fromEnvironment("SKYLOOM_LOGIN_HOST", QStringLiteral("https://login.microsoftonline.com"));
}

QString graphResource()
{
    return fromEnvironment("SKYLOOM_GRAPH_RESOURCE", QStringLiteral("https://graph.microsoft.com"));
}

bool isSecureOrLoopback(const QUrl &url)
{
    if (url.scheme() == QLatin1String("https")) {
        return true;
    }
    if (url.scheme() != QLatin1String("http")) {
        return false;
    }
    const QString host = url.host();
    if (host == QLatin1String("localhost")) {
        return true;
    }
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback();
}

bool sameOrigin(const QUrl &url, const QUrl &root)
{
    const int defaultPort = root.scheme() == QLatin1String("https") ? 443 : 80;
    return url.scheme() == root.scheme() && url.host().compare(root.host(), Qt::CaseInsensitive) == 0
        && url.port(defaultPort) == root.port(defaultPort);
}

QString pathSegment(const QString &id)
{
    // Nothing is excluded and nothing extra is encoded: the default set of
    // characters left alone is exactly the unreserved one.
    return QString::fromLatin1(QUrl::toPercentEncoding(id));
}

} // namespace GraphEndpoints
