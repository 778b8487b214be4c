"""Words for a person, shared by every message and report: counts with
their noun, and what a user gave cut to a readable length.

Standard library only.
"""

from __future__ import annotations

SHOWN = 80
"""How many characters of a user's own text a message echoes at most."""


def count(number: int, noun: str) -> str:
    """``number`` and ``noun``, plural unless the number is 1: "1 node", "3 rows"."""
    return f"{number} {noun}" + ("" if number == 1 else "s")


def shorten(text: str, limit: int = SHOWN) -> str:
    """``text`` cut to ``limit`` characters, saying how long it was: for a
    message that echoes what a user gave (a word of a file may be a
    megabyte long)."""
    if len(text) <= limit:
        return text
    return f"{text[:limit]}... ({count(len(text), 'character')})"


def quoted(text: str, limit: int = SHOWN) -> str:
    """``text`` as ``repr`` quotes it, cut as :func:`shorten` cuts it: a
    user's word echoed in a message."""
    if len(text) <= limit:
        return repr(text)
    return f"{text[:limit]!r}... ({count(len(text), 'character')})"
