#!/usr/bin/env python3
"""An independent maildir program for the interoperability tests.

It works only through Python's standard mailbox module and prints what it
sees as JSON, so the C++ test can compare both sides.

  maildir_peer.py deliver FOLDER ENTRY...   ENTRY is subdir:flags:text, e.g. cur:RS:hello
                                            prints [{"name", "subdir", "flags"}] in order
  maildir_peer.py read FOLDER               prints [{"key", "name", "subdir", "flags", "content"}]
  maildir_peer.py setflags FOLDER KEY FLAGS moves the message to cur with these flags
  maildir_peer.py check FOLDER...           opens each as an existing maildir, delivers one
                                            message and prints [{"folder", "keys", "added"}]
"""

import json
import mailbox
import os
import sys


def describe(md, key):
    sub = md._lookup(key)  # "new/name" or "cur/name"
    subdir, name = sub.split("/", 1)
    msg = md.get_message(key)
    return {"key": key, "name": name, "subdir": subdir, "flags": msg.get_flags()}


def deliver(folder, entries):
    md = mailbox.Maildir(folder, factory=None, create=True)
    out = []
    for entry in entries:
        subdir, flags, text = entry.split(":", 2)
        msg = mailbox.MaildirMessage(text.encode("utf-8"))
        msg.set_subdir(subdir)
        if flags:
            msg.set_flags(flags)
        key = md.add(msg)
        out.append(describe(md, key))
    return out


def read(folder):
    md = mailbox.Maildir(folder, factory=None, create=False)
    out = []
    for key in sorted(md.keys()):
        entry = describe(md, key)
        with md.get_file(key) as f:
            entry["content"] = f.read().decode("utf-8", "replace")
        out.append(entry)
    return out


def setflags(folder, key, flags):
    md = mailbox.Maildir(folder, factory=None, create=False)
    msg = md.get_message(key)
    msg.set_subdir("cur")
    msg.set_flags(flags)
    md[key] = msg
    return [describe(md, key)]


def check(folders):
    out = []
    for folder in folders:
        md = mailbox.Maildir(folder, factory=None, create=False)
        keys = sorted(md.keys())
        added = md.add(b"Subject: from the peer\n\nhello\n")
        out.append({"folder": folder, "keys": keys, "added": added})
    return out


def main(argv):
    command = argv[1]
    if command == "deliver":
        result = deliver(argv[2], argv[3:])
    elif command == "read":
        result = read(argv[2])
    elif command == "setflags":
        result = setflags(argv[2], argv[3], argv[4])
    elif command == "check":
        result = check(argv[2:])
    else:
        print("unknown command " + command, file=sys.stderr)
        return 2
    json.dump(result, sys.stdout)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
