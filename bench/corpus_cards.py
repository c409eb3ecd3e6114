#!/usr/bin/env python3
"""How many of the PCI cards that INF files declare reach their maps, and with a name.

    bench/corpus_cards.py DRVLIST [FOLDER]      (default ../shared/corpus/inf)

A card is declared when a device line (one that begins with % or " and holds an =) names
PCI\\VEN_vvvv&DEV_dddd anywhere before a ; comment; each INF file's cards count once each.
It is listed when the INF file's map has that vendor and device, and named when that
device line of the map has a card name.
"""
import glob
import os
import re
import subprocess
import sys
import tempfile

ID = re.compile(r"PCI\\VEN_([0-9A-F]{4})&DEV_([0-9A-F]{4})", re.I)


def inf_text(path):
    raw = open(path, "rb").read()
    if raw.startswith(b"\xff\xfe"):
        return raw[2:].decode("utf-16-le", "replace")
    if raw.startswith(b"\xfe\xff"):
        return raw[2:].decode("utf-16-be", "replace")
    return raw.decode("latin-1")


def declared(text):
    cards = set()
    for line in text.splitlines():
        line = line.strip()
        if line[:1] in ('%', '"') and "=" in line:
            for match in ID.finditer(line.split(";")[0]):
                cards.add((match.group(1).upper(), match.group(2).upper()))
    return cards


def mapped(drvlist, inf, work):
    out = os.path.join(work, "out.map")
    if os.path.exists(out):
        os.remove(out)
    subprocess.run([drvlist, inf, out], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    cards, vendor = {}, None
    if os.path.exists(out):
        for line in open(out, "rb").read().decode("latin-1").split("\r\n"):
            if (match := re.match(r"ven=([0-9A-F]{4})", line)):
                vendor = match.group(1)
            elif vendor and (match := re.match(r"(?:dev=|    )([0-9A-F]{4})(\t\")?", line)):
                card = (vendor, match.group(1))
                cards[card] = cards.get(card, False) or match.group(2) is not None
    return cards


def main():
    drvlist = os.path.realpath(sys.argv[1])
    folder = sys.argv[2] if len(sys.argv) > 2 else "../shared/corpus/inf"
    total = listed = named = 0
    with tempfile.TemporaryDirectory() as work:
        for inf in sorted(glob.glob(os.path.join(folder, "*.inf"))):
            cards = declared(inf_text(inf))
            in_map = mapped(drvlist, inf, work)
            total += len(cards)
            listed += sum(1 for card in cards if card in in_map)
            named += sum(1 for card in cards if in_map.get(card))
    print(f"{total} cards declared, {listed} listed, {named} named")


if __name__ == "__main__":
    main()
