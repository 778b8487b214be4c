#!/usr/bin/env bash
# Prints the library folder of an older glibc than this machine's: Debian 11's libc6
# (glibc 2.31), unpacked under build/old-glibc with its dynamic loader, for
# running that loader over the release module (tests/python/test_wheel_platform.py).
# The package is fetched once with apt-get through a source list of its own,
# from the Debian mirror this machine's apt already uses, and kept there.
# A failed fetch fails the script: the check must not pass by not running.
set -euo pipefail
ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
dir="$ROOT/build/old-glibc"
lib="$dir/root/lib/x86_64-linux-gnu"
if [ -x "$lib/ld-linux-x86-64.so.2" ]; then
    echo "$lib"
    exit 0
fi

if ! compgen -G "$dir/debs/libc6_*.deb" >/dev/null; then
    # The first Debian archive URI of this machine's apt sources; the default
    # mirror where there is none.
    mirror="$(
        { cat /etc/apt/sources.list.d/*.sources 2>/dev/null | awk '$1 == "URIs:" {print $2}'
          cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
              sed -E 's/\[[^]]*\]//' | awk '$1 == "deb" {print $2}'; } |
            grep -E '/debian/?$' | head -n 1 || true
    )"
    mirror="${mirror:-http://deb.debian.org/debian}"
    apt="$dir/apt"
    rm -rf "$apt"
    mkdir -p "$apt/lists/partial" "$apt/cache/archives/partial" "$dir/debs"
    echo "deb [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] $mirror bullseye main" \
        >"$apt/sources.list"
    : >"$apt/status"
    options=(
        -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null
        -o Dir::State::Lists="$apt/lists" -o Dir::State::Status="$apt/status"
        -o Dir::Cache="$apt/cache" -o APT::Architecture=amd64 -o APT::Architectures=amd64
        -o Debug::NoLocking=1 -o APT::Sandbox::User=root
    )
    {
        apt-get "${options[@]}" update -qq &&
            (cd "$dir/debs" && apt-get "${options[@]}" download -qq libc6)
    } >&2 || {
        echo "error: could not fetch Debian 11's libc6 from $mirror" >&2
        exit 1
    }
    rm -rf "$apt"
fi
rm -rf "$dir/root"
dpkg-deb -x "$dir"/debs/libc6_*.deb "$dir/root"
test -x "$lib/ld-linux-x86-64.so.2"
echo "$lib"
