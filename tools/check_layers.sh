#!/usr/bin/env bash
# Fails when a file includes one from a higher layer, or from a peer layer.
# Layers from the bottom: link, device, sim, backends|taps, session, scpi
# (message syntax, error queue, status model and framing, knowing no
# instrument), remote (the board's protocol and client both sides of the
# board server share), panel|cli|python|server, app, dist (what is
# generated from every program's rows for an installation).
set -euo pipefail
cd "$(dirname "$0")/.."
rank() {
  case "$1" in
    link) echo 0 ;; device) echo 1 ;; sim) echo 2 ;; backends|taps) echo 3 ;;
    session) echo 4 ;; scpi) echo 5 ;; remote) echo 6 ;; panel|cli|python|server) echo 7 ;; app) echo 8 ;; dist) echo 9 ;;
    *) echo -1 ;;
  esac
}
bad=0
for file in $(git ls-files 'link/*' 'device/*' 'sim/*' 'backends/*' 'taps/*' 'session/*' 'scpi/*' 'remote/*' 'panel/*' 'cli/*' 'python/*' 'server/*' 'app/*' 'dist/*' | grep -E '\.(h|cpp)$'); do
  layer=${file%%/*}
  own=$(rank "$layer")
  while IFS= read -r included; do
    target=${included%%/*}
    other=$(rank "$target")
    [ "$other" -lt 0 ] && continue
    # The SCPI layer stands alone: it may use the link, nothing else.
    if [ "$layer" = scpi ] && [ "$target" != scpi ] && [ "$target" != link ]; then
      echo "$file includes $included (the SCPI layer knows no instrument)"
      bad=1
    fi
    if [ "$other" -gt "$own" ] || { [ "$other" -eq "$own" ] && [ "$target" != "$layer" ]; }; then
      echo "$file includes $included (layer $target is not below $layer)"
      bad=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done
[ "$bad" -eq 0 ] && echo "layers: every include points down"
exit "$bad"
