#!/usr/bin/python3
"""A client of the AT-SPI accessibility bus for the end-to-end tests, as a screen
reader is one: it finds an application on the desktop and reads or drives its
windows. Every command prints JSON on standard output; failures go to standard error
with exit status 1.

  atspi_client.py apps
  atspi_client.py tree APP [TITLE]            the frames of APP (or the one titled TITLE)
  atspi_client.py dump APP [TITLE]            the same as indented text, for people
  atspi_client.py action APP TITLE ROLE NAME ACTION
  atspi_client.py settext APP TITLE ROLE NAME TEXT
  atspi_client.py text APP TITLE ROLE NAME
  atspi_client.py watch APP EVENT... [--count N] [--timeout S]
      prints "ready" once listening, then one JSON line per event of APP (which
      may start after: events are told by the name of their application)
  atspi_client.py keys [--take STRING] [--count N] [--timeout S]
      listens to the keys of every application as a screen reader does, taking (not
      letting on) those whose string is STRING; prints "ready" once listening, then
      one JSON line per key event
"""

import json
import sys
import time

import pyatspi
from gi.repository import GLib

WAIT_SECONDS = 10

# A program under a sanitizer on a loaded machine may take longer to answer than the
# library's default of 0.8 s, which would fail a call (or drop an event whose source
# can no longer be asked about) although the program is only slow.
pyatspi.setTimeout(20000, 30000)


def fail(message):
    sys.stderr.write(message + "\n")
    sys.exit(1)


def states_of(acc):
    return sorted(s.value_nick for s in acc.getState().getStates())


def extents(acc, coords):
    try:
        box = acc.queryComponent().getExtents(coords)
        return [box.x, box.y, box.width, box.height]
    except NotImplementedError:
        return None


def describe(acc):
    node = {
        "role": acc.getRoleName(),
        "name": acc.name,
        "states": states_of(acc),
        "screen": extents(acc, pyatspi.DESKTOP_COORDS),
        "window": extents(acc, pyatspi.WINDOW_COORDS),
    }
    node["relations"] = sorted(
        r.getRelationType().value_nick
        + " "
        + " ".join(
            r.getTarget(i).getRoleName() + " " + r.getTarget(i).name for i in range(r.getNTargets())
        )
        for r in acc.getRelationSet()
    )
    try:
        action = acc.queryAction()
        node["actions"] = [action.getName(i) for i in range(action.nActions)]
    except NotImplementedError:
        pass
    try:
        text = acc.queryText()
        node["text"] = text.getText(0, -1)
        node["caret"] = text.caretOffset
    except NotImplementedError:
        pass
    node["children"] = [describe(acc.getChildAtIndex(i)) for i in range(acc.childCount)]
    return node


def find_app(name):
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == name:
                return app
        if time.monotonic() > deadline:
            fail("no application named %r on the desktop" % name)
        time.sleep(0.1)


def frames(app, title=None):
    deadline = time.monotonic() + WAIT_SECONDS
    while True:
        found = [app.getChildAtIndex(i) for i in range(app.childCount)]
        found = [f for f in found if f is not None and (title is None or f.name == title)]
        if found or title is None or time.monotonic() > deadline:
            if title is not None and not found:
                fail("no window titled %r" % title)
            return found
        time.sleep(0.1)


def find_node(acc, role, name):
    if acc.getRoleName() == role and acc.name == name:
        return acc
    for i in range(acc.childCount):
        hit = find_node(acc.getChildAtIndex(i), role, name)
        if hit is not None:
            return hit
    return None


def node_in(app_name, title, role, name):
    frame = frames(find_app(app_name), title)[0]
    node = find_node(frame, role, name)
    if node is None:
        fail("no %s %r in %r" % (role, name, title))
    return node


def dump(node, depth=0, out=None):
    out = [] if out is None else out
    line = "%s%s %r [%s]" % ("  " * depth, node["role"], node["name"], " ".join(node["states"]))
    if node["screen"] is not None:
        line += " at %d,%d %dx%d" % tuple(node["screen"])
    if "actions" in node:
        line += " actions=%s" % ",".join(node["actions"])
    if "text" in node:
        line += " text=%r caret=%d" % (node["text"], node["caret"])
    out.append(line)
    for c in node["children"]:
        dump(c, depth + 1, out)
    return out


def app_on_desktop(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def watch(app_name, events, count, timeout):
    app = app_on_desktop(app_name)
    seen = []
    loop = GLib.MainLoop()

    def read(getter):
        # An object that went away meanwhile (the window of window:destroy) can no longer
        # be asked; the event itself still says what it was about.
        try:
            return getter()
        except Exception:
            return None

    def on_event(event):
        source = event.source
        # Only another application's events are left out (the bus is the test's own);
        # one whose application cannot be asked is kept.
        if read(lambda: source.getApplication().name != app_name) is True:
            return
        line = {
            "type": event.type,
            "role": read(source.getRoleName),
            "name": read(lambda: source.name),
            "detail1": event.detail1,
            "detail2": event.detail2,
        }
        data = event.any_data
        if isinstance(data, str):
            line["data"] = data
        elif data is not None and hasattr(data, "getRoleName"):
            line["data"] = read(lambda: "%s %s" % (data.getRoleName(), data.name))
        print(json.dumps(line), flush=True)
        seen.append(line)
        if len(seen) >= count:
            loop.quit()

    for e in events:
        pyatspi.Registry.registerEventListener(on_event, e)
    # The registry tells the applications of a listener before it answers its
    # registration, and the bus delivers in order: a call the application itself
    # answers (its attributes, which nothing holds in a cache yet), made after that,
    # reaches it behind the news, so once answered the application sends the events
    # asked for. An application that starts later asks the registry for the listeners
    # when it starts.
    if app is not None:
        read(app.getAttributes)
    print("ready", flush=True)
    GLib.timeout_add(int(timeout * 1000), loop.quit)
    loop.run()


def keys(take, count, timeout):
    seen = []
    loop = GLib.MainLoop()

    def on_key(event):
        taken = event.event_string == take
        line = {
            "type": "press" if event.type == pyatspi.KEY_PRESSED_EVENT else "release",
            "string": event.event_string,
            "keysym": event.id,
            "keycode": event.hw_code,
            "modifiers": event.modifiers,
            "taken": taken,
        }
        print(json.dumps(line), flush=True)
        seen.append(line)
        if len(seen) >= count:
            GLib.idle_add(loop.quit)
        return taken

    pyatspi.Registry.registerKeystrokeListener(
        on_key,
        mask=pyatspi.allModifiers(),
        kind=(pyatspi.KEY_PRESSED_EVENT, pyatspi.KEY_RELEASED_EVENT),
        synchronous=True,
        preemptive=True,
    )
    GLib.timeout_add(1000, lambda: print("ready", flush=True) and False)
    GLib.timeout_add(int(timeout * 1000), loop.quit)
    loop.run()


def main(argv):
    if len(argv) < 2:
        fail(__doc__)
    command, args = argv[1], argv[2:]
    if command == "apps":
        desktop = pyatspi.Registry.getDesktop(0)
        names = [desktop.getChildAtIndex(i).name for i in range(desktop.childCount)]
        print(json.dumps(names))
    elif command in ("tree", "dump"):
        app = find_app(args[0])
        title = args[1] if len(args) > 1 else None
        tree = {
            "role": app.getRoleName(),
            "name": app.name,
            "toolkit": app.get_toolkit_name(),
            "windows": [describe(f) for f in frames(app, title)],
        }
        if command == "tree":
            print(json.dumps(tree))
        else:
            print("%s %r (toolkit %s)" % (tree["role"], tree["name"], tree["toolkit"]))
            for w in tree["windows"]:
                print("\n".join(dump(w, 1)))
    elif command == "action":
        node = node_in(*args[:4])
        action = node.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if args[4] not in names:
            fail("no action %r, only %r" % (args[4], names))
        print(json.dumps(action.doAction(names.index(args[4]))))
    elif command == "settext":
        node = node_in(*args[:4])
        print(json.dumps(node.queryEditableText().setTextContents(args[4])))
    elif command == "text":
        node = node_in(*args[:4])
        text = node.queryText()
        print(json.dumps({"text": text.getText(0, -1), "caret": text.caretOffset}))
    elif command == "watch":
        count, timeout, events = 1, 10.0, []
        rest = list(args[1:])
        while rest:
            a = rest.pop(0)
            if a == "--count":
                count = int(rest.pop(0))
            elif a == "--timeout":
                timeout = float(rest.pop(0))
            else:
                events.append(a)
        watch(args[0], events, count, timeout)
    elif command == "keys":
        take, count, timeout = None, 1000, 10.0
        rest = list(args)
        while rest:
            a = rest.pop(0)
            if a == "--take":
                take = rest.pop(0)
            elif a == "--count":
                count = int(rest.pop(0))
            elif a == "--timeout":
                timeout = float(rest.pop(0))
        keys(take, count, timeout)
    else:
        fail("unknown command %r" % command)


if __name__ == "__main__":
    main(sys.argv)
