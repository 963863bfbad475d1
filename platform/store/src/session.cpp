/*
 * Ties a resource name to the path of a store database and opens that database on first need. A
 * session holds just strings until open() or another caller reaches
 * StoreAccessSession::database(), which opens the store, keeps the shared handle in the session
 * and leaves the reason of a failure for errorText(). Code that has only a QObject gets its
 * session by walking up the parents.
 */
#include "session.h"

#include "session_p.h"
#include "storeaccess_p.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace Strova
{

Session::Session(const QString &resource, QObject *parent)
    : Session(resource, QString(), parent)
{
}

Session::Session(const QString &resource, const QString &storePath, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<SessionPrivate>())
{
    d->resource = resource;
    d->path = storePath.isEmpty() ? defaultStorePath() : storePath;
}

Session::~Session() = default;

Session *Session::defaultSession()
{
    static Session *session = nullptr;
    if (!session) {
        session = new Session(QString(), QCoreApplication::instance());
    }
    return session;
}

Session *Session::sessionFor(const QObject *object)
{
    // The walk starts at the object itself, so a session passed in is returned as it is; a null
    // object goes straight to the default session.
    for (const QObject *o = object; o; o = o->parent()) {
        if (auto *session = qobject_cast<Session *>(const_cast<QObject *>(o))) {
            return session;
        }
    }
    return defaultSession();
}

QString Session::defaultStorePath()
{
    const QString fromEnvironment = qEnvironmentVariable("STROVA_STORE");
    if (!fromEnvironment.isEmpty()) {
        return QDir::cleanPath(QDir::current().absoluteFilePath(fromEnvironment));
    }
    QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (dataHome.isEmpty()) {
        dataHome = QDir::homePath() + QStringLiteral("/.local/share");
    }
    return dataHome + QStringLiteral("/strova/store.sqlite");
}

QString Session::resource() const
{
    return d->resource;
}

void Session::setResource(const QString &resource)
{
    d->resource = resource;
}

QString Session::storePath() const
{
    return d->path;
}

bool Session::open()
{
    return StoreAccessSession::database(this) != nullptr;
}

QString Session::errorText() const
{
    return d->errorText;
}

StoreDatabase *StoreAccessSession::database(Session *session)
{
    SessionPrivate *d = session->d.get();
    // After a failure db stays null, so the next call tries again with a cleared error text.
    if (!d->db) {
        d->errorText.clear();
        d->db = StoreDatabase::open(d->path, &d->errorText);
    }
    return d->db.get();
}

} // namespace Strova
