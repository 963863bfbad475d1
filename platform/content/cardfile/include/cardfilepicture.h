#pragma once

#include "strova_cardfile_export.h"

#include <QByteArray>
#include <QImage>
#include <QSharedDataPointer>
#include <QString>

class QDataStream;

namespace Cardfile {

class PicturePrivate;

/**
 * A contact photo: raw image bytes with their type ("jpeg", "png", ...), or a
 * QImage, or a URL to an outside picture.
 */
class STROVA_CARDFILE_EXPORT Picture
{
public:
    Picture();
    explicit Picture(const QImage &image);
    explicit Picture(const QString &url);
    Picture(const Picture &other);
    Picture &operator=(const Picture &other);
    ~Picture();

    /** Raw bytes and their type without the "image/" prefix. */
    void setRawData(const QByteArray &rawData, const QString &type);
    QByteArray rawData() const;
    QString type() const;
    /** The image: the one set with setData(), else the raw bytes decoded (null when there are none). */
    QImage data() const;
    /** Sets an image; the raw bytes become its PNG encoding. */
    void setData(const QImage &image);
    QString url() const;
    void setUrl(const QString &url);
    bool isIntern() const;
    bool isEmpty() const;

    bool operator==(const Picture &other) const;
    bool operator!=(const Picture &other) const { return !(*this == other); }

private:
    QSharedDataPointer<PicturePrivate> d;
};

STROVA_CARDFILE_EXPORT QDataStream &operator<<(QDataStream &s, const Picture &picture);
STROVA_CARDFILE_EXPORT QDataStream &operator>>(QDataStream &s, Picture &picture);

} // namespace Cardfile
