/*
 * Creates attributes by cloning the prototype registered for a type, or as a DefaultAttribute when
 * there is none. One registry, built on first use with two prototypes already in it, serves all
 * callers, and its mutex is held while a public function works on the map.
 */
#include "attributefactory.h"

#include "entitydisplayattribute.h"
#include "specialcollectionattribute.h"

#include <QHash>
#include <QMutex>
#include <QMutexLocker>

#include <map>

namespace Strova
{

namespace
{
struct Registry {
    QMutex mutex;
    std::map<QByteArray, std::unique_ptr<Attribute>> prototypes;

    Registry()
    {
        add(std::make_unique<EntityDisplayAttribute>());
        add(std::make_unique<SpecialCollectionAttribute>());
    }
    void add(std::unique_ptr<Attribute> prototype)
    {
        // The key is read before the move, which leaves prototype null. Registering a type again
        // replaces its earlier prototype.
        const QByteArray type = prototype->type();
        prototypes[type] = std::move(prototype);
    }
};

Registry &registry()
{
    static Registry r;
    return r;
}
} // namespace

void AttributeFactory::registerPrototype(std::unique_ptr<Attribute> prototype)
{
    if (!prototype) {
        return;
    }
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    r.add(std::move(prototype));
}

Attribute *AttributeFactory::createAttribute(const QByteArray &type)
{
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    const auto it = r.prototypes.find(type);
    if (it == r.prototypes.end()) {
        return new DefaultAttribute(type);
    }
    return it->second->clone();
}

Attribute *AttributeFactory::createAttribute(const QByteArray &type, const QByteArray &data)
{
    // No lock is taken here: the other overload locks by itself, and QMutex is not recursive, so
    // holding it already would deadlock.
    Attribute *attribute = createAttribute(type);
    attribute->deserialize(data);
    return attribute;
}

bool AttributeFactory::isRegistered(const QByteArray &type)
{
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    return r.prototypes.find(type) != r.prototypes.end();
}

QList<QByteArray> AttributeFactory::registeredTypes()
{
    Registry &r = registry();
    QMutexLocker locker(&r.mutex);
    QList<QByteArray> types;
    for (const auto &entry : r.prototypes) {
        types.append(entry.first);
    }
    return types;
}

} // namespace Strova
