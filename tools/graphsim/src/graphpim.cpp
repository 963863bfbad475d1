/*
 * Answers requests for calendars, events, contacts and To Do lists by walking the path's segments
 * and handing what they name to shared handlers that list, read, create, patch or compute a delta.
 * Literal segments are matched in r.lower, while ids and error texts come from r.segments at the
 * same index, so the two lists must stay parallel. lookup() either returns an entity or leaves an
 * error answer that is returned as it stands. calendars() settles which calendar is meant and
 * passes its key, with the remaining segments, to events(). All state lives in m_mailbox, where 0
 * as parent key means the top level.
 */
#include "graphapi.h"
#include "graphhelpers.h"

#include "deltastore.h"
#include "mimetools.h"

#include "graphsim/simserver.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace GraphSim {

using namespace ApiHelpers;

// ---------------------------------------------------------------- calendars and events

HttpResponse GraphApi::calendars(Request &r)
{
    // s[1] is read at once, so the caller must pass a path of at least two segments.
    const QStringList &s = r.lower;
    if (s[1] == QLatin1String("calendar")) {
        // The default calendar.
        const Entity *calendar = m_mailbox->entity(m_mailbox->defaultCalendarKey());
        if (s.size() == 2)
            return getOne(r, *calendar);
        // When the path ends at "events", s.mid(3) is an empty list, which events() takes as the
        // whole collection.
        if (s[2] == QLatin1String("events"))
            return events(r, calendar->key, s.mid(3));
        return badSegment(r.segments[2]);
    }
    if (s.size() == 2) {
        if (r.method == "GET")
            return list(r, m_mailbox->children(0, Kind::Calendar), Kind::Calendar);
        if (r.method == "POST")
            return create(r, Kind::Calendar, 0);
        return methodNotAllowed(r.method);
    }
    // The path's shape first (an id split by a raw "/" ends in an unknown segment), then the id.
    if (s.size() >= 4 && s[3] != QLatin1String("events"))
        return badSegment(r.segments[3]);
    HttpResponse failure;
    const Entity *calendar = lookup(r.segments[2], Kind::Calendar, &failure);
    if (!calendar)
        return failure;
    if (s.size() == 3) {
        if (r.method == "GET")
            return getOne(r, *calendar);
        if (r.method == "PATCH")
            return patch(r, *calendar);
        if (r.method == "DELETE") {
            // A calendar without this property counts as deletable, since toBool() then gives
            // false. The singular "calendar" path dereferences the default calendar unchecked, so
            // that entity has to exist.
            if (calendar->props.value(QStringLiteral("isDefaultCalendar")).toBool())
                return error(400, QStringLiteral("ErrorCannotDeleteObject"), QStringLiteral("The default calendar cannot be deleted."));
            m_mailbox->remove(calendar->key);
            return HttpResponse::empty(204);
        }
        return methodNotAllowed(r.method);
    }
    if (s[3] == QLatin1String("events"))
        return events(r, calendar->key, s.mid(4));
    return badSegment(r.segments[3]);
}

// Works out where `rest` starts in the full path from the two lengths: /me/calendar/events/Y has 4
// segments with 1 left over, so base is 3 and r.segments[3] is the id without lower-casing.
HttpResponse GraphApi::events(Request &r, quint64 calendar, const QStringList &rest)
{
    // `rest` are the lower-cased segments after ".../events".
    const int base = r.lower.size() - rest.size();
    if (rest.isEmpty()) {
        if (r.method == "GET")
            return list(r, m_mailbox->children(calendar, Kind::Event), Kind::Event);
        if (r.method == "POST")
            return create(r, Kind::Event, calendar);
        return methodNotAllowed(r.method);
    }
    // Both spellings of the function are tested ahead of the lookup, otherwise the word would be
    // taken for an event id.
    if (rest.size() == 1 && (rest[0] == QLatin1String("delta") || rest[0] == QLatin1String("delta()"))) {
        // startDateTime and endDateTime are accepted and do not narrow the result.
        return delta(r, calendar, Kind::Event);
    }
    if (rest.size() > 1)
        return badSegment(r.segments[base + 1]);
    HttpResponse failure;
    const Entity *event = lookup(r.segments[base], Kind::Event, &failure);
    if (!event)
        return failure;
    if (r.method == "GET")
        return getOne(r, *event);
    if (r.method == "PATCH") {
        const Entity *owner = m_mailbox->entity(event->parent);
        // toBool(true) makes a calendar without a canEdit property editable; an explicit false is
        // what refuses the change.
        if (owner && !owner->props.value(QStringLiteral("canEdit")).toBool(true))
            return error(403, QStringLiteral("ErrorAccessDenied"), QStringLiteral("Access is denied. Check credentials and try again."));
        return patch(r, *event);
    }
    if (r.method == "DELETE") {
        m_mailbox->remove(event->key);
        return HttpResponse::empty(204);
    }
    return methodNotAllowed(r.method);
}

// ---------------------------------------------------------------- contacts

HttpResponse GraphApi::contacts(Request &r, const QStringList &s)
{
    // s[0] is "contacts" or "contactfolders".
    const int base = r.lower.size() - s.size();
    const quint64 folderKey = m_mailbox->contactFolderKey();
    QStringList rest = s.mid(1);
    // offset is the index in r.segments of the segment that rest[0] stands for, so the two have to
    // move together. For /me/contacts/C, base is 1 and offset is 2.
    int offset = base + 1;
    if (s[0] == QLatin1String("contactfolders")) {
        if (rest.isEmpty()) {
            if (r.method != "GET")
                return methodNotAllowed(r.method);
            return list(r, m_mailbox->children(0, Kind::ContactFolder), Kind::ContactFolder);
        }
        // The shape is checked before the id, so a wrong segment is reported even if the folder is
        // unknown as well.
        if (rest.size() > 1 && rest[1] != QLatin1String("contacts"))
            return badSegment(r.segments[offset + 1]);
        HttpResponse failure;
        const Entity *folder = lookup(r.segments[offset], Kind::ContactFolder, &failure);
        if (!folder)
            return failure;
        if (rest.size() == 1)
            return getOne(r, *folder);
        // Dropping the folder id and "contacts" brings /me/contactfolders/F/contacts/C to the same
        // form as /me/contacts/C, with offset going from 2 to 4. The code below then serves both.
        rest = rest.mid(2);
        offset += 2;
    }
    if (rest.isEmpty()) {
        if (r.method == "GET")
            return list(r, m_mailbox->children(folderKey, Kind::Contact), Kind::Contact);
        if (r.method == "POST")
            return create(r, Kind::Contact, folderKey);
        return methodNotAllowed(r.method);
    }
    if (rest.size() == 1 && (rest[0] == QLatin1String("delta") || rest[0] == QLatin1String("delta()")))
        return delta(r, folderKey, Kind::Contact);
    const bool photo = rest.size() == 3 && rest[1] == QLatin1String("photo") && rest[2] == QLatin1String("$value");
    // Below a contact only the photo's bytes can be addressed. The segment reported is the one
    // that does not fit: /me/contacts/C/photo names "photo" at index 3, /me/contacts/C/photo/x
    // names "x" at index 4.
    if (rest.size() > 1 && !photo)
        return badSegment(r.segments[offset + (rest[1] == QLatin1String("photo") && rest.size() > 2 ? 2 : 1)]);
    HttpResponse failure;
    const Entity *contact = lookup(r.segments[offset], Kind::Contact, &failure);
    if (!contact)
        return failure;
    if (rest.size() == 1) {
        if (r.method == "GET")
            return getOne(r, *contact);
        if (r.method == "PATCH")
            return patch(r, *contact);
        if (r.method == "DELETE") {
            m_mailbox->remove(contact->key);
            return HttpResponse::empty(204);
        }
        return methodNotAllowed(r.method);
    }
    if (rest.size() == 3 && rest[1] == QLatin1String("photo") && rest[2] == QLatin1String("$value")) {
        if (r.method == "GET") {
            // Empty bytes stand for "no photo", so an empty upload, if it were accepted below,
            // would read back as missing.
            if (contact->photo.isEmpty())
                return error(404, QStringLiteral("ErrorItemNotFound"), QStringLiteral("The photo wasn't found."));
            return HttpResponse::raw(200, contact->photo, contact->photoType);
        }
        if (r.method == "PUT" || r.method == "PATCH") {
            // Parameters are cut off and case is folded, so "Image/PNG; q=1" becomes "image/png".
            // A missing Content-Type leaves an empty string, which ends in the 415 answer.
            const QByteArray type = r.contentType.split(';').first().trimmed().toLower();
            if (!type.startsWith("image/") && type != "application/octet-stream")
                return error(415, QStringLiteral("UnsupportedMediaType"), QStringLiteral("The photo must be sent as an image content type."));
            if (r.body.isEmpty())
                return error(400, QStringLiteral("ErrorInvalidImage"), QStringLiteral("The photo is empty."));
            // application/octet-stream names no image format, so image/jpeg is recorded in its
            // place.
            m_mailbox->setPhoto(contact->key, r.body, type == "application/octet-stream" ? QByteArray("image/jpeg") : type);
            return HttpResponse::empty(200);
        }
        return methodNotAllowed(r.method);
    }
    return badSegment(r.segments[offset + 1]);
}

// ---------------------------------------------------------------- To Do

HttpResponse GraphApi::todo(Request &r)
{
    const QStringList &s = r.lower;
    if (s.size() < 3 || s[2] != QLatin1String("lists"))
        return badSegment(s.size() < 3 ? QStringLiteral("todo") : r.segments[2]);
    if (s.size() == 3) {
        if (r.method == "GET")
            return list(r, m_mailbox->children(0, Kind::TodoList), Kind::TodoList);
        if (r.method == "POST")
            return create(r, Kind::TodoList, 0);
        return methodNotAllowed(r.method);
    }
    HttpResponse failure;
    // The list is resolved before the deeper segments are checked, so an unknown list id is
    // reported ahead of a wrong segment after it, the reverse of calendars().
    const Entity *listEntity = lookup(r.segments[3], Kind::TodoList, &failure);
    if (!listEntity)
        return failure;
    if (s.size() == 4) {
        if (r.method == "GET")
            return getOne(r, *listEntity);
        if (r.method == "PATCH")
            return patch(r, *listEntity);
        if (r.method == "DELETE") {
            // A list without this property yields an empty string here and can be deleted.
            if (listEntity->props.value(QStringLiteral("wellknownListName")).toString() == QLatin1String("defaultList"))
                return error(400, QStringLiteral("invalidRequest"), QStringLiteral("The default list cannot be deleted."));
            m_mailbox->remove(listEntity->key);
            return HttpResponse::empty(204);
        }
        return methodNotAllowed(r.method);
    }
    if (s[4] != QLatin1String("tasks"))
        return badSegment(r.segments[4]);
    if (s.size() == 5) {
        if (r.method == "GET")
            return list(r, m_mailbox->children(listEntity->key, Kind::Task), Kind::Task);
        if (r.method == "POST")
            return create(r, Kind::Task, listEntity->key);
        return methodNotAllowed(r.method);
    }
    if (s.size() == 6 && (s[5] == QLatin1String("delta") || s[5] == QLatin1String("delta()")))
        return delta(r, listEntity->key, Kind::Task);
    if (s.size() > 6)
        return badSegment(r.segments[6]);
    const Entity *task = lookup(r.segments[5], Kind::Task, &failure);
    if (!task)
        return failure;
    if (task->parent != listEntity->key)
        return notFound();
    if (r.method == "GET")
        return getOne(r, *task);
    if (r.method == "PATCH")
        return patch(r, *task);
    if (r.method == "DELETE") {
        m_mailbox->remove(task->key);
        return HttpResponse::empty(204);
    }
    return methodNotAllowed(r.method);
}

} // namespace GraphSim
