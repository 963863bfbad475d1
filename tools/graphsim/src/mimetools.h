#pragma once

#include <QByteArray>
#include <QJsonObject>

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
};

} // namespace GraphSim
