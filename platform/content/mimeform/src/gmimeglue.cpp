#include "gmimeglue_p.h"

#include "mimeformcontent.h"

#include <mutex>

namespace Mimeform::Glue {

void ensureInitialised()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

GMimeStream *memoryStream(const QByteArray &data)
{
    return g_mime_stream_mem_new_with_buffer(data.constData(), size_t(data.size()));
}

QByteArray streamBytes(GMimeStream *stream)
{
    GByteArray *array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    if (!array)
        return {};
    return QByteArray(reinterpret_cast<const char *>(array->data), qsizetype(array->len));
}

QByteArray writeObject(GMimeObject *object, bool crlf)
{
    if (!object)
        return {};
    GMimeFormatOptions *options = g_mime_format_options_new();
    g_mime_format_options_set_newline_format(options, crlf ? GMIME_NEWLINE_FORMAT_DOS : GMIME_NEWLINE_FORMAT_UNIX);
    GMimeStream *stream = g_mime_stream_mem_new();
    g_mime_object_write_to_stream(object, options, stream);
    const QByteArray bytes = streamBytes(stream);
    g_object_unref(stream);
    g_mime_format_options_free(options);
    return bytes;
}

GMimeContentEncoding toGMime(int encoding)
{
    switch (TransferEncoding(encoding)) {
    case TransferEncoding::Default: return GMIME_CONTENT_ENCODING_DEFAULT;
    case TransferEncoding::SevenBit: return GMIME_CONTENT_ENCODING_7BIT;
    case TransferEncoding::EightBit: return GMIME_CONTENT_ENCODING_8BIT;
    case TransferEncoding::Binary: return GMIME_CONTENT_ENCODING_BINARY;
    case TransferEncoding::Base64: return GMIME_CONTENT_ENCODING_BASE64;
    case TransferEncoding::QuotedPrintable: return GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE;
    case TransferEncoding::UUEncode: return GMIME_CONTENT_ENCODING_UUENCODE;
    }
    return GMIME_CONTENT_ENCODING_DEFAULT;
}

int fromGMime(GMimeContentEncoding encoding)
{
    switch (encoding) {
    case GMIME_CONTENT_ENCODING_DEFAULT: return int(TransferEncoding::Default);
    case GMIME_CONTENT_ENCODING_7BIT: return int(TransferEncoding::SevenBit);
    case GMIME_CONTENT_ENCODING_8BIT: return int(TransferEncoding::EightBit);
    case GMIME_CONTENT_ENCODING_BINARY: return int(TransferEncoding::Binary);
    case GMIME_CONTENT_ENCODING_BASE64: return int(TransferEncoding::Base64);
    case GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE: return int(TransferEncoding::QuotedPrintable);
    case GMIME_CONTENT_ENCODING_UUENCODE: return int(TransferEncoding::UUEncode);
    }
    return int(TransferEncoding::Default);
}

} // namespace Mimeform::Glue
