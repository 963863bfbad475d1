/*
 * Represents one item as a value: identity, metadata, flags, tags, attributes and a payload, kept
 * in a shared private block. Several setters also set a bit in a change mask, which
 * StoreAccess::changedFields() exposes; attributes and payload track their changes separately, and
 * clearChangeTracking() resets all three. The payload can be raw bytes or a typed object, and
 * typedIsSource decides which of the two payloadData() answers from.
 */
#include "item.h"

#include "attributestorage_p.h"
#include "storeaccess_p.h"

#include <QDebug>
#include <QSharedData>

namespace Strova
{

class ItemPrivate : public QSharedData
{
public:
    // isValid() needs an id of 0 or more, so -1 marks an item without one.
    Item::Id id = -1;
    QString remoteId;
    QString remoteRevision;
    QString mimeType;
    Collection parent;
    int revision = -1;
    QDateTime modificationTime;
    qint64 size = 0;
    Item::Flags flags;
    Tag::List tags;
    AttributeStorage attributes;

    // Payload: raw data, a typed object, or both. When the typed object was
    // set by the caller (typedIsSource), the data is derived from it on
    // demand; when it was parsed from the data, the data stays authoritative.
    QByteArray data;
    bool hasData = false;
    // This and the serializer are mutable because cacheParsedPayload() is const yet fills them in.
    mutable QVariant typed;
    mutable QByteArray (*serializer)(const QVariant &) = nullptr;
    bool typedIsSource = false;
    bool payloadChanged = false;
    // Holds one StoreAccess bit per changed field. The setters for id, parent, revision,
    // modification time and size leave it alone.
    quint32 changed = 0;
};

Item::Item()
    : d(new ItemPrivate)
{
}

Item::Item(Id id)
    : d(new ItemPrivate)
{
    d->id = id;
}

Item::Item(const QString &mimeType)
    : d(new ItemPrivate)
{
    // Written directly, so a type given at construction isn't marked as changed, unlike one set
    // through setMimeType().
    d->mimeType = mimeType;
}

Item::Item(const Item &other) = default;
Item::Item(Item &&other) noexcept = default;
Item &Item::operator=(const Item &other) = default;
Item &Item::operator=(Item &&other) noexcept = default;
Item::~Item() = default;

Item Item::fromRemoteId(const QString &remoteId)
{
    Item item;
    // Goes through the setter, so the new item already carries the ItemRemoteId bit.
    item.setRemoteId(remoteId);
    return item;
}

Item::Id Item::id() const
{
    return d->id;
}

void Item::setId(Id id)
{
    d->id = id;
}

bool Item::isValid() const
{
    return d->id >= 0;
}

QString Item::remoteId() const
{
    return d->remoteId;
}

void Item::setRemoteId(const QString &remoteId)
{
    d->remoteId = remoteId;
    d->changed |= StoreAccess::ItemRemoteId;
}

QString Item::remoteRevision() const
{
    return d->remoteRevision;
}

void Item::setRemoteRevision(const QString &revision)
{
    d->remoteRevision = revision;
    d->changed |= StoreAccess::ItemRemoteRevision;
}

QString Item::mimeType() const
{
    return d->mimeType;
}

void Item::setMimeType(const QString &mimeType)
{
    d->mimeType = mimeType;
    d->changed |= StoreAccess::ItemMimeType;
}

Collection Item::parentCollection() const
{
    return d->parent;
}

void Item::setParentCollection(const Collection &parent)
{
    d->parent = parent;
}

int Item::revision() const
{
    return d->revision;
}

void Item::setRevision(int revision)
{
    d->revision = revision;
}

QDateTime Item::modificationTime() const
{
    return d->modificationTime;
}

void Item::setModificationTime(const QDateTime &time)
{
    d->modificationTime = time;
}

qint64 Item::size() const
{
    return d->size;
}

void Item::setSize(qint64 size)
{
    // Just a stored number; the payload setters don't update it.
    d->size = size;
}

Item::Flags Item::flags() const
{
    return d->flags;
}

void Item::setFlags(const Flags &flags)
{
    d->flags = flags;
    d->changed |= StoreAccess::ItemFlags;
}

void Item::setFlag(const QByteArray &flag)
{
    d->flags.insert(flag);
    // Set even when the flag was already there: the bit says that the flags were touched, not that
    // they differ.
    d->changed |= StoreAccess::ItemFlags;
}

void Item::clearFlag(const QByteArray &flag)
{
    d->flags.remove(flag);
    d->changed |= StoreAccess::ItemFlags;
}

void Item::clearFlags()
{
    d->flags.clear();
    d->changed |= StoreAccess::ItemFlags;
}

bool Item::hasFlag(const QByteArray &flag) const
{
    return d->flags.contains(flag);
}

Tag::List Item::tags() const
{
    return d->tags;
}

void Item::setTags(const Tag::List &tags)
{
    d->tags = tags;
    d->changed |= StoreAccess::ItemTags;
}

void Item::setTag(const Tag &tag)
{
    // A second call with the same tag adds no duplicate, whereas setTags() takes its list as
    // given.
    if (!d->tags.contains(tag)) {
        d->tags.append(tag);
    }
    d->changed |= StoreAccess::ItemTags;
}

void Item::clearTag(const Tag &tag)
{
    d->tags.removeAll(tag);
    d->changed |= StoreAccess::ItemTags;
}

void Item::clearTags()
{
    d->tags.clear();
    d->changed |= StoreAccess::ItemTags;
}

bool Item::hasTag(const Tag &tag) const
{
    return d->tags.contains(tag);
}

void Item::addAttribute(Attribute *attribute)
{
    d->attributes.add(attribute);
}

void Item::removeAttribute(const QByteArray &type)
{
    d->attributes.remove(type);
}

bool Item::hasAttribute(const QByteArray &type) const
{
    return d->attributes.has(type);
}

Attribute *Item::attribute(const QByteArray &type) const
{
    return d->attributes.get(type);
}

QList<Attribute *> Item::attributes() const
{
    return d->attributes.all();
}

QList<QByteArray> Item::removedAttributes() const
{
    return d->attributes.removed();
}

void Item::clearAttributes()
{
    d->attributes.clear();
}

bool Item::hasPayload() const
{
    // An object that was merely parsed from the data doesn't count by itself; it has to come from
    // the caller.
    return d->hasData || (d->typed.isValid() && d->typedIsSource);
}

QByteArray Item::payloadData() const
{
    // The serializer runs on each call and its output isn't kept. Without one, an object set by
    // the caller falls through to the data, which setTypedPayload() has emptied.
    if (d->typedIsSource && d->typed.isValid() && d->serializer) {
        return d->serializer(d->typed);
    }
    return d->data;
}

void Item::setPayloadFromData(const QByteArray &data)
{
    d->data = data;
    d->hasData = true;
    // The old object belonged to the old bytes; left in place, cachedTypedPayload() would return
    // stale content.
    d->typed = QVariant();
    d->serializer = nullptr;
    d->typedIsSource = false;
    d->payloadChanged = true;
}

void Item::clearPayload()
{
    d->data.clear();
    d->hasData = false;
    d->typed = QVariant();
    d->serializer = nullptr;
    d->typedIsSource = false;
    d->payloadChanged = true;
}

bool Item::isPayloadChanged() const
{
    return d->payloadChanged;
}

void Item::setTypedPayload(const QVariant &value, Serializer serializer)
{
    // The old bytes no longer match the new object, which is the source from here on.
    d->data.clear();
    d->hasData = false;
    d->typed = value;
    d->serializer = serializer;
    d->typedIsSource = true;
    d->payloadChanged = true;
}

QVariant Item::cachedTypedPayload() const
{
    return d->typed;
}

void Item::cacheParsedPayload(const QVariant &value, Serializer serializer) const
{
    // The cache lives in the shared data: every copy that shares it holds the
    // same bytes, so the parsed object is valid for all of them.
    d->typed = value;
    // typedIsSource isn't touched, so an item filled from data goes on returning its original
    // bytes instead of a re-serialized version. Nor is payloadChanged set, since parsing changes
    // no content.
    d->serializer = serializer;
}

bool Item::hasPayloadData() const
{
    return hasPayload();
}

bool Item::operator==(const Item &other) const
{
    // If either side has an id, the ids alone decide: an item with id 5 differs from one without
    // an id even if their remote ids match. Two items with neither an id nor a remote id compare
    // equal.
    if (d->id >= 0 || other.d->id >= 0) {
        return d->id == other.d->id;
    }
    return d->remoteId == other.d->remoteId;
}

QByteArray Item::attributeBaseline(const QByteArray &type) const
{
    return d->attributes.baseline(type);
}

bool Item::hasAttributeBaseline(const QByteArray &type) const
{
    return d->attributes.hasBaseline(type);
}

void Item::setAttributeBaseline(const QByteArray &type, const QByteArray &serialized)
{
    d->attributes.setBaseline(type, serialized);
}

void Item::clearChangeTracking()
{
    d->attributes.clearTracking();
    d->payloadChanged = false;
    d->changed = 0;
}

quint32 StoreAccess::changedFields(const Item &item)
{
    return item.d->changed;
}

size_t qHash(const Item &item, size_t seed) noexcept
{
    // Equal items that have an id hash alike. Those still at -1 share one hash for a given seed
    // and are told apart by operator==.
    return ::qHash(item.id(), seed);
}

QDebug operator<<(QDebug debug, const Item &item)
{
    // Restores the stream's settings on return, since nospace() would otherwise stay in effect for
    // the caller.
    QDebugStateSaver saver(debug);
    debug.nospace() << "Item(id=" << item.id() << ", remoteId=" << item.remoteId() << ", mimeType=" << item.mimeType()
                    << ", parentCollection=" << item.parentCollection().id() << ")";
    return debug;
}

} // namespace Strova
