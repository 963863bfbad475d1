/*
 * Lets other processes steer and watch one agent over D-Bus: the slots are the calls they can
 * make, the signals what they can listen to. Every slot works on the agent handed to the
 * constructor. The synchronising and delivery slots take effect only if that agent is a resource,
 * and sendItem() only if it is a transport. The QDBusContext base lets a slot answer with an error
 * or hold its reply back.
 */
#pragma once

#include <QDBusContext>
#include <QObject>
#include <QStringList>

namespace Strova
{

class AgentBase;

/** The agent's own bus interface on "/control". */
class AgentControlObject : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Strova.Agent")
public:
    explicit AgentControlObject(AgentBase *agent);

public Q_SLOTS:
    Q_SCRIPTABLE int status() const;
    Q_SCRIPTABLE QString statusMessage() const;
    Q_SCRIPTABLE int progress() const;
    Q_SCRIPTABLE bool isOnline() const;
    Q_SCRIPTABLE void setOnline(bool online);
    Q_SCRIPTABLE QString identifier() const;
    Q_SCRIPTABLE QString agentName() const;
    Q_SCRIPTABLE void setAgentName(const QString &name);
    Q_SCRIPTABLE void reconfigure();
    Q_SCRIPTABLE void quit();
    Q_SCRIPTABLE int pendingChanges() const;
    Q_SCRIPTABLE bool isResource() const;
    /** True when no task runs or waits. */
    Q_SCRIPTABLE bool isIdle() const;
    Q_SCRIPTABLE void synchronize();
    Q_SCRIPTABLE void synchronizeCollectionTree();
    Q_SCRIPTABLE void synchronizeCollection(qlonglong collectionId);
    // The reply is held back until the delivery has ended or failed.
    Q_SCRIPTABLE void requestItemDelivery(qlonglong itemId, const QStringList &parts);
    // Returns before the item is sent; the outcome follows as itemSent().
    Q_SCRIPTABLE void sendItem(qlonglong itemId);

Q_SIGNALS:
    Q_SCRIPTABLE void statusChanged(int status, const QString &message);
    Q_SCRIPTABLE void percentChanged(int percent);
    Q_SCRIPTABLE void warning(const QString &message);
    Q_SCRIPTABLE void error(const QString &message);
    Q_SCRIPTABLE void onlineChanged(bool online);
    Q_SCRIPTABLE void itemSent(qlonglong itemId, bool success, const QString &message);

private:
    AgentBase *m_agent;
};

} // namespace Strova
