#!/bin/sh
# The systemd unit deploy/install-service writes for a console root passes
# `systemd-analyze verify` with nothing to say, and keeps its sandbox.
#
#   service_unit_test.sh BUILD_DIR SOURCE_DIR
#
# The unit is rendered (--print-unit) for a fresh root, not installed: no
# system user is made and nothing outside a temporary folder is touched.
# Exits 77 (skipped) without systemd-analyze.
set -eu
build=$1
source=$2
analyze=$(command -v systemd-analyze || true)
[ -n "$analyze" ] || { echo "skipped: systemd-analyze is not installed (make deps)"; exit 77; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
fail=0
"$build/consolectl" init --root "$tmp/root" >/dev/null
# What install-service copies for the unit's ExecStart.
mkdir -p "$tmp/root/service/deploy"
cp "$source/deploy/serve" "$tmp/root/service/deploy/serve"
# A user that exists and is no special one (systemd warns of nobody).
user=www-data
id -u "$user" >/dev/null 2>&1 || user=daemon
"$source/deploy/install-service" "$tmp/root" --user "$user" --print-unit >"$tmp/console-web.service"

# verify exits 0 on values it ignores; anything it says is a failure.
if ! "$analyze" verify "$tmp/console-web.service" >"$tmp/verify.out" 2>&1 || [ -s "$tmp/verify.out" ]; then
  echo "FAIL: systemd-analyze verify:"
  cat "$tmp/verify.out"
  fail=1
else
  echo "ok:   systemd-analyze verify says nothing"
fi
for line in "User=$user" "ExecStart=$tmp/root/service/deploy/serve $tmp/root/ --foreground" \
  "Restart=on-failure" "ProtectSystem=strict" "ReadWritePaths=$tmp/root/" "NoNewPrivileges=yes" \
  "PrivateTmp=yes"; do
  if grep -qxF "$line" "$tmp/console-web.service"; then
    echo "ok:   $line"
  else
    echo "FAIL: the unit lacks $line"
    fail=1
  fi
done
# The unit's own errors are found: a broken copy does not pass.
sed 's/^ProtectSystem=strict/ProtectSystem=sometimes/' "$tmp/console-web.service" >"$tmp/broken.service"
"$analyze" verify "$tmp/broken.service" >"$tmp/broken.out" 2>&1 || true
if [ -s "$tmp/broken.out" ]; then
  echo "ok:   a broken unit is reported"
else
  echo "FAIL: systemd-analyze verify said nothing of a broken unit"
  fail=1
fi
# Refused without root unless only printing.
if [ "$(id -u)" -ne 0 ] && "$source/deploy/install-service" "$tmp/root" --unit-dir "$tmp/units" 2>/dev/null; then
  echo "FAIL: install-service ran without root"
  fail=1
fi
exit $fail
