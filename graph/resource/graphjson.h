#pragma once

#include <almanacevent.h>
#include <almanacincidence.h>
#include <almanactodo.h>
#include <cardfileaddress.h>
#include <cardfileaddressee.h>

#include <QDateTime>
#include <QJsonObject>

#include <collection.h>
#include <item.h>

/**
 * The conversions between Graph JSON objects and the store's calendar,
 * contact and mail objects.
 *
 * Stateless: no I/O, no settings. A missing or mistyped key reads as the
 * JSON default of the kind asked for, so no reader fails on odd input; keys
 * that are not listed in a converter are neither read nor written.
 *
 * Date-times: Graph's {"dateTime", "timeZone"} pairs. The writers always
 * give UTC with seven literal zeros as the fraction.
 */
namespace GraphJson {

/** Reads an event date-time as UTC ("timeZone" is not read); an all-day value becomes its date at local midnight. */
QDateTime eventDateTimeFromJson(const QJsonObject &dateTime, bool allDay);
/** Reads a task date-time as wall-clock time in its IANA "timeZone" (UTC when empty or unknown). */
QDateTime taskDateTimeFromJson(const QJsonObject &dateTime);
/** Writes a date-time in UTC; an all-day value keeps its date at "T00:00:00.0000000". */
QJsonObject dateTimeToJson(const QDateTime &dateTime, bool allDay);

/** Sets the incidence's rule from a Graph "recurrence" object; an empty "pattern" changes nothing. */
void recurrenceFromJson(const QJsonObject &recurrence, const Almanac::Incidence::Ptr &incidence);
/** The Graph "recurrence" object, or an empty object when there is no rule Graph can express. */
QJsonObject recurrenceToJson(const Almanac::Incidence::Ptr &incidence);

/** A new event, or null when the object has no "id". */
Almanac::Event::Ptr eventFromJson(const QJsonObject &event);
/** The Graph event for POST or PATCH. */
QJsonObject eventToJson(const Almanac::Incidence::Ptr &event);

/** A new task, or null when the object has no "id". */
Almanac::Todo::Ptr taskFromJson(const QJsonObject &task);
/** The Graph To Do task for POST or PATCH. */
QJsonObject taskToJson(const Almanac::Incidence::Ptr &task);

/** The contact; never fails. The UID is left unset: the item's remote id carries the Graph id. */
Cardfile::Addressee contactFromJson(const QJsonObject &contact);
/** The Graph contact for POST or PATCH (no birthday, no photo). */
QJsonObject contactToJson(const Cardfile::Addressee &addressee);

Cardfile::Address addressFromJson(const QJsonObject &address, Cardfile::Address::Type type);
QJsonObject addressToJson(const Cardfile::Address &address);

/** {"isRead", "flag": {"flagStatus"}}: both always present, so one patch sets both states. */
QJsonObject messageFlagsToJson(const Strova::Item &item);
/** An item with a headers-only message from one element of a message delta page. */
Strova::Item messageFromEnvelope(const QJsonObject &message, const Strova::Collection &parent);

} // namespace GraphJson
