// Feeds arbitrary bytes to the message reader and walks everything it read:
// headers, address lists, every part; then re-encodes and writes the message
// with both line ends. Nothing may crash.
#include "mimeformmessage.h"

#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

// Recursion carries the depth down, so a message that nests parts inside parts cannot grow the
// call stack without bound.
static void walk(const Mimeform::ContentPtr &content, int depth)
{
    // Top-level parts enter with depth 0, so 21 levels are read and anything below them is
    // skipped.
    if (depth > 20)
        return;
    content->mimeTypeOfContent();
    content->charset();
    content->fileName();
    content->isAttachment();
    content->decodedContent();
    content->decodedText();
    content->headerNames();
    content->rawHeader("Content-Type");
    for (const Mimeform::ContentPtr &part : content->contents())
        walk(part, depth + 1);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("org.vesk.pim.mimeform.warning=false"));
        return true;
    }();
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    // Only input without a CR has to come back unchanged: a CRLF already in the input could return
    // as a bare LF and differ without any error.
    if (!bytes.contains('\r') && Mimeform::crlfToLf(Mimeform::lfToCrlf(bytes)) != bytes)
        std::abort();

    Mimeform::MessagePtr message(new Mimeform::Message);
    message->setContent(bytes);
    message->parse();
    message->subject();
    message->from();
    message->to();
    message->cc();
    message->replyTo();
    message->date();
    message->messageID();
    message->references();
    message->body();
    message->head();
    message->attachments();
    message->mainBodyPart();
    for (const Mimeform::ContentPtr &part : message->contents()) {
        walk(part, 0);
        part->changeEncoding(Mimeform::TransferEncoding::Base64);
    }
    // A message with no child parts gave the loop above nothing to re-encode, so its own body is
    // switched to Base64 instead.
    if (message->contents().isEmpty())
        message->changeEncoding(Mimeform::TransferEncoding::Base64);
    message->assemble();
    const QByteArray crlf = message->encodedContent(true);
    Mimeform::Message again;
    // The second pass parses the message's own CRLF output after turning it back to LF, then
    // writes it with the other line end.
    again.setContent(Mimeform::crlfToLf(crlf));
    again.parse();
    again.encodedContent(false);
    return 0;
}
