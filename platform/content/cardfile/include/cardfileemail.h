/*
 * Declares a value type for one e-mail address with its preferred flag and type labels. The data
 * sits behind an implicitly shared pointer, so copies are cheap and a setter on one copy leaves
 * the others unchanged; equality compares contents, not identity.
 */
#pragma once

#include "strova_cardfile_export.h"

#include <QList>
#include <QMap>
#include <QSharedDataPointer>
#include <QString>
#include <QStringList>

class QDataStream;

namespace Cardfile {

class EmailPrivate;

/** An e-mail address of a contact (EMAIL). */
class STROVA_CARDFILE_EXPORT Email
{
public:
    Email();
    explicit Email(const QString &mail);
    Email(const Email &other);
    Email &operator=(const Email &other);
    ~Email();

    QString mail() const;
    void setEmail(const QString &mail);
    bool isPreferred() const;
    void setPreferred(bool preferred);
    /** TYPE values other than pref, lower case ("home", "work", ...). */
    QStringList types() const;
    void setTypes(const QStringList &types);
    // True for any non-empty text; the syntax of the address is not checked.
    bool isValid() const;

    bool operator==(const Email &other) const;
    bool operator!=(const Email &other) const { return !(*this == other); }

private:
    QSharedDataPointer<EmailPrivate> d;
};

STROVA_CARDFILE_EXPORT QDataStream &operator<<(QDataStream &s, const Email &email);
STROVA_CARDFILE_EXPORT QDataStream &operator>>(QDataStream &s, Email &email);

} // namespace Cardfile
