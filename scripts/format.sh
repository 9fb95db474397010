#!/usr/bin/env bash
# clang-formats C++ sources with the repository's .clang-format: the files
# given, or else the C++ files changed since the last commit (the rest of the
# tree is left as it is). Only *.cpp and *.h are passed on; any other file
# given (CMakeLists.txt, *.cmake, scripts) is named and left alone, since
# clang-format reads an unknown extension as C++ and mangles it.
set -euo pipefail

files=()
if [ $# -eq 0 ]; then
  cd "$(dirname "$0")/.."
  mapfile -t files < <(git diff --name-only --diff-filter=d HEAD -- '*.cpp' '*.h'
                       git ls-files --others --exclude-standard -- '*.cpp' '*.h')
else
  for f in "$@"; do
    case "$f" in
      *.cpp | *.h) files+=("$f") ;;
      *) echo "format.sh: not C++, left alone: $f" >&2 ;;
    esac
  done
fi
[ ${#files[@]} -eq 0 ] || clang-format -i -- "${files[@]}"
