#pragma once

#include "cardfileaddressee.h"

#include <QByteArray>

namespace Cardfile {

/**
 * vCard 4.0 text (RFC 6350): UTF-8, lines folded at 75 octets, CRLF line
 * ends, values escaped, PHOTO as a base64 data: URI. Reading also accepts
 * vCard 3.0 and 2.1 forms (ENCODING=b photos, TYPE=pref) and LF line ends.
 */
class STROVA_CARDFILE_EXPORT VCardConverter
{
public:
    static QByteArray createVCard(const Addressee &addressee);
    static QByteArray createVCards(const Addressee::List &addressees);
    /** The first card of @p data; an empty addressee when there is none. */
    static Addressee parseVCard(const QByteArray &data);
    /** Every card of @p data; damaged cards give what could be read, and a warning is logged. */
    static Addressee::List parseVCards(const QByteArray &data);
};

} // namespace Cardfile
