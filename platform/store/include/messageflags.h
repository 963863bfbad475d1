#pragma once

#include <QByteArray>

namespace Strova
{

/**
 * The IMAP-style flag byte strings items carry (RFC 3501 system flags and the
 * common keywords). Flags are compared as bytes; these are the spellings the
 * store writes.
 */
namespace MessageFlags
{
inline constexpr char Seen[] = "\\SEEN";
inline constexpr char Deleted[] = "\\DELETED";
inline constexpr char Answered[] = "\\ANSWERED";
/** Replied is the IMAP answered flag. */
inline constexpr char Replied[] = "\\ANSWERED";
inline constexpr char Flagged[] = "\\FLAGGED";
inline constexpr char Draft[] = "\\DRAFT";
inline constexpr char Recent[] = "\\RECENT";
inline constexpr char Forwarded[] = "$FORWARDED";
inline constexpr char Queued[] = "$QUEUED";
inline constexpr char Sent[] = "$SENT";
inline constexpr char Junk[] = "$JUNK";
inline constexpr char Spam[] = "$JUNK";
inline constexpr char NotJunk[] = "$NOTJUNK";
inline constexpr char Ham[] = "$NOTJUNK";
inline constexpr char Ignored[] = "$IGNORED";
inline constexpr char Watched[] = "$WATCHED";
inline constexpr char ToAct[] = "$TODO";
inline constexpr char Encrypted[] = "$ENCRYPTED";
inline constexpr char Signed[] = "$SIGNED";
inline constexpr char HasAttachment[] = "$ATTACHMENT";
inline constexpr char HasInvitation[] = "$INVITATION";
inline constexpr char HasError[] = "$ERROR";
} // namespace MessageFlags

} // namespace Strova
