/*
 * Declares a value type for one telephone number and the set of bit flags that classify it. Copies
 * share their data until a setter detaches one, and being preferred is just another flag rather
 * than a separate field.
 */
#pragma once

#include "strova_cardfile_export.h"

#include <QFlags>
#include <QSharedDataPointer>
#include <QString>

class QDataStream;

namespace Cardfile {

class PhoneNumberPrivate;

/** A telephone number of a contact (TEL) with its type flags. */
class STROVA_CARDFILE_EXPORT PhoneNumber
{
public:
    // Each flag is one bit so that they combine: Work | Fax | Pref is 2 + 32 + 8 = 42. The stream
    // operators store this integer, so changing a value changes the meaning of data already
    // written.
    enum TypeFlag {
        Home = 1,
        Work = 2,
        Msg = 4,
        Pref = 8,
        Voice = 16,
        Fax = 32,
        Cell = 64,
        Video = 128,
        Bbs = 256,
        Modem = 512,
        Car = 1024,
        Isdn = 2048,
        Pcs = 4096,
        Pager = 8192,
        Text = 16384,
        Textphone = 32768,
    };
    Q_DECLARE_FLAGS(Type, TypeFlag)

    PhoneNumber();
    PhoneNumber(const QString &number, Type type = Home);
    PhoneNumber(const PhoneNumber &other);
    PhoneNumber &operator=(const PhoneNumber &other);
    ~PhoneNumber();

    QString number() const;
    void setNumber(const QString &number);
    Type type() const;
    void setType(Type type);
    bool isPreferred() const { return type() & Pref; }
    bool isEmpty() const;

    bool operator==(const PhoneNumber &other) const;
    bool operator!=(const PhoneNumber &other) const { return !(*this == other); }

private:
    QSharedDataPointer<PhoneNumberPrivate> d;
};

STROVA_CARDFILE_EXPORT QDataStream &operator<<(QDataStream &s, const PhoneNumber &number);
STROVA_CARDFILE_EXPORT QDataStream &operator>>(QDataStream &s, PhoneNumber &number);

} // namespace Cardfile

Q_DECLARE_OPERATORS_FOR_FLAGS(Cardfile::PhoneNumber::Type)
