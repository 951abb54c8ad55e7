#!/usr/bin/python3
"""Checks that the unity builds of a build tree mean what their sources mean
alone: in a unity build several sources are one translation unit, and a
file-local name of one (a function in an anonymous namespace, a macro, a
using-directive) is visible in those after it, where it can silently win an
overload or a lookup that the source alone resolves elsewhere.

For each unity file of the tree (CMake's Unity/unity_<n>_<lang>.cxx, listed in
compile_commands.json), parsed with libclang with the file's own flags, it
fails on:
  - a reference (call, name, type, member, template) in one of the unity's
    sources to something first declared in another of its sources (not in a
    header);
  - a macro defined in one source and expanded in another;
  - a using-directive at namespace scope in a source that is not the last.
A source alone is checked by compiling it: a plain configure
(ORLAVEN_FAST_BUILD off) builds each source by itself.

Usage: check-unity.py <build tree>  (needs python3-clang-14, Debian's python3)
Prints each unity file with its number of sources, then every finding.
"""
import json
import os
import re
import shlex
import subprocess
import sys

import clang.cindex as ci

ci.Config.set_library_file("/usr/lib/llvm-14/lib/libclang-14.so.1")

# libclang parses for GCC's targets with clang's own builtin headers, then the
# compiler's own: the C++ library and the C headers that this GCC uses.
CLANG_BUILTINS = "/usr/lib/llvm-14/lib/clang/14.0.6/include"


def gcc_include_dirs(compiler):
    out = subprocess.run([compiler, "-std=c++20", "-E", "-x", "c++", "-", "-v"], input="",
                         capture_output=True, text=True).stderr
    dirs, inside = [], False
    for line in out.splitlines():
        if line.startswith("#include <...> search starts here:"):
            inside = True
        elif line.startswith("End of search list."):
            inside = False
        elif inside:
            dirs.append(os.path.normpath(line.strip()))
    return dirs


def target_of(compiler):
    name = os.path.basename(compiler)
    m = re.match(r"(x86_64-w64-mingw32)-", name)
    return m.group(1) if m else None


def clang_args(entry):
    """The unity file's flags for libclang: defines, include paths, forced
    includes and the standard; the GCC-only rest dropped."""
    words = shlex.split(entry["command"])
    compiler, directory = words[0], entry["directory"]
    args, i = [], 1
    while i < len(words):
        w = words[i]
        if w.startswith("@"):
            with open(os.path.join(directory, w[1:])) as f:
                words[i + 1:i + 1] = shlex.split(f.read())
        elif w in ("-o", "-MF", "-MT", "-MQ"):
            i += 1
        elif w == "-include" or w == "-isystem":
            args += [w, os.path.join(directory, words[i + 1])]
            i += 1
        elif w.startswith(("-D", "-U", "-std=")):
            args.append(w)
        elif w.startswith("-I"):
            args.append("-I" + os.path.join(directory, w[2:]))
        i += 1
    target = target_of(compiler)
    if target:
        args = ["--target=" + target, "-nostdinc", "-isystem", CLANG_BUILTINS] + args
        for d in gcc_include_dirs(compiler):
            # GCC's own builtin headers (its include, include-fixed) give way to clang's.
            if "/include/c++" in d or not d.startswith("/usr/lib/gcc/"):
                args += ["-isystem", d]
        args.append("-D_GLIBCXX_HAS_GTHREADS")
    return args


def sources_of(unity):
    with open(unity) as f:
        return [m.group(1) for m in re.finditer(r'^#include "([^"]+)"', f.read(), re.M)]


def file_of(cursor):
    f = cursor.location.file
    return os.path.realpath(f.name) if f else None


def directive_names_literals(directive):
    names = [c.spelling for c in directive.get_children() if c.kind == ci.CursorKind.NAMESPACE_REF]
    return bool(names) and names[-1].endswith("literals")


def check(unity, args):
    members = [os.path.realpath(s) for s in sources_of(unity)]
    member_set = set(members)
    tu = ci.Index.create().parse(unity, args=args + ["-x", "c++"],
                                 options=ci.TranslationUnit.PARSE_DETAILED_PROCESSING_RECORD)
    errors = [d for d in tu.diagnostics if d.severity >= ci.Diagnostic.Error]
    findings = [f"{unity}: libclang cannot parse it: {d}" for d in errors[:5]]
    if errors:
        return members, findings
    macros = {}  # name -> source that defines it
    for cursor in tu.cursor.get_children():
        where = file_of(cursor)
        if where not in member_set:
            continue
        if cursor.kind == ci.CursorKind.MACRO_DEFINITION:
            macros[cursor.spelling] = where

    declared = {m: set() for m in members}  # what each source declares itself (USRs)
    foreign = []  # (source, USR, finding): references to what another source declared first

    def walk(cursor, where, scope_is_namespace):
        for child in cursor.get_children():
            here = file_of(child) or where
            if here not in member_set:
                continue
            if child.kind == ci.CursorKind.MACRO_INSTANTIATION:
                origin = macros.get(child.spelling)
                if origin and origin != here:
                    findings.append(f"{here}:{child.location.line}: macro {child.spelling} from {origin}")
                continue
            # A directive for literal suffixes (std::chrono_literals) changes no lookup of a name.
            if (child.kind == ci.CursorKind.USING_DIRECTIVE and scope_is_namespace and here != members[-1]
                    and not directive_names_literals(child)):
                findings.append(f"{here}:{child.location.line}: using-directive at namespace scope "
                                "reaches the sources after it")
            if child.kind.is_declaration():
                if child.get_usr():
                    declared[here].add(child.get_usr())
            elif child.referenced is not None:
                # Where it was first declared: a function of a header, defined
                # in another source, is found through the header.
                target = child.referenced
                origin = file_of(target.canonical)
                if origin in member_set and origin != here:
                    foreign.append((here, target.canonical.get_usr(),
                                    f"{here}:{child.location.line}: {child.spelling or child.displayname} "
                                    f"resolves to {origin}:{target.canonical.location.line}"))
            walk(child, here, child.kind == ci.CursorKind.NAMESPACE)

    walk(tu.cursor, None, True)
    # A source that declares the same entity again (an alias of the same type)
    # finds its own declaration alone as well.
    findings += [text for here, usr, text in foreign if not usr or usr not in declared[here]]
    return members, list(dict.fromkeys(findings))  # one line for each finding


def main(tree):
    with open(os.path.join(tree, "compile_commands.json")) as f:
        entries = [e for e in json.load(f) if re.search(r"/Unity/unity_\d+_cxx\.cxx$", e["file"])]
    if not entries:
        print(f"check-unity: no unity file in {tree}")
        return 1
    failed = 0
    for entry in sorted(entries, key=lambda e: e["file"]):
        members, findings = check(entry["file"], clang_args(entry))
        print(f"{os.path.relpath(entry['file'], tree)}: {len(members)} sources, {len(findings)} findings")
        for line in findings:
            print("  " + line)
        failed += bool(findings)
    return 1 if failed else 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    sys.exit(main(sys.argv[1]))
