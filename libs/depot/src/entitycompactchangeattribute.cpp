#include "entitycompactchangeattribute.h"

#include <QDataStream>
#include <QIODevice>

namespace Strova::FileStore
{
class EntityCompactChangeAttributePrivate
{
public:
    QString remoteId;
    QString remoteRevision;
};
} // namespace Strova::FileStore

using namespace Strova::FileStore;

EntityCompactChangeAttribute::EntityCompactChangeAttribute()
    : d(std::make_unique<EntityCompactChangeAttributePrivate>())
{
}

EntityCompactChangeAttribute::~EntityCompactChangeAttribute() = default;

QString EntityCompactChangeAttribute::remoteId() const
{
    return d->remoteId;
}

void EntityCompactChangeAttribute::setRemoteId(const QString &remoteId)
{
    d->remoteId = remoteId;
}

QString EntityCompactChangeAttribute::remoteRevision() const
{
    return d->remoteRevision;
}

void EntityCompactChangeAttribute::setRemoteRevision(const QString &remoteRevision)
{
    d->remoteRevision = remoteRevision;
}

QByteArray EntityCompactChangeAttribute::type() const
{
    return QByteArrayLiteral("ENTITYCOMPACTCHANGE");
}

EntityCompactChangeAttribute *EntityCompactChangeAttribute::clone() const
{
    auto *copy = new EntityCompactChangeAttribute;
    copy->d->remoteId = d->remoteId;
    copy->d->remoteRevision = d->remoteRevision;
    return copy;
}

QByteArray EntityCompactChangeAttribute::serialized() const
{
    QByteArray data;
    QDataStream stream(&data, QIODevice::WriteOnly);
    stream << d->remoteId << d->remoteRevision;
    return data;
}

void EntityCompactChangeAttribute::deserialize(const QByteArray &data)
{
    QDataStream stream(data);
    QString remoteId;
    QString remoteRevision;
    stream >> remoteId >> remoteRevision;
    // A truncated or damaged value gives the default (null) strings rather
    // than half of an old and half of a new state.
    if (stream.status() != QDataStream::Ok) {
        remoteId = QString();
        remoteRevision = QString();
    }
    d->remoteId = remoteId;
    d->remoteRevision = remoteRevision;
}
