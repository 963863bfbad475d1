#include "almanacperson.h"

namespace Almanac {

QString Person::fullName() const
{
    if (m_name.isEmpty())
        return m_email;
    if (m_email.isEmpty())
        return m_name;
    return m_name + QStringLiteral(" <") + m_email + QLatin1Char('>');
}

} // namespace Almanac
