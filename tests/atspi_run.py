#!/usr/bin/python3
"""One whole run of the live program, seen and driven from outside it through
AT-SPI, as a Linux screen reader does: the program as started, its window on
the screen, every control found by its role and name, the three choosers
(the toolkit's, in French) answered, "4- Lancer" pressed, the summary read.

Usage: atspi_run.py PROGRAM TITLE   (on an X display, in a D-Bus session
whose accessibility bus starts when first asked for; see
with-accessibility-bus.sh). Exits non-zero, saying why, on any fault.

The program is started first and the accessibility bus only once its window
is on the display: Qt 5.15's bridge (the Debian package's) registers the
program when the bus comes up after it, and never when the bus was already
running at its start; Qt 6's does either way.
"""

import atexit
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zlib

from gi.repository import GLib

# Imported once the program is up: the import starts the accessibility bus.
pyatspi = None

WAIT = 30  # seconds for the program to answer any one step


def fail(message):
    print("atspi_run: " + message, file=sys.stderr)
    sys.exit(1)


def png(width, height, rgba):
    """A plain RGBA PNG of one colour."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff))
    row = b"\0" + bytes(rgba) * width
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(row * height)) + chunk(b"IEND", b""))


def pump():
    """Lets the AT-SPI client library take in what the program announced."""
    context = GLib.MainContext.default()
    while context.iteration(False):
        pass


def wait_for(what, find):
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        pump()
        found = find()
        if found:
            return found
        time.sleep(0.1)
    fail("no " + what + " after %d s" % WAIT)


def descendants(node):
    try:
        children = [node.getChildAtIndex(i) for i in range(node.childCount)]
    except GLib.Error:
        return  # gone meanwhile
    for child in children:
        if child is None:
            continue
        yield child
        yield from descendants(child)


def find(node, role, name=None):
    for child in descendants(node):
        try:
            if child.getRoleName() == role and (name is None or child.name == name):
                return child
        except GLib.Error:
            pass
    return None


def press(accessible):
    action = accessible.queryAction()
    for i in range(action.nActions):
        if action.getName(i) in ("Press", "press", "click"):
            action.doAction(i)
            return
    fail("%s %r offers no press action" % (accessible.getRoleName(), accessible.name))


def application():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "Tarvolix":
            return app
    return None


def top_levels(app, role):
    """The program's windows of that role; one that is closing is none."""
    found = []
    for i in range(app.childCount):
        try:
            child = app.getChildAtIndex(i)
            if child is not None and child.getRoleName() == role:
                found.append(child)
        except GLib.Error:
            pass
    return found


def answer_chooser(app, path):
    """Types path into the open file dialog's name field and accepts it. The
    dialog is the toolkit's, in French: its cancel button reads Annuler."""
    dialog = wait_for("file dialog", lambda: next(iter(top_levels(app, "dialog")), None))
    buttons = [c.name.replace("&", "") for c in descendants(dialog)
               if c.getRoleName() == "push button"]
    if "Annuler" not in buttons:
        fail("the file dialog is not in French: its buttons read %r" % buttons)
    fields = [c for c in descendants(dialog) if c.getRoleName() == "text"
              and "EditableText" in pyatspi.listInterfaces(c)]
    if not fields:
        fail("the file dialog has no text field")
    # The file name field is the last one; the others belong to the path box.
    fields[-1].queryEditableText().setTextContents(path)
    accept = None
    for child in descendants(dialog):
        if child.getRoleName() == "push button" and child.name.replace("&", "") in (
                "Ouvrir", "Open", "Choisir", "Choose"):
            accept = child
    if accept is None:
        fail("the file dialog has no Open or Choose button")
    press(accept)
    wait_for("closing of the file dialog", lambda: not top_levels(app, "dialog"))


def window_on_display(title):
    """Whether a window of that title is on the X display (xwininfo)."""
    tree = subprocess.run(["xwininfo", "-root", "-tree"], capture_output=True, check=False)
    return ('"%s"' % title).encode() in tree.stdout


def start(path, environment, title):
    """Starts the program, then the accessibility bus once its window is on
    the display, and waits until the program is on that bus.

    Now and then, on a loaded machine, a program started at once on the
    fresh virtual display cannot connect to it and exits: that says nothing
    of the program, so it is started again, once, and the log says so. A
    second failure is a fault: retries must not hide a start that fails."""
    global pyatspi
    for attempt in range(2):
        program = subprocess.Popen([path], env=environment)
        deadline = time.monotonic() + WAIT
        while (pyatspi is None and time.monotonic() < deadline and program.poll() is None
               and not window_on_display(title)):
            time.sleep(0.05)
        if pyatspi is None and program.poll() is None and time.monotonic() < deadline:
            import pyatspi as client
            pyatspi = client
        while pyatspi and time.monotonic() < deadline and program.poll() is None:
            pump()
            app = application()
            if app:
                return program, app
            time.sleep(0.1)
        if program.poll() is None:
            program.terminate()
            program.wait(WAIT)
            fail("no application Tarvolix on the accessibility bus after %d s" % WAIT)
        print("atspi_run: retry: the program ended at start (status %d), starting it "
              "again" % program.returncode, file=sys.stderr)
        time.sleep(1)
    fail("the program could not start on the display twice: no more retries")


def main():
    if len(sys.argv) != 3:
        fail("usage: atspi_run.py PROGRAM TITLE")
    title = sys.argv[2]
    work = tempfile.mkdtemp(prefix="tarvolix-atspi.")
    # Gone however the run ends, a failure (sys.exit) included.
    atexit.register(shutil.rmtree, work, True)
    template = os.path.join(work, "modele.png")
    wheels = os.path.join(work, "roues")
    output = os.path.join(work, "sortie")
    os.mkdir(wheels)
    os.mkdir(output)
    with open(template, "wb") as f:
        f.write(png(64, 48, (40, 80, 120, 255)))
    for name in ("a.png", "b.png"):
        with open(os.path.join(wheels, name), "wb") as f:
            f.write(png(10, 10, (230, 120, 10, 255)))

    environment = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                       QT_QPA_PLATFORM="xcb", QT_QPA_PLATFORMTHEME="")
    program, app = start(sys.argv[1], environment, title)
    try:
        window = wait_for("window", lambda: find(app, "filler", title)
                          or find(app, "frame", title))
        # Shown on the screen, as started: not only created.
        wait_for("window on the screen", lambda: window.getState().contains(
            pyatspi.STATE_SHOWING) and window.getState().contains(pyatspi.STATE_VISIBLE))
        controls = {}
        for role, name in (
                ("push button", "1 - Sélectionner le wheel template"),
                ("push button", "2 - Sélectionner le dossier contenant les png à appliquer"),
                ("push button", "3 - Sélectionner le dossier où copier les wheels générés"),
                ("push button", "4- Lancer"),
                ("check box", "Redimensionner le wheel détouré"),
                ("spin button", "Si la largeur dépasse"),
                ("spin button", "Si la hauteur dépasse"),
                ("label", "Wheel template : aucun"),
                ("label", "Dossier contenant les png à appliquer : aucun"),
                ("label", "Dossier où copier les wheels générés : aucun"),
                ("label", "Aperçu"),
                ("progress bar", "Progression")):
            found = find(window, role, name)
            if found is None:
                fail("no %s named %r" % (role, name))
            controls[name] = found
        width = controls["Si la largeur dépasse"]
        if width.queryValue().currentValue != 400:
            fail("the width limit reads %r, not 400" % width.queryValue().currentValue)
        if "pixels" not in width.description:
            fail("the width limit does not say its unit: %r" % width.description)

        steps = (("1 - Sélectionner le wheel template", template,
                  "Wheel template : " + template),
                 ("2 - Sélectionner le dossier contenant les png à appliquer", wheels,
                  "Dossier contenant les png à appliquer : " + wheels),
                 ("3 - Sélectionner le dossier où copier les wheels générés", output,
                  "Dossier où copier les wheels générés : " + output))
        for button, path, label in steps:
            press(controls[button])
            answer_chooser(app, path)
            wait_for("label %r" % label, lambda: find(window, "label", label))

        press(controls["4- Lancer"])
        alert = wait_for("summary", lambda: next(iter(top_levels(app, "alert")), None)
                         or next(iter(top_levels(app, "dialog")), None))
        texts = [c.name for c in descendants(alert) if c.getRoleName() == "label"]
        if "2 fichiers générés" not in texts:
            fail("the summary reads %r" % texts)
        ok = find(alert, "push button", "OK") or find(alert, "push button", "&OK")
        if ok is None:
            fail("the summary has no OK button")
        press(ok)
        wait_for("closing of the summary", lambda: not top_levels(app, "alert")
                 and not top_levels(app, "dialog"))
        bar = controls["Progression"].queryValue()
        wait_for("progress bar at 2", lambda: bar.currentValue == 2)
        made = sorted(os.listdir(output))
        if made != ["a.png", "b.png"]:
            fail("the output folder holds %r" % made)
        print("atspi_run: every control found by role and name; one run driven "
              "through AT-SPI, summary %r" % "2 fichiers générés")
    finally:
        program.terminate()
        program.wait(WAIT)


if __name__ == "__main__":
    main()
