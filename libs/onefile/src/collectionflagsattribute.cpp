/*
 * Keeps a collection's flags and stores them as one byte string with a single space between flags;
 * serialized() and deserialize() must agree on that separator, so a flag cannot hold a space
 * itself.
 */
#include "collectionflagsattribute.h"

namespace Strova
{

CollectionFlagsAttribute::CollectionFlagsAttribute(const QList<QByteArray> &flags)
    : m_flags(flags)
{
}

CollectionFlagsAttribute::~CollectionFlagsAttribute() = default;

void CollectionFlagsAttribute::setFlags(const QList<QByteArray> &flags)
{
    m_flags = flags;
}

const QList<QByteArray> &CollectionFlagsAttribute::flags() const
{
    return m_flags;
}

QByteArray CollectionFlagsAttribute::type() const
{
    static const QByteArray name = QByteArrayLiteral("collectionflags");
    return name;
}

CollectionFlagsAttribute *CollectionFlagsAttribute::clone() const
{
    return new CollectionFlagsAttribute(m_flags);
}

QByteArray CollectionFlagsAttribute::serialized() const
{
    QByteArray data;
    for (const QByteArray &flag : m_flags) {
        data += flag;
        data += ' ';
    }
    // Removes the space after the last flag: "a b " becomes "a b". With no flags data is empty and
    // chop() does nothing.
    data.chop(1);
    return data;
}

void CollectionFlagsAttribute::deserialize(const QByteArray &data)
{
    // Empty pieces are kept: two spaces in a row hold an empty flag.
    m_flags = data.split(' ');
}

} // namespace Strova
