// The simulator driven over real sockets: delta rounds, ids, batches, errors,
// scripted faults and the journal.
#include "simclient.h"

#include "graphsim/simserver.h"

#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

#include <csignal>
#include <tuple>
#include <sys/types.h>

using namespace GraphSim;

namespace {

// Kept as a byte array so that tests can append further preferences to the same header value after
// a comma, as in kImmutable + ", odata.maxpagesize=3".
const QByteArray kImmutable = "IdType=\"ImmutableId\"";

// What one walk along a chain of pages gathered. values holds the entries of the pages in the
// order they came, and nextLinks the links that were followed. lastCode is filled only when a page
// answered with something other than 200; the entries collected before that page are kept.
struct DeltaRun {
    QJsonArray values;
    QString deltaLink;
    QStringList nextLinks;
    int lastStatus = 0;
    QString lastCode;
};

// Follows @odata.nextLink until a page has none, sending the same headers with each request. 25
// messages at a page size of 10 arrive as 10, 10 and 5, which leaves two entries in nextLinks. It
// serves for plain listings too, where deltaLink simply stays empty.
DeltaRun runDelta(SimClient &client, const QString &first, const QList<QPair<QByteArray, QByteArray>> &headers = {})
{
    DeltaRun run;
    QString next = first;
    // The guard stops the walk after 1000 pages, so a server that kept handing out next links
    // could not hold a test for ever.
    for (int guard = 0; guard < 1000 && !next.isEmpty(); ++guard) {
        const SimReply r = client.get(next, headers);
        run.lastStatus = r.status;
        if (r.status != 200) {
            run.lastCode = r.errorCode();
            return run;
        }
        const QJsonObject page = r.json();
        for (const QJsonValue &v : page.value(QStringLiteral("value")).toArray())
            run.values.append(v);
        next = page.value(QStringLiteral("@odata.nextLink")).toString();
        if (!next.isEmpty())
            run.nextLinks.append(next);
        // Overwritten page by page, so after the loop it is the link of the last page read, empty
        // if that page carried none.
        run.deltaLink = page.value(QStringLiteral("@odata.deltaLink")).toString();
    }
    return run;
}

// removed chooses between tombstones, which carry "@removed", and live entries. The result is a
// set, so an id listed twice counts once: comparing its size with the number of values shows
// repeats, while a test that looks for repeats has to count by itself.
QSet<QString> idsOf(const QJsonArray &values, bool removed)
{
    QSet<QString> out;
    for (const QJsonValue &v : values) {
        const QJsonObject o = v.toObject();
        if (o.contains(QStringLiteral("@removed")) == removed)
            out.insert(o.value(QStringLiteral("id")).toString());
    }
    return out;
}

// Returns the first match, or an empty object if the id is not there. On an empty object
// contains() is false, so a check that a member is missing proves something only after a check
// that the entry was found.
QJsonObject findById(const QJsonArray &values, const QString &id)
{
    for (const QJsonValue &v : values) {
        if (v.toObject().value(QStringLiteral("id")).toString() == id)
            return v.toObject();
    }
    return {};
}

// Properties in the shape that Mailbox::create() takes. isRead, isDraft and the body are left out,
// so what an answer says about them comes from the mailbox or from a later update.
QJsonObject message(const QString &subject, const QString &received)
{
    return QJsonObject{{QStringLiteral("subject"), subject},
                       {QStringLiteral("receivedDateTime"), received},
                       {QStringLiteral("from"), QJsonObject{{QStringLiteral("emailAddress"),
                                                             QJsonObject{{QStringLiteral("name"), QStringLiteral("Ann")},
                                                                         {QStringLiteral("address"), QStringLiteral("ann@example.test")}}}}}};
}

// Leaves out body and parentFolderId on purpose for messageDeltaRoundTrip, which looks for the
// absence of both to see that the selection holds on later pages, and of body in the next round.
const QString kEnvelope = QStringLiteral("id,isRead,flag,subject,from,toRecipients,ccRecipients,receivedDateTime,internetMessageId");

} // namespace

// Each private slot is a Qt Test function, and a slot ending in _data fills the table for its
// namesake, which then runs once per row. init() and cleanup() run around every row, so a row
// starts with a fresh server, the standard mailbox and an empty journal. Tests reach the mailbox
// in two ways: over HTTP through client, and directly through mb() to prepare state and to check
// what a request did.
class GraphSimTest : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<SimServer> server;
    std::unique_ptr<SimClient> client;
    // Asked from the server on each use, since init() replaces the server and with it the mailbox.
    Mailbox *mb() { return server->mailbox(); }
    // The form the server puts into answers when a request carries no Prefer header for immutable
    // ids.
    QString restId(quint64 key) { return mb()->id(key, IdForm::Rest); }

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<SimServer>();
        // The same token as the default of SimClient, so tests that are not about authorization
        // need not mention one.
        server->addAccessToken(QStringLiteral("test-token"));
        QVERIFY(server->listen(0));
        // serviceRoot() is read after listen(0), because the port is chosen by the system and is
        // known only then.
        client = std::make_unique<SimClient>(server->serviceRoot());
    }
    void cleanup()
    {
        // The client goes first, so its connections are closed while the server still exists.
        client.reset();
        server.reset();
    }

    // ------------------------------------------------------------ auth and errors

    void authentication_data()
    {
        // messagePart is a fragment that the error text must contain. It tells apart refusals that
        // share status 401 and one error code, and the "valid" row leaves it null because it is
        // not read there.
        QTest::addColumn<QByteArray>("authorization");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("missing") << QByteArray() << 401 << "empty";
        QTest::newRow("unknown token") << QByteArray("Bearer nope") << 401 << "validation failure";
        QTest::newRow("revoked token") << QByteArray("Bearer revoked-token") << 401 << "expired";
        QTest::newRow("not bearer") << QByteArray("Basic dXNlcjpwdw==") << 401 << "Bearer";
        QTest::newRow("valid") << QByteArray("Bearer test-token") << 200 << QString();
    }
    void authentication()
    {
        QFETCH(QByteArray, authorization);
        QFETCH(int, status);
        QFETCH(QString, messagePart);
        // Granted first and then revoked, so the server can tell this token from one it never
        // knew: the row expects "expired", where the unknown token gets "validation failure".
        server->addAccessToken(QStringLiteral("revoked-token"));
        server->revokeAccessToken(QStringLiteral("revoked-token"));
        // Without this SimClient would add its own token next to the header under test, and the
        // "missing" row would not be missing anything.
        client->setToken({});
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!authorization.isEmpty())
            headers.append({"Authorization", authorization});
        const SimReply r = client->get(QStringLiteral("/me/mailFolders/inbox"), headers);
        QCOMPARE(r.status, status);
        if (status == 401) {
            const QJsonObject error = r.json().value(QStringLiteral("error")).toObject();
            QCOMPARE(error.value(QStringLiteral("code")).toString(), QStringLiteral("InvalidAuthenticationToken"));
            QVERIFY2(error.value(QStringLiteral("message")).toString().contains(messagePart), qPrintable(error.value(QStringLiteral("message")).toString()));
            const QJsonObject inner = error.value(QStringLiteral("innerError")).toObject();
            QVERIFY(!inner.value(QStringLiteral("request-id")).toString().isEmpty());
            QVERIFY(QDateTime::fromString(inner.value(QStringLiteral("date")).toString(), Qt::ISODate).isValid());
            // A 401 must carry a WWW-Authenticate challenge that names the scheme, as HTTP
            // requires.
            QVERIFY(r.header("WWW-Authenticate").startsWith("Bearer"));
        }
        // The journal never holds the token.
        for (const JournalEntry &e : server->journal()) {
            // The entry is searched as a whole in its serialized form, so a token would be found
            // in whichever field it had slipped into. The "unknown token" row covers a refused
            // token and the "valid" row an accepted one.
            const QByteArray dump = QJsonDocument(e.toJson()).toJson();
            QVERIFY(!dump.contains("test-token"));
            QVERIFY(!dump.contains("nope"));
        }
    }

    // Paths may hold placeholders such as {msg}, because a _data slot runs before init(), when
    // there is neither a server nor an id. errorShapes() fills them in once it has created the
    // objects.
    void errorShapes_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        const QByteArray json = "application/json";
        QTest::newRow("unknown segment") << QByteArray("GET") << "/me/mailboxes" << QByteArray() << QByteArray() << 400 << "BadRequest";
        QTest::newRow("unknown top level") << QByteArray("GET") << "/users" << QByteArray() << QByteArray() << 400 << "BadRequest";
        // The id is well formed and once named a message, so the answer is 404. The next row sends
        // a string that is no id at all and gets 400.
        QTest::newRow("deleted message") << QByteArray("GET") << "/me/messages/{gone}" << QByteArray() << QByteArray() << 404 << "ErrorItemNotFound";
        QTest::newRow("malformed id") << QByteArray("GET") << "/me/messages/not-an-id" << QByteArray() << QByteArray() << 400 << "ErrorInvalidIdMalformed";
        // An id of the wrong kind counts as not found, not as malformed.
        QTest::newRow("message id used as event") << QByteArray("GET") << "/me/events/{msg}" << QByteArray() << QByteArray() << 404 << "ErrorItemNotFound";
        QTest::newRow("bad JSON") << QByteArray("PATCH") << "/me/messages/{msg}" << QByteArray("{\"isRead\": tru") << json << 400 << "BadRequest";
        // Property names are matched with their letter case: "isread" is not isRead and refuses
        // the whole body.
        QTest::newRow("unknown property") << QByteArray("PATCH") << "/me/messages/{msg}" << QByteArray("{\"isread\":true}") << json << 400 << "RequestBodyRead";
        QTest::newRow("wrong type") << QByteArray("PATCH") << "/me/messages/{msg}" << QByteArray("{\"isRead\":\"yes\"}") << json << 400 << "RequestBodyRead";
        QTest::newRow("bad enumeration") << QByteArray("PATCH") << "/me/messages/{msg}" << QByteArray("{\"flag\":{\"flagStatus\":\"maybe\"}}") << json << 400 << "RequestBodyRead";
        // The JSON is fine here and the property is known. What is refused is changing the subject
        // of a message that is not a draft.
        QTest::newRow("envelope of a received message") << QByteArray("PATCH") << "/me/messages/{msg}" << QByteArray("{\"subject\":\"x\"}") << json << 400 << "ErrorInvalidPropertyUpdateSentMessage";
        QTest::newRow("JSON sent as text") << QByteArray("PATCH") << "/me/messages/{msg}" << QByteArray("{\"isRead\":true}") << QByteArray("text/plain") << 415 << "UnsupportedMediaType";
        QTest::newRow("method not allowed") << QByteArray("PUT") << "/me/messages/{msg}" << QByteArray("{}") << json << 405 << "Request_BadRequest";
        QTest::newRow("bad $top") << QByteArray("GET") << "/me/mailFolders/inbox/messages/delta?$top=abc" << QByteArray() << QByteArray() << 400 << "BadRequest";
        QTest::newRow("unknown $select") << QByteArray("GET") << "/me/messages/{msg}?$select=subject,colour" << QByteArray() << QByteArray() << 400 << "RequestBroker--ParseUri";
        QTest::newRow("unknown system option") << QByteArray("GET") << "/me/messages?$frobnicate=1" << QByteArray() << QByteArray() << 400 << "BadRequest";
        QTest::newRow("bad filter") << QByteArray("GET") << "/me/mailFolders/sentitems/messages?$filter=subject%20ne%20'x'" << QByteArray() << QByteArray() << 400 << "BadRequest";
        // This row and the next separate two stages of an upload: the first body is not Base64,
        // the second decodes but the bytes are no mail message. Each stage has its own error code.
        QTest::newRow("bad Base64 MIME") << QByteArray("POST") << "/me/messages" << QByteArray("not base64 at all!") << QByteArray("text/plain") << 400 << "ErrorMimeContentInvalidBase64String";
        QTest::newRow("Base64 of no message") << QByteArray("POST") << "/me/messages" << QByteArray("AAAA") << QByteArray("text/plain") << 400 << "ErrorMimeContentInvalid";
        QTest::newRow("delete well-known folder") << QByteArray("DELETE") << "/me/mailFolders/inbox" << QByteArray() << QByteArray() << 403 << "ErrorDeleteDistinguishedFolder";
        // The folder is missing because the seed in errorShapes() turns the outbox off. The name
        // itself is known, hence 404; an unknown name such as "nosuchfolder" in
        // clientRequestId_data gets 400.
        QTest::newRow("missing well-known folder") << QByteArray("GET") << "/me/mailFolders/outbox" << QByteArray() << QByteArray() << 404 << "ErrorItemNotFound";
        // The name clashes with the subfolder "Existing" that errorShapes() creates in the inbox.
        QTest::newRow("duplicate folder name") << QByteArray("POST") << "/me/mailFolders/inbox/childFolders" << QByteArray("{\"displayName\":\"Existing\"}") << json << 409 << "ErrorFolderExists";
        QTest::newRow("end before start") << QByteArray("POST") << "/me/calendars/{cal}/events" << QByteArray("{\"subject\":\"x\",\"start\":{\"dateTime\":\"2026-03-10T10:00:00\",\"timeZone\":\"UTC\"},\"end\":{\"dateTime\":\"2026-03-10T09:00:00\",\"timeZone\":\"UTC\"}}") << json << 400 << "ErrorInvalidRequest";
        // {many} stands for the whole body, which errorShapes() replaces by a generated list of
        // ids.
        QTest::newRow("translate too many ids") << QByteArray("POST") << "/me/translateExchangeIds" << QByteArray("{many}") << json << 400 << "ErrorInvalidRequest";
        QTest::newRow("send without recipients") << QByteArray("POST") << "/me/messages/{draft}/send" << QByteArray() << QByteArray() << 400 << "ErrorInvalidRecipients";
    }
    void errorShapes()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, contentType);
        QFETCH(int, status);
        QFETCH(QString, code);
        // Loading a seed replaces the content of the mailbox, so it has to come before the objects
        // below are created. This one leaves everything standard except for the missing outbox.
        QJsonObject seed{{QStringLiteral("outbox"), false}};
        QString why;
        QVERIFY(mb()->loadSeed(seed, &why));
        const quint64 inbox = mb()->folderKey(QStringLiteral("inbox"));
        const quint64 msg = mb()->create(Kind::Message, inbox, message(QStringLiteral("Hello"), QStringLiteral("2026-01-01T10:00:00Z")));
        const quint64 gone = mb()->create(Kind::Message, inbox, message(QStringLiteral("Gone"), QStringLiteral("2026-01-01T10:00:00Z")));
        // Read while the message still exists. After remove() the id is still well formed but
        // names nothing, which is what the "deleted message" row needs.
        const QString goneId = restId(gone);
        mb()->remove(gone);
        // A draft with no recipients at all, for the row that tries to send it.
        const quint64 draft = mb()->create(Kind::Message, mb()->folderKey(QStringLiteral("drafts")), QJsonObject{{QStringLiteral("isDraft"), true}});
        mb()->create(Kind::MailFolder, inbox, QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Existing")}});
        path.replace(QLatin1String("{msg}"), restId(msg)).replace(QLatin1String("{gone}"), goneId).replace(QLatin1String("{draft}"), restId(draft));
        path.replace(QLatin1String("{cal}"), restId(mb()->defaultCalendarKey()));
        if (body == "{many}") {
            QJsonArray ids;
            // 1001 copies of one valid id: the ids themselves are in order, so only their number
            // can be the reason for the refusal.
            for (int i = 0; i < 1001; ++i)
                ids.append(restId(msg));
            body = QJsonDocument(QJsonObject{{QStringLiteral("inputIds"), ids}, {QStringLiteral("sourceIdType"), QStringLiteral("restId")},
                                             {QStringLiteral("targetIdType"), QStringLiteral("restImmutableEntryId")}}).toJson();
        }
        const SimReply r = client->call(method, path, body, contentType);
        // Status and code are compared as a pair, since several rows share a status and differ
        // only in the code.
        QCOMPARE(r.status, status);
        QCOMPARE(r.errorCode(), code);
        const QJsonObject error = r.json().value(QStringLiteral("error")).toObject();
        QVERIFY(!error.value(QStringLiteral("message")).toString().isEmpty());
        QVERIFY(error.value(QStringLiteral("innerError")).toObject().contains(QStringLiteral("request-id")));
        // A refused change leaves the object as it was.
        if (method == "PATCH")
            QCOMPARE(mb()->entity(msg)->version, quint64(1));
    }

    // ------------------------------------------------------------ delta

    void messageDeltaRoundTrip()
    {
        const quint64 inbox = mb()->folderKey(QStringLiteral("inbox"));
        // generate() takes the numbers of messages, events, contacts and tasks, in that order. The
        // 25 messages land in the inbox, and $top=10 splits them into pages of 10, 10 and 5, hence
        // the two next links below.
        mb()->generate(25, 0, 0, 0);
        const QString first = QStringLiteral("/me/mailFolders/inbox/messages/delta?$top=10&$select=") + kEnvelope;
        DeltaRun full = runDelta(*client, first, {{"Prefer", kImmutable}});
        QCOMPARE(full.lastStatus, 200);
        QCOMPARE(full.values.size(), 25);
        QCOMPARE(full.nextLinks.size(), 2);
        // A set of 25 ids out of 25 values: no message came twice and none was skipped at a page
        // border.
        QCOMPARE(idsOf(full.values, false).size(), 25);
        for (const QString &link : full.nextLinks + QStringList{full.deltaLink}) {
            // Links are opaque: the query options are folded into the token.
            const QUrlQuery q(QUrl(link).query());
            // A single query item means that selection and page size travel inside the token. A
            // client follows a link as it is, with no options of its own, so whatever the token
            // forgot would be lost on the next page.
            QCOMPARE(q.queryItems().size(), 1);
            QVERIFY(link.contains(QLatin1String("$skiptoken=")) || link.contains(QLatin1String("$deltatoken=")));
            QVERIFY(!link.contains(QLatin1String("select")));
        }
        for (const QJsonValue &v : full.values) {
            const QJsonObject o = v.toObject();
            // The prefix marks an immutable id of a message; rest ids begin with "AAMkAD", as
            // batchAnswers checks.
            QVERIFY(o.value(QStringLiteral("id")).toString().startsWith(QLatin1String("AAkALg")));
            QVERIFY(o.contains(QStringLiteral("receivedDateTime")));
            QVERIFY(!o.contains(QStringLiteral("body")));          // not selected, also on later pages
            QVERIFY(!o.contains(QStringLiteral("parentFolderId")));
        }
        // Asking for a page again (after a lost answer) gives the same page.
        const SimReply again = client->get(full.nextLinks.first(), {{"Prefer", kImmutable}});
        // runDelta() has already used this link once, so these are the second and third uses: a
        // skip token is not spent by being read. Only the entries are compared, not the links of
        // the two answers.
        const SimReply again2 = client->get(full.nextLinks.first(), {{"Prefer", kImmutable}});
        QCOMPARE(again.json().value(QStringLiteral("value")), again2.json().value(QStringLiteral("value")));

        // Server-side changes: an update, a delete, a move and a new message.
        const QList<quint64> keys = mb()->children(inbox, Kind::Message);
        // The three ids are noted before the changes, because afterwards the deleted and the moved
        // message are no longer among the children of the inbox.
        const QString updated = mb()->id(keys[3], IdForm::Immutable);
        const QString deleted = mb()->id(keys[4], IdForm::Immutable);
        const QString moved = mb()->id(keys[5], IdForm::Immutable);
        QCOMPARE(client->json("PATCH", QStringLiteral("/me/messages/") + updated, QJsonObject{{QStringLiteral("isRead"), true}}).status, 200);
        // The path holds an immutable id although this request has no Prefer header. Both forms
        // are accepted in a path; the header only decides which form the answer uses.
        QCOMPARE(client->call("DELETE", QStringLiteral("/me/messages/") + deleted).status, 204);
        const SimReply move = client->json("POST", QStringLiteral("/me/messages/") + moved + QStringLiteral("/move"),
                                           QJsonObject{{QStringLiteral("destinationId"), QStringLiteral("junkemail")}}, {{"Prefer", kImmutable}});
        QCOMPARE(move.status, 201);
        const QString movedNewId = move.json().value(QStringLiteral("id")).toString();
        // The immutable id survives a move within the mailbox; the rest id does not.
        QCOMPARE(movedNewId, moved);
        // keyForId() finds the message where it is now, and removedId() gives the rest id it had
        // under the key from before the move. The two must differ.
        QVERIFY(mb()->id(mb()->keyForId(moved), IdForm::Rest) != mb()->removedId(keys[5], IdForm::Rest));
        const quint64 added = mb()->create(Kind::Message, inbox, message(QStringLiteral("Fresh"), QStringLiteral("2026-06-01T10:00:00Z")));

        // Starts from the delta link of the first walk, so this round covers exactly the four
        // changes above: two live entries and two tombstones.
        DeltaRun incremental = runDelta(*client, full.deltaLink, {{"Prefer", kImmutable}});
        QCOMPARE(incremental.lastStatus, 200);
        QCOMPARE(idsOf(incremental.values, false), (QSet<QString>{updated, mb()->id(added, IdForm::Immutable)}));
        // Seen from the inbox a message moved elsewhere is gone, so it is reported like a deletion
        // even though it lives on in Junk Email.
        QCOMPARE(idsOf(incremental.values, true), (QSet<QString>{deleted, moved}));
        const QJsonObject tombstone = findById(incremental.values, deleted);
        QCOMPARE(tombstone.value(QStringLiteral("@removed")).toObject().value(QStringLiteral("reason")).toString(), QStringLiteral("deleted"));
        const QJsonObject changed = findById(incremental.values, updated);
        QCOMPARE(changed.value(QStringLiteral("isRead")).toBool(), true);
        QVERIFY(changed.contains(QStringLiteral("receivedDateTime")));
        QVERIFY(!changed.contains(QStringLiteral("body"))); // $select survives into the delta link

        // The deleted message went to Deleted Items, keeping its immutable id.
        DeltaRun trash = runDelta(*client, QStringLiteral("/me/mailFolders/deleteditems/messages/delta"), {{"Prefer", kImmutable}});
        // One entry only: the deleted message. The moved one went to Junk Email and must not turn
        // up here.
        QCOMPARE(trash.values.size(), 1);
        QCOMPARE(trash.values[0].toObject().value(QStringLiteral("id")).toString(), deleted);

        // Nothing changed since: an empty page with a new delta link.
        DeltaRun quiet = runDelta(*client, incremental.deltaLink, {{"Prefer", kImmutable}});
        QCOMPARE(quiet.lastStatus, 200);
        QCOMPARE(quiet.values.size(), 0);
        // A quiet round still has to hand out a link, or the client would have nothing to start
        // its next round from.
        QVERIFY(!quiet.deltaLink.isEmpty());
    }

    // Covers three ways in which a round is more than a plain list of changed objects: updates
    // reported as short notices, an object changed between two pages, and objects listed twice.
    // The switches on the server stay as they are set, so notices are turned off again before the
    // second part.
    void deltaChangeNoticesAndRepeats()
    {
        const quint64 inbox = mb()->folderKey(QStringLiteral("inbox"));
        mb()->generate(6, 0, 0, 0);
        const QList<quint64> keys = mb()->children(inbox, Kind::Message);
        DeltaRun full = runDelta(*client, QStringLiteral("/me/mailFolders/inbox/messages/delta?$select=") + kEnvelope);
        QCOMPARE(full.values.size(), 6);

        server->setChangeNoticesForUpdates(true);
        // Two updates to one message between rounds. They come as one notice that carries the
        // state after both, isRead from the first and flag from the second.
        mb()->update(keys[0], QJsonObject{{QStringLiteral("isRead"), false}});
        mb()->update(keys[0], QJsonObject{{QStringLiteral("flag"), QJsonObject{{QStringLiteral("flagStatus"), QStringLiteral("flagged")}}}});
        const quint64 added = mb()->create(Kind::Message, inbox, message(QStringLiteral("New"), QStringLiteral("2026-02-01T00:00:00Z")));
        DeltaRun round = runDelta(*client, full.deltaLink);
        const QJsonObject notice = findById(round.values, restId(keys[0]));
        // Needed before the two checks for missing members, which would also pass on the empty
        // object that findById() returns for an unknown id.
        QVERIFY(!notice.isEmpty());
        QVERIFY(!notice.contains(QStringLiteral("receivedDateTime")));
        QVERIFY(!notice.contains(QStringLiteral("subject")));
        // The default of true makes a missing isRead fail the test; with the usual default a
        // missing value would read as false and pass.
        QCOMPARE(notice.value(QStringLiteral("isRead")).toBool(true), false);
        QCOMPARE(notice.value(QStringLiteral("flag")).toObject().value(QStringLiteral("flagStatus")).toString(), QStringLiteral("flagged"));
        // A new message is still reported in full.
        QVERIFY(findById(round.values, restId(added)).contains(QStringLiteral("receivedDateTime")));

        // An object changed while the pages of a round are fetched comes again.
        server->setChangeNoticesForUpdates(false);
        // Reads only the first of two pages. The message that is updated next has therefore been
        // delivered already in its old state, and unless the rest of the round brought it again
        // the client would hold stale data.
        const SimReply page1 = client->get(QStringLiteral("/me/mailFolders/inbox/messages/delta?$top=3"));
        const QString firstId = page1.json().value(QStringLiteral("value")).toArray().first().toObject().value(QStringLiteral("id")).toString();
        mb()->update(mb()->keyForId(firstId), QJsonObject{{QStringLiteral("isRead"), true}});
        DeltaRun rest = runDelta(*client, page1.json().value(QStringLiteral("@odata.nextLink")).toString());
        QVERIFY(idsOf(rest.values, false).contains(firstId));

        // On request every changed object appears twice in a round.
        server->setRepeatChangesInRound(true);
        mb()->update(keys[1], QJsonObject{{QStringLiteral("isRead"), true}});
        DeltaRun doubled = runDelta(*client, rest.deltaLink);
        // Counted by hand, with each comparison adding 0 or 1, because idsOf() returns a set and
        // would hide the repeat.
        int seen = 0;
        for (const QJsonValue &v : doubled.values)
            seen += v.toObject().value(QStringLiteral("id")).toString() == restId(keys[1]);
        QCOMPARE(seen, 2);
    }

    // The modes differ in both status and code, and only one of them answers 410. A client that
    // looked for 410 alone would miss the other two.
    void deltaExpiry_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::newRow("gone") << int(ExpiryMode::Gone) << 410 << "resyncRequired";
        QTest::newRow("sync state not found") << int(ExpiryMode::SyncStateNotFound) << 400 << "syncStateNotFound";
        QTest::newRow("invalid sync state data") << int(ExpiryMode::InvalidSyncStateData) << 400 << "ErrorInvalidSyncStateData";
    }
    void deltaExpiry()
    {
        QFETCH(int, mode);
        QFETCH(int, status);
        QFETCH(QString, code);
        mb()->generate(5, 0, 0, 0);
        DeltaRun full = runDelta(*client, QStringLiteral("/me/mailFolders/inbox/messages/delta"));
        // A second round is broken off after its first page, so that both sorts of token are at
        // hand: a delta token from a finished round and a skip token from one still under way. The
        // expiry has to strike both.
        const SimReply page1 = client->get(QStringLiteral("/me/mailFolders/inbox/messages/delta?$top=2"));
        const QString midRound = page1.json().value(QStringLiteral("@odata.nextLink")).toString();
        QVERIFY(!midRound.isEmpty());
        server->expireDeltaTokens(ExpiryMode(mode));
        for (const QString &link : {full.deltaLink, midRound}) {
            const SimReply r = client->get(link);
            QCOMPARE(r.status, status);
            QCOMPARE(r.errorCode(), code);
        }
        // Recovery: a full round works and hands out tokens that work.
        DeltaRun again = runDelta(*client, QStringLiteral("/me/mailFolders/inbox/messages/delta"));
        // The expiry hits tokens handed out before it; the new round gives all five messages and a
        // link that works.
        QCOMPARE(again.values.size(), 5);
        QCOMPARE(runDelta(*client, again.deltaLink).lastStatus, 200);
        // A token that was never issued, or one of another folder, is refused.
        QCOMPARE(client->get(QStringLiteral("/me/mailFolders/inbox/messages/delta?$deltatoken=bogus")).errorCode(), QStringLiteral("ErrorInvalidSyncStateData"));
        // The token itself is good and stays unchanged; only the folder in the path is swapped. A
        // token is valid for the folder it was issued for and must not be read against another
        // one.
        QString other = again.deltaLink;
        other.replace(QLatin1String("/inbox/"), QLatin1String("/drafts/"));
        QCOMPARE(client->get(other).status, 400);
    }

    // One delta covers folders at every depth, so a subfolder is found there with the id of its
    // parent. Besides the listing, the test follows a rename, a delete and a move through one
    // further round.
    void folderDelta()
    {
        const quint64 inbox = mb()->folderKey(QStringLiteral("inbox"));
        QList<quint64> created;
        // F0, F1 and F2 go below the root, F3, F4 and F5 into the inbox. created[4] and created[5]
        // are therefore subfolders, which the parent check and the move below rely on.
        for (int i = 0; i < 6; ++i)
            created.append(mb()->create(Kind::MailFolder, i < 3 ? mb()->rootFolderKey() : inbox, QJsonObject{{QStringLiteral("displayName"), QStringLiteral("F%1").arg(i)}}));
        const QString first = QStringLiteral("/me/mailFolders/delta?$select=id,displayName,parentFolderId,totalItemCount");
        DeltaRun full = runDelta(*client, first, {{"Prefer", kImmutable}});
        QCOMPARE(full.lastStatus, 200);
        QCOMPARE(full.values.size(), 12); // six well-known folders and six created, never the root
        // No $top is given, so the 12 folders come as 10 and 2, with one link between them.
        QCOMPARE(full.nextLinks.size(), 1); // default page size 10
        // The root can be asked for by its well-known name, yet the delta does not list it; its id
        // is fetched here to prove that.
        const QString rootId = client->get(QStringLiteral("/me/mailFolders/msgfolderroot?$select=id"), {{"Prefer", kImmutable}}).json().value(QStringLiteral("id")).toString();
        QVERIFY(!idsOf(full.values, false).contains(rootId));
        QCOMPARE(findById(full.values, mb()->id(created[4], IdForm::Immutable)).value(QStringLiteral("parentFolderId")).toString(),
                 mb()->id(inbox, IdForm::Immutable));

        const QString renamed = mb()->id(created[0], IdForm::Immutable);
        const QString removed = mb()->id(created[1], IdForm::Immutable);
        // F5 is moved from the inbox into the renamed F0, so F0 serves both as a changed folder
        // and as a target.
        const QString moved = mb()->id(created[5], IdForm::Immutable);
        QCOMPARE(client->json("PATCH", QStringLiteral("/me/mailFolders/") + renamed, QJsonObject{{QStringLiteral("displayName"), QStringLiteral("Renamed")}}).status, 200);
        QCOMPARE(client->call("DELETE", QStringLiteral("/me/mailFolders/") + removed).status, 204);
        const SimReply move = client->json("POST", QStringLiteral("/me/mailFolders/") + moved + QStringLiteral("/move"),
                                           QJsonObject{{QStringLiteral("destinationId"), renamed}}, {{"Prefer", kImmutable}});
        QCOMPARE(move.status, 201);
        QCOMPARE(move.json().value(QStringLiteral("id")).toString(), moved); // folders keep their id
        DeltaRun incremental = runDelta(*client, full.deltaLink, {{"Prefer", kImmutable}});
        // The entries are looked up by id and not counted, because a folder whose children changed
        // is reported as well: here the inbox loses F5. controlMailboxChanges shows the same
        // effect with exact numbers.
        QCOMPARE(findById(incremental.values, renamed).value(QStringLiteral("displayName")).toString(), QStringLiteral("Renamed"));
        QVERIFY(findById(incremental.values, removed).contains(QStringLiteral("@removed")));
        QCOMPARE(findById(incremental.values, moved).value(QStringLiteral("parentFolderId")).toString(), renamed);
        // Moving a folder into its own subfolder is refused.
        QCOMPARE(client->json("POST", QStringLiteral("/me/mailFolders/") + renamed + QStringLiteral("/move"),
                              QJsonObject{{QStringLiteral("destinationId"), moved}}).status, 400);
    }

    // Events, contacts and tasks share one test. The branches in pimDelta() supply what differs:
    // the container, the delta path, the path of a single object and the id form.
    void pimDelta_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("events") << int(Kind::Event);
        QTest::newRow("contacts") << int(Kind::Contact);
        QTest::newRow("tasks") << int(Kind::Task);
    }
    void pimDelta()
    {
        QFETCH(int, kind);
        const Kind k = Kind(kind);
        // Seven objects of the kind under test and none of the others. At a page size of 3 they
        // come as 3, 3 and 1, which gives the two next links checked below.
        mb()->generate(0, k == Kind::Event ? 7 : 0, k == Kind::Contact ? 7 : 0, k == Kind::Task ? 7 : 0);
        // The page size is asked for by a Prefer header this time, not by $top, and has to hold on
        // later pages too. runDelta() sends the headers with each of them.
        QList<QPair<QByteArray, QByteArray>> headers{{"Prefer", "odata.maxpagesize=3"}};
        QString first, objectPath;
        quint64 container = 0;
        if (k == Kind::Event) {
            container = mb()->defaultCalendarKey();
            first = QStringLiteral("/me/calendars/%1/events/delta?$select=id,subject,start,end").arg(restId(container));
            objectPath = QStringLiteral("/me/events/%1");
            headers = {{"Prefer", kImmutable + ", odata.maxpagesize=3"}};
        } else if (k == Kind::Contact) {
            container = mb()->contactFolderKey();
            // Finds the contacts folder the way a client can without listing folders: it reads
            // parentFolderId from a single contact. $top=1 out of seven also has to leave a next
            // link.
            const SimReply lookup = client->get(QStringLiteral("/me/contacts?$top=1&$select=id,parentFolderId"), {{"Prefer", kImmutable}});
            QCOMPARE(lookup.status, 200);
            const QJsonArray values = lookup.json().value(QStringLiteral("value")).toArray();
            QCOMPARE(values.size(), 1);
            QVERIFY(lookup.json().contains(QStringLiteral("@odata.nextLink")));
            const QJsonObject only = values[0].toObject();
            QVERIFY(!only.contains(QStringLiteral("givenName")));
            const QString folderId = only.value(QStringLiteral("parentFolderId")).toString();
            QCOMPARE(folderId, mb()->id(container, IdForm::Immutable));
            first = QStringLiteral("/me/contactFolders/%1/contacts/delta").arg(folderId);
            objectPath = QStringLiteral("/me/contacts/%1");
            headers = {{"Prefer", kImmutable + ", odata.maxpagesize=3"}};
        } else {
            container = mb()->defaultTodoListKey();
            first = QStringLiteral("/me/todo/lists/%1/tasks/delta").arg(restId(container));
            // The second argument is the text "%1" itself. The list id is filled in now and the
            // place for the task id stays open, so that objectPath.arg() works alike for the three
            // kinds.
            objectPath = QStringLiteral("/me/todo/lists/%1/tasks/%2").arg(restId(container), QStringLiteral("%1"));
        }
        DeltaRun full = runDelta(*client, first, headers);
        QCOMPARE(full.lastStatus, 200);
        QCOMPARE(full.values.size(), 7);
        QCOMPARE(full.nextLinks.size(), 2);
        const QList<quint64> keys = mb()->children(container, k);
        // To Do objects have one id form, and the requests for tasks send no immutable preference,
        // so their ids are compared in rest form.
        const IdForm form = k == Kind::Task ? IdForm::Rest : IdForm::Immutable;
        const QString changedId = mb()->id(keys[1], form);
        const QString deletedId = mb()->id(keys[2], form);
        QJsonObject patch;
        if (k == Kind::Event)
            patch = {{QStringLiteral("subject"), QStringLiteral("Moved meeting")}};
        else if (k == Kind::Contact)
            patch = {{QStringLiteral("givenName"), QStringLiteral("Changed")}};
        else
            patch = {{QStringLiteral("status"), QStringLiteral("completed")}};
        const SimReply patched = client->json("PATCH", objectPath.arg(changedId), patch, headers);
        QCOMPARE(patched.status, 200);
        QCOMPARE(client->call("DELETE", objectPath.arg(deletedId)).status, 204);
        // Unlike the mail folders, where a deleted message can still be read in Deleted Items, the
        // id answers 404 straight away.
        QCOMPARE(client->get(objectPath.arg(deletedId)).status, 404);
        DeltaRun incremental = runDelta(*client, full.deltaLink, headers);
        // Just the changed and the deleted object; the five untouched ones stay out of the round.
        QCOMPARE(incremental.values.size(), 2);
        QVERIFY(findById(incremental.values, deletedId).contains(QStringLiteral("@removed")));
        const QJsonObject changed = findById(incremental.values, changedId);
        QVERIFY(!changed.contains(QStringLiteral("@removed")));
        // Setting the status to completed makes the server fill in completedDateTime, which the
        // patch did not mention, and the delta has to carry that too.
        if (k == Kind::Task) {
            QCOMPARE(changed.value(QStringLiteral("status")).toString(), QStringLiteral("completed"));
            QVERIFY(changed.value(QStringLiteral("completedDateTime")).isObject());
        }
    }

    // Checks that times are kept as moments and not as text: whatever zone an event was sent in,
    // it is answered in UTC unless the caller asks for another.
    void eventTimes()
    {
        const QString cal = restId(mb()->defaultCalendarKey());
        // Start and end name the same zone in two ways, once as an IANA name and once as a Windows
        // name. In July it is two hours ahead of UTC, so 09:30 becomes 07:30 and 10:00 becomes
        // 08:00.
        const QJsonObject body{{QStringLiteral("subject"), QStringLiteral("Standup")},
                               {QStringLiteral("start"), QJsonObject{{QStringLiteral("dateTime"), QStringLiteral("2026-07-01T09:30:00")}, {QStringLiteral("timeZone"), QStringLiteral("Europe/Berlin")}}},
                               {QStringLiteral("end"), QJsonObject{{QStringLiteral("dateTime"), QStringLiteral("2026-07-01T10:00:00")}, {QStringLiteral("timeZone"), QStringLiteral("W. Europe Standard Time")}}}};
        const SimReply created = client->json("POST", QStringLiteral("/me/calendars/%1/events").arg(cal), body);
        QCOMPARE(created.status, 201);
        const QJsonObject start = created.json().value(QStringLiteral("start")).toObject();
        // The answer has seven fractional digits although the request had none, so times cannot be
        // compared as the text that was sent.
        QCOMPARE(start.value(QStringLiteral("dateTime")).toString(), QStringLiteral("2026-07-01T07:30:00.0000000"));
        QCOMPARE(start.value(QStringLiteral("timeZone")).toString(), QStringLiteral("UTC"));
        QCOMPARE(created.json().value(QStringLiteral("end")).toObject().value(QStringLiteral("dateTime")).toString(), QStringLiteral("2026-07-01T08:00:00.0000000"));
        const QString id = created.json().value(QStringLiteral("id")).toString();
        // Two preferences in one header, and both must take effect: the time comes back in the
        // zone asked for and the id in its immutable form.
        const SimReply local = client->get(QStringLiteral("/me/events/") + id, {{"Prefer", kImmutable + ", outlook.timezone=\"Europe/Berlin\""}});
        QCOMPARE(local.json().value(QStringLiteral("start")).toObject().value(QStringLiteral("dateTime")).toString(), QStringLiteral("2026-07-01T09:30:00.0000000"));
        QVERIFY(local.json().value(QStringLiteral("id")).toString().startsWith(QLatin1String("AAkALg")));
        // A read-only calendar refuses new events.
        const quint64 shared = mb()->create(Kind::Calendar, 0, QJsonObject{{QStringLiteral("name"), QStringLiteral("Shared")}, {QStringLiteral("canEdit"), false}});
        QCOMPARE(client->json("POST", QStringLiteral("/me/calendars/%1/events").arg(restId(shared)), body).status, 403);
    }

    // ------------------------------------------------------------ ids

    void idForms()
    {
        // Follows one message through look-ups, translation and three moves. Later steps use ids
        // from earlier ones, so the order of the blocks matters.
        const quint64 inbox = mb()->folderKey(QStringLiteral("inbox"));
        const quint64 key = mb()->create(Kind::Message, inbox, message(QStringLiteral("Ids"), QStringLiteral("2026-01-01T00:00:00Z")));
        const QString rest = mb()->id(key, IdForm::Rest);
        const QString immutable = mb()->id(key, IdForm::Immutable);
        QVERIFY(rest != immutable);
        // The form of the id in the path does not decide the form in the answer: asked by
        // immutable id without a Prefer header, the server answers with the rest id. The next
        // request shows the reverse.
        QCOMPARE(client->get(QStringLiteral("/me/messages/") + immutable).json().value(QStringLiteral("id")).toString(), rest);
        const SimReply asImmutable = client->get(QStringLiteral("/me/messages/") + rest, {{"Prefer", kImmutable}});
        QCOMPARE(asImmutable.json().value(QStringLiteral("id")).toString(), immutable);
        QCOMPARE(asImmutable.json().value(QStringLiteral("parentFolderId")).toString(), mb()->id(inbox, IdForm::Immutable));

        // translateExchangeIds maps rest ids to immutable ones.
        const QJsonObject request{{QStringLiteral("inputIds"), QJsonArray{rest}}, {QStringLiteral("sourceIdType"), QStringLiteral("restId")},
                                  {QStringLiteral("targetIdType"), QStringLiteral("restImmutableEntryId")}};
        const SimReply translated = client->json("POST", QStringLiteral("/me/translateExchangeIds"), request);
        QCOMPARE(translated.status, 200);
        const QJsonObject pair = translated.json().value(QStringLiteral("value")).toArray().first().toObject();
        QCOMPARE(pair.value(QStringLiteral("sourceId")).toString(), rest);
        QCOMPARE(pair.value(QStringLiteral("targetId")).toString(), immutable);
        // A chunk holding an id marked bad is refused as a whole.
        const quint64 other = mb()->create(Kind::Message, inbox, message(QStringLiteral("Other"), QStringLiteral("2026-01-01T00:00:00Z")));
        // The mark is set on the id of a message that exists and could be translated, so the
        // refusal comes from the mark alone.
        server->markIdBad(mb()->id(other, IdForm::Rest));
        // A copy of the request that worked above with just the list of ids replaced. The first id
        // was translated a moment ago, so the 400 is due to the second one.
        QJsonObject both = request;
        both.insert(QStringLiteral("inputIds"), QJsonArray{rest, mb()->id(other, IdForm::Rest)});
        QCOMPARE(client->json("POST", QStringLiteral("/me/translateExchangeIds"), both).status, 400);

        // A move gives a new rest id; the immutable id stays (the default, as the service).
        const SimReply moved = client->json("POST", QStringLiteral("/me/messages/%1/move").arg(rest), QJsonObject{{QStringLiteral("destinationId"), QStringLiteral("junkemail")}});
        QCOMPARE(moved.status, 201);
        // The key is looked up afresh from the id in the answer and not carried over from before
        // the move.
        const quint64 movedKey = mb()->keyForId(moved.json().value(QStringLiteral("id")).toString());
        QVERIFY(mb()->id(movedKey, IdForm::Rest) != rest);
        QCOMPARE(mb()->id(movedKey, IdForm::Immutable), immutable);
        // After the move the old rest id leads nowhere, while the immutable id still finds the
        // message. A client that stores rest ids has to take the new one from the answer to the
        // move.
        QCOMPARE(client->get(QStringLiteral("/me/messages/") + rest).status, 404);
        QCOMPARE(client->get(QStringLiteral("/me/messages/") + immutable).status, 200);
        const SimReply back = client->json("POST", QStringLiteral("/me/messages/%1/move").arg(immutable), QJsonObject{{QStringLiteral("destinationId"), QStringLiteral("inbox")}}, {{"Prefer", kImmutable}});
        QCOMPARE(back.json().value(QStringLiteral("id")).toString(), immutable);
        // ...unless immutable ids are set not to survive moves: then both forms are new.
        mb()->setImmutableIdsSurviveMove(false);
        // The move still accepts the immutable id that was valid up to now. From here on the
        // message has another one, and the old id must answer 404 below.
        const SimReply away = client->json("POST", QStringLiteral("/me/messages/%1/move").arg(immutable), QJsonObject{{QStringLiteral("destinationId"), QStringLiteral("junkemail")}}, {{"Prefer", kImmutable}});
        QCOMPARE(away.status, 201);
        QVERIFY(away.json().value(QStringLiteral("id")).toString() != immutable);
        QCOMPARE(client->get(QStringLiteral("/me/messages/") + immutable).status, 404);

        // To Do ids have one form.
        const QString listId = mb()->id(mb()->defaultTodoListKey(), IdForm::Rest);
        // Both forms are the same text, so the Prefer header on the next request must not change
        // the id of the list.
        QCOMPARE(mb()->id(mb()->defaultTodoListKey(), IdForm::Immutable), listId);
        const SimReply lists = client->get(QStringLiteral("/me/todo/lists"), {{"Prefer", kImmutable}});
        QCOMPARE(lists.json().value(QStringLiteral("value")).toArray().first().toObject().value(QStringLiteral("id")).toString(), listId);
    }

    // ------------------------------------------------------------ mail sending and lookups

    void uploadSendAndFindSentCopy()
    {
        // The subject is an encoded word that must come back decoded, and the Message-ID holds an
        // apostrophe that the filter further down has to double. The lines end in CRLF, so the
        // source can later be compared byte for byte.
        const QByteArray mime = "From: Sim User <sim.user@graphsim.test>\r\nTo: Bob <bob@example.test>\r\nSubject: =?UTF-8?B?R3LDvMOfZQ==?=\r\n"
                                "Message-ID: <o'neil.1@example.test>\r\nDate: Tue, 01 Dec 2026 10:00:00 +0000\r\nMIME-Version: 1.0\r\n"
                                "Content-Type: text/plain; charset=utf-8\r\n\r\nHello Bob\r\n";
        // A message is uploaded as Base64 text under the type text/plain, not as JSON. The answer
        // lists the properties read from the source, and the new message lies in Drafts.
        const SimReply uploaded = client->call("POST", QStringLiteral("/me/messages"), mime.toBase64(), "text/plain", {{"Prefer", kImmutable}});
        QCOMPARE(uploaded.status, 201);
        const QJsonObject created = uploaded.json();
        QCOMPARE(created.value(QStringLiteral("subject")).toString(), QStringLiteral("Grüße"));
        QCOMPARE(created.value(QStringLiteral("parentFolderId")).toString(), mb()->id(mb()->folderKey(QStringLiteral("drafts")), IdForm::Immutable));
        QCOMPARE(created.value(QStringLiteral("internetMessageId")).toString(), QStringLiteral("<o'neil.1@example.test>"));
        const QString id = created.value(QStringLiteral("id")).toString();
        // $value must give back exactly the bytes that were uploaded, not a message put together
        // again from the parsed properties.
        const SimReply source = client->get(QStringLiteral("/me/messages/%1/$value").arg(id));
        QCOMPARE(source.status, 200);
        QVERIFY(source.header("Content-Type").startsWith("text/plain"));
        QCOMPARE(source.body, mime);

        const SimReply sent = client->call("POST", QStringLiteral("/me/messages/%1/send").arg(id));
        // 202 means accepted, with an empty body: the answer says nothing about the sent copy, so
        // a client has to find it by the draft's immutable id or by the filter shown below.
        QCOMPARE(sent.status, 202);
        QVERIFY(sent.body.isEmpty());
        // The draft's immutable id now names the copy in Sent Items.
        const SimReply sentCopy = client->get(QStringLiteral("/me/messages/") + id, {{"Prefer", kImmutable}});
        QCOMPARE(sentCopy.status, 200);
        // The folder id is compared in rest form although the request asked for immutable ids,
        // because a folder has one id for both.
        QCOMPARE(sentCopy.json().value(QStringLiteral("parentFolderId")).toString(), mb()->id(mb()->folderKey(QStringLiteral("sentitems")), IdForm::Rest));
        // The agent's look-up: quotes doubled, the whole filter percent-encoded.
        const QString filter = QStringLiteral("internetMessageId eq '<o''neil.1@example.test>'");
        // Only the value of the filter is percent-encoded, with its quotes, spaces and angle
        // brackets. The option names keep a plain "$" here, and the variant further down sends
        // them as %24.
        const QString path = QStringLiteral("/me/mailFolders/sentitems/messages?$select=id&$top=1&$filter=")
            + QString::fromLatin1(QUrl::toPercentEncoding(filter));
        const SimReply found = client->get(path);
        QCOMPARE(found.status, 200);
        const QJsonArray values = found.json().value(QStringLiteral("value")).toArray();
        QCOMPARE(values.size(), 1);
        // The parent is read from the mailbox itself, so the result does not rest on the same code
        // that answered the filter.
        QCOMPARE(mb()->entity(mb()->keyForId(values[0].toObject().value(QStringLiteral("id")).toString()))->parent,
                 mb()->folderKey(QStringLiteral("sentitems")));
        // The same filter with spaces sent as '+', as a proxy forwards it.
        QString plus = QStringLiteral("/me/mailFolders/sentitems/messages?%24select=id&%24top=1&%24filter=") + QString::fromLatin1(QUrl::toPercentEncoding(filter, " ")).replace(QLatin1Char(' '), QLatin1Char('+'));
        // toPercentEncoding() was told to leave spaces alone so that they could become '+'. A plus
        // sign inside the filter would have been encoded as %2B, so the server can read each bare
        // '+' as a space without mixing the two up.
        QCOMPARE(client->get(plus).json().value(QStringLiteral("value")).toArray().size(), 1);
        // A message that is not a draft cannot be sent again.
        QCOMPARE(client->call("POST", QStringLiteral("/me/messages/%1/send").arg(values[0].toObject().value(QStringLiteral("id")).toString())).status, 400);
    }

    void contactPhotos()
    {
        // Two contacts, of which only the first gets a photo. The second one supplies the missing
        // photo for the batch below.
        mb()->generate(0, 0, 2, 0);
        const QList<quint64> contacts = mb()->children(mb()->contactFolderKey(), Kind::Contact);
        const QString id = restId(contacts[0]);
        // Before anything is stored the photo answers 404, though the contact exists.
        QCOMPARE(client->get(QStringLiteral("/me/contacts/%1/photo/$value").arg(id)).status, 404);
        // A few bytes are enough, since the test checks that they come back unchanged and under
        // the type they were stored with.
        const QByteArray png = QByteArray::fromHex("89504e470d0a1a0a0000000d49484452");
        QCOMPARE(client->call("PUT", QStringLiteral("/me/contacts/%1/photo/$value").arg(id), png, "image/png").status, 200);
        const SimReply photo = client->get(QStringLiteral("/me/contacts/%1/photo/$value").arg(id));
        QCOMPARE(photo.status, 200);
        QCOMPARE(photo.body, png);
        QCOMPARE(photo.header("Content-Type"), QByteArray("image/png"));
        QCOMPARE(client->call("PUT", QStringLiteral("/me/contacts/%1/photo/$value").arg(id), "x", "text/plain").status, 415);
        // In a batch the photo comes Base64-encoded with its type; a missing one is 404.
        QJsonArray requests;
        // The request ids are the positions in contacts, so answer "0" belongs to the contact with
        // a photo and "1" to the one without.
        for (int i = 0; i < 2; ++i)
            requests.append(QJsonObject{{QStringLiteral("id"), QString::number(i)}, {QStringLiteral("method"), QStringLiteral("GET")},
                                        {QStringLiteral("url"), QStringLiteral("/me/contacts/%1/photo/$value").arg(restId(contacts[i]))}});
        const SimReply batch = client->json("POST", QStringLiteral("/$batch"), QJsonObject{{QStringLiteral("requests"), requests}});
        QCOMPARE(batch.status, 200);
        // Answers in a batch need not come in the order of the requests, so each one is recognised
        // by its id.
        for (const QJsonValue &v : batch.json().value(QStringLiteral("responses")).toArray()) {
            const QJsonObject r = v.toObject();
            if (r.value(QStringLiteral("id")).toString() == QLatin1String("0")) {
                QCOMPARE(r.value(QStringLiteral("status")).toInt(), 200);
                // JSON cannot carry raw bytes, so the inner body is a string that has to be
                // decoded before it is compared.
                QCOMPARE(QByteArray::fromBase64(r.value(QStringLiteral("body")).toString().toLatin1()), png);
                QCOMPARE(r.value(QStringLiteral("headers")).toObject().value(QStringLiteral("Content-Type")).toString(), QStringLiteral("image/png"));
            } else {
                QCOMPARE(r.value(QStringLiteral("status")).toInt(), 404);
            }
        }
    }

    // The listing has no $top, so this pins down the default paging: 12 new calendars and the
    // default one are 13 entries, which need exactly one next link. runDelta() walks a plain
    // listing the same way as a delta.
    void listingPages()
    {
        for (int i = 0; i < 12; ++i)
            mb()->create(Kind::Calendar, 0, QJsonObject{{QStringLiteral("name"), QStringLiteral("Cal %1").arg(i)}});
        DeltaRun listing = runDelta(*client, QStringLiteral("/me/calendars?$select=id,name,canEdit,isDefaultCalendar"));
        QCOMPARE(listing.lastStatus, 200);
        QCOMPARE(listing.values.size(), 13);
        QCOMPARE(listing.nextLinks.size(), 1);
        QVERIFY(!listing.values[0].toObject().contains(QStringLiteral("owner")));
        // The 13 names are all different, so 13 names in the set mean that no calendar was
        // repeated or lost between the two pages.
        QSet<QString> names;
        for (const QJsonValue &v : listing.values)
            names.insert(v.toObject().value(QStringLiteral("name")).toString());
        QCOMPARE(names.size(), 13);
    }

    // ------------------------------------------------------------ batch

    void batchAnswers()
    {
        // With shuffling off, the later check that the first answer is not the one with id "0"
        // does not hang on chance.
        server->setShuffleBatchResponses(false);
        const quint64 inbox = mb()->folderKey(QStringLiteral("inbox"));
        const quint64 a = mb()->create(Kind::Message, inbox, message(QStringLiteral("A"), QStringLiteral("2026-01-01T00:00:00Z")));
        const quint64 b = mb()->create(Kind::Message, inbox, message(QStringLiteral("B"), QStringLiteral("2026-01-01T00:00:00Z")));
        const quint64 c = mb()->create(Kind::Message, inbox, message(QStringLiteral("C"), QStringLiteral("2026-01-01T00:00:00Z")));
        // The id is taken first and the message removed afterwards, which leaves an id that is
        // well formed but names nothing.
        const QString gone = restId(mb()->create(Kind::Message, inbox, QJsonObject{}));
        mb()->remove(mb()->keyForId(gone));
        const QJsonObject json{{QStringLiteral("Content-Type"), QStringLiteral("application/json")}};
        // One case for each inner request: a selection with its own Prefer header, a removed
        // message, a change, a MIME source, a delete whose url has no leading slash, and a
        // misspelt property. Request 3 reads the message that request 4 deletes, so the server has
        // to work through them in the order given. The ids are the positions 0 to 5, which the
        // journal checks count on.
        const QJsonArray requests{
            QJsonObject{{"id", "0"}, {"method", "GET"}, {"url", "/me/messages/" + restId(a) + "?$select=id,subject"}, {"headers", QJsonObject{{"Prefer", QString::fromLatin1(kImmutable)}}}},
            QJsonObject{{"id", "1"}, {"method", "GET"}, {"url", "/me/messages/" + gone}},
            QJsonObject{{"id", "2"}, {"method", "PATCH"}, {"url", "/me/messages/" + restId(b)}, {"headers", json}, {"body", QJsonObject{{"isRead", true}}}},
            QJsonObject{{"id", "3"}, {"method", "GET"}, {"url", "/me/messages/" + restId(c) + "/$value"}},
            QJsonObject{{"id", "4"}, {"method", "DELETE"}, {"url", "me/messages/" + restId(c)}},
            QJsonObject{{"id", "5"}, {"method", "PATCH"}, {"url", "/me/messages/" + restId(a)}, {"headers", json}, {"body", QJsonObject{{"isread", true}}}},
        };
        const SimReply r = client->json("POST", QStringLiteral("/$batch"), QJsonObject{{QStringLiteral("requests"), requests}}, {{"Prefer", kImmutable}});
        QCOMPARE(r.status, 200);
        const QJsonArray responses = r.json().value(QStringLiteral("responses")).toArray();
        QCOMPARE(responses.size(), 6);
        QVERIFY(responses.first().toObject().value(QStringLiteral("id")).toString() != QLatin1String("0")); // not in request order
        // The answers are filed by id, as a client must do, because their order says nothing.
        QHash<QString, QJsonObject> byId;
        for (const QJsonValue &v : responses)
            byId.insert(v.toObject().value(QStringLiteral("id")).toString(), v.toObject());
        QCOMPARE(byId.value("0").value("status").toInt(), 200);
        // Only the inner Prefer header counts for the inner request.
        QCOMPARE(byId.value("0").value("body").toObject().value("id").toString(), mb()->id(a, IdForm::Immutable));
        QCOMPARE(byId.value("1").value("status").toInt(), 404);
        QCOMPARE(byId.value("1").value("body").toObject().value("error").toObject().value("code").toString(), QStringLiteral("ErrorItemNotFound"));
        QCOMPARE(byId.value("2").value("status").toInt(), 200);
        // Request 2 has no Prefer header of its own, so its answer holds the rest id although the
        // outer request asked for immutable ones.
        QCOMPARE(byId.value("2").value("body").toObject().value("id").toString(), restId(b));
        QVERIFY(mb()->entity(b)->props.value(QStringLiteral("isRead")).toBool());
        QCOMPARE(byId.value("3").value("status").toInt(), 200);
        // A source that is not JSON is handed over as Base64 text, like the photo in
        // contactPhotos.
        QVERIFY(QByteArray::fromBase64(byId.value("3").value("body").toString().toLatin1()).contains("Subject: C"));
        QCOMPARE(byId.value("4").value("status").toInt(), 204);
        // A 204 inside a batch has "body": null (json-batching).
        QVERIFY(byId.value("4").contains(QStringLiteral("body")));
        // isNull() alone would not do, hence the contains() check before it: the member has to be
        // present and hold null, not be left out.
        QVERIFY(byId.value("4").value(QStringLiteral("body")).isNull());
        QCOMPARE(byId.value("5").value("status").toInt(), 400); // validated like a top-level request
        // Journal: the outer request and one entry per inner one.
        const QList<JournalEntry> journal = server->journal();
        // One entry for the outer request and six for the inner ones. The journal keeps the order
        // in which they were handled, so entry i belongs to inner request i - 1, however the
        // answers were ordered.
        QCOMPARE(journal.size(), 7);
        QCOMPARE(journal[0].path, QStringLiteral("/v1.0/$batch"));
        for (int i = 1; i < 7; ++i) {
            QCOMPARE(journal[i].batchParent, journal[0].seq);
            QCOMPARE(journal[i].batchId, QString::number(i - 1));
        }
        // Journal positions are one ahead of the request ids: entry 3 is request "2", the change,
        // and entry 2 is request "1", the removed message.
        QCOMPARE(journal[3].status, 200);
        QCOMPARE(journal[2].status, 404);
        // Inner requests carry the full path, like top-level ones; the target is the "url" as sent.
        QCOMPARE(journal[1].path, QStringLiteral("/v1.0/me/messages/") + restId(a));
        QCOMPARE(journal[1].target, QStringLiteral("/me/messages/") + restId(a) + QStringLiteral("?$select=id,subject"));
        // Entry 4 read the source of a message and entry 5 deleted it, so their paths differ only
        // in the suffix. The url of the delete had no leading slash, yet its path is recorded like
        // the others.
        QCOMPARE(journal[4].path, journal[5].path + QStringLiteral("/$value"));
        QVERIFY(journal[5].path.startsWith(QLatin1String("/v1.0/me/messages/AAMkAD")));
    }

    // Paths in the journal read the same whether a request was answered
    // normally or with a scripted fault, on its own or inside a batch.
    void journalPaths_data()
    {
        QTest::addColumn<bool>("inBatch");
        QTest::addColumn<bool>("fault");
        QTest::newRow("top-level") << false << false;
        QTest::newRow("top-level fault") << false << true;
        QTest::newRow("batch") << true << false;
        QTest::newRow("batch fault") << true << true;
    }
    void journalPaths()
    {
        QFETCH(bool, inBatch);
        QFETCH(bool, fault);
        // One use, "Retry-After: 1", for this path. The rule names no query, but must still catch
        // the request, whose url has a $select.
        if (fault)
            server->addFault(FaultRule::throttle(1, QStringLiteral("1"), QStringLiteral("/me/mailFolders/inbox")));
        const QString url = QStringLiteral("/me/mailFolders/inbox?$select=id");
        if (inBatch) {
            const QJsonArray requests{QJsonObject{{"id", "1"}, {"method", "GET"}, {"url", url}}};
            const SimReply r = client->json("POST", QStringLiteral("/$batch"), QJsonObject{{"requests", requests}});
            QCOMPARE(r.json().value("responses").toArray()[0].toObject().value("status").toInt(), fault ? 429 : 200);
        } else {
            QCOMPARE(client->get(url).status, fault ? 429 : 200);
        }
        const QList<JournalEntry> journal = server->journal();
        // In a batch the outer request has an entry of its own in front of the inner one. last()
        // is the request for the inbox in both cases.
        QCOMPARE(journal.size(), inBatch ? 2 : 1);
        const JournalEntry &e = journal.last();
        QCOMPARE(e.path, QStringLiteral("/v1.0/me/mailFolders/inbox"));
        QCOMPARE(e.query, QStringLiteral("$select=id"));
        QCOMPARE(e.status, fault ? 429 : 200);
        // The entry itself tells whether it came inside a batch, since path, query and status are
        // the same either way.
        QCOMPARE(e.inBatch(), inBatch);
        // The rule was good for one use, so after the one request for the inbox nothing is left of
        // it. Without a fault there was nothing to use up.
        QCOMPARE(server->activeFaults(), 0);
    }

    // The bodies are written as text and not built from QJsonObject, since some rows need JSON
    // that is cut off. A batch is checked as a whole before it runs: one bad inner request refuses
    // the lot.
    void batchValidation_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // Builds one valid inner GET. extra is pasted in before the closing brace and has to bring
        // its own leading comma.
        auto req = [](const QString &id, const QString &extra = QString()) {
            return QStringLiteral("{\"id\":\"%1\",\"method\":\"GET\",\"url\":\"/me/mailFolders/inbox\"%2}").arg(id, extra);
        };
        QStringList many;
        // The limit is 20 requests. 21 are built here and the first 20 of them make the row that
        // must pass, so the two rows differ by a single request.
        for (int i = 0; i < 21; ++i)
            many.append(req(QString::number(i)));
        QStringList twenty = many.mid(0, 20);
        QTest::newRow("twenty is fine") << ("{\"requests\":[" + twenty.join(QLatin1Char(',')).toUtf8() + "]}") << 200;
        QTest::newRow("twenty-one") << ("{\"requests\":[" + many.join(QLatin1Char(',')).toUtf8() + "]}") << 400;
        QTest::newRow("empty") << QByteArray("{\"requests\":[]}") << 400;
        QTest::newRow("no requests member") << QByteArray("{}") << 400;
        QTest::newRow("not JSON") << QByteArray("{\"requests\":[") << 400;
        // Ids link answers to requests, so two requests with the same id could not be told apart
        // in the answer.
        QTest::newRow("duplicate ids") << ("{\"requests\":[" + req("1").toUtf8() + "," + req("1").toUtf8() + "]}") << 400;
        QTest::newRow("missing url") << QByteArray("{\"requests\":[{\"id\":\"1\",\"method\":\"GET\"}]}") << 400;
        QTest::newRow("bad method") << QByteArray("{\"requests\":[{\"id\":\"1\",\"method\":\"FETCH\",\"url\":\"/me\"}]}") << 400;
        // Inner urls are relative to the service root and must not repeat its version. The next
        // row shows that leaving out the slash does not get round this.
        QTest::newRow("url with the version") << QByteArray("{\"requests\":[{\"id\":\"1\",\"method\":\"GET\",\"url\":\"/v1.0/me/mailFolders/inbox\"}]}") << 400;
        QTest::newRow("url with the version, no slash") << ("{\"requests\":[" + req("1").toUtf8() + ",{\"id\":\"2\",\"method\":\"GET\",\"url\":\"v1.0/me\"}]}") << 400;
        QTest::newRow("absolute url") << QByteArray("{\"requests\":[{\"id\":\"1\",\"method\":\"GET\",\"url\":\"https://graph.example/v1.0/me\"}]}") << 400;
        // A body needs an inner Content-Type header; the one of the outer request does not count
        // for it. batchAnswers sends such a header with its two changes.
        QTest::newRow("body without content type") << QByteArray("{\"requests\":[{\"id\":\"1\",\"method\":\"PATCH\",\"url\":\"/me/mailFolders/inbox\",\"body\":{\"displayName\":\"x\"}}]}") << 400;
        QTest::newRow("unknown dependency") << ("{\"requests\":[" + req("1", QStringLiteral(",\"dependsOn\":[\"9\"]")).toUtf8() + "]}") << 400;
        // Each of the two waits for the other, so neither could ever start.
        QTest::newRow("dependency cycle") << ("{\"requests\":[" + req("1", QStringLiteral(",\"dependsOn\":[\"2\"]")).toUtf8() + "," + req("2", QStringLiteral(",\"dependsOn\":[\"1\"]")).toUtf8() + "]}") << 400;
    }
    void batchValidation()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        const SimReply r = client->call("POST", QStringLiteral("/$batch"), body, "application/json");
        QCOMPARE(r.status, status);
        // The prefix match covers both rows that have the version in the url, with and without a
        // leading slash.
        if (QByteArray(QTest::currentDataTag()).startsWith("url with the version"))
            QCOMPARE(r.json().value("error").toObject().value("message").toString(), QStringLiteral("Invalid batch payload format."));
        // Rows with 400 carry an error in place of a list of answers. The single row with 200 is
        // the one with twenty requests, hence the fixed 20 in the other branch.
        if (status == 400)
            QCOMPARE(r.errorCode(), QStringLiteral("BadRequest"));
        else
            QCOMPARE(r.json().value(QStringLiteral("responses")).toArray().size(), 20);
    }

    // Shows that the outcome of each inner request stands alone, except where dependsOn links
    // them: one batch gives 404, 424, 429 and 503 side by side.
    void batchDependsOnAndThrottling()
    {
        // The standard mailbox has no archive folder, so request a fails with 404 and takes b down
        // with it. c and d run into the two rules that are set up next.
        const QJsonArray requests{
            QJsonObject{{"id", "a"}, {"method", "GET"}, {"url", "/me/mailFolders/archive"}},
            QJsonObject{{"id", "b"}, {"method", "GET"}, {"url", "/me/mailFolders/inbox"}, {"dependsOn", QJsonArray{"a"}}},
            QJsonObject{{"id", "c"}, {"method", "GET"}, {"url", "/me/mailFolders/drafts"}},
            QJsonObject{{"id", "d"}, {"method", "GET"}, {"url", "/me/mailFolders/sentitems"}},
        };
        FaultRule throttle = FaultRule::throttle(1, QStringLiteral("7"), QStringLiteral("/me/mailFolders/drafts"));
        // Limits the rule to inner requests. The check at the end reads the drafts folder on its
        // own and must get a normal answer.
        throttle.scope = FaultRule::InsideBatch;
        server->addFault(throttle);
        FaultRule unavailable = FaultRule::httpError(503, QStringLiteral("/me/mailFolders/sentitems"));
        unavailable.scope = FaultRule::InsideBatch;
        server->addFault(unavailable);
        const SimReply r = client->json("POST", QStringLiteral("/$batch"), QJsonObject{{QStringLiteral("requests"), requests}});
        QCOMPARE(r.status, 200); // the outer answer succeeds whatever the inner ones do
        QHash<QString, QJsonObject> byId;
        for (const QJsonValue &v : r.json().value(QStringLiteral("responses")).toArray())
            byId.insert(v.toObject().value(QStringLiteral("id")).toString(), v.toObject());
        QCOMPARE(byId.value("a").value("status").toInt(), 404);
        // The inbox that b asks for exists; the 424 says only that the request it depended on
        // failed.
        QCOMPARE(byId.value("b").value("status").toInt(), 424);
        QCOMPARE(byId.value("c").value("status").toInt(), 429);
        // Inside a batch the waiting time stands in the headers of the inner answer, so each
        // throttled request can have its own.
        QCOMPARE(byId.value("c").value("headers").toObject().value("Retry-After").toString(), QStringLiteral("7"));
        QCOMPARE(byId.value("d").value("status").toInt(), 503);
        // A rule made by httpError() sets no waiting time, unlike throttle(), and then the header
        // has to be missing altogether.
        QVERIFY(!byId.value("d").value("headers").toObject().contains("Retry-After"));
        // Inner-only rules leave top-level requests alone, and are used up.
        QCOMPARE(server->activeFaults(), 0);
        QCOMPARE(client->get(QStringLiteral("/me/mailFolders/drafts")).status, 200);
    }

    // ------------------------------------------------------------ faults

    void throttling_data()
    {
        // retryAfter is handled as text, so that "2.128" must come through unrounded, and an empty
        // text stands for no header. skip is the number of good answers before the rule takes
        // hold, count the number of failures after that.
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("retryAfter");
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("skip");
        QTest::newRow("429 integer") << 429 << "3" << 2 << 0;
        QTest::newRow("429 fraction") << 429 << "2.128" << 1 << 0;
        QTest::newRow("429 without Retry-After") << 429 << "" << 3 << 0;
        QTest::newRow("503 after one good answer") << 503 << "5" << 1 << 1;
        QTest::newRow("500") << 500 << "" << 1 << 0;
    }
    void throttling()
    {
        QFETCH(int, status);
        QFETCH(QString, retryAfter);
        QFETCH(int, count);
        QFETCH(int, skip);
        FaultRule rule = FaultRule::httpError(status, QStringLiteral("/me/mailFolders/*"), count);
        rule.retryAfter = retryAfter;
        rule.skip = skip;
        server->addFault(rule);
        // Other paths are not affected.
        QCOMPARE(client->get(QStringLiteral("/me/todo/lists")).status, 200);
        // With skip 1 and count 1, as in the "503 after one good answer" row, the folder answers
        // 200, then 503, then 200 again.
        for (int i = 0; i < skip; ++i)
            QCOMPARE(client->get(QStringLiteral("/me/mailFolders/inbox")).status, 200);
        for (int i = 0; i < count; ++i) {
            const SimReply r = client->get(QStringLiteral("/me/mailFolders/inbox"));
            QCOMPARE(r.status, status);
            // header() gives an empty array for a missing header, so the rows without a waiting
            // time pass through the same comparison.
            QCOMPARE(QString::fromLatin1(r.header("Retry-After")), retryAfter);
            QCOMPARE(r.errorCode(), GraphApiCode(status));
        }
        // After count failures the rule is spent without anyone removing it.
        QCOMPARE(client->get(QStringLiteral("/me/mailFolders/inbox")).status, 200);
        QCOMPARE(server->activeFaults(), 0);
    }

    void transportFaults_data()
    {
        // answered says whether the network layer gets a complete HTTP answer. A truncated body
        // still counts as one, and only its JSON is broken. The dropped connections end in an
        // error, and the hang in no answer at all.
        QTest::addColumn<int>("action");
        QTest::addColumn<bool>("answered");
        QTest::newRow("drop connection") << int(FaultRule::DropConnection) << false;
        QTest::newRow("drop after headers") << int(FaultRule::DropAfterHeaders) << false;
        QTest::newRow("drop mid body") << int(FaultRule::DropMidBody) << false;
        QTest::newRow("truncated JSON") << int(FaultRule::TruncateBody) << true;
        QTest::newRow("hang") << int(FaultRule::Hang) << false;
    }
    void transportFaults()
    {
        QFETCH(int, action);
        QFETCH(bool, answered);
        // Every attempt fails: the client's network layer may resend a request once
        // when a kept-alive connection closes under it.
        server->addFault(FaultRule::transport(FaultRule::Action(action), QStringLiteral("/me/mailFolders/*"), -1));
        // The hanging row has to run into the timeout each time, so it gets a short one of 600 ms;
        // the others end by themselves long before their 10 seconds.
        const SimReply r = client->call("GET", QStringLiteral("/me/mailFolders/inbox"), {}, {}, {}, action == FaultRule::Hang ? 600 : 10000);
        if (action == FaultRule::Hang) {
            QVERIFY(!r.finished);
            // A request that was never answered stands in the journal with status 0.
            QCOMPARE(server->journal().last().status, 0);
        } else if (answered) {
            // By status and network error alone this answer looks good. A client notices the
            // damage only when it parses the body.
            QCOMPARE(r.status, 200);
            QCOMPARE(r.error, QNetworkReply::NoError);
            QJsonParseError e;
            QJsonDocument::fromJson(r.body, &e);
            QVERIFY(e.error != QJsonParseError::NoError);
        } else {
            // A dropped connection ends the reply with an error, unlike the hang, where the reply
            // did not finish until wait() gave up on it.
            QVERIFY(r.finished);
            QVERIFY(r.error != QNetworkReply::NoError);
        }
        // Once the rule is gone the next request is answered normally.
        server->clearFaults();
        const SimReply next = client->get(QStringLiteral("/me/mailFolders/inbox"));
        QCOMPARE(next.status, 200);
        QCOMPARE(next.json().value(QStringLiteral("displayName")).toString(), QStringLiteral("Inbox"));
    }

    // Checks that a delayed answer does not block the server for others, though both requests come
    // from one client.
    void slowAnswer()
    {
        FaultRule rule = FaultRule::transport(FaultRule::Delay, QStringLiteral("/me/mailFolders/inbox"));
        rule.delayMs = 400;
        server->addFault(rule);
        // start() only queues the request. It goes out as soon as an event loop runs, which the
        // get() below provides, so the slow request is under way while the fast one is answered.
        QNetworkReply *slow = client->start("GET", client->url(QStringLiteral("/me/mailFolders/inbox")));
        // While the slow answer waits, other connections are served.
        const SimReply fast = client->get(QStringLiteral("/me/todo/lists"));
        QCOMPARE(fast.status, 200);
        // Holds because the other answer took less than the delay of 400 ms. Had the server worked
        // through the two one after the other, the slow reply would be finished by now.
        QVERIFY(!slow->isFinished());
        const SimReply r = SimClient::wait(slow);
        QCOMPARE(r.status, 200);
    }

    // ------------------------------------------------------------ connections and journal

    void keepAliveAndConcurrency()
    {
        // get() waits for each answer before the next request goes out, so the network manager can
        // use the same connection again, provided that the server keeps it open.
        for (int i = 0; i < 10; ++i)
            QCOMPARE(client->get(QStringLiteral("/me/mailFolders/inbox")).status, 200);
        QSet<int> connections;
        for (const JournalEntry &e : server->journal())
            connections.insert(e.connection);
        QCOMPARE(connections.size(), 1); // one kept-alive connection for sequential requests
        // The journal is emptied so that the counts below cover only the parallel requests.
        server->clearJournal();
        QList<QNetworkReply *> replies;
        // All 30 are started before the first is waited for, which makes the network manager open
        // several connections.
        for (int i = 0; i < 30; ++i)
            replies.append(client->start("GET", client->url(QStringLiteral("/me/mailFolders/inbox?$select=id"))));
        // While one reply is waited for, others finish too. wait() sees that on entry and returns
        // at once for those.
        for (QNetworkReply *reply : replies)
            QCOMPARE(SimClient::wait(reply).status, 200);
        connections.clear();
        for (const JournalEntry &e : server->journal())
            connections.insert(e.connection);
        // Only more than one is asked for, since the number of connections is up to the network
        // manager and not the server. That 30 requests were recorded shows that none was lost
        // among them.
        QVERIFY(connections.size() > 1);
        QCOMPARE(server->journal().size(), 30);
    }

    // The journal is what tests of a client look into to see what it sent, so headers, content
    // type and body have to be recorded as they came.
    void journalHeaders()
    {
        client->get(QStringLiteral("/me/todo/lists"));
        client->get(QStringLiteral("/me/calendars"), {{"Prefer", kImmutable + ", outlook.timezone=\"UTC\""}});
        const QList<JournalEntry> journal = server->journal();
        QCOMPARE(journal.size(), 2);
        QVERIFY(journal[0].prefer.isEmpty());
        // A header with two preferences stays one entry in the list and is not split at the comma.
        QCOMPARE(journal[1].prefer, (QList<QByteArray>{kImmutable + ", outlook.timezone=\"UTC\""}));
        QCOMPARE(journal[1].method, QByteArray("GET"));
        QCOMPARE(journal[1].path, QStringLiteral("/v1.0/me/calendars"));
        QCOMPARE(journal[1].status, 200);
        QVERIFY(journal[1].hadAuthorization);
        client->json("PATCH", QStringLiteral("/me/mailFolders/%1").arg(restId(mb()->folderKey(QStringLiteral("inbox")))),
                     QJsonObject{{QStringLiteral("displayName"), QStringLiteral("In")}});
        // Looks at how the request was recorded, not at its answer. json() sends compact JSON, so
        // the body can be compared as bytes.
        const JournalEntry patch = server->journal().last();
        QCOMPARE(patch.contentType, QByteArray("application/json"));
        QCOMPARE(patch.body, QByteArray("{\"displayName\":\"In\"}"));
        // Batches of 20, 20 and 5 are visible as such.
        server->clearJournal();
        // Sends 45 requests in three batches, so that the sizes can be read back from the journal
        // in order.
        for (int chunk : {20, 20, 5}) {
            QJsonArray requests;
            for (int i = 0; i < chunk; ++i)
                requests.append(QJsonObject{{"id", QString::number(i)}, {"method", "GET"}, {"url", "/me/mailFolders/inbox?$select=id"}});
            QCOMPARE(client->json("POST", QStringLiteral("/$batch"), QJsonObject{{"requests", requests}}).status, 200);
        }
        QList<int> sizes;
        // Inner requests have entries of their own, so the batches are picked out by their path.
        // The outer entry keeps its body, and the number of requests is counted from that.
        for (const JournalEntry &e : server->journal()) {
            if (e.path.endsWith(QLatin1String("$batch")))
                sizes.append(QJsonDocument::fromJson(e.body).object().value("requests").toArray().size());
        }
        QCOMPARE(sizes, (QList<int>{20, 20, 5}));
    }

    void controlEndpoints()
    {
        // The control endpoints lie beside the service root and not below it, so the full address
        // is given; SimClient would put the root in front of a bare path. Until they are switched
        // on they answer 404.
        QCOMPARE(client->get(QStringLiteral("http://127.0.0.1:%1/_graphsim/journal").arg(server->port())).status, 404);
        server->setControlEnabled(true);
        const QString base = QStringLiteral("http://127.0.0.1:%1/_graphsim").arg(server->port());
        // An empty token makes SimClient leave out the Authorization header. Switching the
        // endpoints on does not open them to requests without a token.
        SimClient anonymous(server->serviceRoot(), QByteArray());
        QCOMPARE(anonymous.get(base + QStringLiteral("/journal")).status, 401);
        // Does over HTTP what addFault() does in-process. The rule is good for one request, which
        // the listing of messages below uses up.
        QCOMPARE(client->json("POST", base + QStringLiteral("/faults"),
                              QJsonObject{{"path", "/me/messages*"}, {"status", 503}, {"retryAfter", "2.128"}, {"count", 1}}).status, 201);
        QCOMPARE(client->json("POST", base + QStringLiteral("/faults"), QJsonObject{{"action", "explode"}}).status, 400);
        const SimReply throttled = client->get(QStringLiteral("/me/messages"));
        QCOMPARE(throttled.status, 503);
        QCOMPARE(throttled.header("Retry-After"), QByteArray("2.128"));
        // Generated after the fault has been used up, since the round below needs messages and a
        // delta link that can then be expired.
        mb()->generate(3, 0, 0, 0);
        DeltaRun full = runDelta(*client, QStringLiteral("/me/mailFolders/inbox/messages/delta"));
        QCOMPARE(client->json("POST", base + QStringLiteral("/expire-delta"), QJsonObject{{"mode", "invalidSyncStateData"}}).status, 204);
        QCOMPARE(client->get(full.deltaLink).errorCode(), QStringLiteral("ErrorInvalidSyncStateData"));
        const SimReply journal = client->get(base + QStringLiteral("/journal"));
        QCOMPARE(journal.status, 200);
        const QJsonArray entries = journal.json().value(QStringLiteral("value")).toArray();
        // Three requests went to the service itself: the throttled one, the delta round and the
        // expired link. Five or more entries therefore mean that requests to the control endpoints
        // are recorded as well.
        QVERIFY(entries.size() >= 5);
        bool sawThrottle = false;
        for (const QJsonValue &v : entries)
            sawThrottle |= v.toObject().value("status").toInt() == 503 && v.toObject().value("path").toString() == QLatin1String("/v1.0/me/messages");
        QVERIFY(sawThrottle);
        QCOMPARE(client->call("DELETE", base + QStringLiteral("/journal")).status, 204);
        // The request that empties the journal does not leave an entry of its own behind.
        QCOMPARE(server->journal().size(), 0);
    }

    // ------------------------------------------------------------ seed

    void seedLoading()
    {
        // "key" members such as "proj" and "work" are names that hold only within the seed, so
        // that later entries can refer to earlier ones; they do not become ids. The seed has one
        // object or more of each sort, and a generated part on top.
        const QByteArray seed = R"({
          "outbox": false,
          "folders": [{"key": "proj", "displayName": "Projects", "parent": "inbox"}, {"displayName": "Sub", "parent": "proj"}],
          "messages": [
            {"folder": "proj", "subject": "Plan", "from": "Ann Example <ann@example.test>", "to": ["bob@example.test"], "isRead": true, "flagged": true,
             "receivedDateTime": "2026-03-01T08:00:00Z", "body": "See you"},
            {"folder": "inbox", "mime": "From: Cy <cy@example.test>\nSubject: Raw\nMessage-ID: <raw@example.test>\n\nraw body\n"}
          ],
          "calendars": [{"key": "work", "name": "Work", "canEdit": false}],
          "events": [{"calendar": "work", "subject": "Review", "start": {"dateTime": "2026-03-02T09:00:00.0000000", "timeZone": "UTC"},
                      "end": {"dateTime": "2026-03-02T10:00:00.0000000", "timeZone": "UTC"}}],
          "contacts": [{"givenName": "Dora", "surname": "Diaz", "photo": {"contentType": "image/png", "base64": "iVBORw0KGgo="}}],
          "todoLists": [{"key": "errands", "displayName": "Errands"}],
          "tasks": [{"list": "errands", "title": "Buy milk", "importance": "high"}],
          "generate": {"messages": 4, "folder": "inbox"}
        })";
        QString why;
        QVERIFY2(mb()->loadSeed(QJsonDocument::fromJson(seed).object(), &why), qPrintable(why));
        // folderKey() gives 0 for a well-known folder that the mailbox does not have, here because
        // the seed turns the outbox off.
        QCOMPARE(mb()->folderKey(QStringLiteral("outbox")), quint64(0));
        const SimReply projects = client->get(QStringLiteral("/me/mailFolders/inbox/childFolders"));
        // childFolders lists direct children only: "Sub" lies below "Projects" and is not counted.
        QCOMPARE(projects.json().value("value").toArray().size(), 1);
        const QString projectsId = projects.json().value("value").toArray()[0].toObject().value("id").toString();
        const SimReply plan = client->get(QStringLiteral("/me/mailFolders/%1/messages").arg(projectsId));
        const QJsonObject m = plan.json().value("value").toArray()[0].toObject();
        QCOMPARE(m.value("subject").toString(), QStringLiteral("Plan"));
        QCOMPARE(m.value("from").toObject().value("emailAddress").toObject().value("name").toString(), QStringLiteral("Ann Example"));
        QCOMPARE(m.value("flag").toObject().value("flagStatus").toString(), QStringLiteral("flagged"));
        // The message given as MIME is found by its Message-ID, which has to have been read from
        // the source. The angle brackets are percent-encoded in the url.
        const SimReply inbox = client->get(QStringLiteral("/me/mailFolders/inbox/messages?$filter=internetMessageId%20eq%20'%3Craw@example.test%3E'"));
        const QJsonArray raw = inbox.json().value("value").toArray();
        QCOMPARE(raw.size(), 1);
        // The seed writes bare line feeds, and the stored source has CRLF at the end of each line,
        // as mail requires.
        QCOMPARE(client->get(QStringLiteral("/me/messages/%1/$value").arg(raw[0].toObject().value("id").toString())).body,
                 QByteArray("From: Cy <cy@example.test>\r\nSubject: Raw\r\nMessage-ID: <raw@example.test>\r\n\r\nraw body\r\n"));
        // One message given as MIME and four generated ones. "Plan" lies in the projects folder
        // and does not count here.
        QCOMPARE(mb()->childCount(mb()->folderKey(QStringLiteral("inbox")), Kind::Message), 5);
        const SimReply calendars = client->get(QStringLiteral("/me/calendars"));
        QCOMPARE(calendars.json().value("value").toArray().size(), 2);
        // The default calendar comes first and the seeded one second. The default of true makes a
        // missing canEdit fail the test.
        QCOMPARE(calendars.json().value("value").toArray()[1].toObject().value("canEdit").toBool(true), false);
        // Generated messages go into the folder a seed key names, not the inbox.
        QVERIFY2(mb()->loadSeed(QJsonDocument::fromJson(R"({"folders": [{"key": "p", "displayName": "Pile"}],
                                                            "generate": {"messages": 3, "folder": "p"}})").object(), &why), qPrintable(why));
        // The second seed started from a standard mailbox, so the folder it added is the last
        // child of the root.
        const quint64 pile = mb()->children(mb()->rootFolderKey(), Kind::MailFolder).last();
        QCOMPARE(mb()->entity(pile)->props.value("displayName").toString(), QStringLiteral("Pile"));
        QCOMPARE(mb()->childCount(pile, Kind::Message), 3);
        // Also shows that the five messages of the first seed are gone: loading a seed replaces
        // the mailbox and does not add to it.
        QCOMPARE(mb()->childCount(mb()->folderKey(QStringLiteral("inbox")), Kind::Message), 0);
    }

    // Each expected text begins with the list and the zero-based position of the entry at fault,
    // as in messages[0], so the writer of a seed can find the mistake. Misspelt members are
    // refused and not passed over, since a dropped property would only show up much later.
    void seedErrors_data()
    {
        QTest::addColumn<QByteArray>("seed");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown folder") << QByteArray(R"({"messages": [{"folder": "nowhere"}]})") << "messages[0]: unknown folder 'nowhere'";
        QTest::newRow("unknown parent") << QByteArray(R"({"folders": [{"displayName": "A", "parent": "zzz"}]})") << "folders[0]: unknown parent 'zzz'";
        QTest::newRow("unknown calendar") << QByteArray(R"({"events": [{"calendar": "zzz", "subject": "x"}]})") << "events[0]: unknown calendar 'zzz'";
        QTest::newRow("misspelt property") << QByteArray(R"({"tasks": [{"titel": "x"}]})") << "tasks[0]: The property 'titel'";
        QTest::newRow("bad photo") << QByteArray(R"({"contacts": [{"givenName": "x", "photo": {"base64": "!!"}}]})") << "contacts[0]: photo.base64";
        QTest::newRow("taken well-known name") << QByteArray(R"({"folders": [{"displayName": "In", "wellKnownName": "inbox"}]})")
                                               << "folders[0]: 'inbox' is not a free well-known folder name";
        QTest::newRow("made-up well-known name") << QByteArray(R"({"folders": [{"displayName": "M", "wellKnownName": "mystuff"}]})")
                                                 << "folders[0]: 'mystuff' is not a free well-known folder name";
        QTest::newRow("misspelt message member") << QByteArray(R"({"messages": [{"subjct": "x"}]})") << "messages[0]: unknown member 'subjct'";
        QTest::newRow("calendar id given") << QByteArray(R"({"calendars": [{"name": "C", "isDefaultCalendar": true}]})")
                                           << "calendars[0]: isDefaultCalendar cannot be set";
        QTest::newRow("calendar misspelt property") << QByteArray(R"({"calendars": [{"name": "C", "canEdti": false}]})")
                                                    << "calendars[0]: The property 'canEdti'";
    }
    void seedErrors()
    {
        QFETCH(QByteArray, seed);
        QFETCH(QString, message);
        QString why;
        QVERIFY(!mb()->loadSeed(QJsonDocument::fromJson(seed).object(), &why));
        // Only the beginning is compared, so some rows give no more than the part that names the
        // entry and the property.
        QVERIFY2(why.startsWith(message), qPrintable(why));
        // The mailbox is the standard empty one afterwards.
        QCOMPARE(mb()->childCount(mb()->rootFolderKey(), Kind::MailFolder), 6);
    }

    // Pages are written from each object's stored JSON text; what they carry
    // must be what a GET of the object answers, escapes and numbers included.
    void pagesMatchSingleAnswers_data()
    {
        // An empty text means no $select at all, and then the whole objects are compared.
        QTest::addColumn<QString>("select");
        QTest::newRow("every property") << QString();
        QTest::newRow("selected") << QStringLiteral("id,subject,from,isRead,flag,parentFolderId,changeKey,categories");
        QTest::newRow("envelope fields") << QStringLiteral("id,isRead,flag,subject,from,toRecipients,ccRecipients,bccRecipients,replyTo,"
                                                           "sentDateTime,receivedDateTime,internetMessageId,parentFolderId,categories,importance");
        // Names of equal length (subject, isDraft), other letter case, a repeat,
        // and names this message does not store.
        QTest::newRow("selected out of order") << QStringLiteral("IMPORTANCE,isDraft,categories,Subject,webLink,hasAttachments,subject,"
                                                                 "conversationIndex,bodyPreview,id,createdDateTime");
    }
    void pagesMatchSingleAnswers()
    {
        QFETCH(QString, select);
        const quint64 inbox = mb()->folderKey(QStringLiteral("inbox"));
        // Holds what a JSON writer can get wrong: characters that need an escape, control
        // characters, letters of two and three bytes in UTF-8, and one outside the basic plane,
        // which takes two units in a QString. It is used as the subject and again inside an array.
        const QString awkward = QStringLiteral("Quote \" backslash \\ tab \t newline \n bell \u0007 é ü 中 \U0001F600 end");
        QJsonObject props = message(awkward, QStringLiteral("2026-01-01T00:00:00Z"));
        props.insert(QStringLiteral("categories"), QJsonArray{awkward, QStringLiteral("plain")});
        const quint64 key = mb()->create(Kind::Message, inbox, props);
        // Changes the message after it was created, so that the text compared below is that of an
        // updated object and not of a fresh one.
        mb()->update(key, QJsonObject{{QStringLiteral("isRead"), true}});
        const QString query = select.isEmpty() ? QString() : QStringLiteral("?$select=") + select;
        const QJsonArray page = runDelta(*client, QStringLiteral("/me/mailFolders/inbox/messages/delta") + query).values;
        QCOMPARE(page.size(), 1);
        QJsonObject fromPage = page[0].toObject();
        // Entries of a delta carry @odata.type, and the answer for a single object carries
        // @odata.context. Both are taken off before the objects are compared as a whole. The plain
        // listing further down has neither and is compared as it is.
        QCOMPARE(fromPage.take(QStringLiteral("@odata.type")).toString(), QStringLiteral("#microsoft.graph.message"));
        QCOMPARE(fromPage.value(QStringLiteral("subject")).toString(), awkward);
        QJsonObject single = client->get(QStringLiteral("/me/messages/") + restId(key) + query).json();
        single.remove(QStringLiteral("@odata.context"));
        QCOMPARE(fromPage, single);
        const QJsonObject listed = client->get(QStringLiteral("/me/mailFolders/inbox/messages") + query).json().value("value").toArray()[0].toObject();
        QCOMPARE(listed, single);
        // A selection carries exactly the selected members of the whole object, with their values.
        const QJsonObject whole = client->get(QStringLiteral("/me/messages/") + restId(key)).json();
        const QStringList asked = select.split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (auto it = whole.begin(); it != whole.end(); ++it) {
            // The id and the annotations come whether they were selected or not, so they say
            // nothing about the selection. Without $select there is nothing to check in this loop.
            if (select.isEmpty() || it.key().startsWith(QLatin1Char('@')) || it.key() == QLatin1String("id"))
                continue;
            // Names in $select match without regard to letter case: IMPORTANCE selects importance.
            // The loop runs over the members of the whole object, so names asked for that this
            // message does not have are passed over.
            const bool wanted = asked.contains(it.key(), Qt::CaseInsensitive);
            QVERIFY2(fromPage.contains(it.key()) == wanted, qPrintable(it.key()));
            if (wanted)
                QCOMPARE(fromPage.value(it.key()), it.value());
        }
        // Numbers and nested objects of other kinds.
        const quint64 event = mb()->create(Kind::Event, mb()->defaultCalendarKey(),
                                           QJsonObject{{"subject", awkward}, {"reminderMinutesBeforeStart", 90},
                                                       {"start", QJsonObject{{"dateTime", "2026-01-01T09:00:00.0000000"}, {"timeZone", "UTC"}}},
                                                       {"end", QJsonObject{{"dateTime", "2026-01-01T10:00:00.0000000"}, {"timeZone", "UTC"}}}});
        // The default calendar holds this one event, so it is the first entry of the round.
        QJsonObject eventOnPage = runDelta(*client, QStringLiteral("/me/calendars/%1/events/delta").arg(restId(mb()->defaultCalendarKey()))).values[0].toObject();
        eventOnPage.remove(QStringLiteral("@odata.type"));
        QJsonObject eventAlone = client->get(QStringLiteral("/me/events/") + restId(event)).json();
        eventAlone.remove(QStringLiteral("@odata.context"));
        QCOMPARE(eventOnPage, eventAlone);
        QCOMPARE(eventOnPage.value("reminderMinutesBeforeStart").toInt(), 90);
    }

    // Links name the service root a proxy in front serves.
    void publicBaseUrl_data()
    {
        // A base without a path gets /v1.0 added. As soon as there is a path, even a bare "/", it
        // is taken as the service root just as given, which is why the first two rows differ by
        // one character and end in different links.
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("linkStart");
        QTest::newRow("host only") << "http://127.0.0.1:4010" << "http://127.0.0.1:4010/v1.0/me/mailFolders/delta?";
        QTest::newRow("root path") << "http://127.0.0.1:4010/" << "http://127.0.0.1:4010/me/mailFolders/delta?";
        QTest::newRow("service root") << "http://127.0.0.1:4010/v1.0/" << "http://127.0.0.1:4010/v1.0/me/mailFolders/delta?";
    }
    void publicBaseUrl()
    {
        QFETCH(QString, base);
        QFETCH(QString, linkStart);
        // Changes the links in the answers, not where the server listens, so the request below
        // still goes to the old address. Two of the six standard folders fit on a page, which
        // forces a next link to look at.
        server->setPublicBaseUrl(QUrl(base));
        const QJsonObject page = client->get(QStringLiteral("/me/mailFolders/delta?$top=2")).json();
        QVERIFY2(page.value("@odata.nextLink").toString().startsWith(linkStart), qPrintable(page.value("@odata.nextLink").toString()));
    }

    // The demo seed shipped with the program: a small mailbox of every kind.
    void demoSeed()
    {
        // GRAPHSIM_SEEDS has to be a string literal, because it is joined to the file name when
        // the test is compiled.
        QFile file(QStringLiteral(GRAPHSIM_SEEDS "/demo.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QString why;
        QVERIFY2(mb()->loadSeed(QJsonDocument::fromJson(file.readAll()).object(), &why), qPrintable(why));
        QStringList names;
        for (const QJsonValue &v : runDelta(*client, QStringLiteral("/me/mailFolders/delta?$select=displayName")).values)
            names.append(v.toObject().value("displayName").toString());
        // Sorted, because the test is about which folders exist and not about the order in which
        // the delta lists them.
        names.sort();
        QCOMPARE(names, (QStringList{"Archive", "Deleted Items", "Drafts", "Harbour Bridge", "Inbox", "Junk Email", "Outbox", "Projects", "Sent Items"}));
        // "archive" answers as a well-known name, like the service's.
        const SimReply archive = client->get(QStringLiteral("/me/mailFolders/archive?$select=displayName,totalItemCount"));
        // The standard mailbox has no archive, as batchDependsOnAndThrottling shows, so the name
        // works here because the seed gives it to one of its folders.
        QCOMPARE(archive.json().value("displayName").toString(), QStringLiteral("Archive"));
        QCOMPARE(archive.json().value("totalItemCount").toInt(), 1);
        // The counts are read from the mailbox and only have to be above zero, so messages can be
        // added to the demo seed without touching this test.
        for (const char *folder : {"inbox", "sentitems", "drafts", "deleteditems", "junkemail"})
            QVERIFY2(mb()->childCount(mb()->folderKey(QLatin1String(folder)), Kind::Message) > 0, folder);
        QCOMPARE(client->get(QStringLiteral("/me/mailFolders/inbox/childFolders")).json().value("value").toArray().size(), 1);

        const QJsonArray calendars = client->get(QStringLiteral("/me/calendars?$select=id,name,canEdit,isDefaultCalendar,owner")).json().value("value").toArray();
        QCOMPARE(calendars.size(), 2);
        QJsonObject shared;
        // Picks the calendar that is not the default one. With two in the list that leaves exactly
        // the shared calendar.
        for (const QJsonValue &v : calendars) {
            if (!v.toObject().value("isDefaultCalendar").toBool())
                shared = v.toObject();
        }
        QCOMPARE(shared.value("canEdit").toBool(true), false);
        QCOMPARE(shared.value("owner").toObject().value("address").toString(), QStringLiteral("maya.lindqvist@contoso.test"));
        const QString sharedEvents = QStringLiteral("/me/calendars/%1/events").arg(shared.value("id").toString());
        QCOMPARE(runDelta(*client, QStringLiteral("/me/calendars/%1/events/delta").arg(shared.value("id").toString())).values.size(), 2);
        const QJsonObject event{{"subject", "Mine"},
                                {"start", QJsonObject{{"dateTime", "2027-02-01T09:00:00"}, {"timeZone", "UTC"}}},
                                {"end", QJsonObject{{"dateTime", "2027-02-01T10:00:00"}, {"timeZone", "UTC"}}}};
        // The calendar can be read, as the two events above show, but canEdit is false, so a valid
        // new event is refused.
        QCOMPARE(client->json("POST", sharedEvents, event).errorCode(), QStringLiteral("ErrorAccessDenied"));

        const QJsonArray contacts = client->get(QStringLiteral("/me/contacts?$select=id,displayName")).json().value("value").toArray();
        QCOMPARE(contacts.size(), 3);
        int photos = 0;
        // Asks for the photo of every contact, and each comparison adds 0 or 1. A contact without
        // a photo answers 404 and adds nothing.
        for (const QJsonValue &v : contacts)
            photos += client->get(QStringLiteral("/me/contacts/%1/photo/$value").arg(v.toObject().value("id").toString())).status == 200;
        QCOMPARE(photos, 1);

        const QJsonArray lists = client->get(QStringLiteral("/me/todo/lists")).json().value("value").toArray();
        QCOMPARE(lists.size(), 2);
        // Sums up the tasks over the lists. Only the first page of each is read, so the count
        // holds as long as a list fits on one page.
        int tasks = 0;
        for (const QJsonValue &v : lists)
            tasks += client->get(QStringLiteral("/me/todo/lists/%1/tasks").arg(v.toObject().value("id").toString())).json().value("value").toArray().size();
        QCOMPARE(tasks, 5);
    }

    // Folders, calendars and messages added and removed from outside while a
    // client runs show up in its next delta round or listing.
    void controlMailboxChanges()
    {
        // The control endpoints are off in a new server and have to be switched on before the
        // first request below.
        server->setControlEnabled(true);
        const QString base = QStringLiteral("http://127.0.0.1:%1/_graphsim").arg(server->port());
        // Both rounds are taken before anything is changed, so that their delta links mark the
        // starting point. Folders and messages have links of their own and move on independently.
        const DeltaRun folders = runDelta(*client, QStringLiteral("/me/mailFolders/delta?$select=id,displayName,parentFolderId"));
        const DeltaRun messages = runDelta(*client, QStringLiteral("/me/mailFolders/inbox/messages/delta?$select=id,subject"));

        const SimReply added = client->json("POST", base + QStringLiteral("/mailFolders"), QJsonObject{{"displayName", "Receipts"}, {"parent", "inbox"}});
        QCOMPARE(added.status, 201);
        const QString folderId = added.json().value("id").toString();
        // The answer gives both forms of the new id, and they must lead to the same object.
        QCOMPARE(mb()->keyForId(added.json().value("immutableId").toString()), mb()->keyForId(folderId));
        DeltaRun round = runDelta(*client, folders.deltaLink);
        QCOMPARE(round.values.size(), 2); // the new folder, and the inbox whose child count changed
        QCOMPARE(findById(round.values, folderId).value("displayName").toString(), QStringLiteral("Receipts"));
        QCOMPARE(findById(round.values, folderId).value("parentFolderId").toString(), restId(mb()->folderKey(QStringLiteral("inbox"))));

        const SimReply mail = client->json("POST", base + QStringLiteral("/messages"),
                                           QJsonObject{{"folder", "inbox"}, {"subject", "Fresh"}, {"from", "Ann <ann@example.test>"}});
        QCOMPARE(mail.status, 201);
        // Continues from the link taken at the start. The folder added in between does not show
        // up, since this round is about the messages of the inbox.
        const DeltaRun newMail = runDelta(*client, messages.deltaLink);
        QCOMPARE(newMail.values.size(), 1);
        QCOMPARE(newMail.values[0].toObject().value("subject").toString(), QStringLiteral("Fresh"));
        QCOMPARE(client->call("DELETE", base + QStringLiteral("/messages/") + mail.json().value("id").toString()).status, 204);
        // The message was both added and deleted from outside. The client has seen it in the round
        // before, so it now has to learn of the deletion.
        QVERIFY(runDelta(*client, newMail.deltaLink).values[0].toObject().contains("@removed"));

        QCOMPARE(client->call("DELETE", base + QStringLiteral("/mailFolders/") + folderId).status, 204);
        // Goes on from the round that reported the folder, so the tombstone is new to this client.
        round = runDelta(*client, round.deltaLink);
        QVERIFY(findById(round.values, folderId).contains("@removed"));

        const SimReply calendar = client->json("POST", base + QStringLiteral("/calendars"),
                                               QJsonObject{{"name", "Shared rota"}, {"canEdit", false},
                                                           {"owner", QJsonObject{{"name", "Bo"}, {"address", "bo@example.test"}}}});
        QCOMPARE(calendar.status, 201);
        const QString calendarId = calendar.json().value("id").toString();
        const QJsonObject listed = findById(client->get(QStringLiteral("/me/calendars")).json().value("value").toArray(), calendarId);
        QCOMPARE(listed.value("canEdit").toBool(true), false);
        QCOMPARE(listed.value("owner").toObject().value("name").toString(), QStringLiteral("Bo"));
        QCOMPARE(client->call("DELETE", base + QStringLiteral("/calendars/") + calendarId).status, 204);
        // The default calendar alone is left. Calendars are checked by listing them, as there is
        // no delta round for them in this test.
        QCOMPARE(client->get(QStringLiteral("/me/calendars")).json().value("value").toArray().size(), 1);
        QCOMPARE(client->get(QStringLiteral("/me/calendars/") + calendarId).status, 404);
    }

    // messagePart is mostly the name or member at fault, so the message has to say what was wrong
    // and not just that something was.
    void controlMailboxErrors_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("folder without name") << QByteArray("POST") << "/mailFolders" << QByteArray("{}") << 400 << "displayName";
        QTest::newRow("unknown parent") << QByteArray("POST") << "/mailFolders" << QByteArray(R"({"displayName":"A","parent":"nowhere"})") << 404 << "nowhere";
        // Differs from the existing "Inbox" only in letter case and still counts as taken.
        QTest::newRow("duplicate folder") << QByteArray("POST") << "/mailFolders" << QByteArray(R"({"displayName":"inbox"})") << 409 << "inbox";
        QTest::newRow("delete well-known folder") << QByteArray("DELETE") << "/mailFolders/inbox" << QByteArray() << 409 << "inbox";
        // The id has the usual beginning but names no folder, and is answered with 404.
        QTest::newRow("delete unknown folder") << QByteArray("DELETE") << "/mailFolders/AAMkADnope" << QByteArray() << 404 << "AAMkADnope";
        QTest::newRow("calendar without name") << QByteArray("POST") << "/calendars" << QByteArray(R"({"canEdit":false})") << 400 << "name";
        QTest::newRow("calendar bad owner") << QByteArray("POST") << "/calendars" << QByteArray(R"({"name":"X","owner":"bo"})") << 400 << "owner";
        // The placeholder is filled in by the test, since the id is not known while the table is
        // built.
        QTest::newRow("delete default calendar") << QByteArray("DELETE") << "/calendars/{defaultCalendar}" << QByteArray() << 409 << "calendar";
        QTest::newRow("message bad member") << QByteArray("POST") << "/messages" << QByteArray(R"({"subjekt":"x"})") << 400 << "subjekt";
        QTest::newRow("message unknown folder") << QByteArray("POST") << "/messages" << QByteArray(R"({"folder":"zzz"})") << 404 << "zzz";
        QTest::newRow("body not an object") << QByteArray("POST") << "/calendars" << QByteArray("[1]") << 400 << "JSON object";
        QTest::newRow("put") << QByteArray("PUT") << "/calendars" << QByteArray() << 405 << "not allowed";
    }
    void controlMailboxErrors()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QFETCH(QString, messagePart);
        server->setControlEnabled(true);
        path.replace(QLatin1String("{defaultCalendar}"), restId(mb()->defaultCalendarKey()));
        // Folders and calendars together are counted before and after, so a refused request that
        // had already created or removed one would be noticed. Messages are not part of the count.
        const int before = int(mb()->folderTree().size()) + mb()->childCount(0, Kind::Calendar);
        const SimReply r = client->call(method, QStringLiteral("http://127.0.0.1:%1/_graphsim").arg(server->port()) + path, body,
                                        body.isEmpty() ? QByteArray() : QByteArray("application/json"));
        QCOMPARE(r.status, status);
        const QString message = r.json().value("error").toObject().value("message").toString();
        QVERIFY2(message.contains(messagePart), qPrintable(message));
        QCOMPARE(int(mb()->folderTree().size()) + mb()->childCount(0, Kind::Calendar), before);
    }

    // The program: one line with the service root on stdout, a seed file, and a
    // clean end on SIGTERM and SIGINT.
    void program_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }
    void program()
    {
        QFETCH(int, signal);
        QProcess process;
        // Port 0 leaves the choice to the system, so the test cannot know the address beforehand
        // and has to learn it from the first line of output.
        process.start(QStringLiteral(GRAPHSIM_PROGRAM),
                      {QStringLiteral("--seed"), QStringLiteral(GRAPHSIM_SEEDS "/demo.json"), QStringLiteral("--port"), QStringLiteral("0"),
                       QStringLiteral("--token"), QStringLiteral("program-token")});
        QVERIFY(process.waitForStarted());
        // Waits until a whole line is there, for at most 10 seconds. Reading earlier could catch
        // half a line.
        QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), 10000);
        const QString line = QString::fromUtf8(process.readLine()).trimmed();
        // The port has to begin with 1 to 9, so a line that repeated the 0 from the command line
        // would not match. The brackets catch the service root, which is used as it stands.
        const QRegularExpression expected(QStringLiteral("^graphsim listening on (http://127\\.0\\.0\\.1:[1-9][0-9]*/v1\\.0)$"));
        const QRegularExpressionMatch m = expected.match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        // The caught address ends in /v1.0. The control endpoints lie outside that, so the later
        // check cuts off these five characters first.
        SimClient programClient(QUrl(m.captured(1)), "program-token");
        const SimReply inbox = programClient.get(QStringLiteral("/me/mailFolders/inbox?$select=totalItemCount"));
        QCOMPARE(inbox.status, 200);
        QCOMPARE(inbox.json().value("totalItemCount").toInt(), 4);
        // Without --control the control endpoints stay shut.
        QCOMPARE(programClient.get(m.captured(1).chopped(5) + QStringLiteral("/_graphsim/journal")).status, 404);
        ::kill(pid_t(process.processId()), signal);
        QVERIFY(process.waitForFinished(10000));
        // A process ended by the signal itself would be reported as crashed. NormalExit with code
        // 0 means that the program caught the signal and left by its own way.
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(process.exitCode(), 0);
        // The token was given on the command line and must not turn up in what the program writes
        // as log output.
        QVERIFY(!process.readAllStandardError().contains("program-token"));
    }

    void programErrors_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("messagePart");
        QTest::newRow("missing seed") << QStringList{"--seed", "/nonexistent/seed.json"} << "cannot read the seed file /nonexistent/seed.json";
        // Above 65535, the highest port there is.
        QTest::newRow("bad port") << QStringList{"--port", "70000"} << "invalid port 70000";
        QTest::newRow("bad counts") << QStringList{"--generate", "5,x"} << "--generate takes";
        QTest::newRow("bad mailbox concurrency") << QStringList{"--mailbox-concurrency", "-1"} << "--mailbox-concurrency takes";
    }
    void programErrors()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, messagePart);
        QProcess process;
        process.start(QStringLiteral(GRAPHSIM_PROGRAM), arguments);
        QVERIFY(process.waitForFinished(10000));
        // A bad start ends with code 2 and a text on stderr. stdout stays empty, so a caller
        // waiting for the line with the service root does not take an error for it.
        QCOMPARE(process.exitCode(), 2);
        QVERIFY(process.readAllStandardOutput().isEmpty());
        const QString err = QString::fromUtf8(process.readAllStandardError());
        QVERIFY2(err.contains(messagePart), qPrintable(err));
    }

    // ------------------------------------------------------------ where the service and the simulator differed

    // Ids in the standard Base64 alphabet: found percent-encoded, refused when split by a raw "/".
    void base64Ids_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        // Six kinds times three ways of sending an id make 18 rows. The expected status depends on
        // the way alone, so the kinds have to behave alike.
        for (const char *kind : {"message", "event", "contact", "folder", "calendar", "task"}) {
            QTest::addRow("%s percent-encoded", kind) << QString::fromLatin1(kind) << QStringLiteral("encoded") << 200 << QString();
            QTest::addRow("%s split by a raw slash", kind) << QString::fromLatin1(kind) << QStringLiteral("raw") << 400 << QStringLiteral("BadRequest");
            QTest::addRow("%s in the URL-safe alphabet", kind) << QString::fromLatin1(kind) << QStringLiteral("urlsafe") << 400
                                                              << QStringLiteral("ErrorInvalidIdMalformed");
        }
    }
    void base64Ids()
    {
        QFETCH(QString, kind);
        QFETCH(QString, how);
        QFETCH(int, status);
        QFETCH(QString, code);
        // Has to come before ids are read, since an id is given out in the style set at that time.
        // listId below is already in the new one.
        mb()->setIdStyle(IdStyle::Base64);
        const QString listId = mb()->id(mb()->defaultTodoListKey(), IdForm::Rest);
        // Each row creates one object of each kind and then uses only its own. The pair holds the
        // key and the path up to the id. For a task the list id stands in that path and contains a
        // slash too, so it is encoded here, and only the id at the end differs between the rows.
        const QHash<QString, QPair<quint64, QString>> objects{
            {"message", {mb()->create(Kind::Message, mb()->folderKey(QStringLiteral("inbox")), message(QStringLiteral("B"), QStringLiteral("2026-01-01T00:00:00Z"))),
                         QStringLiteral("/me/messages/")}},
            {"event", {mb()->create(Kind::Event, mb()->defaultCalendarKey(), QJsonObject{{"subject", "E"}}), QStringLiteral("/me/events/")}},
            {"contact", {mb()->create(Kind::Contact, mb()->contactFolderKey(), QJsonObject{{"givenName", "C"}}), QStringLiteral("/me/contacts/")}},
            {"folder", {mb()->create(Kind::MailFolder, mb()->rootFolderKey(), QJsonObject{{"displayName", "F"}}), QStringLiteral("/me/mailFolders/")}},
            {"calendar", {mb()->create(Kind::Calendar, 0, QJsonObject{{"name", "K"}}), QStringLiteral("/me/calendars/")}},
            {"task", {mb()->create(Kind::Task, mb()->defaultTodoListKey(), QJsonObject{{"title", "T"}}),
                      QStringLiteral("/me/todo/lists/%1/tasks/").arg(QString::fromLatin1(QUrl::toPercentEncoding(listId)))}},
        };
        const auto [key, prefix] = objects.value(kind);
        for (IdForm form : {IdForm::Rest, IdForm::Immutable}) {
            // Makes sure that the test tests something: without a '/' in the id the raw row would
            // send a path that works, and without both special characters the URL-safe row would
            // send the id unchanged.
            const QString id = mb()->id(key, form);
            QVERIFY2(id.contains(QLatin1Char('/')) && id.contains(QLatin1Char('+')) && id.endsWith(QLatin1Char('=')), qPrintable(id));
        }
        const QString id = mb()->id(key, IdForm::Rest);
        // The raw row sends the id as it is, so its '/' cuts it into two path segments. The
        // URL-safe row swaps '/' for '_' and '+' for '-', which leaves one segment that is no
        // valid id in this style.
        QString sent = id;
        if (how == QLatin1String("encoded"))
            sent = QString::fromLatin1(QUrl::toPercentEncoding(id));
        else if (how == QLatin1String("urlsafe"))
            sent = QString(id).replace(QLatin1Char('/'), QLatin1Char('_')).replace(QLatin1Char('+'), QLatin1Char('-'));
        const SimReply r = client->get(prefix + sent);
        QCOMPARE(r.status, status);
        if (status == 200)
            QCOMPARE(r.json().value(QStringLiteral("id")).toString(), id);
        else
            QCOMPARE(r.errorCode(), code);
        // The message shows that the server took the piece after the slash for a path segment of
        // its own, and not for a damaged id.
        if (how == QLatin1String("raw"))
            QVERIFY(r.json().value(QStringLiteral("error")).toObject().value(QStringLiteral("message")).toString().startsWith(QLatin1String("Resource not found for the segment")));
    }

    // The id style is chosen by the seed, the environment (for every server of the process) or in-process.
    void idStyleSwitches()
    {
        QString why;
        // A misspelt style refuses the seed instead of falling back to some default, and the
        // reason names the member.
        QVERIFY(!mb()->loadSeed(QJsonObject{{"idStyle", "base65"}}, &why));
        QVERIFY2(why.contains(QLatin1String("idStyle")), qPrintable(why));
        QVERIFY(mb()->loadSeed(QJsonObject{{"idStyle", "base64"}}, &why));
        QCOMPARE(mb()->idStyle(), IdStyle::Base64);
        QVERIFY(mb()->id(mb()->folderKey(QStringLiteral("inbox")), IdForm::Rest).contains(QLatin1Char('/')));
        QVERIFY(mb()->loadSeed(QJsonObject{{"idStyle", "urlsafe"}}, &why));
        const QString urlSafe = mb()->id(mb()->folderKey(QStringLiteral("inbox")), IdForm::Rest);
        QVERIFY(urlSafe.contains(QLatin1Char('_')) && urlSafe.contains(QLatin1Char('-')) && !urlSafe.contains(QLatin1Char('/')));

        // Set in the environment of the test itself. The server built next reads it, and the
        // program started below inherits it.
        qputenv("GRAPHSIM_ID_STYLE", "base64");
        SimServer other;
        QCOMPARE(other.mailbox()->idStyle(), IdStyle::Base64);
        QProcess process;
        process.start(QStringLiteral(GRAPHSIM_PROGRAM), {QStringLiteral("--token"), QStringLiteral("program-token")});
        // Removed once the program has been started with it, so servers made later in this process
        // get the default again. The last check of the test relies on that.
        qunsetenv("GRAPHSIM_ID_STYLE");
        QVERIFY(process.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine(), 10000);
        // Takes the last word of the line, which is the service root.
        const QString root = QString::fromUtf8(process.readLine()).trimmed().section(QLatin1Char(' '), -1);
        SimClient programClient{QUrl(root), "program-token"};
        const QString inboxId = programClient.get(QStringLiteral("/me/mailFolders/inbox")).json().value(QStringLiteral("id")).toString();
        QVERIFY2(inboxId.contains(QLatin1Char('/')) && inboxId.contains(QLatin1Char('+')), qPrintable(inboxId));
        // The id holds slashes, so it has to be percent-encoded before it goes into a path.
        QCOMPARE(programClient.get(QStringLiteral("/me/mailFolders/") + QString::fromLatin1(QUrl::toPercentEncoding(inboxId))).status, 200);
        process.terminate();
        QVERIFY(process.waitForFinished(10000));
        // A temporary server made after the variable is gone shows that the choice did not stick
        // to the process.
        QCOMPARE(SimServer().mailbox()->idStyle(), IdStyle::UrlSafe);
    }

    // Folders and calendars have no immutable form; messages, events and contacts do.
    void immutableIdKinds_data()
    {
        // hasImmutableForm states whether the two forms of an id differ. For the first three rows
        // they are the same text, so asking for immutable ids changes nothing there.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("hasImmutableForm");
        QTest::newRow("mail folder") << QStringLiteral("/me/mailFolders/") << int(Kind::MailFolder) << false;
        QTest::newRow("calendar") << QStringLiteral("/me/calendars/") << int(Kind::Calendar) << false;
        QTest::newRow("contacts folder") << QStringLiteral("/me/contactFolders/") << int(Kind::ContactFolder) << false;
        QTest::newRow("message") << QStringLiteral("/me/messages/") << int(Kind::Message) << true;
        QTest::newRow("event") << QStringLiteral("/me/events/") << int(Kind::Event) << true;
        QTest::newRow("contact") << QStringLiteral("/me/contacts/") << int(Kind::Contact) << true;
    }
    void immutableIdKinds()
    {
        QFETCH(QString, path);
        QFETCH(int, kind);
        QFETCH(bool, hasImmutableForm);
        const quint64 inbox = mb()->folderKey(QStringLiteral("inbox"));
        quint64 key = 0;
        // Each case makes a new object except for the contacts folder, which the mailbox already
        // has. The default branch stands for contacts.
        switch (Kind(kind)) {
        case Kind::MailFolder: key = mb()->create(Kind::MailFolder, inbox, QJsonObject{{"displayName", "Sub"}}); break;
        case Kind::Calendar: key = mb()->create(Kind::Calendar, 0, QJsonObject{{"name", "Rota"}}); break;
        case Kind::ContactFolder: key = mb()->contactFolderKey(); break;
        case Kind::Message: key = mb()->create(Kind::Message, inbox, message(QStringLiteral("M"), QStringLiteral("2026-01-01T00:00:00Z"))); break;
        case Kind::Event: key = mb()->create(Kind::Event, mb()->defaultCalendarKey(), QJsonObject{{"subject", "E"}}); break;
        default: key = mb()->create(Kind::Contact, mb()->contactFolderKey(), QJsonObject{{"givenName", "C"}}); break;
        }
        const QString rest = mb()->id(key, IdForm::Rest);
        const SimReply r = client->get(path + rest, {{"Prefer", kImmutable}});
        QCOMPARE(r.status, 200);
        const QString answered = r.json().value(QStringLiteral("id")).toString();
        // Both sides are truth values: the id in the answer equals the rest id exactly when the
        // kind has no immutable form.
        QCOMPARE(answered == rest, !hasImmutableForm);
        QCOMPARE(answered, mb()->id(key, IdForm::Immutable));
        if (Kind(kind) == Kind::MailFolder)
            QCOMPARE(r.json().value(QStringLiteral("parentFolderId")).toString(), mb()->id(inbox, IdForm::Rest));
        // translateExchangeIds, both ways: a folder's or calendar's one id stands for both forms.
        for (const auto &[source, target, from, to] : {std::tuple{"restId", "restImmutableEntryId", IdForm::Rest, IdForm::Immutable},
                                                       std::tuple{"restImmutableEntryId", "restId", IdForm::Immutable, IdForm::Rest}}) {
            // The request translates one id from one form to the other, and the loop runs it in
            // both directions. For folders and calendars that means the same text comes back.
            const QJsonObject request{{"inputIds", QJsonArray{mb()->id(key, from)}}, {"sourceIdType", source}, {"targetIdType", target}};
            const SimReply translated = client->json("POST", QStringLiteral("/me/translateExchangeIds"), request);
            QCOMPARE(translated.status, 200);
            QCOMPARE(translated.json().value("value").toArray().first().toObject().value("targetId").toString(), mb()->id(key, to));
        }
    }

    // At most 4 requests per mailbox whose answers are pending; a batch counts min(4, its mailbox requests).
    void mailboxConcurrency_data()
    {
        // heldRequests are single requests kept waiting, heldBatch is the size of one batch kept
        // waiting, with 0 for none, and limit 0 turns the model off. probe is the request sent
        // while those are pending, and status is what it gets.
        QTest::addColumn<int>("heldRequests");
        QTest::addColumn<int>("heldBatch");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QString>("probe");
        QTest::addColumn<int>("status");
        QTest::newRow("four held, the fifth refused") << 4 << 0 << 4 << QStringLiteral("/me/mailFolders/inbox") << 429;
        QTest::newRow("three held, the fourth answered") << 3 << 0 << 4 << QStringLiteral("/me/mailFolders/inbox") << 200;
        QTest::newRow("a held batch of five counts four") << 0 << 5 << 4 << QStringLiteral("/me/events") << 429;
        // Two single requests and a batch of two make 2 + min(4, 2) = 4, so the probe is over the
        // limit. With a batch of one in the next row it is 2 + 1 = 3, and the probe takes the last
        // slot.
        QTest::newRow("a held batch of two counts two") << 2 << 2 << 4 << QStringLiteral("/me/contacts") << 429;
        QTest::newRow("a held batch of one counts one") << 2 << 1 << 4 << QStringLiteral("/me/contacts") << 200;
        QTest::newRow("To Do is not the mailbox") << 4 << 0 << 4 << QStringLiteral("/me/todo/lists") << 200;
        QTest::newRow("a lower limit") << 2 << 0 << 2 << QStringLiteral("/me/messages") << 429;
        QTest::newRow("the model turned off") << 4 << 1 << 0 << QStringLiteral("/me/mailFolders/inbox") << 200;
    }
    void mailboxConcurrency()
    {
        QFETCH(int, heldRequests);
        QFETCH(int, heldBatch);
        QFETCH(int, limit);
        QFETCH(QString, probe);
        QFETCH(int, status);
        server->setMailboxConcurrencyLimit(limit);
        // The two rules hold back the answers for 1.5 seconds, and -1 sets no limit on their uses.
        // The scope matters for the batch: its inner requests ask for the drafts folder too and
        // would otherwise meet the first rule as well.
        for (const QString &path : {QStringLiteral("/me/mailFolders/drafts"), QStringLiteral("/$batch")}) {
            FaultRule hold = FaultRule::transport(FaultRule::Delay, path, -1);
            hold.delayMs = 1500;
            hold.scope = FaultRule::TopLevel;
            server->addFault(hold);
        }
        QList<QNetworkReply *> held;
        for (int i = 0; i < heldRequests; ++i)
            held.append(client->start("GET", client->url(QStringLiteral("/me/mailFolders/drafts"))));
        if (heldBatch > 0) {
            QJsonArray requests;
            for (int i = 0; i < heldBatch; ++i)
                requests.append(QJsonObject{{"id", QString::number(i)}, {"method", "GET"}, {"url", "/me/mailFolders/drafts"}});
            held.append(client->start("POST", client->url(QStringLiteral("/$batch")),
                                      QJsonDocument(QJsonObject{{"requests", requests}}).toJson(), "application/json"));
        }
        // The probe may go out only when all held requests have reached the server. A batch adds
        // an entry for itself and one for each inner request: two single requests and a batch of
        // two make 2 + 1 + 2 = 5.
        QTRY_COMPARE(int(server->journal().size()), heldRequests + (heldBatch > 0 ? 1 + heldBatch : 0));
        // A batch of five counts as four. With the model off nothing is counted, however many
        // requests are waiting.
        QCOMPARE(server->pendingMailboxRequests(), limit > 0 ? heldRequests + qMin(4, heldBatch) : 0);
        // Has to arrive while the others are still held, that is within their 1.5 seconds.
        const SimReply r = client->get(probe);
        QCOMPARE(r.status, status);
        if (status == 429) {
            QCOMPARE(r.errorCode(), QStringLiteral("ApplicationThrottled"));
            QCOMPARE(r.json().value("error").toObject().value("message").toString(), QStringLiteral("Application is over its MailboxConcurrency limit."));
            QVERIFY(!r.header("Retry-After").isEmpty());
        }
        // Waiting for the held replies shows that they themselves were not throttled, neither on
        // the outside nor within the batch, and it lets the server free their slots before the
        // last check.
        for (QNetworkReply *reply : held) {
            const SimReply answer = SimClient::wait(reply);
            QCOMPARE(answer.status, 200);
            for (const QJsonValue &v : answer.json().value(QStringLiteral("responses")).toArray())
                QCOMPARE(v.toObject().value(QStringLiteral("status")).toInt(), 200);
        }
        // Answered requests free their slots.
        QTRY_COMPARE(server->pendingMailboxRequests(), 0);
        QCOMPARE(client->get(probe).status, 200);
    }

    // A batch that arrives with fewer free slots than its first wave: the excess of that wave is throttled inside it.
    void mailboxConcurrencyInBatch_data()
    {
        // throttled is how far the first wave goes beyond the free slots, and a wave has four
        // mailbox requests at most. With two held two slots are free: six requests make a wave of
        // four, of which two are refused, and the remaining two run later.
        QTest::addColumn<int>("heldRequests");
        QTest::addColumn<int>("batchSize");
        QTest::addColumn<int>("throttled");
        QTest::newRow("all slots free") << 0 << 6 << 0;
        QTest::newRow("two free, six asked") << 2 << 6 << 2;
        QTest::newRow("one free, two asked") << 3 << 2 << 1;
        QTest::newRow("one free, one asked") << 3 << 1 << 0;
        // With no slot free at all, not just the first wave but all six are refused.
        QTest::newRow("none free") << 4 << 6 << 6;
    }
    void mailboxConcurrencyInBatch()
    {
        QFETCH(int, heldRequests);
        QFETCH(int, batchSize);
        QFETCH(int, throttled);
        // The rule delays the drafts folder, and the batch asks for the inbox, so the batch itself
        // is not held back while the slots are taken.
        FaultRule hold = FaultRule::transport(FaultRule::Delay, QStringLiteral("/me/mailFolders/drafts"), -1);
        hold.delayMs = 1500;
        server->addFault(hold);
        QList<QNetworkReply *> held;
        for (int i = 0; i < heldRequests; ++i)
            held.append(client->start("GET", client->url(QStringLiteral("/me/mailFolders/drafts"))));
        // Waits for the held requests to arrive, or the batch could find more free slots than the
        // row says.
        QTRY_COMPARE(server->pendingMailboxRequests(), heldRequests);
        // To Do does not count towards the mailbox, so this request must be answered with 200 even
        // in the row where no slot is free.
        QJsonArray requests{QJsonObject{{"id", "todo"}, {"method", "GET"}, {"url", "/me/todo/lists"}}};
        for (int i = 0; i < batchSize; ++i)
            requests.append(QJsonObject{{"id", QString::number(i)}, {"method", "GET"}, {"url", "/me/mailFolders/inbox"}});
        const SimReply r = client->json("POST", QStringLiteral("/$batch"), QJsonObject{{"requests", requests}});
        // The outer request is not refused, even when every slot is taken. The throttling shows
        // only in the answers inside.
        QCOMPARE(r.status, 200);
        int refused = 0;
        for (const QJsonValue &v : r.json().value(QStringLiteral("responses")).toArray()) {
            const QJsonObject o = v.toObject();
            if (o.value("status").toInt() == 429) {
                ++refused;
                QVERIFY(o.value("id").toString() != QLatin1String("todo"));
                QCOMPARE(o.value("body").toObject().value("error").toObject().value("code").toString(), QStringLiteral("ApplicationThrottled"));
                QVERIFY(!o.value("headers").toObject().value("Retry-After").toString().isEmpty());
            } else {
                QCOMPARE(o.value("status").toInt(), 200);
            }
        }
        QCOMPARE(refused, throttled);
        for (QNetworkReply *reply : held)
            QCOMPARE(SimClient::wait(reply).status, 200);
    }

    // A request left hanging holds its slot until the client closes the connection.
    void mailboxConcurrencyHang()
    {
        // The rule is good for exactly the four requests that follow. No limit is set in this
        // test, so it is the default of four that they fill up.
        server->addFault(FaultRule::transport(FaultRule::Hang, QStringLiteral("/me/mailFolders/drafts"), 4));
        QList<QNetworkReply *> hanging;
        for (int i = 0; i < 4; ++i)
            hanging.append(client->start("GET", client->url(QStringLiteral("/me/mailFolders/drafts"))));
        QTRY_COMPARE(server->pendingMailboxRequests(), 4);
        QCOMPARE(client->get(QStringLiteral("/me/mailFolders/inbox")).status, 429);
        // Aborting a reply closes its connection, and the server has no other sign that nobody
        // waits any more. It learns of it a moment later, hence the repeated check below and not a
        // single comparison.
        for (QNetworkReply *reply : hanging) {
            reply->abort();
            reply->deleteLater();
        }
        QTRY_COMPARE(server->pendingMailboxRequests(), 0);
        QCOMPARE(client->get(QStringLiteral("/me/mailFolders/inbox")).status, 200);
    }

    // The caller's client-request-id comes back in the header and in the error's innerError.
    void clientRequestId_data()
    {
        // echoed tells whether the id of the caller is expected back. A row without an id and one
        // with an id of 300 characters both expect that it is not.
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("inBatch");
        QTest::addColumn<QByteArray>("clientId");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("echoed");
        const QByteArray id = "0f8fad5b-d9cb-469f-a165-70867728950e";
        QTest::newRow("answer") << QStringLiteral("/me/mailFolders/inbox") << false << id << 200 << true;
        QTest::newRow("error") << QStringLiteral("/me/mailFolders/nosuchfolder") << false << id << 400 << true;
        QTest::newRow("answer inside a batch") << QStringLiteral("/me/mailFolders/inbox") << true << id << 200 << true;
        QTest::newRow("error inside a batch") << QStringLiteral("/me/mailFolders/nosuchfolder") << true << id << 400 << true;
        QTest::newRow("none sent") << QStringLiteral("/me/mailFolders/nosuchfolder") << false << QByteArray() << 400 << false;
        QTest::newRow("too long to echo") << QStringLiteral("/me/mailFolders/nosuchfolder") << false << QByteArray(300, 'a') << 400 << false;
    }
    void clientRequestId()
    {
        QFETCH(QString, path);
        QFETCH(bool, inBatch);
        QFETCH(QByteArray, clientId);
        QFETCH(int, status);
        QFETCH(bool, echoed);
        // The two branches fill the same four variables, one from an inner answer and one from a
        // top-level answer, so the checks after them are written once.
        int answeredStatus = 0;
        QByteArray headerId, requestId;
        QJsonObject body;
        if (inBatch) {
            // The id stands in the headers of the inner request. The outer request carries none,
            // so an echo can only come from here.
            const QJsonObject request{{"id", "1"}, {"method", "GET"}, {"url", path}, {"headers", QJsonObject{{"client-request-id", QString::fromLatin1(clientId)}}}};
            const SimReply r = client->json("POST", QStringLiteral("/$batch"), QJsonObject{{"requests", QJsonArray{request}}});
            const QJsonObject inner = r.json().value(QStringLiteral("responses")).toArray().first().toObject();
            answeredStatus = inner.value(QStringLiteral("status")).toInt();
            headerId = inner.value(QStringLiteral("headers")).toObject().value(QStringLiteral("client-request-id")).toString().toLatin1();
            requestId = inner.value(QStringLiteral("headers")).toObject().value(QStringLiteral("request-id")).toString().toLatin1();
            body = inner.value(QStringLiteral("body")).toObject();
        } else {
            QList<QPair<QByteArray, QByteArray>> headers;
            if (!clientId.isEmpty())
                headers.append({"client-request-id", clientId});
            const SimReply r = client->get(path, headers);
            answeredStatus = r.status;
            headerId = r.header("client-request-id");
            requestId = r.header("request-id");
            body = r.json();
        }
        QCOMPARE(answeredStatus, status);
        QVERIFY(!requestId.isEmpty());
        if (echoed) {
            QCOMPARE(headerId, clientId);
            QVERIFY(requestId != clientId); // the service's own id stays
        } else {
            // With no usable id from the caller the server puts its own request-id into this
            // header as well, so the header is not missing.
            QCOMPARE(headerId, requestId);
        }
        if (status >= 400) {
            // The error body repeats both ids, and they must be the same as in the headers, so
            // that either place can be used to trace a request.
            const QJsonObject inner = body.value(QStringLiteral("error")).toObject().value(QStringLiteral("innerError")).toObject();
            QCOMPARE(inner.value(QStringLiteral("client-request-id")).toString().toLatin1(), headerId);
            QCOMPARE(inner.value(QStringLiteral("request-id")).toString().toLatin1(), requestId);
        }
    }

    // Messages through their folder, their source, and their attachments.
    void folderMessagesAndAttachments_data()
    {
        // {M} stands for the message, {F} for the inbox, {A} for the first attachment and {X} for
        // one that does not exist. A count of -1 means that the answer is not a list and only
        // status and content are checked.
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contains");
        QTest::addColumn<int>("count");
        QTest::newRow("message through its folder") << QStringLiteral("/me/mailFolders/inbox/messages/{M}") << 200 << QByteArray("\"subject\":\"With files\"") << -1;
        QTest::newRow("message through its folder id") << QStringLiteral("/me/mailFolders/{F}/messages/{M}") << 200 << QByteArray("\"hasAttachments\":true") << -1;
        QTest::newRow("source through its folder") << QStringLiteral("/me/mailFolders/inbox/messages/{M}/$value") << 200 << QByteArray("Subject: With files") << -1;
        // The message exists but lies in the inbox. Asked for through another folder it counts as
        // not found.
        QTest::newRow("message through another folder") << QStringLiteral("/me/mailFolders/drafts/messages/{M}") << 404 << QByteArray("ErrorItemNotFound") << -1;
        QTest::newRow("unknown segment after the message") << QStringLiteral("/me/mailFolders/inbox/messages/{M}/nosuch") << 400 << QByteArray("nosuch") << -1;
        QTest::newRow("attachments listed") << QStringLiteral("/me/messages/{M}/attachments") << 200 << QByteArray("\"name\":\"notes.txt\"") << 2;
        QTest::newRow("attachments through the folder") << QStringLiteral("/me/mailFolders/inbox/messages/{M}/attachments") << 200 << QByteArray("\"isInline\":true") << 2;
        // The content is the text of the attachment in Base64. The fragment leaves out the closing
        // quote and still contains all of the encoded bytes.
        QTest::newRow("one attachment") << QStringLiteral("/me/messages/{M}/attachments/{A}") << 200
                                        << QByteArray("\"contentBytes\":\"") + QByteArray("Meeting notes\r\n").toBase64() << -1;
        QTest::newRow("attachment bytes") << QStringLiteral("/me/messages/{M}/attachments/{A}/$value") << 200 << QByteArray("Meeting notes") << -1;
        QTest::newRow("unknown attachment") << QStringLiteral("/me/messages/{M}/attachments/{X}") << 404 << QByteArray("ErrorItemNotFound") << -1;
        QTest::newRow("malformed attachment id") << QStringLiteral("/me/messages/{M}/attachments/nonsense") << 400 << QByteArray("ErrorInvalidIdMalformed") << -1;
    }
    void folderMessagesAndAttachments()
    {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, contains);
        QFETCH(int, count);
        // Three parts: the first is the text of the message, the second a named attachment, and
        // the third an inline image with a Content-ID. The last two make up the list of
        // attachments, in this order.
        const QByteArray mime = "From: Ann <ann@example.test>\r\nTo: Sim User <sim.user@graphsim.test>\r\nSubject: With files\r\n"
                                "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b1\"\r\n\r\n"
                                "--b1\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSee the notes.\r\n"
                                "--b1\r\nContent-Type: text/plain; name=\"notes.txt\"\r\nContent-Disposition: attachment; filename=\"notes.txt\"\r\n"
                                "Content-Transfer-Encoding: base64\r\n\r\n" + QByteArray("Meeting notes\r\n").toBase64() + "\r\n"
                                "--b1\r\nContent-Type: image/png\r\nContent-ID: <logo@example.test>\r\nContent-Disposition: inline\r\n"
                                "Content-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n--b1--\r\n";
        QString why;
        // Goes through the same reading of a message as a seed with a "mime" member. The key is 0
        // if the message is refused, and why then holds the reason.
        const quint64 key = mb()->addMessage(mb()->folderKey(QStringLiteral("inbox")), QJsonObject{{"mime", QString::fromLatin1(mime)}}, &why);
        QVERIFY2(key, qPrintable(why));
        const Entity *e = mb()->entity(key);
        auto enc = [](const QString &id) { return QString::fromLatin1(QUrl::toPercentEncoding(id)); };
        // Ids are percent-encoded, so the paths hold whatever the id style. The id for position 7
        // is well formed, but the message has only two attachments, so {X} gives 404, where the
        // row with "nonsense" gives 400.
        path.replace(QLatin1String("{M}"), enc(mb()->id(key, IdForm::Rest)))
            .replace(QLatin1String("{F}"), enc(mb()->id(mb()->folderKey(QStringLiteral("inbox")), IdForm::Rest)))
            .replace(QLatin1String("{A}"), enc(mb()->attachmentId(*e, 0)))
            .replace(QLatin1String("{X}"), enc(mb()->attachmentId(*e, 7)));
        const SimReply r = client->get(path);
        QCOMPARE(r.status, status);
        QVERIFY2(r.body.contains(contains), r.body.constData());
        if (count >= 0) {
            const QJsonArray values = r.json().value(QStringLiteral("value")).toArray();
            QCOMPARE(values.size(), count);
            // The image is the second entry. Its id comes without the angle brackets that the mail
            // header has around it.
            QCOMPARE(values[1].toObject().value(QStringLiteral("contentId")).toString(), QStringLiteral("logo@example.test"));
            QCOMPARE(values[0].toObject().value(QStringLiteral("isInline")).toBool(), false);
            // The size is that of the decoded content: "Meeting notes" has 13 bytes and the line
            // end two more.
            QCOMPARE(values[0].toObject().value(QStringLiteral("size")).toInt(), 15);
        }
    }

    // Preference-Applied confirms a page size that decided the page.
    void preferenceApplied_data()
    {
        // applied is the expected Preference-Applied header, empty if there must be none. When
        // $top is given it decides the page, so the page size from the header is not confirmed.
        // The id preference in the second row is obeyed but not listed.
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("prefer");
        QTest::addColumn<QByteArray>("applied");
        QTest::addColumn<int>("pageSize");
        QTest::newRow("listing with a page size") << QStringLiteral("/me/mailFolders/inbox/messages") << QByteArray("odata.maxpagesize=3") << QByteArray("odata.maxpagesize=3") << 3;
        QTest::newRow("with the id preference too") << QStringLiteral("/me/messages") << QByteArray("IdType=\"ImmutableId\", odata.maxpagesize=2")
                                                    << QByteArray("odata.maxpagesize=2") << 2;
        QTest::newRow("delta with a page size") << QStringLiteral("/me/mailFolders/inbox/messages/delta") << QByteArray("odata.maxpagesize=4") << QByteArray("odata.maxpagesize=4") << 4;
        QTest::newRow("$top decides the page") << QStringLiteral("/me/mailFolders/inbox/messages?$top=5") << QByteArray("odata.maxpagesize=3") << QByteArray() << 5;
        QTest::newRow("no preference") << QStringLiteral("/me/mailFolders/inbox/messages") << QByteArray() << QByteArray() << 6;
    }
    void preferenceApplied()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, prefer);
        QFETCH(QByteArray, applied);
        QFETCH(int, pageSize);
        // Six messages, more than any page size asked for below, so the size of the page shows
        // which number decided it. With no preference at all six fit on one page.
        mb()->generate(6, 0, 0, 0);
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!prefer.isEmpty())
            headers.append({"Prefer", prefer});
        const SimReply r = client->get(path, headers);
        QCOMPARE(r.status, 200);
        // header() gives an empty array for a missing header, which equals the empty applied of
        // the last two rows.
        QCOMPARE(r.header("Preference-Applied"), applied);
        QCOMPARE(r.json().value(QStringLiteral("value")).toArray().size(), pageSize);
    }

    // The default property sets of v1.0, as the documentation's example answers show them.
    void defaultPropertySets_data()
    {
        QTest::addColumn<QString>("collection");
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<QString>("member");
        QTest::addColumn<QJsonValue>("expected");
        // Only the first name is given, so each other member in the answer is a default. The rows
        // show four sorts of them: null, an empty object for the addresses, an empty list and an
        // empty text.
        const QJsonObject contact{{"givenName", "Maya"}};
        for (const char *name : {"birthday", "surname", "mobilePhone", "jobTitle", "companyName", "middleName", "nickName"})
            QTest::addRow("contact %s", name) << QStringLiteral("/me/contacts") << contact << QString::fromLatin1(name) << QJsonValue(QJsonValue::Null);
        for (const char *name : {"homeAddress", "businessAddress", "otherAddress"})
            QTest::addRow("contact %s", name) << QStringLiteral("/me/contacts") << contact << QString::fromLatin1(name) << QJsonValue(QJsonObject());
        QTest::newRow("contact emailAddresses") << QStringLiteral("/me/contacts") << contact << QStringLiteral("emailAddresses") << QJsonValue(QJsonArray());
        QTest::newRow("contact personalNotes") << QStringLiteral("/me/contacts") << contact << QStringLiteral("personalNotes") << QJsonValue(QString());
        // Start and end are the same moment, which is accepted; errorShapes_data has an event that
        // ends before it starts, and that one is refused.
        const QJsonObject zoned{{"dateTime", "2027-02-01T09:00:00"}, {"timeZone", "W. Europe Standard Time"}};
        const QJsonObject event{{"subject", "Review"}, {"start", zoned}, {"end", zoned}};
        QTest::newRow("event responseStatus") << QStringLiteral("/me/events") << event << QStringLiteral("responseStatus")
                                              << QJsonValue(QJsonObject{{"response", "organizer"}, {"time", "0001-01-01T00:00:00Z"}});
        QTest::newRow("event locations") << QStringLiteral("/me/events") << event << QStringLiteral("locations") << QJsonValue(QJsonArray());
        QTest::newRow("event hasAttachments") << QStringLiteral("/me/events") << event << QStringLiteral("hasAttachments") << QJsonValue(false);
        QTest::newRow("event seriesMasterId") << QStringLiteral("/me/events") << event << QStringLiteral("seriesMasterId") << QJsonValue(QJsonValue::Null);
        // The times are answered in UTC, so the zone they were sent in would be lost if the event
        // did not keep it in these two members.
        QTest::newRow("event originalStartTimeZone") << QStringLiteral("/me/events") << event << QStringLiteral("originalStartTimeZone") << QJsonValue("W. Europe Standard Time");
        QTest::newRow("event originalEndTimeZone") << QStringLiteral("/me/events") << event << QStringLiteral("originalEndTimeZone") << QJsonValue("W. Europe Standard Time");
        QTest::newRow("event isDraft") << QStringLiteral("/me/events") << event << QStringLiteral("isDraft") << QJsonValue(false);
        QTest::newRow("event transactionId unset") << QStringLiteral("/me/events") << event << QStringLiteral("transactionId") << QJsonValue(QJsonValue::Null);
        QJsonObject withTransaction = event;
        withTransaction.insert("transactionId", "tx-7");
        QTest::newRow("event transactionId given") << QStringLiteral("/me/events") << withTransaction << QStringLiteral("transactionId") << QJsonValue("tx-7");
        QJsonObject located = event;
        located.insert("location", QJsonObject{{"displayName", "Room 1"}});
        // A single location given on creation has to show up as the one entry of locations as
        // well.
        QTest::newRow("event location in locations") << QStringLiteral("/me/events") << located << QStringLiteral("locations")
                                                     << QJsonValue(QJsonArray{QJsonObject{{"displayName", "Room 1"}}});
        // The star stands for the part of the link that depends on the event, and
        // defaultPropertySets() matches such a value as a pattern.
        QTest::newRow("event webLink") << QStringLiteral("/me/events") << event << QStringLiteral("webLink")
                                       << QJsonValue("https://outlook.office365.com/owa/?itemid=*&exvsurl=1&path=/calendar/item");
    }
    void defaultPropertySets()
    {
        QFETCH(QString, collection);
        QFETCH(QJsonObject, body);
        QFETCH(QString, member);
        QFETCH(QJsonValue, expected);
        const SimReply created = client->json("POST", collection, body);
        QCOMPARE(created.status, 201);
        const QString id = created.json().value(QStringLiteral("id")).toString();
        // Looks at the answer to the creation and at a later GET, so a default that was only added
        // to the first answer would be noticed.
        for (const QJsonObject &answer : {created.json(), client->get(collection + QLatin1Char('/') + id).json()}) {
            QVERIFY2(answer.contains(member), qPrintable(member));
            // Empty for values that are not text, so these go to the exact comparison. In the
            // pattern '?' stands for one character, which matches the real question mark of the
            // link too.
            const QString pattern = expected.toString();
            if (pattern.contains(QLatin1Char('*'))) {
                const QRegularExpression rx(QRegularExpression::wildcardToRegularExpression(pattern, QRegularExpression::UnanchoredWildcardConversion));
                QVERIFY2(rx.match(answer.value(member).toString()).hasMatch(), qPrintable(answer.value(member).toString()));
            } else {
                QCOMPARE(answer.value(member), expected);
            }
        }
    }

private:
    // The error code that throttling() expects for a status. The default branch serves its row
    // with 500. As a private function and not a slot it is not run as a test.
    static QString GraphApiCode(int status)
    {
        switch (status) {
        case 429: return QStringLiteral("ApplicationThrottled");
        case 503: return QStringLiteral("ServiceUnavailable");
        default: return QStringLiteral("ErrorInternalServerError");
        }
    }
};

// Runs the tests with an application object that has an event loop but no user interface, which
// sockets, timers and processes need. The include after it brings in the generated code for the
// class, since the class is defined in this source and not in a header.
QTEST_GUILESS_MAIN(GraphSimTest)
#include "tst_graphsim.moc"
