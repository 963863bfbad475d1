#pragma once

#include "oldindex_export.h"

#include "mervoindexdata.h"

#include <QByteArray>
#include <QList>
#include <QSharedPointer>
#include <QString>

#include <memory>

class MervoIndexReaderPrivate;

/**
 * Reads one legacy mail index file: the status, tags, identifier, file name
 * and offset of each message it lists. It only reads; it never writes or
 * repairs an index.
 *
 * Use: construct it with the path, check error(), call readIndex() once, then
 * query the records by list, offset or file name.
 *
 * The file starts with the line "# Mervo-Index V<version>", matched with the
 * C library's formatted input, so every white-space byte after the number
 * is consumed. Version 1506 then has a pad byte and a header: its length
 * (read little-endian, byte-swapped when 65536 or more), a byte-order marker
 * 0x12345678 in the writer's order (bytes 12 34 56 78 mean big-endian, any
 * other value little-endian) and the width of numbers ("long size", 8 when
 * absent). Versions 1505 and 1506 then hold binary records: a signed 32-bit
 * length and a block of parts, each a 32-bit type, a 16-bit value length
 * and the value, all in the writer's order except texts, which are always
 * UTF-16 big-endian. Versions below 1505 hold one text line per message.
 * Version 1507 and later are refused.
 *
 * Choices this reader makes where the format leaves them open or where a
 * damaged file would otherwise be misread:
 * - Line records (versions below 1505) carry no parts block. Their status
 *   comes from the line (Strova::MessageStatus::setStatusFromStr()); all
 *   parts stay empty and isEmpty() is true. A line is read into 4095 bytes;
 *   the rest of a longer line is skipped, it does not make a record. A last
 *   line without a line break is not read.
 * - A long size other than 4 or 8 reads the first 8 bytes of a numeric
 *   value when the value has them, otherwise the bytes it has,
 *   zero-extended (a value length of 0 gives 0). With 4 or 8 the number is
 *   read from the value's start whatever its length says.
 * - The parts block of a record is parsed over the low 16 bits of its length
 *   (a record longer than 32767 bytes is parsed in part, or not at all when
 *   those bits are negative), while the next record is found by the full
 *   length.
 * - Every length is checked against the block it lies in: no byte outside
 *   the parts buffer is read. A part that does not fit ends the parsing of
 *   its record ("g_chunk_offset + len > indexLen" warning); the parts read
 *   before it are kept and the record is listed with isEmpty() true.
 * - A record whose length reaches past the end of the file ends the reading
 *   (the file is truncated there); the records before it are kept and
 *   readIndex() still succeeds. A negative record length does the same.
 * - A text part ends at its first zero code unit.
 * - Parts blocks are read through one buffer shared by every reader of the
 *   process. It grows to the largest block seen and is never freed. When it
 *   cannot grow, the record's parts are not read: a warning is logged and
 *   the record is listed with isEmpty() true.
 * - Everything else about a reader (byte order, long size, records, file
 *   position) belongs to that reader alone.
 *
 * Records deleted by their status are left out. A later record with the same
 * file name or offset replaces the earlier one in the lookups; messages()
 * lists both.
 *
 * Logging: debug lines in "org.vesk.pim.mixedmaildir", warnings in
 * "org.vesk.pim.mixedmaildirresource" (information and above on by
 * default); "index file of newer version" in the default category.
 *
 * Threads: the shared parts buffer takes no lock, so index files are read
 * from one thread at a time, and a reader and its records are used by one
 * thread.
 */
class OLDINDEX_EXPORT MervoIndexReader
{
public:
    /** Opens @p indexFile for reading; error() tells whether that worked. */
    explicit MervoIndexReader(const QString &indexFile);
    /** Closes the file. Records live on while others hold them. */
    ~MervoIndexReader();
    MervoIndexReader(const MervoIndexReader &) = delete;
    MervoIndexReader &operator=(const MervoIndexReader &) = delete;

    /** True when the file was missing or could not be opened. */
    bool error() const;
    /** The path given to the constructor. */
    QString indexFileName() const;

    /**
     * Reads the whole file from its start, replacing the results of an
     * earlier call. False when the file is not open, its header is not
     * understood or it is broken (a line record starting with a zero byte,
     * which also closes the file and empties the results); running into the
     * end of the file, even in the middle of a record, is success.
     */
    bool readIndex();

    /** The records in file order, deleted ones left out. */
    QList<QSharedPointer<MervoIndexData>> messages() const;
    /** The record whose offset equals @p offset; null if none. */
    QSharedPointer<MervoIndexData> dataByOffset(quint64 offset) const;
    /** The record whose file name equals @p fileName exactly; null if none. */
    QSharedPointer<MervoIndexData> dataByFileName(const QString &fileName) const;

    /** True when the header said the writer was big-endian. */
    bool isByteSwapped() const;
    /** The width of numeric values the header gave; 8 by default. */
    int longSize() const;

    /**
     * Reads the magic line and, for version 1506, the header from the
     * current file position. Stores the version through @p version when not
     * null. False when the line does not match, a header field is missing
     * or the version is 1507 or later.
     */
    bool readHeader(int *version);
    /**
     * Reads the parts block of @p length bytes at @p offset into @p record;
     * the file position is restored afterwards. False (with a warning) when
     * @p record is null, @p length is 0 or below, the block cannot be read
     * in full or a part does not fit in it.
     */
    bool fillPartsCache(MervoIndexData *record, qint64 offset, short length);
    /**
     * Sets the status of @p record from a line record's text, decoded as
     * UTF-8. Always true. @p toUtf8 is not used.
     */
    bool fromOldIndexString(MervoIndexData *record, const QByteArray &line, bool toUtf8);

private:
    const std::unique_ptr<MervoIndexReaderPrivate> d;
};
