#include "mervoindexreader.h"
#include "mervoindexdata_p.h"
#include "oldindexlogging.h"
#include "partbuffer_p.h"
#include "recordtable_p.h"

#include <QFile>
#include <QHash>
#include <QHashSeed>
#include <QtEndian>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int CurrentVersion = 1506;
constexpr int FirstBinaryVersion = 1505;
constexpr quint32 ByteOrderMarker = 0x12345678;
constexpr int LineBufferSize = 4096;
constexpr qint64 WindowSize = 256 * 1024;
// For sizing the record list only: hardly any record with parts is shorter.
constexpr qint64 ShortestExpectedRecord = 64;

enum class PartKind : quint8 { Ignored, Text, Number };

constexpr PartKind partKind(quint32 type)
{
    switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 11:
    case 14:
    case 15:
    case 19:
        return PartKind::Text;
    case 7:
    case 8:
    case 9:
    case 10:
    case 12:
    case 13:
    case 16:
    case 17:
    case 18:
        return PartKind::Number;
    default:
        return PartKind::Ignored;
    }
}

quint32 swap32(quint32 v)
{
    return qbswap(v);
}

quint32 readLE32(const uchar *p)
{
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

// An unsigned number of count bytes (at most 8), big- or little-endian.
quint64 readNumber(const uchar *p, int count, bool bigEndian)
{
    if (count == 8) {
        return bigEndian ? qFromBigEndian<quint64>(p) : qFromLittleEndian<quint64>(p);
    }
    if (count == 4) {
        return bigEndian ? qFromBigEndian<quint32>(p) : qFromLittleEndian<quint32>(p);
    }
    quint64 value = 0;
    if (bigEndian) {
        for (int i = 0; i < count; ++i) {
            value = value << 8 | p[i];
        }
    } else {
        for (int i = count - 1; i >= 0; --i) {
            value = value << 8 | p[i];
        }
    }
    return value;
}

// The number of 16-bit code units at p before the first zero one, at most
// units. Four units are tested at a time.
quint32 unitsBeforeZero(const uchar *p, quint32 units)
{
    constexpr quint64 Ones = 0x0001000100010001ull;
    constexpr quint64 Highs = 0x8000800080008000ull;
    quint32 count = 0;
    while (units - count >= 4) {
        quint64 v;
        std::memcpy(&v, p + 2 * count, sizeof v);
        if ((v - Ones) & ~v & Highs) {
            break; // a zero unit among these four
        }
        count += 4;
    }
    while (count < units && (p[2 * count] | p[2 * count + 1])) {
        ++count;
    }
    return count;
}

size_t readBytes(void *to, size_t count, FILE *stream)
{
#ifdef __GLIBC__
    return fread_unlocked(to, 1, count, stream);
#else
    return fread(to, 1, count, stream);
#endif
}

int nextByte(FILE *stream)
{
#ifdef __GLIBC__
    return getc_unlocked(stream);
#else
    return std::getc(stream);
#endif
}

bool readUInt32(FILE *stream, quint32 *value)
{
    uchar bytes[4];
    if (readBytes(bytes, 4, stream) != 4) {
        return false;
    }
    *value = readLE32(bytes);
    return true;
}
} // namespace

class MervoIndexReaderPrivate
{
public:
    explicit MervoIndexReaderPrivate(const QString &path)
        : indexFileName(path)
        , file(path)
    {
    }

    bool readBinaryRecords();
    bool readLineRecords();
    // Parses the first length bytes of the parts buffer into record, whose
    // parts go into a block of arena when one is given.
    bool parseParts(MervoIndexData *record, qint64 length, RecordArena *arena = nullptr);
    static void setStatusFromLine(MervoIndexData *record, const char *line, size_t size);
    void addRecord(const QSharedPointer<MervoIndexData> &record);
    void reserveRecords(qsizetype count);
    void buildLookups();
    QStringView fileNameAt(qsizetype i) const;
    quint64 offsetAt(qsizetype i) const;
    void closeStream();
    void clearResults();

    QString indexFileName;
    QFile file;
    FILE *stream = nullptr;
    bool byteSwap = false;
    qint32 longSize = 8;
    bool openFailed = false;
    int version = 0;
    QList<QSharedPointer<MervoIndexData>> messageList;
    // Both hold positions in messageList.
    RecordTable byFileName;
    RecordTable byOffset;
    size_t seed = QHashSeed::globalSeed();
    // The records of one reading share its blocks.
    RecordArena arena;
};

MervoIndexReader::MervoIndexReader(const QString &indexFile)
    : d(std::make_unique<MervoIndexReaderPrivate>(indexFile))
{
    if (!QFile::exists(indexFile)) {
        qCDebug(OLDINDEX_LOG).noquote() << "file doesn't exist" << indexFile;
        d->openFailed = true;
        return;
    }
    if (!d->file.open(QIODevice::ReadOnly)) {
        qCDebug(OLDINDEX_LOG).noquote() << "file can't be open" << indexFile << d->file.errorString();
        d->openFailed = true;
        return;
    }
    // The stream gets a descriptor of its own, so that closing it leaves the
    // file object's descriptor alone.
    const int fd = ::dup(d->file.handle());
    if (fd >= 0) {
        d->stream = ::fdopen(fd, "r");
        if (!d->stream) {
            ::close(fd);
        }
    }
    if (!d->stream) {
        qCDebug(OLDINDEX_LOG).noquote() << "file can't be open" << indexFile;
        d->openFailed = true;
        d->file.close();
        return;
    }
    std::setvbuf(d->stream, nullptr, _IOFBF, 64 * 1024);
}

MervoIndexReader::~MervoIndexReader()
{
    d->closeStream();
}

void MervoIndexReaderPrivate::closeStream()
{
    if (stream) {
        std::fclose(stream);
        stream = nullptr;
    }
    file.close();
}

void MervoIndexReaderPrivate::clearResults()
{
    messageList.clear();
    byFileName.clear();
    byOffset.clear();
}

bool MervoIndexReader::error() const
{
    return d->openFailed;
}

QString MervoIndexReader::indexFileName() const
{
    return d->indexFileName;
}

bool MervoIndexReader::isByteSwapped() const
{
    return d->byteSwap;
}

int MervoIndexReader::longSize() const
{
    return d->longSize;
}

QList<QSharedPointer<MervoIndexData>> MervoIndexReader::messages() const
{
    return d->messageList;
}

QSharedPointer<MervoIndexData> MervoIndexReader::dataByOffset(quint64 offset) const
{
    const qsizetype i = d->byOffset.find(qHash(offset, d->seed), offset, [&](qsizetype at, quint64 key) {
        return d->offsetAt(at) == key;
    });
    return i < 0 ? QSharedPointer<MervoIndexData>() : d->messageList.at(i);
}

QSharedPointer<MervoIndexData> MervoIndexReader::dataByFileName(const QString &fileName) const
{
    const QStringView name(fileName);
    const qsizetype i = d->byFileName.find(qHash(name, d->seed), name, [&](qsizetype at, QStringView key) {
        return d->fileNameAt(at) == key;
    });
    return i < 0 ? QSharedPointer<MervoIndexData>() : d->messageList.at(i);
}

QStringView MervoIndexReaderPrivate::fileNameAt(qsizetype i) const
{
    const MervoIndexDataPrivate *data = messageList.at(i)->d.get();
    return data ? data->text(MervoIndexData::FileNamePart) : QStringView();
}

quint64 MervoIndexReaderPrivate::offsetAt(qsizetype i) const
{
    const MervoIndexDataPrivate *data = messageList.at(i)->d.get();
    return data ? data->number(MervoIndexData::OffsetPart) : 0;
}

void MervoIndexReaderPrivate::buildLookups()
{
    byFileName.build([this](qsizetype i, qsizetype j) {
        return fileNameAt(i) == fileNameAt(j);
    });
    byOffset.build([this](qsizetype i, qsizetype j) {
        return offsetAt(i) == offsetAt(j);
    });
}

bool MervoIndexReader::readHeader(int *version)
{
    d->byteSwap = false;
    d->longSize = 8;
    if (!d->stream) {
        return false;
    }

    int indexVersion = 0;
    if (std::fscanf(d->stream, "# Mervo-Index V%d\n", &indexVersion) != 1) {
        return false;
    }
    if (version) {
        *version = indexVersion;
    }

    if (indexVersion == 1503) {
        qCWarning(OLDINDEX_RESOURCE_LOG).noquote() << "Need to convert old index file" << d->indexFileName << "to utf-8";
        return true;
    }
    if (indexVersion < CurrentVersion) {
        return true;
    }
    if (indexVersion > CurrentVersion) {
        qWarning().noquote() << "index file of newer version" << d->indexFileName;
        return false;
    }

    // A pad byte, then the header.
    std::fgetc(d->stream);
    quint32 headerLength = 0;
    if (!readUInt32(d->stream, &headerLength)) {
        qCWarning(OLDINDEX_RESOURCE_LOG).noquote() << "Failed to read header_length" << d->indexFileName;
        return false;
    }
    // A big-endian writer's small length reads as a large number here.
    if (headerLength >= 65536) {
        headerLength = swap32(headerLength);
    }
    const qint64 headerStart = ::ftello(d->stream);

    if (headerLength >= 4) {
        quint32 marker = 0;
        if (!readUInt32(d->stream, &marker)) {
            qCWarning(OLDINDEX_RESOURCE_LOG).noquote() << "Failed to read byteOrder" << d->indexFileName;
            return false;
        }
        d->byteSwap = marker == swap32(ByteOrderMarker);
    }
    if (headerLength >= 8) {
        quint32 sizeOfLong = 0;
        if (!readUInt32(d->stream, &sizeOfLong)) {
            qCWarning(OLDINDEX_RESOURCE_LOG).noquote() << "Failed to read sizeOfLong" << d->indexFileName;
            return false;
        }
        if (d->byteSwap) {
            sizeOfLong = swap32(sizeOfLong);
        }
        d->longSize = qint32(sizeOfLong);
    }
    if (headerLength < 8 || d->byteSwap || d->longSize != 8) {
        qCDebug(OLDINDEX_LOG) << "DIRTY!";
    }
    ::fseeko(d->stream, off_t(headerStart + qint64(headerLength)), SEEK_SET);

    if (d->byteSwap) {
        qCDebug(OLDINDEX_LOG) << "Index File has byte order swapped!";
    }
    if (d->longSize != 8) {
        qCDebug(OLDINDEX_LOG) << "Index File sizeOfLong is" << d->longSize << "while sizeof(long) is" << 8 << "!";
    }
    return true;
}

bool MervoIndexReader::readIndex()
{
    if (!d->stream) {
        return false;
    }
    std::rewind(d->stream);
    d->clearResults();

    int version = 0;
    if (!readHeader(&version)) {
        return false;
    }
    d->version = version;
    const bool ok = version >= FirstBinaryVersion ? d->readBinaryRecords() : d->readLineRecords();
    if (ok) {
        d->buildLookups();
    }
    return ok;
}

bool MervoIndexReaderPrivate::readBinaryRecords()
{
    const int fd = ::fileno(stream);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        return true;
    }
    const qint64 fileSize = info.st_size;
    qint64 position = ::ftello(stream);
    bool reserved = false;

    // The records are read in large windows of the file, not one by one.
    std::unique_ptr<char[]> window(new char[size_t(WindowSize)]);
    qint64 windowStart = 0;
    qint64 windowEnd = 0;
    // The count bytes at from in the window, which is filled from there when
    // they are not all in it; *available says how many there are: fewer at
    // the end of the file.
    const auto bytesAt = [&](qint64 from, qint64 count, qint64 *available) -> const uchar * {
        if (from < windowStart || from + count > windowEnd) {
            windowStart = from;
            windowEnd = from;
            while (windowEnd - windowStart < WindowSize) {
                const ssize_t got = ::pread(fd, window.get() + (windowEnd - windowStart), size_t(WindowSize - (windowEnd - windowStart)), off_t(windowEnd));
                if (got < 0 && errno == EINTR) {
                    continue;
                }
                if (got <= 0) {
                    break;
                }
                windowEnd += got;
            }
        }
        *available = qMax<qint64>(0, qMin(count, windowEnd - from));
        return reinterpret_cast<const uchar *>(window.get() + (from - windowStart));
    };

    for (;;) {
        qint64 available = 0;
        const uchar *lengthBytes = bytesAt(position, 4, &available);
        if (available < 4) {
            break;
        }
        quint32 rawLength = readLE32(lengthBytes);
        if (byteSwap) {
            rawLength = swap32(rawLength);
        }
        const qint64 length = qint32(rawLength);
        const qint64 partsStart = position + 4;
        // A negative length, or one that reaches past the end of the file,
        // ends the records: the file was truncated or damaged there.
        if (length < 0 || length > fileSize - partsStart) {
            break;
        }
        const qint64 next = partsStart + length;
        if (!reserved) {
            // Room for as many records as the rest of the file holds if they
            // are about as long as the first (and not too short), so that the
            // list is not copied while it grows; a tenth more for those that
            // are shorter.
            reserved = true;
            reserveRecords((fileSize - position) / qMax<qint64>(length + 4, ShortestExpectedRecord) * 11 / 10);
        }

        auto record = QSharedPointer<MervoIndexData>::create();
        // The parts are parsed over the low 16 bits of the length only.
        const short partsLength = short(quint16(rawLength & 0xffff));
        if (partsLength <= 0) {
            qCWarning(OLDINDEX_RESOURCE_LOG) << "Failed to read index";
        } else if (!growPartBuffer(partsLength)) {
            qCWarning(OLDINDEX_RESOURCE_LOG).noquote() << "Failed to make room for" << partsLength << "bytes of index record in" << indexFileName;
        } else {
            const uchar *parts = bytesAt(partsStart, partsLength, &available);
            if (available != partsLength) {
                // The file shrank while being read: it ends here.
                qCWarning(OLDINDEX_RESOURCE_LOG) << "Failed to read index";
                addRecord(record);
                position = partsStart + available;
                break;
            }
            std::memcpy(partBuffer().data, parts, size_t(partsLength));
            parseParts(record.data(), partsLength, &arena);
        }
        position = next;
        addRecord(record);
    }
    arena.release();
    // The stream goes on where the records end. What it still holds of the
    // file is dropped: the file may be rewritten before the next reading.
    ::fseeko(stream, off_t(position), SEEK_SET);
    std::fflush(stream);
    return true;
}

bool MervoIndexReaderPrivate::parseParts(MervoIndexData *record, qint64 length, RecordArena *arena)
{
    PartBuffer &buffer = partBuffer();
    const uchar *block = reinterpret_cast<const uchar *>(buffer.data);
    MervoIndexDataPrivate::Staging staging;
    if (record->d) {
        record->d->stage(&staging);
    }
    bool complete = true;

    buffer.position = 0;
    while (buffer.position < length) {
        const qint64 at = buffer.position;
        if (length - at < 6) {
            complete = false;
            break;
        }
        quint32 type = readLE32(block + at);
        quint16 valueLength = quint16(block[at + 4] | block[at + 5] << 8);
        if (byteSwap) {
            type = swap32(type);
            valueLength = qbswap(valueLength);
        }
        const qint64 valueStart = at + 6;
        if (valueLength > length - valueStart) {
            complete = false;
            break;
        }
        const uchar *value = block + valueStart;

        switch (partKind(type)) {
        case PartKind::Text:
            if (valueLength > 0) {
                // UTF-16 big-endian, whatever the writer's byte order. Every
                // unit is kept, but only those before the first zero unit
                // are converted: the rest stay in the order they were stored.
                staging.setText(int(type), value, nullptr, valueLength / 2u, unitsBeforeZero(value, valueLength / 2u));
            }
            break;
        case PartKind::Number: {
            int count = longSize;
            if (longSize == 4 || longSize == 8) {
                // Read from the value's start whatever its length says.
                if (count > length - valueStart) {
                    complete = false;
                    break;
                }
            } else {
                count = qMin<int>(8, valueLength);
            }
            staging.setNumber(int(type), readNumber(value, count, byteSwap));
            break;
        }
        case PartKind::Ignored:
            break;
        }
        if (!complete) {
            break;
        }
        buffer.position = valueStart + valueLength;
    }

    // The parts read so far stay in the record, also when a later one failed.
    std::unique_ptr<MervoIndexDataPrivate> data(MervoIndexDataPrivate::create(staging, arena));
    if (record->d) {
        data->status = record->d->status;
    }
    data->partsBuilt = complete;
    record->d = std::move(data);
    if (!complete) {
        qCWarning(OLDINDEX_RESOURCE_LOG) << "g_chunk_offset + len > indexLen"
                                         << "This should never happen..";
    }
    return complete;
}

bool MervoIndexReader::fillPartsCache(MervoIndexData *record, qint64 offset, short length)
{
    if (!record || !d->stream) {
        return false;
    }
    if (length <= 0) {
        qCWarning(OLDINDEX_RESOURCE_LOG) << "Failed to read index";
        return false;
    }
    if (!growPartBuffer(length)) {
        qCWarning(OLDINDEX_RESOURCE_LOG).noquote() << "Failed to make room for" << length << "bytes of index record in" << d->indexFileName;
        return false;
    }
    const off_t remembered = ::ftello(d->stream);
    if (offset < 0 || ::fseeko(d->stream, off_t(offset), SEEK_SET) != 0
        || readBytes(partBuffer().data, size_t(length), d->stream) != size_t(length)) {
        qCWarning(OLDINDEX_RESOURCE_LOG) << "Failed to read index";
        return false;
    }
    ::fseeko(d->stream, remembered, SEEK_SET);
    return d->parseParts(record, length);
}

bool MervoIndexReaderPrivate::readLineRecords()
{
    char line[LineBufferSize];
    for (;;) {
        // A line of at most LineBufferSize - 1 bytes, its line break included.
        std::memset(line, 0, sizeof line);
        size_t used = 0;
        int c = EOF;
        while (used < sizeof line - 1 && (c = nextByte(stream)) != EOF) {
            line[used++] = char(c);
            if (c == '\n') {
                break;
            }
        }
        if (c == EOF) {
            // The end of the file, or a last line without a line break.
            return true;
        }
        if (line[0] == '\0') {
            qCWarning(OLDINDEX_RESOURCE_LOG) << "Unknowable bad occurred";
            qCDebug(OLDINDEX_LOG).nospace() << "fclose(mFp = " << static_cast<void *>(stream) << ")";
            closeStream();
            clearResults();
            return false;
        }
        if (c != '\n') {
            // Longer than the buffer: the rest of the line is skipped.
            while ((c = nextByte(stream)) != EOF && c != '\n') {
            }
            if (c == EOF) {
                return true;
            }
        }
        auto record = QSharedPointer<MervoIndexData>::create();
        setStatusFromLine(record.data(), line, used);
        addRecord(record);
    }
}

void MervoIndexReaderPrivate::setStatusFromLine(MervoIndexData *record, const char *line, size_t size)
{
    // The status ends at the first zero byte anyway; decoding stops there.
    const size_t end = qstrnlen(line, size);
    if (!record->d) {
        record->d.reset(MervoIndexDataPrivate::create());
    }
    record->d->status.setStatusFromStr(QString::fromUtf8(line, qsizetype(end)));
}

bool MervoIndexReader::fromOldIndexString(MervoIndexData *record, const QByteArray &line, bool toUtf8)
{
    Q_UNUSED(toUtf8)
    if (record) {
        MervoIndexReaderPrivate::setStatusFromLine(record, line.constData(), size_t(line.size()));
    }
    return true;
}

void MervoIndexReaderPrivate::addRecord(const QSharedPointer<MervoIndexData> &record)
{
    if (record->status().isDeleted()) {
        return;
    }
    messageList.append(record);
    const qsizetype i = messageList.size() - 1;
    const QStringView name = fileNameAt(i);
    byFileName.add(!name.isEmpty(), name.isEmpty() ? 0 : qHash(name, seed));
    const quint64 offset = offsetAt(i);
    byOffset.add(offset != 0, offset ? qHash(offset, seed) : 0);
}

void MervoIndexReaderPrivate::reserveRecords(qsizetype count)
{
    messageList.reserve(count);
    byFileName.reserve(size_t(count));
    byOffset.reserve(size_t(count));
}
