/*
 * Keeps one process-wide parse buffer that grows to the requested length, within an optional
 * limit. The limit stops growth only: a length that already fits succeeds whatever the limit is.
 */
#include "partbuffer_p.h"

#include <cstdlib>

namespace
{
qint64 growLimit = -1;
}

PartBuffer &partBuffer()
{
    // Never destroyed: readers may still run while the process exits.
    static PartBuffer *const buffer = new PartBuffer;
    return *buffer;
}

bool growPartBuffer(qint64 length)
{
    PartBuffer &buffer = partBuffer();
    if (buffer.size >= length) {
        return true;
    }
    if (growLimit >= 0 && length > growLimit) {
        return false;
    }
    void *grown = std::realloc(buffer.data, size_t(length));
    // A failed realloc leaves the old block valid, so data and size still match and smaller blocks
    // can be parsed.
    if (!grown) {
        return false;
    }
    buffer.data = static_cast<char *>(grown);
    buffer.size = length;
    return true;
}

qint64 oldIndexPartBufferSize()
{
    return partBuffer().size;
}

void oldIndexSetPartBufferLimit(qint64 limit)
{
    growLimit = limit;
}
