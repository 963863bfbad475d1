// Reads arbitrary bytes as a legacy mail index: whatever the header, record
// lengths or parts say, reading must not crash nor touch a byte outside its
// buffers, and every record it lists must answer its queries.
#include <mervoindexreader.h>

#include <QLoggingCategory>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

namespace
{
// One in-memory file for the whole run, rewritten for each input; the reader
// opens it by path like any index file.
int indexFile()
{
    static const int fd = [] {
        const int fd = ::memfd_create("oldindex-fuzz", 0);
        if (fd < 0) {
            std::perror("memfd_create");
            std::abort();
        }
        return fd;
    }();
    return fd;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool quiet = [] {
        QLoggingCategory::setFilterRules(QStringLiteral("org.vesk.pim.mixedmaildirresource.warning=false\n"
                                                        "default.warning=false"));
        return true;
    }();
    (void)quiet;

    const int fd = indexFile();
    if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, data, size, 0) != ssize_t(size)) {
        std::abort();
    }
    MervoIndexReader reader(QStringLiteral("/proc/self/fd/%1").arg(fd));
    if (reader.error()) {
        std::abort();
    }
    if (!reader.readIndex()) {
        return 0;
    }
    for (const QSharedPointer<MervoIndexData> &record : reader.messages()) {
        (void)record->tagList();
        (void)record->uid();
        (void)record->isEmpty();
        if (record->status().isDeleted()) {
            std::abort(); // deleted records are never listed
        }
        if (!record->fileName().isEmpty() && !reader.dataByFileName(record->fileName())) {
            std::abort();
        }
        if (record->offset() && !reader.dataByOffset(record->offset())) {
            std::abort();
        }
        for (int type = 0; type < MervoIndexData::PartCount; ++type) {
            (void)record->stringPart(type);
            (void)record->numberPart(type);
        }
    }
    return 0;
}
