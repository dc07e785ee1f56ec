"""Damage to one stream of a sound PDF file, in the ways readers still recover the stream's
data from: the stream's end is then found from the keyword that ends it, not from its Length.

STREAM_DAMAGE lists (name, damage); damage(bytes) returns the damaged file, or None when the
file has no stream the damage applies to. Every damage keeps the file's byte offsets, so its
cross-reference data stays sound and only the stream is damaged. A page's content stream is
chosen first, so that the damage shows in the pages.
"""
import re

# A stream's dictionary end, "stream" and its end of line.
STREAM_START = re.compile(rb">>\s*stream(\r\n|\n|\r)")
OBJECT_HEADER = re.compile(rb"(\d+)\s+(\d+)\s+obj\b")
DIRECT_LENGTH = re.compile(rb"/Length\s+(\d+)(?![0-9]|\s+\d+\s+R)")
INDIRECT_LENGTH = re.compile(rb"/Length\s+(\d+)\s+(\d+)\s+R")
# Streams whose data other objects live in, or that readers do not show.
SKIPPED_TYPES = (b"/XRef", b"/ObjStm", b"/Metadata")


class Stream:
    """One stream of the file whose Length leads to its endstream."""

    def __init__(self, dictionary, data_start, data_end, length_at, length_digits):
        self.dictionary = dictionary
        self.data_start = data_start
        self.data_end = data_end            # the first byte after the declared data
        self.length_at = length_at          # where the Length's digits are in the file
        self.length_digits = length_digits


def length_field(data, dictionary):
    """(position, digits) of the number that gives a dictionary's Length, or None."""
    direct = DIRECT_LENGTH.search(dictionary[1])
    if direct:
        return dictionary[0] + direct.start(1), direct.group(1)
    indirect = INDIRECT_LENGTH.search(dictionary[1])
    if not indirect:
        return None
    target = re.search(rb"(?<![0-9])" + indirect.group(1) + rb"\s+" + indirect.group(2)
                       + rb"\s+obj\s*(\d+)\s*endobj", data)
    return (target.start(1), target.group(1)) if target else None


def sound_streams(data):
    """The streams of the file with a sound Length, content streams first."""
    found = []
    for match in STREAM_START.finditer(data):
        headers = list(OBJECT_HEADER.finditer(data, max(0, match.start() - 4096), match.start()))
        if not headers:
            continue
        start = headers[-1].end()
        dictionary = (start, data[start:match.start() + 2])
        if any(kind in dictionary[1] for kind in SKIPPED_TYPES):
            continue
        field = length_field(data, dictionary)
        if not field:
            continue
        data_start = match.end()
        data_end = data_start + int(field[1])
        after = data[data_end:data_end + 12].lstrip(b"\r\n \t")
        if not after.startswith(b"endstream"):
            continue
        found.append(Stream(dictionary[1], data_start, data_end, field[0], field[1]))
    # Content streams carry no type of their own; they show in the pages.
    found.sort(key=lambda stream: b"/Type" in stream.dictionary or b"/Subtype" in stream.dictionary)
    return found


def with_length(data, stream, length):
    """The file with the stream's Length changed to length, when it fits the same digits."""
    digits = str(length).encode()
    if len(digits) != len(stream.length_digits):
        return None
    at = stream.length_at
    return data[:at] + digits + data[at + len(digits):]


def keyword_after(data, stream, keyword):
    position = data.find(keyword, stream.data_end)
    return position if position >= 0 else None


def first_applicable(data, damage):
    for stream in sound_streams(data):
        damaged = damage(data, stream)
        if damaged is not None:
            return damaged
    return None


def length_too_long(data):
    """The Length three bytes too long: the declared data runs into "endstream"."""
    return first_applicable(
        data, lambda d, s: with_length(d, s, int(s.length_digits) + 3))


def length_one_too_long(data):
    """The end of line before "endstream" moved after it and the Length one too long: the
    declared data ends with the "e" of "endstream"."""
    def damage(d, s):
        end = keyword_after(d, s, b"endstream")
        if end == s.data_end:
            return with_length(d, s, int(s.length_digits) + 1)
        if end is None or d[s.data_end:end] not in (b"\n", b"\r", b"\r\n"):
            return None
        moved = d[:s.data_end] + b"endstream" + d[s.data_end:end] + d[end + 9:]
        return with_length(moved, s, int(s.length_digits) + 1)
    return first_applicable(data, damage)


def replaced(data, position, new):
    return data[:position] + new + data[position + len(new):]


def endstream_misspelled(data):
    """"endstream" written "enxstream", "endobj" after it."""
    def damage(d, s):
        end = keyword_after(d, s, b"endstream")
        return None if end is None else replaced(d, end, b"enxstream")
    return first_applicable(data, damage)


def endstream_misspelled_no_endobj(data):
    """"endstream" written "enxstream" and the "endobj" after it blanked: the next object
    follows the data."""
    def damage(d, s):
        end = keyword_after(d, s, b"endstream")
        if end is None or not d[end + 9:end + 20].lstrip().startswith(b"endobj"):
            return None
        endobj = d.find(b"endobj", end + 9)
        return replaced(replaced(d, end, b"enxstream"), endobj, b" " * 6)
    return first_applicable(data, damage)


def no_endstream(data):
    """"endstream" blanked: "endobj" follows the data."""
    def damage(d, s):
        end = keyword_after(d, s, b"endstream")
        return None if end is None else replaced(d, end, b" " * 9)
    return first_applicable(data, damage)


STREAM_DAMAGE = [
    ("stream-length-too-long", length_too_long),
    ("stream-length-one-too-long", length_one_too_long),
    ("stream-endstream-misspelled", endstream_misspelled),
    ("stream-endstream-misspelled-no-endobj", endstream_misspelled_no_endobj),
    ("stream-no-endstream", no_endstream),
]
