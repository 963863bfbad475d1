/*
 * Fills a mailbox with objects, either from a JSON seed or from plain counts. loadSeed works
 * through the seed in a fixed order, containers before the items in them, and keeps hash tables
 * from reference names to entity keys so that later items can point at earlier ones. Messages go
 * through addMessage, which turns the seed's short form into message properties, while generate
 * builds its objects in code and skips the schema check. Entities come into being through create,
 * and a seed that fails at any point ends in a reset and an error text that says where it failed.
 */
#include "graphsim/mailbox.h"

#include "mimetools.h"
#include "schematable.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>

namespace GraphSim {

namespace {

// Accepts three notations and returns the nested emailAddress form for each. An object that
// already has emailAddress passes through untouched, a flat name/address object is wrapped, and a
// string is parsed. Where no name is given, the address doubles as the name.
QJsonObject recipient(const QJsonValue &v)
{
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        if (o.contains(QStringLiteral("emailAddress")))
            return o;
        return QJsonObject{{QStringLiteral("emailAddress"),
                            QJsonObject{{QStringLiteral("name"), o.value(QStringLiteral("name")).toString(o.value(QStringLiteral("address")).toString())},
                                        {QStringLiteral("address"), o.value(QStringLiteral("address")).toString()}}}};
    }
    // "Name <address>" or a bare address
    static const QRegularExpression named(QStringLiteral("^\\s*\"?([^\"<]*?)\"?\\s*<([^>]+)>\\s*$"));
    const QString text = v.toString();
    // The text "Ann Lee" <ann> gives the name Ann Lee without its quotes and the address ann. A
    // plain ann does not match, so the trimmed text serves as both. With nothing in front of the
    // bracket the first capture is empty and the address again stands in for the name.
    const auto m = named.match(text);
    const QString address = m.hasMatch() ? m.captured(2).trimmed() : text.trimmed();
    const QString name = m.hasMatch() && !m.captured(1).trimmed().isEmpty() ? m.captured(1).trimmed() : address;
    return QJsonObject{{QStringLiteral("emailAddress"), QJsonObject{{QStringLiteral("name"), name}, {QStringLiteral("address"), address}}}};
}

// Lets the seed write one recipient without array brackets: a lone value becomes an array of one.
// Null or undefined gives an empty array, but an empty string still counts as a value and yields
// one entry with an empty address.
QJsonArray recipients(const QJsonValue &v)
{
    QJsonArray out;
    if (v.isArray()) {
        for (const QJsonValue &item : v.toArray())
            out.append(recipient(item));
    } else if (!v.isUndefined() && !v.isNull()) {
        out.append(recipient(v));
    }
    return out;
}

// Builds the position prefix of the error texts, zero-based like the JSON array: at("folders", 2)
// is folders[2].
QString at(const char *what, int i)
{
    return QStringLiteral("%1[%2]").arg(QLatin1String(what)).arg(i);
}

} // namespace

// Returns the key of the new message, or 0 on failure, which callers test for; error may be null.
// Nothing is created until the folder, the member names, the MIME source and the finished
// properties have all been checked, so a refused message leaves the mailbox as it was.
quint64 Mailbox::addMessage(quint64 folder, const QJsonObject &m, QString *error)
{
    auto failed = [error](const QString &why) {
        if (error)
            *error = why;
        return quint64(0);
    };
    const Entity *f = entity(folder);
    if (!f || f->kind != Kind::MailFolder)
        return failed(QStringLiteral("the folder does not exist"));
    // A misspelt member is refused here instead of being dropped silently. "folder" is listed
    // although it is not read below: loadSeed passes the seed item whole, after resolving that
    // member to the key in the folder argument.
    static const QSet<QString> members{"folder", "mime", "subject", "from", "to", "cc", "body", "receivedDateTime", "sentDateTime",
                                       "isRead", "internetMessageId", "importance", "categories", "isDraft", "flagged"};
    for (auto it = m.begin(); it != m.end(); ++it) {
        if (!members.contains(it.key()))
            return failed(QStringLiteral("unknown member '%1' of a message").arg(it.key()));
    }
    // Properties are layered: those parsed from the MIME source come first, and the explicit
    // members below overwrite them. A seed can thus give a full source and still override its
    // subject, for example; the stored source itself keeps the old one.
    QJsonObject props;
    QByteArray mime;
    if (m.contains(QStringLiteral("mime"))) {
        mime = m.value(QStringLiteral("mime")).toString().toUtf8();
        // JSON seeds are usually written with bare \n, while MIME lines end in CRLF. The
        // conversion runs only if there is no CRLF at all, because replacing every \n in a source
        // that has some would turn \r\n into \r\r\n.
        if (!mime.contains("\r\n"))
            mime.replace("\n", "\r\n");
        if (!MimeTools::parse(mime, &props))
            return failed(QStringLiteral("the mime source is not a message"));
    }
    if (m.contains(QStringLiteral("subject")))
        props.insert(QStringLiteral("subject"), m.value(QStringLiteral("subject")).toString());
    if (m.contains(QStringLiteral("from"))) {
        // One seed member sets both properties, so a seeded sender never differs from from, unless
        // from is left out and the MIME source supplies the values.
        props.insert(QStringLiteral("from"), recipient(m.value(QStringLiteral("from"))));
        props.insert(QStringLiteral("sender"), recipient(m.value(QStringLiteral("from"))));
    }
    if (m.contains(QStringLiteral("to")))
        props.insert(QStringLiteral("toRecipients"), recipients(m.value(QStringLiteral("to"))));
    if (m.contains(QStringLiteral("cc")))
        props.insert(QStringLiteral("ccRecipients"), recipients(m.value(QStringLiteral("cc"))));
    if (m.contains(QStringLiteral("body")))
        props.insert(QStringLiteral("body"), QJsonObject{{QStringLiteral("contentType"), QStringLiteral("text")},
                                                         {QStringLiteral("content"), m.value(QStringLiteral("body")).toString()}});
    // These members have the same name and form in the seed and in the message, so their JSON
    // values are copied without conversion. A value of the wrong type therefore reaches the schema
    // check below instead of being coerced to a default.
    for (const char *name : {"receivedDateTime", "sentDateTime", "isRead", "internetMessageId", "importance", "categories", "isDraft"}) {
        const QString key = QLatin1String(name);
        if (m.contains(key))
            props.insert(key, m.value(key));
    }
    // Runs after both layers are in place, so a sent time from the MIME source counts too. An
    // explicit receivedDateTime is left alone.
    if (!props.contains(QStringLiteral("receivedDateTime")) && props.contains(QStringLiteral("sentDateTime")))
        props.insert(QStringLiteral("receivedDateTime"), props.value(QStringLiteral("sentDateTime")));
    if (m.value(QStringLiteral("flagged")).toBool())
        props.insert(QStringLiteral("flag"), QJsonObject{{QStringLiteral("flagStatus"), QStringLiteral("flagged")}});
    // An empty string means that the properties passed. This must stay after the last insert, or
    // later properties would go in unchecked.
    const QString problem = SchemaCheck::validate(QStringLiteral("message"), props);
    if (!problem.isEmpty())
        return failed(problem);
    // mime is still empty here if the seed gave no source; otherwise it holds the bytes after the
    // line-end conversion.
    return create(Kind::Message, folder, props, mime);
}

// Replaces the mailbox content with the seed. Returns false at the first problem, with the reason
// in error if that is not null. Items may refer only to names registered before them, so the order
// of the sections, and of the folders within their array, matters.
bool Mailbox::loadSeed(const QJsonObject &seed, QString *error)
{
    // The style is settled before the reset and before the first create. A seed without idStyle
    // keeps the style the mailbox already has; a value that is not a string reads as empty text
    // and is refused.
    if (seed.contains(QStringLiteral("idStyle"))) {
        const QString style = seed.value(QStringLiteral("idStyle")).toString();
        if (style == QLatin1String("base64")) {
            setIdStyle(IdStyle::Base64);
        } else if (style == QLatin1String("urlsafe")) {
            setIdStyle(IdStyle::UrlSafe);
        } else {
            if (error)
                *error = QStringLiteral("idStyle: unknown id style '%1' (\"base64\" or \"urlsafe\")").arg(style);
            reset(true);
            return false;
        }
    }
    reset(seed.value(QStringLiteral("outbox")).toBool(true));
    // By the time a later item fails, earlier ones have already been created, so each failure
    // below goes through this lambda to reset the mailbox instead of leaving half a seed behind.
    auto fail = [&](const QString &why) {
        if (error)
            *error = why;
        reset(true);
        return false;
    };
    // Maps each name a seed may use for a folder to its key. It starts with the well-known names
    // of the folders present after the reset, plus the root, which is not among its own children
    // and so is added by hand.
    QHash<QString, quint64> folders;
    for (quint64 key : children(m_root, Kind::MailFolder))
        folders.insert(entity(key)->wellKnownName, key);
    folders.insert(QStringLiteral("msgfolderroot"), m_root);

    const QJsonArray folderList = seed.value(QStringLiteral("folders")).toArray();
    for (int i = 0; i < folderList.size(); ++i) {
        const QJsonObject f = folderList[i].toObject();
        const QString name = f.value(QStringLiteral("displayName")).toString();
        if (name.isEmpty())
            return fail(at("folders", i) + QStringLiteral(": displayName is required"));
        const QString parentRef = f.value(QStringLiteral("parent")).toString(QStringLiteral("msgfolderroot"));
        // The table holds just the folders created so far, so a parent must stand before its
        // children in the array.
        if (!folders.contains(parentRef))
            return fail(at("folders", i) + QStringLiteral(": unknown parent '%1'").arg(parentRef));
        // The name is lowercased before the lookup, so "Archive" and "archive" claim the same one.
        // It must not be taken by an existing folder, nor by the key or display name of an earlier
        // seed folder, since they share one table.
        const QString wellKnown = f.value(QStringLiteral("wellKnownName")).toString().toLower();
        if (!wellKnown.isEmpty() && (!isWellKnownFolderName(wellKnown) || folders.contains(wellKnown)))
            return fail(at("folders", i) + QStringLiteral(": '%1' is not a free well-known folder name").arg(wellKnown));
        QJsonObject props{{QStringLiteral("displayName"), name}};
        if (f.contains(QStringLiteral("isHidden")))
            props.insert(QStringLiteral("isHidden"), f.value(QStringLiteral("isHidden")).toBool());
        const quint64 key = create(Kind::MailFolder, folders.value(parentRef), props);
        if (!wellKnown.isEmpty()) {
            m_entities[key].wellKnownName = wellKnown;
            folders.insert(wellKnown, key);
        }
        // The reference name is the seed's key, or else the display name, case kept. insert
        // replaces an existing entry: after two folders called Work without keys, "Work" means the
        // second, so same-named folders need a key to stay reachable.
        folders.insert(f.value(QStringLiteral("key")).toString(name), key);
    }

    const QJsonArray messageList = seed.value(QStringLiteral("messages")).toArray();
    for (int i = 0; i < messageList.size(); ++i) {
        const QJsonObject m = messageList[i].toObject();
        const QString folderRef = m.value(QStringLiteral("folder")).toString(QStringLiteral("inbox"));
        if (!folders.contains(folderRef))
            return fail(at("messages", i) + QStringLiteral(": unknown folder '%1'").arg(folderRef));
        QString problem;
        if (!addMessage(folders.value(folderRef), m, &problem))
            return fail(at("messages", i) + QStringLiteral(": ") + problem);
    }

    // "default" is registered up front so that events without a calendar member find the built-in
    // one. A seed calendar can be referred to by its key or, without one, its name.
    QHash<QString, quint64> calendars{{QStringLiteral("default"), m_defaultCalendar}};
    const QJsonArray calendarList = seed.value(QStringLiteral("calendars")).toArray();
    for (int i = 0; i < calendarList.size(); ++i) {
        const QJsonObject c = calendarList[i].toObject();
        const QString name = c.value(QStringLiteral("name")).toString();
        if (name.isEmpty())
            return fail(at("calendars", i) + QStringLiteral(": name is required"));
        // Every calendar property may be given (a shared calendar: canEdit
        // false, canShare false, another owner); "key" names it in the seed.
        QJsonObject props = c;
        props.remove(QStringLiteral("key"));
        // Written in every case, so a calendar that says nothing about canEdit is editable.
        props.insert(QStringLiteral("canEdit"), c.value(QStringLiteral("canEdit")).toBool(true));
        for (const char *computed : {"id", "isDefaultCalendar", "changeKey"}) {
            if (props.contains(QLatin1String(computed)))
                return fail(at("calendars", i) + QStringLiteral(": %1 cannot be set").arg(QLatin1String(computed)));
        }
        const QString problem = SchemaCheck::validate(QStringLiteral("calendar"), props);
        if (!problem.isEmpty())
            return fail(at("calendars", i) + QStringLiteral(": ") + problem);
        calendars.insert(c.value(QStringLiteral("key")).toString(name), create(Kind::Calendar, 0, props));
    }
    QHash<QString, quint64> lists{{QStringLiteral("default"), m_defaultList}};
    const QJsonArray listList = seed.value(QStringLiteral("todoLists")).toArray();
    for (int i = 0; i < listList.size(); ++i) {
        const QJsonObject l = listList[i].toObject();
        const QString name = l.value(QStringLiteral("displayName")).toString();
        if (name.isEmpty())
            return fail(at("todoLists", i) + QStringLiteral(": displayName is required"));
        // Only the display name is taken over; other members of a list are not looked at.
        lists.insert(l.value(QStringLiteral("key")).toString(name), create(Kind::TodoList, 0, QJsonObject{{QStringLiteral("displayName"), name}}));
    }

    // Describes one kind of item that lives in a container: the seed array, the item member that
    // names its container, the kind to create and the table that resolves the name. targets points
    // at hash tables local to loadSeed, so a Group must not outlive the call.
    struct Group { const char *member; const char *ref; Kind kind; QHash<QString, quint64> *targets; };
    // This table never gets a second entry, so a contact may leave "folder" out or say "default";
    // other names are refused.
    QHash<QString, quint64> contactFolders{{QStringLiteral("default"), m_contactFolder}};
    const Group groups[] = {
        {"events", "calendar", Kind::Event, &calendars},
        {"tasks", "list", Kind::Task, &lists},
        {"contacts", "folder", Kind::Contact, &contactFolders},
    };
    for (const Group &g : groups) {
        const QJsonArray items = seed.value(QLatin1String(g.member)).toArray();
        for (int i = 0; i < items.size(); ++i) {
            QJsonObject props = items[i].toObject();
            const QString ref = props.value(QLatin1String(g.ref)).toString(QStringLiteral("default"));
            // The reference belongs to the seed, not to the object, so it is taken out before the
            // rest is validated and stored as properties.
            props.remove(QLatin1String(g.ref));
            if (!g.targets->contains(ref))
                return fail(at(g.member, i) + QStringLiteral(": unknown %1 '%2'").arg(QLatin1String(g.ref), ref));
            QByteArray photo, photoType;
            if (g.kind == Kind::Contact && props.contains(QStringLiteral("photo"))) {
                // take removes the photo from the properties as well as reading it, because the
                // picture is kept as bytes on the entity and not as JSON.
                const QJsonObject p = props.take(QStringLiteral("photo")).toObject();
                const auto decoded = QByteArray::fromBase64Encoding(p.value(QStringLiteral("base64")).toString().toLatin1(),
                                                                    QByteArray::AbortOnBase64DecodingErrors);
                // Data that decodes to nothing is refused like malformed Base64. That lets the
                // isEmpty test after create stand for "no photo given".
                if (!decoded || decoded.decoded.isEmpty())
                    return fail(at(g.member, i) + QStringLiteral(": photo.base64 is not Base64"));
                photo = decoded.decoded;
                photoType = p.value(QStringLiteral("contentType")).toString(QStringLiteral("image/jpeg")).toLatin1();
            }
            const QString problem = SchemaCheck::validate(kindName(g.kind), props);
            if (!problem.isEmpty())
                return fail(at(g.member, i) + QStringLiteral(": ") + problem);
            const quint64 key = create(g.kind, g.targets->value(ref), props);
            if (!photo.isEmpty()) {
                m_entities[key].photo = photo;
                m_entities[key].photoType = photoType;
            }
        }
    }

    const QJsonObject gen = seed.value(QStringLiteral("generate")).toObject();
    if (!gen.isEmpty()) {
        const QString folder = gen.value(QStringLiteral("folder")).toString(QStringLiteral("inbox"));
        if (!folders.contains(folder))
            return fail(QStringLiteral("generate: unknown folder '%1'").arg(folder));
        // Missing counts read as 0 and create nothing. The folder applies to the messages only;
        // the other kinds go to the default containers.
        generate(gen.value(QStringLiteral("messages")).toInt(), gen.value(QStringLiteral("events")).toInt(),
                 gen.value(QStringLiteral("contacts")).toInt(), gen.value(QStringLiteral("tasks")).toInt(),
                 id(folders.value(folder), IdForm::Rest)); // seed keys are not folder names the mailbox knows
    }
    return true;
}

// Adds to what the mailbox already holds, without a reset. The values depend only on the loop
// index and a fixed start date, not on the clock or on chance, so equal counts give equal
// properties on each run. A count of zero or less adds nothing.
void Mailbox::generate(int messages, int events, int contacts, int tasks, const QString &folderName)
{
    // An unknown folder name is no error here: the messages go to the inbox instead.
    quint64 folder = folderKey(folderName);
    if (!folder)
        folder = folderKey(QStringLiteral("inbox"));
    const QDateTime base(QDate(2026, 1, 1), QTime(8, 0), Qt::UTC);
    static const char *names[] = {"Alice Archer", "Bruno Berg", "Chiara Conti", "Dmitri Dorn", "Eva Engel", "Farid Farouk"};
    for (int i = 0; i < messages; ++i) {
        const QString sender = QString::fromLatin1(names[i % 6]);
        const QString address = sender.section(QLatin1Char(' '), 0, 0).toLower() + QStringLiteral("@example.test");
        // Messages are one minute apart, the newest last: i = 0 is 08:00 and i = 61 is 09:01 on
        // the first day.
        const QString when = base.addSecs(qint64(i) * 60).toString(Qt::ISODate);
        QJsonObject props{
            {QStringLiteral("subject"), QStringLiteral("Generated message %1").arg(i + 1)},
            {QStringLiteral("from"), recipient(QJsonObject{{QStringLiteral("name"), sender}, {QStringLiteral("address"), address}})},
            {QStringLiteral("toRecipients"), QJsonArray{recipient(QStringLiteral("Sim User <sim.user@graphsim.test>"))}},
            {QStringLiteral("receivedDateTime"), when},
            {QStringLiteral("sentDateTime"), when},
            {QStringLiteral("isRead"), i % 3 == 0},
            {QStringLiteral("internetMessageId"), QStringLiteral("<gen-%1@example.test>").arg(i + 1)},
            {QStringLiteral("body"), QJsonObject{{QStringLiteral("contentType"), QStringLiteral("text")},
                                                 {QStringLiteral("content"), QStringLiteral("Body of generated message %1.\nSecond line.").arg(i + 1)}}},
        };
        // Read and flagged states follow different cycles so that they mix: messages 1, 4 and 7
        // are read, 1, 8 and 15 are flagged, and 1 and 22 are both.
        if (i % 7 == 0)
            props.insert(QStringLiteral("flag"), QJsonObject{{QStringLiteral("flagStatus"), QStringLiteral("flagged")}});
        create(Kind::Message, folder, props);
    }
    for (int i = 0; i < events; ++i) {
        // One event a day, starting on the hour between 08:00 and 15:00 and lasting 30 minutes. i
        // = 9 falls on 10 January at 09:00; i = 365 wraps round to 1 January, at 13:00, so larger
        // counts fill the same year more densely.
        const QDateTime start = base.addDays(i % 365).addSecs(3600 * (i % 8));
        create(Kind::Event, m_defaultCalendar,
               QJsonObject{{QStringLiteral("subject"), QStringLiteral("Generated event %1").arg(i + 1)},
                           {QStringLiteral("start"), QJsonObject{{QStringLiteral("dateTime"), start.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.0000000"))},
                                                                 {QStringLiteral("timeZone"), QStringLiteral("UTC")}}},
                           {QStringLiteral("end"), QJsonObject{{QStringLiteral("dateTime"), start.addSecs(1800).toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.0000000"))},
                                                               {QStringLiteral("timeZone"), QStringLiteral("UTC")}}},
                           {QStringLiteral("location"), QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Room %1").arg(i % 12)}}}});
    }
    for (int i = 0; i < contacts; ++i) {
        // The six given names repeat, so the running number in surname, address and phone keeps
        // contacts apart: i = 0 is Alice Number1 and i = 6 is Alice Number7.
        const QString given = QString::fromLatin1(names[i % 6]).section(QLatin1Char(' '), 0, 0);
        create(Kind::Contact, m_contactFolder,
               QJsonObject{{QStringLiteral("givenName"), given},
                           {QStringLiteral("surname"), QStringLiteral("Number%1").arg(i + 1)},
                           {QStringLiteral("emailAddresses"), QJsonArray{QJsonObject{{QStringLiteral("name"), given},
                                                                                    {QStringLiteral("address"), QStringLiteral("%1.%2@example.test").arg(given.toLower()).arg(i + 1)}}}},
                           {QStringLiteral("mobilePhone"), QStringLiteral("+49 170 %1").arg(1000000 + i)}});
    }
    for (int i = 0; i < tasks; ++i) {
        create(Kind::Task, m_defaultList,
               QJsonObject{{QStringLiteral("title"), QStringLiteral("Generated task %1").arg(i + 1)},
                           {QStringLiteral("importance"), i % 3 == 0 ? QStringLiteral("high") : QStringLiteral("normal")}});
    }
}

} // namespace GraphSim
