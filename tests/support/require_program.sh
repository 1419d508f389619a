# Sourced by the shell-driven tests and scripts: a program that one of them needs and that is missing fails
# it with the program's name, never skips what the program would have checked.
# require_program NAME PACKAGE   PACKAGE: the Debian package of scripts/packages.txt that brings it
require_program() {
  command -v "$1" >/dev/null ||
    { echo "FAIL: the program $1 is missing; it comes with the Debian package $2 (scripts/packages.txt)" >&2; exit 1; }
}
