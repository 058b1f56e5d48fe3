#!/usr/bin/env python3
"""Writes seeded FidoNet-style nodelists of any size, for the benchmark.

The output is shaped like a world nodelist of the mid-1990s: a header line
carrying the CRC-16 of the rest of the file, comment blocks, zones of regions
of host nets with hubs, Pvt/Hold/Down lines, CR LF line ends and one Ctrl-Z
at the end. The proportions (net sizes, keyword mix, flag counts, phone
shapes, the spread of sysop names' first letters, how often one sysop runs
several nodes) follow measurements of real lists.

  gen_nodelist.py --nodes 40000 --seed 1 --out NODELIST.362
  gen_nodelist.py --nodes 40000 --seed 1 --bbs DIR [--lists 2]

--nodes counts entry lines (every line that is not a comment: Zone, Region,
Host, Hub, plain, Pvt, Hold and Down lines alike). With --bbs, the lists are
written into DIR together with the NLINDEX.SL2 a BBS would have before its
first compile: a header, one table entry per list, the IndexFlag, nothing
else.
"""

import argparse
import datetime
import math
import os
import random
import struct
import sys

MAX_NET_NODES = 1000  # the DOS build holds at most 1724 nodes in one net
DOS_NET_ROOM = 6552
PATH_FIELD = 40
EXT_FIELD = 3

# Share of the nodes in each zone (zones 1..6).
ZONE_SHARE = [0.364, 0.540, 0.030, 0.023, 0.004, 0.038]
ZONE_NAMES = ["North_America", "Europe", "Oceania", "Latin_America", "Africa", "Asia"]

# First letter of sysop names, in percent of nodes.
LETTER_WEIGHTS = {
    "M": 10.36, "J": 10.19, "A": 8.84, "D": 7.61, "R": 7.47, "S": 6.77,
    "B": 5.22, "T": 5.00, "P": 4.63, "C": 4.55, "G": 4.15, "K": 3.64,
    "H": 3.03, "L": 2.82, "E": 2.74, "F": 2.37, "V": 2.28, "W": 2.20,
    "N": 1.46, "I": 1.38, "O": 1.25, "U": 0.74, "Y": 0.54, "Z": 0.26,
    "Q": 0.04, "X": 0.02,
}
LOWER_CASE_SHARE = 0.005  # names typed in lower case
ODD_FIRST_SHARE = 0.0003  # names starting with punctuation or a high byte
ODD_FIRST_BYTES = [b"*", b"-", b"<", b"'", b"\x8e", b"\x99", b"\x9a", b"1"]

GIVEN = {
    "A": ["Adam", "Alan", "Albert", "Alex", "Alexander", "Andre", "Andrea", "Andreas",
          "Andrew", "Andy", "Anders", "Angelo", "Anthony", "Anton", "Arnold", "Arthur"],
    "B": ["Barry", "Bart", "Ben", "Benny", "Bernd", "Bernard", "Bill", "Bjorn", "Bob",
          "Brad", "Brian", "Bruce", "Bruno", "Bryan"],
    "C": ["Carl", "Carlos", "Charles", "Chris", "Christian", "Christopher", "Chuck",
          "Claudio", "Clark", "Colin", "Craig", "Curt"],
    "D": ["Dale", "Dan", "Daniel", "Danny", "Dave", "David", "Dean", "Dennis", "Derek",
          "Dick", "Dieter", "Dirk", "Don", "Donald", "Doug", "Douglas"],
    "E": ["Earl", "Ed", "Eddie", "Edward", "Edwin", "Eric", "Erik", "Ernst", "Eugene",
          "Evert"],
    "F": ["Fabio", "Frank", "Franz", "Fred", "Frederic", "Fritz", "Francisco", "Floyd"],
    "G": ["Gary", "Gene", "Geoff", "George", "Gerald", "Gerard", "Gerhard", "Gert",
          "Giorgio", "Glen", "Gordon", "Greg", "Guido", "Gunter"],
    "H": ["Hank", "Hans", "Harald", "Harry", "Heinz", "Helmut", "Henk", "Henry",
          "Herbert", "Howard", "Hugo"],
    "I": ["Ian", "Igor", "Ilya", "Ingo", "Ivan", "Ivo", "Isaac"],
    "J": ["Jack", "Jacques", "Jake", "James", "Jan", "Jason", "Jay", "Jean", "Jeff",
          "Jens", "Jerry", "Jim", "Joe", "Johan", "John", "Jon", "Jorg", "Jose", "Joseph",
          "Juan", "Juergen", "Justin"],
    "K": ["Karl", "Kari", "Keith", "Ken", "Kenneth", "Kevin", "Kim", "Klaus", "Kurt",
          "Kyle"],
    "L": ["Larry", "Lars", "Lee", "Leo", "Leon", "Les", "Lloyd", "Lou", "Luc", "Lucas",
          "Luis"],
    "M": ["Marc", "Marcel", "Marco", "Mario", "Mark", "Martin", "Marty", "Matt",
          "Matthias", "Max", "Michael", "Michel", "Mike", "Mikko", "Mitch", "Morten"],
    "N": ["Nathan", "Neil", "Nick", "Niels", "Nigel", "Norbert", "Norman"],
    "O": ["Olaf", "Ole", "Oliver", "Olivier", "Oscar", "Otto", "Owen"],
    "P": ["Pascal", "Pat", "Patrick", "Paul", "Pedro", "Per", "Pete", "Peter", "Phil",
          "Philip", "Pierre", "Piet"],
    "Q": ["Quentin", "Quinn"],
    "R": ["Ralf", "Ralph", "Randy", "Ray", "Raymond", "Rene", "Richard", "Rick",
          "Rob", "Robert", "Roberto", "Rod", "Roger", "Roland", "Ron", "Ronald", "Roy",
          "Rudi", "Russ"],
    "S": ["Sam", "Scott", "Sean", "Sergey", "Simon", "Stan", "Stefan", "Steen",
          "Stephen", "Steve", "Steven", "Stuart", "Sven"],
    "T": ["Ted", "Terry", "Theo", "Thomas", "Tim", "Timo", "Tom", "Tommy", "Tony",
          "Torsten", "Travis"],
    "U": ["Udo", "Ulf", "Ulrich", "Uwe"],
    "V": ["Val", "Vance", "Victor", "Vincent", "Vladimir", "Volker"],
    "W": ["Walter", "Wayne", "Werner", "Wes", "Will", "William", "Wim", "Wolfgang"],
    "X": ["Xavier"],
    "Y": ["Yuri", "Yves", "Yoram", "Yasuo"],
    "Z": ["Zack", "Zoltan", "Zeev"],
}
SURNAMES = [
    "Smith", "Johnson", "Williams", "Brown", "Jones", "Miller", "Davis", "Wilson",
    "Anderson", "Taylor", "Thomas", "Moore", "Martin", "Jackson", "Thompson", "White",
    "Harris", "Clark", "Lewis", "Robinson", "Walker", "Young", "Allen", "King", "Wright",
    "Scott", "Green", "Baker", "Adams", "Nelson", "Hill", "Campbell", "Mitchell",
    "Roberts", "Carter", "Phillips", "Evans", "Turner", "Parker", "Collins", "Edwards",
    "Stewart", "Morris", "Murphy", "Cook", "Rogers", "Morgan", "Cooper", "Peterson",
    "Reed", "Bailey", "Bell", "Kelly", "Howard", "Ward", "Cox", "Richardson", "Wood",
    "Watson", "Brooks", "Bennett", "Gray", "Hughes", "Price", "Sanders", "Myers",
    "Long", "Ross", "Foster", "Mueller", "Schmidt", "Schneider", "Fischer", "Weber",
    "Meyer", "Wagner", "Becker", "Schulz", "Hoffmann", "Koch", "Richter", "Klein",
    "Wolf", "Neumann", "Schwarz", "Jansen", "de_Vries", "van_Dijk", "Bakker", "Visser",
    "Smit", "Meijer", "de_Boer", "Mulder", "Bos", "Vos", "Peters", "Hendriks",
    "Dekker", "Hansen", "Nielsen", "Jensen", "Pedersen", "Larsen", "Olsen", "Berg",
    "Johansson", "Karlsson", "Nilsson", "Eriksson", "Lindqvist", "Virtanen",
    "Korhonen", "Nordmann", "Rossi", "Russo", "Ferrari", "Bianchi", "Romano", "Colombo",
    "Garcia", "Fernandez", "Lopez", "Martinez", "Sanchez", "Perez", "Gonzalez",
    "Rodriguez", "Silva", "Santos", "Oliveira", "Dubois", "Lefebvre", "Moreau",
    "Laurent", "Simon", "Michel", "Leroy", "Novak", "Kowalski", "Nowak", "Horvath",
    "Ivanov", "Petrov", "Smirnov", "Popov", "Kuznetsov", "Cohen", "Levi", "Chen",
    "Wang", "Lin", "Huang", "Tanaka", "Suzuki", "Kim", "Lee", "Park", "Tan", "Lim",
    "Wong", "O'Brien", "MacDonald", "McKenzie", "Fraser", "Murray", "Duncan",
]

# Surnames built from parts, for the long tail of a real name list.
SURNAME_HEADS = ["Berg", "Lind", "Holm", "Stein", "Wald", "Ander", "Eck", "Fair", "Ash",
                 "Black", "Brook", "Cald", "Dun", "Gold", "Hart", "Kirk", "Mont", "Ros",
                 "Sand", "Thorn", "Van_der_", "Whit", "Wester", "Nord", "Sud", "Kram",
                 "Hof", "Bur", "Car", "Mar", "Pel", "Tor", "Vel", "Zimmer", "Har", "Mel",
                 "Dal", "Fel", "Gar", "Ham"]
SURNAME_TAILS = ["mann", "er", "son", "sen", "strom", "quist", "ford", "wood", "well",
                 "ton", "ley", "ridge", "field", "stein", "berg", "dorf", "hoff", "ini",
                 "elli", "ovic", "enko", "ez", "an", "ing", "ham"]

SYSTEM_WORDS = [
    "Bits", "Byte", "Castle", "Dragon", "Eagle", "Edge", "Falcon", "Fortress", "Galaxy",
    "Gateway", "Harbour", "Haven", "Horizon", "Island", "Keep", "Lighthouse", "Link",
    "Matrix", "Moon", "Nexus", "Oasis", "Odyssey", "Orbit", "Outpost", "Phoenix",
    "Pipeline", "Planet", "Port", "Pyramid", "Quasar", "Rainbow", "River", "Rock",
    "Shadow", "Silicon", "Solar", "Spectrum", "Star", "Storm", "Summit", "Thunder",
    "Tower", "Twilight", "Valley", "Vortex", "Wave", "Wizard", "Zenith", "Dark_Side",
    "Data_Bank", "Wild_West", "Night_Owl", "Blue_Moon", "Last_Stop", "Mad_House",
    "Software_Shop", "Ham_Shack", "Computer_Corner", "Kelp_Forest", "North_Star",
]
SYSTEM_SUFFIX = ["BBS", "BBS", "BBS", "Online", "Connection", "Point", "Systems", "Exchange",
                 "Node", "Mailbox", "Net", "Line", "Express", "Info", "Hub", "Mail"]

# Per zone: (country code, area code digits, subscriber digits, places).
COUNTRIES = {
    1: [("1", 3, 7, ["Dallas_TX", "Austin_TX", "Houston_TX", "Seattle_WA", "Portland_OR",
                     "Denver_CO", "Chicago_IL", "Boston_MA", "Atlanta_GA", "Miami_FL",
                     "Tampa_FL", "Phoenix_AZ", "San_Diego_CA", "San_Jose_CA",
                     "Los_Angeles_CA", "Sacramento_CA", "Toronto_ON", "Ottawa_ON",
                     "Montreal_PQ", "Vancouver_BC", "Calgary_AB", "Winnipeg_MB",
                     "Detroit_MI", "Cleveland_OH", "Columbus_OH", "Pittsburgh_PA",
                     "Philadelphia_PA", "Baltimore_MD", "Richmond_VA", "Raleigh_NC",
                     "Nashville_TN", "St_Louis_MO", "Kansas_City_MO", "Omaha_NE",
                     "Minneapolis_MN", "Milwaukee_WI", "Salt_Lake_City_UT", "Boise_ID",
                     "Anchorage_AK", "Honolulu_HI", "New_Orleans_LA", "Albuquerque_NM"])],
    2: [("49", 3, 6, ["Hamburg", "Berlin", "Muenchen", "Koeln", "Frankfurt", "Stuttgart",
                      "Duesseldorf", "Bremen", "Hannover", "Dortmund", "Essen", "Kiel"]),
        ("31", 2, 7, ["Amsterdam", "Rotterdam", "Den_Haag", "Utrecht", "Eindhoven",
                      "Groningen", "Tilburg", "Nijmegen"]),
        ("44", 3, 6, ["London", "Manchester", "Birmingham", "Leeds", "Glasgow",
                      "Edinburgh", "Bristol", "Cardiff", "Belfast"]),
        ("46", 2, 6, ["Stockholm", "Goteborg", "Malmo", "Uppsala", "Linkoping"]),
        ("47", 2, 6, ["Oslo_Norway", "Bergen_Norway", "Trondheim_Norway"]),
        ("358", 2, 6, ["Helsinki", "Tampere", "Turku", "Oulu"]),
        ("45", 2, 6, ["Koebenhavn", "Aarhus", "Odense"]),
        ("39", 2, 6, ["Milano", "Roma", "Torino", "Bologna", "Napoli"]),
        ("33", 1, 8, ["Paris", "Lyon", "Marseille", "Toulouse"]),
        ("34", 1, 7, ["Madrid", "Barcelona", "Valencia", "Sevilla"]),
        ("41", 2, 7, ["Zuerich", "Bern", "Basel", "Geneve"]),
        ("43", 3, 6, ["Wien", "Graz", "Linz"]),
        ("32", 2, 6, ["Brussel", "Antwerpen", "Gent"]),
        ("7", 3, 7, ["Moscow", "St_Petersburg", "Novosibirsk", "Samara"]),
        ("48", 2, 6, ["Warszawa", "Krakow", "Gdansk"]),
        ("42", 2, 6, ["Praha", "Brno"]),
        ("972", 1, 7, ["Tel_Aviv", "Haifa", "Jerusalem"])],
    3: [("61", 1, 8, ["Sydney_NSW", "Melbourne_VIC", "Brisbane_QLD", "Perth_WA",
                      "Adelaide_SA", "Hobart_TAS", "Canberra_ACT"]),
        ("64", 1, 7, ["Auckland_NZ", "Wellington_NZ", "Christchurch_NZ"])],
    4: [("55", 2, 7, ["Sao_Paulo_BR", "Rio_de_Janeiro_BR", "Curitiba_BR"]),
        ("54", 1, 7, ["Buenos_Aires_AR", "Cordoba_AR"]),
        ("56", 1, 7, ["Santiago_CL"]),
        ("58", 2, 6, ["Caracas_VE"])],
    5: [("27", 2, 7, ["Johannesburg_RSA", "Cape_Town_RSA", "Durban_RSA", "Pretoria_RSA"])],
    6: [("886", 1, 7, ["Taipei_TW", "Kaohsiung_TW", "Taichung_TW"]),
        ("852", 0, 8, ["Hong_Kong"]),
        ("65", 0, 7, ["Singapore"]),
        ("81", 2, 7, ["Tokyo_JP", "Osaka_JP"]),
        ("60", 1, 7, ["Kuala_Lumpur_MY"]),
        ("62", 2, 6, ["Jakarta_ID"])],
}

COUNTRY_TAGS = {"49": "GER", "31": "NL", "44": "UK", "46": "Sweden", "358": "Finland",
                "45": "Denmark", "39": "Italy", "33": "France", "34": "Spain", "41": "CH",
                "43": "Austria", "32": "Belgium", "7": "Russia", "48": "Poland", "42": "CZ",
                "972": "Israel"}

# Flags: distribution of how many a line carries (0..14), from real lists.
FLAG_COUNT_WEIGHTS = [0.5, 268, 969, 4632, 10242, 7753, 5418, 2183, 1550, 471, 157, 40,
                      8, 7, 1]
MODEM_SETS = [
    (35, ["V34", "V32B", "V42B", "VFC"]),
    (22, ["V32B", "V42B"]),
    (6, ["HST", "V32B", "V42B"]),
    (5, ["H16", "V32B", "V42B"]),
    (8, ["ZYX", "V32B", "V42B"]),
    (6, ["X75", "V110H"]),
    (2, ["X75", "V110L"]),
    (5, ["V32T", "V42B", "VFC"]),
    (4, ["V32", "V42", "MNP"]),
    (3, ["HST", "MNP"]),
    (1, ["H14", "V42B"]),
    (3, []),
]
SESSION_FLAGS = [(70, "XA"), (17, "XX"), (2, "XW"), (1, "XR"), (10, None)]
USER_FLAGS = ["ENC", "NEC", "REC", "FAX", "TWE", "TVE", "TVF", "VFC", "ICM", "UUCP:mail"]

DAY_NAMES = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]
MONTH_NAMES = ["January", "February", "March", "April", "May", "June", "July", "August",
               "September", "October", "November", "December"]


def crc16(data, crc=0):
    """CRC-16 with polynomial 0x1021, initial 0, not reflected (the XMODEM one)."""
    table = _crc_table()
    for byte in data:
        crc = ((crc << 8) & 0xFF00) ^ table[((crc >> 8) ^ byte) & 0xFF]
    return crc


_TABLE = []


def _crc_table():
    if not _TABLE:
        for i in range(256):
            c = i << 8
            for _ in range(8):
                c = ((c << 1) ^ 0x1021) if c & 0x8000 else (c << 1)
            _TABLE.append(c & 0xFFFF)
    return _TABLE


def weighted(rng, pairs):
    total = sum(w for w, _ in pairs)
    x = rng.random() * total
    for w, value in pairs:
        x -= w
        if x < 0:
            return value
    return pairs[-1][1]


class Names:
    """Hands out sysop names; some people run several nodes."""

    def __init__(self, rng):
        self.rng = rng
        self.letters = list(LETTER_WEIGHTS)
        self.letter_weights = [LETTER_WEIGHTS[c] for c in self.letters]
        self.recent = []   # sysops of the current net, who often run another node there
        self.known = []    # everyone so far

    def surname(self):
        rng = self.rng
        if rng.random() < 0.45:
            return rng.choice(SURNAME_HEADS) + rng.choice(SURNAME_TAILS)
        return rng.choice(SURNAMES)

    def fresh(self):
        rng = self.rng
        letter = rng.choices(self.letters, self.letter_weights)[0]
        given = rng.choice(GIVEN[letter])
        shape = rng.random()
        if shape < 0.003:
            name = given.upper()  # one word only
        elif shape < 0.035:
            name = given + "_" + rng.choice("ABCDEFGHJKLMNPRSTW") + "_" + self.surname()
        elif shape < 0.04:
            name = given + "_" + self.surname() + "_" + rng.choice(["Jr", "Sr", "II", "III"])
        else:
            name = given + "_" + self.surname()
        raw = name.encode("latin-1")
        odd = rng.random()
        if odd < ODD_FIRST_SHARE:
            raw = rng.choice(ODD_FIRST_BYTES) + raw[1:]
        elif odd < ODD_FIRST_SHARE + LOWER_CASE_SHARE:
            raw = raw.lower()
        return raw

    def next(self):
        rng = self.rng
        x = rng.random()
        if x < 0.05 and self.recent:
            name = rng.choice(self.recent)
        elif x < 0.08 and self.known:
            name = rng.choice(self.known)
        else:
            name = self.fresh()
            self.known.append(name)
        self.recent.append(name)
        return name

    def new_net(self):
        self.recent = []


class Writer:
    def __init__(self, rng, zone_offset):
        self.rng = rng
        self.names = Names(rng)
        self.lines = []
        self.zone_offset = zone_offset
        self.net_count = 0
        self.entry_count = 0

    # -- fields ---------------------------------------------------------

    def place(self, zone):
        country = self.rng.choice(COUNTRIES[self._home(zone)])
        place = self.rng.choice(country[3])
        if "_" not in place and country[0] in COUNTRY_TAGS:
            place += "_" + COUNTRY_TAGS[country[0]]
        return country, place

    def _home(self, zone):
        """The zone of the world list whose places and numbering a zone borrows."""
        base = zone - self.zone_offset
        return base if base in COUNTRIES else 1 + (zone % 6)

    def phone(self, country):
        rng = self.rng
        code, area_digits, sub_digits, _ = country
        parts = [code]
        if area_digits:
            low = 201 if code == "1" else (10 ** (area_digits - 1) if area_digits > 1 else 2)
            parts.append(str(rng.randint(low, 10 ** area_digits - 1)))
        sub = str(rng.randint(10 ** (sub_digits - 1), 10 ** sub_digits - 1))
        if code == "1":
            parts += [sub[:3], sub[3:]]
        else:
            parts.append(sub)
        return "-".join(parts)

    def system_name(self):
        rng = self.rng
        word = rng.choice(SYSTEM_WORDS)
        x = rng.random()
        if x < 0.25:
            return "The_" + word + "_" + rng.choice(SYSTEM_SUFFIX)
        if x < 0.80:
            return word + "_" + rng.choice(SYSTEM_SUFFIX)
        if x < 0.92:
            return word + "_" + rng.choice(SYSTEM_WORDS) + "_" + rng.choice(SYSTEM_SUFFIX)
        return word

    def flags(self, keyword):
        rng = self.rng
        count = rng.choices(range(len(FLAG_COUNT_WEIGHTS)), FLAG_COUNT_WEIGHTS)[0]
        modem = list(weighted(rng, MODEM_SETS))
        if rng.random() < 0.5:
            modem = [m.replace("V32B", "V32b").replace("V42B", "V42b") for m in modem]
        flags = []
        if keyword != "Down" and rng.random() < 0.80:
            flags.append("CM")
        session = weighted(rng, SESSION_FLAGS)
        if session:
            flags.append(session)
        flags += modem
        if rng.random() < 0.17:
            flags.append("MO")
        if rng.random() < 0.03:
            flags.append("LO")
        spare = [f for f in USER_FLAGS if f not in flags]
        rng.shuffle(spare)
        while len(flags) < count and spare:
            if "U" not in flags:
                flags.append("U")
            flags.append(spare.pop())
        if len(flags) > count:
            flags = flags[:max(count, 1)]
        return flags

    def line(self, keyword, number, zone, system=None, sysop=None):
        rng = self.rng
        country, location = self.place(zone)
        if sysop is None:
            sysop = self.names.next()
        if system is None:
            system = self.system_name()
        if keyword == "Pvt":
            phone = "-Unpublished-"
            speed = "300" if rng.random() < 0.8 else "9600"
        else:
            phone = self.phone(country)
            speed = weighted(rng, [(912, "9600"), (66, "300"), (20, "2400"), (2, "1200")])
        fields = [keyword, str(number), system, location]
        text = ",".join(fields).encode("latin-1") + b"," + sysop + b","
        text += ",".join([phone, speed] + self.flags(keyword)).encode("latin-1")
        self.lines.append(text)
        self.entry_count += 1

    def comment(self, text=""):
        self.lines.append((";" + text).encode("latin-1"))

    # -- structure -------------------------------------------------------

    def net(self, keyword, number, zone, size, title):
        """One net: its keyword line, then size - 1 nodes with hubs among them."""
        rng = self.rng
        self.names.new_net()
        self.net_count += 1
        self.line(keyword, number, zone, system=title)
        remaining = size - 1
        # Independent nodes first, then hub groups at hundreds.
        hubbed = remaining > 12 and rng.random() < 0.85
        independent = remaining if not hubbed else rng.randint(0, max(1, remaining // 5))
        node = 0
        for _ in range(independent):
            node += rng.choice([1, 1, 1, 2, 3])
            self.node(node, zone)
        remaining -= independent
        hub = 0
        while remaining > 0:
            hub = max((node // 100 + 1) * 100, hub + 100)
            node = hub
            self.line("Hub", hub, zone)
            remaining -= 1
            group = min(remaining, rng.randint(8, 60))
            for _ in range(group):
                node += rng.choice([1, 1, 1, 2, 4])
                self.node(node, zone)
            remaining -= group

    def node(self, number, zone):
        keyword = weighted(self.rng, [(29, "Down"), (16, "Pvt"), (13, "Hold"), (942, "")])
        self.line(keyword, number, zone)

    def zone_block(self, zone, nodes):
        """A zone of exactly `nodes` entries: its own net, then regions, each
        followed by its host nets."""
        rng = self.rng
        title = ZONE_NAMES[zone - 1] if 1 <= zone <= 6 else "Othernet_Zone_%d" % zone
        self.comment("S")
        self.comment("S " + "=" * 70)
        self.comment("S  Zone %d: %s" % (zone, title))
        self.comment("S " + "=" * 70)
        self.comment("S")
        zone_net = min(rng.randint(5, 40), max(1, nodes // 4))
        region_count = max(1, round(nodes / 45 / 12))
        region_sizes = [rng.choice([1, 2, 2, 3, 5, 8]) for _ in range(region_count)]
        while zone_net + sum(region_sizes) > nodes:
            region_sizes = [max(1, s // 2) for s in region_sizes]
            if sum(region_sizes) == region_count:
                region_sizes = region_sizes[:max(1, nodes - zone_net)]
                break
        hosts = net_sizes(rng, nodes - zone_net - sum(region_sizes))
        per_region = _split(len(hosts), len(region_sizes))
        self.net("Zone", zone, zone, zone_net, title)
        used = {zone}
        for r, (region_size, host_count) in enumerate(zip(region_sizes, per_region)):
            region = 10 * self._home(zone) + r if r < 10 else 100 * self._home(zone) + r
            while region in used:
                region += 1
            used.add(region)
            self.comment("")
            self.comment("S Region %d, %s" % (region, title))
            if rng.random() < 0.5:
                self.comment("S Coordinator: see Region,%d below" % region)
            self.comment("")
            self.net("Region", region, zone, region_size, "Region_%d_Coordinator" % region)
            base = region * 100 if region * 100 < 32000 else 1000
            number = base
            for _ in range(host_count):
                while number in used:
                    number += 1
                used.add(number)
                if rng.random() < 0.6:
                    self.comment("")
                    if rng.random() < 0.5:
                        self.comment("S Net %d" % number)
                self.net("Host", number, zone, hosts.pop(), self.system_name().split("_")[0] + "_Net")
                number += rng.choice([1, 1, 2, 5])
        assert not hosts


def _split(total, parts):
    base, extra = divmod(total, parts)
    return [base + (1 if i < extra else 0) for i in range(parts)]


def net_sizes(rng, total):
    """Host-net sizes, log-normal like real nets (median ~18), capped at 1000."""
    sizes = []
    while total > 0:
        s = int(round(math.exp(rng.gauss(math.log(18), 1.35))))
        s = max(1, min(s, MAX_NET_NODES, total))
        sizes.append(s)
        total -= s
    rng.shuffle(sizes)
    return sizes


def build_list(rng, nodes, zones, zone_offset, shares):
    """Returns the writer holding the entry and comment lines of one list."""
    zones, shares = list(zones), list(shares)
    # A small list has fewer zones: each one needs a few nodes of its own.
    while len(zones) > 1 and nodes * min(shares) < 3:
        drop = shares.index(min(shares))
        del zones[drop], shares[drop]
    total = sum(shares)
    per_zone = [max(3, int(nodes * s / total)) for s in shares]
    per_zone[0] += nodes - sum(per_zone)
    w = Writer(rng, zone_offset)
    for zone, zone_nodes in zip(zones, per_zone):
        w.zone_block(zone, zone_nodes)
    assert w.entry_count == nodes, (w.entry_count, nodes)
    return w


def nodelist_bytes(rng, nodes, day, year, zones, zone_offset, shares, title):
    w = build_list(rng, nodes, zones, zone_offset, shares)
    date = datetime.date(year, 1, 1) + datetime.timedelta(days=day - 1)
    body = [b";A"]
    body += [(";A " + s).encode() for s in [
        title + " for " + date.strftime("%d %b %Y"),
        "",
        "This list is produced by the zone coordinators and distributed weekly.",
        "Send corrections to the coordinator of your net; new nodes apply to",
        "their local host.",
    ]]
    body += [b";S", b";S " + b"=" * 70]
    body += [(";S " + s).encode() for s in [
        "Flags used in this list:",
        "  CM   continuous mail        MO  mail only, no users",
        "  XA   bark and WaZOO file and update requests",
        "  V32B V32bis    V42B V42bis    V34 V.34    VFC V.Fast Class",
        "  HST  USR HST    H16 HST 16.8k    ZYX Zyxel 19.2k",
        "  X75  ISDN X.75    V110H/V110L ISDN V.110",
        "  U    user flags follow",
    ]]
    body += [b";S " + b"=" * 70, b";"]
    body += w.lines
    body += [b";", b";E End of list, %d nodes in %d nets" % (w.entry_count, w.net_count), b";"]
    rest = b"".join(l + b"\r\n" for l in body)
    crc = crc16(rest)
    header = ";A %s for %s, %s %d, %d -- Day number %03d : %05d" % (
        title, DAY_NAMES[date.weekday()], MONTH_NAMES[date.month - 1], date.day, year,
        day, crc)
    return header.encode() + b"\r\n" + rest + b"\x1a", w


def index_bytes(entries):
    """NLINDEX.SL2 before any compile: header, table, IndexFlag."""
    out = bytearray(b"SL2\0")
    out += struct.pack("<i", 13 + 47 * len(entries))
    out += b"\0\0\0\0"
    for path, ext in entries:
        p = path.encode("latin-1")
        e = ext.encode("latin-1")
        if len(p) > PATH_FIELD or len(e) > EXT_FIELD:
            raise ValueError("path or extension too long for the table: %s.%s" % (path, ext))
        out += bytes([len(p)]) + p.ljust(PATH_FIELD, b"\0")
        out += bytes([len(e)]) + e.ljust(EXT_FIELD, b"\0")
        out += struct.pack("<H", 0)
    out += b"\x01"
    return bytes(out)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--nodes", type=int, required=True, help="entry lines in all lists")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--day", type=int, default=362, help="day of the year (the extension)")
    ap.add_argument("--year", type=int, default=1996)
    ap.add_argument("--lists", type=int, default=1,
                    help="number of lists: a world list plus K-1 small othernet ones")
    ap.add_argument("--out", help="with one list and no --bbs: the file (default stdout)")
    ap.add_argument("--bbs", help="directory to write the lists and NLINDEX.SL2 into")
    ap.add_argument("--absolute", action="store_true",
                    help="store absolute paths in the index (default: relative names)")
    ap.add_argument("--stats", action="store_true", help="print a summary to stderr")
    args = ap.parse_args(argv)
    if args.nodes < 10:
        ap.error("--nodes must be at least 10")
    if not 1 <= args.lists <= 9:
        ap.error("--lists must be 1..9")
    if not 1 <= args.day <= 366:
        ap.error("--day must be 1..366")
    if args.lists > 1 and not args.bbs:
        ap.error("--lists above 1 needs --bbs")

    rng = random.Random(args.seed)
    ext = "%03d" % args.day
    # The othernet lists each take 4% of the nodes, the world list the rest.
    other = [max(10, args.nodes * 4 // 100) for _ in range(args.lists - 1)]
    world = args.nodes - sum(other)
    if world < 10:
        ap.error("too few nodes for %d lists" % args.lists)
    lists = [("NODELIST", world, [1, 2, 3, 4, 5, 6], 0, ZONE_SHARE, "FidoNet Nodelist")]
    for i, n in enumerate(other):
        zone = 50 + i
        lists.append(("OTHNET%d" % (i + 1), n, [zone], zone - 2, [1.0],
                      "Othernet %d Nodelist" % (i + 1)))

    results = []
    for name, n, zones, offset, shares, title in lists:
        data, w = nodelist_bytes(rng, n, args.day, args.year, zones, offset, shares, title)
        results.append((name, data, w))

    total_nets = sum(w.net_count for _, _, w in results)
    if args.stats:
        for name, data, w in results:
            print("%s.%s: %d entries, %d nets, %d bytes" % (name, ext, w.entry_count,
                                                            w.net_count, len(data)),
                  file=sys.stderr)
        if total_nets > DOS_NET_ROOM:
            print("note: %d nets is more than the DOS build's %d" % (total_nets, DOS_NET_ROOM),
                  file=sys.stderr)

    if args.bbs:
        os.makedirs(args.bbs, exist_ok=True)
        entries = []
        for name, data, _ in results:
            with open(os.path.join(args.bbs, name + "." + ext), "wb") as f:
                f.write(data)
            path = os.path.join(os.path.abspath(args.bbs), name) if args.absolute else name
            entries.append((path, ext))
        with open(os.path.join(args.bbs, "NLINDEX.SL2"), "wb") as f:
            f.write(index_bytes(entries))
    elif args.out:
        with open(args.out, "wb") as f:
            f.write(results[0][1])
    else:
        sys.stdout.buffer.write(results[0][1])
    return 0


if __name__ == "__main__":
    sys.exit(main())
