#pragma once

#include "oldindex_export.h"

#include <QtGlobal>

// The one buffer every reader of the process parses parts blocks in. It grows
// to the largest block seen and is never freed.
struct PartBuffer {
    char *data = nullptr;
    qint64 size = 0;
    qint64 position = 0;
};

PartBuffer &partBuffer();
// Grows the buffer to at least length bytes; false when it cannot grow.
bool growPartBuffer(qint64 length);

// For tests: the buffer's current size, and a limit above which it refuses
// to grow (below 0: no limit).
OLDINDEX_EXPORT qint64 oldIndexPartBufferSize();
OLDINDEX_EXPORT void oldIndexSetPartBufferLimit(qint64 limit);
