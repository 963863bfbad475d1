/*
 * Carries a delta link to and from its stored bytes; serialized() and deserialize() must stay
 * inverses of each other.
 */
#include "graphsyncstateattribute.h"

GraphSyncStateAttribute::GraphSyncStateAttribute(const QString &link)
    : deltaLink(link)
{
}

GraphSyncStateAttribute::~GraphSyncStateAttribute() = default;

QByteArray GraphSyncStateAttribute::type() const
{
    // Names the stored attribute, so a new name would no longer match data already saved.
    return QByteArrayLiteral("graphsyncstate");
}

GraphSyncStateAttribute *GraphSyncStateAttribute::clone() const
{
    return new GraphSyncStateAttribute(deltaLink);
}

QByteArray GraphSyncStateAttribute::serialized() const
{
    return deltaLink.toUtf8();
}

void GraphSyncStateAttribute::deserialize(const QByteArray &data)
{
    deltaLink = QString::fromUtf8(data);
}
