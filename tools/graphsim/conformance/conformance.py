#!/usr/bin/env python3
"""Conformance of the simulator's answers and of the agent's requests.

Starts graphsim with the demo seed and a validating proxy (prism, installed from
package.json beside this script) in front of it, both on 127.0.0.1, then sends
the requests the Graph agent sends, in the order a session would, through the
proxy. Prism checks each request and each answer against the Graph v1.0 OpenAPI
description; any request or answer it finds invalid fails the run. Requests
that the description refuses although the service takes them are listed in the
table with the reason (known false alarms).

    conformance.py GRAPHSIM [DESCRIPTION.yaml]

DESCRIPTION defaults to graph-v1.0-subset.adjusted.yaml beside this script: the
Graph v1.0 operations the agent uses, taken from Microsoft's published v1.0
OpenAPI description, with the adjustments marked x-conformance-note. Ends with "N passed, N failed".
"""

import base64
import json
import os
import socket
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
TOKEN = "conformance-token"
IMMUTABLE = 'IdType="ImmutableId"'
ENVELOPE = ("id,isRead,flag,subject,from,toRecipients,ccRecipients,receivedDateTime,"
            "sentDateTime,internetMessageId,parentFolderId")
EVENT_FIELDS = ("id,iCalUId,subject,body,bodyPreview,isAllDay,start,end,location,organizer,"
                "attendees,categories,showAs,sensitivity,recurrence")
MEDIA_FALSE_ALARM = ("the description gives every $value answer as application/octet-stream; the service answers "
                     "a message's source as text/plain and a photo with its own image type, which the agent reads")
SEND_FALSE_ALARM = ("the description lists 204 for send; the service answers 202 Accepted with an empty body")
EVENT_DELTA_FALSE_ALARM = ("the description requires startDateTime and endDateTime on event delta; "
                           "the agent runs event delta per calendar without a range, as the service allows")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for_line(process, text, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        line = process.stdout.readline()
        if not line:
            if process.poll() is not None:
                break
            continue
        if text in line:
            return line.strip()
    raise RuntimeError(f"no line with '{text}' from {process.args[0]} within {seconds} s")


def install_prism():
    prism = os.path.join(HERE, "node_modules", ".bin", "prism")
    if not os.path.exists(prism):
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund"], cwd=HERE, check=True,
                       stdout=subprocess.DEVNULL, timeout=600)
    return prism


class Session:
    def __init__(self, root):
        self.root = root
        self.ctx = {}

    def send(self, method, path, body=None, content_type=None, prefer=True, absolute=False):
        url = path if absolute else self.root + path
        # Query strings go out encoded the way the agent's URL class writes them.
        parts = urllib.parse.urlsplit(url)
        query = urllib.parse.quote(parts.query, safe="=&$,'()")
        url = urllib.parse.urlunsplit((parts.scheme, parts.netloc, urllib.parse.quote(parts.path, safe="/$="),
                                       query, ""))
        data = None
        headers = {"Authorization": "Bearer " + TOKEN}
        if prefer and "/me/todo" not in path:
            headers["Prefer"] = IMMUTABLE
        if body is not None:
            if isinstance(body, (dict, list)):
                data = json.dumps(body).encode()
                headers["Content-Type"] = content_type or "application/json"
            else:
                data = body
                headers["Content-Type"] = content_type
        request = urllib.request.Request(url, data=data, method=method, headers=headers)
        try:
            with urllib.request.urlopen(request, timeout=30) as reply:
                return reply.status, dict(reply.headers), reply.read()
        except urllib.error.HTTPError as e:
            return e.code, dict(e.headers), e.read()

    def delta(self, path, prefer=True):
        """Follows a delta to its end; returns (status, headers, body, values) of the last page."""
        values = []
        status, headers, body = self.send("GET", path, prefer=prefer)
        while status == 200:
            page = json.loads(body)
            values += page.get("value", [])
            link = page.get("@odata.nextLink")
            if not link:
                self.ctx["deltaLink"] = page.get("@odata.deltaLink")
                break
            status, headers, body = self.send("GET", link, prefer=prefer, absolute=True)
        return status, headers, body, values


def steps():
    """(name, action(session) -> (status, headers, body), expected status, false alarm or None)."""
    def get(path, **kw):
        return lambda s: s.send("GET", path.format(**s.ctx), **kw)

    def call(method, path, body=None, content_type=None, keep=None, **kw):
        def run(s):
            b = body(s) if callable(body) else body
            status, headers, raw = s.send(method, path.format(**s.ctx), b, content_type, **kw)
            if keep and status < 300 and raw:
                s.ctx[keep] = json.loads(raw)["id"]
            return status, headers, raw
        return run

    def keep(path, name, pick, **kw):
        def run(s):
            status, headers, raw = s.send("GET", path.format(**s.ctx), **kw)
            if status == 200:
                s.ctx[name] = pick(json.loads(raw))
            return status, headers, raw
        return run

    def keep_first(path, name, **kw):
        return keep(path, name, lambda answer: answer["value"][0]["id"], **kw)

    def keep_one(path, name, **kw):
        return keep(path, name, lambda answer: answer["id"], **kw)

    def delta(path, name=None, **kw):
        def run(s):
            status, headers, raw, values = s.delta(path.format(**s.ctx), **kw)
            if name and values:
                s.ctx[name] = values[0]["id"]
            return status, headers, raw
        return run

    def mime_upload(s):
        source = ("From: Sim User <sim.user@graphsim.test>\r\nTo: Maya Lindqvist <maya.lindqvist@contoso.test>\r\n"
                  "Subject: Conformance\r\nMessage-ID: <conformance-1@graphsim.test>\r\n\r\nHello.\r\n")
        return base64.b64encode(source.encode())

    jpeg = base64.b64decode("/9j/4AAQSkZJRgABAQAAAQABAAD/2wBDAAgGBgcGBQgHBwcJCQgKDBQNDAsLDBkSEw8UHRofHh0aHBwgJC4nICIsIxwcKDcpLDAxNDQ0Hyc5PTgyPC4zNDL/wAALCAABAAEBAREA/8QAFAABAAAAAAAAAAAAAAAAAAAACf/EABQQAQAAAAAAAAAAAAAAAAAAAAD/2gAIAQEAAD8AKp//2Q==")
    batch = {"requests": [
        {"id": "1", "method": "GET", "url": "/me/messages/{message}?$select=" + ENVELOPE},
        {"id": "2", "method": "PATCH", "url": "/me/messages/{message}", "headers": {"Content-Type": "application/json"},
         "body": {"isRead": False}},
    ]}

    def batch_body(s):
        return json.loads(json.dumps(batch).replace("{message}", s.ctx["message"]))

    return [
        ("root folder", keep_one("/me/mailFolders/msgfolderroot?$select=id", "root"), 200, None),
        ("folder delta", delta("/me/mailFolders/delta?$select=id,displayName,parentFolderId,totalItemCount"), 200, None),
        ("folder delta, next round", lambda s: s.send("GET", s.ctx["deltaLink"], absolute=True), 200, None),
        ("inbox id", keep_one("/me/mailFolders/inbox?$select=id", "inbox"), 200, None),
        ("archive id", keep_one("/me/mailFolders/archive?$select=id", "archive"), 200, None),
        ("message delta", delta("/me/mailFolders/{inbox}/messages/delta?$top=200&$select=" + ENVELOPE, "message"), 200, None),
        ("message envelope", get("/me/messages/{message}?$select=" + ENVELOPE), 200, None),
        ("message source", get("/me/messages/{message}/$value"), 500, MEDIA_FALSE_ALARM),
        ("mark read", call("PATCH", "/me/messages/{message}", {"isRead": True}), 200, None),
        ("flag", call("PATCH", "/me/messages/{message}", {"flag": {"flagStatus": "flagged"}}), 200, None),
        ("batch", call("POST", "/$batch", batch_body), 200, None),
        ("move message", call("POST", "/me/messages/{message}/move", lambda s: {"destinationId": s.ctx["archive"]}, keep="moved"), 201, None),
        ("delete message", call("DELETE", "/me/messages/{moved}"), 204, None),
        ("upload MIME", call("POST", "/me/messages", mime_upload, "text/plain", keep="draft"), 201, None),
        ("send", call("POST", "/me/messages/{draft}/send"), 500, SEND_FALSE_ALARM),
        ("find sent copy", get("/me/mailFolders/sentitems/messages?$select=id&$top=1&$filter="
                               "internetMessageId eq '<conformance-1@graphsim.test>'"), 200, None),
        ("translate ids", call("POST", "/me/translateExchangeIds",
                               lambda s: {"inputIds": [s.ctx["inbox"]], "targetIdType": "restId", "sourceIdType": "restImmutableEntryId"}),
         200, None),
        ("create folder", call("POST", "/me/mailFolders", {"displayName": "Conformance"}, keep="folder"), 201, None),
        ("create child folder", call("POST", "/me/mailFolders/{folder}/childFolders", {"displayName": "Child"}, keep="child"), 201, None),
        ("rename folder", call("PATCH", "/me/mailFolders/{child}", {"displayName": "Renamed"}), 200, None),
        ("move folder", call("POST", "/me/mailFolders/{child}/move", lambda s: {"destinationId": s.ctx["inbox"]}), 201, None),
        ("delete folder", call("DELETE", "/me/mailFolders/{folder}"), 204, None),
        ("calendars", keep_first("/me/calendars", "calendar"), 200, None),
        ("event delta", delta("/me/calendars/{calendar}/events/delta?$select=" + EVENT_FIELDS), 422, EVENT_DELTA_FALSE_ALARM),
        ("create event", call("POST", "/me/calendars/{calendar}/events",
                              {"subject": "Conformance", "start": {"dateTime": "2027-03-01T09:00:00", "timeZone": "UTC"},
                               "end": {"dateTime": "2027-03-01T10:00:00", "timeZone": "UTC"}}, keep="event"), 201, None),
        ("update event", call("PATCH", "/me/events/{event}", {"subject": "Conformance, moved"}), 200, None),
        ("delete event", call("DELETE", "/me/events/{event}"), 204, None),
        ("create calendar", call("POST", "/me/calendars", {"name": "Conformance"}, keep="newCalendar"), 201, None),
        ("rename calendar", call("PATCH", "/me/calendars/{newCalendar}", {"name": "Renamed"}), 200, None),
        ("delete calendar", call("DELETE", "/me/calendars/{newCalendar}"), 204, None),
        ("contacts folder", lambda s: _contact_folder(s), 200, None),
        ("contact delta", delta("/me/contactFolders/{contactFolder}/contacts/delta"), 200, None),
        ("create contact", call("POST", "/me/contacts", {"givenName": "Con", "surname": "Formance",
                                                         "emailAddresses": [{"name": "Con", "address": "con@example.test"}]},
                                keep="contact"), 201, None),
        ("update contact", call("PATCH", "/me/contacts/{contact}", {"jobTitle": "Tester"}), 200, None),
        ("contact without photo", get("/me/contacts/{contact}/photo/$value"), 404, None),
        ("upload photo", call("PUT", "/me/contacts/{contact}/photo/$value", jpeg, "image/jpeg"), 200, None),
        ("photo", get("/me/contacts/{contact}/photo/$value"), 500, MEDIA_FALSE_ALARM),
        ("delete contact", call("DELETE", "/me/contacts/{contact}"), 204, None),
        ("task lists", keep_first("/me/todo/lists", "list", prefer=False), 200, None),
        ("task delta", delta("/me/todo/lists/{list}/tasks/delta", prefer=False), 200, None),
        ("create task", call("POST", "/me/todo/lists/{list}/tasks", {"title": "Conformance"}, keep="task", prefer=False), 201, None),
        ("update task", call("PATCH", "/me/todo/lists/{list}/tasks/{task}", {"status": "completed"}, prefer=False), 200, None),
        ("delete task", call("DELETE", "/me/todo/lists/{list}/tasks/{task}", prefer=False), 204, None),
        ("create list", call("POST", "/me/todo/lists", {"displayName": "Conformance"}, keep="newList", prefer=False), 201, None),
        ("rename list", call("PATCH", "/me/todo/lists/{newList}", {"displayName": "Renamed"}, prefer=False), 200, None),
        ("delete list", call("DELETE", "/me/todo/lists/{newList}", prefer=False), 204, None),
    ]


def _contact_folder(s):
    status, headers, raw = s.send("GET", "/me/contacts?$top=1&$select=id,parentFolderId")
    if status == 200:
        s.ctx["contactFolder"] = json.loads(raw)["value"][0]["parentFolderId"]
    return status, headers, raw


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    program = sys.argv[1]
    description = sys.argv[2] if len(sys.argv) > 2 else os.path.join(
        HERE, "graph-v1.0-subset.adjusted.yaml")
    if not os.path.exists(description):
        print(f"conformance: the description {description} is missing")
        return 2
    prism = install_prism()
    proxy_port = free_port()
    sim = subprocess.Popen([program, "--seed", os.path.join(HERE, "..", "seeds", "demo.json"), "--port", "0",
                            "--token", TOKEN, "--public-url", f"http://127.0.0.1:{proxy_port}/"],
                           stdout=subprocess.PIPE, text=True)
    proxy = None
    try:
        # The description's paths start below the service root: prism serves
        # them at its own root and forwards them below the simulator's.
        upstream = wait_for_line(sim, "graphsim listening on", 30).split()[-1]
        proxy = subprocess.Popen([prism, "proxy", "-h", "127.0.0.1", "-p", str(proxy_port), description, upstream, "--errors"],
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        wait_for_line(proxy, "Prism is listening", 120)
        session = Session(f"http://127.0.0.1:{proxy_port}")
        passed = failed = 0
        for name, action, expected, false_alarm in steps():
            try:
                status, headers, body = action(session)
            except Exception as e:  # a step that cannot run is a failure, not a crash
                status, headers, body = 0, {}, str(e).encode()
            violations = headers.get("sl-violations", "")
            if status == expected and (false_alarm or not violations):
                passed += 1
                note = f" (known false alarm: {false_alarm})" if false_alarm else ""
                print(f"PASS {name}: {status}{note}")
            elif false_alarm and 200 <= status < 300 and not violations:
                passed += 1
                print(f"PASS {name}: {status} (the false alarm is gone; drop it from the table)")
            else:
                failed += 1
                print(f"FAIL {name}: {status}, expected {expected}")
                print("     " + (violations or body.decode(errors="replace"))[:2000])
        print(f"{passed} passed, {failed} failed")
        return 0 if failed == 0 else 1
    finally:
        for p in (proxy, sim):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(10)
                except subprocess.TimeoutExpired:
                    p.kill()


if __name__ == "__main__":
    sys.exit(main())
