#pragma once

#include "depot_export.h"

#include <attribute.h>

#include <QByteArray>
#include <QString>

#include <memory>

namespace Strova::FileStore
{

class EntityCompactChangeAttributePrivate;

/**
 * Tells, for an item or collection whose on-disk identity changed when the
 * store was compacted, its new remote identifier and remote revision.
 *
 * The stored form is the two strings in Qt's data-stream encoding, remote
 * identifier first, at the stream version this Qt writes by default.
 */
class DEPOT_EXPORT EntityCompactChangeAttribute : public Strova::Attribute
{
public:
    EntityCompactChangeAttribute();
    ~EntityCompactChangeAttribute() override;

    QString remoteId() const;
    void setRemoteId(const QString &remoteId);

    QString remoteRevision() const;
    void setRemoteRevision(const QString &remoteRevision);

    /** "ENTITYCOMPACTCHANGE" */
    QByteArray type() const override;
    EntityCompactChangeAttribute *clone() const override;
    QByteArray serialized() const override;
    void deserialize(const QByteArray &data) override;

private:
    std::unique_ptr<EntityCompactChangeAttributePrivate> d;
};

} // namespace Strova::FileStore
