#pragma once

// Lays out legacy mail index files byte by byte, for the tests: the magic
// line, the version 1506 header, binary records with their parts, and line
// records. Everything is written in the chosen writer order except texts,
// which are always UTF-16 big-endian.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QtGlobal>

class IndexWriter
{
public:
    explicit IndexWriter(bool bigEndian = false, int longSize = 8)
        : m_big(bigEndian)
        , m_longSize(longSize)
    {
    }

    static QByteArray magic(int version)
    {
        return QByteArray("# Mervo-Index V") + QByteArray::number(version) + '\n';
    }

    QByteArray u32(quint32 v) const
    {
        QByteArray out(4, '\0');
        for (int i = 0; i < 4; ++i) {
            const int shift = m_big ? 8 * (3 - i) : 8 * i;
            out[i] = char((v >> shift) & 0xff);
        }
        return out;
    }

    QByteArray u16(quint16 v) const
    {
        QByteArray out(2, '\0');
        out[m_big ? 1 : 0] = char(v & 0xff);
        out[m_big ? 0 : 1] = char(v >> 8);
        return out;
    }

    QByteArray number(quint64 v, int size) const
    {
        QByteArray out(size, '\0');
        for (int i = 0; i < size && i < 8; ++i) {
            const int shift = m_big ? 8 * (size - 1 - i) : 8 * i;
            out[i] = char(shift < 64 ? (v >> shift) & 0xff : 0);
        }
        return out;
    }

    // The magic line, the pad byte and a header of headerLength bytes: the
    // byte-order marker (from 4 bytes on), the long size (from 8 bytes on)
    // and filler. The length field is in writer order.
    QByteArray header1506(quint32 headerLength = 8) const
    {
        QByteArray out = magic(1506);
        out += '\0'; // pad
        out += u32(headerLength);
        QByteArray rest;
        if (headerLength >= 4) {
            rest += u32(0x12345678);
        }
        if (headerLength >= 8) {
            rest += u32(quint32(m_longSize));
        }
        while (quint32(rest.size()) < headerLength) {
            rest += char(0x5a);
        }
        return out + rest;
    }

    // A part with a raw value and a value length that may lie.
    QByteArray rawPart(quint32 type, const QByteArray &value, int valueLength = -1) const
    {
        return u32(type) + u16(quint16(valueLength < 0 ? value.size() : valueLength)) + value;
    }

    static QByteArray utf16be(const QString &text)
    {
        QByteArray out;
        for (const QChar c : text) {
            out += char(c.unicode() >> 8);
            out += char(c.unicode() & 0xff);
        }
        return out;
    }

    QByteArray textPart(quint32 type, const QString &text) const
    {
        return rawPart(type, utf16be(text));
    }

    QByteArray numberPart(quint32 type, quint64 value) const
    {
        return rawPart(type, number(value, m_longSize));
    }

    // A record: its length in writer order, then its parts.
    QByteArray record(const QList<QByteArray> &parts) const
    {
        QByteArray block;
        for (const QByteArray &p : parts) {
            block += p;
        }
        return u32(quint32(block.size())) + block;
    }

    // A typical message record.
    QByteArray message(const QString &fileName, quint64 offset, quint64 uid, quint32 status = 0x4,
                       const QString &tags = QString()) const
    {
        QList<QByteArray> parts{textPart(11, fileName), numberPart(7, offset), numberPart(18, uid), numberPart(16, status)};
        if (!tags.isEmpty()) {
            parts.append(textPart(19, tags));
        }
        return record(parts);
    }

    bool bigEndian() const { return m_big; }
    int longSize() const { return m_longSize; }

private:
    bool m_big;
    int m_longSize;
};
