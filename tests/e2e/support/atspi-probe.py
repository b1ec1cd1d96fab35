#!/usr/bin/python3
"""Reads and works one program's accessibility tree as a screen reader does.

    atspi-probe.py PID tree                 one line per object: depth, role, name, value
    atspi-probe.py PID press ROLE NAME      the object's first action; prints the seconds it took
    atspi-probe.py PID set-value NAME VALUE the named object's value

Exits with 2 while the program has no application on the accessibility bus,
with 3 when the named object is not there.
"""

import sys
import time

import pyatspi


def application(pid):
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def walk(node, depth=0):
    yield depth, node
    for child in node:
        if child is not None:
            yield from walk(child, depth + 1)


def value_of(node):
    try:
        return str(node.queryValue().currentValue)
    except NotImplementedError:
        return ""


def find(app, role, name):
    for _, node in walk(app):
        if (role is None or node.getRoleName() == role) and node.name == name:
            return node
    sys.exit(3)


def main(argv):
    app = application(int(argv[1]))
    if app is None:
        return 2
    command = argv[2]
    if command == "tree":
        for depth, node in walk(app):
            fields = [str(depth), node.getRoleName(), node.name, value_of(node)]
            print("\t".join(field.replace("\t", " ").replace("\n", "\\n").replace("\r", "\\r") for field in fields))
    elif command == "press":
        action = find(app, argv[3], argv[4]).queryAction()
        start = time.monotonic()
        action.doAction(0)
        print("%.3f" % (time.monotonic() - start))
    elif command == "set-value":
        find(app, None, argv[3]).queryValue().currentValue = float(argv[4])
    else:
        print("unknown command " + command, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
