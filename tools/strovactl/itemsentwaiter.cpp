/*
 * Turns one asynchronous D-Bus signal into a blocking call: the constructor subscribes, wait()
 * spins a local event loop, and the slot stores the answer and ends that loop.
 */
#include "itemsentwaiter.h"

#include "agentmanager.h"

#include <QDBusConnection>
#include <QTimer>

ItemSentWaiter::ItemSentWaiter(const QString &identifier, qint64 itemId, QObject *parent)
    : QObject(parent)
    , m_itemId(itemId)
{
    QDBusConnection::sessionBus().connect(Strova::AgentManager::serviceName(identifier), QStringLiteral("/control"),
                                          QStringLiteral("org.freedesktop.Strova.Agent"), QStringLiteral("itemSent"), this,
                                          SLOT(onItemSent(qlonglong, bool, QString)));
}

bool ItemSentWaiter::wait(int timeoutMs)
{
    // With an answer already stored the loop must not start, since later signals are ignored and
    // only the timer could end it.
    if (!m_answered) {
        QTimer::singleShot(timeoutMs, &m_loop, &QEventLoop::quit);
        m_loop.exec();
    }
    return m_answered;
}

bool ItemSentWaiter::success() const
{
    return m_success;
}

QString ItemSentWaiter::message() const
{
    return m_message;
}

void ItemSentWaiter::onItemSent(qlonglong itemId, bool success, const QString &message)
{
    if (itemId != m_itemId || m_answered) {
        return;
    }
    m_answered = true;
    m_success = success;
    m_message = message;
    m_loop.quit();
}
