#!/usr/bin/env python3
"""Python vobject as an independent peer.

  peer_vobject.py read FILE   prints what it reads from the vCard in FILE as JSON
  peer_vobject.py write       prints a vCard it builds itself
"""
import base64
import json
import sys

import vobject


def read(path):
    with open(path, "r", encoding="utf-8", newline="") as f:
        card = vobject.readOne(f.read())
    out = {"fn": card.fn.value if hasattr(card, "fn") else ""}
    if hasattr(card, "n"):
        n = card.n.value
        out["n"] = [n.family, n.given, n.additional, n.prefix, n.suffix]
    out["emails"] = [[e.value, e.params.get("PREF", [""])[0]] for e in card.contents.get("email", [])]
    out["tels"] = [[t.value, ",".join(t.params.get("TYPE", []))] for t in card.contents.get("tel", [])]
    out["adrs"] = []
    for a in card.contents.get("adr", []):
        v = a.value
        out["adrs"].append([v.street, v.city, v.region, v.code, v.country, ",".join(a.params.get("TYPE", []))])
    out["note"] = card.note.value if hasattr(card, "note") else ""
    out["org"] = card.org.value if hasattr(card, "org") else []
    out["categories"] = card.categories.value if hasattr(card, "categories") else []
    photo = card.contents.get("photo", [])
    out["photo"] = photo[0].value if photo else ""
    print(json.dumps(out))


def write():
    card = vobject.vCard()
    card.add("n").value = vobject.vcard.Name(family="Müller", given="Jürgen", additional="K.", prefix="Dr.", suffix="")
    card.add("fn").value = "Dr. Jürgen K. Müller"
    email = card.add("email")
    email.value = "juergen@example.test"
    email.type_param = ["INTERNET", "PREF"]
    tel = card.add("tel")
    tel.value = "+49 30 1234"
    tel.type_param = ["WORK", "VOICE"]
    cell = card.add("tel")
    cell.value = "+49 170 5678"
    cell.type_param = "CELL"
    adr = card.add("adr")
    adr.value = vobject.vcard.Address(street="Hauptstraße 1", city="Köln", region="NRW", code="50667", country="Deutschland")
    adr.type_param = "HOME"
    card.add("note").value = "Zeile eins\nZeile zwei, mit Komma; und Semikolon"
    card.add("org").value = ["Acme, Inc.", "Research"]
    card.add("categories").value = ["Friends", "Work"]
    photo = card.add("photo")
    photo.value = bytes(range(200))
    photo.encoding_param = "b"
    photo.type_param = "PNG"
    card.add("bday").value = "1975-04-12"
    card.add("uid").value = "peer-card-1"
    sys.stdout.write(card.serialize())


if __name__ == "__main__":
    if sys.argv[1] == "read":
        read(sys.argv[2])
    else:
        write()
