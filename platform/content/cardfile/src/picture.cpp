/*
 * Holds a contact photo either as image data or as a URL, in a shared private object. Each setter
 * clears what belongs to the other form, so a picture does not carry both. The raw bytes are what
 * gets compared and streamed; an image passed in is encoded at once, and one that came as bytes is
 * decoded on request.
 */
#include "cardfilepicture.h"

#include <QBuffer>
#include <QDataStream>

namespace Cardfile {

class PicturePrivate : public QSharedData
{
public:
    QByteArray rawData;
    QString type;
    QString url;
    QImage image;
};

Picture::Picture()
    : d(new PicturePrivate)
{
}

Picture::Picture(const QImage &image)
    : d(new PicturePrivate)
{
    setData(image);
}

Picture::Picture(const QString &url)
    : d(new PicturePrivate)
{
    d->url = url;
}

Picture::Picture(const Picture &other) = default;
Picture &Picture::operator=(const Picture &other) = default;
Picture::~Picture() = default;

void Picture::setRawData(const QByteArray &rawData, const QString &type)
{
    d->rawData = rawData;
    d->type = type;
    d->image = QImage();
    d->url.clear();
}

QByteArray Picture::rawData() const { return d->rawData; }
QString Picture::type() const { return d->type; }

// Decoded anew on each call and not cached, so keep the result when it is needed repeatedly. Bytes
// that cannot be decoded give a null image.
QImage Picture::data() const
{
    if (!d->image.isNull() || d->rawData.isEmpty())
        return d->image;
    QImage image;
    image.loadFromData(d->rawData);
    return image;
}

void Picture::setData(const QImage &image)
{
    d->image = image;
    d->url.clear();
    d->rawData.clear();
    d->type.clear();
    // A null image leaves the picture empty, since everything was cleared above.
    if (image.isNull())
        return;
    QBuffer buffer(&d->rawData);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    d->type = QStringLiteral("png");
}

QString Picture::url() const { return d->url; }

void Picture::setUrl(const QString &url)
{
    d->url = url;
    d->rawData.clear();
    d->type.clear();
    d->image = QImage();
}

// Tells the two forms apart by the URL alone, so an empty picture is intern too; check isEmpty()
// first, as the vCard writer does.
bool Picture::isIntern() const { return d->url.isEmpty(); }
bool Picture::isEmpty() const { return d->url.isEmpty() && d->rawData.isEmpty() && d->image.isNull(); }

bool Picture::operator==(const Picture &other) const
{
    // The QImage is not compared, because setData() has already put its content into the raw
    // bytes.
    return d->url == other.d->url && d->rawData == other.d->rawData && d->type == other.d->type;
}

QDataStream &operator<<(QDataStream &s, const Picture &p)
{
    return s << p.url() << p.rawData() << p.type();
}

QDataStream &operator>>(QDataStream &s, Picture &p)
{
    QString url, type;
    QByteArray raw;
    s >> url >> raw >> type;
    p = Picture();
    // A URL takes precedence over bytes, and with neither the picture stays empty.
    if (!url.isEmpty())
        p.setUrl(url);
    else if (!raw.isEmpty())
        p.setRawData(raw, type);
    return s;
}

} // namespace Cardfile
