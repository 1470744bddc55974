#!/usr/bin/env python3
"""Checks of the benchmark's own parts: the tree generator, the 32-bit limit program and
the small-export program (under Wine, from TGZ_BIN), the native deflate and the measuring
helpers."""
import gzip
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import bench  # noqa: E402
import gen_tree  # noqa: E402
import native_deflate  # noqa: E402

MIB = 1 << 20


def tree_digest(root):
    """{relative path: sha256} of every file below root."""
    out = {}
    for folder, _, files in os.walk(root):
        for f in files:
            path = os.path.join(folder, f)
            with open(path, "rb") as h:
                out[os.path.relpath(path, root)] = hashlib.sha256(h.read()).hexdigest()
    return out


def gzip_ratio(data):
    return len(zlib.compress(data, 6)) / max(1, len(data))


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="bench-test-")
        self.addCleanup(shutil.rmtree, self.tmp, True)

    def path(self, *parts):
        return os.path.join(self.tmp, *parts)


class TreeGeneratorTest(TempDirTest):
    def test_same_parameters_give_the_same_tree_and_another_seed_another(self):
        gen_tree.ensure_tree("mix", self.path("one"), 3, seed=1)
        gen_tree.ensure_tree("mix", self.path("two"), 3, seed=1)
        gen_tree.ensure_tree("mix", self.path("other"), 3, seed=2)
        one = tree_digest(self.path("one"))
        self.assertEqual(one, tree_digest(self.path("two")))
        self.assertNotEqual(set(one.values()), set(tree_digest(self.path("other")).values()))

    def test_mix_holds_its_size_in_compressible_and_incompressible_files(self):
        gen_tree.ensure_tree("mix", self.path("mix"), 6)
        sizes = {"compressible": 0, "incompressible": 0}
        total = 0
        for folder, _, files in os.walk(self.path("mix")):
            for f in files:
                with open(os.path.join(folder, f), "rb") as h:
                    data = h.read()
                total += len(data)
                r = gzip_ratio(data)
                self.assertTrue(r < 0.6 or r > 0.97, f"{f}: neither text nor already compressed ({r:.2f})")
                sizes["compressible" if r < 0.6 else "incompressible"] += len(data)
                if f.endswith(".png"):
                    self.assert_real_png(data)
        self.assertGreaterEqual(total, 6 * MIB)
        self.assertLess(total, 6 * MIB + 64 * 1024)
        share = sizes["compressible"] / total
        self.assertGreater(share, 0.45)
        self.assertLess(share, 0.75)

    def assert_real_png(self, data):
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        length = int.from_bytes(data[33:37], "big")
        self.assertEqual(data[37:41], b"IDAT")
        raw = zlib.decompress(data[41:41 + length])
        width, height = int.from_bytes(data[16:20], "big"), int.from_bytes(data[20:24], "big")
        self.assertEqual(len(raw), height * (1 + 3 * width))

    def test_a_smaller_mix_is_the_beginning_of_a_larger_one(self):
        gen_tree.ensure_tree("mix", self.path("small"), 2)
        gen_tree.ensure_tree("mix", self.path("large"), 5)
        small, large = tree_digest(self.path("small")), tree_digest(self.path("large"))
        last = max(small, key=lambda p: p.rsplit("-", 1)[-1])   # cut short to fit the size
        self.assertGreater(len(small), 1)
        for path, digest in small.items():
            if path != last:
                self.assertEqual(large.get(path), digest, path)

    def test_small_tree_has_the_count_of_small_files_in_many_folders(self):
        files, _ = gen_tree.ensure_tree("small", self.path("small"), 120)
        self.assertEqual(files, 120)
        digest = tree_digest(self.path("small"))
        self.assertEqual(len(digest), 120)
        self.assertGreaterEqual(len({os.path.dirname(p) for p in digest}), 3)
        for folder, _, names in os.walk(self.path("small")):
            for n in names:
                self.assertLessEqual(os.path.getsize(os.path.join(folder, n)), 17 * 1024, n)

    def test_large_tree_is_one_file_of_the_size_with_mixed_blocks(self):
        gen_tree.ensure_tree("large", self.path("large"), 8)
        self.assertEqual(os.listdir(self.path("large")), ["dataset.bin"])
        with open(self.path("large", "dataset.bin"), "rb") as h:
            data = h.read()
        self.assertEqual(len(data), 8 * MIB)
        ratios = [gzip_ratio(data[i:i + MIB]) for i in range(0, len(data), MIB)]
        self.assertTrue(any(r < 0.5 for r in ratios) and any(r > 0.97 for r in ratios), ratios)

    def test_a_tree_is_reused_only_when_complete_with_the_same_parameters(self):
        dest = self.path("t")
        self.assertFalse(gen_tree.ensure_tree("small", dest, 10)[1])
        marker = self.path("t", "part-00", "page-000", "marker")
        open(marker, "w").close()
        self.assertTrue(gen_tree.ensure_tree("small", dest, 10)[1])
        self.assertTrue(os.path.exists(marker))
        self.assertFalse(gen_tree.ensure_tree("small", dest, 11)[1])     # other parameters
        self.assertEqual(len(tree_digest(dest)), 11)
        os.remove(gen_tree.params_path(dest))                            # an interrupted run
        self.assertFalse(gen_tree.ensure_tree("small", dest, 11)[1])
        self.assertFalse(os.path.exists(dest + ".partial"))


@unittest.skipUnless(os.environ.get("TGZ_BIN"), "TGZ_BIN (the build's bin folder) is not set")
class DeflateLimitTest(TempDirTest):
    """deflate_limit.exe under Wine: the gzip stream it produces is the stream it times."""

    @classmethod
    def setUpClass(cls):
        cls.exe = os.path.join(os.environ["TGZ_BIN"], "deflate_limit.exe")
        if not os.path.exists(cls.exe):
            raise AssertionError(f"{cls.exe} was not built")

    def stream(self, size):
        pool = gen_tree.text_pool(7, 1 * MIB)
        import random
        rng = random.Random(3)
        data = b"".join(gen_tree.cut_text(rng, pool, 256 * 1024) if i % 3 else rng.randbytes(256 * 1024)
                        for i in range((size + 256 * 1024 - 1) // (256 * 1024)))[:size]
        path = self.path("stream.tar")
        with open(path, "wb") as f:
            f.write(data)
        return path, data

    def limit(self, *args):
        return subprocess.run(["wine", self.exe, *args], capture_output=True, text=True, stdin=subprocess.DEVNULL)

    def winpath(self, path):
        return subprocess.run(["winepath", "-w", path], capture_output=True, text=True, check=True).stdout.strip()

    def fields(self, stdout):
        return dict(line.split(": ", 1) for line in stdout.splitlines() if ": " in line)

    def test_output_is_the_gzip_level_6_stream_of_the_input_whole_or_in_slices(self):
        path, data = self.stream(3 * MIB + 12345)
        expected = zlib.compressobj(6, zlib.DEFLATED, 31, 8, zlib.Z_DEFAULT_STRATEGY)
        expected = expected.compress(data) + expected.flush()
        outputs = {}
        for mode, extra in (("whole", []), ("slices", ["--slice-mib", "1"])):
            out = self.path(f"{mode}.gz")
            r = self.limit(self.winpath(path), "--out", self.winpath(out), *extra)
            self.assertEqual(r.returncode, 0, r.stderr)
            f = self.fields(r.stdout)
            with open(out, "rb") as h:
                outputs[mode] = h.read()
            self.assertEqual(gzip.decompress(outputs[mode]), data)
            self.assertEqual(int(f["output bytes"]), len(outputs[mode]))
            self.assertEqual(int(f["input bytes"]), len(data))
            self.assertEqual(f["crc32"], f"{zlib.crc32(data):08x}")
            self.assertGreater(float(f["deflate time"].split()[0]), 0.0)
            self.assertTrue(f["mode"].startswith("whole" if mode == "whole" else "4 slices of 1 MiB"), f["mode"])
            # Level, window, memory level and strategy decide every byte after the header.
            self.assertEqual(outputs[mode][10:], expected[10:])
        self.assertEqual(outputs["whole"], outputs["slices"])

    def test_empty_input_gives_an_empty_gzip_stream(self):
        open(self.path("empty.tar"), "wb").close()
        r = self.limit(self.winpath(self.path("empty.tar")), "--out", self.winpath(self.path("empty.gz")))
        self.assertEqual(r.returncode, 0, r.stderr)
        with open(self.path("empty.gz"), "rb") as h:
            self.assertEqual(gzip.decompress(h.read()), b"")

    def test_bad_usage_and_a_missing_input_fail(self):
        for args, code in ((["--slice-mib", "0", "x.tar"], 2), ([], 2),
                           ([self.winpath(self.path("missing.tar"))], 1)):
            r = self.limit(*args)
            self.assertEqual(r.returncode, code, (args, r.stdout, r.stderr))
            self.assertNotIn("deflate time", r.stdout)


@unittest.skipUnless(os.environ.get("TGZ_BIN"), "TGZ_BIN (the build's bin folder) is not set")
class SmallExportTest(TempDirTest):
    """small_export.exe under Wine with the build's DLL: what it prints is what bench.py reads."""

    def winpath(self, path):
        return subprocess.run(["winepath", "-w", path], capture_output=True, text=True, check=True).stdout.strip()

    def small_export(self, dll, folder, *args):
        exe = os.path.join(os.environ["TGZ_BIN"], "small_export.exe")
        return subprocess.run(["wine", exe, dll, folder, *args], capture_output=True, text=True, stdin=subprocess.DEVNULL)

    def test_a_run_prints_every_step_and_a_sample_at_each_quarter(self):
        gen_tree.ensure_tree("report", self.path("report"), 7)
        dll = self.winpath(os.path.join(os.environ["TGZ_BIN"], "tgzexport.dll"))
        r = self.small_export(dll, self.winpath(self.path("report")), "--count", "12", "--samples", "4")
        self.assertEqual(r.returncode, 0, r.stderr)
        f = bench.parse_small_export(r.stdout)
        self.assertIsNotNone(f, r.stdout)
        self.assertEqual(f["exports"], 12)
        self.assertRegex(f["version"], r"^\d+\.\d+\.\d+\.\d+$")
        self.assertEqual([s[0] for s in f["samples"]], [0, 3, 6, 9, 12])
        for step in ("open", "job", "close"):
            self.assertGreater(f[step][1], 0.0, step)
            # Each export's sum holds each of its steps, so the medians keep that order.
            self.assertGreaterEqual(f["sum"][0], f[step][0], step)
        self.assertAlmostEqual(f["sum"][1], f["open"][1] + f["job"][1] + f["close"][1], delta=0.001)
        self.assertTrue(all(s[3] > 0 and s[1] > 0 for s in f["samples"]), f["samples"])

    def test_a_failed_export_or_a_missing_dll_fails_without_figures(self):
        gen_tree.ensure_tree("report", self.path("report"), 7)
        dll = self.winpath(os.path.join(os.environ["TGZ_BIN"], "tgzexport.dll"))
        for dll_path, folder, code, says in (
                (dll, self.winpath(self.path("missing", "report")), 1, "job -1"),
                (self.winpath(self.path("none.dll")), self.winpath(self.path("report")), 1, "cannot load"),
                (dll, "--count", 2, "usage")):
            r = self.small_export(dll_path, folder)
            self.assertEqual(r.returncode, code, (folder, r.stdout, r.stderr))
            self.assertIn(says, r.stderr)
            self.assertIsNone(bench.parse_small_export(r.stdout))


class MeasuringTest(TempDirTest):
    def test_the_output_of_small_export_is_read(self):
        text = ("dll: Z:\\b\\tgzexport.dll (file version 1.0.0.0)\r\nfolder: Z:\\r\r\n"
                "at export 0: pagefile 3.74 MiB, working set 13.25 MiB, handles 24\r\n"
                "at export 500: pagefile 3.80 MiB, working set 13.30 MiB, handles 25\r\n"
                "exports: 500\r\nopen ms: median 0.3019 mean 0.3031\r\njob ms: median 4.2718 mean 4.2956\r\n"
                "close ms: median 1.0289 mean 1.0506\r\nsum ms: median 5.6386 mean 5.6492\r\n")
        self.assertEqual(bench.parse_small_export(text), {
            "exports": 500, "version": "1.0.0.0", "open": (0.3019, 0.3031), "job": (4.2718, 4.2956),
            "close": (1.0289, 1.0506), "sum": (5.6386, 5.6492),
            "samples": [(0, 3.74, 13.25, 24), (500, 3.80, 13.30, 25)]})
        self.assertEqual(bench.parse_small_export(text.replace("\r\n", "\n"))["job"], (4.2718, 4.2956))
        for missing in ("close ms", "exports", "at export 500"):
            cut = "".join(line for line in text.splitlines(True) if not line.startswith(missing))
            self.assertIsNone(bench.parse_small_export(cut), missing)


    def test_native_deflate_reports_the_size_of_the_gzip_stream(self):
        data = gen_tree.text_pool(5, 2 * MIB) + os.urandom(300000)
        spent, produced, crc = native_deflate.deflate_timed(data)
        self.assertEqual(produced, len(gzip.compress(data, 6, mtime=0)))
        self.assertEqual(crc, zlib.crc32(data))
        self.assertGreater(spent, 0.0)

    @unittest.skipUnless(bench.GNU_TIME, "GNU time is not installed")
    def test_peak_memory_is_the_commands_own_and_covers_its_grandchildren(self):
        runner = bench.Runner(dict(os.environ))
        grow = "b = bytearray(150 << 20); b[::4096] = b'x' * len(b[::4096])"
        big = runner.run(["sh", "-c", f'"{sys.executable}" -c "{grow}"; exit 3'])
        self.assertEqual(big["code"], 3, big["stderr"])
        self.assertGreater(big["maxrss_mib"], 150)
        self.assertLess(big["maxrss_mib"], 400)
        # Not this Python process's own size, which a child forked from it would inherit.
        self.assertLess(runner.run(["true"])["maxrss_mib"], 8)

    def test_the_memory_line_of_tgzhost_is_read(self):
        text = ("  pack time: 1.250 s\n  memory: peak working set 41.5 MiB (30.2 MiB before the export), "
                "peak private 12.0 MiB (8.5 MiB before)\n")
        self.assertEqual(bench.parse_host_memory(text),
                         {"peak_ws": 41.5, "before_ws": 30.2, "peak_private": 12.0, "before_private": 8.5})
        self.assertEqual(bench.first_float(bench.PACK_TIME, text), 1.25)
        self.assertIsNone(bench.parse_host_memory("memory: unknown"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
