# SPDX-License-Identifier: MIT
"""Reads a Debian copyright file as the machine-readable format (DEP-5)
defines it and checks what a reader of it relies on: the project's files
under the Expat licence, and the text of every licence that a paragraph
names, in that paragraph or in a licence paragraph of its own.
Usage: check_copyright.py COPYRIGHT_FILE"""
import re
import sys

from debian import copyright as dep5


def licence_names(synopsis):
    """The licences of a synopsis such as 'Expat or BSD-2-clause'; an
    exception ('GPL-2+ with OpenSSL exception') is part of its name."""
    return [name.strip() for name in re.split(r"\s+(?:and|or)\s+", synopsis)]


def main(path):
    with open(path, encoding="utf-8") as text:
        parsed = dep5.Copyright(text, strict=True)
    files = list(parsed.all_files_paragraphs())
    everything = [p for p in files if p.files == ("*",)]
    if not everything or everything[0].license.synopsis != "Expat":
        return "no 'Files: *' paragraph with 'License: Expat'"
    texts = {p.license.synopsis for p in parsed.all_license_paragraphs() if p.license.text.strip()}
    texts |= {p.license.synopsis for p in files if p.license.text.strip()}
    for paragraph in files:
        if not paragraph.copyright:
            return f"'Files: {' '.join(paragraph.files)}' has no Copyright"
        for name in licence_names(paragraph.license.synopsis):
            if name not in texts:
                return f"'Files: {' '.join(paragraph.files)}' names '{name}', whose text is nowhere"
    return None


if __name__ == "__main__":
    try:
        problem = main(sys.argv[1])
    except (dep5.Error, ValueError) as error:
        problem = f"not in the machine-readable format: {error}"
    if problem:
        print(f"check_copyright: {sys.argv[1]}: {problem}", file=sys.stderr)
        sys.exit(1)
