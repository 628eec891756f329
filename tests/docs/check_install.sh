#!/usr/bin/env bash
# Installs a build into a temporary staging folder (DESTDIR) and checks that
# both programs and both manual pages land where users and man look for them,
# and the file format reference and the licence in the documentation folder.
# Usage: check_install.sh CMAKE BUILD_DIR DOCS_DIR
set -u
cmake=$1 build=$2 docs=$3
stage=$(mktemp -d "${TMPDIR:-/tmp}/install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
prefix=/usr/local

if ! DESTDIR=$stage "$cmake" --install "$build" --prefix "$prefix" >"$stage.log" 2>&1; then
  echo "cmake --install failed:"; cat "$stage.log"; rm -f "$stage.log"; exit 1
fi
rm -f "$stage.log"

fail=0
root=$stage$prefix
for prog in orthograft protsieve; do
  if [ ! -x "$root/bin/$prog" ]; then
    echo "bin/$prog is not installed as an executable"; fail=1
  elif ! "$root/bin/$prog" -h >/dev/null 2>&1; then
    echo "the installed bin/$prog does not run (-h)"; fail=1
  fi
  page=$root/share/man/man1/$prog.1
  if [ ! -f "$page" ]; then
    echo "share/man/man1/$prog.1 is not installed"; fail=1
  elif ! cmp -s "$page" "$docs/$prog.1"; then
    echo "share/man/man1/$prog.1 differs from $docs/$prog.1"; fail=1
  fi
done
# The documentation folder of the project (CMake's default DOCDIR).
for file in docs/formats.md docs/safety.md LICENSE; do
  doc=$root/share/doc/orthotools/${file##*/}
  if [ ! -f "$doc" ]; then
    echo "share/doc/orthotools/${file##*/} is not installed"; fail=1
  elif ! cmp -s "$doc" "$docs/../$file"; then
    echo "share/doc/orthotools/${file##*/} differs from $file"; fail=1
  fi
done
# man finds the installed pages through the tree's man folder.
if command -v man >/dev/null && [ $fail = 0 ]; then
  for prog in orthograft protsieve; do
    MANWIDTH=80 man -M "$root/share/man" "$prog" 2>/dev/null | grep -q "^NAME" ||
      { echo "man -M $root/share/man $prog finds no page"; fail=1; }
  done
fi
[ $fail = 0 ] && echo "installed: $(cd "$stage" && find . -type f | sort | tr '\n' ' ')"
exit $fail
