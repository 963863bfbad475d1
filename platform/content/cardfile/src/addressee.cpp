/*
 * Implements the contact as one shared private object, with the list operations and the binary
 * stream form on top. Plain setters store what they are given, while the add and insert methods
 * apply rules about empty, equal or same-typed entries. Writing to a stream puts a format number
 * first and then the fields in a fixed order. Reading collects everything into locals and fills
 * the caller's object only when the stream is still good at the end, so a failed read gives an
 * empty contact rather than half of one.
 */
#include "cardfileaddressee.h"

#include <QDataStream>

namespace Cardfile {

class AddresseePrivate : public QSharedData
{
public:
    QString uid;
    QString givenName, familyName, additionalName, prefix, suffix, formattedName, nickName;
    QString title, role, organization, department, note;
    QDate birthday;
    QStringList categories;
    QList<Email> emails;
    QList<PhoneNumber> phoneNumbers;
    QList<Address> addresses;
    Picture photo;
    QList<QPair<QString, QString>> customs;

    // Both operator== and isEmpty() of Addressee rest on this comparison, so a new field has to be
    // added here too, or changes to it go unnoticed. Lists compare in order: the same two e-mails
    // swapped make unequal contacts.
    bool operator==(const AddresseePrivate &o) const
    {
        return uid == o.uid && givenName == o.givenName && familyName == o.familyName && additionalName == o.additionalName
            && prefix == o.prefix && suffix == o.suffix && formattedName == o.formattedName && nickName == o.nickName
            && title == o.title && role == o.role && organization == o.organization && department == o.department
            && note == o.note && birthday == o.birthday && categories == o.categories && emails == o.emails
            && phoneNumbers == o.phoneNumbers && addresses == o.addresses && photo == o.photo && customs == o.customs;
    }
};

Addressee::Addressee()
    : d(new AddresseePrivate)
{
}

Addressee::Addressee(const Addressee &other) = default;
Addressee &Addressee::operator=(const Addressee &other) = default;
Addressee::~Addressee() = default;

QString Addressee::mimeType()
{
    return QStringLiteral("text/directory");
}

// Empty means equal to a freshly made contact in each compared field, so a contact with nothing
// but a uid is not empty.
bool Addressee::isEmpty() const
{
    return *d == AddresseePrivate();
}

// Expands to one getter and one setter per text field. The getter is const and reads the shared
// data directly; the setter reaches it through a non-const pointer, which detaches this contact
// from its copies before writing.
#define CARDFILE_STRING_FIELD(getter, setter, member)                                                                  \
    QString Addressee::getter() const { return d->member; }                                                            \
    void Addressee::setter(const QString &value) { d->member = value; }

CARDFILE_STRING_FIELD(uid, setUid, uid)
CARDFILE_STRING_FIELD(givenName, setGivenName, givenName)
CARDFILE_STRING_FIELD(familyName, setFamilyName, familyName)
CARDFILE_STRING_FIELD(additionalName, setAdditionalName, additionalName)
CARDFILE_STRING_FIELD(prefix, setPrefix, prefix)
CARDFILE_STRING_FIELD(suffix, setSuffix, suffix)
CARDFILE_STRING_FIELD(formattedName, setFormattedName, formattedName)
CARDFILE_STRING_FIELD(nickName, setNickName, nickName)
CARDFILE_STRING_FIELD(title, setTitle, title)
CARDFILE_STRING_FIELD(role, setRole, role)
CARDFILE_STRING_FIELD(organization, setOrganization, organization)
CARDFILE_STRING_FIELD(department, setDepartment, department)
CARDFILE_STRING_FIELD(note, setNote, note)

#undef CARDFILE_STRING_FIELD

QString Addressee::assembledName() const
{
    if (!d->formattedName.isEmpty())
        return d->formattedName;
    // Empty parts are left out so that no double spaces arise: prefix "Dr.", given name "A" and
    // family name "B" give "Dr. A B".
    QStringList parts;
    for (const QString &part : {d->prefix, d->givenName, d->additionalName, d->familyName, d->suffix}) {
        if (!part.isEmpty())
            parts << part;
    }
    return parts.join(QLatin1Char(' '));
}

QDate Addressee::birthday() const { return d->birthday; }
void Addressee::setBirthday(const QDate &birthday) { d->birthday = birthday; }
QStringList Addressee::categories() const { return d->categories; }
void Addressee::setCategories(const QStringList &categories) { d->categories = categories; }

QList<Email> Addressee::emailList() const { return d->emails; }
void Addressee::setEmailList(const QList<Email> &emails) { d->emails = emails; }

// An entry with the same mail text is taken out first and the new one put in whole, so its types
// are replaced along with its flag. With the list [a, b], adding b as preferred gives [b, a];
// adding a as not preferred gives [b, a] as well, because it goes to the end. The comparison is
// case-sensitive, and an address without text is ignored.
void Addressee::addEmail(const Email &email)
{
    if (email.mail().isEmpty())
        return;
    for (qsizetype i = 0; i < d->emails.size(); ++i) {
        if (d->emails.at(i).mail() == email.mail()) {
            d->emails.removeAt(i);
            break;
        }
    }
    if (email.isPreferred())
        d->emails.prepend(email);
    else
        d->emails.append(email);
}

void Addressee::insertEmail(const QString &mail, bool preferred)
{
    Email email(mail);
    email.setPreferred(preferred);
    addEmail(email);
}

QStringList Addressee::emails() const
{
    QStringList list;
    for (const Email &e : d->emails)
        list << e.mail();
    return list;
}

QString Addressee::preferredEmail() const
{
    // The whole list is searched because setEmailList() and the vCard reader keep the order they
    // are given, so a preferred address need not be at the front.
    for (const Email &e : d->emails) {
        if (e.isPreferred())
            return e.mail();
    }
    return d->emails.isEmpty() ? QString() : d->emails.first().mail();
}

QList<PhoneNumber> Addressee::phoneNumbers() const { return d->phoneNumbers; }
void Addressee::setPhoneNumbers(const QList<PhoneNumber> &numbers) { d->phoneNumbers = numbers; }

void Addressee::insertPhoneNumber(const PhoneNumber &number)
{
    if (number.isEmpty())
        return;
    // Numbers are not compared with those already held, so inserting the same one twice keeps
    // both.
    d->phoneNumbers.append(number);
}

// All requested flags must be present, extra ones do no harm: asking for Home | Cell (1 + 64 = 65)
// finds a number of type 73, which also has Pref (8). A type without flags matches the first
// number.
PhoneNumber Addressee::phoneNumber(PhoneNumber::Type type) const
{
    for (const PhoneNumber &n : d->phoneNumbers) {
        if ((n.type() & type) == type)
            return n;
    }
    // The result has no number but carries the requested type; test it with isEmpty().
    return PhoneNumber(QString(), type);
}

QList<Address> Addressee::addresses() const { return d->addresses; }
void Addressee::setAddresses(const QList<Address> &addresses) { d->addresses = addresses; }

// Types must be equal here, whereas address() accepts extra flags: a Home | Pref address does not
// replace a plain Home one but is appended beside it.
void Addressee::insertAddress(const Address &address)
{
    // Iterating over the non-const list detaches the shared data, so assigning through the
    // reference changes this contact alone.
    for (Address &a : d->addresses) {
        if (a.type() == address.type()) {
            a = address;
            return;
        }
    }
    d->addresses.append(address);
}

Address Addressee::address(Address::Type type) const
{
    for (const Address &a : d->addresses) {
        if ((a.type() & type) == type)
            return a;
    }
    return Address(type);
}

Picture Addressee::photo() const { return d->photo; }
void Addressee::setPhoto(const Picture &photo) { d->photo = photo; }
QList<QPair<QString, QString>> Addressee::customs() const { return d->customs; }
void Addressee::setCustoms(const QList<QPair<QString, QString>> &customs) { d->customs = customs; }

bool Addressee::operator==(const Addressee &other) const
{
    // Copies that still share their data are equal without looking at the fields.
    return d == other.d || *d == *other.d;
}

// The stream starts with a format number so that a later layout can still
// read what the store holds today.
static constexpr quint32 StreamFormat = 1;

// Writes the item count first, which is what readList() expects to find before the items.
template<typename T>
static void writeList(QDataStream &s, const QList<T> &list)
{
    s << quint32(list.size());
    for (const T &item : list)
        s << item;
}

// A count is never trusted beyond what the stream can still hold, so a
// damaged stream cannot make the reader reserve huge amounts of memory.
template<typename T>
static QList<T> readList(QDataStream &s)
{
    QList<T> list;
    quint32 count = 0;
    s >> count;
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok; ++i) {
        // Asking for another item with nothing left means the count was too high; setting the
        // status makes the contact's reader reject the whole record.
        if (s.atEnd()) {
            s.setStatus(QDataStream::ReadPastEnd);
            break;
        }
        T item;
        s >> item;
        list.append(item);
    }
    return list;
}

// The order of these fields is the format: operator>> reads them back by position, with no names
// or tags in between. Adding, removing or moving one needs a new StreamFormat and a matching
// reader.
QDataStream &operator<<(QDataStream &s, const Addressee &a)
{
    s << StreamFormat;
    s << a.uid() << a.givenName() << a.familyName() << a.additionalName() << a.prefix() << a.suffix()
      << a.formattedName() << a.nickName() << a.title() << a.role() << a.organization() << a.department() << a.note()
      << a.birthday();
    writeList(s, a.categories());
    writeList(s, a.emailList());
    writeList(s, a.phoneNumbers());
    writeList(s, a.addresses());
    s << a.photo();
    s << quint32(a.customs().size());
    for (const auto &c : a.customs())
        s << c.first << c.second;
    return s;
}

QDataStream &operator>>(QDataStream &s, Addressee &a)
{
    // Cleared before anything is read, so that each early return below leaves an empty contact and
    // not the caller's old one.
    a = Addressee();
    quint32 format = 0;
    s >> format;
    // Also reached on an empty stream, where format keeps its initial 0 and so differs from 1.
    if (format != StreamFormat) {
        s.setStatus(QDataStream::ReadCorruptData);
        return s;
    }
    Addressee r;
    QString uid, given, family, additional, prefix, suffix, formatted, nick, title, role, org, dept, note;
    QDate birthday;
    QStringList categories;
    s >> uid >> given >> family >> additional >> prefix >> suffix >> formatted >> nick >> title >> role >> org >> dept
        >> note >> birthday;
    categories = readList<QString>(s);
    const QList<Email> emails = readList<Email>(s);
    const QList<PhoneNumber> phones = readList<PhoneNumber>(s);
    const QList<Address> addresses = readList<Address>(s);
    Picture photo;
    s >> photo;
    quint32 customCount = 0;
    s >> customCount;
    QList<QPair<QString, QString>> customs;
    for (quint32 i = 0; i < customCount && s.status() == QDataStream::Ok && !s.atEnd(); ++i) {
        QString name, value;
        s >> name >> value;
        customs.append({name, value});
    }
    // One check covers all reads above, since a QDataStream keeps its first error until it is
    // reset.
    if (s.status() != QDataStream::Ok)
        return s;
    r.setUid(uid);
    r.setGivenName(given);
    r.setFamilyName(family);
    r.setAdditionalName(additional);
    r.setPrefix(prefix);
    r.setSuffix(suffix);
    r.setFormattedName(formatted);
    r.setNickName(nick);
    r.setTitle(title);
    r.setRole(role);
    r.setOrganization(org);
    r.setDepartment(dept);
    r.setNote(note);
    r.setBirthday(birthday);
    r.setCategories(categories);
    r.setEmailList(emails);
    r.setPhoneNumbers(phones);
    r.setAddresses(addresses);
    r.setPhoto(photo);
    r.setCustoms(customs);
    a = r;
    return s;
}

} // namespace Cardfile
