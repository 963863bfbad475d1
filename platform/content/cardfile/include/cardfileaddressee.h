#pragma once

#include "cardfileaddress.h"
#include "cardfileemail.h"
#include "cardfilephonenumber.h"
#include "cardfilepicture.h"

#include <QDate>
#include <QList>
#include <QMetaType>
#include <QSharedDataPointer>
#include <QStringList>

class QDataStream;

namespace Cardfile {

class AddresseePrivate;

/** A contact (one vCard). Held by value; copies share data until changed. */
class STROVA_CARDFILE_EXPORT Addressee
{
public:
    using List = QList<Addressee>;

    Addressee();
    Addressee(const Addressee &other);
    Addressee &operator=(const Addressee &other);
    ~Addressee();

    /** "text/directory", the MIME type of a vCard contact. */
    static QString mimeType();

    bool isEmpty() const;

    QString uid() const;
    void setUid(const QString &uid);

    QString givenName() const;
    void setGivenName(const QString &name);
    QString familyName() const;
    void setFamilyName(const QString &name);
    QString additionalName() const;
    void setAdditionalName(const QString &name);
    QString prefix() const;
    void setPrefix(const QString &prefix);
    QString suffix() const;
    void setSuffix(const QString &suffix);
    QString formattedName() const;
    void setFormattedName(const QString &name);
    /** The formatted name, else the parts of the name joined by spaces. */
    QString assembledName() const;
    QString nickName() const;
    void setNickName(const QString &name);

    QString title() const;
    void setTitle(const QString &title);
    QString role() const;
    void setRole(const QString &role);
    QString organization() const;
    void setOrganization(const QString &organization);
    QString department() const;
    void setDepartment(const QString &department);
    QString note() const;
    void setNote(const QString &note);
    QDate birthday() const;
    void setBirthday(const QDate &birthday);
    QStringList categories() const;
    void setCategories(const QStringList &categories);

    QList<Email> emailList() const;
    void setEmailList(const QList<Email> &emails);
    /** Adds an address (or updates the flag of an existing equal one); a preferred one moves to the front. */
    void addEmail(const Email &email);
    void insertEmail(const QString &mail, bool preferred = false);
    QStringList emails() const;
    /** The preferred address, else the first, else empty. */
    QString preferredEmail() const;

    QList<PhoneNumber> phoneNumbers() const;
    void setPhoneNumbers(const QList<PhoneNumber> &numbers);
    void insertPhoneNumber(const PhoneNumber &number);
    /** The first number whose type has every flag of @p type, else an empty one. */
    PhoneNumber phoneNumber(PhoneNumber::Type type) const;

    QList<Address> addresses() const;
    void setAddresses(const QList<Address> &addresses);
    /** Appends @p address, replacing an existing one of exactly the same type. */
    void insertAddress(const Address &address);
    /** The first address whose type has every flag of @p type, else an empty one of that type. */
    Address address(Address::Type type) const;

    Picture photo() const;
    void setPhoto(const Picture &photo);

    /** Properties this model has no field for, as (name, value) pairs in vCard form. */
    QList<QPair<QString, QString>> customs() const;
    void setCustoms(const QList<QPair<QString, QString>> &customs);

    bool operator==(const Addressee &other) const;
    bool operator!=(const Addressee &other) const { return !(*this == other); }

private:
    QSharedDataPointer<AddresseePrivate> d;
};

/** The binary form kept by the store. Reading a damaged stream sets its status and leaves an empty addressee. */
STROVA_CARDFILE_EXPORT QDataStream &operator<<(QDataStream &s, const Addressee &addressee);
STROVA_CARDFILE_EXPORT QDataStream &operator>>(QDataStream &s, Addressee &addressee);

} // namespace Cardfile

Q_DECLARE_METATYPE(Cardfile::Addressee)
