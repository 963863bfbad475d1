#pragma once

#include "mimeformcontent.h"
#include "mimeformmailbox.h"

#include <QDateTime>
#include <QMetaType>

namespace Mimeform {

class Message;
using MessagePtr = QSharedPointer<Message>;

/**
 * An Internet message (RFC 5322 with MIME, RFC 2045-2047).
 *
 * Built empty or from raw bytes: setContent(raw) then parse(). The header
 * accessors read the header, decoded; the setters create the header when it
 * is missing. Text is encoded in RFC 2047 words on writing only where needed.
 */
class STROVA_MIMEFORM_EXPORT Message : public Content
{
public:
    using Ptr = MessagePtr;

    Message();
    ~Message() override;

    /** "message/rfc822". */
    static QString mimeType();

    void parse() override;
    void assemble() override;
    void clear() override;

    QString subject() const;
    void setSubject(const QString &subject);

    QList<Mailbox> from() const;
    void setFrom(const QList<Mailbox> &from);
    void setFrom(const Mailbox &from);
    QList<Mailbox> sender() const;
    void setSender(const Mailbox &sender);
    QList<Mailbox> replyTo() const;
    void setReplyTo(const QList<Mailbox> &list);
    QList<Mailbox> to() const;
    void setTo(const QList<Mailbox> &list);
    void addTo(const Mailbox &mailbox);
    QList<Mailbox> cc() const;
    void setCc(const QList<Mailbox> &list);
    void addCc(const Mailbox &mailbox);
    QList<Mailbox> bcc() const;
    void setBcc(const QList<Mailbox> &list);
    void addBcc(const Mailbox &mailbox);

    /** The Date header; invalid when missing or unreadable. */
    QDateTime date() const;
    void setDate(const QDateTime &date);

    /** Message-ID as it stands in the header, angle brackets included. */
    QByteArray messageID() const;
    /** Sets the raw Message-ID value; angle brackets are added when missing. */
    void setMessageID(const QByteArray &id);
    QByteArray inReplyTo() const;
    void setInReplyTo(const QByteArray &ids);
    /** The message ids of References, each with angle brackets. */
    QList<QByteArray> references() const;
    void setReferences(const QList<QByteArray> &ids);

    /** The main text of the message: the text/plain leaf (first one), else the first text leaf. */
    ContentPtr mainBodyPart(const QByteArray &mimeType = "text/plain") const;

protected:
    explicit Message(std::unique_ptr<ContentPrivate> d);
    friend class ContentPrivate;
};

} // namespace Mimeform

Q_DECLARE_METATYPE(Mimeform::MessagePtr)
