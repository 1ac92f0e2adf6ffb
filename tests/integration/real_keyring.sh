#!/usr/bin/env bash
# Runs the keyring tests of the integration tier against the real qtkeychain and D-Bus:
#   1. a throw-away gnome-keyring, unlocked, on a private session bus (VORELA_REAL_KEYRING=1);
#   2. a private session bus on which nothing provides a keyring (VORELA_REAL_KEYRING=none).
# Both buses are made without service activation, so nothing else is started behind the
# tests' back, and everything runs in a temporary HOME that is removed afterwards. Each
# session has its own time limit. Exits 77 (skipped) only when the tools are missing.
set -uo pipefail

bin="${1:?usage: real_keyring.sh path/to/integration_tests}"

for tool in dbus-run-session dbus-send gnome-keyring-daemon timeout; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "SKIPPED: $tool is missing (scripts/setup installs dbus and gnome-keyring)"
    exit 77
  fi
done

work="$(mktemp -d "${TMPDIR:-/tmp}/vorela-keyring.XXXXXX")"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home"
printf 'vorela-test' > "$work/password"
cat > "$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$work</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF

# Inside the session: start the keyring daemon (its own pid, so it can be stopped), wait
# until it owns the secret service name, run the tests, stop the daemon.
cat > "$work/with_keyring.sh" <<'INNER'
gnome-keyring-daemon --foreground --unlock --components=secrets < "$VORELA_KEYRING_PASSWORD" \
  > /dev/null 2>&1 &
daemon=$!
up=0
for _ in $(seq 1 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
     grep -q 'boolean true'; then
    up=1
    break
  fi
  sleep 0.1
done
if [ "$up" != 1 ]; then
  echo "FAILED: gnome-keyring-daemon did not come up on the private bus"
  kill "$daemon" 2>/dev/null
  wait "$daemon" 2>/dev/null
  exit 1
fi
VORELA_REAL_KEYRING=1 "$VORELA_TEST_BIN" --gtest_filter='RealKeyring.*:KeychainCredentialStore.RealKeyringRoundTrip' \
  > "$VORELA_KEYRING_LOG" 2>&1
rc=$?
kill "$daemon" 2>/dev/null
wait "$daemon" 2>/dev/null
exit $rc
INNER

export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" QT_QPA_PLATFORM=offscreen
export VORELA_TEST_BIN="$bin" VORELA_KEYRING_PASSWORD="$work/password"
export VORELA_KEYRING_LOG="$work/keyring.log"
unset DBUS_SESSION_BUS_ADDRESS

echo "== a throw-away keyring on a private session bus"
timeout -k 5 60 dbus-run-session --config-file="$work/bus.conf" -- sh "$work/with_keyring.sh"
keyring_rc=$?
cat "$work/keyring.log" 2>/dev/null

echo "== a private session bus without any keyring"
timeout -k 5 60 dbus-run-session --config-file="$work/bus.conf" -- \
  env VORELA_REAL_KEYRING=none "$bin" --gtest_filter='NoKeyring.*' > "$work/none.log" 2>&1
none_rc=$?
cat "$work/none.log"

# A filter that matched nothing would pass silently.
for log in "$work/keyring.log" "$work/none.log"; do
  if ! grep -q '^\[  PASSED  \] [1-9]' "$log" 2>/dev/null; then
    echo "FAILED: no test ran in $(basename "$log" .log) session"
    exit 1
  fi
done

if [ "$keyring_rc" != 0 ] || [ "$none_rc" != 0 ]; then
  echo "FAILED: keyring session $keyring_rc, no-keyring session $none_rc"
  exit 1
fi
