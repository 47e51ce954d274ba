#!/bin/bash
# Builds a data folder whose repository holds the seeded objects and a top folder "Scale" of
# COUNT documents (default 100,000), made through the repository; prints the folder's ID.
# Run by hand (not by CI) after a build with -DCAL_BENCH=ON:
#   bash scripts/scale_store.sh BUILD_DIR DATA_DIR [COUNT]
set -euo pipefail
build=${1:?usage: scale_store.sh BUILD_DIR DATA_DIR [COUNT]}
data=${2:?usage: scale_store.sh BUILD_DIR DATA_DIR [COUNT]}
count=${3:-100000}
if [ -e "$data/repository.db" ]; then
  echo "scale_store.sh: $data already holds a repository" >&2
  exit 1
fi
mkdir -p "$data"
"$build/bin/calhost" --data "$data" seed >/dev/null
"$build/bin/scalestore" "$data" "$count"
