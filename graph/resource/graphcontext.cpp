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

int GraphContext::slotsFor(int weight) const
{
    return std::clamp(weight, 1, std::max(1, maxInFlight));
}

void GraphContext::acquire(QObject *owner, std::function<void()> send, int weight)
{
    const int needed = slotsFor(weight);
    // Nothing overtakes a waiting send, or a batch waiting for several slots
    // would wait for ever behind single requests.
    if (waiting() == 0 && m_inFlight + needed <= maxInFlight) {
        m_waiting.clear(); // only sends of owners that are gone
        m_inFlight += needed;
        send();
        return;
    }
    m_waiting.append(Waiting{QPointer<QObject>(owner), std::move(send), needed});
}

void GraphContext::release(int weight)
{
    m_inFlight = std::max(0, m_inFlight - slotsFor(weight));
    runWaiting();
}

void GraphContext::runWaiting()
{
    while (!m_waiting.isEmpty()) {
        if (!m_waiting.first().owner) {
            m_waiting.removeFirst();
            continue;
        }
        if (m_inFlight + m_waiting.first().weight > maxInFlight) {
            return;
        }
        Waiting next = m_waiting.takeFirst();
        m_inFlight += next.weight;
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
