#!/usr/bin/env bash
# Installs those of the Debian packages named as arguments that are missing,
# through sudo when not root. Sourced or run by the other tools. Waits up to
# 5 minutes for the locks another apt holds (unattended upgrades on a fresh
# desktop) instead of failing at once: dpkg's through apt's own timeout, the
# package lists' (which apt-get update does not wait for) by trying again.
set -euo pipefail
wait_lock=(-o DPkg::Lock::Timeout=300)
missing=()
for p in "$@"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  until errors=$($sudo apt-get "${wait_lock[@]}" update -qq 2>&1 >/dev/null); do
    if ! grep -q "Could not get lock" <<<"$errors" || ((SECONDS > 300)); then
      printf '%s\n' "$errors" >&2
      exit 1
    fi
    sleep 5
  done
  [ -z "$errors" ] || printf '%s\n' "$errors" >&2
  DEBIAN_FRONTEND=noninteractive $sudo apt-get "${wait_lock[@]}" install -y -qq --no-install-recommends "${missing[@]}"
fi
