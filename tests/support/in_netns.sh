#!/usr/bin/env bash
# Runs a command in a network namespace of its own with only loopback up:
# servers in it may take port 111 and nothing reaches the machine's own
# network. The namespace goes away with the command. Needs root (CI is);
# elsewhere exits 77, which the test marks as skipped.
set -euo pipefail
if [ "$(id -u)" -ne 0 ] || ! unshare -n true 2>/dev/null; then
  echo "skipped: a network namespace needs root" >&2
  exit 77
fi
exec unshare -n -- bash -c 'ip link set lo up && exec "$@"' in_netns "$@"
