/*
 * Keeps a tag's data in a TagPrivate block behind the d pointer, where id -1 marks a tag that has
 * no id yet. A tag made from a name uses the name's UTF-8 bytes as its gid, so two tags of the
 * same name match before either has an id. Equality and hashing choose between id and gid by the
 * same rule and must change together.
 */
#include "tag.h"

#include <QDebug>
#include <QSharedData>

#include <memory>

namespace Strova
{

const char Tag::PLAIN[] = "PLAIN";

class TagPrivate : public QSharedData
{
public:
    TagPrivate() = default;
    // Written by hand because unique_ptr cannot be copied. The parent is cloned, so each block
    // owns its own.
    TagPrivate(const TagPrivate &other)
        : QSharedData(other)
        , id(other.id)
        , gid(other.gid)
        , name(other.name)
        , type(other.type)
        , remoteId(other.remoteId)
        , parent(other.parent ? std::make_unique<Tag>(*other.parent) : nullptr)
    {
    }

    Tag::Id id = -1;
    QByteArray gid;
    QString name;
    QByteArray type = QByteArray(Tag::PLAIN);
    QByteArray remoteId;
    std::unique_ptr<Tag> parent;
};

Tag::Tag()
    : d(new TagPrivate)
{
}

Tag::Tag(Id id)
    : d(new TagPrivate)
{
    d->id = id;
}

Tag::Tag(const QString &name)
    : d(new TagPrivate)
{
    d->name = name;
    d->gid = name.toUtf8();
}

Tag::Tag(const Tag &other) = default;
Tag &Tag::operator=(const Tag &other) = default;
Tag::~Tag() = default;

Tag Tag::fromId(Id id)
{
    return Tag(id);
}

Tag Tag::genericTag(const QString &name)
{
    return Tag(name);
}

Tag::Id Tag::id() const
{
    return d->id;
}

void Tag::setId(Id id)
{
    d->id = id;
}

bool Tag::isValid() const
{
    return d->id >= 0;
}

QByteArray Tag::gid() const
{
    return d->gid;
}

void Tag::setGid(const QByteArray &gid)
{
    d->gid = gid;
}

QString Tag::name() const
{
    // A tag known only by gid shows that gid as its name.
    return d->name.isEmpty() ? QString::fromUtf8(d->gid) : d->name;
}

void Tag::setName(const QString &name)
{
    d->name = name;
}

QByteArray Tag::type() const
{
    return d->type;
}

void Tag::setType(const QByteArray &type)
{
    d->type = type;
}

QByteArray Tag::remoteId() const
{
    return d->remoteId;
}

void Tag::setRemoteId(const QByteArray &remoteId)
{
    d->remoteId = remoteId;
}

Tag Tag::parent() const
{
    return d->parent ? *d->parent : Tag();
}

void Tag::setParent(const Tag &parent)
{
    d->parent = std::make_unique<Tag>(parent);
}

bool Tag::operator==(const Tag &other) const
{
    // One id is enough to decide: a tag with id 5 differs from one with id -1 even if both have
    // the same gid.
    if (d->id >= 0 || other.d->id >= 0) {
        return d->id == other.d->id;
    }
    return d->gid == other.d->gid;
}

size_t qHash(const Tag &tag, size_t seed) noexcept
{
    return tag.id() >= 0 ? ::qHash(tag.id(), seed) : ::qHash(tag.gid(), seed);
}

QDebug operator<<(QDebug debug, const Tag &tag)
{
    QDebugStateSaver saver(debug);
    debug.nospace() << "Tag(id=" << tag.id() << ", gid=" << tag.gid() << ", name=" << tag.name() << ")";
    return debug;
}

} // namespace Strova
