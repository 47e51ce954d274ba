"""A walk over the whole console as a browser would make it: from the site's root (which leads to
the console's home), every link and frame of every page reached on the console's own address is
opened with GET, as Administrator and as a user who may only look. Every page must answer 200 in
the end (redirects followed, within the console), none may be a stub of the console (the mark
webpages.h defines), and the walk must leave the store as it was.

Run with the system's /usr/bin/python3: python3 console_crawl.py --calhost PATH

With --save DIR it only walks and keeps every page it read in DIR (one file a page, named by its
address, the server's port written as PORT), as each user, so that two builds' consoles can be
compared byte for byte: set CALHOST_TODAY so that both see the same day. With --dates Y_M_D,...
it also opens each calendar's year, quarter and editable month at those dates, and each
recurrence page at their months, which no link of the pages names (their scripts make them)."""

import argparse
import hashlib
import collections
import html.parser
import http.cookiejar
import os
import re
import sys
import unittest
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "browser"))
import consoleharness  # noqa: E402

ARGS = None
# More pages than this and the walk is taken to run away.
MAX_PAGES = 2000
# The mark of a stub page (webpages.h, kPlaceholderMarker).
PLACEHOLDER = '<meta name="calhost-page" content="placeholder">'

LINKED = {"a": "href", "area": "href", "link": "href", "frame": "src", "iframe": "src", "script": "src",
          "img": "src"}
# Literal addresses a script sends a window to.
LOCATION = re.compile(r"""location(?:\.href)?\s*=\s*(["'])([^"'\\]*)\1\s*[;}\n]"""
                      r"""|location\.(?:replace|assign)\(\s*(["'])([^"'\\]*)\3\s*\)""")


class Links(html.parser.HTMLParser):
    """The addresses a page leads to: links, frames, pictures, scripts, stylesheets, a meta
    refresh and literal location assignments of its scripts."""

    def __init__(self):
        super().__init__()
        self.found = []
        self._script = False

    def handle_starttag(self, tag, attrs):
        values = dict(attrs)
        if tag in LINKED and values.get(LINKED[tag]):
            self.found.append(values[LINKED[tag]])
        if tag == "meta" and (values.get("http-equiv") or "").lower() == "refresh":
            match = re.search(r"url=(.+)$", values.get("content") or "", re.I)
            if match:
                self.found.append(match.group(1).strip())
        self._script = tag == "script"

    def handle_endtag(self, tag):
        if tag == "script":
            self._script = False

    def handle_data(self, data):
        if self._script:
            for match in LOCATION.finditer(data):
                self.found.append(match.group(2) if match.group(2) is not None else match.group(4))


class StayHere(urllib.request.HTTPRedirectHandler):
    """Follows a redirect only within the console's origin."""

    def __init__(self, origin):
        self.origin = origin

    def redirect_request(self, req, fp, code, msg, headers, newurl):
        if not newurl.startswith(self.origin + "/"):
            raise AssertionError("%s redirects away from the console to %s" % (req.full_url, newurl))
        return super().redirect_request(req, fp, code, msg, headers, newurl)


def date_views(url, dates):
    """The addresses of the date views of the calendar whose dates page url is, and of the year
    view of the recurrence page url is, at each of dates (Y_M_D)."""
    extra = []
    if re.search(r"[?&]cmd=dates(&|$)", url):
        for date in dates:
            for view in ("std_yr", "std_qr", "mod_mn"):
                extra.append("%s&dates_caltype=%s&dates_date=%s" % (url, view, date))
    elif re.search(r"[?&]cmd=recurr(&|$)", url):
        for date in dates:
            extra.append("%s&DisplayDate=%s" % (url, "_".join(date.split("_")[:2])))
    return extra


def crawl(server, keep=None, dates=()):
    """Walks the console from its root: (pages opened, problems). keep(url, body), when given,
    is told every page read; dates are the dates of the date views opened beside those linked."""
    origin = server.base_url[:server.base_url.index("/", len("http://"))]
    opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()),
                                         StayHere(origin))
    # The logon leads to the session's home: the addresses a person types lead there too, below
    # the session's address (the same addresses without it need the logon).
    with opener.open(server.logon_url) as logged:
        home = logged.geturl()
        logged.read()
    mount = home[len(origin):home.rindex("/adm/")]
    starts = [mount, mount + "/", mount + "/adm", mount + "/adm/", "/favicon.ico"]
    came_from = {origin + s: "(typed)" for s in starts}
    queue = collections.deque(came_from)
    # The date views added beside the linked pages; their own links are not followed.
    added = set()
    problems = []
    while queue:
        url = queue.popleft()
        try:
            with opener.open(url, timeout=consoleharness.PATIENCE) as answer:
                status, kind = answer.status, answer.headers.get("Content-Type", "")
                body = answer.read().decode("utf-8", "replace")
                # Links are read from where a redirect led.
                url = answer.geturl()
                came_from.setdefault(url, came_from.get(answer.url, "(redirect)"))
        except urllib.error.HTTPError as error:
            status, kind, body = error.code, "", ""
        if status != 200:
            problems.append("%d %s (linked from %s)" % (status, url, came_from[url]))
            continue
        if keep:
            keep(url, body)
        if PLACEHOLDER in body:
            problems.append("stub %s (linked from %s)" % (url, came_from[url]))
        if not kind.startswith("text/html") or url in added:
            continue
        links = Links()
        links.feed(body)
        for link in links.found:
            if re.match(r"\s*(javascript|mailto|data):", link, re.I) or link.startswith("#"):
                continue
            target = urllib.parse.urljoin(url, link).split("#")[0]
            if not target.startswith(origin + "/"):
                continue
            for address in [target] + date_views(target, dates):
                if address not in came_from:
                    came_from[address] = url
                    queue.append(address)
                    if address != target:
                        added.add(address)
        if len(came_from) > MAX_PAGES:
            problems.append("more than %d pages: the walk does not end" % MAX_PAGES)
            break
    return len(came_from), problems


class ConsoleCrawlTest(unittest.TestCase):
    def walk(self, user):
        with consoleharness.ConsoleServer(ARGS.calhost, user=user) as server:
            before = consoleharness.store_rows(server.data_dir)
            pages, problems = crawl(server)
            after = consoleharness.store_rows(server.data_dir)
        # A page that draws a new object's form makes the object, which takes its ID from the store
        # as it is made (an ID never changes, so no reference is ever re-pointed): the ID mark may
        # rise. Nothing else may change.
        for rows in (before, after):
            rows.pop("id_mark", None)
        self.assertEqual(server.exit_code, 0, server.errors())
        self.assertEqual(problems, [], "%d pages opened" % pages)
        self.assertEqual(before, after, "opening pages changed the store")
        # The seeded console has calendars, folders, reports and their tabs: a walk that saw only a
        # few pages did not get past the home page.
        self.assertGreater(pages, 200)

    def test_every_page_the_administrator_reaches_answers(self):
        self.walk(None)

    def test_every_page_a_reader_reaches_answers(self):
        self.walk("reader")


def save_pages(directory, dates):
    """Walks the console as each user, keeping what it read in directory/USER/."""
    for user in (None, "reader"):
        folder = os.path.join(directory, user or "Administrator")
        os.makedirs(folder, exist_ok=True)
        with consoleharness.ConsoleServer(ARGS.calhost, user=user) as server:
            port = ":%d" % server.port

            def keep(url, body):
                url = url.replace(port, ":PORT")
                name = "%s_%s" % (re.sub(r"[^A-Za-z0-9._=-]", "_", url)[:150],
                                  hashlib.sha1(url.encode()).hexdigest()[:10])
                with open(os.path.join(folder, name), "w") as f:
                    f.write(body.replace(port, ":PORT"))

            pages, problems = crawl(server, keep, dates)
        print("%s: %d pages, %d problems" % (user or "Administrator", pages, len(problems)))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--calhost", required=True)
    parser.add_argument("--save")
    parser.add_argument("--dates", default="")
    ARGS, rest = parser.parse_known_args()
    if ARGS.save:
        save_pages(ARGS.save, [d for d in ARGS.dates.split(",") if d])
    else:
        unittest.main(argv=[sys.argv[0]] + rest)
