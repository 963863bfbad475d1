#pragma once

#include <QStringView>
#include <QtGlobal>

#include <vector>

// A lookup table from a key of the records to their position in the
// reader's list, by open addressing. It is built once the list is complete,
// so it is sized once and never grows. Each slot holds the position and the
// upper half of the key's hash, so that a probe rarely has to look at a
// record to tell keys apart; no key is copied.
class RecordTable
{
public:
    void clear()
    {
        m_slots.clear();
        m_slots.shrink_to_fit();
        m_mask = 0;
    }

    // keyOf(i): the key of record i, empty or 0 when it has none;
    // hashOf(key); sameKey(i, key): record i has that key. Of several
    // records with the same key the last one is kept.
    template<typename KeyOf, typename HashOf, typename SameKey>
    void build(qsizetype count, KeyOf keyOf, HashOf hashOf, SameKey sameKey)
    {
        clear();
        if (count == 0) {
            return;
        }
        size_t size = 8;
        while (size < size_t(count) * 2) {
            size <<= 1;
        }
        m_slots.assign(size, 0);
        m_mask = size - 1;
        qsizetype keyed = 0;
        for (qsizetype i = 0; i < count; ++i) {
            const auto key = keyOf(i);
            if (isNoKey(key)) {
                continue;
            }
            ++keyed;
            const size_t hash = hashOf(key);
            const quint64 entry = quint64(hash >> 32) << 32 | quint64(i + 1);
            for (size_t slot = hash & m_mask;; slot = (slot + 1) & m_mask) {
                const quint64 held = m_slots[slot];
                if (held == 0 || ((held >> 32) == (entry >> 32) && sameKey(qsizetype(quint32(held)) - 1, key))) {
                    m_slots[slot] = entry;
                    break;
                }
            }
        }
        if (keyed == 0) {
            clear();
        }
    }

    // The position of the record with this key, or -1.
    template<typename Key, typename SameKey>
    qsizetype find(size_t hash, const Key &key, SameKey sameKey) const
    {
        if (m_slots.empty()) {
            return -1;
        }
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
    static bool isNoKey(QStringView key)
    {
        return key.isEmpty();
    }
    static bool isNoKey(quint64 key)
    {
        return key == 0;
    }

    std::vector<quint64> m_slots;
    size_t m_mask = 0;
};
