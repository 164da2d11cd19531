#!/usr/bin/env python3
"""The web page (--html), checked from outside the program on four databases: the example file,
two clusters, hostile names (markup, quotes, references, control characters, bytes that are no
UTF-8, a very long name) and 500 programs.

    check_page.py --program VARNOK --generator GENERATE_GAMES --example EXAMPLE.pgn \\
        --work DIR names
    check_page.py ... --work DIR --screenshots DIR [--readme-picture PNG] browser

"names" reads each page with Python's html.parser: every name, wherever the page shows it (the
list, the chart, the crosstable, the clusters, the sections and their opponents), is the name of
the reports, escaped byte for byte (& < > " ' as references, control characters as numeric
references, each byte that begins no UTF-8 character as U+FFFD); the page is UTF-8, and nothing
in it names anything outside it (no src, every href a place on the page, no url() but to the
page, no @import, one script of its own).

"browser" opens each page in headless Chromium with every request sent to a proxy of this
script that refuses it, and a log of the network: no message on the console, no request of the
page; the DOM after the script has one row per listed program with the rank, name and numbers
of rating.dat; a screenshot of each page, the example's also in dark colours and printed to
PDF, goes into --screenshots. The time from the start of loading to the page's load event is
printed. That the console and the network are watched is shown first on a page that logs and
asks for an image. Without Chromium at --browser it ends with status 77 (skipped), unless
VARNOK_REQUIRE_BROWSER=1 asks for it.
"""

import argparse
import html.parser
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading

SKIPPED = 77

# The page's background in the reader's light and dark colours.
LIGHT_BACKGROUND = "rgb(255, 255, 255)"
DARK_BACKGROUND = "rgb(13, 17, 23)"

# A fixed date: the same games give the same page.
ENVIRONMENT = dict(os.environ, SOURCE_DATE_EPOCH="1718114580")

HOSTILE_NAMES = [
    b"<script>alert(1)</script>",
    b"&'",
    b"</table></svg><!--",
    b"&amp; &#60;",
    b"Bet\xe9 \xff\xfe 2",  # Latin-1 and bytes that never begin a character
    b"\xe2\x82 cut",  # a character cut off
    b"Ctrl\x01\x7f",
    b"Caf\xc3\xa9 \xe2\x82\xac",  # valid UTF-8 stays
    b"L" * 5000,
    b"Plain 1.0",
]


# -- The databases -----------------------------------------------------------------------------


def pgn(games):
    """Games of (White, Black, Result) as a game file, names as bytes."""
    out = []
    for white, black, result in games:
        out.append(b'[White "%s"]\n[Black "%s"]\n[Result "%s"]\n\n1. e4 e5 %s\n\n'
                   % (white, black, result, result))
    return b"".join(out)


def hostile_games():
    names = HOSTILE_NAMES
    games = []
    for i, white in enumerate(names):
        for j, black in enumerate(names):
            if i != j:
                games.append((white, black, [b"1-0", b"0-1", b"1/2-1/2"][(i * 3 + j) % 3]))
    return pgn(games)


def two_clusters():
    games = []
    for k in range(60):
        games.append((b"North %d" % (k % 6), b"North %d" % ((k * 5 + 1) % 6),
                      [b"1-0", b"1/2-1/2", b"0-1"][k % 3]))
        games.append((b"South %d" % (k % 4), b"South %d" % ((k + 1) % 4),
                      [b"1-0", b"0-1", b"1-0", b"1/2-1/2"][k % 4]))
    return pgn([g for g in games if g[0] != g[1]])


class Database:
    """A game file, the options of its run, and what the run wrote."""

    def __init__(self, name, options, directory):
        self.name = name
        self.options = options
        self.directory = directory
        self.page = os.path.join(directory, "page.html")

    def read(self, report):
        with open(os.path.join(self.directory, report), "rb") as f:
            return f.read()


def make_databases(options, work):
    """Writes the four game files and runs the program on each."""
    if os.path.isdir(work):
        shutil.rmtree(work)
    os.makedirs(work)
    plans = [
        ("example", ["--min-games", "20"], None, options.example),
        ("two-clusters", ["--crosstable-limit", "5"], two_clusters(), None),
        ("hostile-names", ["--tournament"], hostile_games(), None),
        ("500-programs", ["--min-games", "5"], None, None),
    ]
    databases = []
    for name, arguments, content, path in plans:
        directory = os.path.join(work, name)
        os.makedirs(directory)
        games = os.path.join(directory, "games.pgn")
        if content is not None:
            with open(games, "wb") as f:
                f.write(content)
        elif path is not None:
            shutil.copyfile(path, games)
        else:
            subprocess.run([options.generator, "--games", "20000", "--programs", "500",
                            "--no-moves", "--seed", "23", "--output", games], check=True,
                           capture_output=True)
        run = subprocess.run([options.program] + arguments
                             + ["--html", "page.html", "--json", "list.json", "games.pgn"],
                             cwd=directory, env=ENVIRONMENT, capture_output=True, timeout=300)
        if run.returncode != 0:
            raise SystemExit("%s: the program ended with %d: %s"
                             % (name, run.returncode, run.stderr.decode(errors="replace")))
        databases.append(Database(name, arguments, directory))
    return databases


# -- What the page must show of a name ---------------------------------------------------------


def shown(raw):
    """The text of a name's bytes: each byte that begins no UTF-8 character as U+FFFD."""
    out = []
    at = 0
    while at < len(raw):
        for length in (1, 2, 3, 4):
            try:
                character = raw[at:at + length].decode("utf-8")
            except UnicodeDecodeError:
                continue
            if len(character) == 1:
                out.append(character)
                at += length
                break
        else:
            out.append("\ufffd")
            at += 1
    return "".join(out)


REFERENCES = {"&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;"}


def escaped(raw):
    """A name as the page's bytes must hold it."""
    out = []
    for character in shown(raw):
        code = ord(character)
        if character in REFERENCES:
            out.append(REFERENCES[character])
        elif (code < 0x20 and character not in "\t\n") or code == 0x7f:
            out.append("&#%d;" % code)
        else:
            out.append(character)
    return "".join(out).encode("utf-8")


# -- A tree of the page ------------------------------------------------------------------------

VOID = {"meta", "input", "br", "img", "link", "hr", "col", "area", "base", "wbr", "source"}
# The elements whose start closes an open one (the page leaves out the end tags HTML allows
# it to leave out).
CLOSED_BY = {
    "td": {"td", "th"}, "th": {"td", "th"}, "tr": {"tr", "td", "th"},
    "thead": {"thead", "tbody", "tr", "td", "th"}, "tbody": {"thead", "tbody", "tr", "td", "th"},
    "li": {"li"},
}
NAMED = {"amp": "&", "lt": "<", "gt": ">", "quot": '"'}


class Node:
    def __init__(self, tag, attributes):
        self.tag = tag
        self.attributes = attributes
        self.children = []

    def text(self):
        return "".join(c if isinstance(c, str) else c.text() for c in self.children)

    def all(self, tag=None, **attributes):
        """Every element below this one of the tag and attributes, in document order."""
        for child in self.children:
            if isinstance(child, Node):
                if (tag is None or child.tag == tag) and all(
                        child.has(k.rstrip("_"), v) for k, v in attributes.items()):
                    yield child
                yield from child.all(tag, **attributes)

    def has(self, attribute, value):
        """The attribute has the value; a class, among others (the script adds its own)."""
        if attribute == "class":
            return value in (self.attributes.get("class") or "").split()
        return self.attributes.get(attribute) == value

    def first(self, tag=None, **attributes):
        return next(self.all(tag, **attributes), None)

    def elements(self):
        return [c for c in self.children if isinstance(c, Node)]


class TreeBuilder(html.parser.HTMLParser):
    """The page as a tree; character references are read here, as a browser reads them
    (html.unescape would drop a reference to a control character)."""

    def __init__(self):
        super().__init__(convert_charrefs=False)
        self.root = Node("#document", {})
        self.stack = [self.root]

    def handle_starttag(self, tag, attributes):
        closes = CLOSED_BY.get(tag, ())
        while self.stack[-1].tag in closes:
            self.stack.pop()
        node = Node(tag, dict(attributes))
        self.stack[-1].children.append(node)
        if tag not in VOID:
            self.stack.append(node)

    def handle_startendtag(self, tag, attributes):
        self.stack[-1].children.append(Node(tag, dict(attributes)))

    def handle_endtag(self, tag):
        if any(node.tag == tag for node in self.stack):
            while self.stack.pop().tag != tag:
                pass

    def handle_data(self, data):
        self.stack[-1].children.append(data)

    def handle_entityref(self, name):
        if name not in NAMED:
            raise ValueError("a reference to &%s; the page does not use" % name)
        self.stack[-1].children.append(NAMED[name])

    def handle_charref(self, name):
        code = int(name[1:], 16) if name[0] in "xX" else int(name)
        self.stack[-1].children.append(chr(code))


def tree_of(text):
    builder = TreeBuilder()
    builder.feed(text)
    builder.close()
    return builder.root


# -- What the reports hold ---------------------------------------------------------------------

LIST_LINE = re.compile(rb"^ *(\d+) (.*) : +(-?\d+) +(\d+) +(\d+) +(\d+) +([\d.]+) % +(-?\d+)"
                       rb" +([\d.]+) %$")
TOURNAMENT_LINE = re.compile(rb"^ *(\d+) (.*) : +([\d.]+)/ *(\d+) +([\d.]+) +(-?\d+) +(-?\d+)"
                             rb" +(\d+) +(\d+) +([\d.]+) %$")


def rating_lines(database):
    """rating.dat's lines: (rank, name as bytes, its numbers as written)."""
    tournament = "--tournament" in database.options
    pattern = TOURNAMENT_LINE if tournament else LIST_LINE
    lines = []
    for line in database.read("rating.dat").split(b"\n"):
        match = pattern.match(line)
        if match:
            name = match.group(2)
            # "%-30s" pads a shorter name with blanks.
            if len(name) == 30:
                name = name.rstrip(b" ")
            numbers = [g.decode() for g in match.groups()[2:]]
            lines.append((match.group(1).decode(), name, numbers))
        elif line.strip() and not line.startswith(b"    Program"):
            raise SystemExit("%s: a line of rating.dat this check cannot read: %r"
                             % (database.name, line))
    return lines


def programs_of(database):
    """The programs of the JSON export by index, their names as bytes, and their opponents."""
    document = json.loads(database.read("list.json"))
    names = {}
    opponents = {}
    for program in document["programs"]:
        for entry in [program] + program["opponents"]:
            raw = (bytes.fromhex(entry["name_bytes"]) if "name_bytes" in entry
                   else entry["name"].encode("utf-8"))
            names[entry["index"]] = raw
        opponents[program["index"]] = [o["index"] for o in program["opponents"]]
    return names, opponents


def list_rows(tree):
    """The rows of the page's rating lists: (rank, name, the href, the other cells)."""
    rows = []
    for table in tree.all("table", class_="list"):
        for row in table.first("tbody").all("tr"):
            cells = row.all("td")
            cells = [c for c in cells if c in row.elements()]
            link = cells[1].first("a")
            rows.append((cells[0].text(), link.text(), link.attributes.get("href"),
                         [c.text().strip() for c in cells[2:]]))
    return rows


def as_report_numbers(cells, tournament):
    """A row's cells as rating.dat writes their numbers: no " %", the score split at "/"."""
    numbers = []
    for cell in cells[:7]:
        cell = cell[:-2] if cell.endswith(" %") else cell
        numbers.extend(cell.split("/") if tournament and "/" in cell else [cell])
    return numbers


# -- names -------------------------------------------------------------------------------------


def check_names(database, problems):
    with open(database.page, "rb") as f:
        raw = f.read()
    try:
        text = raw.decode("utf-8")
    except UnicodeDecodeError as error:
        problems.append("%s: the page is no UTF-8: %s" % (database.name, error))
        return
    tree = tree_of(text)
    names, opponents = programs_of(database)
    tournament = "--tournament" in database.options

    def expect(where, index, seen):
        want = shown(names[index])
        if seen != want:
            problems.append("%s: %s of program %d shows %r, not %r"
                            % (database.name, where, index, seen[:80], want[:80]))

    # Every name of rating.dat, in its order, escaped byte for byte in the raw page.
    lines = rating_lines(database)
    rows = list_rows(tree)
    if len(rows) != len(lines):
        problems.append("%s: %d rows in the list, %d lines in rating.dat"
                        % (database.name, len(rows), len(lines)))
    raw_rows = re.findall(rb'<tr><td>(\d+)<td><a href="#p(\d+)">(.*?)</a>', raw)
    for (rank, name, _), (raw_rank, index, raw_name) in zip(lines, raw_rows):
        if raw_name != escaped(name) or raw_rank != rank.encode():
            problems.append("%s: the row of %r holds %r" % (database.name, name[:60], raw_name[:60]))
        if names[int(index)] != name:
            problems.append("%s: row %s links to program %s" % (database.name, rank, index))
    for rank, name, href, cells in rows:
        expect("the list", int(href[2:]), name)
    # The chart: each label is a rank and a name.
    for svg in tree.all("svg", class_="chart"):
        table_rows = None
        for label in svg.first("g", class_="names").all("text"):
            rank, _, name = label.text().partition(" ")
            if not any(r[0] == rank and r[1] == name for r in rows):
                problems.append("%s: the chart's label %r is no row of the list"
                                % (database.name, label.text()[:80]))
    # The crosstable: each row's link; each column's title, in the raw page.
    for table in tree.all("table", class_="cross"):
        for link in table.first("tbody").all("a"):
            expect("the crosstable", int(link.attributes["href"][2:]), link.text())
        for title in re.findall(rb'<th scope="col" title="([^"]*)">', raw):
            if not any(title == escaped(n) for n in names.values()):
                problems.append("%s: the column titled %r" % (database.name, title[:60]))
    # The clusters' members.
    for item in tree.first("section", id="clusters").all("li"):
        element = item.elements()[0]
        if element.tag == "a":
            expect("the clusters", int(element.attributes["href"][2:]), element.text())
        elif not any(element.text() == shown(n) for n in names.values()):
            problems.append("%s: the cluster member %r" % (database.name, element.text()[:60]))
    # Each section: its name, and its opponents' names in the order of the JSON export.
    sections = list(tree.all("section", class_="program"))
    if len(sections) != len(lines):
        problems.append("%s: %d sections for %d listed programs"
                        % (database.name, len(sections), len(lines)))
    for section in sections:
        index = int(section.attributes["id"][1:])
        expect("the section", index, section.first("h3").first("span").text())
        heading = re.search(rb'<section class="program" id="p%d">\n<h3>\(\d+\) <span>(.*?)</span>'
                            % index, raw)
        if not heading or heading.group(1) != escaped(names[index]):
            problems.append("%s: the section of program %d, in bytes" % (database.name, index))
        cells = [row.elements()[0].text() for row in section.first("tbody").all("tr")]
        want = [shown(names[o]) for o in opponents[index]]
        if cells != want:
            problems.append("%s: the opponents of program %d: %r, not %r"
                            % (database.name, index, [c[:30] for c in cells[:5]],
                               [w[:30] for w in want[:5]]))
    # Nothing from elsewhere.
    scripts = list(tree.all("script"))
    if len(scripts) != 1 or "src" in scripts[0].attributes:
        problems.append("%s: %d scripts" % (database.name, len(scripts)))
    for node in tree.all():
        for attribute, value in node.attributes.items():
            value = value or ""
            if attribute in ("src", "srcset", "action", "xlink:href", "data", "poster"):
                problems.append("%s: <%s %s=%r>" % (database.name, node.tag, attribute, value))
            if attribute == "href" and not value.startswith("#"):
                problems.append("%s: <%s href=%r>" % (database.name, node.tag, value))
            if re.search(r"https?:|//", value) and attribute != "content":
                problems.append("%s: <%s %s=%r>" % (database.name, node.tag, attribute, value))
        if node.tag in ("link", "iframe", "object", "embed", "img", "base", "image", "use"):
            problems.append("%s: a <%s> element" % (database.name, node.tag))
    for style in tree.all("style"):
        css = style.text()
        if "@import" in css or re.search(r"url\((?!#)", css) or re.search(r"https?:|//", css):
            problems.append("%s: the style names something outside the page" % database.name)
    if tournament and not rows:
        problems.append("%s: no rows" % database.name)


# -- browser -----------------------------------------------------------------------------------


class RefusingProxy:
    """A proxy on the loopback that answers every request with 403 and remembers its first
    line, so that whatever the browser asks for stays on this machine and is seen."""

    def __init__(self):
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(64)
        self.port = self.server.getsockname()[1]
        self.requests = []
        threading.Thread(target=self.serve, daemon=True).start()

    def serve(self):
        while True:
            try:
                client, _ = self.server.accept()
            except OSError:
                return
            try:
                client.settimeout(5)
                first = client.recv(4096).split(b"\r\n", 1)[0]
                self.requests.append(first.decode(errors="replace"))
                client.sendall(b"HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n"
                               b"Connection: close\r\n\r\n")
            except OSError:
                pass
            finally:
                client.close()


def page_requests(net_log):
    """The URLs the page itself asked for: requests made for a document from the disk."""
    with open(net_log, encoding="utf-8", errors="replace") as f:
        text = f.read()
    try:
        log = json.loads(text)
    except json.JSONDecodeError:
        # A log the browser did not close: its events up to the last complete one.
        log = json.loads(text[:text.rfind("},") + 1] + "]}")
    requests = set()
    for event in log.get("events", []):
        parameters = event.get("params", {})
        if "url" in parameters and "file://" in (parameters.get("network_isolation_key", "")
                                                 + parameters.get("site_for_cookies", "")
                                                 + parameters.get("initiator", "")):
            requests.add(parameters["url"])
    return sorted(requests)


class Browser:
    def __init__(self, path, proxy, scratch):
        self.path = path
        self.proxy = proxy
        self.scratch = scratch
        self.runs = 0

    def open(self, page, window="1280,2000", screenshot=None, pdf=None, dark=False, timed=False):
        """Loads the page; returns the DOM after its script, the console's messages and the
        page's requests."""
        self.runs += 1
        profile = os.path.join(self.scratch, "profile-%d" % self.runs)
        net_log = os.path.join(self.scratch, "net-%d.json" % self.runs)
        arguments = [
            self.path, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
            "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
            "--disable-component-update", "--disable-sync", "--disable-default-apps",
            "--disable-extensions", "--user-data-dir=" + profile,
            "--proxy-server=http://127.0.0.1:%d" % self.proxy.port,
            "--proxy-bypass-list=<-loopback>", "--log-net-log=" + net_log,
            "--enable-logging=stderr", "--v=0", "--hide-scrollbars",
            "--window-size=" + window,
        ]
        # Time runs as it does for a reader of the page when it is measured; else the browser
        # waits for whatever the page might still do.
        if not timed:
            arguments.append("--virtual-time-budget=3000")
        if dark:
            arguments.append("--force-dark-mode")
        if pdf:
            arguments += ["--print-to-pdf=" + pdf, "--no-pdf-header-footer"]
        else:
            arguments.append("--dump-dom")
            if screenshot:
                arguments.append("--screenshot=" + screenshot)
        arguments.append("file://" + os.path.abspath(page))
        run = subprocess.run(arguments, capture_output=True, timeout=180)
        log = run.stderr.decode(errors="replace")
        if run.returncode != 0:
            raise SystemExit("chromium ended with %d on %s:\n%s" % (run.returncode, page, log[-3000:]))
        console = [line for line in log.splitlines() if ":CONSOLE" in line]
        return run.stdout.decode("utf-8"), console, page_requests(net_log)


def load_time(browser, page, scratch, dark=False):
    """Milliseconds from the start of loading to the load event, and the colour of the page's
    background, from a copy of the page that notes them."""
    with open(page, "rb") as f:
        content = f.read()
    timed = os.path.join(scratch, "timed-" + os.path.basename(os.path.dirname(page)) + ".html")
    mark = (b'<script>addEventListener("load", function () { var root = document.documentElement;'
            b' root.setAttribute("data-load-ms", performance.now().toFixed(0));'
            b' root.setAttribute("data-background", getComputedStyle(document.body)'
            b'.backgroundColor); });</script>')
    with open(timed, "wb") as f:
        f.write(content.replace(b"</body>", mark + b"</body>"))
    dom, _, _ = browser.open(timed, window="1280,1000", timed=True, dark=dark)
    milliseconds = re.search(r'data-load-ms="(\d+)"', dom)
    background = re.search(r'data-background="([^"]*)"', dom)
    return (int(milliseconds.group(1)) if milliseconds else None,
            background.group(1) if background else None)


def check_in_browser(databases, options, problems):
    scratch = tempfile.mkdtemp(prefix="varnok-page-")
    os.makedirs(options.screenshots, exist_ok=True)
    proxy = RefusingProxy()
    browser = Browser(options.browser, proxy, scratch)
    try:
        # The watch itself: a page that writes to the console and asks for an image.
        canary = os.path.join(scratch, "canary.html")
        with open(canary, "w") as f:
            f.write('<!DOCTYPE html><meta charset="utf-8"><title>c</title>'
                    '<img src="http://varnok-canary.example/a.png">'
                    '<script>console.log("canary")</script>')
        _, console, requests = browser.open(canary)
        if not console or not requests:
            problems.append("the watch saw no console message (%r) or no request (%r) of a page"
                            " that makes both" % (console, requests))
        for database in databases:
            picture = os.path.join(options.screenshots, database.name + ".png")
            dom, console, requests = browser.open(
                database.page, window="1000,1200" if database.name == "example" else "1280,2000",
                screenshot=picture)
            for line in console:
                problems.append("%s: the console says %s" % (database.name, line))
            for url in requests:
                problems.append("%s: the page asked for %s" % (database.name, url))
            if not os.path.exists(picture) or os.path.getsize(picture) < 10000:
                problems.append("%s: no screenshot" % database.name)
            check_dom(database, tree_of(dom), problems)
            milliseconds, background = load_time(browser, database.page, scratch)
            print("%s: %d bytes, loaded in %s ms" % (database.name, os.path.getsize(database.page),
                                                     milliseconds))
            if milliseconds is None:
                problems.append("%s: the page's load event never came" % database.name)
            elif database.name == "example" and milliseconds >= 1000:
                problems.append("example: the page took %d ms to load" % milliseconds)
            if database.name == "example":
                # The colours follow the reader's setting.
                _, dark = load_time(browser, database.page, scratch, dark=True)
                if background != LIGHT_BACKGROUND or dark != DARK_BACKGROUND:
                    problems.append("example: the background is %r in light and %r in dark"
                                    % (background, dark))
                _, console, requests = browser.open(
                    database.page, window="1000,1200", dark=True,
                    screenshot=os.path.join(options.screenshots, "example-dark.png"))
                browser.open(database.page, pdf=os.path.join(options.screenshots, "example.pdf"))
                if console or requests:
                    problems.append("example, dark: %r %r" % (console, requests))
                if options.readme_picture:
                    shutil.copyfile(picture, options.readme_picture)
        leaked = [r for r in proxy.requests if "varnok-canary" not in r]
        print("requests the proxy refused (the browser's own and the canary's): %d"
              % len(proxy.requests))
        if any("file://" in r for r in leaked):
            problems.append("a file was asked for through the proxy: %r" % leaked)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def check_dom(database, tree, problems):
    """The DOM after the script: one row per line of rating.dat, with its rank, name and
    numbers."""
    tournament = "--tournament" in database.options
    lines = rating_lines(database)
    rows = list_rows(tree)
    if len(rows) != len(lines):
        problems.append("%s: the DOM has %d rows, rating.dat %d lines"
                        % (database.name, len(rows), len(lines)))
    for (rank, name, numbers), (shown_rank, shown_name, _, cells) in zip(lines, rows):
        if (shown_rank, shown_name) != (rank, shown(name)):
            problems.append("%s: the DOM's row %r %r is rating.dat's %r %r"
                            % (database.name, shown_rank, shown_name[:40], rank, name[:40]))
        if as_report_numbers(cells, tournament) != numbers:
            problems.append("%s: row %s: %r in the DOM, %r in rating.dat"
                            % (database.name, rank, cells, numbers))
    if not tree.first("input", class_="filter"):
        problems.append("%s: the script did not add its filter" % database.name)


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--program", required=True)
    parser.add_argument("--generator", required=True)
    parser.add_argument("--example", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--screenshots")
    parser.add_argument("--browser", default="/usr/bin/chromium")
    parser.add_argument("--readme-picture")
    parser.add_argument("check", choices=["names", "browser"])
    options = parser.parse_args()
    for path in ("program", "generator", "example", "work", "screenshots", "readme_picture"):
        if getattr(options, path):
            setattr(options, path, os.path.abspath(getattr(options, path)))
    if options.check == "browser":
        if not options.screenshots:
            parser.error("browser needs --screenshots")
        if not os.access(options.browser, os.X_OK):
            message = ("no Chromium at %s: the page is not checked in a browser (scripts/test.sh "
                       "installs the Debian package chromium)" % options.browser)
            if os.environ.get("VARNOK_REQUIRE_BROWSER") == "1":
                print("FAILED: " + message)
                return 1
            print("SKIPPED: " + message)
            return SKIPPED
    databases = make_databases(options, options.work)
    problems = []
    if options.check == "names":
        for database in databases:
            check_names(database, problems)
    else:
        check_in_browser(databases, options, problems)
    # The first problems of each kind say enough.
    for problem in problems[:60]:
        print(problem)
    print("%d pages, %d problems" % (len(databases), len(problems)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
