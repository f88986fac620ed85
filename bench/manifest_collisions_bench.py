#!/usr/bin/env python3
"""Index-collision benchmark of the sequencing manifest import.

Generates sequencing manifests, imports each once with the manifest tool's
command-line process (the test-only target kestrel_cli of a release tree) and
prints, per case, the wall and CPU time, the peak resident memory of the import and the
SHA-256 of what it wrote (issues file, manifest, standard output and error).

    bench/manifest_collisions_bench.py CLI [--cases NAME ...] [--work DIR]
        [--save DIGESTS.json] [--compare DIGESTS.json]

--save keeps the digests of one build's outputs; --compare checks another
build's outputs against them byte for byte (through the digests) and fails on
any difference. Cases:

- noindex-N: N samples without index columns on lane 1 (every pair collides,
  N * (N - 1) / 2 issues), with the lanes' default thresholds (table strategy);
- noindex-loop-N: the same with an I1 threshold of 2 (pairwise strategy);
- random-N: N samples with random 6-base indexes on both lanes, many of them
  colliding, some samples on two index entries of one lane;
- indexed-N: N samples on lanes 1 and 2 with 12-base indexes that lie at least
  3 substitutions apart (a shortened Hamming code over four letters), so that
  nothing collides while every index fills the tables with its 37 variants.
"""
import argparse
import hashlib
import json
import os
import pathlib
import random
import subprocess
import sys
import time

DEFAULT_CASES = ["noindex-500", "noindex-2000", "noindex-loop-500", "random-3000", "indexed-20000",
                 "indexed-200000"]
BASES = "ACGT"
RUN_PARAMETERS = ["-p", "Brisken", "-k", "300Cycles", "-c", "VantorPX", "-m", "151", "-n", "151"]
CHECK_DIGITS = 3
MESSAGE_DIGITS = 9  # 4^9 = 262,144 code words

# Addition in GF(4) is exclusive or; multiplication by table (2 is the root a,
# 3 is a + 1).
GF4_MUL = [[0, 0, 0, 0], [0, 1, 2, 3], [0, 2, 3, 1], [0, 3, 1, 2]]


def check_columns():
    """Nine columns of GF(4)^3, pairwise independent and independent of the
    unit vectors, so that [columns | identity] checks a code of distance 3."""
    columns = []
    for a in range(4):
        for b in range(4):
            for c in range(4):
                v = (a, b, c)
                if sum(1 for x in v if x) < 2 or next(x for x in v if x) != 1:
                    continue  # zero, unit or not normalised
                columns.append(v)
    return columns[:MESSAGE_DIGITS]


COLUMNS = check_columns()


def code_word(number):
    """The 12-base code word of a number below 4^9."""
    digits = [(number >> (2 * i)) & 3 for i in range(MESSAGE_DIGITS)]
    checks = [0] * CHECK_DIGITS
    for digit, column in zip(digits, COLUMNS):
        for r in range(CHECK_DIGITS):
            checks[r] ^= GF4_MUL[digit][column[r]]
    return "".join(BASES[d] for d in digits + checks)


def manifest(case):
    kind, count = case.rsplit("-", 1)
    count = int(count)
    lines = []
    if kind == "noindex":
        lines += ["[Samples]", "SampleName,Lane"] + [f"S{i},1" for i in range(1, count + 1)]
        return "\n".join(lines) + "\n", ["-i", "12", "-j", "9"]
    if kind == "noindex-loop":
        lines += ["[Settings]", "SettingName,Value,Lane", "I1MismatchThreshold,2,1"]
        lines += ["[Samples]", "SampleName,Lane"] + [f"S{i},1" for i in range(1, count + 1)]
        return "\n".join(lines) + "\n", ["-i", "12", "-j", "9"]
    if kind == "random":
        rng = random.Random(count)
        lines += ["[Settings]", "SettingName,Value", "I1Mask,I1:Y6N*", "I2Mask,I2:Y6N*"]
        lines += ["[Samples]", "SampleName,Index1,Index2,Lane,Project"]
        for i in range(1, count + 1):
            def index():
                return "".join(rng.choice(BASES) for _ in range(6))
            lane = rng.choice(["1", "2", "1+2"])
            lines.append(f"S{i},{index()},{index()},{lane},P{i % 7}")
            if i % 50 == 0:
                lines.append(f"S{i},{index()},{index()},{lane},P{i % 7}")
        return "\n".join(lines) + "\n", ["-i", "12", "-j", "9"]
    if kind == "indexed":
        lines += ["[Settings]", "SettingName,Value", "I1Mask,I1:Y12", "I2Mask,I2:Y12"]
        lines += ["[Samples]", "SampleName,Index1,Index2,Lane,Project"]
        for i in range(1, count + 1):
            lines.append(f"S{i},{code_word(i)},{code_word((i * 7919) % (1 << 18))},1+2,P{i % 11}")
        return "\n".join(lines) + "\n", ["-i", "12", "-j", "12"]
    raise SystemExit(f"unknown case {case}")


def digest(path):
    h = hashlib.sha256()
    if not path.exists():
        return None
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def run_case(cli, case, work):
    directory = work / case
    directory.mkdir(parents=True, exist_ok=True)
    source = directory / "manifest.csv"
    text, cycles = manifest(case)
    source.write_text(text)
    outputs = {name: directory / name for name in ("manifest.json", "issues.json", "stdout", "stderr")}
    for path in outputs.values():
        path.unlink(missing_ok=True)
    # Run in the case's directory with relative names, so that the outputs,
    # which name the issues file, are the same from any working directory.
    words = [str(cli), "sequence", "import", source.name, "-o", "manifest.json", "-e", "issues.json", "-l", "error",
             *RUN_PARAMETERS, *cycles]
    with open(outputs["stdout"], "wb") as out, open(outputs["stderr"], "wb") as err:
        start = time.monotonic()
        child = subprocess.Popen(words, stdout=out, stderr=err, cwd=directory)
        _, status, usage = os.wait4(child.pid, 0)
        seconds = time.monotonic() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    return {
        "seconds": round(seconds, 3),
        "cpu_seconds": round(usage.ru_utime + usage.ru_stime, 3),
        "peak_mib": round(usage.ru_maxrss / 1024, 1),
        "exit": child.returncode,
        "issues_bytes": outputs["issues.json"].stat().st_size if outputs["issues.json"].exists() else 0,
        "digests": {name: digest(path) for name, path in outputs.items()},
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("cli", type=pathlib.Path)
    parser.add_argument("--cases", nargs="+", default=DEFAULT_CASES)
    parser.add_argument("--work", type=pathlib.Path, default=pathlib.Path("build/manifest-collisions-bench"))
    parser.add_argument("--save", type=pathlib.Path)
    parser.add_argument("--compare", type=pathlib.Path)
    args = parser.parse_args()

    reference = json.loads(args.compare.read_text()) if args.compare else {}
    results = {}
    differing = []
    print(f"{'case':<18} {'seconds':>9} {'cpu s':>9} {'peak MiB':>9} {'exit':>4} {'issues bytes':>13}  outputs")
    for case in args.cases:
        result = run_case(args.cli.resolve(), case, args.work)
        results[case] = result
        verdict = ""
        if case in reference:
            same = reference[case]["digests"] == result["digests"]
            verdict = "identical" if same else "DIFFERENT"
            if not same:
                differing.append(case)
        print(f"{case:<18} {result['seconds']:>9.2f} {result['cpu_seconds']:>9.2f} {result['peak_mib']:>9.1f} "
              f"{result['exit']:>4} "
              f"{result['issues_bytes']:>13}  {verdict}", flush=True)
    if args.save:
        args.save.write_text(json.dumps(results, indent=1) + "\n")
    if differing:
        print("outputs differ from the reference: " + ", ".join(differing), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
