#pragma once

#include <QJsonObject>
#include <QString>

namespace GraphSim {

/// One property of a Graph type. kind: 's' string, 'b' boolean, 'n' number,
/// 'o' object of type `ref`, 'e' value of enumeration `ref`, 'a' array whose
/// element is described by `ref` as "<kind>:<type>".
struct PropertySpec {
    const char *type;
    const char *name;
    char kind;
    const char *ref;
};

struct EnumSpec {
    const char *name;
    const char *values; // comma-separated
};

extern const PropertySpec schemaProperties[];
extern const EnumSpec schemaEnums[];

/// Checks request bodies against the property kinds of the Graph types.
class SchemaCheck
{
public:
    /// Empty when `body` is a valid `type` (e.g. "message"); otherwise the
    /// service's message for the first problem.
    static QString validate(const QString &type, const QJsonObject &body);
    static bool hasProperty(const QString &type, const QString &property);
};

} // namespace GraphSim
