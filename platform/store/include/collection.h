#pragma once

#include "attribute.h"
#include "strova_store_export.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>

class QDebug;

namespace Strova
{

class CollectionPrivate;

/**
 * A folder of the store: its store identifier, the owning agent's remote
 * identifier and revision, name, parent, content MIME types, access rights and
 * attributes by type name. A value type; copies share data until changed.
 *
 * The root collection (root(), identifier 0) is the parent of every agent's
 * top collection. A collection that was never stored has the identifier -1;
 * such a collection may still name a collection by its remote identifier
 * (a parent given by remote id is resolved by the store within the resource).
 */
class STROVA_STORE_EXPORT Collection
{
public:
    using Id = qint64;
    using List = QList<Collection>;

    /** Access rights as a bit set (the values are stored and fixed). */
    enum Right {
        ReadOnly = 0x0,
        CanChangeItem = 0x1,
        CanCreateItem = 0x2,
        CanDeleteItem = 0x4,
        CanChangeCollection = 0x8,
        CanCreateCollection = 0x10,
        CanDeleteCollection = 0x20,
        AllRights = CanChangeItem | CanCreateItem | CanDeleteItem | CanChangeCollection | CanCreateCollection
            | CanDeleteCollection,
    };
    Q_DECLARE_FLAGS(Rights, Right)

    /** For attribute<T>(AddIfMissing). */
    enum CreateOption { DontCreate, AddIfMissing };

    Collection();
    explicit Collection(Id id);
    Collection(const Collection &other);
    Collection(Collection &&other) noexcept;
    Collection &operator=(const Collection &other);
    Collection &operator=(Collection &&other) noexcept;
    ~Collection();

    /** The root of the collection tree (identifier 0). */
    static Collection root();
    /** The MIME type of a collection ("inode/directory"), listed in a parent's content MIME types to allow sub-folders. */
    static QString mimeType();

    /** A collection that carries only a remote identifier. */
    static Collection fromRemoteId(const QString &remoteId);

    Id id() const;
    void setId(Id id);
    /** True for a stored collection and for the root. */
    bool isValid() const;

    QString remoteId() const;
    void setRemoteId(const QString &remoteId);
    QString remoteRevision() const;
    void setRemoteRevision(const QString &revision);

    QString name() const;
    void setName(const QString &name);
    /** The display attribute's name when it has one, else name(). */
    QString displayName() const;

    Collection parentCollection() const;
    void setParentCollection(const Collection &parent);

    QStringList contentMimeTypes() const;
    void setContentMimeTypes(const QStringList &mimeTypes);

    Rights rights() const;
    void setRights(Rights rights);

    /** The identifier of the agent that owns the collection (filled by the store). */
    QString resource() const;
    void setResource(const QString &identifier);

    /** The collection takes ownership; an attribute of the same type is replaced. */
    void addAttribute(Attribute *attribute);
    void removeAttribute(const QByteArray &type);
    bool hasAttribute(const QByteArray &type) const;
    Attribute *attribute(const QByteArray &type) const;
    QList<Attribute *> attributes() const;
    /** Types removed with removeAttribute() since the collection was fetched; a modify job deletes them. */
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
            // Stored under this type name but read before T was registered.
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

    /** Same stored collection (same identifier), or, for unstored ones, the same remote identifier. */
    bool operator==(const Collection &other) const;
    bool operator!=(const Collection &other) const
    {
        return !(*this == other);
    }
    bool operator<(const Collection &other) const;

    /** @internal the stored form of each attribute as fetched, so unchanged attributes are not rewritten. */
    QByteArray attributeBaseline(const QByteArray &type) const;
    /** @internal */
    bool hasAttributeBaseline(const QByteArray &type) const;
    /** @internal */
    void setAttributeBaseline(const QByteArray &type, const QByteArray &serialized);
    /** @internal */
    void clearChangeTracking();

private:
    friend class StoreAccess;
    QSharedDataPointer<CollectionPrivate> d;
};

STROVA_STORE_EXPORT size_t qHash(const Collection &collection, size_t seed = 0) noexcept;
STROVA_STORE_EXPORT QDebug operator<<(QDebug debug, const Collection &collection);

} // namespace Strova

Q_DECLARE_OPERATORS_FOR_FLAGS(Strova::Collection::Rights)
Q_DECLARE_METATYPE(Strova::Collection)
Q_DECLARE_METATYPE(Strova::Collection::List)
