#pragma once

#include <QByteArray>

namespace Vespim::MaildirFlags
{

// The store's IMAP-style message flags that maildir names carry.
inline const QByteArray Seen = QByteArrayLiteral("\\SEEN");
inline const QByteArray Replied = QByteArrayLiteral("\\ANSWERED");
inline const QByteArray Flagged = QByteArrayLiteral("\\FLAGGED");
inline const QByteArray Deleted = QByteArrayLiteral("\\DELETED");
inline const QByteArray Forwarded = QByteArrayLiteral("$FORWARDED");

} // namespace Vespim::MaildirFlags
