#!/usr/bin/env python3
"""Writes the entry points of shared libraries that the program loads on first use.

For every function a library exports, one small hidden function of the same name goes into the
program: it jumps through a slot that is empty until the first call, when vx_lazy_bind (LazyBind.c)
loads the library, looks the name up and fills the slot. The program then links without the library
(-Wl,--as-needed drops it), so starting it does not load it or the libraries it pulls in.

Only functions: a library whose data the program uses stays linked, as the linker decides. A name
that one of the libraries the program keeps linked also exports is left to that library.
"""

import argparse
import subprocess
import sys
from pathlib import Path


def exported(path, kinds):
    out = subprocess.run(["nm", "-D", "--defined-only", str(path)], check=True, capture_output=True,
                         text=True).stdout
    names = set()
    for line in out.splitlines():
        fields = line.split()
        if len(fields) == 3 and fields[1] in kinds:
            names.add(fields[2].split("@", 1)[0])
    return names


def find_soname(name):
    out = subprocess.run(["/sbin/ldconfig", "-p"], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        fields = line.split()
        if fields and fields[0] == name and "x86-64" in line:
            return fields[-1]
    raise SystemExit(f"{name}: not found by ldconfig")


def soname(path):
    out = subprocess.run(["readelf", "-d", str(path)], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        if "(SONAME)" in line:
            return line.split("[", 1)[1].rstrip("]")
    raise SystemExit(f"{path}: no SONAME")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--output", required=True)
    parser.add_argument("--kept", nargs="*", default=[], help="sonames of libraries that stay linked")
    parser.add_argument("libraries", nargs="+")
    args = parser.parse_args()

    kept = set()
    for name in args.kept:
        kept |= exported(find_soname(name), "TtWwViDdBbRr")
    seen = {}
    libraries = []
    for path in args.libraries:
        names = sorted(exported(path, "T") - kept)
        # A name two lazy libraries both export belongs to neither: the linker then picks, as before.
        for name in names:
            seen[name] = seen.get(name, 0) + 1
        libraries.append((soname(path), names))

    entries = []  # (name, library index)
    for index, (_, names) in enumerate(libraries):
        entries += [(name, index) for name in names if seen[name] == 1]

    out = [
        "/* Made by cmake/lazy/make_stubs.py. */",
        '.section .note.GNU-stack,"",@progbits',
        ".text",
    ]
    for number, (name, _) in enumerate(entries):
        slot = f"vx_lazy_slots+{8 * number}(%rip)"
        out += [
            f".globl {name}",
            f".hidden {name}",
            f".type {name},@function",
            ".p2align 4",
            f"{name}:",
            f"    cmpq $0, {slot}",
            "    je 1f",
            f"    jmp *{slot}",
            f"1:  movl ${number}, %r11d",
            "    jmp vx_lazy_enter",
            f".size {name},.-{name}",
        ]
    # The first call of any entry: keeps every register that carries arguments (and %al, the count
    # of vector registers a variadic call uses), binds, then goes on as if the caller had called the
    # library itself.
    out += [
        ".p2align 4",
        ".type vx_lazy_enter,@function",
        "vx_lazy_enter:",
        "    pushq %rbp",
        "    movq %rsp, %rbp",
        "    pushq %rdi", "    pushq %rsi", "    pushq %rdx", "    pushq %rcx",
        "    pushq %r8", "    pushq %r9", "    pushq %rax", "    pushq %r10",
        "    subq $128, %rsp",
    ]
    out += [f"    movdqu %xmm{i}, {16 * i}(%rsp)" for i in range(8)]
    out += ["    movl %r11d, %edi", "    call vx_lazy_bind", "    movq %rax, %r11"]
    out += [f"    movdqu {16 * i}(%rsp), %xmm{i}" for i in range(8)]
    out += [
        "    addq $128, %rsp",
        "    popq %r10", "    popq %rax", "    popq %r9", "    popq %r8",
        "    popq %rcx", "    popq %rdx", "    popq %rsi", "    popq %rdi",
        "    popq %rbp",
        "    jmp *%r11",
        ".size vx_lazy_enter,.-vx_lazy_enter",
    ]

    out += [
        ".bss",
        ".p2align 3",
        ".globl vx_lazy_slots",
        ".hidden vx_lazy_slots",
        "vx_lazy_slots:",
        f"    .zero {8 * max(1, len(entries))}",
        ".section .rodata",
        ".p2align 2",
        ".globl vx_lazy_count", ".hidden vx_lazy_count",
        f"vx_lazy_count: .long {len(entries)}",
        ".globl vx_lazy_library_count", ".hidden vx_lazy_library_count",
        f"vx_lazy_library_count: .long {len(libraries)}",
        # Offsets into the text below rather than pointers: no relocations for the loader to apply.
        ".globl vx_lazy_name_offsets", ".hidden vx_lazy_name_offsets",
        "vx_lazy_name_offsets:",
    ]
    text = []
    offset = 0
    offsets = []
    for name, _ in entries:
        offsets.append(offset)
        text.append(name)
        offset += len(name) + 1
    soname_offsets = []
    for library, _ in libraries:
        soname_offsets.append(offset)
        text.append(library)
        offset += len(library) + 1
    out += [f"    .long {o}" for o in offsets]
    out += [".globl vx_lazy_soname_offsets", ".hidden vx_lazy_soname_offsets", "vx_lazy_soname_offsets:"]
    out += [f"    .long {o}" for o in soname_offsets]
    out += [".globl vx_lazy_library_of", ".hidden vx_lazy_library_of", "vx_lazy_library_of:"]
    out += [f"    .short {library}" for _, library in entries]
    out += [".globl vx_lazy_text", ".hidden vx_lazy_text", "vx_lazy_text:"]
    out += [f'    .asciz "{t}"' for t in text]
    Path(args.output).write_text("\n".join(out) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
