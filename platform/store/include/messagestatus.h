#pragma once

#include "strova_store_export.h"

#include <QByteArray>
#include <QMetaType>
#include <QSet>
#include <QString>

class QDebug;

namespace Strova
{

/**
 * The status of one message as a set of bits: read, replied, deleted,
 * forwarded, important, queued, sent and the rest a mail client keeps.
 *
 * A status without any bit is "unknown". The 32-bit encoding returned by
 * toQInt32() is the one stored by older mail indexes, so it never changes:
 *
 * | bit        | meaning                          | status letter | item flag    |
 * |------------|----------------------------------|---------------|--------------|
 * | 0x00000001 | new (unread, not yet seen)       | N             |              |
 * | 0x00000002 | unread                           | U             |              |
 * | 0x00000004 | read                             | R             | \\SEEN        |
 * | 0x00000008 | old (unread, seen before)        | O             |              |
 * | 0x00000010 | deleted                          | D             | \\DELETED     |
 * | 0x00000020 | replied                          | A             | \\ANSWERED    |
 * | 0x00000040 | forwarded                        | F             | $FORWARDED   |
 * | 0x00000080 | queued for sending               | Q             | $QUEUED      |
 * | 0x00000100 | sent                             | S             | $SENT        |
 * | 0x00000200 | important                        | G             | \\FLAGGED     |
 * | 0x00000400 | watched thread                   | W             | $WATCHED     |
 * | 0x00000800 | ignored thread                   | I             | $IGNORED     |
 * | 0x00001000 | to act on                        | K             | $TODO        |
 * | 0x00002000 | spam                             | P             | $JUNK        |
 * | 0x00004000 | ham (not spam)                   | H             | $NOTJUNK     |
 * | 0x00008000 | has an attachment                | T             | $ATTACHMENT  |
 * | 0x00020000 | has an invitation                | V             | $INVITATION  |
 * | 0x00080000 | signed                           | X             | $SIGNED      |
 * | 0x00100000 | encrypted                        | E             | $ENCRYPTED   |
 * | 0x00200000 | sending failed                   | Y             | $ERROR       |
 *
 * Bits not in this table survive fromQInt32() and toQInt32() unchanged.
 * Read and the three unread bits exclude each other, as do spam and ham and
 * watched and ignored: setting one clears the other.
 *
 * Status strings (statusString(), setStatusFromStr()) hold the letters of
 * the table. setStatusFromStr() starts from unknown and applies the letters
 * in order, so a later letter wins over an earlier one it excludes ("UR" is
 * read). The string ends at its first zero, white-space or control
 * character, so a whole text line can be passed; other characters are
 * skipped.
 *
 * Item flags (statusFlags(), setStatusFromFlags()) are the store's
 * IMAP-style flag byte strings; they are compared without regard to case.
 */
class STROVA_STORE_EXPORT MessageStatus
{
public:
    /** An unknown status: no bit set. */
    MessageStatus() = default;

    static MessageStatus fromQInt32(qint32 bits);
    qint32 toQInt32() const;

    bool isOfUnknownStatus() const;
    /** Back to unknown. */
    void clear();
    /** Adds every bit of other, with the exclusions of the class description. */
    void set(const MessageStatus &other);

    bool isRead() const;
    bool isNew() const;
    bool isUnread() const;
    bool isDeleted() const;
    bool isReplied() const;
    bool isForwarded() const;
    bool isQueued() const;
    bool isSent() const;
    bool isImportant() const;
    bool isWatched() const;
    bool isIgnored() const;
    bool isToAct() const;
    bool isSpam() const;
    bool isHam() const;
    bool hasAttachment() const;
    bool hasInvitation() const;
    bool isSigned() const;
    bool isEncrypted() const;
    bool hasError() const;

    /** Sets read and clears new, unread and old; false only clears read. */
    void setRead(bool read = true);
    /** Sets unread and clears read; false clears unread and new. */
    void setUnread(bool unread = true);
    void setNew(bool isNew = true);
    void setDeleted(bool deleted = true);
    void setReplied(bool replied = true);
    void setForwarded(bool forwarded = true);
    void setQueued(bool queued = true);
    void setSent(bool sent = true);
    void setImportant(bool important = true);
    void setWatched(bool watched = true);
    void setIgnored(bool ignored = true);
    void setToAct(bool toAct = true);
    void setSpam(bool spam = true);
    void setHam(bool ham = true);
    void setHasAttachment(bool hasAttachment = true);
    void setHasInvitation(bool hasInvitation = true);
    void setSigned(bool isSigned = true);
    void setEncrypted(bool encrypted = true);
    void setHasError(bool hasError = true);

    /** The letters of the set bits, in the order of the class description. */
    QString statusString() const;
    /** Replaces the status by the one a status string gives. */
    void setStatusFromStr(const QString &text);
    static MessageStatus fromStatusString(const QString &text);

    /** The item flags of the set bits. Bits without a flag give none. */
    QSet<QByteArray> statusFlags() const;
    /** Replaces the status by the one the item flags give; other flags are skipped. */
    void setStatusFromFlags(const QSet<QByteArray> &flags);
    static MessageStatus fromFlags(const QSet<QByteArray> &flags);

    bool operator==(const MessageStatus &other) const = default;

    static MessageStatus statusRead();
    static MessageStatus statusUnread();
    static MessageStatus statusDeleted();
    static MessageStatus statusReplied();
    static MessageStatus statusForwarded();
    static MessageStatus statusQueued();
    static MessageStatus statusSent();
    static MessageStatus statusImportant();
    static MessageStatus statusSpam();
    static MessageStatus statusHam();

private:
    void setBit(quint32 bit, bool on);
    quint32 m_bits = 0;
};

STROVA_STORE_EXPORT QDebug operator<<(QDebug debug, const MessageStatus &status);

} // namespace Strova

Q_DECLARE_METATYPE(Strova::MessageStatus)
