"""Other programs at work on a repository store, for the tests of readers beside writers: each
command below runs its writes in a loop until the stop file appears (or it has done ROUNDS rounds,
or SECONDS have passed, whichever comes first), prints "ready" once its first round is done, and
at its end one line of what it did: "rounds R" and what more the command counts.

    store_churn.py grow STORE COUNT LASTTITLE
        adds COUNT calendars after the store's first one (made by calhost), each a copy of its
        row with the next ID and the title "Calendar N", the last of them titled LASTTITLE;
        raises the ID mark above them; prints the first and the last ID
    store_churn.py pairs STORE STOP FIRST LAST
        one connection per round, in write-ahead-log mode: titles the calendars "Alpha N" and
        "Omega N" in one transaction, then checkpoints the log (PASSIVE, FULL, RESTART, TRUNCATE in
        turn); counts the last round committed ("last N"). The titles lie at the two ends of the
        titles' index, which is the order a list of the calendars reads them in, so that a read
        that mixes two commits shows it
    store_churn.py keptlog STORE STOP FIRST LAST
        one connection for the whole run, in write-ahead-log mode, that folds the log into the
        store after every commit (wal_autocheckpoint 1) and cuts its file back whenever it begins
        it again (journal_size_limit 0): titles the calendars "Alpha N" and "Omega N" in one
        transaction each round, and checkpoints the log with TRUNCATE every fifth round; counts
        the last round committed ("last N"). The log and its index stay beside the store all the
        while, written again from their start again and again
    store_churn.py switches STORE STOP FIRST LAST
        one connection for the whole run that turns the journal mode each round: to a rollback
        journal (DELETE), which folds the log into the store and removes it (tried again for up to
        a second while another connection holds the log open), and commits the titles "Alpha N"
        and "Omega N"; then to write-ahead log (WAL), and after a pause commits "Alpha N+1" and
        "Omega N+1" (N = 2 x round - 1), which makes the log again. The store is left in
        write-ahead-log mode, as calhost keeps it. Counts the last commit ("last N") and the turns
        of the mode ("switched S")
    store_churn.py rollbacks STORE STOP
        switches the store to a rollback journal, titles every thousandth calendar "ROLLEDBACK"
        (by ID, all through the file), grows the transaction past its page cache so that SQLite
        writes it into the file, rolls it back and leaves the store in write-ahead-log mode again,
        as calhost keeps it; also counts the rounds whose change lay in the file before the
        rollback, as the file lies ("spilled S")
    store_churn.py new CALHOST DATA STOP
        runs `CALHOST --data DATA new "Made N"`, N from 1, one after the other; counts the
        calendars made ("made M") and the refusals ("refused F", each one's message on standard
        error)
"""
import os
import random
import subprocess
import sqlite3
import sys
import time

ROUNDS = 20000
SECONDS = 300


def qotext(a, b):
    # The store's indexes order titles by this collation (ASCII letters folded, ties by bytes).
    x, y = a.encode(), b.encode()
    n = min(len(x), len(y))
    fx, fy = x[:n].lower(), y[:n].lower()
    if fx != fy:
        return -1 if fx < fy else 1
    if len(x) != len(y):
        return -1 if len(x) < len(y) else 1
    return (x > y) - (x < y)


def connect(store):
    db = sqlite3.connect(store, isolation_level=None, timeout=60)
    db.create_collation("QOTEXT", qotext)
    return db


def churn(stop, round_, pause=False):
    """Runs round_(n) for n = 1, 2, ... until it is told to stop; the rounds it ran. With pause,
    the store is left alone a moment after each round (up to 20 ms, at random); by a writer that
    connects each round, with no connection and so no log beside it, as a program that writes now
    and then leaves it: readers that may not write the folder open it then, as well as in the
    middle of a round."""
    end = time.monotonic() + SECONDS
    n = 0
    while n < ROUNDS and time.monotonic() < end and not os.path.exists(stop):
        n += 1
        round_(n)
        if n == 1:
            print("ready", flush=True)
        if pause:
            time.sleep(random.uniform(0, 0.02))
    return n


def grow(store, count, last_title):
    db = connect(store)
    first = db.execute("SELECT MIN(id) FROM objects WHERE progid = 'KorvaneEnterprise.Calendar'").fetchone()[0]
    columns = [row[1] for row in db.execute("PRAGMA table_info(objects)")]
    copied = ", ".join("?1" if c == "id" else "?2" if c == "title" else c for c in columns)
    insert = f"INSERT INTO objects ({', '.join(columns)}) SELECT {copied} FROM objects WHERE id = {first}"
    last = first + count
    db.execute("BEGIN IMMEDIATE")
    for i in range(first + 1, last):
        db.execute(insert, (i, f"Calendar {i}"))
    db.execute(insert, (last, last_title))
    db.execute("UPDATE id_mark SET mark = MAX(mark, ?) WHERE only = 1", (last,))
    db.execute("COMMIT")
    db.close()
    print(first, last)


def title_pair(db, first, last, n):
    db.execute("BEGIN IMMEDIATE")
    db.execute("UPDATE objects SET title = ? WHERE id = ?", (f"Alpha {n}", first))
    db.execute("UPDATE objects SET title = ? WHERE id = ?", (f"Omega {n}", last))
    db.execute("COMMIT")


def pairs(store, stop, first, last):
    modes = ["PASSIVE", "FULL", "RESTART", "TRUNCATE"]
    committed = 0

    def round_(n):
        nonlocal committed
        db = connect(store)
        try:
            db.execute("PRAGMA journal_mode = WAL").fetchall()
            title_pair(db, first, last, n)
            committed = n
            db.execute(f"PRAGMA wal_checkpoint({modes[n % len(modes)]})").fetchall()
        except sqlite3.OperationalError as e:
            print(f"round {n}: {e}", file=sys.stderr)
            if db.in_transaction:
                db.execute("ROLLBACK")
        finally:
            db.close()

    rounds = churn(stop, round_, pause=True)
    print("rounds", rounds, "last", committed)


def keptlog(store, stop, first, last):
    committed = 0
    db = connect(store)
    db.execute("PRAGMA journal_mode = WAL").fetchall()
    db.execute("PRAGMA wal_autocheckpoint = 1").fetchall()
    db.execute("PRAGMA journal_size_limit = 0").fetchall()

    def round_(n):
        nonlocal committed
        try:
            title_pair(db, first, last, n)
            committed = n
            if n % 5 == 0:
                db.execute("PRAGMA wal_checkpoint(TRUNCATE)").fetchall()
        except sqlite3.OperationalError as e:
            print(f"round {n}: {e}", file=sys.stderr)
            if db.in_transaction:
                db.execute("ROLLBACK")

    rounds = churn(stop, round_, pause=True)
    db.close()
    print("rounds", rounds, "last", committed)


def switches(store, stop, first, last):
    committed = 0
    switched = 0
    db = connect(store)
    db.execute("PRAGMA synchronous = OFF")  # each turn and commit would wait for the disk: a store of tests
    now = db.execute("PRAGMA journal_mode").fetchone()[0]

    def turn(mode):
        # Out of the log only while no one else holds the store open through it, which SQLite
        # does not wait for: tried again and again for up to a second, as readers come and go.
        end = time.monotonic() + 1
        while True:
            try:
                return db.execute(f"PRAGMA journal_mode = {mode}").fetchone()[0]
            except sqlite3.OperationalError as e:
                if "locked" not in str(e) or time.monotonic() > end:
                    raise
            time.sleep(0.001)

    def round_(n):
        nonlocal committed, switched, now
        for mode, k in (("delete", 2 * n - 1), ("wal", 2 * n)):
            try:
                turned = turn(mode)
                switched += turned != now
                now = turned
            except sqlite3.OperationalError as e:
                print(f"round {n}: {e}", file=sys.stderr)
            if mode == "wal":
                # The store is left alone a moment in write-ahead-log mode with no log yet (up to
                # 10 ms, at random): readers begin to read its file as it lies, and the commit makes
                # the log in the middle of their reads.
                time.sleep(random.uniform(0, 0.01))
            try:
                title_pair(db, first, last, k)
                committed = k
            except sqlite3.OperationalError as e:
                print(f"round {n}: {e}", file=sys.stderr)
                if db.in_transaction:
                    db.execute("ROLLBACK")

    rounds = churn(stop, round_)
    # Left in write-ahead-log mode, as calhost keeps it (a connection can always turn to it).
    if turn("wal") != "wal":
        sys.exit("the store was left out of write-ahead-log mode")
    db.close()
    print("rounds", rounds, "last", committed, "switched", switched)


def rollbacks(store, stop):
    spilled = 0

    def as_it_lies():
        # The calendars titled so in the file itself, read without locks, journal or log, all of
        # them, as long as a reader takes.
        look = sqlite3.connect(f"file:{store}?immutable=1", uri=True)
        try:
            return look.execute("SELECT count(*) FROM objects WHERE title = 'ROLLEDBACK'").fetchone()[0]
        except sqlite3.Error:
            return 0
        finally:
            look.close()

    def round_(n):
        nonlocal spilled
        db = connect(store)
        try:
            # A reader's lock can keep the store in its log: the round then writes nothing.
            if db.execute("PRAGMA journal_mode = DELETE").fetchone()[0] != "delete":
                return
            db.execute("PRAGMA synchronous = OFF")  # each spill would wait for the disk: a store of tests
            db.execute("BEGIN IMMEDIATE")
            db.execute("UPDATE objects SET title = 'ROLLEDBACK' WHERE id % 1000 = 0")
            db.execute("PRAGMA cache_size = 10")
            db.execute("CREATE TABLE churn_filler (b BLOB)")
            db.execute("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 400) "
                       "INSERT INTO churn_filler SELECT randomblob(4000) FROM n")
            spilled += as_it_lies() > 0
            db.execute("ROLLBACK")
        except sqlite3.OperationalError as e:
            print(f"round {n}: {e}", file=sys.stderr)
            if db.in_transaction:
                db.execute("ROLLBACK")
        finally:
            try:
                db.execute("PRAGMA journal_mode = WAL").fetchall()
            except sqlite3.OperationalError as e:
                print(f"round {n}: {e}", file=sys.stderr)
            db.close()

    rounds = churn(stop, round_, pause=True)
    print("rounds", rounds, "spilled", spilled)


def new(calhost, data, stop):
    refused = 0
    made = 0

    def round_(n):
        nonlocal refused, made
        r = subprocess.run([calhost, "--data", data, "new", f"Made {made + 1}"], capture_output=True, text=True)
        if r.returncode == 0:
            made += 1
        else:
            refused += 1
            print(f"new: {r.returncode}: {r.stderr.strip()}", file=sys.stderr)

    rounds = churn(stop, round_)
    print("rounds", rounds, "made", made, "refused", refused)


def main():
    command, *args = sys.argv[1:]
    if command == "grow":
        grow(args[0], int(args[1]), args[2])
    elif command == "pairs":
        pairs(args[0], args[1], int(args[2]), int(args[3]))
    elif command == "keptlog":
        keptlog(args[0], args[1], int(args[2]), int(args[3]))
    elif command == "switches":
        switches(args[0], args[1], int(args[2]), int(args[3]))
    elif command == "rollbacks":
        rollbacks(args[0], args[1])
    elif command == "new":
        new(*args)
    else:
        sys.exit(f"unknown command {command}")


main()
