"""Another program writing a repository store, for the tests: it opens the store in a journal
mode, runs the statements given in one transaction, and either commits them ("commit") or grows
the transaction past its page cache, so that SQLite writes part of it into the store's file before
any commit, says "spilled" and waits to be killed there ("die").

    store_writer.py STORE MODE commit|die [STATEMENT ...]
"""
import signal
import sqlite3
import sys


def qotext(a, b):
    # The store's indexes order titles by this collation; an order near enough for a change that
    # is never committed, or for a test's own rows.
    a, b = a.casefold(), b.casefold()
    return (a > b) - (a < b)


def main():
    store, mode, end, *statements = sys.argv[1:]
    db = sqlite3.connect(store, isolation_level=None, timeout=60)
    db.create_collation("QOTEXT", qotext)
    db.execute(f"PRAGMA journal_mode = {mode}").fetchall()
    db.execute("CREATE TABLE IF NOT EXISTS writer_filler (b BLOB)")
    db.execute("PRAGMA cache_size = 10")
    db.execute("BEGIN IMMEDIATE")
    for statement in statements:
        db.execute(statement)
    if end == "commit":
        db.execute("COMMIT")
        db.close()
        return
    db.execute("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 400) "
               "INSERT INTO writer_filler SELECT randomblob(4000) FROM n")
    print("spilled", flush=True)
    while True:  # until the test kills it
        signal.pause()


main()
