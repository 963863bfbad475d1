// Feeds arbitrary text to the iCalendar reader, writes every incidence it
// read and reads that again. Nothing may crash; what was written must read.
#include "almanacicalformat.h"

#include <QLoggingCategory>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("org.vesk.pim.almanac.warning=false"));
        return true;
    }();
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    Almanac::ICalFormat format;
    const Almanac::Incidence::List list = format.fromICalAll(QString::fromUtf8(bytes));
    for (const Almanac::Incidence::Ptr &incidence : list) {
        const QString text = format.toICal(incidence);
        const Almanac::Incidence::Ptr again = format.fromICal(text);
        if (!again)
            std::abort();
        format.toICal(again);
    }
    return 0;
}
