"""Compiler launcher for a second build tree of the same sources.

    python3 reuse_objects.py FIRST_BUILD SECOND_BUILD COMPILER ARGS...

A compile of an object in SECOND_BUILD whose command line is, word for word,
that of a compile of FIRST_BUILD in the same folder below it (FIRST_BUILD's
compile_commands.json) takes a copy of that object and its dependency file
when the object is newer than every file it was made from. Two differences
are allowed: a -Werror in FIRST_BUILD's command (it changes no object, and a
compile that passed with it passes without it), and the tree's own copy of
the precompiled header a target includes (-include .../cmake_pch.hxx: the
same headers in each tree). Any other compile, and that of a precompiled
header itself, runs as given.
"""
import json
import os
import shlex
import shutil
import subprocess
import sys

PCH = "cmake_pch.hxx"


def option_value(args, name):
    """The word after `name` in `args`, or None."""
    return args[args.index(name) + 1] if name in args[:-1] else None


def without_depfile_options(args):
    """`args` less -MD and -MT/-MF with their values, which compile_commands.json leaves out."""
    out, skip = [], False
    for arg in args:
        if skip:
            skip = False
        elif arg in ("-MT", "-MF"):
            skip = True
        elif arg != "-MD":
            out.append(arg)
    return out


def in_first_tree(args, first, second):
    """`args` with a precompiled header of the second tree named by its place in the first."""
    out = list(args)
    for i in range(1, len(out)):
        if out[i - 1] == "-include" and os.path.basename(out[i]) == PCH and out[i].startswith(second + os.sep):
            out[i] = first + out[i][len(second):]
    return out


def first_tree_words(entry):
    """The words of a compile_commands.json entry's command, less -Werror."""
    return [word for word in shlex.split(entry.get("command", "")) if word != "-Werror"]


def dependencies(depfile):
    """The files a make-style dependency file names, or None when it is not plain."""
    with open(depfile) as f:
        text = f.read().replace("\\\n", " ")
    rules = [line for line in text.splitlines() if line.strip()]
    if len(rules) != 1 or ": " not in rules[0] or "\\" in rules[0]:
        return None
    return rules[0].split(": ", 1)[1].split()


def reused(first, second, command):
    """Copies the first tree's object for `command` run in the working folder; whether it did."""
    here = os.path.relpath(os.getcwd(), second)
    obj, depfile = option_value(command, "-o"), option_value(command, "-MF")
    if here.startswith("..") or obj is None or depfile is None or "c++-header" in command:
        return False
    there = os.path.normpath(os.path.join(first, here))
    with open(os.path.join(first, "compile_commands.json")) as f:
        entries = json.load(f)
    wanted = in_first_tree(without_depfile_options(command), first, second)
    if not any(e.get("directory") == there and first_tree_words(e) == wanted for e in entries):
        return False
    made, made_deps = os.path.join(there, obj), os.path.join(there, depfile)
    deps = dependencies(made_deps)
    if deps is None:
        return False
    made_at = os.stat(made).st_mtime
    if any(os.stat(os.path.join(there, d)).st_mtime > made_at for d in deps):
        return False
    with open(made_deps) as f:
        deps_text = f.read().replace(first + os.sep, second + os.sep)
    os.makedirs(os.path.dirname(os.path.abspath(obj)), exist_ok=True)
    shutil.copyfile(made, obj)
    with open(depfile, "w") as f:
        f.write(deps_text)
    return True


def main():
    first, second, command = sys.argv[1], sys.argv[2], sys.argv[3:]
    try:
        if reused(os.path.abspath(first), os.path.abspath(second), command):
            return 0
    except (OSError, ValueError):
        pass
    return subprocess.call(command)


if __name__ == "__main__":
    sys.exit(main())
