#pragma once

#include "oldindex_export.h"

#include <messagestatus.h>

#include <QString>
#include <QStringList>

#include <memory>

class MervoIndexDataPrivate;

/**
 * One message record of a legacy mail index, as MervoIndexReader found it.
 *
 * A record holds up to 20 parts, each either a text or an unsigned 64-bit
 * number, addressed by part type (0-19); a part that the record does not
 * carry reads as an empty text or 0. The types this library gives a meaning:
 *
 * | type | kind   | meaning                                              |
 * |------|--------|------------------------------------------------------|
 * | 7    | number | offset of the message in its folder (offset())       |
 * | 8    | number | legacy status character                              |
 * | 11   | text   | file name of the message (fileName())                |
 * | 16   | number | status bits in the Strova::MessageStatus encoding    |
 * | 18   | number | numeric message identifier (uid())                   |
 * | 19   | text   | tags separated by "," (tagList())                    |
 *
 * Texts 1-6, 14 and 15 and numbers 9, 10, 12, 13 and 17 are kept by type
 * without further meaning. Records are shared by the reader's list and its
 * two lookup maps; they are not copied.
 */
class OLDINDEX_EXPORT MervoIndexData
{
public:
    /** The number of part types a record can hold (0-19). */
    static constexpr int PartCount = 20;

    enum PartType {
        OffsetPart = 7,
        LegacyStatusPart = 8,
        FileNamePart = 11,
        StatusPart = 16,
        UidPart = 18,
        TagsPart = 19,
    };

    /** All parts empty or 0, not built, status unknown. */
    MervoIndexData();
    ~MervoIndexData();
    MervoIndexData(const MervoIndexData &) = delete;
    MervoIndexData &operator=(const MervoIndexData &) = delete;

    /**
     * The message status. Taken from the status bits (part 16) when they
     * give any; else from the legacy status character (part 8): read, plus
     * replied for "A", deleted for "D", forwarded for "F", important for
     * "G", queued for "Q", sent for "S"; unread for "U"; unknown for " ";
     * read only for "R" and every other character. The result is kept in
     * the record: the first call decides.
     */
    Strova::MessageStatus status();
    /** The tags of part 19, split at ",", empty pieces dropped, in order. */
    QStringList tagList() const;
    /** The message identifier (part 18). */
    quint64 uid() const;
    /** True while the record's parts were not read to their end. */
    bool isEmpty() const;

    /** The message file name (part 11). */
    QString fileName() const;
    /** The message offset (part 7). */
    quint64 offset() const;

    /** The text of part @p type; empty for an absent, numeric or unknown type. */
    QString stringPart(int type) const;
    /** The number of part @p type; 0 for an absent, text or unknown type. */
    quint64 numberPart(int type) const;
    /** True when the parts were read to their end; isEmpty() is its opposite. */
    bool partsBuilt() const;

private:
    friend class MervoIndexReader;
    friend class MervoIndexReaderPrivate;
    // Null until the record gets parts or a status.
    std::unique_ptr<MervoIndexDataPrivate> d;
};
