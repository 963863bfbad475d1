/*
 * Checks JSON bodies against the static tables of Graph types and enumerations. index() turns the
 * tables into hashes on first use, and validate() then walks the body with checkObject() and
 * checkValue(), which call each other for nested objects and arrays. An empty string means no
 * problem; the first error text found is passed straight up and ends the walk.
 */
#include "schematable.h"

#include <QHash>
#include <QJsonArray>
#include <QSet>
#include <QStringList>

namespace GraphSim {

namespace {

// The PropertySpec pointers lead into the static table, so they stay valid for the life of the
// program and are not owned here.
struct Index {
    QHash<QString, QHash<QString, const PropertySpec *>> types;
    QHash<QString, QSet<QString>> enums; // lower-cased values
};

const Index &index()
{
    // A function-local static is built once, even with concurrent first calls. Both tables end
    // with an entry whose first pointer is null, and the loops rely on that.
    static const Index idx = [] {
        Index i;
        for (const PropertySpec *p = schemaProperties; p->type; ++p)
            i.types[QLatin1String(p->type)].insert(QLatin1String(p->name), p);
        for (const EnumSpec *e = schemaEnums; e->name; ++e) {
            QSet<QString> values;
            for (const QString &v : QString::fromLatin1(e->values).split(QLatin1Char(',')))
                values.insert(v.toLower());
            i.enums.insert(QLatin1String(e->name), values);
        }
        return i;
    }();
    return idx;
}

// Declared ahead because checkObject() and checkValue() are mutually recursive.
QString checkValue(char kind, const QString &ref, const QJsonValue &value, const QString &where);

QString checkObject(const QString &type, const QJsonObject &object, const QString &where)
{
    const auto &types = index().types;
    auto t = types.constFind(type);
    // A type the table does not know is accepted with whatever properties it has.
    if (t == types.constEnd())
        return {};
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString &name = it.key();
        // OData annotations are not properties of the type, whether they stand alone or follow a
        // property name.
        if (name.startsWith(QLatin1String("@odata.")) || name.contains(QLatin1String("@odata.")))
            continue;
        const PropertySpec *property = t->value(name);
        if (!property) {
            return QStringLiteral("The property '%1' does not exist on type 'microsoft.graph.%2'. Make sure to only use property "
                                  "names that are defined by the type or mark the type as open type.")
                .arg(name, type);
        }
        // The path grows with the nesting: "contentType" inside "body" is reported as
        // "body.contentType".
        const QString error = checkValue(property->kind, QLatin1String(property->ref), it.value(), where.isEmpty() ? name : where + QLatin1Char('.') + name);
        if (!error.isEmpty())
            return error;
    }
    return {};
}

QString checkValue(char kind, const QString &ref, const QJsonValue &value, const QString &where)
{
    // Null passes for every kind, also inside arrays.
    if (value.isNull())
        return {};
    auto mismatch = [&](const char *expected) {
        return QStringLiteral("Cannot convert the literal for property '%1' to the expected type '%2'.").arg(where, QLatin1String(expected));
    };
    switch (kind) {
    case 's':
        return value.isString() ? QString() : mismatch("Edm.String");
    case 'b':
        return value.isBool() ? QString() : mismatch("Edm.Boolean");
    case 'n':
        return value.isDouble() ? QString() : mismatch("Edm.Int32");
    case 'e': {
        if (!value.isString())
            return mismatch("enumeration");
        // A value may list several members separated by commas, and each must exist; case and
        // surrounding spaces do not matter. An enumeration missing from the table has no values,
        // so it refuses everything.
        const auto values = index().enums.value(ref);
        for (const QString &part : value.toString().split(QLatin1Char(','))) {
            if (!values.contains(part.trimmed().toLower()))
                return QStringLiteral("Requested value '%1' was not found in enum '%2'.").arg(value.toString(), ref);
        }
        return {};
    }
    case 'o':
        return value.isObject() ? checkObject(ref, value.toObject(), where) : mismatch("object");
    case 'a': {
        if (!value.isArray())
            return QStringLiteral("A node of type 'StartObject' was read, but a collection was expected for property '%1'.").arg(where);
        // The reference packs kind and type: "o:recipient" gives the kind 'o' and, after two
        // characters, the type "recipient". An empty reference means an array of strings.
        const char itemKind = ref.isEmpty() ? 's' : ref.at(0).toLatin1();
        const QString itemRef = ref.mid(2);
        for (const QJsonValue &item : value.toArray()) {
            // Items are reported under the name of the array, without their position.
            const QString error = checkValue(itemKind, itemRef, item, where);
            if (!error.isEmpty())
                return error;
        }
        return {};
    }
    default:
        return {};
    }
}

} // namespace

QString SchemaCheck::validate(const QString &type, const QJsonObject &body)
{
    return checkObject(type, body, QString());
}

bool SchemaCheck::hasProperty(const QString &type, const QString &property)
{
    // An unknown type has no properties here, so the answer is false, although validate() accepts
    // such a type.
    return index().types.value(type).contains(property);
}

} // namespace GraphSim
