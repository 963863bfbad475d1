/*
 * Answers queries on one message record from its packed private block, which may be null; the
 * const getters then return empty values, while status() creates the block to keep its result.
 */
#include "mervoindexdata.h"
#include "mervoindexdata_p.h"

MervoIndexData::MervoIndexData() = default;

MervoIndexData::~MervoIndexData() = default;

Strova::MessageStatus MervoIndexData::status()
{
    if (!d) {
        d.reset(MervoIndexDataPrivate::create());
    }
    // Being a reference, this stores each change below in the record, so later calls return early.
    Strova::MessageStatus &status = d->status;
    if (!status.isOfUnknownStatus()) {
        return status;
    }
    status = Strova::MessageStatus::fromQInt32(qint32(quint32(d->number(StatusPart))));
    if (!status.isOfUnknownStatus()) {
        return status;
    }
    // Letters build on read: 'A' ends as read plus replied, 'U' takes read back. An absent part
    // gives 0, which stays read.
    status.setRead();
    switch (quint32(d->number(LegacyStatusPart))) {
    case ' ':
        // Status stays unknown, so the next call derives it again.
        status.clear();
        break;
    case 'A':
        status.setReplied();
        break;
    case 'D':
        status.setDeleted();
        break;
    case 'F':
        status.setForwarded();
        break;
    case 'G':
        status.setImportant();
        break;
    case 'Q':
        status.setQueued();
        break;
    case 'S':
        status.setSent();
        break;
    case 'U':
        status.setRead(false);
        break;
    case 'R':
    default:
        break;
    }
    return status;
}

QStringList MervoIndexData::tagList() const
{
    QStringList tags;
    if (d) {
        // Pieces are views into the record's block, hence the copies; "a,,b" yields "a" and "b".
        for (const QStringView tag : d->text(TagsPart).split(u',', Qt::SkipEmptyParts)) {
            tags.append(tag.toString());
        }
    }
    return tags;
}

quint64 MervoIndexData::uid() const
{
    return numberPart(UidPart);
}

bool MervoIndexData::isEmpty() const
{
    return !partsBuilt();
}

QString MervoIndexData::fileName() const
{
    return stringPart(FileNamePart);
}

quint64 MervoIndexData::offset() const
{
    return numberPart(OffsetPart);
}

QString MervoIndexData::stringPart(int type) const
{
    // Checked first because text() shifts 1u by type, undefined for negative values or 32 and up.
    if (!d || type < 0 || type >= PartCount) {
        return QString();
    }
    return d->text(type).toString();
}

quint64 MervoIndexData::numberPart(int type) const
{
    if (!d || type < 0 || type >= PartCount) {
        return 0;
    }
    return d->number(type);
}

bool MervoIndexData::partsBuilt() const
{
    return d && d->partsBuilt;
}
