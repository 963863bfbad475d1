/*
 * Holds a postal address as a type plus eight text fields in a shared private object, and moves it
 * to and from a binary stream. Getters read the shared object as it is, while setters detach
 * first, so changing one copy leaves the others alone. The stream operators go through the public
 * interface, and the reader has to take the fields in exactly the order the writer puts them.
 */
#include "cardfileaddress.h"

#include <QDataStream>

namespace Cardfile {

class AddressPrivate : public QSharedData
{
public:
    Address::Type type = Address::Home;
    QString postOfficeBox, extended, street, locality, region, postalCode, country, label;
};

Address::Address()
    : d(new AddressPrivate)
{
}

Address::Address(Type type)
    : d(new AddressPrivate)
{
    d->type = type;
}

// Defaulted here, where AddressPrivate is complete: copying or destroying the shared pointer needs
// the full type.
Address::Address(const Address &other) = default;
Address &Address::operator=(const Address &other) = default;
Address::~Address() = default;

Address::Type Address::type() const { return d->type; }
void Address::setType(Type type) { d->type = type; }
QString Address::postOfficeBox() const { return d->postOfficeBox; }
void Address::setPostOfficeBox(const QString &box) { d->postOfficeBox = box; }
QString Address::extended() const { return d->extended; }
void Address::setExtended(const QString &extended) { d->extended = extended; }
QString Address::street() const { return d->street; }
void Address::setStreet(const QString &street) { d->street = street; }
QString Address::locality() const { return d->locality; }
void Address::setLocality(const QString &locality) { d->locality = locality; }
QString Address::region() const { return d->region; }
void Address::setRegion(const QString &region) { d->region = region; }
QString Address::postalCode() const { return d->postalCode; }
void Address::setPostalCode(const QString &code) { d->postalCode = code; }
QString Address::country() const { return d->country; }
void Address::setCountry(const QString &country) { d->country = country; }
QString Address::label() const { return d->label; }
void Address::setLabel(const QString &label) { d->label = label; }

// The type is left out, so an address with a type and no text counts as empty, as does the one
// Addressee::address() builds when nothing matches.
bool Address::isEmpty() const
{
    return d->postOfficeBox.isEmpty() && d->extended.isEmpty() && d->street.isEmpty() && d->locality.isEmpty()
        && d->region.isEmpty() && d->postalCode.isEmpty() && d->country.isEmpty() && d->label.isEmpty();
}

// The type counts here, unlike in isEmpty(): the same street as Home and as Work makes two
// different addresses.
bool Address::operator==(const Address &other) const
{
    return d->type == other.d->type && d->postOfficeBox == other.d->postOfficeBox && d->extended == other.d->extended
        && d->street == other.d->street && d->locality == other.d->locality && d->region == other.d->region
        && d->postalCode == other.d->postalCode && d->country == other.d->country && d->label == other.d->label;
}

QDataStream &operator<<(QDataStream &s, const Address &a)
{
    return s << quint32(a.type().toInt()) << a.postOfficeBox() << a.extended() << a.street() << a.locality() << a.region()
             << a.postalCode() << a.country() << a.label();
}

QDataStream &operator>>(QDataStream &s, Address &a)
{
    quint32 type = 0;
    QString box, extended, street, locality, region, code, country, label;
    s >> type >> box >> extended >> street >> locality >> region >> code >> country >> label;
    // Starting from a new address keeps fields of the old value from surviving the read. The
    // stream status is left for the caller to check.
    a = Address(Address::Type::fromInt(int(type)));
    a.setPostOfficeBox(box);
    a.setExtended(extended);
    a.setStreet(street);
    a.setLocality(locality);
    a.setRegion(region);
    a.setPostalCode(code);
    a.setCountry(country);
    a.setLabel(label);
    return s;
}

} // namespace Cardfile
