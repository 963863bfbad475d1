#pragma once

#include "attribute.h"
#include "collection.h"
#include "strova_store_export.h"
#include "tag.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QSharedDataPointer>
#include <QString>
#include <QVariant>

class QDebug;

namespace Strova
{

class ItemPrivate;

/**
 * How a payload type T is kept on an item. Each specialisation gives:
 * - Storage: the type kept in the item (a shared base pointer for a whole
 *   class family, so that payload<Event::Ptr>() works on an incidence);
 * - toStorage(T), fromStorage(Storage, bool *ok): conversions;
 * - serialize(Storage): the standard text form stored;
 * - parse(QByteArray, const QString &mimeType, bool *ok): the reverse;
 * - mimeType(T): the item MIME type a payload implies (empty if none).
 * The raw-bytes specialisation is below; the content types have theirs in
 * itempayloadtraits.h.
 */
template<typename T>
struct PayloadTrait;

template<>
struct PayloadTrait<QByteArray> {
    using Storage = QByteArray;
    static Storage toStorage(const QByteArray &value)
    {
        return value;
    }
    static QByteArray fromStorage(const Storage &stored, bool *ok)
    {
        *ok = true;
        return stored;
    }
    static QByteArray serialize(const Storage &stored)
    {
        return stored;
    }
    static Storage parse(const QByteArray &data, const QString &, bool *ok)
    {
        *ok = true;
        return data;
    }
    static QString mimeType(const QByteArray &)
    {
        return QString();
    }
};

/**
 * An entry of the store: identifier, the owning agent's remote identifier and
 * revision, MIME type, parent collection, flags (IMAP-style byte strings, see
 * MessageFlags), tags, attributes, and a payload.
 *
 * The payload is typed (setPayload<Mimeform::Message::Ptr>(),
 * payload<Almanac::Incidence::Ptr>(), payload<Cardfile::Addressee>()) or raw
 * bytes (setPayloadFromData()). The store always keeps the standard text
 * form: RFC 5322 for messages, iCalendar for incidences, vCard for contacts.
 * A typed payload is serialised when payloadData() is asked; raw data is
 * parsed on the first typed read. A payload that was read from the store and
 * not set again is written back unchanged.
 *
 * A value type; copies share data until changed (a typed payload object
 * itself is shared: call setPayload() after changing it in place).
 */
class STROVA_STORE_EXPORT Item
{
public:
    using Id = qint64;
    using List = QList<Item>;
    using Flag = QByteArray;
    using Flags = QSet<QByteArray>;

    /** For attribute<T>(AddIfMissing). */
    enum CreateOption { DontCreate, AddIfMissing };

    Item();
    explicit Item(Id id);
    explicit Item(const QString &mimeType);
    Item(const Item &other);
    Item(Item &&other) noexcept;
    Item &operator=(const Item &other);
    Item &operator=(Item &&other) noexcept;
    ~Item();

    static Item fromRemoteId(const QString &remoteId);

    Id id() const;
    void setId(Id id);
    bool isValid() const;

    QString remoteId() const;
    void setRemoteId(const QString &remoteId);
    QString remoteRevision() const;
    void setRemoteRevision(const QString &revision);

    QString mimeType() const;
    void setMimeType(const QString &mimeType);

    Collection parentCollection() const;
    void setParentCollection(const Collection &parent);

    /** The store's revision counter, raised by every change; used by the modify job's revision check. */
    int revision() const;
    void setRevision(int revision);

    QDateTime modificationTime() const;
    void setModificationTime(const QDateTime &time);

    /** The stored payload size in bytes (filled by the store). */
    qint64 size() const;
    void setSize(qint64 size);

    Flags flags() const;
    void setFlags(const Flags &flags);
    void setFlag(const QByteArray &flag);
    void clearFlag(const QByteArray &flag);
    void clearFlags();
    bool hasFlag(const QByteArray &flag) const;

    Tag::List tags() const;
    void setTags(const Tag::List &tags);
    void setTag(const Tag &tag);
    void clearTag(const Tag &tag);
    void clearTags();
    bool hasTag(const Tag &tag) const;

    void addAttribute(Attribute *attribute);
    void removeAttribute(const QByteArray &type);
    bool hasAttribute(const QByteArray &type) const;
    Attribute *attribute(const QByteArray &type) const;
    QList<Attribute *> attributes() const;
    QList<QByteArray> removedAttributes() const;
    void clearAttributes();

    template<typename T>
    T *attribute(CreateOption option = DontCreate)
    {
        const QByteArray t = T().type();
        if (Attribute *a = attribute(t)) {
            if (T *typed = dynamic_cast<T *>(a)) {
                return typed;
            }
            T *converted = new T;
            converted->deserialize(a->serialized());
            addAttribute(converted);
            return converted;
        }
        if (option == AddIfMissing) {
            T *created = new T;
            addAttribute(created);
            return created;
        }
        return nullptr;
    }
    template<typename T>
    const T *attribute() const
    {
        return dynamic_cast<const T *>(attribute(T().type()));
    }
    template<typename T>
    bool hasAttribute() const
    {
        return hasAttribute(T().type());
    }
    template<typename T>
    void removeAttribute()
    {
        removeAttribute(T().type());
    }

    // Payload

    /** True when the item has payload data or a typed payload. */
    bool hasPayload() const;
    /** The stored form of the payload (serialising a typed payload); empty without one. */
    QByteArray payloadData() const;
    /** Sets the payload to raw bytes in the standard text form of the item's MIME type. */
    void setPayloadFromData(const QByteArray &data);
    void clearPayload();
    /** @internal whether the payload was set since the item was fetched. */
    bool isPayloadChanged() const;

    template<typename T>
    bool hasPayload() const
    {
        bool ok = false;
        (void)typedPayload<T>(&ok);
        return ok;
    }
    /** The payload as T; a default T (a null pointer) when there is none of that type. */
    template<typename T>
    T payload() const
    {
        bool ok = false;
        return typedPayload<T>(&ok);
    }
    template<typename T>
    void setPayload(const T &value)
    {
        using Trait = PayloadTrait<T>;
        using Storage = typename Trait::Storage;
        const Storage stored = Trait::toStorage(value);
        setTypedPayload(QVariant::fromValue(stored), [](const QVariant &v) {
            return Trait::serialize(v.value<Storage>());
        });
        if (mimeType().isEmpty()) {
            setMimeType(Trait::mimeType(value));
        }
    }

    /** Same stored item (same identifier), or, for unstored ones, the same remote identifier. */
    bool operator==(const Item &other) const;
    bool operator!=(const Item &other) const
    {
        return !(*this == other);
    }

    /** @internal */
    QByteArray attributeBaseline(const QByteArray &type) const;
    /** @internal */
    bool hasAttributeBaseline(const QByteArray &type) const;
    /** @internal */
    void setAttributeBaseline(const QByteArray &type, const QByteArray &serialized);
    /** @internal marks everything as just fetched. */
    void clearChangeTracking();

private:
    friend class StoreAccess;
    using Serializer = QByteArray (*)(const QVariant &);
    void setTypedPayload(const QVariant &value, Serializer serializer);
    /** The typed payload as kept (set, or parsed before), or an invalid variant. */
    QVariant cachedTypedPayload() const;
    void cacheParsedPayload(const QVariant &value, Serializer serializer) const;
    bool hasPayloadData() const;

    template<typename T>
    T typedPayload(bool *ok) const
    {
        using Trait = PayloadTrait<T>;
        using Storage = typename Trait::Storage;
        *ok = false;
        const QVariant cached = cachedTypedPayload();
        if (cached.isValid() && cached.canConvert<Storage>() && cached.metaType() == QMetaType::fromType<Storage>()) {
            return Trait::fromStorage(cached.value<Storage>(), ok);
        }
        if (!hasPayloadData()) {
            return T();
        }
        bool parsed = false;
        const Storage stored = Trait::parse(payloadData(), mimeType(), &parsed);
        if (!parsed) {
            return T();
        }
        cacheParsedPayload(QVariant::fromValue(stored), [](const QVariant &v) {
            return Trait::serialize(v.value<Storage>());
        });
        return Trait::fromStorage(stored, ok);
    }

    QSharedDataPointer<ItemPrivate> d;
};

STROVA_STORE_EXPORT size_t qHash(const Item &item, size_t seed = 0) noexcept;
STROVA_STORE_EXPORT QDebug operator<<(QDebug debug, const Item &item);

} // namespace Strova

Q_DECLARE_METATYPE(Strova::Item)
Q_DECLARE_METATYPE(Strova::Item::List)

#if defined(STROVA_STORE_TYPED_PAYLOADS)
#include "itempayloadtraits.h"
#endif
