/*
 * Builds a small message with non-ASCII headers through the public headers, writes it with CRLF,
 * reads it back and reports by exit code whether the subject survived.
 */
#include <mimeformmessage.h>

#include <cstdio>

int main()
{
    Mimeform::Message message;
    message.setSubject(QStringLiteral("Grüße"));
    message.setFrom(Mimeform::Mailbox("a@example.test", QStringLiteral("Jürgen")));
    message.setDecodedText(QStringLiteral("hello\n"));
    message.assemble();
    Mimeform::Message back;
    back.setContent(message.encodedContent(true));
    back.parse();
    // Calls the static mimeType as well, so that it has to link.
    const bool ok = back.subject() == message.subject() && Mimeform::Message::mimeType() == QLatin1String("message/rfc822");
    std::puts(ok ? "ok" : "mismatch");
    return ok ? 0 : 1;
}
