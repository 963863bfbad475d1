/*
 * Keeps a display name, two icon names and a background colour, and converts them to and from
 * JSON. serialized() and deserialize() share the same four keys, so a key renamed in one must be
 * renamed in the other, and data already written under the old key would no longer be read.
 */
#include "entitydisplayattribute.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace Strova
{

class EntityDisplayAttributePrivate
{
public:
    QString displayName;
    QString iconName;
    QString activeIconName;
    // A default-constructed QColor is invalid, which here means that no colour is set.
    QColor backgroundColor;
};

EntityDisplayAttribute::EntityDisplayAttribute()
    : d(std::make_unique<EntityDisplayAttributePrivate>())
{
}

// Copies the private object itself, since a unique_ptr can't be shared; the two attributes then
// change independently.
EntityDisplayAttribute::EntityDisplayAttribute(const EntityDisplayAttribute &other)
    : Attribute(other)
    , d(std::make_unique<EntityDisplayAttributePrivate>(*other.d))
{
}

EntityDisplayAttribute &EntityDisplayAttribute::operator=(const EntityDisplayAttribute &other)
{
    *d = *other.d;
    return *this;
}

EntityDisplayAttribute::~EntityDisplayAttribute() = default;

QString EntityDisplayAttribute::displayName() const
{
    return d->displayName;
}

void EntityDisplayAttribute::setDisplayName(const QString &name)
{
    d->displayName = name;
}

QString EntityDisplayAttribute::iconName() const
{
    return d->iconName;
}

void EntityDisplayAttribute::setIconName(const QString &name)
{
    d->iconName = name;
}

QString EntityDisplayAttribute::activeIconName() const
{
    return d->activeIconName;
}

void EntityDisplayAttribute::setActiveIconName(const QString &name)
{
    d->activeIconName = name;
}

QColor EntityDisplayAttribute::backgroundColor() const
{
    return d->backgroundColor;
}

void EntityDisplayAttribute::setBackgroundColor(const QColor &color)
{
    d->backgroundColor = color;
}

QByteArray EntityDisplayAttribute::type() const
{
    return QByteArrayLiteral("ENTITYDISPLAY");
}

EntityDisplayAttribute *EntityDisplayAttribute::clone() const
{
    // The caller receives a new object and has to take ownership of it.
    return new EntityDisplayAttribute(*this);
}

// Stored as a compact JSON object; empty fields are left out.
QByteArray EntityDisplayAttribute::serialized() const
{
    // The name Inbox with the icon folder gives {"icon":"folder","name":"Inbox"}; with nothing set
    // the result is {}.
    QJsonObject o;
    if (!d->displayName.isEmpty()) {
        o.insert(QStringLiteral("name"), d->displayName);
    }
    if (!d->iconName.isEmpty()) {
        o.insert(QStringLiteral("icon"), d->iconName);
    }
    if (!d->activeIconName.isEmpty()) {
        o.insert(QStringLiteral("activeIcon"), d->activeIconName);
    }
    if (d->backgroundColor.isValid()) {
        // HexArgb keeps the alpha channel, which the default name() format drops: half-transparent
        // red is written as #80ff0000.
        o.insert(QStringLiteral("background"), d->backgroundColor.name(QColor::HexArgb));
    }
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void EntityDisplayAttribute::deserialize(const QByteArray &data)
{
    *d = EntityDisplayAttributePrivate();
    // Bytes that don't parse as a JSON object give an empty object here, so the fields end up at
    // their defaults and no error is reported.
    const QJsonObject o = QJsonDocument::fromJson(data).object();
    d->displayName = o.value(QLatin1String("name")).toString();
    d->iconName = o.value(QLatin1String("icon")).toString();
    d->activeIconName = o.value(QLatin1String("activeIcon")).toString();
    const QString background = o.value(QLatin1String("background")).toString();
    if (!background.isEmpty()) {
        d->backgroundColor = QColor(background);
    }
}

} // namespace Strova
