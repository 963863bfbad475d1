#pragma once

#include "mervoindexdata.h"

#include <QStringView>
#include <QtEndian>

#include <array>
#include <atomic>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define OLDINDEX_ARENA_POISON 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OLDINDEX_ARENA_POISON 1
#endif
#endif
#ifdef OLDINDEX_ARENA_POISON
#include <sanitizer/asan_interface.h>
#endif

// The number of bits set; without the processor's instruction for it the
// library call would cost more than these few operations.
constexpr int bitCount(quint32 v)
{
#ifdef __POPCNT__
    return std::popcount(v);
#else
    v = v - ((v >> 1) & 0x55555555u);
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    return int((((v + (v >> 4)) & 0x0f0f0f0fu) * 0x01010101u) >> 24);
#endif
}
static_assert(bitCount(0) == 0 && bitCount(0x80000001u) == 2 && bitCount(0xffffffffu) == 32 && bitCount(0x0007fffeu) == 18);

// Records read together are carved out of shared blocks: one allocation for
// thousands of records instead of one each. A block is freed when the last
// record in it is gone; records may outlive the reader that made them, and
// may be let go of on any thread.
class RecordArena
{
public:
    RecordArena() = default;
    RecordArena(const RecordArena &) = delete;
    RecordArena &operator=(const RecordArena &) = delete;
    ~RecordArena()
    {
        release();
    }

    // Room for size bytes (a multiple of 8) in the block being filled, and
    // through offset its distance from the block's start (never 0); nullptr
    // for a size too large to share a block.
    void *allocate(size_t size, quint32 *offset)
    {
        if (size > BlockSize / 8) {
            return nullptr;
        }
        if (!m_block || m_block->used + size > BlockSize) {
            release();
            m_block = static_cast<Block *>(std::malloc(BlockSize));
            if (!m_block) {
                throw std::bad_alloc();
            }
            new (m_block) Block;
#ifdef OLDINDEX_ARENA_POISON
            // What no record has yet is out of bounds for the sanitizer.
            ASAN_POISON_MEMORY_REGION(reinterpret_cast<char *>(m_block) + sizeof(Block), BlockSize - sizeof(Block));
#endif
        }
        *offset = m_block->used;
#ifdef OLDINDEX_ARENA_POISON
        ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<char *>(m_block) + *offset, size);
#endif
        m_block->used += quint32(size);
        m_block->refs.fetch_add(1, std::memory_order_relaxed);
        return reinterpret_cast<char *>(m_block) + *offset;
    }

    // Lets go of the block being filled; it lives on while records are in it.
    void release()
    {
        if (m_block) {
            unref(m_block);
            m_block = nullptr;
        }
    }

    // For the memory of a record made by allocate(), at that offset.
    static void free(void *memory, quint32 offset)
    {
        unref(reinterpret_cast<Block *>(static_cast<char *>(memory) - offset));
    }

private:
    // Below the size from which malloc maps memory of its own: blocks come
    // from the heap, and the blocks of a reading that is gone serve the next.
    static constexpr size_t BlockSize = 64 * 1024 - 64;

    struct Block {
        std::atomic<quint32> refs{1}; // the arena filling it, and each record
        quint32 used = sizeof(Block);
    };
    static_assert(sizeof(Block) % 8 == 0, "records in a block stay aligned");

    static void unref(Block *block)
    {
        if (block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
#ifdef OLDINDEX_ARENA_POISON
            ASAN_UNPOISON_MEMORY_REGION(reinterpret_cast<char *>(block) + sizeof(Block), BlockSize - sizeof(Block));
#endif
            block->~Block();
            std::free(block);
        }
    }

    Block *m_block = nullptr;
};

// The parts of one record, packed in a single allocation: this header, the
// numbers of the types present (in type order), the end of each present
// text in code units, then the code units of all texts. Parts that are 0
// or empty are not stored. A large index holds a million of these, so they
// are kept as small as the data allows.
class alignas(8) MervoIndexDataPrivate
{
public:
    quint32 numberMask = 0;
    quint32 textMask = 0;
    quint16 numberCount = 0;
    quint16 textCount = 0;
    Strova::MessageStatus status;
    bool partsBuilt = false;
    // Where the record lies in its arena block; 0 for one of its own.
    quint32 arenaOffset = 0;

    // Parts on their way into a record: numbers by type, texts as code units
    // either still big-endian in the parts buffer or already in host order.
    // Of a big-endian text only the units before its first zero unit are
    // converted; the zero and the units after it are kept as they lie.
    struct Staging {
        std::array<quint64, MervoIndexData::PartCount> numbers;
        struct Text {
            const uchar *bigEndian;
            const char16_t *host;
            quint32 units;
            quint32 converted;
        };
        std::array<Text, MervoIndexData::PartCount> texts;
        quint32 numberMask = 0;
        quint32 textMask = 0;

        void setNumber(int type, quint64 value)
        {
            numbers[type] = value;
            if (value) {
                numberMask |= 1u << type;
            } else {
                numberMask &= ~(1u << type);
            }
        }
        void setText(int type, const uchar *bigEndian, const char16_t *host, quint32 units, quint32 converted = 0)
        {
            texts[type] = {bigEndian, host, units, converted};
            if (units) {
                textMask |= 1u << type;
            } else {
                textMask &= ~(1u << type);
            }
        }
    };

    static MervoIndexDataPrivate *create()
    {
        return create(Staging());
    }

    // In a block of arena when one is given, else in an allocation of its own.
    static MervoIndexDataPrivate *create(const Staging &staging, RecordArena *arena = nullptr)
    {
        const int numbers = bitCount(staging.numberMask);
        const int texts = bitCount(staging.textMask);
        size_t units = 0;
        for (quint32 mask = staging.textMask; mask; mask &= mask - 1) {
            units += staging.texts[std::countr_zero(mask)].units;
        }
        const size_t size = sizeof(MervoIndexDataPrivate) + size_t(numbers) * sizeof(quint64) + size_t(texts) * sizeof(quint32) + units * sizeof(char16_t);
        quint32 arenaOffset = 0;
        void *memory = arena ? arena->allocate((size + 7) & ~size_t(7), &arenaOffset) : nullptr;
        if (!memory) {
            memory = std::malloc(size);
            if (!memory) {
                throw std::bad_alloc();
            }
        }
        auto *d = new (memory) MervoIndexDataPrivate;
        d->arenaOffset = arenaOffset;
        d->numberMask = staging.numberMask;
        d->textMask = staging.textMask;
        d->numberCount = quint16(numbers);
        d->textCount = quint16(texts);

        quint64 *numberOut = d->numbers();
        for (quint32 mask = staging.numberMask; mask; mask &= mask - 1) {
            *numberOut++ = staging.numbers[std::countr_zero(mask)];
        }
        quint32 *endOut = d->textEnds();
        char16_t *unitOut = d->units();
        quint32 end = 0;
        for (quint32 mask = staging.textMask; mask; mask &= mask - 1) {
            const Staging::Text &text = staging.texts[std::countr_zero(mask)];
            if (text.bigEndian) {
                fromBigEndian(text.bigEndian, text.converted, unitOut);
                std::memcpy(unitOut + text.converted, text.bigEndian + 2 * size_t(text.converted), 2 * size_t(text.units - text.converted));
            } else {
                std::copy(text.host, text.host + text.units, unitOut);
            }
            unitOut += text.units;
            end += text.units;
            *endOut++ = end;
        }
        return d;
    }

    // Code units from big-endian bytes, four at a time.
    static void fromBigEndian(const uchar *from, quint32 units, char16_t *to)
    {
#if Q_BYTE_ORDER == Q_BIG_ENDIAN
        std::memcpy(to, from, 2 * size_t(units));
        return;
#endif
        constexpr quint64 LowBytes = 0x00ff00ff00ff00ffull;
        quint32 i = 0;
        for (; units - i >= 4; i += 4) {
            quint64 v;
            std::memcpy(&v, from + 2 * i, sizeof v);
            v = (v & LowBytes) << 8 | (v >> 8 & LowBytes);
            std::memcpy(to + i, &v, sizeof v);
        }
        for (; i < units; ++i) {
            to[i] = char16_t(from[2 * i] << 8 | from[2 * i + 1]);
        }
    }

    // Made by create(), with malloc or in an arena block.
    static void operator delete(MervoIndexDataPrivate *d, std::destroying_delete_t)
    {
        const quint32 offset = d->arenaOffset;
        d->~MervoIndexDataPrivate();
        if (offset) {
            RecordArena::free(d, offset);
        } else {
            std::free(d);
        }
    }

    // Puts the parts of this record into staging, as the start for more.
    void stage(Staging *staging) const
    {
        staging->numberMask = 0;
        staging->textMask = 0;
        for (quint32 mask = numberMask; mask; mask &= mask - 1) {
            const int type = std::countr_zero(mask);
            staging->setNumber(type, number(type));
        }
        for (quint32 mask = textMask; mask; mask &= mask - 1) {
            const int type = std::countr_zero(mask);
            const QStringView view = text(type);
            staging->setText(type, nullptr, view.utf16(), quint32(view.size()));
        }
    }

    quint64 number(int type) const
    {
        const quint32 bit = 1u << type;
        if (!(numberMask & bit)) {
            return 0;
        }
        return numbers()[bitCount(numberMask & (bit - 1))];
    }

    QStringView text(int type) const
    {
        const quint32 bit = 1u << type;
        if (!(textMask & bit)) {
            return QStringView();
        }
        const int index = bitCount(textMask & (bit - 1));
        const quint32 begin = index ? textEnds()[index - 1] : 0;
        return QStringView(units() + begin, qsizetype(textEnds()[index] - begin));
    }

private:
    MervoIndexDataPrivate() = default;

    quint64 *numbers()
    {
        return reinterpret_cast<quint64 *>(this + 1);
    }
    const quint64 *numbers() const
    {
        return reinterpret_cast<const quint64 *>(this + 1);
    }
    quint32 *textEnds()
    {
        return reinterpret_cast<quint32 *>(numbers() + numberCount);
    }
    const quint32 *textEnds() const
    {
        return reinterpret_cast<const quint32 *>(numbers() + numberCount);
    }
    char16_t *units()
    {
        return reinterpret_cast<char16_t *>(textEnds() + textCount);
    }
    const char16_t *units() const
    {
        return reinterpret_cast<const char16_t *>(textEnds() + textCount);
    }
};

static_assert(sizeof(MervoIndexDataPrivate) % alignof(quint64) == 0, "numbers follow the header aligned");
