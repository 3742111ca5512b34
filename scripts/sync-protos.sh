#!/usr/bin/env bash
# Refreshes the vendored Cloud Firestore v1 protocol files under protos/ from the npm package
# @google-cloud/firestore (fetched with `npm pack` into a temporary folder; nothing is added to package.json):
# google/firestore/v1/firestore.proto and everything it imports, except google/protobuf/*, which libprotobuf
# builds in. Also writes protos/FILES, the list protos/CMakeLists.txt compiles. The build needs no npm.
set -euo pipefail
cd "$(dirname "$0")/.."

version="${1:-8.7.1}"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

(cd "$tmp" && npm pack --silent "@google-cloud/firestore@$version" >/dev/null && tar -xzf ./*.tgz)
src="$tmp/package/build/protos"
[ -f "$src/google/firestore/v1/firestore.proto" ] || {
  echo "sync-protos: @google-cloud/firestore@$version has no build/protos/google/firestore/v1/firestore.proto" >&2
  exit 1
}

# The import closure, breadth first.
declare -A seen=()
queue=(google/firestore/v1/firestore.proto)
files=()
while ((${#queue[@]})); do
  f="${queue[0]}"
  queue=("${queue[@]:1}")
  [[ -n "${seen[$f]:-}" ]] && continue
  seen[$f]=1
  case "$f" in google/protobuf/*) continue ;; esac
  [ -f "$src/$f" ] || {
    echo "sync-protos: $f is imported but not in the package" >&2
    exit 1
  }
  files+=("$f")
  while read -r dep; do queue+=("$dep"); done < <(sed -n 's/^import\( public\)\? *"\([^"]*\)";.*/\2/p' "$src/$f")
done

rm -rf protos/google  # protos/marvilo holds our own files
mkdir -p protos
for f in "${files[@]}"; do
  mkdir -p "protos/$(dirname "$f")"
  cp "$src/$f" "protos/$f"
done
printf '%s\n' "${files[@]}" | LC_ALL=C sort >protos/FILES
echo "sync-protos: ${#files[@]} files from @google-cloud/firestore@$version"
