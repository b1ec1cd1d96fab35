#!/usr/bin/env python3
"""kill-in-writes.py BUILD [--kills N] [--jobs J]

Runs the real player of the build folder BUILD again and again and ends it with SIGKILL inside
its exit writes: a preload library (tests/tools/kill-in-write.c, compiled here) kills it at a
chosen step of a file replacement in the settings folder (creating the temporary file, half way
through a write to it, its fsync or close, the rename, the folder's sync). Before each run the
settings file loses three values and the catalogue the disc's section, so that the exit writes
both files. After each kill both files are checked against the version before the run:

- torn: a file that does not end in a line end, or holds a line that is neither one of the
  previous version's nor a whole line the exit writes;
- lost: a line of the previous version that is missing;
- orphans: temporary files "<file>.<tag>.tmp" of either file left by the kill; one that is still
  there after a later run has written that file again outlived the next write. Each is counted
  once; temporaries of other files in the folder are counted apart.

Needs an X server (DISPLAY) and xdotool; run it as
  scripts/with-test-services.sh scripts/kill-in-writes.py build --kills 1000
It is a tool, not a test: CI does not run it.
"""
import argparse
import collections
import concurrent.futures
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

SETTINGS = "CD Player.ini"
CATALOGUE = "CDPlayer.ini"
DROPPED_SETTINGS = ("Repeat", "Balloon", "spectrum mode")
EXIT_LINE = re.compile(r"^[A-Za-z ]+=-?\d+$")


def read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def replace(path, data):
    tmp = path + ".script"
    with open(tmp, "wb") as f:
        f.write(data)
    os.rename(tmp, path)


def lines(data):
    return data.decode("utf-8", "replace").splitlines()


class Worker:
    def __init__(self, index, args, root):
        self.args = args
        self.root = os.path.join(root, "worker%d" % index)
        self.folder = os.path.join(self.root, "config", "Quenda")
        self.runtime = os.path.join(self.root, "runtime")
        os.makedirs(self.folder)
        os.makedirs(self.runtime, mode=0o700)
        self.discs = []
        for n in range(3):
            cue = os.path.join(self.root, "disc%d.cue" % n)
            subprocess.run([args.makedisc, "--tracks", str(n + 1), "--seconds", str(30 + n), cue],
                           check=True, stdout=subprocess.DEVNULL)
            self.discs.append(cue)
        replace(os.path.join(self.folder, SETTINGS), b"[CD Player]\nX=%d\nY=%d\n" % (40 + 30 * index, 40 + 90 * index))
        self.orphans = {}  # orphan name -> "left", or "outlived" once a later write left it there
        self.runs = 0

    def environment(self, step, log):
        env = dict(os.environ)
        env.update({
            "QT_QPA_PLATFORM": "xcb", "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_RUNTIME_DIR": self.runtime, "GSETTINGS_BACKEND": "memory", "QUENDA_AUDIO": "null",
            "LD_PRELOAD": self.args.preload, "QUENDA_KILL_FOLDER": self.folder,
            "QUENDA_KILL_STEP": str(step), "QUENDA_KILL_LOG": log, "QUENDA_KILL_FILES": SETTINGS + "/" + CATALOGUE,
        })
        return env

    def prepare(self, disc):
        """Takes from the files what the exit writes put back; the versions before the run."""
        settings = os.path.join(self.folder, SETTINGS)
        kept = [l for l in lines(read(settings)) if l.split("=")[0] not in DROPPED_SETTINGS]
        replace(settings, ("\n".join(kept) + "\n").encode())
        catalogue = os.path.join(self.folder, CATALOGUE)
        out, skipping = [], False
        for l in lines(read(catalogue)):
            if l.startswith("["):
                skipping = l == self.sections.get(disc)
            if not skipping:
                out.append(l)
        replace(catalogue, ("\n".join(out) + "\n").encode() if out else b"")
        return read(settings), read(catalogue)

    def learn_sections(self):
        """The catalogue section of each disc, from a run that is not killed; the steps of an exit."""
        self.sections = {}
        steps = []
        for disc in self.discs:
            for _ in range(3):
                before = lines(self.prepare(disc)[1])
                _, steps, _ = self.run(0, disc)
                new = [l for l in lines(read(os.path.join(self.folder, CATALOGUE))) if l.startswith("[") and l not in before]
                if new:
                    self.sections[disc] = new[0]
                    break
        self.discs = [d for d in self.discs if d in self.sections]
        return len(steps)

    def run(self, step, disc):
        """One run killed at `step` (0: not killed); the steps it passed."""
        log = os.path.join(self.root, "steps.log")
        if os.path.exists(log):
            os.unlink(log)
        player = subprocess.Popen([self.args.player, disc], env=self.environment(step, log),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        shown = False
        deadline = time.monotonic() + 20
        while not shown and player.poll() is None and time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(player.pid),
                                    "--name", "^Quenda CD Player$"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            shown = found.returncode == 0
        player.send_signal(signal.SIGTERM)
        try:
            code = player.wait(timeout=20)
        except subprocess.TimeoutExpired:
            player.kill()
            code = player.wait()
        steps = [l.split(" ", 2) for l in read(log).decode().splitlines()]
        return code, steps, shown


def check_file(before, after, section=None):
    """(torn, lost) for one file after a kill, against its version before the run."""
    prev, now = collections.Counter(lines(before)), collections.Counter(lines(after))
    new = list((now - prev).elements())
    torn = bool(after) and not after.endswith(b"\n")
    torn = torn or any(not EXIT_LINE.match(l) and l != section for l in new)
    # One write adds a section with its entry.
    torn = torn or (section in new and not any(EXIT_LINE.match(l) for l in new))
    lost = bool(prev - now)
    return torn, lost


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build")
    parser.add_argument("--kills", type=int, default=1000, help="kills that land inside a write")
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    if not os.environ.get("DISPLAY") or not shutil.which("xdotool"):
        sys.exit("kill-in-writes.py: needs an X server (DISPLAY) and xdotool")
    root = tempfile.mkdtemp(prefix="quenda-kills-")
    args.player = os.path.join(args.build, "bin", "quenda cd player")
    args.makedisc = os.path.join(args.build, "bin", "quenda-makedisc")
    args.preload = os.path.join(root, "kill-in-write.so")
    source = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "tools", "kill-in-write.c")
    subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-o", args.preload, source, "-ldl"], check=True)
    totals = collections.Counter()
    places = collections.Counter()
    lock = threading.Lock()

    def work(index):
        worker = Worker(index, args, root)
        rng = random.Random(index)
        whole = worker.learn_sections()
        while True:
            with lock:
                if totals["landed"] >= args.kills:
                    return
            disc = worker.discs[rng.randrange(len(worker.discs))]
            before = worker.prepare(disc)
            step = rng.randint(1, max(whole, 1))
            code, steps, shown = worker.run(step, disc)
            worker.runs += 1
            after = (read(os.path.join(worker.folder, SETTINGS)), read(os.path.join(worker.folder, CATALOGUE)))
            landed = code == -signal.SIGKILL and len(steps) == step
            torn = lost = 0
            for b, a, section in zip(before, after, (None, worker.sections.get(disc))):
                t, l = check_file(b, a, section)
                if t or l:
                    print("run %d, killed at %s: before %r, after %r" % (worker.runs, steps[-1:], b, a), flush=True)
                torn += t
                lost += l
            # Orphans: one left before this run must be gone once this run has written its file.
            # Each is counted once: one that outlives a write stays known (and is not counted
            # again, nor as left anew) for as long as it is there.
            now = {f for f in os.listdir(worker.folder) if f.endswith(".tmp")}
            outlived = 0
            for orphan, state in list(worker.orphans.items()):
                if orphan not in now:
                    del worker.orphans[orphan]
                    continue
                target = re.sub(r"\.[0-9a-z]+\.tmp$", "", orphan)
                if state == "left" and any(s[1] == "create" and os.path.basename(s[2]).startswith(target + ".")
                                           for s in steps):
                    outlived += 1
                    worker.orphans[orphan] = "outlived"
            new_orphans = now - set(worker.orphans)
            for orphan in new_orphans:
                worker.orphans[orphan] = "left"
            # Temporaries of other files in the folder (the saved autorun value): their writes
            # are not followed, so they are counted apart and never judged to outlive a write.
            others = {o for o in new_orphans if re.sub(r"\.[0-9a-z]+\.tmp$", "", o) not in (SETTINGS, CATALOGUE)}
            new_orphans -= others
            with lock:
                totals["runs"] += 1
                totals["not shown"] += not shown
                if landed and totals["landed"] < args.kills:
                    totals["landed"] += 1
                    places[steps[-1][1]] += 1
                    totals["torn"] += torn
                    totals["lost"] += lost
                    totals["orphans left"] += len(new_orphans)
                    totals["other files' temporaries left"] += len(others)
                totals["orphans outliving the next write"] += outlived
                if totals["runs"] % 100 == 0:
                    print("runs %d, kills inside a write %d" % (totals["runs"], totals["landed"]), flush=True)

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        for future in [pool.submit(work, i) for i in range(args.jobs)]:
            future.result()
    shutil.rmtree(root, ignore_errors=True)
    print("runs: %d; kills inside a write: %d (%s)" % (totals["runs"], totals["landed"],
          ", ".join("%s %d" % kv for kv in sorted(places.items()))))
    print("torn files: %d; lost lines' files: %d; orphans left by kills: %d; orphans outliving the next write: %d"
          % (totals["torn"], totals["lost"], totals["orphans left"], totals["orphans outliving the next write"]))
    print("temporaries of other files left by kills: %d" % totals["other files' temporaries left"])
    print("runs whose deck was not seen: %d" % totals["not shown"])
    sys.exit(1 if totals["torn"] or totals["lost"] or totals["orphans outliving the next write"] else 0)


if __name__ == "__main__":
    main()
