#include "cardfilevcardconverter.h"

namespace Cardfile {

QByteArray VCardConverter::createVCard(const Addressee &addressee)
{
    return createVCards({addressee});
}

QByteArray VCardConverter::createVCards(const Addressee::List &)
{
    return {};
}

Addressee VCardConverter::parseVCard(const QByteArray &data)
{
    const Addressee::List list = parseVCards(data);
    return list.isEmpty() ? Addressee() : list.first();
}

Addressee::List VCardConverter::parseVCards(const QByteArray &)
{
    return {};
}

} // namespace Cardfile
