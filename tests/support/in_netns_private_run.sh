#!/usr/bin/env bash
# Runs a command in network and mount namespaces of its own, with only
# loopback up (multicast on) and a private tmpfs on /run, so the command can
# start daemons of its own (a dbus system bus, avahi-daemon, rpcbind)
# without touching the machine's. Everything goes away with the command. Needs root (CI is);
# elsewhere exits 77, which the test marks as skipped.
set -euo pipefail
if [ "$(id -u)" -ne 0 ] || ! unshare -nm true 2>/dev/null; then
  echo "skipped: a network namespace needs root" >&2
  exit 77
fi
exec unshare -nm --propagation private -- bash -c '
  mount -t tmpfs -o mode=0755 qv-run /run &&
  ip link set lo up && ip link set lo multicast on && exec "$@"' in_netns_private_run "$@"
