#!/usr/bin/env python3
"""Writes inputs for fuzz_load_password from the shared corpus: every encrypted file whose
manifest names a user or owner password, prefixed with that password in the target's input
form (a length byte of 0 to 32, then one byte per character below 0x80 and two bytes,
0x80 | high and low, for any other UTF-16 unit)."""
import argparse
import csv
import pathlib


def encode(password):
    out = bytearray()
    for unit in password.encode("utf-16-le").hex(" ", 2).split():
        value = int.from_bytes(bytes.fromhex(unit), "little")
        if value < 0x80:
            out.append(value)
        else:
            out += bytes([0x80 | (value >> 8), value & 0xFF])
    return bytes(out)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--corpus", required=True, help="folder holding manifest.tsv")
    parser.add_argument("--out", required=True)
    args = parser.parse_args()
    corpus = pathlib.Path(args.corpus)
    out = pathlib.Path(args.out)
    out.mkdir(parents=True, exist_ok=True)
    with open(corpus / "manifest.tsv", newline="", encoding="utf-8") as f:
        for row in csv.DictReader(f, delimiter="\t"):
            if row["encrypted"] == "none":
                continue
            data = (corpus / row["file"]).read_bytes()
            for role in ("user_password", "owner_password"):
                password = encode(row[role])
                # "-" means unknown; longer passwords do not fit the length byte.
                if row[role] in ("", "-") or len(password) > 32:
                    continue
                name = pathlib.Path(row["file"]).stem + "." + role.split("_")[0]
                (out / name).write_bytes(bytes([len(password)]) + password + data)


if __name__ == "__main__":
    main()
