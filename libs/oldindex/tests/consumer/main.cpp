// Writes a one-record index and reads it back through the installed library.
#include <mervoindexreader.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

namespace
{
QByteArray le32(quint32 v)
{
    QByteArray out;
    for (int i = 0; i < 4; ++i) {
        out += char((v >> (8 * i)) & 0xff);
    }
    return out;
}

QByteArray part(quint32 type, const QByteArray &value)
{
    // The value length is two bytes, low byte first, so a value must stay below 65536 bytes.
    return le32(type) + char(value.size() & 0xff) + char(value.size() >> 8) + value;
}
} // namespace

int main()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("index"));
    // Part 11 is the name as UTF-16 big-endian. The explicit length 6 keeps its zero bytes. Part
    // 18 is the uid, 0x2a = 42, and part 16 the status bits, 0x24 = 0x20 | 0x4.
    const QByteArray parts = part(11, QByteArray("\0m\0s\0g", 6)) + part(18, QByteArray("\x2a\0\0\0\0\0\0\0", 8))
        + part(16, QByteArray("\x24\0\0\0\0\0\0\0", 8)); // read and replied
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return 2;
    }
    // In order: magic line, pad byte, header length 8, byte-order marker, long size 8, then the
    // record's length and parts.
    file.write(QByteArray("# Mervo-Index V1506\n") + '\0' + le32(8) + le32(0x12345678) + le32(8) + le32(quint32(parts.size())) + parts);
    file.close();

    MervoIndexReader reader(path);
    if (reader.error() || !reader.readIndex()) {
        return 1;
    }
    const QSharedPointer<MervoIndexData> record = reader.dataByFileName(QStringLiteral("msg"));
    QTextStream(stdout) << "uid " << (record ? record->uid() : 0) << '\n';
    // Exit code 0 means that uid and both status bits came back.
    return record && record->uid() == 42 && record->status().isReplied() && record->status().isRead() ? 0 : 1;
}
