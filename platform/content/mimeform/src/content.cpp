#include "content_p.h"
#include "mimeformlogging.h"
#include "mimeformmessage.h"

#include <cstring>

namespace Mimeform {

using Glue::Ref;

QByteArray crlfToLf(const QByteArray &data)
{
    if (!data.contains('\r'))
        return data;
    QByteArray out;
    out.reserve(data.size());
    const char *p = data.constData();
    const char *end = p + data.size();
    for (; p < end; ++p) {
        if (*p == '\r' && p + 1 < end && p[1] == '\n')
            continue;
        out.append(*p);
    }
    return out;
}

QByteArray lfToCrlf(const QByteArray &data)
{
    QByteArray out;
    out.reserve(data.size() + data.size() / 32);
    char previous = 0;
    for (char c : data) {
        if (c == '\n' && previous != '\r')
            out.append('\r');
        out.append(c);
        previous = c;
    }
    return out;
}

static bool isMimeHeader(const QByteArray &name)
{
    return name.toLower().startsWith("content-");
}

GMimeObject *ContentPrivate::bodyObject() const
{
    if (isMessage)
        return g_mime_message_get_mime_part(message());
    return object.get();
}

GMimeObject *ContentPrivate::ensureBodyObject()
{
    GMimeObject *body = bodyObject();
    if (body || !isMessage)
        return body;
    GMimeTextPart *part = g_mime_text_part_new();
    g_mime_message_set_mime_part(message(), GMIME_OBJECT(part));
    g_object_unref(part);
    return g_mime_message_get_mime_part(message());
}

void ContentPrivate::replaceBodyObject(GMimeObject *replacement)
{
    if (isMessage) {
        g_mime_message_set_mime_part(message(), replacement);
        return;
    }
    GMimeObject *old = object.get();
    if (parent && GMIME_IS_MULTIPART(parent.get())) {
        const int index = g_mime_multipart_index_of(GMIME_MULTIPART(parent.get()), old);
        if (index >= 0) {
            GMimeObject *removed = g_mime_multipart_replace(GMIME_MULTIPART(parent.get()), index, replacement);
            if (removed)
                g_object_unref(removed);
        }
    } else if (parent && GMIME_IS_MESSAGE(parent.get())) {
        g_mime_message_set_mime_part(GMIME_MESSAGE(parent.get()), replacement);
    }
    object = Ref<GMimeObject>::share(replacement);
}

GMimeObject *ContentPrivate::headerHolder(const QByteArray &name, bool forWriting)
{
    if (!isMessage)
        return object.get();
    if (isMimeHeader(name) || name.compare("MIME-Version", Qt::CaseInsensitive) == 0) {
        if (isMimeHeader(name)) {
            GMimeObject *body = forWriting ? ensureBodyObject() : bodyObject();
            if (body)
                return body;
        }
    }
    return object.get();
}

ContentPtr ContentPrivate::wrap(GMimeObject *object, GMimeObject *parent)
{
    // The view is built around the existing entity; the public constructors
    // would each make an empty one first, only to drop it again.
    auto d = std::make_unique<ContentPrivate>();
    d->object = Ref<GMimeObject>::share(object);
    d->parent = Ref<GMimeObject>::share(parent);
    if (GMIME_IS_MESSAGE(object))
        return ContentPtr(new Message(std::move(d)));
    return ContentPtr(new Content(std::move(d)));
}

Content::Content()
    : d(std::make_unique<ContentPrivate>())
{
    Glue::ensureInitialised();
    d->object = Ref<GMimeObject>::adopt(GMIME_OBJECT(g_mime_text_part_new()));
}

Content::Content(std::unique_ptr<ContentPrivate> dd)
    : d(std::move(dd))
{
    Glue::ensureInitialised();
}

Content::~Content() = default;

void Content::setContent(const QByteArray &raw)
{
    d->raw = raw;
}

void Content::parse()
{
    GMimeObject *part = Glue::parsePart(d->raw);
    if (!part) {
        qCWarning(MIMEFORM_LOG) << "unreadable MIME part of" << d->raw.size() << "bytes; kept as an empty text part";
        part = GMIME_OBJECT(g_mime_text_part_new());
    }
    d->replaceBodyObject(part);
    g_object_unref(part);
}

void Content::assemble()
{
    d->raw = Glue::writeObject(d->object.get(), false);
}

void Content::clear()
{
    GMimeObject *part = GMIME_OBJECT(g_mime_text_part_new());
    d->replaceBodyObject(part);
    g_object_unref(part);
    d->raw.clear();
}

QByteArray Content::encodedContent(bool useCrLf) const
{
    return Glue::writeObject(d->object.get(), useCrLf);
}

static qsizetype bodyOffset(const QByteArray &encoded)
{
    if (encoded.startsWith('\n'))
        return 1;
    const qsizetype end = encoded.indexOf("\n\n");
    return end < 0 ? -1 : end + 2;
}

QByteArray Content::head() const
{
    const QByteArray encoded = encodedContent(false);
    const qsizetype offset = bodyOffset(encoded);
    if (offset < 0)
        return encoded;
    return encoded.left(offset - 1);
}

static GMimeHeader *findHeader(GMimeObject *object, const QByteArray &name)
{
    if (!object)
        return nullptr;
    return g_mime_header_list_get_header(g_mime_object_get_header_list(object), name.constData());
}

bool Content::hasHeader(const QByteArray &name) const
{
    return findHeader(d->headerHolder(name, false), name) || findHeader(d->object.get(), name);
}

static QByteArray unfold(const char *raw)
{
    QByteArray value(raw ? raw : "");
    value.replace("\r\n", "\n");
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value.at(i);
        if (c == '\n') {
            continue;
        }
        out.append(c);
    }
    return out.trimmed();
}

QByteArray Content::rawHeader(const QByteArray &name) const
{
    GMimeHeader *header = findHeader(d->headerHolder(name, false), name);
    if (!header)
        header = findHeader(d->object.get(), name);
    return header ? unfold(g_mime_header_get_raw_value(header)) : QByteArray();
}

QString Content::headerAsString(const QByteArray &name) const
{
    GMimeHeader *header = findHeader(d->headerHolder(name, false), name);
    if (!header)
        header = findHeader(d->object.get(), name);
    if (!header)
        return {};
    return QString::fromUtf8(g_mime_header_get_value(header)).trimmed();
}

void Content::setHeader(const QByteArray &name, const QString &value)
{
    g_mime_object_set_header(d->headerHolder(name, true), name.constData(), value.toUtf8().constData(), "utf-8");
}

/**
 * A raw header value on one line: a fold (a line end before white space)
 * is unfolded, any other line end becomes a space, so a value taken from
 * outside cannot end its header and start others or the body.
 */
static QByteArray onOneLine(const QByteArray &value)
{
    if (!value.contains('\n') && !value.contains('\r'))
        return value;
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size();) {
        const char c = value.at(i);
        if (c != '\r' && c != '\n') {
            out += c;
            ++i;
            continue;
        }
        while (i < value.size() && (value.at(i) == '\r' || value.at(i) == '\n'))
            ++i;
        const bool fold = i < value.size() && (value.at(i) == ' ' || value.at(i) == '\t');
        if (!fold)
            out += ' ';
    }
    return out;
}

void Content::setRawHeader(const QByteArray &name, const QByteArray &rawValue)
{
    const QByteArray value = onOneLine(rawValue);
    GMimeObject *holder = d->headerHolder(name, true);
    // Setting through the object first lets GMime update what it derives
    // from the header (content type, addresses, ...).
    g_mime_object_set_header(holder, name.constData(), value.constData(), nullptr);
    GMimeHeader *header = findHeader(holder, name);
    if (header) {
        const QByteArray raw = ' ' + value.trimmed() + '\n';
        g_mime_header_set_raw_value(header, raw.constData());
    }
}

void Content::appendHeader(const QByteArray &name, const QString &value)
{
    g_mime_object_append_header(d->headerHolder(name, true), name.constData(), value.toUtf8().constData(), "utf-8");
}

bool Content::removeHeader(const QByteArray &name)
{
    bool removed = false;
    GMimeObject *holder = d->headerHolder(name, false);
    while (holder && g_mime_object_remove_header(holder, name.constData()))
        removed = true;
    if (holder != d->object.get()) {
        while (g_mime_object_remove_header(d->object.get(), name.constData()))
            removed = true;
    }
    return removed;
}

QList<QByteArray> Content::headerNames() const
{
    QList<QByteArray> names;
    auto collect = [&names](GMimeObject *object) {
        if (!object)
            return;
        GMimeHeaderList *list = g_mime_object_get_header_list(object);
        const int count = g_mime_header_list_get_count(list);
        for (int i = 0; i < count; ++i)
            names << QByteArray(g_mime_header_get_name(g_mime_header_list_get_header_at(list, i)));
    };
    collect(d->object.get());
    if (d->isMessage)
        collect(d->bodyObject());
    return names;
}

QByteArray Content::mimeTypeOfContent() const
{
    GMimeObject *body = d->bodyObject();
    if (!body)
        return QByteArrayLiteral("text/plain");
    GMimeContentType *type = g_mime_object_get_content_type(body);
    if (!type)
        return QByteArrayLiteral("text/plain");
    char *mime = g_mime_content_type_get_mime_type(type);
    QByteArray result = QByteArray(mime).toLower();
    g_free(mime);
    return result;
}

void Content::setMimeTypeOfContent(const QByteArray &mimeType)
{
    GMimeObject *body = d->ensureBodyObject();
    GMimeContentType *type = g_mime_content_type_parse(nullptr, mimeType.constData());
    if (!type)
        return;
    g_mime_object_set_content_type(body, type);
    g_object_unref(type);
}

QByteArray Content::contentTypeParameter(const QByteArray &name) const
{
    GMimeObject *body = d->bodyObject();
    return body ? QByteArray(g_mime_object_get_content_type_parameter(body, name.constData())) : QByteArray();
}

void Content::setContentTypeParameter(const QByteArray &name, const QString &value)
{
    g_mime_object_set_content_type_parameter(d->ensureBodyObject(), name.constData(), value.toUtf8().constData());
}

QByteArray Content::charset() const
{
    return contentTypeParameter("charset").toLower();
}

void Content::setCharset(const QByteArray &charset)
{
    setContentTypeParameter("charset", QString::fromLatin1(charset));
}

QByteArray Content::contentDisposition() const
{
    GMimeObject *body = d->bodyObject();
    const char *disposition = body ? g_mime_object_get_disposition(body) : nullptr;
    return QByteArray(disposition).toLower();
}

void Content::setContentDisposition(const QByteArray &disposition)
{
    g_mime_object_set_disposition(d->ensureBodyObject(), disposition.constData());
}

QString Content::fileName() const
{
    GMimeObject *body = d->bodyObject();
    if (body && GMIME_IS_PART(body))
        return QString::fromUtf8(g_mime_part_get_filename(GMIME_PART(body)));
    if (body) {
        const char *name = g_mime_object_get_content_disposition_parameter(body, "filename");
        if (!name)
            name = g_mime_object_get_content_type_parameter(body, "name");
        return QString::fromUtf8(name);
    }
    return {};
}

void Content::setFileName(const QString &name)
{
    GMimeObject *body = d->ensureBodyObject();
    if (GMIME_IS_PART(body)) {
        g_mime_part_set_filename(GMIME_PART(body), name.toUtf8().constData());
    } else {
        g_mime_object_set_content_disposition_parameter(body, "filename", name.toUtf8().constData());
    }
}

bool Content::isAttachment() const
{
    GMimeObject *body = d->bodyObject();
    if (!body || GMIME_IS_MULTIPART(body))
        return false;
    if (d->isMessage && !d->parent)
        return false;
    const QByteArray disposition = contentDisposition();
    if (disposition == "attachment")
        return true;
    if (disposition == "inline")
        return false;
    if (GMIME_IS_MESSAGE_PART(body))
        return true;
    return !fileName().isEmpty();
}

bool Content::isMultipart() const
{
    GMimeObject *body = d->bodyObject();
    return body && GMIME_IS_MULTIPART(body);
}

QByteArray Content::body() const
{
    if (!d->bodyObject())
        return {};
    const QByteArray encoded = encodedContent(false);
    const qsizetype offset = bodyOffset(encoded);
    return offset < 0 ? QByteArray() : encoded.mid(offset);
}

void Content::setBody(const QByteArray &body)
{
    GMimeObject *object = d->ensureBodyObject();
    if (GMIME_IS_PART(object)) {
        GMimePart *part = GMIME_PART(object);
        GMimeStream *stream = Glue::memoryStream(body);
        GMimeDataWrapper *wrapper = g_mime_data_wrapper_new_with_stream(stream, g_mime_part_get_content_encoding(part));
        g_mime_part_set_content(part, wrapper);
        g_object_unref(wrapper);
        g_object_unref(stream);
        return;
    }
    if (GMIME_IS_MULTIPART(object)) {
        // The new parts are read with the multipart's own header block, so
        // the boundary of its content type delimits them.
        char *headers = g_mime_object_get_headers(object, nullptr);
        QByteArray raw(headers ? headers : "");
        g_free(headers);
        raw += '\n';
        raw += body;
        GMimeObject *parsed = Glue::parsePart(raw);
        if (!parsed) {
            qCWarning(MIMEFORM_LOG) << "unreadable multipart body of" << body.size() << "bytes; parts left unchanged";
            return;
        }
        if (GMIME_IS_MULTIPART(parsed)) {
            GMimeMultipart *target = GMIME_MULTIPART(object);
            GMimeMultipart *source = GMIME_MULTIPART(parsed);
            g_mime_multipart_clear(target);
            for (int i = 0; i < g_mime_multipart_get_count(source); ++i)
                g_mime_multipart_add(target, g_mime_multipart_get_part(source, i));
            g_mime_multipart_set_prologue(target, g_mime_multipart_get_prologue(source));
            g_mime_multipart_set_epilogue(target, g_mime_multipart_get_epilogue(source));
        }
        g_object_unref(parsed);
        return;
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage *inner = Glue::parseMessage(body);
        if (inner) {
            g_mime_message_part_set_message(GMIME_MESSAGE_PART(object), inner);
            g_object_unref(inner);
        }
    }
}

QByteArray Content::decodedContent() const
{
    GMimeObject *object = d->bodyObject();
    if (!object)
        return {};
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        return Glue::writeObject(GMIME_OBJECT(inner), false);
    }
    if (!GMIME_IS_PART(object))
        return {};
    GMimeDataWrapper *wrapper = g_mime_part_get_content(GMIME_PART(object));
    if (!wrapper)
        return {};
    GMimeStream *stream = g_mime_stream_mem_new();
    g_mime_data_wrapper_write_to_stream(wrapper, stream);
    const QByteArray bytes = Glue::streamBytes(stream);
    g_object_unref(stream);
    return bytes;
}

QString Content::decodedText() const
{
    GMimeObject *object = d->bodyObject();
    if (object && GMIME_IS_TEXT_PART(object)) {
        char *text = g_mime_text_part_get_text(GMIME_TEXT_PART(object));
        if (text) {
            const QString result = QString::fromUtf8(text);
            g_free(text);
            return result;
        }
    }
    return QString::fromUtf8(decodedContent());
}

void Content::setDecodedContent(const QByteArray &data)
{
    GMimeObject *object = d->ensureBodyObject();
    if (!GMIME_IS_PART(object)) {
        qCWarning(MIMEFORM_LOG) << "cannot set content on a" << mimeTypeOfContent() << "entity";
        return;
    }
    GMimeStream *stream = Glue::memoryStream(data);
    GMimeDataWrapper *wrapper = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
    g_mime_part_set_content(GMIME_PART(object), wrapper);
    g_object_unref(wrapper);
    g_object_unref(stream);
}

void Content::setDecodedText(const QString &text)
{
    setDecodedContent(text.toUtf8());
    setCharset("utf-8");
    if (transferEncoding() == TransferEncoding::Default || transferEncoding() == TransferEncoding::SevenBit) {
        // Non-ASCII text needs an encoding that survives 7-bit transport.
        const QByteArray utf8 = text.toUtf8();
        const bool ascii = std::all_of(utf8.begin(), utf8.end(), [](char c) { return (uchar(c) < 0x80); });
        if (!ascii)
            changeEncoding(TransferEncoding::QuotedPrintable);
    }
}

TransferEncoding Content::transferEncoding() const
{
    GMimeObject *object = d->bodyObject();
    if (!object || !GMIME_IS_PART(object))
        return TransferEncoding::Default;
    return TransferEncoding(Glue::fromGMime(g_mime_part_get_content_encoding(GMIME_PART(object))));
}

void Content::changeEncoding(TransferEncoding encoding)
{
    GMimeObject *object = d->ensureBodyObject();
    if (!GMIME_IS_PART(object))
        return;
    g_mime_part_set_content_encoding(GMIME_PART(object), Glue::toGMime(int(encoding)));
}

QList<ContentPtr> Content::contents() const
{
    QList<ContentPtr> list;
    GMimeObject *object = d->bodyObject();
    if (!object)
        return list;
    if (GMIME_IS_MULTIPART(object)) {
        GMimeMultipart *multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            list << ContentPrivate::wrap(g_mime_multipart_get_part(multipart, i), object);
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage *inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (inner)
            list << ContentPrivate::wrap(GMIME_OBJECT(inner), object);
    }
    return list;
}

QList<ContentPtr> Content::attachments() const
{
    QList<ContentPtr> result;
    if (!isMultipart())
        return result;
    const QList<ContentPtr> parts = contents();
    for (const ContentPtr &part : parts) {
        if (part->isMultipart())
            result += part->attachments();
        else if (part->isAttachment())
            result << part;
    }
    return result;
}

void Content::appendContent(const ContentPtr &part)
{
    if (!part)
        return;
    Ref<GMimeObject> partObject = part->d->object;
    if (part->d->isMessage) {
        // A whole message goes in as a message/rfc822 part.
        partObject = Ref<GMimeObject>::adopt(GMIME_OBJECT(g_mime_message_part_new_with_message("rfc822", part->d->message())));
    }
    GMimeObject *body = d->bodyObject();
    if (!body || !GMIME_IS_MULTIPART(body)) {
        Ref<GMimeObject> keep = Ref<GMimeObject>::share(body);
        GMimeMultipart *multipart = g_mime_multipart_new_with_subtype("mixed");
        d->replaceBodyObject(GMIME_OBJECT(multipart));
        if (keep)
            g_mime_multipart_add(multipart, keep.get());
        g_object_unref(multipart);
        body = d->bodyObject();
    }
    g_mime_multipart_add(GMIME_MULTIPART(body), partObject.get());
    if (!part->d->isMessage)
        part->d->parent = Ref<GMimeObject>::share(body);
}

bool Content::removeContent(const ContentPtr &part)
{
    GMimeObject *body = d->bodyObject();
    if (!part || !body || !GMIME_IS_MULTIPART(body))
        return false;
    const bool removed = g_mime_multipart_remove(GMIME_MULTIPART(body), part->d->object.get());
    if (removed)
        part->d->parent = Ref<GMimeObject>();
    return removed;
}

} // namespace Mimeform
