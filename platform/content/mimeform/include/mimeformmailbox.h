#pragma once

#include "strova_mimeform_export.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>

namespace Mimeform {

/**
 * One address of an address-list header: an optional display name (Unicode,
 * decoded from RFC 2047 words when read) and the address itself
 * (local part "@" domain) in bytes.
 */
class STROVA_MIMEFORM_EXPORT Mailbox
{
public:
    Mailbox() = default;
    explicit Mailbox(const QByteArray &address, const QString &name = QString());

    QString name() const { return m_name; }
    void setName(const QString &name) { m_name = name; }
    QByteArray address() const { return m_address; }
    void setAddress(const QByteArray &address) { m_address = address; }
    bool hasName() const { return !m_name.isEmpty(); }
    bool isEmpty() const { return m_address.isEmpty() && m_name.isEmpty(); }

    /** "Name <address>" or the bare address, in Unicode, for display. */
    QString prettyAddress() const;

    /** Parses an address list header value ("A <a@x>, b@y"), RFC 2047 words decoded. */
    static QList<Mailbox> listFromHeader(const QByteArray &value);
    /** Writes an address list as a header value with RFC 2047 words where needed. */
    static QByteArray listToHeader(const QList<Mailbox> &list);

    friend bool operator==(const Mailbox &a, const Mailbox &b)
    {
        return a.m_name == b.m_name && a.m_address == b.m_address;
    }

private:
    QString m_name;
    QByteArray m_address;
};

} // namespace Mimeform

Q_DECLARE_METATYPE(Mimeform::Mailbox)
