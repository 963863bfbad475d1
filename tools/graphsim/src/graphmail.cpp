/*
 * Serves the mail part of the API: folders, messages, attachments, moving, sending and id
 * translation. folders() and messages() choose a handler by the number and names of the path
 * segments, and both hand a single message to messageItem(), which goes on to attachments(),
 * moveMessage() or sendMessage(). Names are matched on the lower-case segments, while ids are
 * taken from the segments in their original case. Folders and messages are addressed by numeric
 * keys in the mailbox, where 0 stands for none, and a move hands back the key to use from then on.
 */
#include "graphapi.h"
#include "graphhelpers.h"

#include "deltastore.h"
#include "mimetools.h"

#include "graphsim/simserver.h"
#include "jsonwriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace GraphSim {

using namespace ApiHelpers;

// ---------------------------------------------------------------- mail folders

HttpResponse GraphApi::folders(Request &r)
{
    // Segment 2 is the folder's id or well-known name and segment 3 what is wanted below it:
    // "/me/mailFolders/ID/messages" has four segments. Two segments mean the collection itself.
    const QStringList &s = r.lower;
    const quint64 root = m_mailbox->rootFolderKey();
    if (s.size() == 2) {
        // Lists the folders directly below the root; deeper ones are reached through their
        // parent's childFolders.
        if (r.method == "GET")
            return list(r, m_mailbox->children(root, Kind::MailFolder), Kind::MailFolder);
        if (r.method == "POST")
            return create(r, Kind::MailFolder, root);
        return methodNotAllowed(r.method);
    }
    // Tested before the id lookup, which would otherwise take "delta" for a folder id.
    if (s.size() == 3 && isDelta(s[2]))
        return delta(r, Mailbox::folderTreeCollection(), Kind::MailFolder);
    // The shape of the path is checked before any id is looked up, as the
    // service's URL parser does: an id split by a raw "/" ends in an unknown segment.
    if (s.size() >= 4) {
        static const QStringList below{QStringLiteral("childfolders"), QStringLiteral("messages"), QStringLiteral("move")};
        // Names the first segment that does not fit: for ".../ID/foo" that is segment 3, "foo";
        // for ".../ID/move/x" the word "move" is known, so it is segment 4, "x". Longer paths
        // below "messages" are left for messageItem() to judge.
        if (!below.contains(s[3]) || (s[3] != QLatin1String("messages") && s.size() > 4))
            return badSegment(r.segments[s[3] != QLatin1String("messages") && below.contains(s[3]) ? 4 : 3]);
    }
    // folderKey() takes well-known names as well as ids.
    const quint64 key = m_mailbox->folderKey(r.segments[2]);
    const Entity *folder = m_mailbox->entity(key);
    // The second lookup serves to tell a malformed id (400) from one that names no folder (404). A
    // well-known name is not an id, so it gets the 404 even if keyForId() calls it malformed.
    if (!folder) {
        bool malformed = false;
        m_mailbox->keyForId(r.segments[2], &malformed);
        if (malformed && !Mailbox::isWellKnownFolderName(r.lower[2]))
            return error(400, QStringLiteral("ErrorInvalidIdMalformed"), QStringLiteral("Id is malformed."));
        return notFound();
    }
    if (s.size() == 3) {
        if (r.method == "GET")
            return getOne(r, *folder);
        if (r.method == "PATCH")
            return patch(r, *folder);
        if (r.method == "DELETE") {
            // Folders with a well-known name have to stay, as other handlers look up "drafts",
            // "sentitems" and "deleteditems" by name.
            if (!folder->wellKnownName.isEmpty())
                return error(403, QStringLiteral("ErrorDeleteDistinguishedFolder"), QStringLiteral("Distinguished folders cannot be deleted."));
            m_mailbox->remove(key);
            return HttpResponse::empty(204);
        }
        return methodNotAllowed(r.method);
    }
    const QString &sub = s[3];
    if (s.size() == 4 && sub == QLatin1String("childfolders")) {
        if (r.method == "GET")
            return list(r, m_mailbox->children(key, Kind::MailFolder), Kind::MailFolder);
        if (r.method == "POST")
            return create(r, Kind::MailFolder, key);
        return methodNotAllowed(r.method);
    }
    if (s.size() == 4 && sub == QLatin1String("messages")) {
        if (r.method == "GET")
            return list(r, m_mailbox->children(key, Kind::Message), Kind::Message);
        // The new message goes into the addressed folder, whereas a POST to "/me/messages" goes
        // into Drafts.
        if (r.method == "POST")
            return create(r, Kind::Message, key);
        return methodNotAllowed(r.method);
    }
    // Has to come before the branch for single messages, which would read "delta" as a message id.
    if (s.size() == 5 && sub == QLatin1String("messages") && isDelta(s[4]))
        return delta(r, key, Kind::Message);
    if (sub == QLatin1String("messages")) {
        // A message addressed through its folder: the same message endpoints,
        // for a message that lives in that folder.
        return messageItem(r, 4, key);
    }
    if (s.size() == 4 && sub == QLatin1String("move")) {
        if (r.method != "POST")
            return methodNotAllowed(r.method);
        return moveFolder(r, *folder);
    }
    return badSegment(r.segments[3]);
}

// Shared by both move operations. On success it returns nullopt and fills in the destination,
// still as the caller's text: resolving it to a folder is left to the caller. Member names ignore
// case, and any member other than destinationId is refused. A value that is not a string turns
// into an empty one and is reported as missing.
std::optional<HttpResponse> GraphApi::moveDestination(const Request &r, QString *destination) const
{
    QJsonObject body;
    if (auto failure = jsonBody(r, &body))
        return failure;
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (it.key().compare(QLatin1String("destinationId"), Qt::CaseInsensitive) == 0)
            *destination = it.value().toString();
        else
            return error(400, QStringLiteral("RequestBodyRead"), QStringLiteral("The parameter '%1' in the request payload is not a valid parameter for the operation 'move'.").arg(it.key()));
    }
    if (destination->isEmpty())
        return error(400, QStringLiteral("ErrorInvalidRequest"), QStringLiteral("The destinationId parameter is required."));
    return std::nullopt;
}

// All checks come before the move, so a refused request leaves the folder tree as it was.
HttpResponse GraphApi::moveFolder(const Request &r, const Entity &folder)
{
    QString destination;
    if (auto failure = moveDestination(r, &destination))
        return *failure;
    const quint64 target = m_mailbox->folderKey(destination);
    if (!target)
        return notFound();
    if (!folder.wellKnownName.isEmpty())
        return error(403, QStringLiteral("ErrorMoveDistinguishedFolder"), QStringLiteral("Distinguished folders cannot be moved."));
    // Climbs from the target to the root, target included. With A holding B and B holding C,
    // moving A into C visits C, B, then A and is refused; letting it through would cut the three
    // off from the root as a ring. A key without an entity ends the climb.
    for (quint64 up = target; up; up = m_mailbox->entity(up) ? m_mailbox->entity(up)->parent : 0) {
        if (up == folder.key)
            return error(400, QStringLiteral("ErrorMoveCopyFailed"), QStringLiteral("A folder cannot be moved into itself or one of its subfolders."));
    }
    // From here on the returned key is used instead of the reference passed in, so the answer
    // shows the folder as it is after the move.
    const quint64 key = m_mailbox->move(folder.key, target);
    QJsonObject out = render(r, *m_mailbox->entity(key), {}, false);
    out.insert(QStringLiteral("@odata.context"), contextUrl(r.linkBase, Kind::MailFolder, true));
    return HttpResponse::json(201, out);
}

// ---------------------------------------------------------------- messages

HttpResponse GraphApi::messages(Request &r)
{
    // Without an id, GET lists and POST creates; with one, the request goes on to messageItem().
    const QStringList &s = r.lower;
    if (s.size() == 2) {
        if (r.method == "GET") {
            // Messages are stored per folder, so the mailbox-wide list is put together folder by
            // folder in tree order.
            QList<quint64> all;
            for (quint64 folder : m_mailbox->folderTree())
                all += m_mailbox->children(folder, Kind::Message);
            return list(r, all, Kind::Message);
        }
        if (r.method != "POST")
            return methodNotAllowed(r.method);
        // The media type decides how the body is read: JSON holds the message's properties,
        // text/plain a whole MIME message in Base64. Parameters such as a charset are cut off
        // first.
        const QByteArray type = r.contentType.split(';').first().trimmed().toLower();
        const quint64 drafts = m_mailbox->folderKey(QStringLiteral("drafts"));
        if (type == "application/json")
            return create(r, Kind::Message, drafts);
        if (type != "text/plain")
            return error(415, QStringLiteral("UnsupportedMediaType"), QStringLiteral("The content type '%1' is not supported for this request.")
                                                                          .arg(QString::fromLatin1(r.contentType)));
        QByteArray encoded = r.body;
        // Base64 is often wrapped into lines, and the strict decoder below would stop at the white
        // space.
        encoded.replace("\r", "").replace("\n", "").replace(" ", "").replace("\t", "");
        const auto decoded = QByteArray::fromBase64Encoding(encoded, QByteArray::AbortOnBase64DecodingErrors);
        // The length test demands padding: "aGk=" passes, "aGk" with its 3 characters is refused.
        // An empty body has to be caught on its own, since 0 is a multiple of 4.
        if (encoded.isEmpty() || !decoded || encoded.size() % 4 != 0)
            return error(400, QStringLiteral("ErrorMimeContentInvalidBase64String"), QStringLiteral("Invalid base64 string for MIME content."));
        QJsonObject props;
        if (!MimeTools::parse(decoded.decoded, &props))
            return error(400, QStringLiteral("ErrorMimeContentInvalid"), QStringLiteral("The MIME content is invalid."));
        // Set after parsing, so these values replace any the parser stored under the same names.
        // sendMessage() accepts a message only while isDraft is true.
        props.insert(QStringLiteral("isDraft"), true);
        props.insert(QStringLiteral("isRead"), true);
        // The decoded bytes are handed over along with the properties parsed from them.
        const quint64 key = m_mailbox->create(Kind::Message, drafts, props, decoded.decoded);
        QJsonObject out = render(r, *m_mailbox->entity(key), {}, false);
        out.insert(QStringLiteral("@odata.context"), contextUrl(r.linkBase, Kind::Message, true));
        return HttpResponse::json(201, out);
    }
    // Answered here so that "delta" is not looked up as a message id.
    if (s.size() == 3 && isDelta(s[2]))
        return error(400, QStringLiteral("ErrorInvalidUrlQuery"), QStringLiteral("Delta of all messages is not supported; ask per folder."));
    return messageItem(r, 2, 0);
}

// Serves both ways of addressing a message; `at` hides the difference. In "/me/messages/M/move"
// the id is segment 2, in "/me/mailFolders/F/messages/M/move" it is segment 4, and n is 2 for
// both.
HttpResponse GraphApi::messageItem(Request &r, int at, quint64 folder)
{
    // r.segments[at] is the message id; `folder` the folder it was addressed through (0: none).
    const QStringList &s = r.lower;
    const int n = int(s.size()) - at; // the id and what follows it
    if (n >= 2) {
        static const QStringList below{QStringLiteral("$value"), QStringLiteral("move"), QStringLiteral("send"), QStringLiteral("attachments")};
        const bool known = below.contains(s[at + 1]);
        // Only attachments may have more below them: an attachment id (n is 3) and its $value (n
        // is 4). For ".../M/move/x" the error names "x", for ".../M/foo" it names "foo".
        if (!known || (n > 2 && s[at + 1] != QLatin1String("attachments")) || n > 4)
            return badSegment(r.segments[known ? at + 2 : at + 1]);
    }
    HttpResponse failure;
    const Entity *message = lookup(r.segments[at], Kind::Message, &failure);
    if (!message)
        return failure;
    // A message that exists but lives in another folder, a subfolder included, is not found on
    // this path.
    if (folder && message->parent != folder)
        return notFound();
    if (n == 1) {
        if (r.method == "GET")
            return getOne(r, *message);
        if (r.method == "PATCH")
            return patch(r, *message);
        if (r.method == "DELETE") {
            // The key is 0 when there is no such folder; the message is then removed at once, as
            // there is nowhere to move it.
            const quint64 deleted = m_mailbox->folderKey(QStringLiteral("deleteditems"));
            // Deleting moves a message to Deleted Items; deleting it there removes it.
            if (message->parent == deleted || !deleted)
                m_mailbox->remove(message->key);
            else
                m_mailbox->move(message->key, deleted);
            return HttpResponse::empty(204);
        }
        return methodNotAllowed(r.method);
    }
    const QString &sub = s[at + 1];
    // Passed on before the method checks below, because attachments() does its own.
    if (sub == QLatin1String("attachments"))
        return attachments(r, *message, at + 2);
    if (sub == QLatin1String("$value")) {
        if (r.method != "GET")
            return methodNotAllowed(r.method);
        return HttpResponse::raw(200, m_mailbox->mimeOf(*message), "text/plain");
    }
    // Only "move" and "send" are left at this point, since the shape check has refused other
    // names; both are actions and take POST.
    if (r.method != "POST")
        return methodNotAllowed(r.method);
    if (sub == QLatin1String("move"))
        return moveMessage(r, *message);
    return sendMessage(r, *message);
}

// The attachments are parsed from the message's MIME source on each request. An attachment is
// known by its position in that list, from which its id is made and to which attachmentIndex()
// turns the id back, so the parser has to yield the same order each time.
HttpResponse GraphApi::attachments(const Request &r, const Entity &message, int at)
{
    // r.segments[at], when there, is an attachment id; "$value" may follow it.
    if (r.method != "GET")
        return methodNotAllowed(r.method);
    const QList<MimeTools::Attachment> parts = MimeTools::attachments(m_mailbox->mimeOf(message));
    // Inside this method the name hides the member function render(), which handles mailbox
    // entities; this one renders a parsed MIME part.
    auto render = [&](int index, bool withType) {
        const MimeTools::Attachment &a = parts[index];
        JsonFields out;
        if (withType)
            out.append(QStringLiteral("@odata.type"), QStringLiteral("#microsoft.graph.fileAttachment"));
        out.append(QStringLiteral("@odata.mediaContentType"), a.contentType);
        out.append(QStringLiteral("id"), m_mailbox->attachmentId(message, index));
        out.append(QStringLiteral("lastModifiedDateTime"), isoUtc(message.modified));
        out.append(QStringLiteral("name"), a.name);
        out.append(QStringLiteral("contentType"), a.contentType);
        out.append(QStringLiteral("size"), int(a.bytes.size()));
        out.append(QStringLiteral("isInline"), a.isInline);
        // An attachment without a content id shows null, not an empty string.
        out.append(QStringLiteral("contentId"), a.contentId.isEmpty() ? QJsonValue() : QJsonValue(a.contentId));
        out.append(QStringLiteral("contentLocation"), QJsonValue());
        out.append(QStringLiteral("contentBytes"), QString::fromLatin1(a.bytes.toBase64()));
        return out.toObject();
    };
    const QString context = r.linkBase + QStringLiteral("/$metadata#users('sim.user%40graphsim.test')/messages('")
        + m_mailbox->idOf(message, r.idForm) + QStringLiteral("')/attachments");
    // What follows "attachments": 0 segments ask for the list, 1 for a single attachment, 2 for
    // its $value.
    const int n = int(r.lower.size()) - at;
    if (n <= 0) {
        QJsonArray values;
        for (int i = 0; i < parts.size(); ++i)
            values.append(render(i, true));
        return HttpResponse::json(200, QJsonObject{{QStringLiteral("@odata.context"), context}, {QStringLiteral("value"), values}});
    }
    bool malformed = false;
    const int index = m_mailbox->attachmentIndex(message, r.segments[at], &malformed);
    if (malformed)
        return error(400, QStringLiteral("ErrorInvalidIdMalformed"), QStringLiteral("Id is malformed."));
    // The index is used directly on parts below, so both ends are checked; a well-formed id that
    // fits no attachment gets a 404.
    if (index < 0 || index >= parts.size())
        return notFound();
    if (n == 2) {
        if (r.lower[at + 1] != QLatin1String("$value"))
            return badSegment(r.segments[at + 1]);
        // Sends the decoded bytes under the attachment's own content type, not the JSON form with
        // contentBytes.
        return HttpResponse::raw(200, parts[index].bytes, parts[index].contentType.toLatin1());
    }
    QJsonObject out = render(index, true);
    out.insert(QStringLiteral("@odata.context"), context + QStringLiteral("/$entity"));
    return HttpResponse::json(200, out);
}

// Works like moveFolder(), but needs no climb through the parents, because a message cannot
// contain its target folder.
HttpResponse GraphApi::moveMessage(const Request &r, const Entity &message)
{
    QString destination;
    if (auto failure = moveDestination(r, &destination))
        return *failure;
    const quint64 target = m_mailbox->folderKey(destination);
    // The destination is looked up again only to choose the error: 400 for a malformed id, 404 for
    // one that names no folder.
    if (!target) {
        bool malformed = false;
        m_mailbox->keyForId(destination, &malformed);
        if (malformed)
            return error(400, QStringLiteral("ErrorInvalidIdMalformed"), QStringLiteral("Id is malformed."));
        return notFound();
    }
    const quint64 key = m_mailbox->move(message.key, target);
    QJsonObject out = render(r, *m_mailbox->entity(key), {}, false);
    out.insert(QStringLiteral("@odata.context"), contextUrl(r.linkBase, Kind::Message, true));
    return HttpResponse::json(201, out);
}

// Sending is simulated inside the mailbox: the draft goes to Sent Items, loses its draft mark and
// gets its times.
HttpResponse GraphApi::sendMessage(const Request &r, const Entity &message)
{
    // The body is optional. A blank one is skipped, anything else has to pass jsonBody(), but its
    // members are not looked at.
    if (!r.body.trimmed().isEmpty()) {
        QJsonObject ignored;
        if (auto failure = jsonBody(r, &ignored))
            return *failure;
    }
    // A message without the property counts as not a draft, because a missing value reads as
    // false.
    if (!message.props.value(QStringLiteral("isDraft")).toBool())
        return error(400, QStringLiteral("ErrorInvalidOperation"), QStringLiteral("Only draft messages can be sent."));
    // One filled list is enough, so a message with nothing but Bcc recipients can be sent.
    const bool anyRecipient = !message.props.value(QStringLiteral("toRecipients")).toArray().isEmpty()
        || !message.props.value(QStringLiteral("ccRecipients")).toArray().isEmpty()
        || !message.props.value(QStringLiteral("bccRecipients")).toArray().isEmpty();
    if (!anyRecipient)
        return error(400, QStringLiteral("ErrorInvalidRecipients"), QStringLiteral("At least one recipient isn't valid., A message can't be sent because it contains no recipients."));
    const quint64 sent = m_mailbox->folderKey(QStringLiteral("sentitems"));
    // The update has to use the key returned by the move. A second send of the same message is
    // refused afterwards, as isDraft is then false.
    const quint64 moved = m_mailbox->move(message.key, sent);
    const QString now = isoUtc(QDateTime::currentDateTimeUtc());
    m_mailbox->update(moved, QJsonObject{{QStringLiteral("isDraft"), false}, {QStringLiteral("sentDateTime"), now}, {QStringLiteral("receivedDateTime"), now}});
    return HttpResponse::empty(202);
}

// ---------------------------------------------------------------- translateExchangeIds

HttpResponse GraphApi::translateIds(Request &r)
{
    // Checks the whole request first, then translates id by id. Member names ignore case, and an
    // unexpected member is refused.
    QJsonObject body;
    if (auto failure = jsonBody(r, &body))
        return *failure;
    QJsonValue inputIds;
    QString source, target;
    for (auto it = body.begin(); it != body.end(); ++it) {
        const QString key = it.key().toLower();
        if (key == QLatin1String("inputids"))
            inputIds = it.value();
        else if (key == QLatin1String("sourceidtype"))
            source = it.value().toString();
        else if (key == QLatin1String("targetidtype"))
            target = it.value().toString();
        else
            return error(400, QStringLiteral("RequestBodyRead"), QStringLiteral("The parameter '%1' in the request payload is not a valid parameter for the operation 'translateExchangeIds'.").arg(it.key()));
    }
    // A missing member fails here too, since the value starts out as null.
    if (!inputIds.isArray())
        return error(400, QStringLiteral("ErrorInvalidRequest"), QStringLiteral("The inputIds parameter is required and must be an array."));
    const QJsonArray ids = inputIds.toArray();
    if (ids.isEmpty() || ids.size() > 1000)
        return error(400, QStringLiteral("ErrorInvalidRequest"), QStringLiteral("The inputIds parameter must hold between 1 and 1000 ids."));
    // Returns false for a name it does not translate and leaves *form alone.
    auto formOf = [](const QString &name, IdForm *form) {
        if (name.compare(QLatin1String("restId"), Qt::CaseInsensitive) == 0)
            *form = IdForm::Rest;
        else if (name.compare(QLatin1String("restImmutableEntryId"), Qt::CaseInsensitive) == 0)
            *form = IdForm::Immutable;
        else
            return false;
        return true;
    };
    static const QStringList knownFormats{"entryId", "ewsId", "immutableEntryId", "restId", "restImmutableEntryId"};
    IdForm from = IdForm::Rest, to = IdForm::Immutable;
    // Separates two errors: a name outside the list, the empty one of a missing member included,
    // is an unknown enum value, while "ewsId" passes here and is refused below as a format that is
    // not translated.
    for (const QString &name : {source, target}) {
        const bool known = std::any_of(knownFormats.begin(), knownFormats.end(),
                                       [&](const QString &k) { return k.compare(name, Qt::CaseInsensitive) == 0; });
        if (!known)
            return error(400, QStringLiteral("ErrorInvalidRequest"), QStringLiteral("Requested value '%1' was not found in enum 'exchangeIdFormat'.").arg(name));
    }
    // Past this line both forms have been set from the request, so the starting values of from and
    // to no longer matter.
    if (!formOf(source, &from) || !formOf(target, &to))
        return error(400, QStringLiteral("ErrorInvalidRequest"), QStringLiteral("Only restId and restImmutableEntryId are translated by this service."));
    QJsonArray values;
    for (const QJsonValue &v : ids) {
        const QString id = v.toString();
        // An id listed in badIds is refused before the mailbox is asked, whether or not it would
        // translate.
        if (badIds.contains(id))
            return error(400, QStringLiteral("ErrorInvalidIdMalformed"), QStringLiteral("Id is malformed."));
        const QString translated = m_mailbox->translateId(id, from, to);
        // An empty result means the id could not be translated. One such id fails the request:
        // with 999 good ids and 1 bad one the caller gets a 400 and no translations.
        if (translated.isEmpty())
            return error(400, QStringLiteral("ErrorInvalidIdMalformed"), QStringLiteral("Id is malformed."));
        // The source id is repeated beside its translation, so the caller can pair them without
        // relying on the order.
        values.append(QJsonObject{{QStringLiteral("sourceId"), id}, {QStringLiteral("targetId"), translated}});
    }
    return HttpResponse::json(200, QJsonObject{{QStringLiteral("@odata.context"), r.linkBase + QStringLiteral("/$metadata#Collection(microsoft.graph.convertIdResult)")},
                                               {QStringLiteral("value"), values}});
}

} // namespace GraphSim
