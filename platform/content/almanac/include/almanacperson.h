#pragma once

#include "strova_almanac_export.h"

#include <QString>

namespace Almanac {

/** A person by display name and e-mail address, such as an organizer. */
class STROVA_ALMANAC_EXPORT Person
{
public:
    Person() = default;
    Person(const QString &name, const QString &email)
        : m_name(name)
        , m_email(email)
    {
    }

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QString email() const { return m_email; }
    void setEmail(const QString &email) { m_email = email; }
    bool isEmpty() const { return m_name.isEmpty() && m_email.isEmpty(); }
    /** "Name <email>", or whichever of the two is set. */
    QString fullName() const;

    friend bool operator==(const Person &a, const Person &b) { return a.m_name == b.m_name && a.m_email == b.m_email; }

private:
    QString m_name;
    QString m_email;
};

} // namespace Almanac
