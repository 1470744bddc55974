#!/usr/bin/env python3
"""The pack benchmark: times `tgzhost pack` (the DLL under Wine) against GNU tar with
gzip -6, bsdtar -czf, the 32-bit limit (deflate_limit.exe: zlib level 6 over the same
uncompressed tar stream, in memory, under Wine) and a native 64-bit deflate of that
stream, in alternating rounds, and prints medians, ratios, archive sizes and peak memory.
The case small-export times what one small export costs (open, job, close of a folder of
7 files, many times in one process: small_export.exe) with the current DLL and, beside
it in alternating rounds, with the 1.0 release's DLL built from the history.

  bench.py --build BUILD_DIR [--quick] [--rounds N] [--cases a100,a200,b,c,small-export] [--count N]

It prints; it never fails on a slow figure. Trees and streams are kept under
BUILD_DIR/bench (or BUILD_DIR/bench-quick) and reused when their parameters match.
"""
import argparse
import gzip
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import gen_tree  # noqa: E402

MIB = 1 << 20

# case name -> (tree kind, amount, description, pack-time target as a multiple of the limit)
FULL_CASES = {
    "a100": ("mix", 100, "mix of text/HTML and incompressible files, 100 MiB", 1.05),
    "a200": ("mix", 200, "mix of text/HTML and incompressible files, 200 MiB", 1.05),
    "b": ("small", 5000, "5,000 small files", 1.15),
    "c": ("large", 1024, "one file of 1 GiB", 1.05),
}
QUICK_CASES = {
    "a100": ("mix", 4, "mix, 4 MiB (quick)", 1.05),
    "a200": ("mix", 8, "mix, 8 MiB (quick)", 1.05),
    "b": ("small", 300, "300 small files (quick)", 1.15),
    "c": ("large", 16, "one file of 16 MiB (quick)", 1.05),
}
# The smoke run (ctest): one small case, one round, to prove the script still reads every
# tool's figures; it fails only when a tool fails or a figure cannot be read.
SMOKE_CASES = {"c": ("large", 4, "one file of 4 MiB (smoke)", 1.05)}
# The small-export case: exports of one folder of 7 small files in one process, a run for
# each DLL in each round; its count of exports a run, full, quick and smoke.
SMALL_EXPORT = "small-export"
SMALL_EXPORT_FILES = 7
SMALL_EXPORT_COUNT = {"full": 10000, "quick": 300, "smoke": 20}
SMALL_EXPORT_ROUNDS = {"full": 3, "quick": 2, "smoke": 1}
SMALL_EXPORT_GOAL = 1.10   # the current DLL's sum of the three steps against 1.0's (printed, never asserted)
RELEASE_1_0_COMMIT = "0b9203d"
MEMORY_TARGET_MIB = 32
TOOLS = ["tgzhost", "limit", "native", "gnutar", "bsdtar", "walk"]
TOOL_TITLES = {
    "tgzhost": "tgzhost pack (DLL, Wine)",
    "limit": "limit: zlib -6, 32-bit, Wine",
    "native": "zlib -6, native 64-bit",
    "gnutar": "GNU tar + gzip -6",
    "bsdtar": "bsdtar -czf",
    "walk": "walk+read calls only, Wine",
}

# ------------------------------------------------------------------ parsing tool output

PACK_TIME = re.compile(r"pack time: ([0-9.]+) s")
DEFLATE_TIME = re.compile(r"deflate time: ([0-9.]+) s")
OUTPUT_BYTES = re.compile(r"output bytes: (\d+)")
HOST_MEMORY = re.compile(r"memory: peak working set ([0-9.]+) MiB \(([0-9.]+) MiB before the export\), "
                         r"peak private ([0-9.]+) MiB \(([0-9.]+) MiB before\)")
LIMIT_MEMORY = re.compile(r"memory: peak working set ([0-9.]+) MiB, peak private ([0-9.]+) MiB")
LIMIT_MODE = re.compile(r"mode: (.*)")
WALK_TIME = re.compile(r"calls of the walk: ([0-9.]+) s")
# (lines end in "\r\n" from a Windows program's text-mode stdout)
SMALL_STEP = re.compile(r"^(open|job|close|sum) ms: median ([0-9.]+) mean ([0-9.]+)\r?$", re.M)
SMALL_SAMPLE = re.compile(r"^at export (\d+): pagefile ([0-9.]+) MiB, working set ([0-9.]+) MiB, handles (\d+)\r?$", re.M)
SMALL_EXPORTS = re.compile(r"^exports: (\d+)\r?$", re.M)
SMALL_VERSION = re.compile(r"^dll: .* \(file version ([0-9.]+|none)\)\r?$", re.M)


def parse_small_export(text):
    """small_export.exe's output -> {"exports", "version", "open"/"job"/"close"/"sum": (median, mean) in ms,
    "samples": [(at export, pagefile MiB, working set MiB, handles)]}, or None when a figure is missing."""
    steps = {m.group(1): (float(m.group(2)), float(m.group(3))) for m in SMALL_STEP.finditer(text)}
    exports = SMALL_EXPORTS.search(text)
    samples = [(int(m.group(1)), float(m.group(2)), float(m.group(3)), int(m.group(4))) for m in SMALL_SAMPLE.finditer(text)]
    if set(steps) != {"open", "job", "close", "sum"} or not exports or len(samples) < 2:
        return None
    version = SMALL_VERSION.search(text)
    return {"exports": int(exports.group(1)), "version": version.group(1) if version else None, "samples": samples, **steps}


def parse_host_memory(text):
    """tgzhost's memory line -> dict of peak and before figures (MiB), or None."""
    m = HOST_MEMORY.search(text)
    if not m:
        return None
    peak_ws, before_ws, peak_priv, before_priv = (float(g) for g in m.groups())
    return {"peak_ws": peak_ws, "before_ws": before_ws, "peak_private": peak_priv, "before_private": before_priv}


def first_float(pattern, text):
    m = pattern.search(text)
    return float(m.group(1)) if m else None


def median(values):
    values = [v for v in values if v is not None]
    return statistics.median(values) if values else None


def ratio(a, b):
    return a / b if a is not None and b else None


# ------------------------------------------------------------------------ running tools


GNU_TIME = shutil.which("time", path="/usr/bin:/bin")


class Runner:
    """Runs one command, timing it by the wall clock. Its peak RSS (the largest of the
    process and of the children it waited for) comes from GNU time, which starts the
    command from its own small process: a child forked from this Python process would
    carry Python's resident size as its high-water mark through exec."""

    def __init__(self, env):
        self.env = env

    def run(self, argv, cwd=None):
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err, \
                tempfile.NamedTemporaryFile("r", suffix=".rss") as rss:
            command = [GNU_TIME, "-f", "%M", "-o", rss.name, *argv] if GNU_TIME else list(argv)
            t0 = time.perf_counter()
            code = subprocess.run(command, stdout=out, stderr=err, stdin=subprocess.DEVNULL, env=self.env,
                                  cwd=cwd).returncode
            wall = time.perf_counter() - t0
            lines = rss.read().split()
            out.seek(0)
            err.seek(0)
            return {"argv": argv, "code": code, "wall": wall,
                    "maxrss_mib": int(lines[-1]) / 1024.0 if lines and lines[-1].isdigit() else None,
                    "stdout": out.read().decode("utf-8", "replace"), "stderr": err.read().decode("utf-8", "replace")}


class Bench:
    def __init__(self, args):
        self.top = os.path.dirname(HERE)
        self.build = os.path.abspath(args.build)
        self.bin = os.path.join(self.build, "bin")
        self.quick = args.quick or args.smoke
        self.work = os.path.join(self.build, "bench-smoke" if args.smoke else "bench-quick" if args.quick else "bench")
        self.rounds = args.rounds or (1 if self.quick else 3)
        table = SMOKE_CASES if args.smoke else QUICK_CASES if args.quick else FULL_CASES
        chosen = args.cases.split(",") if args.cases else [*table, SMALL_EXPORT]
        self.cases = {name: table[name] for name in chosen if name != SMALL_EXPORT}
        size = "smoke" if args.smoke else "quick" if self.quick else "full"
        self.small_export = SMALL_EXPORT in chosen
        self.small_count = args.count or SMALL_EXPORT_COUNT[size]
        self.small_rounds = args.rounds or SMALL_EXPORT_ROUNDS[size]
        self.smoke = args.smoke
        self.small = None
        self.prefix = os.path.join(self.build, "wineprefix")
        env = dict(os.environ)
        env.update(WINEPREFIX=self.prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", WINEARCH="win32")
        self.runner = Runner(env)
        self.results = {}

    # -- Wine
    def wine_prefix(self, action):
        subprocess.run([os.path.join(self.top, "cmake", "wine-prefix.sh"), self.prefix, action], env=self.runner.env,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)

    def winpath(self, path):
        r = subprocess.run(["winepath", "-w", path], env=self.runner.env, capture_output=True, text=True, check=True)
        return r.stdout.strip()

    # -- one run of each tool
    def run_tgzhost(self, tree, out):
        r = self.runner.run(["wine", os.path.join(self.bin, "tgzhost.exe"), "pack", self.winpath_cache(tree),
                             "-o", self.winpath_cache(out)])
        r["inproc"] = first_float(PACK_TIME, r["stdout"])
        r["memory"] = parse_host_memory(r["stdout"])
        return r

    def run_limit(self, stream):
        r = self.runner.run(["wine", os.path.join(self.bin, "deflate_limit.exe"), self.winpath_cache(stream)])
        r["inproc"] = first_float(DEFLATE_TIME, r["stdout"])
        r["size"] = first_float(OUTPUT_BYTES, r["stdout"])
        m = LIMIT_MEMORY.search(r["stdout"])
        r["memory"] = {"peak_ws": float(m.group(1)), "peak_private": float(m.group(2))} if m else None
        mode = LIMIT_MODE.search(r["stdout"])
        r["mode"] = mode.group(1) if mode else None
        return r

    def run_native(self, stream):
        r = self.runner.run([sys.executable, os.path.join(HERE, "native_deflate.py"), stream])
        r["inproc"] = first_float(DEFLATE_TIME, r["stdout"])
        r["size"] = first_float(OUTPUT_BYTES, r["stdout"])
        return r

    def run_walk(self, tree):
        """The Win32 calls of walking and reading the tree, timed alone (walk_cost.exe)."""
        r = self.runner.run(["wine", os.path.join(self.bin, "walk_cost.exe"), self.winpath_cache(tree)])
        r["inproc"] = first_float(WALK_TIME, r["stdout"])
        r["size"] = None
        return r

    def run_gnutar(self, tree, out):
        return self.runner.run(["tar", "--use-compress-program=gzip -6", "-cf", out, "-C", os.path.dirname(tree),
                                os.path.basename(tree)])

    def run_bsdtar(self, tree, out):
        return self.runner.run(["bsdtar", "-czf", out, "-C", os.path.dirname(tree), os.path.basename(tree)])

    def winpath_cache(self, path):
        if not hasattr(self, "_winpaths"):
            self._winpaths = {}
        if path not in self._winpaths:
            self._winpaths[path] = self.winpath(path)
        return self._winpaths[path]

    # -- one case
    def prepare(self, name, kind, amount):
        tree = os.path.join(self.work, "trees", f"{kind}-{amount}")
        os.makedirs(os.path.dirname(tree), exist_ok=True)
        t0 = time.perf_counter()
        files, reused = gen_tree.ensure_tree(kind, tree, amount)
        data = warm_page_cache(tree)
        print(f"  tree {tree}: {files} files, {data / MIB:.1f} MiB "
              f"({'reused' if reused else f'generated in {time.perf_counter() - t0:.1f} s'})", flush=True)
        return tree, data, files

    def reference_stream(self, name, tree, out_dir):
        """The uncompressed tar stream that the limit deflates: the DLL's own archive,
        gunzipped. Falls back to GNU tar's stream when the DLL cannot pack (said so)."""
        stream = os.path.join(self.work, "streams", f"{name}.tar")
        os.makedirs(os.path.dirname(stream), exist_ok=True)
        archive = os.path.join(out_dir, f"{name}.warmup.tgz")
        r = self.run_tgzhost(tree, archive)
        if r["code"] == 0 and os.path.exists(archive):
            with gzip.open(archive, "rb") as src, open(stream, "wb") as dst:
                shutil.copyfileobj(src, dst, 4 * MIB)
            os.remove(archive)
            source = "the DLL's archive, gunzipped"
        else:
            reason = (r["stderr"] or r["stdout"]).strip().splitlines()
            print(f"  warning: tgzhost could not pack ({reason[-1] if reason else 'exit code %d' % r['code']}); "
                  f"the limit deflates GNU tar's uncompressed stream instead", flush=True)
            subprocess.run(["tar", "-cf", stream, "-C", os.path.dirname(tree), os.path.basename(tree)], check=True)
            source = "GNU tar's uncompressed stream (the DLL could not pack)"
        print(f"  stream: {os.path.getsize(stream) / MIB:.1f} MiB, from {source}", flush=True)
        return stream, source

    def run_case(self, name):
        kind, amount, title, target = self.cases[name]
        print(f"\ncase {name}: {title}", flush=True)
        tree, data, files = self.prepare(name, kind, amount)
        out_dir = os.path.join(self.work, "out")
        os.makedirs(out_dir, exist_ok=True)
        stream, source = self.reference_stream(name, tree, out_dir)
        load_before = os.getloadavg()
        runs = {tool: [] for tool in TOOLS}
        for round_no in range(self.rounds):
            for tool in TOOLS:
                out = os.path.join(out_dir, f"{name}.{tool}.tgz")
                if os.path.exists(out):
                    os.remove(out)
                if tool == "tgzhost":
                    r = self.run_tgzhost(tree, out)
                elif tool == "limit":
                    r = self.run_limit(stream)
                elif tool == "native":
                    r = self.run_native(stream)
                elif tool == "gnutar":
                    r = self.run_gnutar(tree, out)
                elif tool == "bsdtar":
                    r = self.run_bsdtar(tree, out)
                else:
                    r = self.run_walk(tree)
                if "size" not in r:
                    r["size"] = os.path.getsize(out) if r["code"] == 0 and os.path.exists(out) else None
                runs[tool].append(r)
                shown = f"{r['inproc']:.3f} s in process, " if r.get("inproc") is not None else ""
                status = "" if r["code"] == 0 else f"  FAILED (exit {r['code']}): {r['stderr'].strip()[-200:]}"
                print(f"  round {round_no + 1} {tool:8s} {shown}{r['wall']:.3f} s wall{status}", flush=True)
        for tool in TOOLS:   # the sizes are recorded; the archives would only fill the disk
            out = os.path.join(out_dir, f"{name}.{tool}.tgz")
            if os.path.exists(out):
                os.remove(out)
        self.results[name] = {"title": title, "target": target, "tree": tree, "data_bytes": data, "files": files, "stream": stream,
                              "stream_source": source, "stream_bytes": os.path.getsize(stream), "runs": runs,
                              "load_before": load_before, "load_after": os.getloadavg()}

    # -- the small-export case
    def release_1_0_dll(self):
        """The 1.0 DLL, built from the history by the script the tests' fixture runs (which
        reuses a DLL already built); None, said why, when it can't be had. The smoke run
        (ctest) only takes what the fixture built."""
        dest = os.path.join(self.build, "release-1.0")
        dll = os.path.join(dest, "bin", "tgzexport.dll")
        if not self.smoke:
            r = subprocess.run([os.path.join(self.top, "scripts", "build_old_release.sh"), self.top, RELEASE_1_0_COMMIT, dest],
                               capture_output=True, text=True)
            if r.returncode != 0:
                print(f"  no 1.0 DLL, only the current one runs: {(r.stderr or r.stdout).strip()}", flush=True)
                return None
        if not os.path.exists(dll):
            print(f"  no 1.0 DLL at {dll}, only the current one runs", flush=True)
            return None
        return dll

    def run_small_export(self, dll, folder):
        r = self.runner.run(["wine", os.path.join(self.bin, "small_export.exe"), self.winpath_cache(dll),
                             self.winpath_cache(folder), "--count", str(self.small_count)])
        r["figures"] = parse_small_export(r["stdout"]) if r["code"] == 0 else None
        return r

    def run_small_export_case(self):
        print(f"\ncase {SMALL_EXPORT}: open, job and close of a folder of 7 small files, {self.small_count} exports a run",
              flush=True)
        # A leaf of its own: the tests export "report" in the same temporary folder, and 1.0,
        # which holds no name, would fail where another export writes its archive.
        folder = os.path.join(self.work, SMALL_EXPORT, "tgzbench-report")
        files, _ = gen_tree.ensure_tree("report", folder, SMALL_EXPORT_FILES)
        warm_page_cache(folder)
        dlls = {"current": os.path.join(self.bin, "tgzexport.dll")}
        old = self.release_1_0_dll()
        if old:
            dlls["1.0"] = old
        runs = {name: [] for name in dlls}
        for round_no in range(self.small_rounds):
            for name, dll in dlls.items():
                r = self.run_small_export(dll, folder)
                runs[name].append(r)
                f = r["figures"]
                if f:
                    shown = ", ".join(f"{step} {f[step][0]:.3f}" for step in ("open", "job", "close", "sum"))
                    print(f"  round {round_no + 1} {name:8s} medians ms: {shown}  ({r['wall']:.1f} s wall)", flush=True)
                else:
                    why = (r["stderr"] or r["stdout"]).strip()[-200:]
                    print(f"  round {round_no + 1} {name:8s} FAILED (exit {r['code']}): {why}", flush=True)
        self.small = {"folder": folder, "files": files, "count": self.small_count, "dlls": dlls, "runs": runs}

    def small_export_report(self, say):
        c = self.small
        say(f"small export: open, job and close of {c['files']} small files, {c['count']} exports in one process a run,"
            f" {self.small_rounds} alternating round(s); the medians of the runs' medians, ms")
        say(f"  {'DLL':24s} {'open':>8s} {'job':>8s} {'close':>8s} {'sum':>8s} {'export':>8s}   memory and handles, first -> last sample")
        sums = {}
        for name, runs in c["runs"].items():
            ok = [r["figures"] for r in runs if r["figures"]]
            if not ok:
                say(f"  {name:24s} failed in every run")
                continue
            steps = {step: median([f[step][0] for f in ok]) for step in ("open", "job", "close", "sum")}
            sums[name] = steps["open"] + steps["job"] + steps["close"]
            first, last = ok[-1]["samples"][0], ok[-1]["samples"][-1]
            title = f"{name} ({ok[-1]['version']})"
            say(f"  {title:24s} {steps['open']:8.4f} {steps['job']:8.4f} {steps['close']:8.4f} {sums[name]:8.4f}"
                f" {steps['sum']:8.4f}   pagefile {first[1]:.2f} -> {last[1]:.2f} MiB, working set {first[2]:.2f} ->"
                f" {last[2]:.2f} MiB, handles {first[3]} -> {last[3]} (exports {first[0]} -> {last[0]})")
        say("  sum: the three medians added; export: the median of each export's three steps together")
        if "current" in sums and "1.0" in sums:
            r = sums["current"] / sums["1.0"]
            verdict = "met" if r <= SMALL_EXPORT_GOAL else f"missed by {fmt((r / SMALL_EXPORT_GOAL - 1) * 100, 1)}%"
            say(f"  sum against 1.0's: {r:.3f} (goal <= {SMALL_EXPORT_GOAL:.2f}: {verdict})")
        elif "1.0" not in c["dlls"]:
            say("  no 1.0 DLL: nothing to compare with")

    # -- the report
    def summarize(self, name):
        c = self.results[name]
        rows = {}
        for tool, runs in c["runs"].items():
            ok = [r for r in runs if r["code"] == 0]
            rows[tool] = {
                "ok": len(ok), "runs": len(runs),
                "wall": median([r["wall"] for r in ok]),
                "inproc": median([r.get("inproc") for r in ok]),
                "size": median([r.get("size") for r in ok]),
                "maxrss": median([r["maxrss_mib"] for r in ok]),
                "memory": ok[-1].get("memory") if ok else None,
                "mode": ok[-1].get("mode") if ok else None,
            }
        limit = rows["limit"]["inproc"]
        for row in rows.values():
            row["time"] = row["inproc"] if row["inproc"] is not None else row["wall"]
            row["vs_limit"] = ratio(row["time"], limit)
        c["summary"] = rows
        return rows

    def report(self):
        lines = []
        say = lines.append
        say("")
        say("=" * 118)
        say("benchmark" + (" (quick sizes)" if self.quick else "") + f", {self.rounds} alternating rounds, medians")
        for fact in machine_facts():
            say("  " + fact)
        if self.results:
            say("  time: in-process figure where the tool reports one (tgzhost's pack time, the deflate time of the"
                " limit and of native zlib), else the wall clock")
            say("  ratio: that time / the 32-bit limit's deflate time;  peak memory: tgzhost: peak working set (growth"
                " during the export), others: peak RSS")
            header = f"{'case':5s} {'tool':30s} {'time s':>8s} {'wall s':>8s} {'ratio':>6s} {'archive MiB':>12s} {'peak memory MiB':>24s}"
            say(header)
            say("-" * len(header))
            for name, c in self.results.items():
                rows = self.summarize(name)
                for tool in TOOLS:
                    row = rows[tool]
                    if not row["ok"]:
                        say(f"{name:5s} {TOOL_TITLES[tool]:30s} {'failed':>8s}")
                        continue
                    mem = row["memory"]
                    if tool == "tgzhost" and mem:
                        memory = f"{mem['peak_ws']:.1f} (+{mem['peak_ws'] - mem['before_ws']:.1f})"
                    elif tool == "limit" and mem:
                        memory = f"{mem['peak_ws']:.1f}"
                    else:
                        memory = fmt(row["maxrss"], 1)
                    say(f"{name:5s} {TOOL_TITLES[tool]:30s} {fmt(row['time'], 3):>8s} {fmt(row['wall'], 3):>8s} "
                        f"{fmt(row['vs_limit'], 2):>6s} {fmt(row['size'] / MIB if row['size'] else None, 2):>12s} {memory:>24s}")
                say("")
            say("figures against the targets")
            for name, c in self.results.items():
                rows = c["summary"]
                host, limit, native = rows["tgzhost"], rows["limit"], rows["native"]
                say(f"  {name} ({c['title']}; tree {c['data_bytes'] / MIB:.1f} MiB, stream {c['stream_bytes'] / MIB:.1f} MiB"
                    f" from {c['stream_source']}; load average {c['load_before'][0]:.1f} -> {c['load_after'][0]:.1f})")
                if limit["mode"]:
                    say(f"     limit: {limit['mode']}")
                if host["ok"]:
                    r = ratio(host["inproc"], limit["inproc"])
                    verdict = "met" if r is not None and r <= c["target"] else f"missed by {fmt((r or 0) / c['target'] * 100 - 100, 1)}%"
                    paired = [ratio(h.get("inproc"), l.get("inproc")) for h, l in zip(c["runs"]["tgzhost"], c["runs"]["limit"])
                              if h["code"] == 0 and l["code"] == 0]
                    say(f"     pack time / limit: {fmt(r, 3)} (target <= {c['target']:.2f}: {verdict}); round by round: "
                        + ", ".join(fmt(p, 3) for p in paired))
                    if host["inproc"] is not None and limit["inproc"] is not None:
                        extra = host["inproc"] - limit["inproc"]
                        per_file = f" ({extra * 1e6 / c['files']:.0f} us a file)" if c["files"] >= 100 else ""
                        say(f"     pack time beyond the limit: {extra:.3f} s{per_file};"
                            f" the walk's open/read/close/stat/list calls alone: {fmt(rows['walk']['inproc'], 3)} s")
                    mem = host["memory"]
                    if mem:
                        growth = mem["peak_ws"] - mem["before_ws"]
                        priv = mem["peak_private"] - mem["before_private"]
                        say(f"     DLL process memory: peak working set {mem['peak_ws']:.1f} MiB, {growth:.1f} MiB above the"
                            f" {mem['before_ws']:.1f} MiB before the export; peak private {mem['peak_private']:.1f} MiB"
                            f" (+{priv:.1f}) (target < {MEMORY_TARGET_MIB} MiB: {'met' if growth < MEMORY_TARGET_MIB else 'missed'} on the growth,"
                            f" {'met' if mem['peak_ws'] < MEMORY_TARGET_MIB else 'missed'} on the whole process)")
                    say(f"     pack time / GNU tar wall: {fmt(ratio(host['inproc'], rows['gnutar']['wall']), 3)}, / bsdtar wall:"
                        f" {fmt(ratio(host['inproc'], rows['bsdtar']['wall']), 3)};  tgzhost wall / GNU tar wall:"
                        f" {fmt(ratio(host['wall'], rows['gnutar']['wall']), 3)}, / bsdtar wall: {fmt(ratio(host['wall'], rows['bsdtar']['wall']), 3)}")
                    if host["size"] and limit["size"]:
                        say(f"     DLL archive {int(host['size'])} bytes, limit output {int(limit['size'])} bytes"
                            f" ({'identical size' if host['size'] == limit['size'] else 'sizes differ'})")
                else:
                    say("     tgzhost failed in every round: no pack figures")
                say(f"     native 64-bit / 32-bit limit: {fmt(ratio(native['inproc'], limit['inproc']), 3)}")
            flat = [n for n in ("a100", "a200") if n in self.results and self.results[n]["summary"]["tgzhost"]["memory"]]
            if len(flat) == 2:
                a, b = (self.results[n]["summary"]["tgzhost"]["memory"] for n in flat)
                say(f"  memory as the mix tree grows ({self.results['a100']['data_bytes'] / MIB:.0f} -> "
                    f"{self.results['a200']['data_bytes'] / MIB:.0f} MiB): peak working set {a['peak_ws']:.1f} -> {b['peak_ws']:.1f} MiB,"
                    f" growth during the export {a['peak_ws'] - a['before_ws']:.1f} -> {b['peak_ws'] - b['before_ws']:.1f} MiB")
        if self.small:
            say("")
            self.small_export_report(say)
        text = "\n".join(lines)
        print(text)
        with open(os.path.join(self.work, "results.txt"), "w") as f:
            f.write(text + "\n")
        with open(os.path.join(self.work, "results.json"), "w") as f:
            json.dump({**self.results, **({SMALL_EXPORT: self.small} if self.small else {})}, f, indent=1, default=str)
        print(f"\n(table in {os.path.join(self.work, 'results.txt')}, every run in results.json)")

    def unreadable_figures(self):
        """What a smoke run could not measure: failed tools and figures missing from their output."""
        problems = []
        for name, c in self.results.items():
            for tool, row in c["summary"].items():
                if row["ok"] < row["runs"]:
                    problems.append(f"{name}/{tool}: {row['runs'] - row['ok']} of {row['runs']} runs failed")
                elif tool in ("tgzhost", "limit", "native", "walk") and row["inproc"] is None:
                    problems.append(f"{name}/{tool}: no in-process time in its output")
                elif tool in ("tgzhost", "limit") and not row["memory"]:
                    problems.append(f"{name}/{tool}: no memory line in its output")
                elif tool != "walk" and not row["size"]:
                    problems.append(f"{name}/{tool}: no archive size")
            if "DLL" not in c["stream_source"]:
                problems.append(f"{name}: the limit did not deflate the DLL's own stream")
        if self.small:
            for name, runs in self.small["runs"].items():
                for r in runs:
                    if r["code"] != 0:
                        problems.append(f"{SMALL_EXPORT}/{name}: exit code {r['code']}: {r['stderr'].strip()[-200:]}")
                    elif not r["figures"]:
                        problems.append(f"{SMALL_EXPORT}/{name}: a figure is missing from its output")
            if "1.0" not in self.small["dlls"]:
                problems.append(f"{SMALL_EXPORT}: no 1.0 DLL to run beside the current one")
        return problems


def fmt(value, digits):
    return "-" if value is None else f"{value:.{digits}f}"


def warm_page_cache(tree):
    """Reads every file once so that no tool pays for the first read from disk."""
    total = 0
    for folder, _, files in os.walk(tree):
        for f in files:
            with open(os.path.join(folder, f), "rb") as h:
                while True:
                    block = h.read(4 * MIB)
                    if not block:
                        break
                    total += len(block)
    return total


def machine_facts():
    facts = []
    model = ""
    try:
        with open("/proc/cpuinfo") as f:
            model = next((line.split(":", 1)[1].strip() for line in f if line.startswith("model name")), "")
    except OSError:
        pass
    facts.append(f"machine: {os.cpu_count()} cores ({model or platform.processor()}), "
                 f"{os.sysconf('SC_PAGE_SIZE') * os.sysconf('SC_PHYS_PAGES') / (1 << 30):.0f} GiB, load average "
                 f"{os.getloadavg()[0]:.1f}, {platform.system()} {platform.release()}")
    versions = []
    for argv in (["wine", "--version"], ["tar", "--version"], ["bsdtar", "--version"], ["gzip", "--version"]):
        try:
            versions.append(subprocess.run(argv, capture_output=True, text=True).stdout.splitlines()[0].strip())
        except (OSError, IndexError):
            versions.append(f"{argv[0]}: not found")
    facts.append("tools: " + "; ".join(versions))
    if not GNU_TIME:
        facts.append("GNU time (/usr/bin/time) is missing: no peak RSS for the Linux tools")
    return facts


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True, help="the build folder (holds bin/ and wineprefix/)")
    parser.add_argument("--quick", action="store_true", help="small trees and one round, for a quick look")
    parser.add_argument("--rounds", type=int, help="rounds of alternating runs (default 3, quick 1)")
    parser.add_argument("--cases", help="comma-separated cases to run (a100,a200,b,c,small-export)")
    parser.add_argument("--count", type=int, help=f"exports a run of {SMALL_EXPORT} (default "
                        f"{SMALL_EXPORT_COUNT['full']}, quick {SMALL_EXPORT_COUNT['quick']})")
    parser.add_argument("--smoke", action="store_true",
                        help="one tiny case, using the Wine server already running (ctest); fails when a figure is missing")
    args = parser.parse_args(argv)
    bench = Bench(args)
    for tool in ("tgzhost.exe", "deflate_limit.exe") + (("small_export.exe",) if bench.small_export else ()):
        if not os.path.exists(os.path.join(bench.bin, tool)):
            parser.error(f"{tool} is not in {bench.bin}: build first")
    os.makedirs(bench.work, exist_ok=True)
    if not args.smoke:
        bench.wine_prefix("start")     # one persistent Wine server for every run
    try:
        for name in bench.cases:
            bench.run_case(name)
        if bench.small_export:
            bench.run_small_export_case()
        bench.report()
    finally:
        if not args.smoke:
            bench.wine_prefix("stop")
    problems = bench.unreadable_figures() if args.smoke else []
    for p in problems:
        print(f"smoke: {p}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
