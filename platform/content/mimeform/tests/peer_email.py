#!/usr/bin/env python3
"""Reads one message with Python's standard email package and prints what it
sees as JSON: decoded headers, address lists and every leaf part."""
import email
import email.policy
import json
import sys

with open(sys.argv[1], "rb") as f:
    msg = email.message_from_binary_file(f, policy=email.policy.default)

def addresses(name):
    header = msg[name]
    if header is None:
        return []
    return [[a.display_name, a.addr_spec] for a in header.addresses]

parts = []
for part in msg.walk():
    if part.is_multipart():
        continue
    parts.append({
        "type": part.get_content_type(),
        "encoding": str(part.get("Content-Transfer-Encoding", "")).lower(),
        "payload": (part.get_payload(decode=True) or b"").hex(),
        "filename": part.get_filename() or "",
    })

print(json.dumps({
    "subject": str(msg["Subject"] or ""),
    "from": addresses("From"),
    "to": addresses("To"),
    "cc": addresses("Cc"),
    "messageId": str(msg["Message-ID"] or ""),
    "defects": len(msg.defects),
    "parts": parts,
}))
