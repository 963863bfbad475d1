/*
 * Hands each D-Bus call on to the parent resource and keeps no state of its own.
 */
#include "graphresourceadaptor.h"

#include "graphresource.h"

GraphResourceAdaptor::GraphResourceAdaptor(GraphResource *parent)
    : QDBusAbstractAdaptor(parent)
{
    // Connects the parent's messageSent to the adaptor's signal of the same name and arguments.
    setAutoRelaySignals(true);
}

GraphResourceAdaptor::~GraphResourceAdaptor() = default;

GraphResource *GraphResourceAdaptor::resource() const
{
    return static_cast<GraphResource *>(parent());
}

void GraphResourceAdaptor::sendMessage(const QString &id, const QByteArray &content)
{
    resource()->sendMessage(id, content);
}

void GraphResourceAdaptor::clearFolderSyncState()
{
    resource()->clearFolderSyncState();
}
