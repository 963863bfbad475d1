/*
 * Converts between raw MIME bytes and Graph message JSON through GMime. build() turns message
 * properties into a message with one text part, and parse() reads the headers and the body text
 * back into the same property names. Both readers, parse() and attachments(), start from
 * parseMessage(); parse() also calls attachments() on the same bytes, so the source is parsed
 * twice there. GMime objects are reference counted by hand, so whoever creates a message or gets
 * one from parseMessage() has to unref it on each way out.
 */
#include "mimetools.h"

#include <QDateTime>
#include <QJsonArray>

#include <gmime/gmime.h>

#include <mutex>

namespace GraphSim {

namespace {

// GMime must be initialised before its other functions are used, so build() and parseMessage()
// both call this first. call_once makes repeated and concurrent calls harmless.
void initGMime()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

// A null list, which stands for a header that is not there, gives an empty array, so callers can
// insert the result without a check.
QJsonArray recipients(InternetAddressList *list)
{
    QJsonArray out;
    if (!list)
        return out;
    const int n = internet_address_list_length(list);
    for (int i = 0; i < n; ++i) {
        InternetAddress *ia = internet_address_list_get_address(list, i);
        // An address group has no address of its own. It is skipped and its members are not
        // expanded.
        if (!INTERNET_ADDRESS_IS_MAILBOX(ia))
            continue;
        const char *addr = internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia));
        const char *name = internet_address_get_name(ia);
        // A mailbox without a display name gets its address as the name, so "name" is filled
        // either way.
        out.append(QJsonObject{{QStringLiteral("emailAddress"),
                                QJsonObject{{QStringLiteral("name"), QString::fromUtf8(name ? name : addr)},
                                            {QStringLiteral("address"), QString::fromUtf8(addr)}}}});
    }
    return out;
}

// A missing or mistyped "emailAddress" reads as an empty object and so as an empty address, which
// skips the entry instead of failing the whole message.
void addRecipients(GMimeMessage *msg, GMimeAddressType type, const QJsonArray &list)
{
    for (const QJsonValue &v : list) {
        const QJsonObject ea = v.toObject().value(QStringLiteral("emailAddress")).toObject();
        const QByteArray addr = ea.value(QStringLiteral("address")).toString().toUtf8();
        if (addr.isEmpty())
            continue;
        const QByteArray name = ea.value(QStringLiteral("name")).toString().toUtf8();
        g_mime_message_add_mailbox(msg, type, name.isEmpty() ? nullptr : name.constData(), addr.constData());
    }
}

// Returns a message the caller must unref, or null when GMime cannot construct one.
GMimeMessage *parseMessage(const QByteArray &mime)
{
    initGMime();
    GMimeStream *stream = g_mime_stream_mem_new_with_buffer(mime.constData(), size_t(mime.size()));
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    // The parser holds its own reference to the stream, so this one can go before parsing starts.
    g_object_unref(stream);
    GMimeMessage *msg = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    return msg;
}

// Callback for g_mime_multipart_foreach; data is the QList that receives the result. Containers
// are met during the walk too, but they are not GMimePart objects and add nothing.
void collectAttachment(GMimeObject *parent, GMimeObject *part, gpointer data)
{
    Q_UNUSED(parent)
    auto *out = static_cast<QList<MimeTools::Attachment> *>(data);
    if (!GMIME_IS_PART(part))
        return;
    GMimePart *leaf = GMIME_PART(part);
    const char *fileName = g_mime_part_get_filename(leaf);
    const char *disposition = g_mime_object_get_disposition(part);
    const char *contentId = g_mime_object_get_content_id(part);
    const bool attachment = disposition && g_ascii_strcasecmp(disposition, "attachment") == 0;
    // One of the three marks is enough to be listed. A part that says "inline" but has neither a
    // file name nor a Content-ID still counts as message text.
    if (!attachment && !fileName && !contentId)
        return; // the message text
    GMimeContentType *ct = g_mime_object_get_content_type(part);
    char *type = ct ? g_mime_content_type_get_mime_type(ct) : nullptr;
    MimeTools::Attachment a;
    a.name = QString::fromUtf8(fileName ? fileName : "");
    a.contentType = QString::fromUtf8(type ? type : "application/octet-stream");
    g_free(type);
    a.contentId = QString::fromUtf8(contentId ? contentId : "");
    // An explicit "attachment" wins over a Content-ID. An image with a Content-ID and no
    // disposition is inline; a part with just a file name is not.
    a.isInline = !attachment && (contentId || (disposition && g_ascii_strcasecmp(disposition, "inline") == 0));
    if (GMimeDataWrapper *content = g_mime_part_get_content(leaf)) {
        GMimeStream *mem = g_mime_stream_mem_new();
        // Writing through the data wrapper undoes the transfer encoding, so base64 content arrives
        // here as the original bytes.
        g_mime_data_wrapper_write_to_stream(content, mem);
        GByteArray *bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem));
        // The byte array belongs to the memory stream, so it has to be copied before the stream is
        // released.
        a.bytes = QByteArray(reinterpret_cast<const char *>(bytes->data), qsizetype(bytes->len));
        g_object_unref(mem);
    }
    out->append(a);
}

} // namespace

QList<MimeTools::Attachment> MimeTools::attachments(const QByteArray &mime)
{
    QList<Attachment> out;
    GMimeMessage *msg = parseMessage(mime);
    if (!msg)
        return out;
    // A message that is itself a single part has nothing to walk. It is listed if it has a file
    // name; otherwise it is taken as the body, even with a Content-ID.
    if (GMimeObject *top = g_mime_message_get_mime_part(msg); top && GMIME_IS_MULTIPART(top))
        g_mime_multipart_foreach(GMIME_MULTIPART(top), collectAttachment, &out);
    else if (top && GMIME_IS_PART(top) && g_mime_part_get_filename(GMIME_PART(top)))
        collectAttachment(nullptr, top, &out);
    g_object_unref(msg);
    return out;
}

QByteArray MimeTools::build(const QJsonObject &props)
{
    initGMime();
    GMimeMessage *msg = g_mime_message_new(TRUE);
    const QJsonValue from = props.value(QStringLiteral("from"));
    // "from" is one object where the other recipients are arrays, so it is wrapped to share
    // addRecipients().
    if (from.isObject())
        addRecipients(msg, GMIME_ADDRESS_TYPE_FROM, QJsonArray{from});
    addRecipients(msg, GMIME_ADDRESS_TYPE_TO, props.value(QStringLiteral("toRecipients")).toArray());
    addRecipients(msg, GMIME_ADDRESS_TYPE_CC, props.value(QStringLiteral("ccRecipients")).toArray());
    const QByteArray subject = props.value(QStringLiteral("subject")).toString().toUtf8();
    g_mime_message_set_subject(msg, subject.constData(), "utf-8");
    const QDateTime when = QDateTime::fromString(props.value(QStringLiteral("sentDateTime")).toString(), Qt::ISODate);
    // A missing or unreadable date leaves the Date header unset. The time is written as UTC
    // whatever offset the input had.
    if (when.isValid()) {
        GDateTime *dt = g_date_time_new_from_unix_utc(when.toSecsSinceEpoch());
        g_mime_message_set_date(msg, dt);
        g_date_time_unref(dt);
    }
    QByteArray messageId = props.value(QStringLiteral("internetMessageId")).toString().toUtf8();
    // GMime takes the id without angle brackets, so "<abc>" becomes "abc". parse() puts them back.
    if (messageId.startsWith('<') && messageId.endsWith('>'))
        messageId = messageId.mid(1, messageId.size() - 2);
    if (!messageId.isEmpty())
        g_mime_message_set_message_id(msg, messageId.constData());
    const QJsonObject body = props.value(QStringLiteral("body")).toObject();
    const bool html = body.value(QStringLiteral("contentType")).toString().compare(QLatin1String("html"), Qt::CaseInsensitive) == 0;
    GMimeTextPart *part = g_mime_text_part_new_with_subtype(html ? "html" : "plain");
    const QByteArray text = body.value(QStringLiteral("content")).toString().toUtf8();
    g_mime_text_part_set_text(part, text.constData());
    g_mime_message_set_mime_part(msg, GMIME_OBJECT(part));
    // The message keeps its own reference to the part, which stays alive until the message is
    // released.
    g_object_unref(part);

    GMimeFormatOptions *options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, GMIME_NEWLINE_FORMAT_DOS);
    char *out = g_mime_object_to_string(GMIME_OBJECT(msg), options);
    QByteArray result(out);
    g_free(out);
    g_mime_format_options_free(options);
    g_object_unref(msg);
    return result;
}

// On false, *props is left untouched. On success keys are inserted over what it already holds, and
// keys without a source in the message are not cleared.
bool MimeTools::parse(const QByteArray &mime, QJsonObject *props)
{
    GMimeMessage *msg = parseMessage(mime);
    if (!msg)
        return false;
    GMimeHeaderList *headers = g_mime_object_get_header_list(GMIME_OBJECT(msg));
    // GMime can build a message object from bytes that have no headers at all; those are refused
    // here.
    if (!headers || g_mime_header_list_get_count(headers) == 0) {
        g_object_unref(msg);
        return false;
    }
    QJsonObject &p = *props;
    const char *subject = g_mime_message_get_subject(msg);
    p.insert(QStringLiteral("subject"), QString::fromUtf8(subject ? subject : ""));
    const QJsonArray from = recipients(g_mime_message_get_from(msg));
    // Graph has a single sender, so the first From mailbox fills both keys. Without one, neither
    // key is set.
    if (!from.isEmpty()) {
        p.insert(QStringLiteral("from"), from.first());
        p.insert(QStringLiteral("sender"), from.first());
    }
    p.insert(QStringLiteral("toRecipients"), recipients(g_mime_message_get_to(msg)));
    p.insert(QStringLiteral("ccRecipients"), recipients(g_mime_message_get_cc(msg)));
    p.insert(QStringLiteral("bccRecipients"), recipients(g_mime_message_get_bcc(msg)));
    if (GDateTime *date = g_mime_message_get_date(msg)) {
        // The header's offset is folded into UTC: 10:00 +0200 is stored as 08:00 with a "Z".
        const QString iso = QDateTime::fromSecsSinceEpoch(g_date_time_to_unix(date), Qt::UTC).toString(Qt::ISODate);
        p.insert(QStringLiteral("sentDateTime"), iso);
    }
    if (const char *id = g_mime_message_get_message_id(msg))
        p.insert(QStringLiteral("internetMessageId"), QStringLiteral("<%1>").arg(QString::fromUtf8(id)));
    GMimeObject *body = g_mime_message_get_body(msg);
    // When GMime finds no text body, "body" is left out instead of being set to an empty text.
    if (body && GMIME_IS_TEXT_PART(body)) {
        char *text = g_mime_text_part_get_text(GMIME_TEXT_PART(body));
        GMimeContentType *ct = g_mime_object_get_content_type(body);
        const bool html = ct && g_mime_content_type_is_type(ct, "text", "html");
        p.insert(QStringLiteral("body"), QJsonObject{{QStringLiteral("contentType"), html ? QStringLiteral("html") : QStringLiteral("text")},
                                                     {QStringLiteral("content"), QString::fromUtf8(text ? text : "")}});
        g_free(text);
    }
    g_object_unref(msg);
    // Inline parts count here as well. The key is written when true and is otherwise absent, not
    // false.
    if (!attachments(mime).isEmpty())
        p.insert(QStringLiteral("hasAttachments"), true);
    return true;
}

} // namespace GraphSim
