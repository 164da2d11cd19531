#!/usr/bin/env python3
"""Reads export files as their users' programs would, and says what does not parse.

    parse_exports.py FILE...

A .json file must be UTF-8 and one JSON document for Python's json module, with no NaN or
Infinity (which the module would otherwise take, and JSON does not have). A .csv file must read
with the csv module (RFC 4180: quoted fields may hold commas, quotes and line ends; the bytes of
a name are kept as they are) into rows that all have the header's number of fields, none of them
a NaN. Prints one line per file that fails, naming it, and exits with 1; with 0 when all parse.
The test support runs it on every .json and .csv file that a run of the program wrote.
"""

import csv
import io
import json
import math
import sys


def reject_constant(name):
    raise ValueError("%s is no JSON number" % name)


def json_problem(data):
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        return "not UTF-8: %s" % error
    try:
        json.loads(text, parse_constant=reject_constant)
    except ValueError as error:
        return "not JSON: %s" % error
    return None


def is_nan(field):
    try:
        return math.isnan(float(field))
    except ValueError:
        return False


def csv_problem(data):
    # A name may be of any length.
    csv.field_size_limit(sys.maxsize)
    # Latin-1 keeps every byte as one character: a name's bytes, whatever they are, stay whole.
    rows = csv.reader(io.StringIO(data.decode("latin-1"), newline=""), strict=True)
    try:
        header = next(rows, None)
        if header is None:
            return None  # an empty export: nothing listed
        for number, row in enumerate(rows, start=2):
            if len(row) != len(header):
                return "row %d has %d fields, the header %d" % (number, len(row), len(header))
            for column, field in zip(header, row):
                if is_nan(field):
                    return "row %d: %s is %r" % (number, column, field)
    except csv.Error as error:
        return "not CSV: %s" % error
    return None


def main(paths):
    failed = False
    for path in paths:
        try:
            with open(path, "rb") as f:
                data = f.read()
        except OSError as error:
            print("%s: cannot be read: %s" % (path, error))
            failed = True
            continue
        problem = json_problem(data) if path.endswith(".json") else csv_problem(data)
        if problem is not None:
            print("%s: %s" % (path, problem))
            failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
