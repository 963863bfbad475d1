/*
 * Holds a simulated mailbox in memory: objects keyed by number, the ids by which callers name
 * them, and a log of changes for each collection that has one. An edit goes through create(),
 * update(), move(), remove() or setPhoto(); each changes the entity table and the indexes beside
 * it, then calls record(), which stamps the change with the next sequence number. Ids are not
 * stored as lookup text: they encode a kind and a serial, and decoding one leads through m_byRest
 * or m_byImmutable to the key. Whenever an entity's props change, serialise() must run again,
 * because the JSON text and its member offsets are kept next to them.
 */
#include "graphsim/mailbox.h"

#include "mimetools.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QUuid>

#include <deque>

namespace GraphSim {

namespace {

// Fixed trailing bytes of every id, standing for the mailbox the ids belong to.
// They are chosen so that every id carries '-' and '_' (in the standard
// alphabet '+' and '/') and ends in "==", as real ones do.
constexpr unsigned char mailboxTail[6] = {0xfb, 0xef, 0xfb, 0xff, 0xbe, 0x3e};
// All three prefixes must be six characters long and differ from each other: decodeId() picks the
// form by prefix, then cuts off exactly six characters before decoding the rest.
constexpr char restPrefix[] = "AAMkAD";
constexpr char immutablePrefix[] = "AAkALg";
constexpr char todoPrefix[] = "AQMkAD";

// These kinds have a form of their own, 'T', which is used for both id preferences and is built
// from the regular serial.
bool isTodo(Kind kind)
{
    return kind == Kind::TodoList || kind == Kind::Task;
}

// Encoding and decoding both take their alphabet from here, so an id written in one style can be
// read back only while the mailbox uses that style.
QByteArray::Base64Options alphabet(IdStyle style)
{
    return style == IdStyle::Base64 ? QByteArray::Base64Encoding : QByteArray::Base64UrlEncoding;
}

/// 16 bytes: form, a tag (the kind, or an attachment's number), the mixed serial, the mailbox tail.
QString encodeRaw(char form, char tag, quint64 serial, IdStyle style)
{
    // The 16 bytes leave one over after five groups of three, so Base64 gives 24 characters with
    // "==" at the end, and with the prefix an id has 30. Layout: byte 0 is the form, byte 1 the
    // tag, bytes 2 to 9 the serial, bytes 10 to 15 the tail. decodeId() reads the same offsets, so
    // the two must change together.
    QByteArray raw(16, '\0');
    raw[0] = form;
    raw[1] = tag;
    // Serials are spread over all bits so that neighbouring ids look unrelated.
    const quint64 mixed = serial * 0x9E3779B97F4A7C15ull;
    // The highest byte goes first. Serial 1 gives 0x9E3779B97F4A7C15, so raw[2] is 0x9E and raw[9]
    // is 0x15.
    for (int i = 0; i < 8; ++i)
        raw[2 + i] = char((mixed >> (56 - 8 * i)) & 0xff);
    for (int i = 0; i < 6; ++i)
        raw[10 + i] = char(mailboxTail[i]);
    // A form other than 'I' or 'T' gets the regular prefix, and that includes the 'R' used for
    // attachments.
    const char *prefix = form == 'I' ? immutablePrefix : form == 'T' ? todoPrefix : restPrefix;
    return QLatin1String(prefix) + QString::fromLatin1(raw.toBase64(alphabet(style)));
}

QString encodeId(char form, Kind kind, quint64 serial, IdStyle style)
{
    return encodeRaw(form, char(kind), serial, style);
}

// Only `ok` may be read after a failed decode, since the other members then still hold their
// defaults. `tag` and `kind` come from the same byte: for an attachment id the tag is its number
// and the kind means nothing.
struct DecodedId {
    bool ok = false;
    char form = 0;
    Kind kind = Kind::Message;
    char tag = 0;
    quint64 serial = 0;
};

/// Reads an id of the mailbox's style; `anyTag` accepts tags that are not kinds (attachments).
DecodedId decodeId(const QString &id, IdStyle style, bool anyTag = false)
{
    DecodedId d;
    char form = 0;
    if (id.startsWith(QLatin1String(restPrefix)))
        form = 'R';
    else if (id.startsWith(QLatin1String(immutablePrefix)))
        form = 'I';
    else if (id.startsWith(QLatin1String(todoPrefix)))
        form = 'T';
    else
        return d;
    // Only the mailbox's own alphabet is an id: an id whose "/" or "+" a client
    // turned into "_" or "-" (or the other way round) is malformed.
    const QString encoded = id.mid(6);
    // A Base64 mailbox refuses "-" and "_", a URL-safe one refuses "/" and "+".
    const QLatin1String foreign = style == IdStyle::Base64 ? QLatin1String("-_") : QLatin1String("/+");
    if (encoded.contains(foreign[0]) || encoded.contains(foreign[1]))
        return d;
    // Without the abort flag Qt skips characters it does not know, and a damaged id could still
    // decode to something. With it a bad character fails the whole decode, and the size check then
    // turns away ids that are too short or too long.
    const auto decoded = QByteArray::fromBase64Encoding(encoded.toLatin1(), alphabet(style) | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 16)
        return d;
    const QByteArray &raw = decoded.decoded;
    // The form is held twice, in the prefix and in byte 0, so swapping the prefix of a regular id
    // for the immutable one does not make an immutable id. The range test takes MailFolder and
    // Task as the lowest and highest kind, so a kind added to the enum has to lie between them or
    // move these bounds.
    if (raw[0] != form || (!anyTag && (raw[1] < char(Kind::MailFolder) || raw[1] > char(Kind::Task))))
        return d;
    for (int i = 0; i < 6; ++i) {
        if (uchar(raw[10 + i]) != mailboxTail[i])
            return d;
    }
    d.ok = true;
    d.form = form;
    d.tag = raw[1];
    d.kind = Kind(raw[1]);
    quint64 mixed = 0;
    for (int i = 0; i < 8; ++i)
        mixed = (mixed << 8) | uchar(raw[2 + i]);
    // This multiplier is the inverse of the one in encodeRaw() modulo 2^64: the product of the two
    // is 1 once it has wrapped around. Serial 1 was written as 0x9E3779B97F4A7C15 and comes back
    // here as 1. Changing one constant without the other makes ids decode to the wrong serial.
    d.serial = mixed * 0xF1DE83E19937733Dull;
    return d;
}

/// Folders, calendars and the contacts folder have no immutable form: they
/// keep their regular ids whatever the preference.
bool hasImmutableForm(Kind kind)
{
    return kind == Kind::Message || kind == Kind::Event || kind == Kind::Contact;
}

// The address sits one level down, under "emailAddress", which is the shape that recipients and
// organizers have in Graph.
QJsonObject emailAddress(const QString &name, const QString &address)
{
    return QJsonObject{{QStringLiteral("emailAddress"), QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("address"), address}}}};
}

// add() lays the caller's properties over this set one top-level member at a time. Nested objects
// are not merged: a message body given as just {"content":"Hi"} replaces the whole default body,
// contentType included.
QJsonObject defaultsFor(Kind kind)
{
    const QJsonArray none;
    switch (kind) {
    case Kind::Message:
        return QJsonObject{
            {QStringLiteral("subject"), QString()},
            {QStringLiteral("bodyPreview"), QString()},
            {QStringLiteral("importance"), QStringLiteral("normal")},
            {QStringLiteral("isRead"), false},
            {QStringLiteral("isDraft"), false},
            {QStringLiteral("hasAttachments"), false},
            {QStringLiteral("isDeliveryReceiptRequested"), false},
            {QStringLiteral("isReadReceiptRequested"), false},
            {QStringLiteral("inferenceClassification"), QStringLiteral("focused")},
            {QStringLiteral("flag"), QJsonObject{{QStringLiteral("flagStatus"), QStringLiteral("notFlagged")}}},
            {QStringLiteral("body"), QJsonObject{{QStringLiteral("contentType"), QStringLiteral("text")}, {QStringLiteral("content"), QString()}}},
            {QStringLiteral("toRecipients"), none},
            {QStringLiteral("ccRecipients"), none},
            {QStringLiteral("bccRecipients"), none},
            {QStringLiteral("replyTo"), none},
            {QStringLiteral("categories"), none},
        };
    case Kind::MailFolder:
        return QJsonObject{{QStringLiteral("displayName"), QString()}, {QStringLiteral("isHidden"), false}};
    case Kind::Calendar:
        return QJsonObject{
            {QStringLiteral("name"), QString()},
            {QStringLiteral("color"), QStringLiteral("auto")},
            {QStringLiteral("hexColor"), QString()},
            {QStringLiteral("isDefaultCalendar"), false},
            {QStringLiteral("canShare"), true},
            {QStringLiteral("canViewPrivateItems"), true},
            {QStringLiteral("canEdit"), true},
            {QStringLiteral("isRemovable"), true},
            {QStringLiteral("isTallyingResponses"), true},
            {QStringLiteral("allowedOnlineMeetingProviders"), QJsonArray{QStringLiteral("teamsForBusiness")}},
            {QStringLiteral("defaultOnlineMeetingProvider"), QStringLiteral("teamsForBusiness")},
            {QStringLiteral("owner"), QJsonObject{{QStringLiteral("name"), QStringLiteral("Sim User")}, {QStringLiteral("address"), QStringLiteral("sim.user@graphsim.test")}}},
        };
    case Kind::Event:
        return QJsonObject{
            {QStringLiteral("subject"), QString()},
            {QStringLiteral("bodyPreview"), QString()},
            {QStringLiteral("body"), QJsonObject{{QStringLiteral("contentType"), QStringLiteral("text")}, {QStringLiteral("content"), QString()}}},
            {QStringLiteral("importance"), QStringLiteral("normal")},
            {QStringLiteral("sensitivity"), QStringLiteral("normal")},
            {QStringLiteral("showAs"), QStringLiteral("busy")},
            {QStringLiteral("isAllDay"), false},
            {QStringLiteral("isCancelled"), false},
            {QStringLiteral("isOrganizer"), true},
            {QStringLiteral("isReminderOn"), true},
            {QStringLiteral("reminderMinutesBeforeStart"), 15},
            {QStringLiteral("responseRequested"), true},
            {QStringLiteral("type"), QStringLiteral("singleInstance")},
            {QStringLiteral("categories"), none},
            {QStringLiteral("attendees"), none},
            {QStringLiteral("location"), QJsonObject{{QStringLiteral("displayName"), QString()}}},
            {QStringLiteral("organizer"), emailAddress(QStringLiteral("Sim User"), QStringLiteral("sim.user@graphsim.test"))},
            {QStringLiteral("recurrence"), QJsonValue::Null},
            // The rest of the default property set as the event documentation's
            // example answers show it (event-get, calendar-post-events).
            {QStringLiteral("responseStatus"), QJsonObject{{QStringLiteral("response"), QStringLiteral("organizer")},
                                                           {QStringLiteral("time"), QStringLiteral("0001-01-01T00:00:00Z")}}},
            {QStringLiteral("locations"), none},
            {QStringLiteral("hasAttachments"), false},
            {QStringLiteral("seriesMasterId"), QJsonValue::Null},
            {QStringLiteral("originalStartTimeZone"), QStringLiteral("UTC")},
            {QStringLiteral("originalEndTimeZone"), QStringLiteral("UTC")},
            {QStringLiteral("isDraft"), false},
            {QStringLiteral("transactionId"), QJsonValue::Null},
        };
    case Kind::ContactFolder:
        return QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Contacts")}};
    case Kind::Contact:
    {
        // Unset fields come back as the contact documentation's example answers
        // show them (contact-get): null, an empty list, or an empty address.
        QJsonObject out{
            {QStringLiteral("displayName"), QString()},
            {QStringLiteral("fileAs"), QString()},
            {QStringLiteral("personalNotes"), QString()},
            {QStringLiteral("emailAddresses"), none},
            {QStringLiteral("businessPhones"), none},
            {QStringLiteral("homePhones"), none},
            {QStringLiteral("categories"), none},
            {QStringLiteral("imAddresses"), none},
            {QStringLiteral("children"), none},
            {QStringLiteral("homeAddress"), QJsonObject()},
            {QStringLiteral("businessAddress"), QJsonObject()},
            {QStringLiteral("otherAddress"), QJsonObject()},
        };
        for (const char *name : {"givenName", "surname", "birthday", "initials", "middleName", "nickName", "title", "yomiGivenName",
                                 "yomiSurname", "yomiCompanyName", "generation", "jobTitle", "companyName", "department",
                                 "officeLocation", "profession", "businessHomePage", "assistantName", "manager", "mobilePhone",
                                 "spouseName"})
            out.insert(QLatin1String(name), QJsonValue::Null);
        return out;
    }
    case Kind::TodoList:
        return QJsonObject{{QStringLiteral("displayName"), QString()},
                           {QStringLiteral("isOwner"), true},
                           {QStringLiteral("isShared"), false},
                           {QStringLiteral("wellknownListName"), QStringLiteral("none")}};
    case Kind::Task:
        return QJsonObject{
            {QStringLiteral("title"), QString()},
            {QStringLiteral("status"), QStringLiteral("notStarted")},
            {QStringLiteral("importance"), QStringLiteral("normal")},
            {QStringLiteral("isReminderOn"), false},
            {QStringLiteral("hasAttachments"), false},
            {QStringLiteral("categories"), none},
            {QStringLiteral("body"), QJsonObject{{QStringLiteral("content"), QString()}, {QStringLiteral("contentType"), QStringLiteral("text")}}},
        };
    }
    return {};
}

// Tags are removed only when contentType is "html" in any case; a missing type counts as plain
// text. Runs of white space, line breaks included, then become one space, and the cut to 255
// characters comes last so that it counts visible text. "<p>Hi   there</p>" as html gives "Hi
// there".
QString plainPreview(const QJsonObject &body)
{
    QString text = body.value(QStringLiteral("content")).toString();
    if (body.value(QStringLiteral("contentType")).toString().compare(QLatin1String("html"), Qt::CaseInsensitive) == 0)
        text.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    return text.simplified().left(255);
}

} // namespace

Mailbox::Mailbox()
{
    // The id style of every mailbox of the process, for tests that run the
    // simulator out of their reach (inside another test's fixture, or the program).
    if (qEnvironmentVariable("GRAPHSIM_ID_STYLE").compare(QLatin1String("base64"), Qt::CaseInsensitive) == 0)
        m_idStyle = IdStyle::Base64;
    // Even a new mailbox is filled through reset(), so it starts with the same folders, calendar,
    // contacts folder and task list as one that has been cleared.
    reset(true);
}

// Cached id texts were written in the old alphabet and must go, or idOf() would keep handing them
// out; they are encoded again on demand. Ids a client got before the switch no longer decode,
// while keys and serials stay as they are.
void Mailbox::setIdStyle(IdStyle style)
{
    if (style == m_idStyle)
        return;
    m_idStyle = style;
    for (auto &entry : m_entities) {
        entry.second.idText[0].clear();
        entry.second.idText[1].clear();
    }
}

QString Mailbox::attachmentId(const Entity &message, int index) const
{
    // The tag holds the attachment's number in seven bits, so numbers 0 to 127 can be told apart.
    // The serial is the message's immutable one: when a move keeps that serial, the attachment ids
    // stay the same too.
    return encodeRaw('R', char(index & 0x7f), message.immutableSerial, m_idStyle);
}

int Mailbox::attachmentIndex(const Entity &message, const QString &id, bool *malformed) const
{
    const DecodedId d = decodeId(id, m_idStyle, true);
    if (malformed)
        *malformed = !d.ok;
    // An id that decodes well but belongs to another message gives -1 with `malformed` false,
    // which lets a caller tell an unknown attachment from a broken id. The number returned is not
    // compared with how many attachments the message has.
    if (!d.ok || d.form != 'R' || d.serial != message.immutableSerial)
        return -1;
    return d.tag;
}

void Mailbox::reset(bool withOutbox)
{
    m_entities.clear();
    m_children.clear();
    m_byRest.clear();
    m_byImmutable.clear();
    m_gone.clear();
    m_logs.clear();
    // Keys and sequence numbers start over, but m_nextSerial is left running. An id from before
    // the reset therefore finds no object afterwards, although the new objects get the same low
    // keys as the old ones had.
    m_nextKey = 1;
    m_seq = 0;
    // The root has to be added first, since its key is the parent of the folders below. Keys start
    // at 1, which leaves 0 free to mean "no parent" here and "not found" in the lookups.
    m_root = add(Kind::MailFolder, 0, QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Top of Information Store")}},
                 QStringLiteral("msgfolderroot"));
    const struct { const char *name; const char *display; } wellKnown[] = {
        {"inbox", "Inbox"}, {"sentitems", "Sent Items"}, {"drafts", "Drafts"},
        {"deleteditems", "Deleted Items"}, {"junkemail", "Junk Email"}, {"outbox", "Outbox"},
    };
    for (const auto &w : wellKnown) {
        // Without the folder the name "outbox" is still a well-known one, and folderKey() answers
        // 0 for it.
        if (!withOutbox && qstrcmp(w.name, "outbox") == 0)
            continue;
        add(Kind::MailFolder, m_root, QJsonObject{{QStringLiteral("displayName"), QLatin1String(w.display)}}, QLatin1String(w.name));
    }
    m_defaultCalendar = add(Kind::Calendar, 0,
                            QJsonObject{{QStringLiteral("name"), QStringLiteral("Calendar")},
                                        {QStringLiteral("isDefaultCalendar"), true},
                                        {QStringLiteral("isRemovable"), false}},
                            QStringLiteral("calendar"));
    m_contactFolder = add(Kind::ContactFolder, 0, QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Contacts")}},
                          QStringLiteral("contacts"));
    m_defaultList = add(Kind::TodoList, 0,
                        QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Tasks")},
                                    {QStringLiteral("wellknownListName"), QStringLiteral("defaultList")}},
                        QStringLiteral("defaultList"));
}

quint64 Mailbox::add(Kind kind, quint64 parent, const QJsonObject &props, const QString &wellKnown)
{
    Entity e;
    e.key = m_nextKey++;
    e.kind = kind;
    // Both serials come from one counter, so a number used as a regular serial is never handed out
    // as an immutable one. That keeps an attachment id, which carries an immutable serial in the
    // regular form, from finding an object in m_byRest. translateId() also relies on the immutable
    // serial being the regular one plus 1.
    e.restSerial = m_nextSerial++;
    e.immutableSerial = m_nextSerial++;
    e.parent = parent;
    e.props = defaultsFor(kind);
    for (auto it = props.begin(); it != props.end(); ++it)
        e.props.insert(it.key(), it.value());
    e.wellKnownName = wellKnown;
    e.created = e.modified = QDateTime::currentDateTimeUtc();
    if (kind == Kind::Message || kind == Kind::Event) {
        const QJsonObject body = e.props.value(QStringLiteral("body")).toObject();
        // The test looks at the caller's `props`, not at e.props, where the default empty preview
        // is already present and would keep this from ever running.
        if (!props.contains(QStringLiteral("bodyPreview")))
            e.props.insert(QStringLiteral("bodyPreview"), plainPreview(body));
    }
    if (kind == Kind::Message) {
        // The values below are filled in only where they are missing. move() passes the complete
        // properties of the old message, so its message id, dates and conversation carry over to
        // the new object.
        if (e.props.value(QStringLiteral("internetMessageId")).toString().isEmpty())
            e.props.insert(QStringLiteral("internetMessageId"),
                           QStringLiteral("<%1@graphsim.test>").arg(QUuid::createUuid().toString(QUuid::WithoutBraces)));
        if (!e.props.contains(QStringLiteral("receivedDateTime")))
            e.props.insert(QStringLiteral("receivedDateTime"), e.created.toString(Qt::ISODate));
        // This must come after receivedDateTime has been settled, because it copies that value.
        if (!e.props.contains(QStringLiteral("sentDateTime")))
            e.props.insert(QStringLiteral("sentDateTime"), e.props.value(QStringLiteral("receivedDateTime")));
        // The conversation id borrows the id layout, but its prefix is none of the three that
        // decodeId() accepts, so it cannot be mistaken for the id of an object.
        if (!e.props.contains(QStringLiteral("conversationId")))
            e.props.insert(QStringLiteral("conversationId"), encodeId('R', Kind::Message, e.restSerial + 7, m_idStyle).replace(0, 6, QStringLiteral("AAQkAD")));
        if (!e.props.contains(QStringLiteral("sender")) && e.props.contains(QStringLiteral("from")))
            e.props.insert(QStringLiteral("sender"), e.props.value(QStringLiteral("from")));
    } else if (kind == Kind::Event) {
        // A location given alone is also the first of the event's locations.
        const QJsonObject location = e.props.value(QStringLiteral("location")).toObject();
        // As with the preview, the caller's `props` are tested because the defaults already hold
        // an empty "locations" list. An explicit list, even an empty one, is left alone.
        if (!props.contains(QStringLiteral("locations")) && !location.value(QStringLiteral("displayName")).toString().isEmpty())
            e.props.insert(QStringLiteral("locations"), QJsonArray{location});
        // The regular serial is written as 32 upper-case hex digits after the fixed part, which
        // makes the value differ per event. Serial 27 ends in thirty zeros and "1B".
        if (e.props.value(QStringLiteral("iCalUId")).toString().isEmpty())
            e.props.insert(QStringLiteral("iCalUId"), QStringLiteral("040000008200E00074C5B7101A82E008%1")
                                                             .arg(QString::fromLatin1(QByteArray::number(e.restSerial, 16).rightJustified(32, '0').toUpper())));
    } else if (kind == Kind::Contact) {
        if (e.props.value(QStringLiteral("displayName")).toString().isEmpty()) {
            // Null and missing names read as empty strings, and trimming removes the space that
            // join() leaves beside them: a surname "Lee" alone gives " Lee" and then "Lee".
            const QString dn = QStringList{e.props.value(QStringLiteral("givenName")).toString(),
                                           e.props.value(QStringLiteral("surname")).toString()}
                                   .join(QLatin1Char(' ')).trimmed();
            e.props.insert(QStringLiteral("displayName"), dn);
        }
    }
    // This comes after the last change to the properties, so that the stored text includes the
    // values filled in above.
    serialise(e);
    const quint64 key = e.key;
    m_byRest.insert(e.restSerial, key);
    m_byImmutable.insert(e.immutableSerial, key);
    m_children[{parent, quint8(kind)}][key] = true;
    // The collection and the key are read before the entity is moved into the table, since `e` may
    // not be relied on after that.
    const quint64 collection = collectionOf(e);
    m_entities.emplace(key, std::move(e));
    // A creation is logged without field names. record() and the readers of the log can tell it by
    // that empty list from an update, which names its fields.
    record(collection, key, false);
    return key;
}

quint64 Mailbox::collectionOf(const Entity &e) const
{
    // Folders at any depth share one collection, so the log of the folder tree covers all of them,
    // whereas messages, events, contacts and tasks are logged under the container that holds them.
    switch (e.kind) {
    case Kind::MailFolder:
        return folderTreeCollection();
    case Kind::Message:
    case Kind::Event:
    case Kind::Contact:
    case Kind::Task:
        return e.parent;
    default:
        return ~quint64(0); // listed in full, no delta
    }
}

void Mailbox::record(quint64 collection, quint64 key, bool removed, const QStringList &fields)
{
    // The number goes up even for objects that have no log, so it orders the changes of the whole
    // mailbox and not just those of one collection.
    ++m_seq;
    if (collection == ~quint64(0))
        return;
    auto &log = m_logs[collection];
    // Repeated changes of the same object in a row collapse into one entry that
    // moves to the end of the log; a token taken between them still sees it.
    if (!log.empty() && log.back().key == key && log.back().removed == removed) {
        // Entries stay in ascending order of `seq` because only the last one is ever renumbered.
        // If a message is marked read at 30 and gets a new subject at 31, with nothing else logged
        // in that folder between, one entry numbered 31 remains and names both fields. A removal
        // after a change has a different `removed` flag and gets its own entry.
        Change &last = log.back();
        last.seq = m_seq;
        if (last.fields.isEmpty() && !fields.isEmpty() && !removed) {
            // A creation stays a creation: it carries every field anyway.
        } else {
            for (const QString &f : fields) {
                if (!last.fields.contains(f))
                    last.fields.append(f);
            }
        }
        return;
    }
    log.push_back(Change{m_seq, key, removed, fields});
}

// Gives a reference to the live log, or to a shared empty one when nothing was logged. A later
// edit may append to it or rewrite its last entry, and reset() discards it, so no iterator into it
// should be held across a change.
const std::vector<Change> &Mailbox::changeLog(quint64 collection) const
{
    static const std::vector<Change> empty;
    auto it = m_logs.find(collection);
    return it == m_logs.end() ? empty : it->second;
}

// A log can name objects that have since been removed or moved. This answers for the present
// state: false for a key that is gone or now belongs elsewhere.
bool Mailbox::inCollection(quint64 key, quint64 collection) const
{
    auto it = m_entities.find(key);
    return it != m_entities.end() && collectionOf(it->second) == collection;
}

// Returns null for an unknown key, including 0. The pointer must not be used after the object is
// removed; moving a message counts as that, since move() puts a new object in its place.
const Entity *Mailbox::entity(quint64 key) const
{
    auto it = m_entities.find(key);
    return it == m_entities.end() ? nullptr : &it->second;
}

quint64 Mailbox::folderKey(const QString &nameOrId) const
{
    if (nameOrId.isEmpty())
        return 0;
    // Only names are compared without regard to case. An id goes on to keyForId() as it was given,
    // because upper and lower case differ in Base64.
    const QString lower = nameOrId.toLower();
    if (isWellKnownFolderName(lower)) {
        // Only folders are visited: a mailbox may hold many thousands of messages.
        if (lower == QLatin1String("msgfolderroot"))
            return m_root;
        for (quint64 key : folderTree()) {
            if (entity(key)->wellKnownName == lower)
                return key;
        }
        // A name from the well-known list that has no folder in this mailbox, such as "archive"
        // after a reset, ends here and is not tried as an id.
        return 0;
    }
    const quint64 key = keyForId(nameOrId);
    const Entity *e = entity(key);
    return e && e->kind == Kind::MailFolder ? key : 0;
}

quint64 Mailbox::keyForId(const QString &id, bool *malformed) const
{
    const DecodedId d = decodeId(id, m_idStyle);
    if (malformed)
        *malformed = !d.ok;
    if (!d.ok)
        return 0;
    // A serial that is not in the index gives 0, for which entity() returns null. Such an id leads
    // to 0 with `malformed` false: well formed, but naming nothing.
    const quint64 key = d.form == 'I' ? m_byImmutable.value(d.serial) : m_byRest.value(d.serial);
    const Entity *e = entity(key);
    // The kind and form written in the id must also fit the object found. This rejects a message
    // serial under a folder tag, a task id in the regular form, and an immutable id for a kind
    // that has none.
    if (!e || e->kind != d.kind || (d.form == 'T') != isTodo(e->kind) || (d.form == 'I' && !hasImmutableForm(e->kind)))
        return 0;
    return key;
}

QString Mailbox::idOf(const Entity &e, IdForm form) const
{
    // The text is encoded once and then kept in the entity, even though the method is const.
    // Whatever changes a serial or the style has to clear it, as setIdStyle() and move() do. Kinds
    // with a single id hold the same text in both slots.
    QString &text = e.idText[form == IdForm::Immutable ? 1 : 0];
    if (text.isEmpty()) {
        if (isTodo(e.kind))
            text = encodeId('T', e.kind, e.restSerial, m_idStyle);
        else if (form == IdForm::Immutable && hasImmutableForm(e.kind))
            text = encodeId('I', e.kind, e.immutableSerial, m_idStyle);
        else
            text = encodeId('R', e.kind, e.restSerial, m_idStyle);
    }
    return text;
}

QString Mailbox::id(quint64 key, IdForm form) const
{
    const Entity *e = entity(key);
    return e ? idOf(*e, form) : QString();
}

QString Mailbox::removedId(quint64 key, IdForm form) const
{
    // The entity of a removed object no longer exists, so its id is rebuilt from the kind and
    // serials that removeOne() put into m_gone. A key that is still live gets its ordinary id, and
    // an unknown one an empty string.
    auto it = m_gone.constFind(key);
    if (it == m_gone.constEnd())
        return id(key, form);
    if (isTodo(it->kind))
        return encodeId('T', it->kind, it->rest, m_idStyle);
    return form == IdForm::Immutable && hasImmutableForm(it->kind) ? encodeId('I', it->kind, it->immutable, m_idStyle)
                                                                   : encodeId('R', it->kind, it->rest, m_idStyle);
}

QString Mailbox::translateId(const QString &id, IdForm from, IdForm to) const
{
    const DecodedId d = decodeId(id, m_idStyle);
    if (d.ok && d.form == 'R' && !hasImmutableForm(d.kind))
        return id; // a folder's or calendar's one id stands for both forms
    // An empty result means the id cannot be translated: it is malformed, belongs to a task or
    // task list, or is not in the form that `from` claims.
    if (!d.ok || d.form == 'T' || (from == IdForm::Immutable) != (d.form == 'I'))
        return {};
    if (from == to)
        return id;
    // The translation is computed from the id itself, as the service does; it
    // does not need the object to exist.
    const quint64 key = d.form == 'I' ? m_byImmutable.value(d.serial) : m_byRest.value(d.serial);
    // Live objects must be asked before m_gone. When a move keeps the immutable serial, the old
    // message in m_gone and the new one share it, and the regular id wanted is the new one's.
    if (const Entity *e = entity(key))
        return idOf(*e, to);
    // The serials recorded at removal are used rather than worked out, since a moved message may
    // hold a pair that is not consecutive. m_gone is indexed by key, so finding a serial takes a
    // walk through it.
    for (auto it = m_gone.constBegin(); it != m_gone.constEnd(); ++it) {
        if ((d.form == 'I' ? it->immutable : it->rest) == d.serial)
            return to == IdForm::Immutable && hasImmutableForm(it->kind) ? encodeId('I', it->kind, it->immutable, m_idStyle)
                                                                         : encodeId('R', it->kind, it->rest, m_idStyle);
    }
    if (!hasImmutableForm(d.kind))
        return id;
    // For an id that was never issued or was dropped by reset(), the pair follows from the order
    // in which add() draws serials: regular serial 41 translates to immutable 42, and immutable 42
    // back to 41.
    return to == IdForm::Immutable ? encodeId('I', d.kind, d.serial + 1, m_idStyle) : encodeId('R', d.kind, d.serial - 1, m_idStyle);
}

// The keys are returned as a copy, which lets remove() delete the children while it loops over
// them. A container without children of that kind gives an empty list.
QList<quint64> Mailbox::children(quint64 container, Kind kind) const
{
    QList<quint64> out;
    auto it = m_children.find({container, quint8(kind)});
    if (it == m_children.end())
        return out;
    out.reserve(int(it->second.size()));
    for (const auto &pair : it->second)
        out.append(pair.first);
    return out;
}

int Mailbox::childCount(quint64 container, Kind kind) const
{
    auto it = m_children.find({container, quint8(kind)});
    return it == m_children.end() ? 0 : int(it->second.size());
}

// Walks the tree level by level from the root, so a folder is listed before the folders inside it.
// The root itself is left out.
QList<quint64> Mailbox::folderTree() const
{
    QList<quint64> out;
    std::deque<quint64> queue{m_root};
    while (!queue.empty()) {
        const quint64 next = queue.front();
        queue.pop_front();
        for (quint64 child : children(next, Kind::MailFolder)) {
            out.append(child);
            queue.push_back(child);
        }
    }
    return out;
}

quint64 Mailbox::create(Kind kind, quint64 parent, const QJsonObject &props, const QByteArray &mime)
{
    const quint64 key = add(kind, parent, props);
    // The source is attached after add() because it is not a property; it appears neither in the
    // serialised text nor in the logged fields.
    if (!mime.isEmpty())
        m_entities[key].mime = mime;
    // A new message or subfolder changes the numbers its parent shows, so the parent is logged as
    // changed in the folder tree as well.
    if (kind == Kind::Message)
        touchFolderCounts(parent);
    else if (kind == Kind::MailFolder)
        touchFolderCounts(parent);
    return key;
}

bool Mailbox::update(quint64 key, const QJsonObject &patch)
{
    auto it = m_entities.find(key);
    if (it == m_entities.end())
        return false;
    Entity &e = it->second;
    QStringList fields;
    // Each member of the patch replaces the whole old value, nested objects included. Names are
    // stored as given and not compared with writableProperties(), so that choice belongs to the
    // caller.
    for (auto p = patch.begin(); p != patch.end(); ++p) {
        e.props.insert(p.key(), p.value());
        fields.append(p.key());
    }
    if ((e.kind == Kind::Message || e.kind == Kind::Event) && patch.contains(QStringLiteral("body"))
        && !patch.contains(QStringLiteral("bodyPreview"))) {
        // The preview is derived from the body and would go on showing the old text otherwise. It
        // is added to the logged fields because it changed although the patch does not name it.
        e.props.insert(QStringLiteral("bodyPreview"), plainPreview(e.props.value(QStringLiteral("body")).toObject()));
        fields.append(QStringLiteral("bodyPreview"));
    }
    serialise(e);
    ++e.version;
    e.modified = QDateTime::currentDateTimeUtc();
    if (e.kind == Kind::Message && !e.mime.isEmpty()
        && (patch.contains(QStringLiteral("subject")) || patch.contains(QStringLiteral("body"))))
        e.mime.clear(); // the source follows the changed envelope
    fields.append(QStringLiteral("lastModifiedDateTime"));
    fields.append(QStringLiteral("changeKey"));
    record(collectionOf(e), key, false, fields);
    // The unread count of the folder depends on this flag. The folder is logged whenever the patch
    // names it, even if the value stays the same.
    if (e.kind == Kind::Message && patch.contains(QStringLiteral("isRead")))
        touchFolderCounts(e.parent);
    return true;
}

// Removes a single object without its contents and without touching the counts of its parent;
// remove() and move() see to those.
void Mailbox::removeOne(quint64 key)
{
    auto it = m_entities.find(key);
    if (it == m_entities.end())
        return;
    const Entity &e = it->second;
    // The collection is worked out and the serials are saved while the entity still exists, since
    // `e` dangles once the entry is erased.
    const quint64 collection = collectionOf(e);
    m_gone.insert(key, Gone{e.kind, e.restSerial, e.immutableSerial});
    m_byRest.remove(e.restSerial);
    // The index entry is dropped only if it still points at this object, so that one taken over by
    // another message is left in place.
    if (m_byImmutable.value(e.immutableSerial) == key)
        m_byImmutable.remove(e.immutableSerial);
    auto c = m_children.find({e.parent, quint8(e.kind)});
    if (c != m_children.end())
        c->second.erase(key);
    m_entities.erase(it);
    record(collection, key, true);
}

bool Mailbox::remove(quint64 key)
{
    const Entity *e = entity(key);
    if (!e)
        return false;
    // The kind and parent are copied because `e` is no longer valid after removeOne(), yet both
    // are needed to update the parent.
    const Kind kind = e->kind;
    const quint64 parent = e->parent;
    if (kind == Kind::MailFolder) {
        // Contents go before their container. Removing a folder A that holds a folder B logs B
        // removed, A changed, A removed, and then A's parent changed unless that is the root.
        // Messages inside are each logged as removed in the log of their own folder.
        for (quint64 child : children(key, Kind::MailFolder))
            remove(child);
        for (quint64 message : children(key, Kind::Message))
            removeOne(message);
    } else if (kind == Kind::Calendar) {
        for (quint64 event : children(key, Kind::Event))
            removeOne(event);
    } else if (kind == Kind::TodoList) {
        for (quint64 task : children(key, Kind::Task))
            removeOne(task);
    }
    removeOne(key);
    if (kind == Kind::Message || kind == Kind::MailFolder)
        touchFolderCounts(parent);
    return true;
}

quint64 Mailbox::move(quint64 key, quint64 destination)
{
    auto it = m_entities.find(key);
    if (it == m_entities.end())
        return 0;
    Entity &e = it->second;
    // A folder keeps its key, ids and contents when it moves; only its parent and its place in
    // m_children change. Both parents are logged, as each has a different number of child folders
    // afterwards.
    if (e.kind == Kind::MailFolder) {
        const quint64 oldParent = e.parent;
        m_children[{oldParent, quint8(e.kind)}].erase(key);
        e.parent = destination;
        m_children[{destination, quint8(e.kind)}][key] = true;
        ++e.version;
        e.modified = QDateTime::currentDateTimeUtc();
        record(folderTreeCollection(), key, false, {QStringLiteral("parentFolderId")});
        touchFolderCounts(oldParent);
        touchFolderCounts(destination);
        return key;
    }
    // Other kinds cannot be moved, and 0 tells the caller so, as it does for an unknown key. For a
    // message the key returned is a new one, and the old key is no longer valid.
    if (e.kind != Kind::Message)
        return 0;
    // A moved message is a new object in the destination, with new ids.
    const QJsonObject props = e.props;
    // These are copies on purpose: removeOne() destroys the entity they come from.
    const QByteArray mime = e.mime;
    const quint64 immutable = e.immutableSerial;
    const quint64 source = e.parent;
    const QDateTime created = e.created;
    removeOne(key);
    touchFolderCounts(source);
    const quint64 moved = add(Kind::Message, destination, props);
    Entity &n = m_entities[moved];
    // add() knows neither the source text nor the original creation time, so both are put back by
    // hand. The modification time stays the moment of the move.
    n.mime = mime;
    n.created = created;
    if (m_immutableSurvivesMove) {
        // add() has already indexed the new message under a fresh immutable serial. That entry is
        // taken out before the old serial replaces it, or the unused serial would go on leading to
        // this message. The old serial is free because removeOne() ran first.
        m_byImmutable.remove(n.immutableSerial);
        n.immutableSerial = immutable;
        n.idText[1].clear();
        m_byImmutable.insert(immutable, moved);
    }
    touchFolderCounts(destination);
    return moved;
}

bool Mailbox::setPhoto(quint64 key, const QByteArray &bytes, const QByteArray &type)
{
    auto it = m_entities.find(key);
    // Only contacts take a photo. It is held outside the properties, so serialise() need not run,
    // but the version and the log still move on to show that the contact changed.
    if (it == m_entities.end() || it->second.kind != Kind::Contact)
        return false;
    it->second.photo = bytes;
    it->second.photoType = type;
    ++it->second.version;
    it->second.modified = QDateTime::currentDateTimeUtc();
    record(collectionOf(it->second), key, false, {QStringLiteral("lastModifiedDateTime"), QStringLiteral("changeKey")});
    return true;
}

// Logs that a folder's numbers may have changed, without storing any number. All three count names
// are given whichever of them was affected. The root is skipped, so changes directly below it are
// logged for the child alone.
void Mailbox::touchFolderCounts(quint64 folder)
{
    if (folder == 0 || folder == m_root)
        return;
    auto it = m_entities.find(folder);
    if (it == m_entities.end() || it->second.kind != Kind::MailFolder)
        return;
    record(folderTreeCollection(), folder, false,
           {QStringLiteral("totalItemCount"), QStringLiteral("unreadItemCount"), QStringLiteral("childFolderCount")});
}

void Mailbox::serialise(Entity &e)
{
    // Besides the text, this records where each top-level member lies in it, so that a member can
    // later be written by copying bytes in the "name":value form that JsonFields::appendRaw()
    // takes. The offsets fit only this text. For {"a":1,"b":[2,3]} the members are start 1, length
    // 5 and start 7, length 9. An empty object has '}' at index 1 and gives none.
    e.propsJson = QJsonDocument(e.props).toJson(QJsonDocument::Compact);
    e.members.clear();
    e.members.reserve(size_t(e.props.size()));
    const char *json = e.propsJson.constData();
    const qsizetype size = e.propsJson.size();
    // The text is the compact form QJsonDocument writes: {"name":value,...}.
    qsizetype i = 1;
    while (i < size && json[i] == '"') {
        Entity::Member m;
        m.start = quint32(i);
        qsizetype j = i + 1;
        // A backslash is skipped together with the character after it, so an escaped quote does
        // not end the name.
        while (j < size && json[j] != '"')
            j += json[j] == '\\' ? 2 : 1;
        // The length is that of the name as written in JSON, escapes included and quotes not.
        m.nameLength = quint32(j - i - 1);
        j += 2; // closing quote and colon
        // The value ends at the first comma or closing bracket outside all strings and nested
        // values. In "b":[2,3] the comma is passed over because the depth is 1 there.
        int depth = 0;
        bool inString = false;
        for (; j < size; ++j) {
            const char c = json[j];
            if (inString) {
                if (c == '\\')
                    ++j;
                else if (c == '"')
                    inString = false;
            } else if (c == '"') {
                inString = true;
            } else if (c == '{' || c == '[') {
                ++depth;
            } else if (c == '}' || c == ']') {
                // A closing bracket at depth 0 is the brace of the object itself, which means this
                // was the last member.
                if (depth == 0)
                    break;
                --depth;
            } else if (c == ',' && depth == 0) {
                break;
            }
        }
        m.length = quint32(j - i);
        e.members.push_back(m);
        // Steps over the comma to the next opening quote. After the last member it steps past the
        // final brace and the outer loop ends.
        i = j + 1;
    }
}

// The source given at creation is returned byte for byte while it is kept. Once update() has
// cleared it after a change of subject or body, the text is built from the current properties.
QByteArray Mailbox::mimeOf(const Entity &e) const
{
    if (!e.mime.isEmpty())
        return e.mime;
    return MimeTools::build(e.props);
}

bool Mailbox::isWellKnownFolderName(const QString &name)
{
    // The names are in lower case and compared exactly, so the caller has to lower the name first,
    // as folderKey() does. The list is wider than the set of folders that reset() creates.
    static const QSet<QString> names{"msgfolderroot", "inbox", "sentitems", "drafts", "deleteditems", "junkemail", "outbox",
                                     "archive", "clutter", "conflicts", "conversationhistory", "localfailures",
                                     "recoverableitemsdeletions", "scheduled", "searchfolders", "serverfailures", "syncissues"};
    return names.contains(name);
}

QString Mailbox::kindName(Kind kind)
{
    switch (kind) {
    case Kind::MailFolder: return QStringLiteral("mailFolder");
    case Kind::Message: return QStringLiteral("message");
    case Kind::Calendar: return QStringLiteral("calendar");
    case Kind::Event: return QStringLiteral("event");
    case Kind::ContactFolder: return QStringLiteral("contactFolder");
    case Kind::Contact: return QStringLiteral("contact");
    case Kind::TodoList: return QStringLiteral("todoTaskList");
    case Kind::Task: return QStringLiteral("todoTask");
    }
    return {};
}

QStringList Mailbox::knownProperties(Kind kind)
{
    // Property names of the types as the published description lists them.
    switch (kind) {
    // writableProperties() starts from these lists, so a name added here can also be written
    // unless it is put among the computed ones there.
    case Kind::Message:
        return QStringList{"id", "categories", "changeKey", "createdDateTime", "lastModifiedDateTime", "bccRecipients", "body",
                           "bodyPreview", "ccRecipients", "conversationId", "conversationIndex", "flag", "from", "hasAttachments",
                           "importance", "inferenceClassification", "internetMessageHeaders", "internetMessageId",
                           "isDeliveryReceiptRequested", "isDraft", "isRead", "isReadReceiptRequested", "parentFolderId",
                           "receivedDateTime", "replyTo", "sender", "sentDateTime", "subject", "toRecipients", "uniqueBody", "webLink"};
    case Kind::MailFolder:
        return QStringList{"id", "childFolderCount", "displayName", "isHidden", "parentFolderId", "totalItemCount", "unreadItemCount"};
    case Kind::Calendar:
        return QStringList{"id", "allowedOnlineMeetingProviders", "canEdit", "canShare", "canViewPrivateItems", "changeKey", "color",
                           "defaultOnlineMeetingProvider", "hexColor", "isDefaultCalendar", "isRemovable", "isTallyingResponses", "name", "owner"};
    case Kind::Event:
        return QStringList{"id", "categories", "changeKey", "createdDateTime", "lastModifiedDateTime", "allowNewTimeProposals", "attendees",
                           "body", "bodyPreview", "cancelledOccurrences", "end", "hasAttachments", "hideAttendees", "iCalUId", "importance",
                           "isAllDay", "isCancelled", "isDraft", "isOnlineMeeting", "isOrganizer", "isReminderOn", "location", "locations",
                           "onlineMeeting", "onlineMeetingProvider", "onlineMeetingUrl", "organizer", "originalEndTimeZone", "originalStart",
                           "originalStartTimeZone", "recurrence", "reminderMinutesBeforeStart", "responseRequested", "responseStatus",
                           "sensitivity", "seriesMasterId", "showAs", "start", "subject", "transactionId", "type", "webLink"};
    case Kind::ContactFolder:
        return QStringList{"id", "displayName", "parentFolderId"};
    case Kind::Contact:
        return QStringList{"id", "categories", "changeKey", "createdDateTime", "lastModifiedDateTime", "assistantName", "birthday",
                           "businessAddress", "businessHomePage", "businessPhones", "children", "companyName", "department", "displayName",
                           "emailAddresses", "fileAs", "generation", "givenName", "homeAddress", "homePhones", "imAddresses", "initials",
                           "jobTitle", "manager", "middleName", "mobilePhone", "nickName", "officeLocation", "otherAddress", "parentFolderId",
                           "personalNotes", "primaryEmailAddress", "profession", "secondaryEmailAddress", "spouseName", "surname",
                           "tertiaryEmailAddress", "title", "yomiCompanyName", "yomiGivenName", "yomiSurname"};
    case Kind::TodoList:
        return QStringList{"id", "displayName", "isOwner", "isShared", "wellknownListName"};
    case Kind::Task:
        return QStringList{"id", "body", "bodyLastModifiedDateTime", "categories", "completedDateTime", "createdDateTime", "dueDateTime",
                           "hasAttachments", "importance", "isReminderOn", "lastModifiedDateTime", "recurrence", "reminderDateTime",
                           "startDateTime", "status", "title"};
    }
    return {};
}

QStringList Mailbox::writableProperties(Kind kind)
{
    // One set serves every kind, so a name added here becomes read-only wherever it occurs;
    // "hasAttachments", for one, is closed for messages, events and tasks alike. For a mail folder
    // only "displayName" and "isHidden" remain, for a task list only "displayName".
    static const QSet<QString> computed{"id", "changeKey", "createdDateTime", "lastModifiedDateTime", "parentFolderId",
                                        "childFolderCount", "totalItemCount", "unreadItemCount", "bodyPreview", "hasAttachments",
                                        "webLink", "conversationIndex", "isDefaultCalendar", "isRemovable", "isOwner", "isShared",
                                        "isTallyingResponses", "canShare", "canViewPrivateItems", "owner", "uniqueBody",
                                        "bodyLastModifiedDateTime", "isOrganizer", "responseStatus", "seriesMasterId",
                                        "wellknownListName", "type", "originalStart", "onlineMeeting", "cancelledOccurrences"};
    QStringList out;
    for (const QString &p : knownProperties(kind)) {
        if (!computed.contains(p))
            out.append(p);
    }
    // Taken out after the loop and for calendars alone, so the name is not closed for other kinds
    // the way an entry in the shared set would be.
    if (kind == Kind::Calendar)
        out.removeAll(QStringLiteral("canEdit"));
    return out;
}

} // namespace GraphSim
