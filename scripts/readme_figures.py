#!/usr/bin/python3
"""The figure tables of README.md and docs/*.md, rendered from runs of the built tool.

A generated table sits between a figures comment, which holds the tool
command that gives its figures and the table's template, and an end marker:

    <!-- figures: map --full-load
    | speed rpm | fuel mg | BMEP bar |
    |---:|---:|---:|
    | {speed_rpm:.0f} | {fuel_mass_mg:.0f} | {bmep_bar:.2f} |
    -->
    (the generated table)
    <!-- end figures -->

The command is `enginecycle` without the program: `simulate ...` gives one
record (its summary), `map ...` one record per row of map.csv. Template
lines start with "|": the first two (header and alignment) are written once,
the others once per record. A field {EXPR:SPEC} is a Python expression over
the record's figures (a name that is a Python keyword takes a trailing
underscore: lambda_), formatted with SPEC; a missing figure prints "–".
Other lines of the comment:

    run: COMMAND | NAME = TEXT ...   a further run; its records follow, each
                                     with the NAMEs set to their TEXT
    reference: COMMAND               the record `ref` and change('field')
    where: EXPR                      only the records for which EXPR is true
    let: NAME = EXPR                 a value computed for each record
    rows: EXPR                       with columns: a grid, one line per value
    columns: EXPR                    of rows:, the last cell of each template
                                     line repeated per value of columns:

Without a command on its first line the comment's run: lines give the
records. An inline figure in running text (never at the start of a line):

    <!-- figure: COMMAND | TEMPLATE -->text<!-- end figure -->

Markdown takes an inline comment holding "--" for text, so a COMMAND with
options is a NAME given on a line of its own before the paragraph:

    <!-- figure run NAME: COMMAND -->

A table of timings cannot be compared: `<!-- figures measured: SCRIPT -->`
names what measured it, and its contents are left as they are; so are
those of `<!-- figures from: SOURCE -->`, figures another test checks.

The pages are README.md and every docs/*.md (or the files given with
--readme); a command shared by several pages runs once, from the top of
the checkout (for a page of another tree, from its folder, or the folder
above a docs/ folder). --update rewrites the pages in place; --check
compares, names the first
differing table and row and prints a diff (exit status 1); --list names
every table, generated, left as it is, or without a marker, and runs nothing. Exit status 2:
a malformed marker, a figure the runs do not give, or a failed run.
"""

import argparse
import builtins
import concurrent.futures
import csv
import difflib
import json
import keyword
import math
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field

REPOSITORY = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BLOCK_START = "<!-- figures"
BLOCK_END = "<!-- end figures -->"
COMMENT_END = "-->"
INLINE = re.compile(r"<!-- figure: (.*?) -->(.*?)<!-- end figure -->")
NAMED_RUN = re.compile(r"<!-- figure run ([A-Za-z_][A-Za-z0-9_]*): (.*) -->$")
KEPT_KINDS = ("measured:", "from:")  # tables left as they are
DIRECTIVES = ("run", "reference", "where", "let", "rows", "columns")
SUBCOMMANDS = ("simulate", "map")


class ReadmeError(Exception):
    """A marker that cannot be read or rendered, named by its README line."""

    def __init__(self, line, message):
        super().__init__(message)
        self.line = line


class RunError(Exception):
    """A run of the tool that gave no figures."""

    def __init__(self, command, message):
        super().__init__(message)
        self.command = command


# ---------------------------------------------------------------- values


class Missing:
    """A figure a run did not give (an empty CSV field, a JSON null)."""

    def __format__(self, spec):
        return "–"

    def __str__(self):
        return "–"

    def __bool__(self):
        return False

    def _missing(self, *_):
        return self

    __add__ = __radd__ = __sub__ = __rsub__ = __mul__ = __rmul__ = _missing
    __truediv__ = __rtruediv__ = __neg__ = __abs__ = __pow__ = __rpow__ = _missing

    def _false(self, _):
        return False

    __lt__ = __le__ = __gt__ = __ge__ = __contains__ = _false

    def __iter__(self):
        return iter(())

    def __len__(self):
        return 0


MISSING = Missing()


class Flag(int):
    """A boolean figure, printed as the tool writes it (true, false)."""

    def __format__(self, spec):
        return format("true" if self else "false", spec)

    __str__ = __repr__ = lambda self: "true" if self else "false"


def csv_value(text):
    """A map.csv field as a number, a flag, text, or missing."""
    if text == "":
        return MISSING
    if text in ("true", "false"):
        return Flag(text == "true")
    try:
        return int(text)
    except ValueError:
        pass
    try:
        return float(text)
    except ValueError:
        return text


def json_value(value):
    """A summary value: lists of reasons joined as map.csv joins them."""
    if value is None:
        return MISSING
    if isinstance(value, bool):
        return Flag(value)
    if isinstance(value, list):
        return "; ".join(str(v) for v in value)
    return value


class Record:
    """One record's figures, by attribute (ref.imep_bar) or by key (r['lambda'])."""

    def __init__(self, figures):
        self._figures = figures

    def __getattr__(self, name):
        figures = self.__dict__["_figures"]
        if name.endswith("_") and keyword.iskeyword(name[:-1]):
            name = name[:-1]
        if name not in figures:
            raise AttributeError(name)
        return figures[name]

    def __getitem__(self, name):
        return self._figures[name]

    def names(self):
        return {(k + "_" if keyword.iskeyword(k) else k): v for k, v in self._figures.items()}


# ---------------------------------------------------------------- helpers of the templates


def first(reasons):
    """The first of the reasons (they are joined by "; ")."""
    return str(reasons).split("; ")[0] if reasons else ""


def last(reasons):
    """The last of the reasons."""
    return str(reasons).split("; ")[-1] if reasons else ""


def signed(value, digits):
    """+0.01, −0.07: a signed figure with the minus sign of the running text."""
    text = f"{abs(value):.{digits}f}"
    if float(text) == 0:
        return text
    return ("+" if value > 0 else "−") + text


SAFE_BUILTINS = {name: getattr(builtins, name)
                 for name in ("abs", "all", "any", "bool", "enumerate", "float", "format", "int", "isinstance",
                              "len", "max", "min", "round", "sorted", "str", "sum", "zip")}
SAFE_BUILTINS.update(first=first, last=last, signed=signed, math=math, Missing=Missing)


# ---------------------------------------------------------------- templates


def split_fields(text, line):
    """A template as a list of literal text and (expression, spec) fields."""
    parts, literal, i = [], "", 0
    while i < len(text):
        c = text[i]
        if c in "{}" and text[i:i + 2] in ("{{", "}}"):
            literal += c
            i += 2
        elif c == "}":
            raise ReadmeError(line, f"unmatched '}}' in {text!r}")
        elif c == "{":
            end, spec_at = field_end(text, i + 1, line)
            if literal:
                parts.append(literal)
                literal = ""
            expr = text[i + 1:spec_at if spec_at is not None else end]
            spec = text[spec_at + 1:end] if spec_at is not None else ""
            if not expr.strip():
                raise ReadmeError(line, f"empty field in {text!r}")
            parts.append((expr.strip(), spec))
            i = end + 1
        else:
            literal += c
            i += 1
    if literal:
        parts.append(literal)
    return parts


def field_end(text, i, line):
    """Where the field opened before `i` closes, and where its spec starts."""
    depth, quote, spec_at = 0, None, None
    while i < len(text):
        c = text[i]
        if quote:
            if c == quote:
                quote = None
        elif c in "'\"":
            quote = c
        elif c in "([{":
            depth += 1
        elif c in ")]":
            depth -= 1
        elif c == "}":
            if depth == 0:
                return i, spec_at
            depth -= 1
        elif c == ":" and depth == 0 and spec_at is None:
            spec_at = i
        i += 1
    raise ReadmeError(line, f"unclosed field in {text!r}")


def split_cells(text):
    """A template line's cells, split at the "|" outside fields."""
    cells, cell, depth = [], "", 0
    for c in text.strip():
        if c == "{":
            depth += 1
        elif c == "}":
            depth -= 1
        if c == "|" and depth <= 0:
            cells.append(cell)
            cell = ""
        else:
            cell += c
    cells.append(cell)
    return cells[1:-1] if len(cells) > 2 else cells


def join_cells(cells):
    return "| " + " | ".join(cells) + " |"


INTERNAL_NAMES = ("r", "ref", "rows", "is_ref", "change")


def evaluate(expr, names, line, shown=None):
    """The value of one expression of a template; `shown` is how the README writes it."""
    shown = shown or expr
    try:
        return eval(compile(expr, f"README line {line}", "eval"), {"__builtins__": SAFE_BUILTINS}, names)
    except NameError as e:
        known = ", ".join(sorted(k for k in names if k not in INTERNAL_NAMES))
        raise ReadmeError(line, f"{{{shown}}}: {e}; the record has: {known}") from None
    except ReadmeError:
        raise
    except Exception as e:  # any fault of the expression is the README's
        raise ReadmeError(line, f"{{{shown}}}: {type(e).__name__}: {e}") from None


def render(template, names, line, in_table=True):
    """A template's text with every field evaluated over `names` (a "|" of a table cell escaped)."""
    out = []
    for part in split_fields(template, line):
        if isinstance(part, str):
            out.append(part)
            continue
        expr, spec = part
        value = evaluate(expr, names, line, f"{expr}:{spec}" if spec else expr)
        try:
            text = format(value, spec)
        except (TypeError, ValueError) as e:
            raise ReadmeError(line, f"{{{expr}:{spec}}} of {value!r}: {e}") from None
        out.append(text.replace("|", "\\|").replace("\n", " ") if in_table else text)
    return "".join(out)


# ---------------------------------------------------------------- the README's markers


@dataclass
class Run:
    command: tuple  # the tool's arguments, subcommand first
    names: dict = field(default_factory=dict)  # the run: line's NAME = TEXT


@dataclass
class Block:
    line: int  # of the figures comment, 1-based
    header: str  # the comment's first line
    measured: bool = False  # measured: or from:, left as it is
    runs: list = field(default_factory=list)
    reference: tuple = None
    where: tuple = None  # (README line, expression)
    lets: list = field(default_factory=list)  # (README line, name, expression)
    rows: tuple = None  # (README line, expression)
    columns: tuple = None
    template: list = field(default_factory=list)  # (README line, text)
    body: tuple = (0, 0)  # README line indices [start, end) of the generated lines


@dataclass
class Inline:
    line: int
    command: object  # the tool's arguments, or the NAME of a figure run line
    template: str
    text: str  # what the README shows now


def parse_command(text, line):
    text = text.strip()
    try:
        words = shlex.split(text)
    except ValueError as e:
        raise ReadmeError(line, f"command {text!r}: {e}") from None
    if words[:1] in (["build/enginecycle"], ["enginecycle"]):
        words = words[1:]
    if not words or words[0] not in SUBCOMMANDS:
        raise ReadmeError(line, f"command {text!r} is not one of: " + ", ".join(f"{s} ..." for s in SUBCOMMANDS))
    return tuple(words)


def parse_run(text, line):
    command, *assignments = text.split("|")
    names = {}
    for a in assignments:
        name, eq, value = a.partition("=")
        name = name.strip()
        if not eq or not name.isidentifier():
            raise ReadmeError(line, f"run: expects COMMAND | NAME = TEXT ..., not {a.strip()!r}")
        names[name] = value.strip()
    return Run(parse_command(command, line), names)


def parse_spec_line(block, number, text):
    if text.startswith("|"):
        block.template.append((number, text))
        return
    key, colon, value = text.partition(":")
    key, value = key.strip(), value.strip()
    if not colon or key not in DIRECTIVES:
        raise ReadmeError(number, f"{text!r} is neither a template line (| ...) nor one of "
                          + ", ".join(d + ":" for d in DIRECTIVES))
    if key == "run":
        block.runs.append(parse_run(value, number))
    elif key == "reference":
        block.reference = parse_command(value, number)
    elif key == "let":
        name, eq, expr = value.partition("=")
        if not eq or not name.strip().isidentifier():
            raise ReadmeError(number, f"let: expects NAME = EXPR, not {value!r}")
        block.lets.append((number, name.strip(), expr.strip()))
    elif key == "where":
        block.where = (number, value)
    else:
        setattr(block, key, (number, value))


def parse_block(lines, i):
    """The figures block whose comment starts at lines[i]; the index after its end marker."""
    number = i + 1
    head = lines[i][len(BLOCK_START):]
    closed = COMMENT_END in head
    head = head.split(COMMENT_END)[0].strip()
    block = Block(number, lines[i])
    kind = next((k for k in KEPT_KINDS if head.startswith(k)), None)
    if kind:
        block.measured = True
        if not head[len(kind):].strip():
            raise ReadmeError(number, f"a table of figures {kind} names where they come from")
    elif head.startswith(":"):
        block.runs.append(Run(parse_command(head[1:], number)))
    elif head:
        raise ReadmeError(number, f"expected '{BLOCK_START}: COMMAND', '{BLOCK_START}' alone, or "
                          + " or ".join(f"'{BLOCK_START} {k} SOURCE'" for k in KEPT_KINDS)
                          + f", not {lines[i]!r}")
    i += 1
    while not closed:
        if i == len(lines) or lines[i].lstrip().startswith("<!--"):
            raise ReadmeError(number, "figures comment not closed by -->")
        text = lines[i].strip()
        closed = text.endswith(COMMENT_END)
        text = text[:-len(COMMENT_END)].strip() if closed else text
        if text:
            parse_spec_line(block, i + 1, text)
        i += 1
    start = i
    while i < len(lines) and lines[i].strip() != BLOCK_END:
        if lines[i].startswith(BLOCK_START):
            break
        i += 1
    if i == len(lines) or lines[i].strip() != BLOCK_END:
        raise ReadmeError(number, f"no {BLOCK_END} after the figures comment")
    block.body = (start, i)
    check_block(block)
    return block, i + 1


def check_block(block):
    if block.measured:
        if block.template or block.runs:
            raise ReadmeError(block.line, "a measured table has no template and no runs")
        return
    if not block.runs:
        raise ReadmeError(block.line, "no command: give it on the first line or in run: lines")
    if len(block.template) < 3:
        raise ReadmeError(block.line, "the template needs a header, an alignment and a row line")
    if (block.rows is None) != (block.columns is None):
        raise ReadmeError(block.line, "a grid needs both rows: and columns:")


CODE_SPAN = re.compile(r"(`+).+?\1")


def inline_matches(line_text):
    """The inline figures of a line, leaving out those quoted in code spans."""
    code = [m.span() for m in CODE_SPAN.finditer(line_text)]
    return [m for m in INLINE.finditer(line_text) if not any(a <= m.start() < b for a, b in code)]


def parse_inline(line_text, number):
    found = []
    matches = inline_matches(line_text)
    if matches and line_text.lstrip().startswith("<!-- figure"):
        raise ReadmeError(number, "an inline figure must not start a line (Markdown would take "
                          "the line for an HTML block)")
    for m in matches:
        command, bar, template = m.group(1).partition(" | ")
        if not bar:
            raise ReadmeError(number, f"inline figure {m.group(0)!r} expects COMMAND | TEMPLATE")
        if "--" in m.group(1) or m.group(1).endswith("-"):
            raise ReadmeError(number, f"inline figure {m.group(0)!r}: Markdown shows an inline comment "
                              "holding '--' as text; name the command on a '<!-- figure run NAME: COMMAND -->' line")
        command = command.strip()
        named = command.isidentifier() and command not in SUBCOMMANDS
        command = command if named else parse_command(command, number)
        found.append(Inline(number, command, template.strip(), m.group(2)))
    unquoted = CODE_SPAN.sub("", line_text)
    if unquoted.count("<!-- figure:") != len(found):
        raise ReadmeError(number, "inline figure without <!-- end figure --> on the same line")
    return found


def parse_readme(lines):
    """Every figures block and inline figure, outside fenced code."""
    blocks, inlines, named, fence, i = [], [], {}, False, 0
    while i < len(lines):
        text = lines[i]
        if text.lstrip().startswith("```"):
            fence = not fence
        elif not fence and text.startswith("<!-- figure run "):
            m = NAMED_RUN.match(text.strip())
            if not m:
                raise ReadmeError(i + 1, "expected '<!-- figure run NAME: COMMAND -->' on a line of its own")
            if m.group(1) in named:
                raise ReadmeError(i + 1, f"figure run {m.group(1)} is named twice")
            named[m.group(1)] = parse_command(m.group(2), i + 1)
        elif not fence and text.startswith(BLOCK_START):
            block, i = parse_block(lines, i)
            blocks.append(block)
            continue
        elif not fence and text.strip() == BLOCK_END:
            raise ReadmeError(i + 1, f"{BLOCK_END} without a figures comment")
        elif not fence and "<!-- figure" in text:
            inlines.extend(parse_inline(text, i + 1))
        i += 1
    for inline in inlines:
        if isinstance(inline.command, str):
            if inline.command not in named:
                raise ReadmeError(inline.line, f"no '<!-- figure run {inline.command}: COMMAND -->' line")
            inline.command = named[inline.command]
    return blocks, inlines


# ---------------------------------------------------------------- running the tool


def has_option(command, *names):
    return any(w in names or any(w.startswith(n + "=") for n in names) for w in command)


def run_tool(tool, cwd, command, jobs, scratch):
    """The records one command gives: its summary, or the rows of its map.csv."""
    subcommand, args = command[0], list(command[1:])
    if subcommand == "simulate":
        out = os.path.join(scratch, "summary.json")
        args += ["--summary", out]
        accepted = (0, 3, 4)
    else:
        out = os.path.join(scratch, "map")
        args += ["--out", out, "--quiet"]
        if not has_option(command, "-j", "--jobs"):
            args += ["-j", str(jobs)]
        accepted = (0, 3)
    done = subprocess.run([tool, subcommand, *args], cwd=cwd, capture_output=True, text=True)
    if done.returncode not in accepted:
        raise RunError(command, f"`enginecycle {shlex.join(command)}` ended with status {done.returncode}:\n"
                       + (done.stderr or done.stdout)[-2000:])
    if subcommand == "simulate":
        with open(out, encoding="utf-8") as f:
            return [{k: json_value(v) for k, v in json.load(f).items()}]
    with open(os.path.join(out, "map.csv"), encoding="utf-8", newline="") as f:
        return [{k: csv_value(v) for k, v in row.items()} for row in csv.DictReader(f)]


def run_all(runs, tool, jobs):
    """Every distinct (folder, command) run once: maps two at a time (each with -j jobs), simulations `jobs` at a
    time."""
    results = {}
    with tempfile.TemporaryDirectory(prefix="readme-figures-") as scratch, \
            concurrent.futures.ThreadPoolExecutor(2) as maps, \
            concurrent.futures.ThreadPoolExecutor(jobs) as simulations:
        futures = {}
        for n, (cwd, command) in enumerate(sorted(runs, key=lambda r: (r[1][0] != "map", r))):
            place = os.path.join(scratch, str(n))
            os.mkdir(place)
            pool = maps if command[0] == "map" else simulations
            futures[cwd, command] = pool.submit(run_tool, tool, cwd, command, jobs, place)
        for run, future in futures.items():
            results[run] = future.result()
    return results


# ---------------------------------------------------------------- rendering


def block_records(block, results):
    """The names each record of the block is rendered with, in the order of its rows."""
    ref = Record(results[block.reference][0]) if block.reference else MISSING
    records = []
    for run in block.runs:
        rows = [Record(f) for f in results[run.command]]
        for record in rows:
            names = {**record.names(), **run.names, "rows": rows, "r": record, "ref": ref}
            names["is_ref"] = run.command == block.reference
            names["change"] = change_of(record, ref, names["is_ref"], block.line)
            for line, name, expr in block.lets:
                names[name] = evaluate(expr, names, line)
            if block.where is None or evaluate(block.where[1], names, block.where[0]):
                records.append(names)
    return records


def change_of(record, ref, is_ref, line):
    def change(name, digits=2):
        """Relative change of a figure against the reference run, in percent; "–" on the reference itself."""
        if is_ref:
            return "–"
        if ref is MISSING:
            raise ReadmeError(line, "change() needs a reference: line")
        value, base = getattr(record, name), getattr(ref, name)
        if isinstance(value, Missing) or isinstance(base, Missing) or base == 0:
            return "–"
        return signed(100 * (value - base) / base, digits) + " %"
    return change


def render_block(block, results):
    records = block_records(block, results)
    head_names = {"rows": [r["r"] for r in records], "ref": records[0]["ref"] if records else MISSING}
    if block.columns is not None:
        return render_grid(block, records, head_names)
    (h, header), (a, align), *body = block.template
    lines = [render(header, head_names, h), render(align, head_names, a)]
    for names in records:
        lines += [render(text, names, n) for n, text in body]
    return lines


def render_grid(block, records, head_names):
    """A line per rows: value and a column per columns: value, the template's last cell repeated per column."""
    def keys(line_and_expr):
        line, expr = line_and_expr
        return [evaluate(expr, names, line) for names in records]

    columns = list(dict.fromkeys(keys(block.columns)))
    by_row = {}
    for names, row, column in zip(records, keys(block.rows), keys(block.columns)):
        by_row.setdefault(row, {})[column] = names
    (h, header), (a, align), *body = [(n, [c.strip() for c in split_cells(text)]) for n, text in block.template]
    lines = [join_cells([render(t, head_names, h) for t in header[:-1]]
                        + [render(header[-1], {**head_names, "column": c}, h) for c in columns]),
             "|" + "|".join(align[:-1] + align[-1:] * len(columns)) + "|"]
    for row, by_column in by_row.items():
        some = {**next(iter(by_column.values())), "row": row}
        for n, cells in body:
            lines.append(join_cells([render(t, some, n) for t in cells[:-1]]
                                    + [render(cells[-1], {**by_column[c], "row": row, "column": c}, n)
                                       if c in by_column else "–" for c in columns]))
    return lines


def render_inline(inline, results):
    rows = [Record(f) for f in results[inline.command]]
    names = {**rows[0].names(), "rows": rows, "r": rows[0]} if rows else {"rows": rows}
    return render(inline.template, names, inline.line, in_table=False)


# ---------------------------------------------------------------- check and update


def shown(lines, block):
    """The lines the README shows between a block's comment and its end marker, blank edges dropped."""
    body = lines[block.body[0]:block.body[1]]
    while body and not body[0].strip():
        body = body[1:]
    while body and not body[-1].strip():
        body = body[:-1]
    return body


def first_difference(have, want):
    for k, (a, b) in enumerate(zip(have, want)):
        if a != b:
            where = "the header" if k == 0 else "the alignment line" if k == 1 else f"row {k - 1}"
            return k, where
    k = min(len(have), len(want))
    return k, f"row {k - 1}: the README has {len(have) - 2} rows, the tool gives {len(want) - 2}"


def describe(block):
    commands = [shlex.join(r.command) for r in block.runs]
    return commands[0] if len(commands) == 1 else f"{commands[0]} (and {len(commands) - 1} more runs)"


def report_block(readme, lines, block, have, want):
    k, where = first_difference(have, want)
    start = block.body[0] + next((n for n, t in enumerate(lines[block.body[0]:block.body[1]]) if t.strip()), 0) + 1
    out = [f"{readme}:{block.line}: the table of `{describe(block)}` differs from the tool, first at {where} "
           f"(line {start + min(k, len(have))}):",
           "  README: " + (have[k] if k < len(have) else "(no line)"),
           "  tool:   " + (want[k] if k < len(want) else "(no line)")]
    out += ["  " + d.rstrip("\n") for d in difflib.unified_diff(
        have, want, f"{readme} (from line {start})", "the tool now", lineterm="")]
    return "\n".join(out)


def updated_lines(lines, blocks, tables, inlines, texts):
    """The README with every generated table and inline figure replaced."""
    lines = list(lines)
    by_line = {}
    for inline, text in zip(inlines, texts):
        by_line.setdefault(inline.line, []).append(text)
    for number, new in by_line.items():
        text = lines[number - 1]
        for m, figure in reversed(list(zip(inline_matches(text), new))):
            text = text[:m.start(2)] + figure + text[m.end(2):]
        lines[number - 1] = text
    out, i = [], 0
    for block, table in zip(blocks, tables):
        out += lines[i:block.body[0]]
        out += ["", *table, ""] if table is not None else lines[block.body[0]:block.body[1]]
        i = block.body[1]
    return out + lines[i:]


@dataclass
class Page:
    """One Markdown file with figures: its name as reported, its lines and its markers."""
    name: str
    path: str
    text: str
    lines: list
    cwd: str  # where its commands run
    blocks: list = field(default_factory=list)
    inlines: list = field(default_factory=list)

    def commands(self):
        generated = [b for b in self.blocks if not b.measured]
        found = {r.command for b in generated for r in b.runs}
        return found | {b.reference for b in generated if b.reference} | {i.command for i in self.inlines}

    def first_user(self, command):
        """The first line whose figures come from `command`, or None."""
        users = [b.line for b in self.blocks if not b.measured
                 and command in [r.command for r in b.runs] + [b.reference]]
        users += [i.line for i in self.inlines if i.command == command]
        return min(users) if users else None


def page_of(path, name):
    """A Markdown file read and parsed. Its commands run from the top of the documentation: the file's folder,
    or for a file in a folder named docs the folder above it (so docs/*.md name examples/ as README.md does)."""
    with open(path, encoding="utf-8") as f:
        text = f.read()
    folder = os.path.dirname(path)
    cwd = os.path.dirname(folder) if os.path.basename(folder) == "docs" else folder
    page = Page(name, path, text, text.split("\n"), cwd)
    try:
        page.blocks, page.inlines = parse_readme(page.lines)
    except ReadmeError as e:
        raise PageError(page, e.line, str(e)) from None
    return page


class PageError(Exception):
    """A ReadmeError with the file it belongs to."""

    def __init__(self, page, line, message):
        super().__init__(message)
        self.page, self.line = page, line


def figures_of(pages, tool, jobs):
    """For each page, what the tool gives now for each of its markers (None for a table left as it is); every
    command shared by several pages runs once."""
    runs = {(page.cwd, c) for page in pages for c in page.commands()}
    started = time.monotonic()
    try:
        results = run_all(runs, tool, jobs)
    except RunError as e:
        page = next(p for p in pages if p.first_user(e.command) is not None)
        raise PageError(page, page.first_user(e.command), str(e)) from None
    found = []
    for page in pages:
        of_page = {c: rows for (cwd, c), rows in results.items() if cwd == page.cwd}
        try:
            tables = [render_block(b, of_page) if not b.measured else None for b in page.blocks]
            texts = [render_inline(i, of_page) for i in page.inlines]
        except ReadmeError as e:
            raise PageError(page, e.line, str(e)) from None
        found.append((tables, texts))
    generated = sum(not b.measured for p in pages for b in p.blocks)
    kept = sum(b.measured for p in pages for b in p.blocks)
    summary = (f"{generated} tables and {sum(len(p.inlines) for p in pages)} inline figures from {len(runs)} runs "
               f"in {time.monotonic() - started:.1f} s; {kept} tables measured or checked elsewhere left as they are")
    return found, summary


def table_list(readme, lines):
    """Every table of the README: generated (with its command), left as it is (with its source), or unmarked."""
    blocks, _ = parse_readme(lines)
    inside = {i for b in blocks for i in range(b.line - 1, b.body[1])}
    out = [f"{readme}:{b.line}: " + (b.header[len(BLOCK_START):].split(COMMENT_END)[0].strip() if b.measured
                                     else f"generated: {describe(b)}") for b in blocks]
    fence = False
    for i, text in enumerate(lines):
        fence ^= text.lstrip().startswith("```")
        if not fence and i not in inside and text.startswith("|") and not lines[i - 1].startswith("|"):
            out.append(f"{readme}:{i + 1}: no marker: {text}")
    return sorted(out, key=lambda o: int(o.split(":")[1]))


def faults_of(readme, lines, blocks, tables, inlines, texts):
    """Each difference between what a page shows and what the tool gives, as printed."""
    faults = []
    for block, table in zip(blocks, tables):
        if table is not None and shown(lines, block) != table:
            faults.append(report_block(readme, lines, block, shown(lines, block), table))
    for inline, new in zip(inlines, texts):
        if inline.text != new:
            faults.append(f"{readme}:{inline.line}: the inline figure of `{shlex.join(inline.command)}` "
                          f"shows {inline.text!r}, the tool gives {new!r}")
    return faults


def check(pages, found, summary):
    """Exit status 0 when every page shows what the tool gives, else 1 with each difference printed."""
    faults, figures = [], 0
    for page, (tables, texts) in zip(pages, found):
        faults += faults_of(page.name, page.lines, page.blocks, tables, page.inlines, texts)
        figures += len(tables) - tables.count(None) + len(texts)
    names = ", ".join(p.name for p in pages)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{names}: {len(faults)} of {figures} figures differ from the tool ({summary}); rewrite them with "
              "scripts/readme_figures.py --update")
        return 1
    print(f"{names}: all figures match: {summary}")
    return 0


def default_pages():
    """README.md and every docs/*.md of the checkout."""
    docs = os.path.join(REPOSITORY, "docs")
    found = sorted(os.path.join(docs, n) for n in os.listdir(docs) if n.endswith(".md")) if os.path.isdir(docs) else []
    return [os.path.join(REPOSITORY, "README.md")] + found


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--check", action="store_true", help="compare the pages with the tool (status 1 on a difference)")
    mode.add_argument("--update", action="store_true", help="rewrite the pages' generated figures in place")
    mode.add_argument("--list", action="store_true", help="name every table of the pages and its marker; run nothing")
    parser.add_argument("--readme", action="append", metavar="FILE",
                        help="a Markdown file to take (repeatable; default: README.md and docs/*.md)")
    parser.add_argument("--tool", default=os.path.join(REPOSITORY, "build", "enginecycle"),
                        help="the built enginecycle (default: build/enginecycle)")
    parser.add_argument("-j", "--jobs", type=int, default=len(os.sched_getaffinity(0)),
                        help="runs at once (default: the processors this process may use)")
    args = parser.parse_args()

    pages = []
    try:
        for given in args.readme or default_pages():
            path = os.path.abspath(given)
            name = os.path.relpath(path, REPOSITORY) if path.startswith(REPOSITORY + os.sep) else given
            try:
                pages.append(page_of(path, name))
            except OSError as e:
                print(f"{name}: {e}", file=sys.stderr)
                return 2
        if args.list:
            print("\n".join(line for p in pages for line in table_list(p.name, p.lines)))
            return 0
        if not os.access(args.tool, os.X_OK):
            print(f"{args.tool}: no built tool there (build it first, or give --tool)", file=sys.stderr)
            return 2
        found, summary = figures_of(pages, os.path.abspath(args.tool), max(1, args.jobs))
    except PageError as e:
        print(f"{e.page.name}:{e.line}: {e}", file=sys.stderr)
        return 2
    if args.check:
        return check(pages, found, summary)
    for page, (tables, texts) in zip(pages, found):
        new = "\n".join(updated_lines(page.lines, page.blocks, tables, page.inlines, texts))
        if new != page.text:
            try:
                with open(page.path, "w", encoding="utf-8") as f:
                    f.write(new)
            except OSError as e:
                print(f"{page.name}: {e}", file=sys.stderr)
                return 2
        print(f"{page.name}: {'updated' if new != page.text else 'unchanged'}")
    print(summary)
    return 0


if __name__ == "__main__":
    sys.exit(main())
