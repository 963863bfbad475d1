#!/usr/bin/env python3
"""Python icalendar as an independent peer.

  peer_icalendar.py read FILE   prints what it reads from FILE as JSON
  peer_icalendar.py write       prints a calendar it builds itself
"""
import datetime
import json
import sys

import icalendar


def as_text(value):
    if isinstance(value, datetime.datetime):
        tz = value.tzinfo
        name = ""
        if tz is not None:
            name = getattr(tz, "zone", None) or getattr(tz, "key", None) or str(tz)
        return {"value": value.strftime("%Y-%m-%dT%H:%M:%S"), "tz": name}
    if isinstance(value, datetime.date):
        return {"value": value.isoformat(), "tz": "date"}
    return {"value": str(value), "tz": ""}


def read(path):
    with open(path, "rb") as f:
        cal = icalendar.Calendar.from_ical(f.read())
    out = []
    for comp in cal.walk():
        if comp.name not in ("VEVENT", "VTODO"):
            continue
        item = {"kind": comp.name, "summary": str(comp.get("SUMMARY", "")),
                "description": str(comp.get("DESCRIPTION", ""))}
        for key in ("DTSTART", "DTEND", "DUE", "COMPLETED"):
            if key in comp:
                item[key.lower()] = as_text(comp.decoded(key))
        if "RRULE" in comp:
            rule = comp["RRULE"]
            item["rrule"] = {k: [str(v) for v in vals] for k, vals in rule.items()}
        cats = comp.get("CATEGORIES")
        if cats is not None:
            if not isinstance(cats, list):
                cats = [cats]
            item["categories"] = [str(c) for v in cats for c in v.cats]
        item["alarms"] = [str(a.get("TRIGGER").to_ical(), "ascii") for a in comp.walk("VALARM")]
        att = comp.get("ATTENDEE")
        if att is not None:
            if not isinstance(att, list):
                att = [att]
            item["attendees"] = [[str(a), str(a.params.get("CN", "")), str(a.params.get("PARTSTAT", ""))] for a in att]
        if "PERCENT-COMPLETE" in comp:
            item["percent"] = int(comp["PERCENT-COMPLETE"])
        out.append(item)
    print(json.dumps(out))


def write():
    cal = icalendar.Calendar()
    cal.add("prodid", "-//peer//python icalendar//EN")
    cal.add("version", "2.0")
    tz = icalendar.Timezone()
    tz.add("tzid", "Europe/Berlin")
    std = icalendar.TimezoneStandard()
    std.add("dtstart", datetime.datetime(1970, 10, 25, 3, 0, 0))
    std.add("rrule", {"freq": "yearly", "bymonth": 10, "byday": "-1su"})
    std.add("tzoffsetfrom", datetime.timedelta(hours=2))
    std.add("tzoffsetto", datetime.timedelta(hours=1))
    dst = icalendar.TimezoneDaylight()
    dst.add("dtstart", datetime.datetime(1970, 3, 29, 2, 0, 0))
    dst.add("rrule", {"freq": "yearly", "bymonth": 3, "byday": "-1su"})
    dst.add("tzoffsetfrom", datetime.timedelta(hours=1))
    dst.add("tzoffsetto", datetime.timedelta(hours=2))
    tz.add_component(std)
    tz.add_component(dst)
    cal.add_component(tz)
    ev = icalendar.Event()
    ev.add("uid", "peer-1@example.test")
    ev.add("dtstamp", datetime.datetime(2024, 1, 1, tzinfo=datetime.timezone.utc))
    ev.add("summary", "Peer, written; by Python – Grüße")
    ev.add("description", "two\nlines")
    start = icalendar.vDatetime(datetime.datetime(2024, 3, 11, 9, 30))
    start.params["TZID"] = "Europe/Berlin"
    ev["DTSTART"] = start
    end = icalendar.vDatetime(datetime.datetime(2024, 3, 11, 10, 0))
    end.params["TZID"] = "Europe/Berlin"
    ev["DTEND"] = end
    ev.add("rrule", {"freq": "monthly", "byday": "2TU", "count": 5})
    ev.add("categories", ["One", "Two"])
    att = icalendar.vCalAddress("mailto:ann@example.test")
    att.params["CN"] = "Ann"
    att.params["PARTSTAT"] = "TENTATIVE"
    ev.add("attendee", att)
    alarm = icalendar.Alarm()
    alarm.add("action", "DISPLAY")
    alarm.add("description", "Reminder")
    alarm.add("trigger", datetime.timedelta(minutes=-30))
    ev.add_component(alarm)
    cal.add_component(ev)
    todo = icalendar.Todo()
    todo.add("uid", "peer-2@example.test")
    todo.add("summary", "Peer task")
    todo.add("due", datetime.date(2024, 4, 1))
    todo.add("status", "COMPLETED")
    todo.add("completed", datetime.datetime(2024, 3, 30, 12, 0, tzinfo=datetime.timezone.utc))
    todo.add("percent-complete", 100)
    cal.add_component(todo)
    sys.stdout.write(cal.to_ical().decode("utf-8"))


if __name__ == "__main__":
    if sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        write()
