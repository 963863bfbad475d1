#pragma once

#include "strova_store_export.h"

#include <QObject>
#include <QString>

#include <memory>

namespace Strova
{

class SessionPrivate;

/**
 * A connection to one store file, with the identity of who works through it.
 *
 * Jobs find their session by walking up their parent objects; without one
 * they use defaultSession(). A session whose resource() is an agent
 * identifier acts as that agent: its changes to the agent's own collections
 * and items are not queued for replay to it. Every other change to an agent's
 * data is queued for that agent.
 *
 * The store file is the STROVA_STORE environment variable when set, else
 * "strova/store.sqlite" below the XDG data home.
 */
class STROVA_STORE_EXPORT Session : public QObject
{
    Q_OBJECT
public:
    explicit Session(const QString &resource = QString(), QObject *parent = nullptr);
    Session(const QString &resource, const QString &storePath, QObject *parent = nullptr);
    ~Session() override;

    /** The process's default session (a client without agent identity until setResource()). */
    static Session *defaultSession();
    /** The session a job with this parent uses. */
    static Session *sessionFor(const QObject *object);

    static QString defaultStorePath();

    QString resource() const;
    void setResource(const QString &resource);
    QString storePath() const;

    /** Opens the store now; false with errorText() when it cannot be used. */
    bool open();
    QString errorText() const;

private:
    friend class StoreAccessSession;
    std::unique_ptr<SessionPrivate> d;
};

} // namespace Strova
