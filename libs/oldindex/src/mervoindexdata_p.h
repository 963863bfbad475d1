#pragma once

#include "mervoindexdata.h"

#include <QString>

#include <array>

class MervoIndexDataPrivate
{
public:
    // Numbers by part type; 0 when absent.
    std::array<quint64, MervoIndexData::PartCount> numberParts{};
    // All texts of the record, one after the other; a text part is the
    // range [textBegin, textBegin + textLength) of it. Records hold few,
    // short texts, so one string per record keeps them small.
    QString texts;
    std::array<quint32, MervoIndexData::PartCount> textBegin{};
    std::array<quint16, MervoIndexData::PartCount> textLength{};
    Strova::MessageStatus status;
    bool partsBuilt = false;

    QStringView textView(int type) const
    {
        return QStringView(texts).mid(textBegin[type], textLength[type]);
    }

    // Drops the texts that later parts replaced.
    void compactTexts()
    {
        QString live;
        for (int type = 0; type < MervoIndexData::PartCount; ++type) {
            const QStringView text = textView(type);
            textBegin[type] = quint32(live.size());
            live += text;
        }
        texts = live;
    }
};
