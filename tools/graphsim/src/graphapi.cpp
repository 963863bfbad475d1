/*
 * Answers Graph v1.0 requests from the simulated mailbox. dispatch() turns a raw target, body and
 * Prefer headers into a Request, and route() picks a handler by its lower-cased path segments.
 * Checks that can fail hand back an optional response, where an empty one means "go on", and
 * create() and patch() finish all of them before they change the mailbox. Objects are written by
 * renderFields(), which puts computed members ahead of stored ones. list() keeps its paging state
 * in the link itself, while delta() keeps it in the DeltaStore behind tokens.
 */
#include "graphapi.h"
#include "jsonwriter.h"
#include "graphhelpers.h"

#include "deltastore.h"
#include "mimetools.h"
#include "schematable.h"

#include "graphsim/simserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTimeZone>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <array>
#include <cstdio>

namespace GraphSim {

namespace ApiHelpers {

const QString kId = QStringLiteral("id");

QString lit(const char *s)
{
    return QString::fromLatin1(s);
}

HttpResponse notFound()
{
    return GraphApi::error(404, QStringLiteral("ErrorItemNotFound"), QStringLiteral("The specified object was not found in the store."));
}

HttpResponse badSegment(const QString &segment)
{
    return GraphApi::error(400, QStringLiteral("BadRequest"), QStringLiteral("Resource not found for the segment '%1'.").arg(segment));
}

HttpResponse methodNotAllowed(const QByteArray &method)
{
    return GraphApi::error(405, QStringLiteral("Request_BadRequest"),
                           QStringLiteral("The HTTP method '%1' is not allowed for this resource.").arg(QString::fromLatin1(method)));
}

/// "#microsoft.graph.message" and the like, written once per kind.
const QString &typeNameOf(Kind kind)
{
    // Built on the first call and kept for the life of the program, so the returned references
    // stay valid. The index below wraps at 16, so an odd kind value cannot read past the array.
    static const auto names = [] {
        std::array<QString, 16> out;
        for (int k = 0; k < int(out.size()); ++k)
            out[size_t(k)] = QStringLiteral("#microsoft.graph.") + Mailbox::kindName(Kind(k));
        return out;
    }();
    return names[size_t(quint8(kind)) % names.size()];
}

/// Asks for the stored JSON of the next object on a page while this one is
/// written: the objects of a large folder are spread over the heap, and
/// waiting for each one's text is most of what writing a selection costs.
void prefetchStoredText(const Entity *e)
{
    // Null is expected here: the next entry of a delta page may name an object that no longer
    // exists.
    if (!e)
        return;
    const char *json = e->propsJson.constData();
    // One request for every 64 bytes of text, a common cache line size. A prefetch is a hint and
    // changes no result.
    for (qsizetype at = 0; at < e->propsJson.size(); at += 64)
        __builtin_prefetch(json + at);
    __builtin_prefetch(e->members.data());
}

QString pluralName(Kind kind)
{
    switch (kind) {
    case Kind::MailFolder: return QStringLiteral("mailFolders");
    case Kind::Message: return QStringLiteral("messages");
    case Kind::Calendar: return QStringLiteral("calendars");
    case Kind::Event: return QStringLiteral("events");
    case Kind::ContactFolder: return QStringLiteral("contactFolders");
    case Kind::Contact: return QStringLiteral("contacts");
    case Kind::TodoList: return QStringLiteral("todo/lists");
    case Kind::Task: return QStringLiteral("tasks");
    }
    return {};
}

// The pieces are joined with + and not with arg(), which would take the "%40" in the text for a
// place marker.
QString contextUrl(const QString &base, Kind kind, bool entity)
{
    return base + QStringLiteral("/$metadata#users('sim.user%40graphsim.test')/") + pluralName(kind) + (entity ? QStringLiteral("/$entity") : QString());
}

QString etagOf(const Entity &e)
{
    // The version is part of the text, so each new version of an object gets a new etag. Key 26 at
    // version 3 gives "1a.3" after the prefix, before the base64 step.
    QByteArray raw = "CQAAABYAAAA" + QByteArray::number(e.key, 16) + '.' + QByteArray::number(e.version);
    return QStringLiteral("W/\"%1\"").arg(QString::fromLatin1(raw.toBase64()));
}

QString changeKeyOf(const Entity &e)
{
    // Key and version are mixed into one number, so the change key moves with the version as the
    // etag does: key 2 at version 3 gives 2 * 7919 + 3 = 15841.
    return QString::fromLatin1((QByteArray("CQAAABYAAAA") + QByteArray::number(e.key * 7919 + e.version)).toBase64());
}

QString isoUtc(const QDateTime &t)
{
    // Written by hand: it is asked for twice per object of every page.
    const QDateTime utc = t.timeSpec() == Qt::UTC ? t : t.toUTC();
    const QDate d = utc.date();
    const QTime time = utc.time();
    char text[32];
    // Fractions of a second are dropped. A four-digit year gives 20 characters, such as
    // "2024-07-01T09:00:00Z", well within the buffer.
    const int n = std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02dZ", d.year(), d.month(), d.day(), time.hour(), time.minute(), time.second());
    return QString::fromLatin1(text, n);
}

QTimeZone zoneFor(const QString &name)
{
    // No name means UTC, so a body without a timeZone is read as UTC.
    if (name.isEmpty() || name.compare(QLatin1String("UTC"), Qt::CaseInsensitive) == 0)
        return QTimeZone::utc();
    QTimeZone zone(name.toUtf8());
    if (zone.isValid())
        return zone;
    // Clients may send Windows zone names: "W. Europe Standard Time" is no IANA id, so it is
    // mapped to one here. If this fails too, the caller gets an invalid zone and has to test for
    // it.
    const QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(name.toUtf8());
    if (!iana.isEmpty())
        return QTimeZone(iana);
    return QTimeZone();
}

// Reads the clock reading and leaves the zone to the caller. The result is in the machine's local
// time, so callers take its date() and time() and combine them with the zone they know; converting
// the result directly would depend on where the simulator runs.
QDateTime parseWallClock(const QString &text)
{
    QString s = text;
    // Cutting at the dot removes the fraction and a "Z" behind it in one go:
    // "2024-07-01T09:00:00.0000000Z" becomes "2024-07-01T09:00:00". The "Z" is chopped separately
    // for texts that have no fraction.
    const int dot = s.indexOf(QLatin1Char('.'));
    if (dot >= 0)
        s.truncate(dot);
    if (s.endsWith(QLatin1Char('Z')))
        s.chop(1);
    QDateTime t = QDateTime::fromString(s, QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    if (!t.isValid())
        t = QDateTime::fromString(s, QStringLiteral("yyyy-MM-ddTHH:mm"));
    if (!t.isValid()) {
        // A date alone is accepted too and stands for the start of that day.
        const QDate d = QDate::fromString(s, Qt::ISODate);
        if (d.isValid())
            t = d.startOfDay();
    }
    return t;
}

QString graphDateTime(const QDateTime &t)
{
    // The text carries no zone mark, because the zone travels beside it in "timeZone". The seven
    // fraction digits are fixed zeros, which keeps the texts equally long and lets
    // normaliseTimes() compare them as strings.
    return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QStringLiteral(".0000000");
}

// Names the properties that hold a dateTime and timeZone pair. Other kinds get an empty list, so
// loops over it do nothing for them.
const QStringList &dateTimeTimeZoneProps(Kind kind)
{
    static const QStringList event{QStringLiteral("start"), QStringLiteral("end")};
    static const QStringList task{QStringLiteral("dueDateTime"), QStringLiteral("startDateTime"), QStringLiteral("completedDateTime"),
                                  QStringLiteral("reminderDateTime")};
    static const QStringList none;
    return kind == Kind::Event ? event : kind == Kind::Task ? task : none;
}

QString percentEncodeValue(const QString &value)
{
    // The characters listed stay readable, while "&", "+", "#" and "%" are encoded. The "+"
    // matters most: dispatch() reads a bare one as a space, so an id or filter value with a plus
    // would not survive a trip through a link.
    return QString::fromLatin1(QUrl::toPercentEncoding(value, "$,()'=:@/"));
}

/// One clause of a $filter: "<property> eq <literal>".
struct FilterClause {
    QString property;
    // A string, a boolean or a number. list() compares it with the stored value including its
    // type, so the string 'true' does not match the boolean true.
    QJsonValue value;
};

// Reads clauses from left to right and appends each as soon as it is complete, so after a failure
// `clauses` may hold the earlier ones. "isRead eq false and subject eq 'It''s'" gives two clauses,
// with the values false and "It's". `error` is written only when the result is false.
bool parseFilter(const QString &text, QList<FilterClause> *clauses, QString *error)
{
    int i = 0;
    const int n = text.size();
    auto skipSpace = [&] {
        while (i < n && text.at(i).isSpace())
            ++i;
    };
    for (;;) {
        skipSpace();
        const int start = i;
        // A slash is taken as part of the name, so a nested path is read as one property. list()
        // then refuses names the kind does not know.
        while (i < n && (text.at(i).isLetterOrNumber() || text.at(i) == QLatin1Char('/') || text.at(i) == QLatin1Char('_')))
            ++i;
        const QString property = text.mid(start, i - start);
        skipSpace();
        // An empty filter ends here as well, as does one that stops after "and": both leave the
        // property name empty.
        if (property.isEmpty() || text.mid(i, 2).compare(QLatin1String("eq"), Qt::CaseInsensitive) != 0) {
            *error = QStringLiteral("Invalid filter clause: only '<property> eq <value>' joined by 'and' is supported.");
            return false;
        }
        i += 2;
        skipSpace();
        QJsonValue value;
        if (i < n && text.at(i) == QLatin1Char('\'')) {
            QString literal;
            ++i;
            bool closed = false;
            while (i < n) {
                if (text.at(i) == QLatin1Char('\'')) {
                    // Two quotes in a row stand for one quote inside the string. This has to be
                    // tested before the closing quote, or 'It''s' would end after "It".
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('\'')) {
                        literal += QLatin1Char('\'');
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                literal += text.at(i++);
            }
            if (!closed) {
                *error = QStringLiteral("Invalid filter clause: unterminated string literal.");
                return false;
            }
            value = literal;
        } else {
            const int vs = i;
            // A literal without quotes runs to the next white space. true and false must be in
            // lower case, and everything else has to parse as a number, so null and unquoted dates
            // are refused.
            while (i < n && !text.at(i).isSpace())
                ++i;
            const QString word = text.mid(vs, i - vs);
            if (word == QLatin1String("true") || word == QLatin1String("false")) {
                value = word == QLatin1String("true");
            } else {
                bool ok = false;
                const double d = word.toDouble(&ok);
                if (!ok) {
                    *error = QStringLiteral("Invalid filter clause: unsupported literal '%1'.").arg(word);
                    return false;
                }
                value = d;
            }
        }
        clauses->append(FilterClause{property, value});
        skipSpace();
        // The only successful way out: a clause was just read and nothing but white space follows
        // it.
        if (i >= n)
            return true;
        if (text.mid(i, 3).compare(QLatin1String("and"), Qt::CaseInsensitive) != 0) {
            *error = QStringLiteral("Invalid filter clause: unexpected '%1'.").arg(text.mid(i));
            return false;
        }
        i += 3;
    }
}

bool isSystemOption(const QString &name)
{
    // Names stand here without "$" and in lower case, the form in which dispatch() asks for them.
    static const QSet<QString> known{"top", "skip", "select", "filter", "count", "orderby", "expand", "search", "deltatoken",
                                     "skiptoken", "format"};
    return known.contains(name);
}

} // namespace ApiHelpers

using namespace ApiHelpers;

// Keeps plain pointers. SimServer declares its API object after the mailbox and the delta store,
// and C++ destroys members in reverse order, so both outlive it there.
GraphApi::GraphApi(SimServer *server, Mailbox *mailbox, DeltaStore *delta)
    : m_server(server)
    , m_mailbox(mailbox)
    , m_delta(delta)
{
}

// The code error() falls back on when its caller gives a status and an empty code.
QString GraphApi::defaultCode(int status)
{
    switch (status) {
    case 400: return QStringLiteral("BadRequest");
    case 401: return QStringLiteral("InvalidAuthenticationToken");
    case 403: return QStringLiteral("ErrorAccessDenied");
    case 404: return QStringLiteral("ErrorItemNotFound");
    case 409: return QStringLiteral("ErrorConflict");
    case 410: return QStringLiteral("resyncRequired");
    case 429: return QStringLiteral("ApplicationThrottled");
    case 500: return QStringLiteral("ErrorInternalServerError");
    case 502: return QStringLiteral("BadGateway");
    case 503: return QStringLiteral("ServiceUnavailable");
    case 504: return QStringLiteral("GatewayTimeout");
    default: return QStringLiteral("UnknownError");
    }
}

HttpResponse GraphApi::error(int status, const QString &code, const QString &message)
{
    // One fresh id goes into the body and both headers, so a client can match what it logs from
    // either place.
    const QString requestId = QUuid::createUuid().toString(QUuid::WithoutBraces);
    QJsonObject inner{{QStringLiteral("date"), isoUtc(QDateTime::currentDateTimeUtc())},
                      {QStringLiteral("request-id"), requestId},
                      {QStringLiteral("client-request-id"), requestId}};
    QJsonObject err{{QStringLiteral("code"), code.isEmpty() ? defaultCode(status) : code},
                    {QStringLiteral("message"), message},
                    {QStringLiteral("innerError"), inner}};
    HttpResponse r = HttpResponse::json(status, QJsonObject{{QStringLiteral("error"), err}});
    r.setHeader("request-id", requestId.toLatin1());
    r.setHeader("client-request-id", requestId.toLatin1());
    return r;
}

HttpResponse GraphApi::dispatch(const Call &call)
{
    Request r;
    r.method = call.method.toUpper();
    r.contentType = call.contentType;
    r.body = call.body;
    r.linkBase = call.linkBase;
    r.inBatch = call.inBatch;
    r.journalSeq = call.journalSeq;

    // The target is cut at the first "?" while still encoded, so an encoded "%3F" in a path does
    // not start the query.
    QString target = call.target;
    const int q = target.indexOf(QLatin1Char('?'));
    const QString rawPath = q >= 0 ? target.left(q) : target;
    const QString rawQuery = q >= 0 ? target.mid(q + 1) : QString();
    // Splitting comes before decoding, so an id containing "%2F" stays one segment. Empty parts
    // are skipped, which makes "/me//messages/" the same as "/me/messages".
    for (const QString &part : rawPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        const QString decoded = QUrl::fromPercentEncoding(part.toUtf8());
        r.segments.append(decoded);
        // Two parallel lists: route() matches on the lower-cased one, while `segments` keeps the
        // original case that ids, links and error texts need.
        r.lower.append(decoded.toLower());
    }
    r.path = QLatin1Char('/') + r.segments.join(QLatin1Char('/'));
    for (const QString &pair : rawQuery.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
        const int eq = pair.indexOf(QLatin1Char('='));
        QString key = eq >= 0 ? pair.left(eq) : pair;
        QString value = eq >= 0 ? pair.mid(eq + 1) : QString();
        // Pluses become spaces before percent-decoding, so that "%2B" still comes out as a real
        // plus. Names are trimmed and lower-cased, values are left as they are.
        key = QUrl::fromPercentEncoding(key.replace(QLatin1Char('+'), QLatin1Char(' ')).toUtf8()).trimmed().toLower();
        value = QUrl::fromPercentEncoding(value.replace(QLatin1Char('+'), QLatin1Char(' ')).toUtf8());
        // System options may come without their "$": "top=5" is stored as "$top". Other names
        // without "$" are kept as sent, and list() carries them along in its next link.
        if (!key.startsWith(QLatin1Char('$')) && isSystemOption(key))
            key.prepend(QLatin1Char('$'));
        if (key.startsWith(QLatin1Char('$')) && !isSystemOption(key.mid(1)))
            return error(400, QStringLiteral("BadRequest"), QStringLiteral("The query parameter '%1' is not supported.").arg(key));
        // Tested after the names are normalised, so "top=5&$top=6" counts as the same option given
        // twice.
        if (r.query.contains(key))
            return error(400, QStringLiteral("BadRequest"), QStringLiteral("Query option '%1' was specified more than once, but it must be specified at most once.").arg(key));
        r.query.insert(key, value);
    }
    for (const QByteArray &header : call.prefer) {
        // Preferences may be spread over several headers or joined by commas in one. If one is
        // repeated, the last value wins, and unknown ones are ignored.
        for (const QByteArray &item : header.split(',')) {
            const int eq = item.indexOf('=');
            const QByteArray name = (eq >= 0 ? item.left(eq) : item).trimmed().toLower();
            QByteArray value = eq >= 0 ? item.mid(eq + 1).trimmed() : QByteArray();
            if (value.size() >= 2 && value.startsWith('"') && value.endsWith('"'))
                value = value.mid(1, value.size() - 2);
            // Any idtype other than ImmutableId selects the REST form. A page size that is
            // negative or not a number becomes 0, which the handlers read as "no preference". The
            // time zone is stored unchecked; renderFields() ignores one it cannot resolve.
            if (name == "idtype")
                r.idForm = value.compare("ImmutableId", Qt::CaseInsensitive) == 0 ? IdForm::Immutable : IdForm::Rest;
            else if (name == "odata.maxpagesize")
                r.maxPageSize = qMax(0, value.toInt());
            else if (name == "outlook.timezone")
                r.timeZone = QString::fromUtf8(value);
        }
    }
    return route(r);
}

// Paths are matched below the service root, so the first segment is "me" or "$batch". More
// specific checks come first, and what no branch takes ends as a bad segment.
HttpResponse GraphApi::route(Request &r)
{
    const QStringList &s = r.lower;
    if (s.isEmpty())
        return badSegment(QString());
    if (s.size() == 1 && s[0] == QLatin1String("$batch")) {
        // Refusing a batch inside a batch keeps the nesting at one level.
        if (r.inBatch)
            return error(400, QStringLiteral("BadRequest"), QStringLiteral("A batch request cannot contain another batch request."));
        if (r.method != "POST")
            return methodNotAllowed(r.method);
        return batch(r);
    }
    if (s[0] != QLatin1String("me"))
        return badSegment(r.segments[0]);
    if (s.size() == 1) {
        if (r.method != "GET")
            return methodNotAllowed(r.method);
        return HttpResponse::json(200, QJsonObject{{QStringLiteral("@odata.context"), r.linkBase + QStringLiteral("/$metadata#users/$entity")},
                                                   {kId, QStringLiteral("5f1c7b0e-2f64-4e6b-9b1f-3e0c6b5a9d21")},
                                                   {QStringLiteral("displayName"), QStringLiteral("Sim User")},
                                                   {QStringLiteral("mail"), QStringLiteral("sim.user@graphsim.test")},
                                                   {QStringLiteral("userPrincipalName"), QStringLiteral("sim.user@graphsim.test")}});
    }
    const QString &area = s[1];
    if (area == QLatin1String("mailfolders"))
        return folders(r);
    if (area == QLatin1String("messages"))
        return messages(r);
    if (area == QLatin1String("calendars") || area == QLatin1String("calendar"))
        return calendars(r);
    // Events without a calendar in the path belong to the default calendar. The rest of the path
    // is handed over without "events".
    if (area == QLatin1String("events"))
        return events(r, m_mailbox->defaultCalendarKey(), s.mid(2));
    // The area name stays in the list handed over, since it tells the two kinds of path apart.
    if (area == QLatin1String("contacts") || area == QLatin1String("contactfolders"))
        return contacts(r, s.mid(1));
    if (area == QLatin1String("todo"))
        return todo(r);
    // The length is part of the test, so a longer path below this action is refused as a bad
    // segment.
    if (area == QLatin1String("translateexchangeids") && s.size() == 2) {
        if (r.method != "POST")
            return methodNotAllowed(r.method);
        return translateIds(r);
    }
    return badSegment(r.segments[1]);
}

// ---------------------------------------------------------------- helpers

const Entity *GraphApi::lookup(const QString &id, Kind kind, HttpResponse *failure) const
{
    // Three outcomes: an id that cannot be read is a 400, a readable one without an object is a
    // 404, and so is one whose object is of another kind, such as an event id under messages.
    // `failure` is written only when null is returned.
    bool malformed = false;
    const quint64 key = m_mailbox->keyForId(id, &malformed);
    if (malformed) {
        *failure = error(400, QStringLiteral("ErrorInvalidIdMalformed"), QStringLiteral("Id is malformed."));
        return nullptr;
    }
    const Entity *e = m_mailbox->entity(key);
    if (!e || e->kind != kind) {
        *failure = notFound();
        return nullptr;
    }
    return e;
}

// On success `select` holds the properties in the order asked for, in the spelling of
// knownProperties() and without duplicates: "SUBJECT, subject,isRead" gives subject and isRead.
// The spelling matters because renderFields() compares names exactly. An empty list stands for
// "all properties".
std::optional<HttpResponse> GraphApi::parseSelect(const Request &r, Kind kind, QStringList *select) const
{
    select->clear();
    const QString text = r.query.value(QStringLiteral("$select"));
    if (text.trimmed().isEmpty())
        return std::nullopt;
    const QStringList known = Mailbox::knownProperties(kind);
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString name = part.trimmed();
        auto it = std::find_if(known.begin(), known.end(), [&](const QString &k) { return k.compare(name, Qt::CaseInsensitive) == 0; });
        if (it == known.end()) {
            return error(400, QStringLiteral("RequestBroker--ParseUri"),
                         QStringLiteral("Could not find a property named '%1' on type 'microsoft.graph.%2'.").arg(name, Mailbox::kindName(kind)));
        }
        if (!select->contains(*it))
            select->append(*it);
    }
    return std::nullopt;
}

// A missing $top and an explicit "$top=0" both give 0. A caller that treats them differently has
// to look into r.query, as list() does.
std::optional<HttpResponse> GraphApi::parseTop(const Request &r, int *top) const
{
    *top = 0;
    if (!r.query.contains(QStringLiteral("$top")))
        return std::nullopt;
    bool ok = false;
    const int value = r.query.value(QStringLiteral("$top")).toInt(&ok);
    if (!ok || value < 0)
        return error(400, QStringLiteral("BadRequest"), QStringLiteral("Invalid value '%1' for query option '$top'.").arg(r.query.value(QStringLiteral("$top"))));
    *top = value;
    return std::nullopt;
}

std::optional<HttpResponse> GraphApi::jsonBody(const Request &r, QJsonObject *body) const
{
    // Parameters are cut off first, so "application/json; charset=utf-8" passes. The type is
    // checked before the body is parsed, so a wrong type gives 415 even if the text is valid JSON.
    const QByteArray type = r.contentType.split(';').first().trimmed().toLower();
    if (type != "application/json") {
        return error(415, QStringLiteral("UnsupportedMediaType"),
                     QStringLiteral("A supported MIME type could not be found that matches the content type of the response, or the "
                                    "request body's Content-Type '%1' is not application/json.").arg(QString::fromLatin1(r.contentType)));
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(r.body, &parseError);
    // An array or an empty body is refused as well, so callers can count on an object.
    if (parseError.error != QJsonParseError::NoError || !doc.isObject()) {
        return error(400, QStringLiteral("BadRequest"),
                     QStringLiteral("Unable to read JSON request payload. Please ensure Content-Type header is set and payload is of valid JSON format."));
    }
    *body = doc.object();
    return std::nullopt;
}

// Rewrites the times in `body` to UTC, the form in which they are stored: 09:00 in Europe/Berlin
// on a July day becomes 07:00 UTC. If a later property fails, earlier ones are already rewritten,
// so the caller must drop the object, as create() and patch() do.
std::optional<HttpResponse> GraphApi::normaliseTimes(Kind kind, QJsonObject *body) const
{
    for (const QString &name : dateTimeTimeZoneProps(kind)) {
        // Null is left alone so that it can clear a time such as a due date.
        if (!body->contains(name) || body->value(name).isNull())
            continue;
        // A value that is no object turns into an empty one here, has no readable dateTime and so
        // fails below.
        const QJsonObject value = body->value(name).toObject();
        const QDateTime wall = parseWallClock(value.value(QStringLiteral("dateTime")).toString());
        if (!wall.isValid()) {
            return error(400, QStringLiteral("BadRequest"),
                         QStringLiteral("Cannot convert the literal '%1' to the expected type 'Edm.DateTimeOffset'.")
                             .arg(value.value(QStringLiteral("dateTime")).toString()));
        }
        const QString zoneName = value.value(QStringLiteral("timeZone")).toString();
        const QTimeZone zone = zoneFor(zoneName);
        if (!zone.isValid())
            return error(400, QStringLiteral("TimeZoneNotSupportedException"), QStringLiteral("A valid TimeZone value must be specified. The following TimeZone value is not supported: '%1'.").arg(zoneName));
        // The same clock reading is placed in the client's zone first and then converted. Calling
        // toUTC() on `wall` would use the machine's zone instead.
        const QDateTime utc = QDateTime(wall.date(), wall.time(), zone).toUTC();
        body->insert(name, QJsonObject{{QStringLiteral("dateTime"), graphDateTime(utc)}, {QStringLiteral("timeZone"), QStringLiteral("UTC")}});
    }
    // The order is checked only if the body holds both times. Both are UTC texts of one fixed
    // format by now, so comparing strings compares times, and an event of zero length passes.
    if (kind == Kind::Event && body->contains(QStringLiteral("start")) && body->contains(QStringLiteral("end"))) {
        const QString start = body->value(QStringLiteral("start")).toObject().value(QStringLiteral("dateTime")).toString();
        const QString end = body->value(QStringLiteral("end")).toObject().value(QStringLiteral("dateTime")).toString();
        if (!start.isEmpty() && !end.isEmpty() && end < start)
            return error(400, QStringLiteral("ErrorInvalidRequest"), QStringLiteral("The end time of the event must not be before its start time."));
    }
    return std::nullopt;
}

QString GraphApi::dateTimeOut(const QJsonObject &value, const Request &r) const
{
    Q_UNUSED(r)
    return value.value(QStringLiteral("dateTime")).toString();
}

QJsonObject GraphApi::render(const Request &r, const Entity &e, const QStringList &select, bool withType) const
{
    return renderFields(r, e, select, withType, false).toObject();
}

// Collects an object's members for output. The etag and the id are included whatever `select`
// says. With `raw` set, stored properties are taken from their JSON text and need no conversion,
// which suits the pages written by list() and delta(); without it they are added as values, as
// render() needs.
JsonFields GraphApi::renderFields(const Request &r, const Entity &e, const QStringList &select, bool withType, bool raw) const
{
    const bool all = select.isEmpty();
    JsonFields out;
    out.reserve(all ? e.props.size() + 10 : select.size() + 3);
    // Computed members first; a stored property of the same name gives way to them.
    if (withType)
        out.append(QStringLiteral("@odata.type"), typeNameOf(e.kind));
    // Texts that follow the version are computed once per version, when first asked for.
    if (e.texts.version != e.version)
        e.texts = Entity::Texts{e.version, {}, {}, {}, {}};
    // An empty text means "not computed yet". The cache sits in the entity and is filled although
    // `e` is const, so rendering does write to the object; a new version empties it just above.
    auto cached = [](QString &text, auto make) -> const QString & {
        if (text.isEmpty())
            text = make();
        return text;
    };
    out.append(QStringLiteral("@odata.etag"), cached(e.texts.etag, [&] { return etagOf(e); }));
    // The id depends on the form the client prefers, so it is not among the texts cached with the
    // version.
    out.append(kId, m_mailbox->idOf(e, r.idForm));
    auto sameName = [](const QString &a, const auto &b) { return a.size() == b.size() && a == b; };
    auto sameMemberName = [](const QString &a, QLatin1String b) {
        if (a.size() != b.size())
            return false;
        // Compares without building a QString for each stored name. The cast to uchar keeps bytes
        // above 127 from turning negative.
        const QChar *p = a.constData();
        for (qsizetype i = 0; i < b.size(); ++i) {
            if (p[i].unicode() != uchar(b.data()[i]))
                return false;
        }
        return true;
    };
    auto wants = [&](const QString &name) {
        return all || std::any_of(select.begin(), select.end(), [&](const QString &s) { return sameName(s, name); });
    };
    const bool todo = e.kind == Kind::TodoList || e.kind == Kind::Task;
    // As a result messages, events, contacts and calendars have a change key, while created and
    // modified times go to messages, events, contacts and tasks.
    if (e.kind != Kind::MailFolder && e.kind != Kind::TodoList && e.kind != Kind::ContactFolder) {
        if (!todo && wants(QStringLiteral("changeKey")))
            out.append(QStringLiteral("changeKey"), cached(e.texts.changeKey, [&] { return changeKeyOf(e); }));
        if (e.kind != Kind::Calendar) {
            if (wants(QStringLiteral("createdDateTime")))
                out.append(QStringLiteral("createdDateTime"), cached(e.texts.created, [&] { return isoUtc(e.created); }));
            if (wants(QStringLiteral("lastModifiedDateTime")))
                out.append(QStringLiteral("lastModifiedDateTime"), cached(e.texts.modified, [&] { return isoUtc(e.modified); }));
        }
    }
    if ((e.kind == Kind::Message || e.kind == Kind::MailFolder || e.kind == Kind::Contact) && wants(QStringLiteral("parentFolderId"))) {
        // If the parent has no entity, the member is still written, with an empty string.
        const Entity *parent = m_mailbox->entity(e.parent);
        out.append(QStringLiteral("parentFolderId"), parent ? m_mailbox->idOf(*parent, r.idForm) : QString());
    }
    // The counts are worked out at each rendering and so cannot fall behind the folder's contents.
    // The unread count looks at every message in the folder, which makes it the costly one; a
    // message without isRead counts as unread.
    if (e.kind == Kind::MailFolder) {
        if (wants(QStringLiteral("childFolderCount")))
            out.append(QStringLiteral("childFolderCount"), m_mailbox->childCount(e.key, Kind::MailFolder));
        if (wants(QStringLiteral("totalItemCount")))
            out.append(QStringLiteral("totalItemCount"), m_mailbox->childCount(e.key, Kind::Message));
        if (wants(QStringLiteral("unreadItemCount"))) {
            int unread = 0;
            for (quint64 key : m_mailbox->children(e.key, Kind::Message)) {
                const Entity *m = m_mailbox->entity(key);
                if (m && !m->props.value(QStringLiteral("isRead")).toBool())
                    ++unread;
            }
            out.append(QStringLiteral("unreadItemCount"), unread);
        }
    }
    // The link uses the REST id even if the client prefers immutable ones. A second arg() after
    // this one would be a mistake to add: it could take the "%2B" of an encoded id for a place
    // marker.
    if (e.kind == Kind::Message && wants(QStringLiteral("webLink")))
        out.append(QStringLiteral("webLink"), QStringLiteral("https://outlook.office365.com/owa/?ItemID=%1&exvsurl=1&viewmodel=ReadMessageItem")
                                                  .arg(percentEncodeValue(m_mailbox->idOf(e, IdForm::Rest))));
    if (e.kind == Kind::Event && wants(QStringLiteral("webLink")))
        out.append(QStringLiteral("webLink"), QStringLiteral("https://outlook.office365.com/owa/?itemid=%1&exvsurl=1&path=/calendar/item")
                                                  .arg(percentEncodeValue(m_mailbox->idOf(e, IdForm::Rest))));
    if (e.kind == Kind::Event && !r.timeZone.isEmpty()) {
        // Event times are stored in UTC and answered in the zone the client prefers.
        const QTimeZone zone = zoneFor(r.timeZone);
        // For UTC or an unknown zone nothing is added here, and the stored UTC value is written
        // further down.
        if (zone.isValid() && zone != QTimeZone::utc()) {
            for (const QString &name : dateTimeTimeZoneProps(Kind::Event)) {
                const QJsonValue stored = e.props.value(name);
                if (!wants(name) || !stored.isObject())
                    continue;
                const QDateTime wall = parseWallClock(stored.toObject().value(QStringLiteral("dateTime")).toString());
                if (!wall.isValid())
                    continue;
                // 07:00 UTC in July becomes 09:00 for "W. Europe Standard Time". The answer
                // repeats the zone name just as the client wrote it.
                const QDateTime local = QDateTime(wall.date(), wall.time(), QTimeZone::utc()).toTimeZone(zone);
                out.append(name, QJsonObject{{QStringLiteral("dateTime"), graphDateTime(local)}, {QStringLiteral("timeZone"), r.timeZone}});
            }
        }
    }
    // Taken before the first stored member is added: takeMember() uses it as the bound when it
    // looks for a computed member of the same name.
    const qsizetype computed = out.size();
    // Stored properties: from their JSON text when writing bytes, else as values.
    const char *json = e.propsJson.constData();
    // `start` is the place of the name's opening quote in the JSON text, hence the + 1. The result
    // is a view into propsJson and not a copy.
    auto member = [&](const Entity::Member &m) { return QLatin1String(json + m.start + 1, qsizetype(m.nameLength)); };
    auto takeMember = [&](const Entity::Member &m) {
        const QLatin1String name = member(m);
        if (out.contains(name, computed))
            return;
        if (raw)
            out.appendRaw(json + m.start, qsizetype(m.length));
        else
            out.append(QString(name), e.props.value(name));
    };
    if (all) {
        for (const Entity::Member &m : e.members)
            takeMember(m);
    } else {
        // One pass over the members finds each selected one; the members are
        // then taken in the order of the selection. A member whose name has a
        // length no selected name has is passed over without reading its text.
        const qsizetype wanted = select.size();
        // Slot i belongs to select[i], which keeps the order of the selection whatever the order
        // of the stored members. Up to 32 selected names need no heap memory.
        QVarLengthArray<const Entity::Member *, 32> taken(wanted, nullptr);
        // One bit per name length: "subject" and "isRead" set bits 7 and 6, so a member called
        // "body", with length 4, is skipped at once. Lengths of 63 and more share the top bit, so
        // a set bit only means that the names must be compared.
        quint64 lengths = 0;
        for (const QString &name : select)
            lengths |= quint64(1) << qMin(name.size(), qsizetype(63));
        qsizetype found = 0;
        for (const Entity::Member &m : e.members) {
            if (!(lengths & (quint64(1) << qMin(qsizetype(m.nameLength), qsizetype(63)))))
                continue;
            const QLatin1String name = member(m);
            for (qsizetype i = 0; i < wanted; ++i) {
                if (!taken[i] && sameMemberName(select[i], name)) {
                    taken[i] = &m;
                    ++found;
                    break;
                }
            }
            // Once all selected names are found, the remaining members need no look.
            if (found == wanted)
                break;
        }
        for (const Entity::Member *m : taken) {
            if (m)
                takeMember(*m);
        }
    }
    // Messages without a stored value still answer this property, as false.
    if (e.kind == Kind::Message && wants(QStringLiteral("hasAttachments")) && !e.props.contains(QStringLiteral("hasAttachments")))
        out.append(QStringLiteral("hasAttachments"), false);
    return out;
}

HttpResponse GraphApi::getOne(const Request &r, const Entity &e)
{
    if (r.method != "GET")
        return methodNotAllowed(r.method);
    QStringList select;
    if (auto failure = parseSelect(r, e.kind, &select))
        return *failure;
    // An empty selection renders everything. The context is added afterwards because it belongs to
    // the answer and not to the object.
    QJsonObject out = render(r, e, select, false);
    out.insert(QStringLiteral("@odata.context"), contextUrl(r.linkBase, e.kind, true));
    return HttpResponse::json(200, out);
}

// Works in a fixed order: check all options, filter, sort, cut the page, write it. The link to the
// next page must come after filtering and sorting, since its $skip counts matching objects in
// their final order.
HttpResponse GraphApi::list(const Request &r, const QList<quint64> &keysIn, Kind kind)
{
    QStringList select;
    if (auto failure = parseSelect(r, kind, &select))
        return *failure;
    int top = 0;
    if (auto failure = parseTop(r, &top))
        return *failure;
    bool ok = true;
    // `ok` starts as true, so a missing $skip passes the test below as 0.
    const int skip = r.query.contains(QStringLiteral("$skip")) ? r.query.value(QStringLiteral("$skip")).toInt(&ok) : 0;
    if (!ok || skip < 0)
        return error(400, QStringLiteral("BadRequest"), QStringLiteral("Invalid value for query option '$skip'."));
    QList<FilterClause> clauses;
    if (r.query.contains(QStringLiteral("$filter"))) {
        QString why;
        if (!parseFilter(r.query.value(QStringLiteral("$filter")), &clauses, &why))
            return error(400, QStringLiteral("BadRequest"), why);
        for (const FilterClause &c : clauses) {
            // The name must match in case here, unlike in $select, because the comparison below
            // uses it directly as the key of the stored property.
            if (!Mailbox::knownProperties(kind).contains(c.property))
                return error(400, QStringLiteral("BadRequest"), QStringLiteral("Could not find a property named '%1' on type 'microsoft.graph.%2'.")
                                                                    .arg(c.property, Mailbox::kindName(kind)));
        }
    }
    QList<const Entity *> matched;
    for (quint64 key : keysIn) {
        const Entity *e = m_mailbox->entity(key);
        if (!e)
            continue;
        bool keep = true;
        for (const FilterClause &c : clauses) {
            // The id is no stored property, so it is computed in the form the client asked for. A
            // property the object lacks is undefined and equals no literal, so such an object is
            // left out.
            const QJsonValue v = c.property == kId ? QJsonValue(m_mailbox->idOf(*e, r.idForm)) : e->props.value(c.property);
            if (v != c.value) {
                keep = false;
                break;
            }
        }
        if (keep)
            matched.append(e);
    }
    // The dates are compared as text, which follows time as long as they share one ISO format.
    // Messages with equal dates keep their mailbox order, so pages do not shuffle between
    // requests.
    if (kind == Kind::Message) {
        // Newest first, as the service lists mail.
        std::stable_sort(matched.begin(), matched.end(), [](const Entity *a, const Entity *b) {
            return a->props.value(QStringLiteral("receivedDateTime")).toString() > b->props.value(QStringLiteral("receivedDateTime")).toString();
        });
    }
    // $top wins over the preferred size, and that over the default. An explicit "$top=0" gives an
    // empty page, and no next link, as it would never advance.
    int pageSize = top > 0 ? top : (r.maxPageSize > 0 ? r.maxPageSize : defaultPageSize);
    if (top == 0 && r.query.contains(QStringLiteral("$top")))
        pageSize = 0;
    pageSize = qMin(pageSize, 1000);
    // With 25 matches, $skip=20 and a page size of 10, the page ends at 25. A $skip beyond the
    // matches puts `end` before `skip`, and the loop below writes nothing.
    const int end = qMin<int>(matched.size(), skip + pageSize);
    JsonFields out;
    out.append(QStringLiteral("@odata.context"), contextUrl(r.linkBase, kind, false));
    if (r.query.value(QStringLiteral("$count")).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        out.append(QStringLiteral("@odata.count"), matched.size());
    // The link repeats the client's options and replaces $skip, so $top acts as the page size and
    // not as a limit on the total: 25 matches with $top=10 are answered from $skip 0, 10 and 20.
    if (end < matched.size() && pageSize > 0) {
        QStringList parts;
        for (auto it = r.query.begin(); it != r.query.end(); ++it) {
            if (it.key() == QLatin1String("$skip"))
                continue;
            parts.append(it.key() + QLatin1Char('=') + percentEncodeValue(it.value()));
        }
        // A default page size is written into the link, so the following pages keep it even if the
        // default changes meanwhile. A size from the Prefer header is not, so the client has to
        // send that header again.
        if (!r.query.contains(QStringLiteral("$top")) && r.maxPageSize == 0)
            parts.append(QStringLiteral("$top=%1").arg(pageSize));
        parts.append(QStringLiteral("$skip=%1").arg(end));
        QString path;
        for (const QString &segment : r.segments)
            path += QLatin1Char('/') + percentEncodeValue(segment);
        out.append(QStringLiteral("@odata.nextLink"), r.linkBase + path + QLatin1Char('?') + parts.join(QLatin1Char('&')));
    }
    // The members before "value" are written as they are; the objects of the
    // page follow straight as bytes (see delta()).
    QByteArray body;
    // About 1 KiB per object is set aside to avoid repeated growth. `end` can be smaller than
    // `skip`, hence the lower bound of 0.
    body.reserve(qsizetype(qMax(0, end - skip)) * 1024 + 512);
    out.write(body);
    // Takes off the closing brace so that "value" can be added to the same object. It is put back
    // after the last item.
    body.chop(1);
    body += ",\"value\":[";
    for (int i = skip; i < end; ++i) {
        if (i > skip)
            body += ',';
        renderFields(r, *matched[i], select, false, true).write(body);
    }
    body += "]}";
    HttpResponse answer = HttpResponse::raw(200, body, jsonContentType());
    // The page size a client asked for is confirmed when it decided the page ($top wins over it).
    if (r.maxPageSize > 0 && !r.query.contains(QStringLiteral("$top")))
        answer.setHeader("Preference-Applied", "odata.maxpagesize=" + QByteArray::number(pageSize));
    return answer;
}

// A request enters in one of three ways: with a skip token it continues a round, with a delta
// token it starts a round of changes since then, and with neither it starts a full round. From
// there on all three share the code that cuts and writes a page.
HttpResponse GraphApi::delta(const Request &r, quint64 collection, Kind kind)
{
    if (r.method != "GET")
        return methodNotAllowed(r.method);
    QString path;
    // Encoded again because the segments were decoded by dispatch(). The path is kept in the
    // query, so links on later pages are built from the one used at the start.
    for (const QString &segment : r.segments)
        path += QLatin1Char('/') + percentEncodeValue(segment);

    auto refuse = [](ExpiryMode mode) {
        switch (mode) {
        case ExpiryMode::Gone:
            return error(410, QStringLiteral("resyncRequired"),
                         QStringLiteral("Resync required. Replace any local cached copies with the results of a new full delta query."));
        case ExpiryMode::SyncStateNotFound:
            return error(400, QStringLiteral("syncStateNotFound"), QStringLiteral("The sync state was not found, it may have expired."));
        case ExpiryMode::InvalidSyncStateData:
            // This mode leaves the switch and gets the answer below it, the same one an unknown
            // token gets.
            break;
        }
        return error(400, QStringLiteral("ErrorInvalidSyncStateData"), QStringLiteral("The SyncStateData is not valid."));
    };
    auto unknownToken = [] {
        return error(400, QStringLiteral("ErrorInvalidSyncStateData"), QStringLiteral("The SyncStateData is not valid."));
    };

    std::shared_ptr<DeltaRound> round;
    size_t from = 0;
    if (r.query.contains(QStringLiteral("$skiptoken"))) {
        const DeltaStore::Position pos = m_delta->position(r.query.value(QStringLiteral("$skiptoken")));
        // An unknown token yields a position without a round. A token is also bound to its
        // collection and kind, so one issued for one folder is refused in another.
        if (!pos.round || pos.round->query.collection != collection || pos.round->query.kind != kind)
            return unknownToken();
        if (pos.round->expired)
            return refuse(*pos.round->expired);
        round = pos.round;
        from = pos.from;
        // Runs before the page is cut, so objects changed since the last page are reported again
        // in this round, and the final delta token may cover those changes.
        m_delta->catchUp(*round, from);
    } else if (r.query.contains(QStringLiteral("$deltatoken"))) {
        const DeltaStore::Watermark *mark = m_delta->watermark(r.query.value(QStringLiteral("$deltatoken")));
        if (!mark || mark->query.collection != collection || mark->query.kind != kind)
            return unknownToken();
        if (mark->expired)
            return refuse(*mark->expired);
        // Selection, page size and path come from the query kept with the token; such options in
        // this request's URL are not read. `mark` is not used after this, as issuing a token below
        // may move what it points to.
        round = m_delta->start(mark->query, mark->until, repeatChanges);
    } else {
        DeltaQuery query;
        query.collection = collection;
        query.kind = kind;
        if (auto failure = parseSelect(r, kind, &query.select))
            return *failure;
        if (auto failure = parseTop(r, &query.top))
            return *failure;
        if (r.query.contains(QStringLiteral("$filter")) || r.query.contains(QStringLiteral("$orderby")) || r.query.contains(QStringLiteral("$skip")))
            return error(400, QStringLiteral("BadRequest"), QStringLiteral("Query options $filter, $orderby and $skip are not supported with delta."));
        query.path = path;
        round = m_delta->start(query, std::nullopt, repeatChanges);
    }

    // Unlike in list(), the preferred size wins over $top here: "$top=50" with
    // odata.maxpagesize=20 gives pages of 20. The lower bound of 1 makes sure each page moves the
    // round forward.
    int pageSize = r.maxPageSize > 0 ? r.maxPageSize : (round->query.top > 0 ? round->query.top : defaultPageSize);
    pageSize = qBound(1, pageSize, 1000);
    const QString typeName = QStringLiteral("#microsoft.graph.") + Mailbox::kindName(kind);
    const QStringList &select = round->query.select;
    const size_t end = std::min(round->entries.size(), from + size_t(pageSize));
    // Pages are written straight to bytes: a full delta of a large folder is
    // many megabytes of JSON, and the simulator must not be what a benchmark measures.
    QByteArray body;
    body.reserve(qsizetype(end - from) * 1024 + 512);
    body += "{\"@odata.context\":";
    JsonWriter::appendString(body, r.linkBase + QStringLiteral("/$metadata#Collection(") + Mailbox::kindName(kind) + QLatin1Char(')'));
    const QString link = r.linkBase + round->query.path;
    // A round of 25 entries in pages of 10 gives next links that start at 10 and 20, then a delta
    // link. An empty round goes straight to the delta link.
    if (end < round->entries.size()) {
        body += ",\"@odata.nextLink\":";
        JsonWriter::appendString(body, link + QStringLiteral("?$skiptoken=") + m_delta->issueSkipToken(round, end));
    } else {
        body += ",\"@odata.deltaLink\":";
        // `until` is the log position the round covers, raised by catchUp() if needed, so the next
        // round reports what changed after it.
        JsonWriter::appendString(body, link + QStringLiteral("?$deltatoken=") + m_delta->issueDeltaToken(round->query, round->until));
    }
    body += ",\"value\":[";
    for (size_t i = from; i < end; ++i) {
        if (i > from)
            body += ',';
        if (i + 1 < end)
            prefetchStoredText(m_mailbox->entity(round->entries[i + 1].key));
        const DeltaEntry &entry = round->entries[i];
        // The object is read now and not when the round was built. If it has been deleted or has
        // left the collection since then, it is reported as removed although its entry says
        // otherwise.
        const Entity *e = entry.removed ? nullptr : m_mailbox->entity(entry.key);
        if (!e || !m_mailbox->inCollection(entry.key, collection)) {
            JsonFields tombstone;
            tombstone.append(QStringLiteral("@odata.type"), typeName);
            // The object may be gone from the mailbox, so its id is worked out from the key alone.
            tombstone.append(kId, m_mailbox->removedId(entry.key, r.idForm));
            tombstone.append(QStringLiteral("@removed"), QJsonObject{{QStringLiteral("reason"), QStringLiteral("deleted")}});
            tombstone.write(body);
            continue;
        }
        // Full rounds and new messages are written in full, since the client has nothing yet to
        // apply a notice to.
        if (changeNotices && kind == Kind::Message && round->incremental && !entry.created) {
            QStringList fields;
            for (const QString &f : entry.fields) {
                if (select.isEmpty() || select.contains(f))
                    fields.append(f);
            }
            // An empty list would mean "all properties" to renderFields() and turn the notice into
            // a full message. This happens when none of the changed fields was selected.
            if (fields.isEmpty())
                fields.append(QStringLiteral("changeKey"));
            renderFields(r, *e, fields, true, true).write(body);
            continue;
        }
        renderFields(r, *e, select, true, true).write(body);
    }
    body += "]}";
    HttpResponse answer = HttpResponse::raw(200, body, jsonContentType());
    // Confirms the size after the limits are applied: a wish for 5000 is answered with 1000.
    if (r.maxPageSize > 0)
        answer.setHeader("Preference-Applied", "odata.maxpagesize=" + QByteArray::number(pageSize));
    return answer;
}

// Checks the body, keeps its writable properties, brings times into UTC, applies the rules of the
// kind and only then creates the object. A request refused on the way leaves the mailbox
// untouched.
HttpResponse GraphApi::create(const Request &r, Kind kind, quint64 parent)
{
    QJsonObject body;
    if (auto failure = jsonBody(r, &body))
        return *failure;
    const QString problem = SchemaCheck::validate(Mailbox::kindName(kind), body);
    if (!problem.isEmpty())
        return error(400, QStringLiteral("RequestBodyRead"), problem);
    const QStringList writable = Mailbox::writableProperties(kind);
    QJsonObject props;
    for (auto it = body.begin(); it != body.end(); ++it) {
        // Known but read-only properties are dropped without an error.
        if (writable.contains(it.key()))
            props.insert(it.key(), it.value());
    }
    if (kind == Kind::Event) {
        // The zones the times were given in, before they are kept in UTC.
        for (const auto &[time, original] : {std::pair{"start", "originalStartTimeZone"}, std::pair{"end", "originalEndTimeZone"}}) {
            // Must run before normaliseTimes(), which replaces the zone with "UTC". A zone the
            // client states in the original property itself is kept.
            const QString zone = props.value(QLatin1String(time)).toObject().value(QStringLiteral("timeZone")).toString();
            if (!zone.isEmpty() && !props.contains(QLatin1String(original)))
                props.insert(QLatin1String(original), zone);
        }
    }
    if (auto failure = normaliseTimes(kind, &props))
        return *failure;
    switch (kind) {
    case Kind::MailFolder: {
        // The trimmed name serves the checks only; the folder gets the name as it was sent.
        const QString name = props.value(QStringLiteral("displayName")).toString().trimmed();
        if (name.isEmpty())
            return error(400, QStringLiteral("ErrorInvalidRequest"), QStringLiteral("The folder name must not be empty."));
        // Names must be unique among the folders of one parent, whatever their case: "Reports"
        // collides with "reports".
        for (quint64 sibling : m_mailbox->children(parent, Kind::MailFolder)) {
            const Entity *s = m_mailbox->entity(sibling);
            if (s && s->props.value(QStringLiteral("displayName")).toString().compare(name, Qt::CaseInsensitive) == 0)
                return error(409, QStringLiteral("ErrorFolderExists"), QStringLiteral("A folder with the specified name already exists."));
        }
        break;
    }
    case Kind::Calendar:
        if (props.value(QStringLiteral("name")).toString().trimmed().isEmpty())
            return error(400, QStringLiteral("ErrorInvalidRequest"), QStringLiteral("The calendar name must not be empty."));
        break;
    case Kind::TodoList:
        if (props.value(QStringLiteral("displayName")).toString().trimmed().isEmpty())
            return error(400, QStringLiteral("invalidRequest"), QStringLiteral("The list name must not be empty."));
        break;
    case Kind::Task:
        // A finished task needs a completion time. It is added after normaliseTimes() and
        // therefore written directly in the stored UTC form.
        if (props.value(QStringLiteral("status")).toString() == QLatin1String("completed") && !props.contains(QStringLiteral("completedDateTime")))
            props.insert(QStringLiteral("completedDateTime"), QJsonObject{{QStringLiteral("dateTime"), graphDateTime(QDateTime::currentDateTimeUtc())},
                                                                           {QStringLiteral("timeZone"), QStringLiteral("UTC")}});
        break;
    case Kind::Message:
        // Replaces whatever the client sent. As a draft, the message can later have all its
        // writable properties changed by patch().
        props.insert(QStringLiteral("isDraft"), true);
        break;
    default:
        break;
    }
    if (kind == Kind::Event) {
        const Entity *calendar = m_mailbox->entity(parent);
        // A calendar without a canEdit property counts as editable.
        if (calendar && !calendar->props.value(QStringLiteral("canEdit")).toBool(true))
            return error(403, QStringLiteral("ErrorAccessDenied"), QStringLiteral("Access is denied. Check credentials and try again."));
    }
    const quint64 key = m_mailbox->create(kind, parent, props);
    // Rendered from the mailbox and not from `props`, so the answer includes what the mailbox
    // added.
    QJsonObject out = render(r, *m_mailbox->entity(key), {}, false);
    out.insert(QStringLiteral("@odata.context"), contextUrl(r.linkBase, kind, true));
    return HttpResponse::json(201, out);
}

// Follows the same steps as create() but looks only at the properties sent; those left out keep
// their stored values.
HttpResponse GraphApi::patch(const Request &r, const Entity &e)
{
    QJsonObject body;
    if (auto failure = jsonBody(r, &body))
        return *failure;
    const QString problem = SchemaCheck::validate(Mailbox::kindName(e.kind), body);
    if (!problem.isEmpty())
        return error(400, QStringLiteral("RequestBodyRead"), problem);
    const QStringList writable = Mailbox::writableProperties(e.kind);
    QJsonObject changes;
    for (auto it = body.begin(); it != body.end(); ++it) {
        if (writable.contains(it.key()))
            changes.insert(it.key(), it.value());
    }
    // A message that is no draft accepts only the listed changes. One other writable property
    // refuses the whole request, so nothing is applied in part.
    if (e.kind == Kind::Message && !e.props.value(QStringLiteral("isDraft")).toBool()) {
        static const QStringList anyMessage{"isRead", "flag", "categories", "importance", "inferenceClassification",
                                            "isDeliveryReceiptRequested", "isReadReceiptRequested"};
        for (auto it = changes.begin(); it != changes.end(); ++it) {
            if (!anyMessage.contains(it.key()))
                return error(400, QStringLiteral("ErrorInvalidPropertyUpdateSentMessage"),
                             QStringLiteral("Update operation is not allowed for property '%1' of a message that is not a draft.").arg(it.key()));
        }
    }
    if (e.kind == Kind::MailFolder && changes.contains(QStringLiteral("displayName"))) {
        const QString name = changes.value(QStringLiteral("displayName")).toString().trimmed();
        if (name.isEmpty())
            return error(400, QStringLiteral("ErrorInvalidRequest"), QStringLiteral("The folder name must not be empty."));
        for (quint64 sibling : m_mailbox->children(e.parent, Kind::MailFolder)) {
            const Entity *s = m_mailbox->entity(sibling);
            // The folder itself is left out of the comparison, so a rename that changes only the
            // case of its name, "reports" to "Reports", goes through.
            if (s && s->key != e.key && s->props.value(QStringLiteral("displayName")).toString().compare(name, Qt::CaseInsensitive) == 0)
                return error(409, QStringLiteral("ErrorFolderExists"), QStringLiteral("A folder with the specified name already exists."));
        }
    }
    if (auto failure = normaliseTimes(e.kind, &changes))
        return *failure;
    // A completedDateTime sent by the client is kept, even a null one, since only its absence
    // counts.
    if (e.kind == Kind::Task && changes.value(QStringLiteral("status")).toString() == QLatin1String("completed")
        && !changes.contains(QStringLiteral("completedDateTime")))
        changes.insert(QStringLiteral("completedDateTime"), QJsonObject{{QStringLiteral("dateTime"), graphDateTime(QDateTime::currentDateTimeUtc())},
                                                                         {QStringLiteral("timeZone"), QStringLiteral("UTC")}});
    // The key is copied first, and from here on the object is looked up by it, so the answer does
    // not rely on `e` still being valid after update().
    const quint64 key = e.key;
    m_mailbox->update(key, changes);
    QJsonObject out = render(r, *m_mailbox->entity(key), {}, false);
    out.insert(QStringLiteral("@odata.context"), contextUrl(r.linkBase, m_mailbox->entity(key)->kind, true));
    return HttpResponse::json(200, out);
}

} // namespace GraphSim
