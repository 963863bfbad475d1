/*
 * Implements the telephone number value: the text as given and its type flags in a shared private
 * object. In a stream the text comes first, then the flags as one unsigned 32-bit integer.
 */
#include "cardfilephonenumber.h"

#include <QDataStream>

namespace Cardfile {

class PhoneNumberPrivate : public QSharedData
{
public:
    QString number;
    // A default-made number is Home, while one read from a vCard without TYPE has no flags at all.
    PhoneNumber::Type type = PhoneNumber::Home;
};

PhoneNumber::PhoneNumber()
    : d(new PhoneNumberPrivate)
{
}

PhoneNumber::PhoneNumber(const QString &number, Type type)
    : d(new PhoneNumberPrivate)
{
    d->number = number;
    d->type = type;
}

PhoneNumber::PhoneNumber(const PhoneNumber &other) = default;
PhoneNumber &PhoneNumber::operator=(const PhoneNumber &other) = default;
PhoneNumber::~PhoneNumber() = default;

QString PhoneNumber::number() const { return d->number; }
void PhoneNumber::setNumber(const QString &number) { d->number = number; }
PhoneNumber::Type PhoneNumber::type() const { return d->type; }
void PhoneNumber::setType(Type type) { d->type = type; }
// Looks at the text alone, so a number that has just a type is empty.
bool PhoneNumber::isEmpty() const { return d->number.isEmpty(); }

bool PhoneNumber::operator==(const PhoneNumber &other) const
{
    return d->number == other.d->number && d->type == other.d->type;
}

QDataStream &operator<<(QDataStream &s, const PhoneNumber &number)
{
    return s << number.number() << quint32(number.type().toInt());
}

QDataStream &operator>>(QDataStream &s, PhoneNumber &number)
{
    QString text;
    quint32 type = 0;
    s >> text >> type;
    // The flags are taken over as a plain integer, bits without a named flag included.
    number = PhoneNumber(text, PhoneNumber::Type::fromInt(int(type)));
    return s;
}

} // namespace Cardfile
