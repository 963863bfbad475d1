#pragma once

#include "attribute.h"
#include "strova_store_export.h"

#include <QByteArray>

namespace Strova
{

/**
 * Marks a collection as a special folder of its resource. The value is the
 * collection-type tag of SpecialMailCollections ("inbox", "sent-mail",
 * "drafts", "trash", "spam", "outbox", "templates"). Type name
 * "SpecialCollectionAttribute"; stored as the tag's bytes.
 */
class STROVA_STORE_EXPORT SpecialCollectionAttribute : public Attribute
{
public:
    explicit SpecialCollectionAttribute(const QByteArray &collectionType = QByteArray());
    ~SpecialCollectionAttribute() override;

    QByteArray collectionType() const;
    void setCollectionType(const QByteArray &collectionType);

    QByteArray type() const override;
    SpecialCollectionAttribute *clone() const override;
    QByteArray serialized() const override;
    void deserialize(const QByteArray &data) override;

private:
    QByteArray m_collectionType;
};

} // namespace Strova
