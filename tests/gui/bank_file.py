"""Writes a bank file of N presets as the export writes one: sub-banks of up to 100 presets, each preset
with PAIRS parameter pairs and PATCHES patch files of as many, eight unless given (its import writes
two files a preset and one a patch file).
Usage: bank_file.py OUT.kvt2 BANK-NAME N PAIRS [PATCHES]"""
import struct
import sys


def chunk(tag, payload):
    data = payload.encode()
    return tag.encode() + struct.pack(">H", len(data)) + data


def main():
    out, name, count, pairs = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    patches = int(sys.argv[5]) if len(sys.argv) > 5 else 8
    per_sub_bank = 100
    words = b"".join(chunk("PARA", "WORD%d" % i) + chunk("PARV", "5.000000e-01") for i in range(pairs))
    preset = chunk("NBPA", str(pairs)) + words + chunk("NBPT", str(patches))
    for patch in range(1, patches + 1):
        preset += chunk("PATC", "Patch%d" % patch) + chunk("NBPA", str(pairs)) + words
    sub_banks = (count + per_sub_bank - 1) // per_sub_bank
    with open(out, "wb") as file:
        file.write(chunk("OBEL", "0000") + chunk("BANK", name) + chunk("NBSB", str(sub_banks)))
        for s in range(sub_banks):
            presets = min(per_sub_bank, count - s * per_sub_bank)
            file.write(chunk("SBNK", "Part%d" % s) + chunk("NBPR", str(presets)))
            for p in range(presets):
                file.write(chunk("PRST", "Sound%d" % p) + preset)


main()
