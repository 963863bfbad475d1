/*
 * Implements the e-mail value: address text, type labels and a preferred flag in one shared
 * private object. The stream form is the text, the flag, a count and then that many labels, and
 * the reader follows the same order.
 */
#include "cardfileemail.h"

#include <QDataStream>

namespace Cardfile {

class EmailPrivate : public QSharedData
{
public:
    QString mail;
    QStringList types;
    bool preferred = false;
};

Email::Email()
    : d(new EmailPrivate)
{
}

Email::Email(const QString &mail)
    : d(new EmailPrivate)
{
    d->mail = mail;
}

Email::Email(const Email &other) = default;
Email &Email::operator=(const Email &other) = default;
Email::~Email() = default;

QString Email::mail() const { return d->mail; }
void Email::setEmail(const QString &mail) { d->mail = mail; }
bool Email::isPreferred() const { return d->preferred; }
void Email::setPreferred(bool preferred) { d->preferred = preferred; }
QStringList Email::types() const { return d->types; }
void Email::setTypes(const QStringList &types) { d->types = types; }
bool Email::isValid() const { return !d->mail.isEmpty(); }

// The address text is compared exactly, including case, and the order of the type labels matters.
bool Email::operator==(const Email &other) const
{
    return d->mail == other.d->mail && d->preferred == other.d->preferred && d->types == other.d->types;
}

QDataStream &operator<<(QDataStream &s, const Email &email)
{
    s << email.mail() << email.isPreferred() << quint32(email.types().size());
    for (const QString &type : email.types())
        s << type;
    return s;
}

QDataStream &operator>>(QDataStream &s, Email &email)
{
    QString mail;
    bool preferred = false;
    QStringList types;
    quint32 count = 0;
    s >> mail >> preferred >> count;
    // The loop also ends on a stream error or at the end of the data, so a wrong count cannot keep
    // it running.
    for (quint32 i = 0; i < count && s.status() == QDataStream::Ok && !s.atEnd(); ++i) {
        QString type;
        s >> type;
        types << type;
    }
    email = Email(mail);
    email.setPreferred(preferred);
    email.setTypes(types);
    return s;
}

} // namespace Cardfile
