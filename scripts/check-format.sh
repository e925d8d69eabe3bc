#!/usr/bin/env bash
# Every C++ source the repository tracks is as clang-format (.clang-format)
# writes it; a file that is not is named with the first lines it would change.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh scripts/packages.txt scripts/checks-packages.txt
git ls-files -z '*.cpp' '*.h' '*.inc' | xargs -0 clang-format --dry-run --Werror
echo "every C++ source is formatted"
