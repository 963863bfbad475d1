/*
 * Declares a value class that keeps the parts of a postal address and a set of type flags behind
 * one implicitly shared pointer, with equality and QDataStream operators beside it.
 */
#pragma once

#include "strova_cardfile_export.h"

#include <QFlags>
#include <QSharedDataPointer>
#include <QString>

class QDataStream;

namespace Cardfile {

class AddressPrivate;

/** A postal address of a contact (ADR). */
class STROVA_CARDFILE_EXPORT Address
{
public:
    enum TypeFlag {
        // Each value is a separate bit, so types combine: Home | Pref is 16 + 64 = 80.
        Dom = 1,
        Intl = 2,
        Postal = 4,
        Parcel = 8,
        Home = 16,
        Work = 32,
        Pref = 64,
    };
    Q_DECLARE_FLAGS(Type, TypeFlag)

    Address();
    explicit Address(Type type);
    // Copying and destruction cannot be inline here, since QSharedDataPointer needs the complete
    // AddressPrivate for them.
    Address(const Address &other);
    Address &operator=(const Address &other);
    ~Address();

    Type type() const;
    void setType(Type type);
    QString postOfficeBox() const;
    void setPostOfficeBox(const QString &box);
    QString extended() const;
    void setExtended(const QString &extended);
    QString street() const;
    void setStreet(const QString &street);
    QString locality() const;
    void setLocality(const QString &locality);
    QString region() const;
    void setRegion(const QString &region);
    QString postalCode() const;
    void setPostalCode(const QString &code);
    QString country() const;
    void setCountry(const QString &country);
    /** LABEL parameter: the address as printed. */
    QString label() const;
    void setLabel(const QString &label);

    /** True when every text field is empty (the type does not count). */
    bool isEmpty() const;

    bool operator==(const Address &other) const;
    bool operator!=(const Address &other) const { return !(*this == other); }

private:
    // Non-const access detaches a shared block first, so writing through one Address leaves its
    // copies unchanged.
    QSharedDataPointer<AddressPrivate> d;
};

STROVA_CARDFILE_EXPORT QDataStream &operator<<(QDataStream &s, const Address &address);
STROVA_CARDFILE_EXPORT QDataStream &operator>>(QDataStream &s, Address &address);

} // namespace Cardfile

// Makes Home | Pref yield a Type instead of an int, which setType() would not accept.
Q_DECLARE_OPERATORS_FOR_FLAGS(Cardfile::Address::Type)
