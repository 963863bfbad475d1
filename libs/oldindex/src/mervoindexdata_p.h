#pragma once

#include "mervoindexdata.h"

#include <QStringView>
#include <QtEndian>

#include <array>
#include <bit>
#include <cstdlib>
#include <new>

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

    // Parts on their way into a record: numbers by type, texts as code units
    // either still big-endian in the parts buffer or already in host order.
    struct Staging {
        std::array<quint64, MervoIndexData::PartCount> numbers;
        struct Text {
            const uchar *bigEndian;
            const char16_t *host;
            quint32 units;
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
        void setText(int type, const uchar *bigEndian, const char16_t *host, quint32 units)
        {
            texts[type] = {bigEndian, host, units};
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

    static MervoIndexDataPrivate *create(const Staging &staging)
    {
        const int numbers = std::popcount(staging.numberMask);
        const int texts = std::popcount(staging.textMask);
        size_t units = 0;
        for (quint32 mask = staging.textMask; mask; mask &= mask - 1) {
            units += staging.texts[std::countr_zero(mask)].units;
        }
        const size_t size = sizeof(MervoIndexDataPrivate) + size_t(numbers) * sizeof(quint64) + size_t(texts) * sizeof(quint32) + units * sizeof(char16_t);
        void *memory = std::malloc(size);
        if (!memory) {
            throw std::bad_alloc();
        }
        auto *d = new (memory) MervoIndexDataPrivate;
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
                qFromBigEndian<quint16>(text.bigEndian, qsizetype(text.units), unitOut);
            } else {
                std::copy(text.host, text.host + text.units, unitOut);
            }
            unitOut += text.units;
            end += text.units;
            *endOut++ = end;
        }
        return d;
    }

    // Allocated by create() with malloc.
    static void operator delete(void *memory)
    {
        std::free(memory);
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
        return numbers()[std::popcount(numberMask & (bit - 1))];
    }

    QStringView text(int type) const
    {
        const quint32 bit = 1u << type;
        if (!(textMask & bit)) {
            return QStringView();
        }
        const int index = std::popcount(textMask & (bit - 1));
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
