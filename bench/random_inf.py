#!/usr/bin/env python3
"""Writes random INF-like files for bench/differential.sh: device lines in every form the
tool reads and many it must pass over, runs of a device's lines for its other hardware IDs,
string entries well formed and not, section headers, comments, long lines, CR, NUL and Ctrl-Z
bytes, and now and then a byte-order mark.

    random_inf.py COUNT FOLDER [SEED]
"""
import os
import random
import sys

KEYS = ["", "K", "Card", "Card 1", "Acme.Dev1", "Acme.Dev10", "A=B", "K\tL", "\xe9t\xe9",
        "Str00", "ENG", "[Strings]", "x" * 40]
HW = ["PCI\\VEN_10AB&DEV_0001", "pci\\ven_10ab&dev_0002&subsys_00011234", "PCI\\VEN_FFFF&DEV_0000",
      "PCI\\VEN_&DEV_", "PCI\\VEN_12345&DEV_ffff", "*PNP_0A0B,PCI\\VEN_1234&DEV_0003",
      "PCI\\VEN_10AB", "ISAPNP\\ABC", "Pci\\Ven_2222&Dev_0004", "PCI/VEN_1&DEV_2"]


def description(rng):
    pieces = []
    for _ in range(rng.randint(1, 3)):
        if rng.random() < 0.7:
            pieces.append("%" + rng.choice(KEYS) + "%")
        else:
            pieces.append('"' + rng.choice(KEYS + ["lit", "A=B 50% card"]) + '"')
        if rng.random() < 0.2:
            pieces.append(rng.choice([" ", "\t", " x "]))
    return "".join(pieces)


def line(rng):
    kind = rng.random()
    key = rng.choice(KEYS)
    if kind < 0.35:
        return (description(rng) + rng.choice(["=", " = ", "\t=", " "]) +
                rng.choice(["Inst", " Inst A ", "", "D"]) + rng.choice([",", " , ", ""]) +
                rng.choice(HW))
    if kind < 0.65:
        return key + rng.choice(['="', ' = "', '=x"', '="', '""="', '']) + \
            rng.choice(["Name", "", "a\"\"b", "open"]) + rng.choice(['"', '', '" ; c'])
    if kind < 0.75:
        return "[" + rng.choice(KEYS + ["Strings", "Mfg"]) + rng.choice(["]", "", "] x"])
    if kind < 0.85:
        return rng.choice(["; comment", "", "   ", "\t"])
    return "".join(rng.choice("ab%\"=,_ \t\\") for _ in range(rng.randint(0, 30)))


# What a device's line for another of its hardware IDs adds after the line before it.
REPEAT_TAILS = ["&SUBSYS_12345678", "&REV_01", "5", ",PCI\\VEN_3333&DEV_0003", " ; c", ", *PNP",
                "&subsys_1,pci\\ven_10ab&dev_0002", ""]


def inf_bytes(rng):
    lines = []
    for _ in range(rng.randint(0, 60)):
        if lines and rng.random() < 0.15:
            lines.append(lines[-1] + rng.choice(REPEAT_TAILS))
        else:
            lines.append(line(rng))
    text = ""
    for text_line in lines:
        if rng.random() < 0.05:
            text_line += "y" * rng.randint(480, 1100)
        text += text_line + rng.choice(["\r\n", "\n", "\r\n", "\r\r\n"])
    data = bytearray(text.encode("latin-1"))
    for _ in range(rng.choice([0, 0, 0, 1, 2])):
        if data:
            data.insert(rng.randrange(len(data) + 1), rng.choice([0, 13, 26, 13, 0]))
    if rng.random() < 0.05:
        return b"\xff\xfe" + data.decode("latin-1").encode("utf-16-le")
    if rng.random() < 0.05:
        return b"\xef\xbb\xbf" + bytes(data)
    return bytes(data)


def main():
    count, folder = int(sys.argv[1]), sys.argv[2]
    rng = random.Random(int(sys.argv[3]) if len(sys.argv) > 3 else 20261222)
    for i in range(count):
        with open(os.path.join(folder, f"random-{i}.inf"), "wb") as out:
            out.write(inf_bytes(rng))


if __name__ == "__main__":
    main()
