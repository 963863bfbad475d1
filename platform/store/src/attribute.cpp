/*
 * DefaultAttribute keeps its type and raw bytes as given, so data of a type nobody has registered
 * passes through deserialize(), clone() and serialized() unaltered.
 */
#include "attribute.h"

namespace Strova
{

Attribute::~Attribute() = default;

DefaultAttribute::DefaultAttribute(const QByteArray &type, const QByteArray &data)
    : m_type(type)
    , m_data(data)
{
}

DefaultAttribute::~DefaultAttribute() = default;

QByteArray DefaultAttribute::type() const
{
    return m_type;
}

DefaultAttribute *DefaultAttribute::clone() const
{
    return new DefaultAttribute(m_type, m_data);
}

QByteArray DefaultAttribute::serialized() const
{
    return m_data;
}

void DefaultAttribute::deserialize(const QByteArray &data)
{
    m_data = data;
}

} // namespace Strova
