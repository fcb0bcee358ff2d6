#!/bin/sh
# Builds the Debian package of this build tree into a fresh directory, once for all the
# packaging tests. Exits 77 (skipped) when a tool cpack needs for it is missing.
set -eu
cpack=$1
config=$2
out=$3
# A package left from an earlier run must not be checked in place of this one.
rm -rf "$out"
for tool in dpkg-deb dpkg-shlibdeps file; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "packaging checks skipped: $tool is missing (tools/deps.sh installs it)"
        exit 77
    fi
done
mkdir -p "$out"
# gzip instead of the release's xz: the contents are what is checked, and xz takes about three
# times as long over the sanitizer build's programs (28 s against 11 s on two cores).
exec "$cpack" -G DEB --config "$config" -B "$out" -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip
