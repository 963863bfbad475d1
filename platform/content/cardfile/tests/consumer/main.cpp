/*
 * Exits with 0 and prints "ok" when a contact written as a vCard and parsed again equals itself
 * and the MIME type matches, else 1.
 */
#include <cardfilevcardconverter.h>

#include <cstdio>

int main()
{
    Cardfile::Addressee contact;
    contact.setFormattedName(QStringLiteral("Ann Lee"));
    contact.insertEmail(QStringLiteral("ann@example.test"), true);
    const Cardfile::Addressee back = Cardfile::VCardConverter::parseVCard(Cardfile::VCardConverter::createVCard(contact));
    const bool ok = back == contact && Cardfile::Addressee::mimeType() == QLatin1String("text/directory");
    std::puts(ok ? "ok" : "mismatch");
    return ok ? 0 : 1;
}
