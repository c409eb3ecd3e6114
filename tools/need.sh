#!/usr/bin/env bash
# Installs the Debian packages whose program or file is missing:
#   tools/need.sh PACKAGE=PATH_OR_COMMAND ...
# e.g. tools/need.sh qemu-user=qemu-aarch64 g++-aarch64-linux-gnu=aarch64-linux-gnu-g++
set -euo pipefail
missing=()
for pair in "$@"; do
  package=${pair%%=*}
  what=${pair#*=}
  if [[ $what == /* ]]; then
    [ -e "$what" ] || missing+=("$package")
  else
    command -v "$what" >/dev/null 2>&1 || missing+=("$package")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0
echo "installing: ${missing[*]}"
SUDO=""
[ "$(id -u)" -ne 0 ] && SUDO=sudo
$SUDO apt-get update -q
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
