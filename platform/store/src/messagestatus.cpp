/*
 * Packs the states of a message into 32 bits and converts them to and from a letter string and the
 * store's item flags. Setters that turn a state on go through setBit(), which first clears the
 * states that contradict it, while fromQInt32() takes the bits as they are. The two tables drive
 * the conversions in both directions, so a new state needs a bit, its table entries and, if it
 * conflicts with another, a case in excludedBy().
 */
#include "messagestatus.h"
#include "messageflags.h"

#include <QDebug>

#include <array>

namespace Strova
{

namespace
{
// The stored 32-bit encoding; see the class description.
enum Bit : quint32 {
    // Renumbering a value would change the meaning of data that is already stored.
    New = 0x00000001,
    Unread = 0x00000002,
    Read = 0x00000004,
    Old = 0x00000008,
    Deleted = 0x00000010,
    Replied = 0x00000020,
    Forwarded = 0x00000040,
    Queued = 0x00000080,
    Sent = 0x00000100,
    Important = 0x00000200,
    Watched = 0x00000400,
    Ignored = 0x00000800,
    ToAct = 0x00001000,
    Spam = 0x00002000,
    Ham = 0x00004000,
    HasAttachment = 0x00008000,
    HasInvitation = 0x00020000,
    Signed = 0x00080000,
    Encrypted = 0x00100000,
    HasError = 0x00200000,
};

// The states that Read rules out, 0x0b in all.
constexpr quint32 NotRead = New | Unread | Old;

// Ties a bit to its character; statusString() and setStatusFromStr() walk the same table, so both
// agree on the letters.
struct Letter {
    quint32 bit;
    char letter;
};

// Order of the letters in statusString().
constexpr std::array<Letter, 20> letters{{
    {New, 'N'},
    {Unread, 'U'},
    {Read, 'R'},
    {Old, 'O'},
    {Deleted, 'D'},
    {Replied, 'A'},
    {Forwarded, 'F'},
    {Queued, 'Q'},
    {Sent, 'S'},
    {Important, 'G'},
    {Watched, 'W'},
    {Ignored, 'I'},
    {ToAct, 'K'},
    {Spam, 'P'},
    {Ham, 'H'},
    {HasAttachment, 'T'},
    {HasInvitation, 'V'},
    {Signed, 'X'},
    {Encrypted, 'E'},
    {HasError, 'Y'},
}};

// Ties a bit to a flag name. New, Unread and Old have no entry in the table, so a trip through
// flags loses them.
struct Flag {
    quint32 bit;
    const char *flag;
};

// The store's item flags.
constexpr std::array<Flag, 17> flags{{
    {Read, MessageFlags::Seen},
    {Replied, MessageFlags::Answered},
    {Important, MessageFlags::Flagged},
    {Deleted, MessageFlags::Deleted},
    {Forwarded, MessageFlags::Forwarded},
    {Queued, MessageFlags::Queued},
    {Sent, MessageFlags::Sent},
    {Watched, MessageFlags::Watched},
    {Ignored, MessageFlags::Ignored},
    {ToAct, MessageFlags::ToAct},
    {Spam, MessageFlags::Junk},
    {Ham, MessageFlags::NotJunk},
    {HasAttachment, MessageFlags::HasAttachment},
    {HasInvitation, MessageFlags::HasInvitation},
    {Signed, MessageFlags::Signed},
    {Encrypted, MessageFlags::Encrypted},
    {HasError, MessageFlags::HasError},
}};

// The bits that setting a bit clears.
quint32 excludedBy(quint32 bit)
{
    // The exclusions work both ways: Read against New, Unread and Old, Spam against Ham, Watched
    // against Ignored. Other bits exclude nothing, and New, Unread and Old may stand together.
    switch (bit) {
    case Read:
        return NotRead;
    case New:
    case Unread:
    case Old:
        return Read;
    case Spam:
        return Ham;
    case Ham:
        return Spam;
    case Watched:
        return Ignored;
    case Ignored:
        return Watched;
    default:
        return 0;
    }
}
} // namespace

MessageStatus MessageStatus::fromQInt32(qint32 bits)
{
    MessageStatus status;
    // No exclusion is applied, so contradictory bits survive: 0x06 stays both Unread and Read.
    status.m_bits = quint32(bits);
    return status;
}

qint32 MessageStatus::toQInt32() const
{
    return qint32(m_bits);
}

bool MessageStatus::isOfUnknownStatus() const
{
    return m_bits == 0;
}

void MessageStatus::clear()
{
    m_bits = 0;
}

void MessageStatus::set(const MessageStatus &other)
{
    // The loop ends when the shift pushes the top bit out and leaves 0. Bits are applied from low
    // to high, so in a contradictory source the higher one wins: on an empty status, 0x06 first
    // sets Unread, then Read clears it, which leaves 0x04.
    for (quint32 bit = 1; bit != 0; bit <<= 1) {
        if (other.m_bits & bit) {
            setBit(bit, true);
        }
    }
}

void MessageStatus::setBit(quint32 bit, bool on)
{
    if (on) {
        // On 0x203 (Important, Unread, New), setting Read clears 0x0b and then adds 0x04, which
        // gives 0x204.
        m_bits &= ~excludedBy(bit);
        m_bits |= bit;
    } else {
        // Clearing a bit doesn't set its opposite: after setRead(false) a read message is neither
        // read nor unread.
        m_bits &= ~bit;
    }
}

bool MessageStatus::isRead() const { return m_bits & Read; }
bool MessageStatus::isNew() const { return m_bits & New; }
// A new message counts as unread even when the Unread bit itself is missing.
bool MessageStatus::isUnread() const { return m_bits & (Unread | New); }
bool MessageStatus::isDeleted() const { return m_bits & Deleted; }
bool MessageStatus::isReplied() const { return m_bits & Replied; }
bool MessageStatus::isForwarded() const { return m_bits & Forwarded; }
bool MessageStatus::isQueued() const { return m_bits & Queued; }
bool MessageStatus::isSent() const { return m_bits & Sent; }
bool MessageStatus::isImportant() const { return m_bits & Important; }
bool MessageStatus::isWatched() const { return m_bits & Watched; }
bool MessageStatus::isIgnored() const { return m_bits & Ignored; }
bool MessageStatus::isToAct() const { return m_bits & ToAct; }
bool MessageStatus::isSpam() const { return m_bits & Spam; }
bool MessageStatus::isHam() const { return m_bits & Ham; }
bool MessageStatus::hasAttachment() const { return m_bits & HasAttachment; }
bool MessageStatus::hasInvitation() const { return m_bits & HasInvitation; }
bool MessageStatus::isSigned() const { return m_bits & Signed; }
bool MessageStatus::isEncrypted() const { return m_bits & Encrypted; }
bool MessageStatus::hasError() const { return m_bits & HasError; }

void MessageStatus::setRead(bool read) { setBit(Read, read); }
void MessageStatus::setNew(bool isNew) { setBit(New, isNew); }
void MessageStatus::setDeleted(bool deleted) { setBit(Deleted, deleted); }
void MessageStatus::setReplied(bool replied) { setBit(Replied, replied); }
void MessageStatus::setForwarded(bool forwarded) { setBit(Forwarded, forwarded); }
void MessageStatus::setQueued(bool queued) { setBit(Queued, queued); }
void MessageStatus::setSent(bool sent) { setBit(Sent, sent); }
void MessageStatus::setImportant(bool important) { setBit(Important, important); }
void MessageStatus::setWatched(bool watched) { setBit(Watched, watched); }
void MessageStatus::setIgnored(bool ignored) { setBit(Ignored, ignored); }
void MessageStatus::setToAct(bool toAct) { setBit(ToAct, toAct); }
void MessageStatus::setSpam(bool spam) { setBit(Spam, spam); }
void MessageStatus::setHam(bool ham) { setBit(Ham, ham); }
void MessageStatus::setHasAttachment(bool hasAttachment) { setBit(HasAttachment, hasAttachment); }
void MessageStatus::setHasInvitation(bool hasInvitation) { setBit(HasInvitation, hasInvitation); }
void MessageStatus::setSigned(bool isSigned) { setBit(Signed, isSigned); }
void MessageStatus::setEncrypted(bool encrypted) { setBit(Encrypted, encrypted); }
void MessageStatus::setHasError(bool hasError) { setBit(HasError, hasError); }

void MessageStatus::setUnread(bool unread)
{
    if (unread) {
        setBit(Unread, true);
    } else {
        // isUnread() looks at both bits, so New has to go as well or the message would still
        // report as unread. Read isn't set here.
        m_bits &= ~(Unread | New);
    }
}

QString MessageStatus::statusString() const
{
    QString text;
    // The order of the table fixes the output, not the order in which the states were set: 0x204
    // gives RG.
    for (const Letter &l : letters) {
        if (m_bits & l.bit) {
            text += QLatin1Char(l.letter);
        }
    }
    return text;
}

void MessageStatus::setStatusFromStr(const QString &text)
{
    m_bits = 0;
    for (const QChar c : text) {
        // Whitespace or a control character ends the text: "RG X" yields 0x204, and the X is not
        // looked at.
        if (c.unicode() <= 0x20 || c.unicode() == 0x7f || c.isSpace()) {
            break;
        }
        for (const Letter &l : letters) {
            if (c.unicode() == uchar(l.letter)) {
                // A later letter overrides an earlier one that contradicts it: NR ends as Read, RN
                // as New. Characters that aren't in the table are skipped, and lower-case letters
                // don't match.
                setBit(l.bit, true);
                break;
            }
        }
    }
}

MessageStatus MessageStatus::fromStatusString(const QString &text)
{
    MessageStatus status;
    status.setStatusFromStr(text);
    return status;
}

QSet<QByteArray> MessageStatus::statusFlags() const
{
    QSet<QByteArray> result;
    for (const Flag &f : flags) {
        if (m_bits & f.bit) {
            result.insert(QByteArray(f.flag));
        }
    }
    return result;
}

void MessageStatus::setStatusFromFlags(const QSet<QByteArray> &itemFlags)
{
    // Without the Seen flag Read stays off, but Unread isn't set either; an empty flag set gives a
    // status for which isOfUnknownStatus() is true.
    m_bits = 0;
    for (const QByteArray &itemFlag : itemFlags) {
        for (const Flag &f : flags) {
            // The comparison ignores ASCII case, and a flag that isn't in the table leaves the
            // status as it is.
            if (qstricmp(itemFlag.constData(), f.flag) == 0) {
                setBit(f.bit, true);
                break;
            }
        }
    }
}

MessageStatus MessageStatus::fromFlags(const QSet<QByteArray> &itemFlags)
{
    MessageStatus status;
    status.setStatusFromFlags(itemFlags);
    return status;
}

namespace
{
MessageStatus withBit(quint32 bit)
{
    // Skipping setBit() makes no difference here, as a single bit on an empty status has nothing
    // to exclude.
    return MessageStatus::fromQInt32(qint32(bit));
}
} // namespace

MessageStatus MessageStatus::statusRead() { return withBit(Read); }
MessageStatus MessageStatus::statusUnread() { return withBit(Unread); }
MessageStatus MessageStatus::statusDeleted() { return withBit(Deleted); }
MessageStatus MessageStatus::statusReplied() { return withBit(Replied); }
MessageStatus MessageStatus::statusForwarded() { return withBit(Forwarded); }
MessageStatus MessageStatus::statusQueued() { return withBit(Queued); }
MessageStatus MessageStatus::statusSent() { return withBit(Sent); }
MessageStatus MessageStatus::statusImportant() { return withBit(Important); }
MessageStatus MessageStatus::statusSpam() { return withBit(Spam); }
MessageStatus MessageStatus::statusHam() { return withBit(Ham); }

QDebug operator<<(QDebug debug, const MessageStatus &status)
{
    QDebugStateSaver saver(debug);
    // The unsigned cast keeps a set top bit from printing as a negative number. A status of 0x204
    // comes out as MessageStatus(0x204 "RG"), with the quotes added by QDebug.
    debug.nospace() << "MessageStatus(0x" << Qt::hex << quint32(status.toQInt32()) << Qt::dec;
    const QString letters = status.statusString();
    if (!letters.isEmpty()) {
        debug << ' ' << letters;
    }
    debug << ')';
    return debug;
}

} // namespace Strova
