"""An object's stored properties as a tree to read and change in a data folder's store, for a test
that needs an object in a state the console cannot make (a run that is running, a destination
of a kind the console does not edit). Only while no calhost process has the store open.

The store keeps each object's property bag as rows of `properties`, numbered depth first in bag
order (parent node 0 is the object's own bag); names and texts are UTF-16. The query tables are a
copy of those rows: after a change the copy is marked out of date, and the next calhost process
that opens the store makes it again from the rows."""

import sqlite3

VT_I2, VT_I4, VT_R8, VT_DATE, VT_BSTR, VT_BAG, VT_BOOL = 2, 3, 5, 7, 8, 9, 11
BAG_FLAGS = 134217728


class Node:
    """One property: name, flags, variant type, value (text, number, or None for a bag) and, for
    a nested bag, the properties it holds in order."""

    def __init__(self, name, vt, value=None, flags=0, children=None):
        self.name, self.vt, self.value, self.flags = name, vt, value, flags
        self.children = children if children is not None else []

    def get(self, *path):
        """The property at the path of names below this one."""
        node = self
        for name in path:
            found = [c for c in node.children if c.name == name]
            if not found:
                raise KeyError("no %s below %s" % (name, node.name))
            node = found[0]
        return node

    def put(self, name, vt, value):
        """Sets the value of the named property, appending it when the bag has none."""
        for child in self.children:
            if child.name == name:
                child.vt, child.value = vt, value
                return child
        child = Node(name, vt, value)
        self.children.append(child)
        return child

    def bag(self, name, children=()):
        """The named nested bag, made (empty, or holding children) when missing."""
        for child in self.children:
            if child.name == name:
                return child
        child = Node(name, VT_BAG, None, BAG_FLAGS, list(children))
        self.children.append(child)
        return child

    def remove(self, name):
        self.children = [c for c in self.children if c.name != name]

    def numbered(self, values):
        """Makes this bag a numbered list: "1".."n" (each a node as given, its name replaced) and
        QO_TOTAL."""
        self.children = [Node(str(i + 1), n.vt, n.value, n.flags, n.children) for i, n in enumerate(values)]
        self.children.append(Node("QO_TOTAL", VT_I4, len(values)))


def bag(name, *children):
    return Node(name, VT_BAG, None, BAG_FLAGS, list(children))


def _decode(vt, value):
    return value.decode("utf-16-le") if vt == VT_BSTR and isinstance(value, bytes) else value


def _encode(vt, value):
    return value.encode("utf-16-le") if vt == VT_BSTR and isinstance(value, str) else value


def _qotext(a, b):
    """The store's text order (its indexes use it): ASCII letters folded, then the shorter first,
    then equal folded texts by their UTF-8 bytes."""
    x, y = a.encode("utf-8"), b.encode("utf-8")
    fold = bytes.maketrans(bytes(range(65, 91)), bytes(range(97, 123)))
    fx, fy = x[:len(y)].translate(fold), y[:len(x)].translate(fold)
    if fx != fy:
        return -1 if fx < fy else 1
    if len(x) != len(y):
        return -1 if len(x) < len(y) else 1
    return (x > y) - (x < y)


class Store:
    """The data folder's store, opened for writing; a with-block commits and marks the query copy
    out of date."""

    def __init__(self, path):
        self.con = sqlite3.connect(path)
        self.con.create_collation("QOTEXT", _qotext)

    def __enter__(self):
        return self

    def __exit__(self, kind, *rest):
        if kind is None:
            self.con.execute("PRAGMA user_version = 0")
            self.con.commit()
        self.con.close()
        return False

    def read(self, object_id):
        """The object's own bag: a Node whose children are its properties."""
        root = Node(None, VT_BAG, None, BAG_FLAGS)
        nodes = {0: root}
        for node, parent, name, flags, vt, value in self.con.execute(
                "SELECT node, parent_node, name, flags, vt, value FROM properties WHERE object_id = ? ORDER BY node",
                (object_id,)):
            made = Node(name.decode("utf-16-le"), vt, _decode(vt, value), flags)
            nodes[parent].children.append(made)
            nodes[node] = made
        if not root.children:
            raise KeyError("object %d has no stored properties" % object_id)
        return root

    def write(self, object_id, root):
        """Stores the bag as the object's properties (and its name and description as the object's
        row), numbered again depth first."""
        self.con.execute("DELETE FROM properties WHERE object_id = ?", (object_id,))
        counter = [0]

        def put(node, parent):
            counter[0] += 1
            number = counter[0]
            self.con.execute("INSERT INTO properties (object_id, node, parent_node, name, flags, vt, value) "
                             "VALUES (?, ?, ?, ?, ?, ?, ?)",
                             (object_id, number, parent, node.name.encode("utf-16-le"), node.flags, node.vt,
                              _encode(node.vt, node.value)))
            for child in node.children:
                put(child, number)

        for child in root.children:
            put(child, 0)
        self.con.execute("UPDATE objects SET title = ?, description = ? WHERE id = ?",
                         (root.get("QO_NAME").value, root.get("QO_DESCRIPTION").value, object_id))

    def change(self, object_id, edit):
        """Reads the object, lets edit(root) change it, writes it back."""
        root = self.read(object_id)
        edit(root)
        self.write(object_id, root)
