/*
 * Keeps the role of a special collection as one byte string, which is both the value in memory and
 * the serialized form. deserialize() takes the bytes unchecked;
 * SpecialMailCollections::nameToType() decides later whether they name a known role.
 */
#include "specialcollectionattribute.h"

namespace Strova
{

SpecialCollectionAttribute::SpecialCollectionAttribute(const QByteArray &collectionType)
    : m_collectionType(collectionType)
{
}

SpecialCollectionAttribute::~SpecialCollectionAttribute() = default;

QByteArray SpecialCollectionAttribute::collectionType() const
{
    return m_collectionType;
}

void SpecialCollectionAttribute::setCollectionType(const QByteArray &collectionType)
{
    m_collectionType = collectionType;
}

QByteArray SpecialCollectionAttribute::type() const
{
    return QByteArrayLiteral("SpecialCollectionAttribute");
}

// The copy is a separate heap object.
SpecialCollectionAttribute *SpecialCollectionAttribute::clone() const
{
    return new SpecialCollectionAttribute(m_collectionType);
}

QByteArray SpecialCollectionAttribute::serialized() const
{
    return m_collectionType;
}

void SpecialCollectionAttribute::deserialize(const QByteArray &data)
{
    m_collectionType = data;
}

} // namespace Strova
