/*
 * Implements the message level on top of Content: subject, address lists, date, ids and the search
 * for the main text. The state lives in a GMimeMessage held by the private object, and a message
 * may also be a view on one enclosed in another, in which case replacing the object must update
 * the parent part too. Address setters leave a mark on the GMimeMessage, and the getters choose by
 * that mark between the list as parsed and the list as its written header would read back. The id
 * headers are kept as raw header text.
 */
#include "content_p.h"
#include "mimeformlogging.h"
#include "mimeformmessage.h"

#include <QTimeZone>

namespace Mimeform {

using Glue::Ref;

static std::unique_ptr<ContentPrivate> newMessagePrivate()
{
    // GMime must be started before the first object is made.
    Glue::ensureInitialised();
    auto d = std::make_unique<ContentPrivate>();
    d->isMessage = true;
    // The new message comes with one reference, which the Ref takes over without adding another.
    d->object = Ref<GMimeObject>::adopt(GMIME_OBJECT(g_mime_message_new(FALSE)));
    return d;
}

Message::Message()
    : Content(newMessagePrivate())
{
}

Message::Message(std::unique_ptr<ContentPrivate> dd)
    : Content(std::move(dd))
{
    // Without this flag message() would return null and the accessors below would have nothing to
    // work on. The object handed in must therefore be a GMimeMessage.
    d->isMessage = true;
}

Message::~Message() = default;

QString Message::mimeType()
{
    return QStringLiteral("message/rfc822");
}

void Message::parse()
{
    GMimeMessage *message = Glue::parseMessage(d->raw);
    if (!message) {
        // Empty input quietly becomes an empty message; only data that could not be read is
        // reported.
        if (!d->raw.isEmpty())
            qCWarning(MIMEFORM_LOG) << "unreadable message of" << d->raw.size() << "bytes; kept as an empty message";
        // The object stays a real message even after a failed read, so the accessors keep working.
        message = g_mime_message_new(FALSE);
    }
    GMimeObject *old = d->object.get();
    d->object = Ref<GMimeObject>::adopt(GMIME_OBJECT(message));
    // For a view on an enclosed message the new object also goes into the message part around it;
    // otherwise the outer message would still write the old one.
    if (d->parent && GMIME_IS_MESSAGE_PART(d->parent.get()) && old)
        g_mime_message_part_set_message(GMIME_MESSAGE_PART(d->parent.get()), message);
}

void Message::assemble()
{
    Content::assemble();
}

void Message::clear()
{
    GMimeMessage *message = g_mime_message_new(FALSE);
    // The message part takes a reference of its own, so the one made here is still there for the
    // Ref to adopt below.
    if (d->parent && GMIME_IS_MESSAGE_PART(d->parent.get()))
        g_mime_message_part_set_message(GMIME_MESSAGE_PART(d->parent.get()), message);
    d->object = Ref<GMimeObject>::adopt(GMIME_OBJECT(message));
    d->raw.clear();
}

QString Message::subject() const
{
    // A missing subject comes back as null from GMime and as an empty string from here.
    return QString::fromUtf8(g_mime_message_get_subject(d->message()));
}

void Message::setSubject(const QString &subject)
{
    // The charset is the one GMime uses for encoded words when the text is not plain ASCII.
    g_mime_message_set_subject(d->message(), subject.toUtf8().constData(), "utf-8");
}

// Address lists changed through the setters below are marked on the GMime
// message itself, so every view on the same message sees the mark.
static const char EditedListsKey[] = "strova-edited-address-lists";

// Each address type has one bit in the mask: a type with enum value 3 is tested with 1 << 3 = 8. A
// message without the key gives a null pointer, thus mask 0 and no edited list.
static bool listEdited(GMimeMessage *message, GMimeAddressType type)
{
    const auto mask = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(message), EditedListsKey));
    return mask & (1u << unsigned(type));
}

static void markListEdited(GMimeMessage *message, GMimeAddressType type)
{
    const auto mask = GPOINTER_TO_UINT(g_object_get_data(G_OBJECT(message), EditedListsKey));
    // The number itself is stored in the pointer, so there is nothing to free.
    g_object_set_data(G_OBJECT(message), EditedListsKey, GUINT_TO_POINTER(mask | (1u << unsigned(type))));
}

// Reads a list in one of two ways, depending on whether writeList has touched it. The list belongs
// to the message and must not be released here.
static QList<Mailbox> readList(GMimeMessage *message, GMimeAddressType type)
{
    InternetAddressList *list = g_mime_message_get_addresses(message, type);
    QList<Mailbox> result;
    if (!listEdited(message, type)) {
        // A list as the parser read it is taken as it stands: no need to
        // encode every name and international domain and decode them again.
        Glue::appendMailboxes(list, result);
        return result;
    }
    // Mailboxes set in code are given as the written header will read back
    // (names trimmed, an empty or unreadable address dropped, ...).
    char *text = internet_address_list_to_string(list, nullptr, TRUE);
    // A name set as "  Spaced  " thus comes back as "Spaced" at once, not only after the message
    // was written and parsed.
    result = Mailbox::listFromHeader(QByteArray(text ? text : ""));
    g_free(text);
    return result;
}

static void writeList(GMimeMessage *message, GMimeAddressType type, const QList<Mailbox> &mailboxes, bool append)
{
    InternetAddressList *list = g_mime_message_get_addresses(message, type);
    // Marked even when only appending, since the list then mixes parsed and set mailboxes and has
    // to be read the second way.
    markListEdited(message, type);
    if (!append)
        internet_address_list_clear(list);
    for (const Mailbox &m : mailboxes) {
        // A wholly empty mailbox adds nothing, so setSender(Mailbox()) just clears the list. A
        // name without an address does go in, and is dropped when the list is read.
        if (m.address().isEmpty() && m.name().isEmpty())
            continue;
        const QByteArray name = m.name().toUtf8();
        // An empty name is passed as null, for an address without a display name.
        InternetAddress *address = internet_address_mailbox_new(name.isEmpty() ? nullptr : name.constData(), m.address().constData());
        internet_address_set_charset(address, "utf-8");
        internet_address_list_add(list, address);
        g_object_unref(address);
    }
}

QList<Mailbox> Message::from() const { return readList(d->message(), GMIME_ADDRESS_TYPE_FROM); }
void Message::setFrom(const QList<Mailbox> &from) { writeList(d->message(), GMIME_ADDRESS_TYPE_FROM, from, false); }
void Message::setFrom(const Mailbox &from) { setFrom(QList<Mailbox>{from}); }
QList<Mailbox> Message::sender() const { return readList(d->message(), GMIME_ADDRESS_TYPE_SENDER); }
void Message::setSender(const Mailbox &sender) { writeList(d->message(), GMIME_ADDRESS_TYPE_SENDER, {sender}, false); }
QList<Mailbox> Message::replyTo() const { return readList(d->message(), GMIME_ADDRESS_TYPE_REPLY_TO); }
void Message::setReplyTo(const QList<Mailbox> &list) { writeList(d->message(), GMIME_ADDRESS_TYPE_REPLY_TO, list, false); }
QList<Mailbox> Message::to() const { return readList(d->message(), GMIME_ADDRESS_TYPE_TO); }
void Message::setTo(const QList<Mailbox> &list) { writeList(d->message(), GMIME_ADDRESS_TYPE_TO, list, false); }
void Message::addTo(const Mailbox &mailbox) { writeList(d->message(), GMIME_ADDRESS_TYPE_TO, {mailbox}, true); }
QList<Mailbox> Message::cc() const { return readList(d->message(), GMIME_ADDRESS_TYPE_CC); }
void Message::setCc(const QList<Mailbox> &list) { writeList(d->message(), GMIME_ADDRESS_TYPE_CC, list, false); }
void Message::addCc(const Mailbox &mailbox) { writeList(d->message(), GMIME_ADDRESS_TYPE_CC, {mailbox}, true); }
QList<Mailbox> Message::bcc() const { return readList(d->message(), GMIME_ADDRESS_TYPE_BCC); }
void Message::setBcc(const QList<Mailbox> &list) { writeList(d->message(), GMIME_ADDRESS_TYPE_BCC, list, false); }
void Message::addBcc(const Mailbox &mailbox) { writeList(d->message(), GMIME_ADDRESS_TYPE_BCC, {mailbox}, true); }

QDateTime Message::date() const
{
    GDateTime *date = g_mime_message_get_date(d->message());
    if (!date)
        return {};
    const qint64 seconds = g_date_time_to_unix(date);
    // GLib gives the offset in microseconds: for +0100, 3600000000 / 1000000 = 3600 seconds.
    const int offset = int(g_date_time_get_utc_offset(date) / G_TIME_SPAN_SECOND);
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::OffsetFromUTC, offset);
}

void Message::setDate(const QDateTime &date)
{
    // An invalid date takes the header away.
    if (!date.isValid()) {
        removeHeader("Date");
        return;
    }
    const int offset = date.offsetFromUtc();
    // The instant is first set in UTC and then moved to a zone with a fixed offset, so 08:30 UTC
    // with offset 3600 is written as 09:30 +0100.
    GTimeZone *zone = g_time_zone_new_offset(offset);
    GDateTime *utc = g_date_time_new_from_unix_utc(date.toSecsSinceEpoch());
    GDateTime *local = g_date_time_to_timezone(utc, zone);
    g_mime_message_set_date(d->message(), local);
    g_date_time_unref(local);
    g_date_time_unref(utc);
    g_time_zone_unref(zone);
}

QByteArray Message::messageID() const
{
    return rawHeader("Message-ID");
}

void Message::setMessageID(const QByteArray &id)
{
    QByteArray value = id.trimmed();
    if (value.isEmpty()) {
        removeHeader("Message-ID");
        return;
    }
    if (!value.startsWith('<'))
        value.prepend('<');
    if (!value.endsWith('>'))
        value.append('>');
    setRawHeader("Message-ID", value);
}

QByteArray Message::inReplyTo() const
{
    return rawHeader("In-Reply-To");
}

// Takes the text as given apart from outer white space; unlike setMessageID it adds no brackets,
// as there may be several ids.
void Message::setInReplyTo(const QByteArray &ids)
{
    if (ids.trimmed().isEmpty())
        removeHeader("In-Reply-To");
    else
        setRawHeader("In-Reply-To", ids.trimmed());
}

QList<QByteArray> Message::references() const
{
    QList<QByteArray> result;
    const QByteArray raw = rawHeader("References");
    if (raw.isEmpty())
        return result;
    GMimeReferences *refs = g_mime_references_parse(nullptr, raw.constData());
    if (!refs)
        return result;
    // The parser yields bare ids, so the brackets are put back to match what setReferences and
    // messageID use.
    for (int i = 0; i < g_mime_references_length(refs); ++i)
        result << '<' + QByteArray(g_mime_references_get_message_id(refs, i)) + '>';
    g_mime_references_free(refs);
    return result;
}

void Message::setReferences(const QList<QByteArray> &ids)
{
    QByteArrayList cleaned;
    for (QByteArray id : ids) {
        // The loop works on copies. The ids " a@x ", "" and "<b@x>" end up as "<a@x> <b@x>".
        id = id.trimmed();
        if (id.isEmpty())
            continue;
        if (!id.startsWith('<'))
            id.prepend('<');
        if (!id.endsWith('>'))
            id.append('>');
        cleaned << id;
    }
    // With no usable id left the header goes away rather than staying with an empty value.
    if (cleaned.isEmpty())
        removeHeader("References");
    else
        setRawHeader("References", cleaned.join(' '));
}

// Searches depth first in part order and gives the first hit, or null. With exact set the type
// must match in full; without it any text type will do.
static ContentPtr findText(const ContentPtr &content, const QByteArray &mimeType, bool exact)
{
    if (content->isMultipart()) {
        const QList<ContentPtr> parts = content->contents();
        for (const ContentPtr &part : parts) {
            if (ContentPtr found = findText(part, mimeType, exact))
                return found;
        }
        return {};
    }
    // Attached text files are not the body, even when their type matches.
    if (content->isAttachment())
        return {};
    const QByteArray type = content->mimeTypeOfContent();
    if (exact ? type == mimeType : type.startsWith("text/"))
        return content;
    return {};
}

ContentPtr Message::mainBodyPart(const QByteArray &mimeType) const
{
    GMimeObject *body = d->bodyObject();
    if (!body)
        return {};
    ContentPtr top = ContentPrivate::wrap(body, d->object.get());
    // The whole tree is searched for the exact type before the looser search starts, so an HTML
    // part that comes first does not win over a later plain one when plain text is asked for.
    if (ContentPtr found = findText(top, mimeType, true))
        return found;
    return findText(top, mimeType, false);
}

} // namespace Mimeform
