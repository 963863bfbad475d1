#include "graphcontext.h"
#include "graphendpoints.h"

#include <QNetworkAccessManager>

#include <algorithm>

GraphContext::GraphContext()
    : serviceRoot(GraphEndpoints::serviceRoot())
    , m_networkManager(std::make_unique<QNetworkAccessManager>())
{
    networkManager = m_networkManager.get();
}

GraphContext::~GraphContext() = default;

void GraphContext::acquire(QObject *owner, std::function<void()> send)
{
    if (m_inFlight < maxInFlight) {
        ++m_inFlight;
        send();
        return;
    }
    m_waiting.append(Waiting{QPointer<QObject>(owner), std::move(send)});
}

void GraphContext::release()
{
    if (m_inFlight > 0) {
        --m_inFlight;
    }
    while (m_inFlight < maxInFlight && !m_waiting.isEmpty()) {
        Waiting next = m_waiting.takeFirst();
        if (!next.owner) {
            continue;
        }
        ++m_inFlight;
        next.send();
    }
}

int GraphContext::inFlight() const
{
    return m_inFlight;
}

int GraphContext::waiting() const
{
    // Sends whose owner is gone are dropped when their turn comes.
    return int(std::count_if(m_waiting.cbegin(), m_waiting.cend(), [](const Waiting &w) { return !w.owner.isNull(); }));
}
