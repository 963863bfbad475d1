/*
 * Holds one name and address pair and converts lists of them from and to header text, with GMime
 * doing the parsing, encoding and quoting. Reading flattens groups into their members by
 * recursion, and appendMailboxes is shared with the message code, which calls it on lists that are
 * already parsed.
 */
#include "gmimeglue_p.h"
#include "mimeformmailbox.h"

namespace Mimeform {

Mailbox::Mailbox(const QByteArray &address, const QString &name)
    : m_name(name)
    , m_address(address)
{
}

QString Mailbox::prettyAddress() const
{
    const QString address = QString::fromUtf8(m_address);
    if (m_name.isEmpty())
        return address;
    return m_name + QStringLiteral(" <") + address + QLatin1Char('>');
}

void Glue::appendMailboxes(InternetAddressList *list, QList<Mailbox> &out)
{
    if (!list)
        return;
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress *address = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            // Recursion keeps the order: "team: a, b;, c" gives a, b, c, and an empty group adds
            // nothing.
            appendMailboxes(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)), out);
        } else if (INTERNET_ADDRESS_IS_MAILBOX(address)) {
            out << Mailbox(QByteArray(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address))),
                           QString::fromUtf8(internet_address_get_name(address)));
        }
    }
}

QList<Mailbox> Mailbox::listFromHeader(const QByteArray &value)
{
    Glue::ensureInitialised();
    QList<Mailbox> result;
    // Null options mean GMime's defaults, so faults found here are not logged.
    InternetAddressList *list = internet_address_list_parse(nullptr, value.constData());
    if (!list)
        return result;
    Glue::appendMailboxes(list, result);
    g_object_unref(list);
    return result;
}

QByteArray Mailbox::listToHeader(const QList<Mailbox> &mailboxes)
{
    Glue::ensureInitialised();
    InternetAddressList *list = internet_address_list_new();
    for (const Mailbox &m : mailboxes) {
        // The temporary UTF-8 bytes live until the end of this statement, long enough for GMime to
        // copy them.
        InternetAddress *address = internet_address_mailbox_new(m.name().isEmpty() ? nullptr : m.name().toUtf8().constData(),
                                                                m.address().constData());
        internet_address_set_charset(address, "utf-8");
        internet_address_list_add(list, address);
        // The list holds its own reference.
        g_object_unref(address);
    }
    char *text = internet_address_list_to_string(list, nullptr, TRUE);
    const QByteArray result(text ? text : "");
    g_free(text);
    g_object_unref(list);
    return result;
}

} // namespace Mimeform
