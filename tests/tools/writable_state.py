#!/usr/bin/env python3
"""Lists the writable objects of static storage (namespace, file, class or thread scope, and static
locals) in the given object files and archives, and fails when any is not allowed below.

A game is a value: everything one game changes lives in the records it is given, so the program's
code holds no mutable state of its own. Read-only tables (even those the loader relocates, in
.data.rel.ro) are not listed; what the compiler and the standard library put in writable sections
for their own use is allowed by name.

Usage: writable_state.py FILE.a|FILE.o ...
"""
import re
import subprocess
import sys

# Writable sections: initialised data, zero-filled data, and their thread-local kinds.
WRITABLE = re.compile(r"^\.(data|bss|tdata|tbss)(\..*)?$")
READ_ONLY = re.compile(r"^\.data\.rel\.ro(\..*)?$")

# Allowed by (demangled) name, with the reason.
ALLOWED = [
    # The stop flag of the desktop program, set by its signal handler: the one thing a handler may
    # safely write.
    (re.compile(r"^\(anonymous namespace\)::_stopSignal$"), "the signal flag"),
    # The compiler's and the standard library's own.
    (re.compile(r"^DW\.ref\.__gxx_personality_v0$"), "exception handling"),
    (re.compile(r"^DW\.ref\._ZTI"), "exception handling: the type a catch names"),
    # libpqxx's header checks, once per process, that the library linked is the one it was built for.
    (re.compile(r"^(guard variable for )?pqxx::connection_base::connection_base\(pqxx::connectionpolicy&\)::version_ok$"),
     "the database library's own"),
    # The standard library's one table of the threads that wait on atomics (std::atomic::wait),
    # which the board's shared reads of a day's count wait on.
    (re.compile(r"^(guard variable for )?std::__detail::__waiter_pool_base::_S_for\(void const\*\)::__w$"),
     "the standard library's waiters on atomics"),
    (re.compile(r"^(typeinfo|typeinfo name|vtable) for "), "type information"),
    (re.compile(r"^std::__ioinit$|^std::ios_base::Init"), "iostream start-up"),
    (re.compile(r"^__dso_handle$"), "start-up"),
]


def symbols(path):
    out = subprocess.run(["objdump", "-t", "-C", path], capture_output=True, text=True, check=True).stdout
    member = path
    for line in out.splitlines():
        if line.endswith(":") and "file format" in line:
            member = line.split(":")[0]
            continue
        # 0000000000000000 l     O .bss	0000000000000008 name
        m = re.match(r"^[0-9a-f]+ (.{7}) (\S+)\s+[0-9a-f]+\s+(.*)$", line)
        if not m:
            continue
        flags, section, name = m.groups()
        # Objects (and thread-local ones, which have no type letter), not functions, files or sections.
        if flags[6] not in "O " or flags[5] == "d":
            continue
        name = name.strip()
        if name.startswith(".hidden "):
            name = name[len(".hidden "):]
        if WRITABLE.match(section) and not READ_ONLY.match(section):
            yield member, section, name


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    found = []
    for path in sys.argv[1:]:
        for member, section, name in symbols(path):
            if not any(pattern.search(name) for pattern, _ in ALLOWED):
                found.append((member, section, name))
    for member, section, name in found:
        print(f"{member}: {section}: {name}")
    print(f"{len(found)} writable objects of static storage outside the allowed ones")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
