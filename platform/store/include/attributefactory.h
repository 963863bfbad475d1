#pragma once

#include "attribute.h"
#include "strova_store_export.h"

#include <QByteArray>
#include <QList>

#include <memory>

namespace Strova
{

/**
 * The process-wide registry of attribute types.
 *
 * registerAttribute<T>() makes createAttribute(T().type()) build a T. The
 * display and special-collection attributes of this library are registered
 * from the start. createAttribute() of an unknown type gives a
 * DefaultAttribute that keeps the raw bytes, so data written by another agent
 * is never lost by one that does not know its type.
 */
class STROVA_STORE_EXPORT AttributeFactory
{
public:
    template<typename T>
    static void registerAttribute()
    {
        registerPrototype(std::make_unique<T>());
    }

    /** A new attribute for the type name; a DefaultAttribute when it is not registered. */
    static Attribute *createAttribute(const QByteArray &type);
    /** createAttribute() followed by deserialize(data). */
    static Attribute *createAttribute(const QByteArray &type, const QByteArray &data);
    static bool isRegistered(const QByteArray &type);
    static QList<QByteArray> registeredTypes();

private:
    static void registerPrototype(std::unique_ptr<Attribute> prototype);
};

} // namespace Strova
