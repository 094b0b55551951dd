#!/usr/bin/python3
"""The step-table check passes what another BLAS or LAPACK prints and fails any real change.

Works on the committed engine/StepTables.cpp and copies of it changed here; the generator itself
is not run (StepTablesMatchTheirGenerator does that)."""
import os
import re
import sys
import unittest

sys.dont_write_bytecode = True  # nothing is written into the source tree
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tools"))
import gen_step_tables  # noqa: E402

with open(os.path.join(ROOT, "engine", "StepTables.cpp"), newline="") as fh:
    COMMITTED = fh.read()

LITERAL = gen_step_tables.FLOAT_LITERAL


def with_values(text, change):
    """The text with every value v written again as literal(change(index, v))."""
    counter = iter(range(10 ** 9))
    return LITERAL.sub(lambda m: gen_step_tables.literal(change(next(counter), float(m.group(1)))), text)


def with_value(text, index, delta):
    """The text with value `index` moved by delta."""
    for i, match in enumerate(LITERAL.finditer(text)):
        if i == index:
            moved = gen_step_tables.literal(float(match.group(1)) + delta)
            return text[:match.start()] + moved + text[match.end():]
    raise IndexError(index)


class StepTablesCheck(unittest.TestCase):
    def test_every_value_is_read(self):
        # 6 tables of 16384, 16384, 34950, 34950, 40400, 40400 entries
        self.assertEqual(len(LITERAL.findall(COMMITTED)), 183468)
        self.assertEqual(gen_step_tables.differences(COMMITTED, COMMITTED), [])

    def test_what_another_blas_prints_passes(self):
        # As ATLAS and OpenBLAS print it here: the last digit moves by up to a float step of the
        # value's own size, and the values near zero by up to 2.3e-9 more (2.5e-9 below).
        def moved(i, v):
            step = v * (1.2e-7 if i % 4 == 0 else -6e-8 if i % 4 == 1 else 0.0)
            near_zero = (2.5e-9 if i % 2 == 0 else -2.5e-9) if 5e-9 < abs(v) < 1e-5 else 0.0
            return v + step + near_zero
        changed = with_values(COMMITTED, moved)
        self.assertNotEqual(changed, COMMITTED)
        self.assertEqual(gen_step_tables.differences(COMMITTED, changed), [])

    def test_a_small_value_with_its_sign_flipped_fails(self):
        values = [float(m.group(1)) for m in LITERAL.finditer(COMMITTED)]
        small = [i for i, v in enumerate(values) if 0.0 < abs(v) < 5e-7]
        self.assertEqual(len(small), 187)
        for index in (small[0], small[len(small) // 2], small[-1], min(small, key=lambda i: abs(values[i]))):
            with self.subTest(value=values[index]):
                flipped = with_value(COMMITTED, index, -2.0 * values[index])
                self.assertNotEqual(gen_step_tables.differences(COMMITTED, flipped), [])
        every_one = with_values(COMMITTED, lambda i, v: -v if 0.0 < abs(v) < 5e-7 else v)
        self.assertEqual(len(gen_step_tables.differences(COMMITTED, every_one)), 187)

    def test_real_changes_fail(self):
        cases = {
            "one value 1e-4 higher": with_value(COMMITTED, 5000, 1e-4),
            "the last value 1e-5 lower": with_value(COMMITTED, 183467, -1e-5),
            "one value missing": COMMITTED.replace(", 0.0f,", ",", 1),
            "a table renamed": COMMITTED.replace("kStepB48", "kStepC48"),
            "a table's length": COMMITTED.replace("[16384]", "[16383]", 1),
        }
        for name, changed in cases.items():
            with self.subTest(name):
                self.assertNotEqual(changed, COMMITTED)
                self.assertNotEqual(gen_step_tables.differences(changed, COMMITTED), [])


if __name__ == "__main__":
    unittest.main()
