#pragma once

#include "strova_store_export.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QString>

class QDebug;

namespace Strova
{

class TagPrivate;

/**
 * A tag (label) items can carry. A tag is known to the store by its
 * identifier and by its global identifier (gid), which is unique; a tag
 * built from a name uses the name as gid.
 */
class STROVA_STORE_EXPORT Tag
{
public:
    using Id = qint64;
    using List = QList<Tag>;

    /** The type of ordinary user tags. */
    static const char PLAIN[];

    Tag();
    explicit Tag(Id id);
    /** A new tag with this name, gid = the name's UTF-8 bytes, type PLAIN. */
    explicit Tag(const QString &name);
    Tag(const Tag &other);
    Tag &operator=(const Tag &other);
    ~Tag();

    static Tag fromId(Id id);
    static Tag genericTag(const QString &name);

    Id id() const;
    void setId(Id id);
    bool isValid() const;

    QByteArray gid() const;
    void setGid(const QByteArray &gid);
    QString name() const;
    void setName(const QString &name);
    QByteArray type() const;
    void setType(const QByteArray &type);
    QByteArray remoteId() const;
    void setRemoteId(const QByteArray &remoteId);
    Tag parent() const;
    void setParent(const Tag &parent);

    /** Same identifier; for unstored tags the same gid. */
    bool operator==(const Tag &other) const;
    bool operator!=(const Tag &other) const
    {
        return !(*this == other);
    }

private:
    QSharedDataPointer<TagPrivate> d;
};

STROVA_STORE_EXPORT size_t qHash(const Tag &tag, size_t seed = 0) noexcept;
STROVA_STORE_EXPORT QDebug operator<<(QDebug debug, const Tag &tag);

} // namespace Strova

Q_DECLARE_METATYPE(Strova::Tag)
Q_DECLARE_METATYPE(Strova::Tag::List)
