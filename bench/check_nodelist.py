#!/usr/bin/env python3
"""Checks the shape of a nodelist (and optionally its NLINDEX.SL2) and prints
its statistics: the header CRC, line ends, the Ctrl-Z, net sizes, keyword mix,
line lengths, flag counts and the spread of sysop names' first letters.

  check_nodelist.py FILE [--index NLINDEX.SL2] [--max-net 1000] [--max-nets 6552]
                         [--max-letter-share 0.12]

Exits 1 when a check fails, 0 otherwise.
"""

import argparse
import collections
import os
import re
import struct
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_nodelist import crc16  # noqa: E402

NET_KEYWORDS = {b"ZONE", b"REGION", b"HOST"}


def percentile(sorted_values, p):
    if not sorted_values:
        return 0
    return sorted_values[min(len(sorted_values) - 1, int(len(sorted_values) * p))]


def check(path, args):
    failures = []

    def fail(message):
        failures.append(message)

    data = open(path, "rb").read()
    text = data
    if data.endswith(b"\x1a"):
        text = data[:-1]
        if b"\x1a" in text:
            fail("more than one Ctrl-Z, or one before the end")
    elif args.need_ctrl_z:
        fail("no Ctrl-Z at the end")
    if text.replace(b"\r\n", b"").count(b"\r") or text.replace(b"\r\n", b"").count(b"\n"):
        fail("a line end other than CR LF")
    if not text.endswith(b"\r\n"):
        fail("the last line has no CR LF")

    first_end = text.find(b"\r\n")
    header = text[:first_end].decode("latin-1")
    m = re.search(r":\s*(\d+)\s*$", header)
    if not m:
        fail("no CRC in the first line: %r" % header)
    else:
        stated = int(m.group(1))
        actual = crc16(text[first_end + 2:])
        if stated != actual:
            fail("header CRC %05d, the text's is %05d" % (stated, actual))
        if len(m.group(1)) != 5:
            fail("header CRC is not 5 digits")

    lines = text[first_end + 2:].split(b"\r\n")[:-1]
    keywords = collections.Counter()
    lengths = []
    flag_counts = collections.Counter()
    letters = collections.Counter()
    sysops = collections.Counter()
    nets = collections.Counter()
    comments = 0
    blanks = 0
    duplicates = 0
    net = None
    zone = None
    seen_numbers = collections.defaultdict(set)
    for number, line in enumerate(lines, 2):
        if line.startswith(b";"):
            comments += 1
            continue
        fields = line.split(b",")
        if len(fields) < 7:
            fail("line %d has %d fields" % (number, len(fields)))
            continue
        keyword = fields[0].upper()
        keywords[fields[0]] += 1
        lengths.append(len(line))
        flag_counts[len(fields) - 7] += 1
        if b" " in line:
            blanks += 1
        if keyword == b"ZONE":
            zone = fields[1]
        if keyword in NET_KEYWORDS:
            net = (zone, fields[1])
            if net in nets:
                fail("net %s:%s appears twice" % (net[0].decode(), net[1].decode()))
        elif net is None:
            fail("line %d comes before any Zone line" % number)
        nets[net] += 1
        if keyword not in NET_KEYWORDS:
            if fields[1] in seen_numbers[net]:
                duplicates += 1
            seen_numbers[net].add(fields[1])
        name = fields[4]
        sysops[name] += 1
        letters[name[:1]] += 1

    entries = sum(keywords.values())
    lengths.sort()
    sizes = sorted(nets.values())
    print("%s: %d bytes, %d entries, %d comment lines, %d nets" %
          (path, len(data), entries, comments, len(nets)))
    print("  keywords: " + ", ".join("%s %d" % ((k or b"(plain)").decode(), v)
                                    for k, v in keywords.most_common()))
    print("  line length: min %d, 5%% %d, median %d, 95%% %d, max %d" % (
        lengths[0], percentile(lengths, .05), percentile(lengths, .5),
        percentile(lengths, .95), lengths[-1]))
    print("  net size: median %d, 90%% %d, 99%% %d, max %d" % (
        percentile(sizes, .5), percentile(sizes, .9), percentile(sizes, .99), sizes[-1]))
    print("  flags per line: " + " ".join("%d:%d" % kv for kv in sorted(flag_counts.items())))
    top = letters.most_common()
    print("  first letters: " + " ".join("%s %.1f%%" % (k.decode("latin-1") or "''",
                                                       100.0 * v / entries) for k, v in top[:12]))
    odd = sum(v for k, v in top if not k.isupper())
    print("  first bytes not A-Z: %d; distinct first bytes: %d" % (odd, len(top)))
    multi = sum(1 for v in sysops.values() if v > 1)
    print("  sysops: %d distinct, %d run more than one node (most: %d)" % (
        len(sysops), multi, max(sysops.values())))

    print("  lines with a blank: %d; node numbers repeated within a net: %d" % (blanks, duplicates))
    if args.strict and (blanks or duplicates):
        fail("blanks or repeated node numbers")
    if sizes[-1] > args.max_net:
        fail("a net holds %d entries, above %d" % (sizes[-1], args.max_net))
    if len(nets) > args.max_nets:
        fail("%d nets, above %d" % (len(nets), args.max_nets))
    # Below a few thousand entries the share is mostly sampling noise.
    if entries >= 2000 and top and top[0][1] > args.max_letter_share * entries:
        fail("first byte %r holds %.1f%% of the entries" % (top[0][0], 100.0 * top[0][1] / entries))
    return failures


def check_index(path, lists_dir):
    failures = []
    data = open(path, "rb").read()
    (first,) = struct.unpack_from("<i", data, 4)
    n = (first - 13) // 47
    if first != 13 + 47 * n or n < 1:
        failures.append("FirstEntryOffset %d is not 13 + 47n" % first)
        return failures
    if len(data) != first:
        failures.append("index is %d bytes, expected %d" % (len(data), first))
    if data[first - 1] != 1:
        failures.append("IndexFlag is %d" % data[first - 1])
    for k in range(n):
        entry = data[12 + 47 * k: 12 + 47 * (k + 1)]
        path_len, ext_len = entry[0], entry[41]
        name = entry[1:1 + path_len].decode("latin-1")
        ext = entry[42:42 + ext_len].decode("latin-1")
        zone = struct.unpack_from("<H", entry, 45)[0]
        full = name if os.path.isabs(name) else os.path.join(lists_dir, name)
        exists = os.path.exists(full + "." + ext)
        print("  index entry %d: %s.%s, HighestZone %d%s" % (
            k + 1, name, ext, zone, "" if exists else " (file missing)"))
        if path_len > 40 or ext_len > 3 or path_len <= 4:
            failures.append("entry %d: path length %d, extension length %d" % (k + 1, path_len, ext_len))
        if not exists:
            failures.append("entry %d: %s.%s not found" % (k + 1, name, ext))
    return failures


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("files", nargs="+")
    ap.add_argument("--index")
    ap.add_argument("--max-net", type=int, default=1000)
    ap.add_argument("--max-nets", type=int, default=6552)
    ap.add_argument("--max-letter-share", type=float, default=0.12)
    ap.add_argument("--strict", action="store_true",
                    help="also fail on blanks in lines and node numbers repeated in a net")
    ap.add_argument("--no-ctrl-z", dest="need_ctrl_z", action="store_false",
                    help="do not require the closing Ctrl-Z")
    args = ap.parse_args()
    failures = []
    for path in args.files:
        failures += ["%s: %s" % (path, f) for f in check(path, args)]
    if args.index:
        failures += ["%s: %s" % (args.index, f)
                     for f in check_index(args.index, os.path.dirname(args.index) or ".")]
    for f in failures[:50]:
        print("FAIL " + f)
    print("shape: %s" % ("ok" if not failures else "%d problems" % len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
