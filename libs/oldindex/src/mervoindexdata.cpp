#include "mervoindexdata.h"
#include "mervoindexdata_p.h"

MervoIndexData::MervoIndexData()
    : d(std::make_unique<MervoIndexDataPrivate>())
{
}

MervoIndexData::~MervoIndexData() = default;

Strova::MessageStatus MervoIndexData::status()
{
    Strova::MessageStatus &status = d->status;
    if (!status.isOfUnknownStatus()) {
        return status;
    }
    status = Strova::MessageStatus::fromQInt32(qint32(quint32(d->numberParts[StatusPart])));
    if (!status.isOfUnknownStatus()) {
        return status;
    }
    status.setRead();
    switch (quint32(d->numberParts[LegacyStatusPart])) {
    case ' ':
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
    for (const QStringView tag : d->textView(TagsPart).split(u',', Qt::SkipEmptyParts)) {
        tags.append(tag.toString());
    }
    return tags;
}

quint64 MervoIndexData::uid() const
{
    return d->numberParts[UidPart];
}

bool MervoIndexData::isEmpty() const
{
    return !d->partsBuilt;
}

QString MervoIndexData::fileName() const
{
    return stringPart(FileNamePart);
}

quint64 MervoIndexData::offset() const
{
    return d->numberParts[OffsetPart];
}

QString MervoIndexData::stringPart(int type) const
{
    if (type < 0 || type >= PartCount) {
        return QString();
    }
    return d->textView(type).toString();
}

quint64 MervoIndexData::numberPart(int type) const
{
    if (type < 0 || type >= PartCount) {
        return 0;
    }
    return d->numberParts[type];
}

bool MervoIndexData::partsBuilt() const
{
    return d->partsBuilt;
}
