#!/usr/bin/python3
"""Generates engine/StepTables.cpp: the band-limited unit steps of the oscillator bank.

Each table is a unit step sampled O times per output sample.  It is built as the running
integral of a weighted sum of windowed-sinc impulses (so it stays band-limited), fitted as
closely as possible to a plain windowed-sinc step while passing exactly through the
telling values every table must have: its value at whole samples -2..+3 from the centre,
its peak and its trough (value and position, with zero slope there) and its last entry.

Run:  /usr/bin/python3 tools/gen_step_tables.py > engine/StepTables.cpp
      /usr/bin/python3 tools/gen_step_tables.py --check [FILE]
            (fails when engine/StepTables.cpp, or FILE, is not what it writes)
Needs numpy only.  The fit runs through whatever BLAS and LAPACK numpy is linked with (the
reference ones, ATLAS, OpenBLAS), and they round differently: the last printed digit of a value
may differ from one machine to another, by a float step (1.2e-7 near 1), and the smallest
values, left over where the fit cancels near zero, by up to a few 1e-9.  So the check compares
the text exactly and each value relative to its size (see same_value), far below the 1e-4 to
which the tables' telling values are given; any real change of a table, and any change of a
value's sign, is far above it.
"""
import argparse
import io
import os
import re
import sys
import numpy as np

COMMITTED = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "engine", "StepTables.cpp")

# name, sample rate the stop band is laid out for, O, L, cutoff (cycles per sample), kernel half-width (samples),
# values at -2..+3 samples, (peak value, position), (trough value, position), last entry
TABLES = [
    ("kStepA44", 44100, 512, 16384, 0.45, 8.0,
     [0.0393, -0.0651, 0.2514, 1.1262, 1.1428, 0.9877], (1.2494, 1.46), (-0.0774, -0.8), 1.004),
    ("kStepB44", 44100, 512, 16384, 0.36, 8.0,
     [0.0237, -0.0413, 0.1697, 0.7857, 0.9753, 0.9813], (1.0121, 3.82), (-0.0472, -0.83), 1.004),
    ("kStepA48", 48000, 1024, 34950, 0.45, 8.0,
     [-0.0469, 0.2677, 1.1707, 1.1474, 1.0354, 1.0261], (1.2722, 0.4), (-0.0624, -1.78), 1.004),
    ("kStepB48", 48000, 1024, 34950, 0.36, 8.0,
     [-0.0342, 0.1865, 0.808, 0.9645, 1.0087, 1.0117], (1.0245, 2.47), (-0.0414, -1.81), 1.004),
    ("kStepA96", 96000, 2048, 40400, 0.27, 5.0,
     [0.0626, 0.6631, 1.1225, 1.248, 1.1625, 1.065], (1.2488, 1.08), (-0.0392, -2.59), 1.004),
    ("kStepB96", 96000, 2048, 40400, 0.22, 5.0,
     [0.0409, 0.4601, 0.7694, 0.8838, 0.9613, 0.9786], (1.0142, 6.09), (-0.0254, -2.58), 1.004),
]

KAISER_BETA = 6.0

# How far one value of the committed tables may lie from the generator's output and still pass:
# CHECK_RELATIVE of its size (about eight float steps) plus CHECK_FLOOR for the values near zero,
# which another BLAS moves by up to 2.3e-9 (the smallest value not zero is 4.9e-9).
CHECK_RELATIVE = 1e-6
CHECK_FLOOR = 1e-8


def fold_start(rate):
    """Lowest frequency (cycles per sample) whose alias lands below 20 kHz."""
    return max(0.55, 1.0 - 20000.0 / rate)
STOPBAND_WEIGHT = 20.0


def kernel(t, cutoff, half_width):
    """Windowed-sinc impulse of unit area, zero outside |t| < half_width samples."""
    inside = np.abs(t) < half_width
    window = np.zeros_like(t)
    window[inside] = np.i0(KAISER_BETA * np.sqrt(1.0 - (t[inside] / half_width) ** 2)) / np.i0(KAISER_BETA)
    return 2.0 * cutoff * np.sinc(2.0 * cutoff * t) * window


def build(O, L, cutoff, half_width, knots, peak, trough, last, stop_start):
    span = L // O
    t = (np.arange(L) - L // 2) / O                     # samples from the table centre
    edge = span / 2.0 - half_width - 0.05
    centres = np.arange(-edge, edge + 1e-9, 0.25)
    impulses = np.stack([kernel(t - c, cutoff, half_width) for c in centres], axis=1)
    steps = np.cumsum(impulses, axis=0) / O
    steps -= steps[0]                                   # entry 0 is exactly 0

    def row(position):
        return int(round(position * O)) + L // 2

    # constraints: C a = d
    rows, values = [], []
    for offset, value in zip(range(-2, 4), knots):
        rows.append(steps[row(offset)]); values.append(value)
    for value, position in (peak, trough):
        rows.append(steps[row(position)]); values.append(value)
        rows.append(impulses[row(position)]); values.append(0.0)
    rows.append(steps[L - 1]); values.append(last)
    # reference: the plain windowed-sinc step, delayed to best meet the whole-sample values
    best = None
    for delay in np.arange(-1.5, 1.5, 0.01):
        ref = np.cumsum(kernel(t - delay, cutoff, min(half_width * 1.5, span / 2 - 0.1))) / O
        err = sum((ref[row(o)] - v) ** 2 for o, v in zip(range(-2, 4), knots))
        if best is None or err < best[0]:
            best = (err, ref * last / ref[-1])
    reference = best[1]

    # least squares toward the reference subject to the constraints (KKT system); where the
    # result rises above its peak or falls below its trough elsewhere, pin it there and solve again
    n = len(centres)
    # stopband energy of the impulse from where products would fold back below 20 kHz
    freqs = np.linspace(stop_start, 4.0, 240)
    phasors = np.exp(-2j * np.pi * np.outer(freqs, t)) @ impulses / O
    stop = np.vstack([phasors.real, phasors.imag])
    AtA = steps.T @ steps / L + STOPBAND_WEIGHT * stop.T @ stop / len(freqs) + 1e-9 * np.eye(n)
    Atb = steps.T @ reference / L
    guard = int(0.25 * O)
    for _ in range(40):
        C = np.array(rows); d = np.array(values)
        kkt = np.block([[2 * AtA, C.T], [C, np.zeros((len(d), len(d)))]])
        rhs = np.concatenate([2 * Atb, d])
        weights = np.linalg.lstsq(kkt, rhs, rcond=None)[0][:n]
        table = steps @ weights
        changed = False
        for (value, position), sign in ((peak, 1.0), (trough, -1.0)):
            away = np.ones(L, bool)
            away[max(0, row(position) - guard):row(position) + guard] = False
            candidate = np.where(away, sign * table, -np.inf)
            worst = int(np.argmax(candidate))
            if candidate[worst] > sign * value - 0.001:
                rows.append(steps[worst]); values.append(value - sign * 0.002)
                changed = True
        if not changed:
            break
    return table.astype(np.float32)


def literal(value):
    """Shortest float literal that reads back as the same float."""
    text = "%.9g" % value
    if "." not in text and "e" not in text:
        text += ".0"
    return text + "f"


def write_tables(out):
    out.write("// Band-limited unit steps of the oscillator bank: generated by tools/gen_step_tables.py, do not edit.\n")
    out.write('#include "engine/StepTables.h"\n\nnamespace obel {\n\n')
    for name, rate, O, L, cutoff, half_width, knots, peak, trough, last in TABLES:
        table = build(O, L, cutoff, half_width, knots, peak, trough, last, fold_start(rate))
        out.write("const float %s[%d] = {\n" % (name, L))
        for i in range(0, L, 8):
            out.write("    " + ", ".join(literal(v) for v in table[i:i + 8]) + ",\n")
        out.write("};\n\n")
    out.write("}  // namespace obel\n")


# A value as literal() writes it: "0.0f", "-0.0651f", "1e-05f".
FLOAT_LITERAL = re.compile(r"(?<![\w.])(-?[0-9]+(?:\.[0-9]*)?(?:e[-+][0-9]+)?)f(?!\w)")


def same_value(old, new):
    """True when new is old as another BLAS may print it: the same sign (zero goes with either),
    and within CHECK_RELATIVE of the larger size plus CHECK_FLOOR."""
    if old * new < 0:
        return False
    return abs(old - new) <= CHECK_RELATIVE * max(abs(old), abs(new)) + CHECK_FLOOR


def differences(committed, fresh):
    """Where two generated texts differ: the same text around the literals, and every value the
    same (same_value).  Returns a list of readable lines, empty when they match."""
    committed_parts = FLOAT_LITERAL.split(committed)
    fresh_parts = FLOAT_LITERAL.split(fresh)
    if len(committed_parts) != len(fresh_parts):
        return ["%d values where the generator writes %d" % (len(committed_parts) // 2, len(fresh_parts) // 2)]
    found = []
    for i, (old, new) in enumerate(zip(committed_parts, fresh_parts)):
        if i % 2 == 0:
            if old != new:
                found.append("text differs near value %d: %r instead of %r" % (i // 2, old[:60], new[:60]))
        elif not same_value(float(old), float(new)):
            found.append("value %d is %s where the generator writes %s" % (i // 2, old, new))
    return found


def main():
    ap = argparse.ArgumentParser(description="Writes engine/StepTables.cpp to standard output.")
    ap.add_argument("--check", nargs="?", const=COMMITTED, metavar="FILE",
                    help="write nothing; fail when FILE (engine/StepTables.cpp) differs from what the script "
                         "writes in a value by more than %g of its size (plus %g), or in its sign"
                         % (CHECK_RELATIVE, CHECK_FLOOR))
    args = ap.parse_args()
    if args.check is None:
        write_tables(sys.stdout)
        return 0
    fresh = io.StringIO()
    write_tables(fresh)
    with open(args.check, newline="") as fh:
        committed = fh.read()
    name = os.path.relpath(args.check)
    found = differences(committed, fresh.getvalue())
    if found:
        print("%s is not what tools/gen_step_tables.py writes; run it again." % name)
        for line in found[:10]:
            print("  " + line)
        if len(found) > 10:
            print("  ... and %d more" % (len(found) - 10))
        return 1
    print("%s matches tools/gen_step_tables.py" % name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
