#pragma once

#include "item.h"
#include "strova_agent_export.h"

#include <QString>

namespace Strova
{

/**
 * A mix-in for agents that send mail. sendItem() receives one item (with its
 * payload); the agent answers exactly once with itemSent(). The result is
 * published on the bus (signal "itemSent" of "/control").
 */
class STROVA_AGENT_EXPORT TransportResourceBase
{
public:
    enum TransportResult { TransportSucceeded, TransportFailed };

    TransportResourceBase();
    virtual ~TransportResourceBase();

    virtual void sendItem(const Strova::Item &item) = 0;

    void itemSent(const Strova::Item &item, TransportResult result, const QString &message = QString());
};

} // namespace Strova
