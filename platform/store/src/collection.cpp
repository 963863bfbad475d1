/*
 * Implements the folder value type on top of reference-counted private data. Setters for the
 * remote identifier, remote revision, name, mime types and rights also set a bit that
 * StoreAccess::changedFields() reports, while AttributeStorage tracks removed attributes and
 * baselines. Code that rebuilds a collection from stored data, as the change queue does, calls
 * clearChangeTracking() last so that only later edits count.
 */
#include "collection.h"

#include "attributestorage_p.h"
#include "storeaccess_p.h"
#include "entitydisplayattribute.h"

#include <QDebug>
#include <QSharedData>

#include <memory>

namespace Strova
{

class CollectionPrivate : public QSharedData
{
public:
    CollectionPrivate() = default;
    // Written out because parent is a unique_ptr, which cannot be copied: the parent is duplicated
    // into a new object, and so are its own parents in turn. A field added to this class must be
    // added here too, or copies lose its value.
    CollectionPrivate(const CollectionPrivate &other)
        : QSharedData(other)
        , id(other.id)
        , remoteId(other.remoteId)
        , remoteRevision(other.remoteRevision)
        , name(other.name)
        , contentMimeTypes(other.contentMimeTypes)
        , rights(other.rights)
        , resource(other.resource)
        , attributes(other.attributes)
        , parent(other.parent ? std::make_unique<Collection>(*other.parent) : nullptr)
        , changed(other.changed)
    {
    }

    // -1 marks a collection without an id; 0 is the root.
    Collection::Id id = -1;
    QString remoteId;
    QString remoteRevision;
    QString name;
    QStringList contentMimeTypes;
    Collection::Rights rights = Collection::AllRights;
    QString resource;
    AttributeStorage attributes;
    std::unique_ptr<Collection> parent;
    // Flags from StoreAccess. Setting the id, the resource or the parent leaves them alone.
    quint32 changed = 0;
};

Collection::Collection()
    : d(new CollectionPrivate)
{
}

Collection::Collection(Id id)
    : d(new CollectionPrivate)
{
    d->id = id;
}

Collection::Collection(const Collection &other) = default;
Collection::Collection(Collection &&other) noexcept = default;
Collection &Collection::operator=(const Collection &other) = default;
Collection &Collection::operator=(Collection &&other) noexcept = default;
Collection::~Collection() = default;

Collection Collection::root()
{
    static const Collection r(0);
    return r;
}

QString Collection::mimeType()
{
    return QStringLiteral("inode/directory");
}

// The result has no id, so isValid() is false and operator== compares it by remote identifier with
// others that have none.
Collection Collection::fromRemoteId(const QString &remoteId)
{
    Collection c;
    c.setRemoteId(remoteId);
    return c;
}

Collection::Id Collection::id() const
{
    return d->id;
}

void Collection::setId(Id id)
{
    d->id = id;
}

// The root counts as valid. Code that needs a real folder must test for an id above 0.
bool Collection::isValid() const
{
    return d->id >= 0;
}

QString Collection::remoteId() const
{
    return d->remoteId;
}

void Collection::setRemoteId(const QString &remoteId)
{
    d->remoteId = remoteId;
    d->changed |= StoreAccess::CollectionRemoteId;
}

QString Collection::remoteRevision() const
{
    return d->remoteRevision;
}

void Collection::setRemoteRevision(const QString &revision)
{
    d->remoteRevision = revision;
    d->changed |= StoreAccess::CollectionRemoteRevision;
}

QString Collection::name() const
{
    return d->name;
}

void Collection::setName(const QString &name)
{
    d->name = name;
    d->changed |= StoreAccess::CollectionName;
}

QString Collection::displayName() const
{
    if (const auto *display = attribute<EntityDisplayAttribute>()) {
        // A display attribute with an empty text counts as none, so the plain name is used.
        if (!display->displayName().isEmpty()) {
            return display->displayName();
        }
    }
    return d->name;
}

Collection Collection::parentCollection() const
{
    // No parent set gives an invalid collection with id -1, which differs from root() with id 0.
    if (!d->parent) {
        return Collection();
    }
    return *d->parent;
}

void Collection::setParentCollection(const Collection &parent)
{
    d->parent = std::make_unique<Collection>(parent);
}

QStringList Collection::contentMimeTypes() const
{
    return d->contentMimeTypes;
}

void Collection::setContentMimeTypes(const QStringList &mimeTypes)
{
    d->contentMimeTypes = mimeTypes;
    d->changed |= StoreAccess::CollectionMimeTypes;
}

Collection::Rights Collection::rights() const
{
    return d->rights;
}

void Collection::setRights(Rights rights)
{
    d->rights = rights;
    d->changed |= StoreAccess::CollectionRights;
}

QString Collection::resource() const
{
    return d->resource;
}

void Collection::setResource(const QString &identifier)
{
    d->resource = identifier;
}

// Takes ownership. An attribute of the same type is replaced and deleted, and a removal noted for
// that type is withdrawn.
void Collection::addAttribute(Attribute *attribute)
{
    d->attributes.add(attribute);
}

void Collection::removeAttribute(const QByteArray &type)
{
    d->attributes.remove(type);
}

bool Collection::hasAttribute(const QByteArray &type) const
{
    return d->attributes.has(type);
}

// The attribute stays owned by the collection, and the pointer dangles once that type is removed
// or replaced. Null means there is none.
Attribute *Collection::attribute(const QByteArray &type) const
{
    return d->attributes.get(type);
}

QList<Attribute *> Collection::attributes() const
{
    return d->attributes.all();
}

QList<QByteArray> Collection::removedAttributes() const
{
    return d->attributes.removed();
}

// Notes every type present as removed, so this stands for deleting the attributes, not for having
// none loaded.
void Collection::clearAttributes()
{
    d->attributes.clear();
}

bool Collection::operator==(const Collection &other) const
{
    // As soon as one side has an id, ids alone decide: id 5 and id -1 differ even with the same
    // remote identifier. Two default collections are equal.
    if (d->id >= 0 || other.d->id >= 0) {
        return d->id == other.d->id;
    }
    return d->remoteId == other.d->remoteId;
}

bool Collection::operator<(const Collection &other) const
{
    return d->id < other.d->id;
}

QByteArray Collection::attributeBaseline(const QByteArray &type) const
{
    return d->attributes.baseline(type);
}

bool Collection::hasAttributeBaseline(const QByteArray &type) const
{
    return d->attributes.hasBaseline(type);
}

void Collection::setAttributeBaseline(const QByteArray &type, const QByteArray &serialized)
{
    d->attributes.setBaseline(type, serialized);
}

// Also forgets the attribute baselines, so setAttributeBaseline() has to come after this call.
void Collection::clearChangeTracking()
{
    d->attributes.clearTracking();
    d->changed = 0;
}

quint32 StoreAccess::changedFields(const Collection &collection)
{
    return collection.d->changed;
}

size_t qHash(const Collection &collection, size_t seed) noexcept
{
    // Only the id is hashed, so collections still at -1 all collide and are told apart by
    // operator==.
    return ::qHash(collection.id(), seed);
}

QDebug operator<<(QDebug debug, const Collection &collection)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "Collection(id=" << collection.id() << ", remoteId=" << collection.remoteId()
                    << ", name=" << collection.name() << ", resource=" << collection.resource() << ")";
    return debug;
}

} // namespace Strova
