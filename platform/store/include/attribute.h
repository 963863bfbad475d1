#pragma once

#include "strova_store_export.h"

#include <QByteArray>

namespace Strova
{

/**
 * A piece of extra data on a collection or an item, identified by its type
 * name. The store keeps the type name and the bytes serialized() gives, and
 * rebuilds the attribute with AttributeFactory::createAttribute() followed by
 * deserialize(). Custom types are registered once per process with
 * AttributeFactory::registerAttribute<T>(); a type that is not registered
 * survives as its raw bytes (see DefaultAttribute).
 *
 * A subclass must be default-constructible: the typed accessors of Collection
 * and Item ask a default instance for its type().
 */
class STROVA_STORE_EXPORT Attribute
{
public:
    virtual ~Attribute();

    /** The type name, unique among all attribute types. */
    virtual QByteArray type() const = 0;
    /** A new attribute of the same type and content, owned by the caller. */
    virtual Attribute *clone() const = 0;
    /** The stored form. */
    virtual QByteArray serialized() const = 0;
    /** Restores the content from the stored form; bytes it cannot read leave it empty. */
    virtual void deserialize(const QByteArray &data) = 0;

protected:
    Attribute() = default;
    Attribute(const Attribute &) = default;
    Attribute &operator=(const Attribute &) = default;
};

/**
 * An attribute of a type nobody registered: its type name and its bytes,
 * kept unchanged.
 */
class STROVA_STORE_EXPORT DefaultAttribute : public Attribute
{
public:
    explicit DefaultAttribute(const QByteArray &type, const QByteArray &data = QByteArray());
    ~DefaultAttribute() override;

    QByteArray type() const override;
    DefaultAttribute *clone() const override;
    QByteArray serialized() const override;
    void deserialize(const QByteArray &data) override;

private:
    QByteArray m_type;
    QByteArray m_data;
};

} // namespace Strova
