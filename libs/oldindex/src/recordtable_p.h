#pragma once

#include <QtGlobal>

#include <vector>

// A lookup table from a key of the records to their position in the
// reader's list, by open addressing. While the list is read, the hash of
// each record's key is noted (add(), with the record still in the cache);
// once the list is complete the table is built from those hashes, sized
// once, and never grows. Each slot holds the position and the upper half of
// the key's hash, so that a probe rarely has to look at a record to tell
// keys apart; no key is copied. Positions fit in 32 bits: an index with 2^32
// records would be far larger than any real one (and at least 16 GB).
class RecordTable
{
public:
    void clear()
    {
        m_hashes.clear();
        m_hashes.shrink_to_fit();
        m_slots.clear();
        m_slots.shrink_to_fit();
        m_mask = 0;
        m_keyed = 0;
    }

    // Room for the hashes of count records.
    void reserve(size_t count)
    {
        m_hashes.reserve(count);
    }

    // Notes the hash of the key of the next record in the list; hasKey is
    // false for a record without one (an empty text, the number 0).
    void add(bool hasKey, size_t hash)
    {
        m_hashes.push_back(hasKey ? (hash ? hash : 1) : 0);
        m_keyed += hasKey;
    }

    // sameKey(i, j): records i and j have the same key. Of several records
    // with the same key the last one is kept.
    template<typename SameKey>
    void build(SameKey sameKey)
    {
        std::vector<size_t> hashes;
        hashes.swap(m_hashes);
        const size_t keyed = m_keyed;
        m_keyed = 0;
        m_slots.clear();
        if (keyed == 0) {
            m_slots.shrink_to_fit();
            return;
        }
        size_t size = 8;
        while (size < keyed * 2) {
            size <<= 1;
        }
        m_slots.assign(size, 0);
        m_mask = size - 1;
        // The slots lie anywhere in the table: each is fetched from memory
        // a few records ahead of its use.
        constexpr size_t Ahead = 16;
        const size_t count = hashes.size();
        for (size_t i = 0; i < count; ++i) {
            if (i + Ahead < count && hashes[i + Ahead]) {
                __builtin_prefetch(&m_slots[hashes[i + Ahead] & m_mask], 1);
            }
            const size_t hash = hashes[i];
            if (!hash) {
                continue;
            }
            const quint64 entry = quint64(hash >> 32) << 32 | quint64(i + 1);
            for (size_t slot = hash & m_mask;; slot = (slot + 1) & m_mask) {
                const quint64 held = m_slots[slot];
                if (held == 0 || ((held >> 32) == (entry >> 32) && sameKey(qsizetype(quint32(held)) - 1, qsizetype(i)))) {
                    m_slots[slot] = entry;
                    break;
                }
            }
        }
    }

    // The position of the record with this key, or -1. sameKey(i, key):
    // record i has that key.
    template<typename Key, typename SameKey>
    qsizetype find(size_t hash, const Key &key, SameKey sameKey) const
    {
        if (m_slots.empty()) {
            return -1;
        }
        hash = hash ? hash : 1;
        for (size_t slot = hash & m_mask;; slot = (slot + 1) & m_mask) {
            const quint64 held = m_slots[slot];
            if (held == 0) {
                return -1;
            }
            const qsizetype at = qsizetype(quint32(held)) - 1;
            if ((held >> 32) == quint64(hash >> 32) && sameKey(at, key)) {
                return at;
            }
        }
    }

private:
    std::vector<size_t> m_hashes;
    std::vector<quint64> m_slots;
    size_t m_mask = 0;
    size_t m_keyed = 0;
};
