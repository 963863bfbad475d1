#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

namespace GraphSim {

/// MIME sources of messages: built from an envelope, or read into one.
class MimeTools
{
public:
    /// A text/plain message with CRLF line ends from Graph message properties.
    static QByteArray build(const QJsonObject &props);
    /// Reads the envelope (subject, from, to, cc, bcc, dates, Message-ID, body
    /// text) of a MIME source. Returns false when the bytes are not a message.
    static bool parse(const QByteArray &mime, QJsonObject *props);

    /// A part of a message that the service lists as a file attachment.
    struct Attachment {
        QString name;
        QString contentType;
        QString contentId;   // without the angle brackets
        bool isInline = false;
        QByteArray bytes;    // decoded content
    };
    /// The attachments of a MIME source, in the order of the parts: parts with
    /// a file name or "Content-Disposition: attachment", and inline parts with
    /// a Content-ID that are not the message text.
    static QList<Attachment> attachments(const QByteArray &mime);
};

} // namespace GraphSim
