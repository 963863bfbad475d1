/*
 * Turns byte arrays into GMime objects and back, and maps transfer encodings between this
 * library's enum and GMime's. Both parse functions run through parseWith, which keeps a
 * FaultCollector on its stack while the parser works; the warning callback finds that collector
 * through a thread-local pointer, and the faults it gathered are logged as one line once the
 * object is built. Writing goes the other way, through a memory stream whose bytes are copied out
 * before the stream is released. Objects returned by the parse functions carry a reference that
 * the caller must release or adopt.
 */
#include "gmimeglue_p.h"

#include "mimeformcontent.h"
#include "mimeformlogging.h"

#include <mutex>

namespace Mimeform::Glue {

namespace {

/**
 * Collects the faults the parser reports while it is alive on this thread.
 * GMime copies parser options into what it builds and may call the warning
 * function later, so the function finds its collector through the thread
 * and does nothing when there is none.
 */
class FaultCollector
{
public:
    // Collectors nest like a stack: the new one becomes current and the destructor puts the one
    // before it back. This holds only if they die in reverse order on the thread that made them,
    // as local variables do, which is also why copying is ruled out.
    FaultCollector()
        : m_previous(s_current)
    {
        s_current = this;
    }
    ~FaultCollector() { s_current = m_previous; }
    FaultCollector(const FaultCollector &) = delete;
    FaultCollector &operator=(const FaultCollector &) = delete;

    /** Parser options like the defaults, with the warning function set; made once. */
    static GMimeParserOptions *options()
    {
        // One set of options serves all threads, so the callback is registered with a null user
        // pointer and has to look up the collector of its own thread. The set is kept for the life
        // of the process.
        static GMimeParserOptions *const shared = [] {
            GMimeParserOptions *o = g_mime_parser_options_clone(g_mime_parser_options_get_default());
            g_mime_parser_options_set_warning_callback(o, &FaultCollector::onWarning, nullptr);
            return o;
        }();
        return shared;
    }

    void logIfAny(qsizetype size) const
    {
        if (m_faults.isEmpty())
            return;
        // For the 13 bytes "Subject: only" the text reads: malformed MIME data of 13 bytes
        // (truncated message); kept what could be read.
        qCWarning(MIMEFORM_LOG).noquote() << QStringLiteral("malformed MIME data of %1 bytes (%2); kept what could be read")
                                                 .arg(size)
                                                 .arg(QString::fromLatin1(m_faults.join(", ")));
    }

private:
    // Gives a string literal, so the pointer stays valid, or null for a code that onWarning leaves
    // out.
    static const char *faultName(GMimeParserWarning code)
    {
        switch (code) {
        case GMIME_WARN_INVALID_CONTENT_TYPE: return "invalid content type";
        case GMIME_WARN_MALFORMED_MULTIPART: return "multipart without parts";
        case GMIME_WARN_TRUNCATED_MESSAGE: return "truncated message";
        case GMIME_WARN_MALFORMED_MESSAGE: return "malformed message";
        case GMIME_WARN_INVALID_ADDRESS_LIST: return "invalid address list";
        case GMIME_CRIT_INVALID_HEADER_NAME: return "invalid header name";
        case GMIME_CRIT_CONFLICTING_HEADER: return "conflicting headers";
        case GMIME_CRIT_CONFLICTING_PARAMETER: return "conflicting parameters";
        case GMIME_CRIT_MULTIPART_WITHOUT_BOUNDARY: return "multipart without boundary";
        case GMIME_CRIT_NESTING_OVERFLOW: return "nesting too deep";
        case GMIME_WARN_PART_WITHOUT_CONTENT: return "part without content";
        case GMIME_CRIT_PART_WITHOUT_HEADERS_OR_CONTENT: return "part without headers or content";
        default:
            // Repeated headers or parameters, raw 8-bit header text and
            // sloppy encoded words are read as meant: nothing to report.
            return nullptr;
        }
    }

    static void onWarning(gint64, GMimeParserWarning code, const gchar *, gpointer)
    {
        FaultCollector *collector = s_current;
        const char *name = faultName(code);
        if (!collector || !name)
            return;
        const QByteArray fault(name);
        // A fault is listed once, at its first report: three unreadable address headers in one
        // message still give a single "invalid address list".
        if (!collector->m_faults.contains(fault))
            collector->m_faults << fault;
    }

    // Per thread, so that parsers running at the same time do not write into each other's lists.
    static thread_local FaultCollector *s_current;
    FaultCollector *m_previous;
    QByteArrayList m_faults;
};

thread_local FaultCollector *FaultCollector::s_current = nullptr;

// Runs the given construct function on a parser over the data and passes its result, a new
// reference or null, on to the caller.
template<typename Construct>
auto parseWith(const QByteArray &data, Construct construct)
{
    ensureInitialised();
    // Has to exist before construct is called, since faults reported without a current collector
    // are dropped.
    FaultCollector faults;
    GMimeStream *stream = memoryStream(data);
    GMimeParser *parser = g_mime_parser_new_with_stream(stream);
    auto *result = construct(parser, FaultCollector::options());
    // The built object holds its own references to what it needs, so the parser and the stream can
    // be let go here.
    g_object_unref(parser);
    g_object_unref(stream);
    // A null result is not logged here; Message::parse has its own warning for unreadable data.
    if (result)
        faults.logIfAny(data.size());
    return result;
}

} // namespace

GMimeMessage *parseMessage(const QByteArray &data)
{
    return parseWith(data, [](GMimeParser *parser, GMimeParserOptions *options) {
        // Message format means the data starts with the headers, with no mbox separator line
        // before them.
        g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
        return g_mime_parser_construct_message(parser, options);
    });
}

GMimeObject *parsePart(const QByteArray &data)
{
    return parseWith(data, [](GMimeParser *parser, GMimeParserOptions *options) {
        return g_mime_parser_construct_part(parser, options);
    });
}

void ensureInitialised()
{
    // Threads that arrive during the first call wait in call_once until GMime is ready.
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

GMimeStream *memoryStream(const QByteArray &data)
{
    // The size is passed along, so zero bytes inside the data are kept.
    return g_mime_stream_mem_new_with_buffer(data.constData(), size_t(data.size()));
}

QByteArray streamBytes(GMimeStream *stream)
{
    GByteArray *array = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(stream));
    if (!array)
        return {};
    // The array belongs to the stream; the deep copy lets the bytes outlive it.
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
    // Reached by an integer outside the enum, as the switch has no default branch.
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
    // An encoding that is not listed above reads as Default.
    return int(TransferEncoding::Default);
}

} // namespace Mimeform::Glue
