// Feeds arbitrary bytes to the vCard reader and to the binary stream reader.
// Writing what was read and reading it again must be stable, and the binary
// form must round-trip exactly.
#include "cardfilevcardconverter.h"

#include <QDataStream>
#include <QIODevice>
#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("org.vesk.pim.cardfile.warning=false"));
        return true;
    }();
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const Cardfile::Addressee::List list = Cardfile::VCardConverter::parseVCards(bytes);
    for (const Cardfile::Addressee &a : list) {
        const QByteArray first = Cardfile::VCardConverter::createVCard(a);
        const Cardfile::Addressee back = Cardfile::VCardConverter::parseVCard(first);
        const QByteArray second = Cardfile::VCardConverter::createVCard(back);
        if (Cardfile::VCardConverter::createVCard(Cardfile::VCardConverter::parseVCard(second)) != second)
            std::abort();

        QByteArray stream;
        {
            QDataStream out(&stream, QIODevice::WriteOnly);
            out << back;
        }
        QDataStream in(stream);
        Cardfile::Addressee fromStream;
        in >> fromStream;
        if (in.status() != QDataStream::Ok || !(fromStream == back))
            std::abort();
    }
    QDataStream in(bytes);
    Cardfile::Addressee fromBytes;
    in >> fromBytes;
    return 0;
}
