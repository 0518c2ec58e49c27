#!/bin/sh
# Runs the Secret Service test of the token store against a real keyring daemon in a private
# D-Bus session, so the user's own keyring is never touched.
# Usage: secret_service_test.sh TEST_BINARY
set -eu
binary=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
exec dbus-run-session -- sh -c '
  # Unlocking creates the login keyring, the default collection, with a throwaway password.
  printf "quobel-test" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
  QUOBEL_SECRET_SERVICE_SESSION=1 "$0" --gtest_filter="LibsecretStore.*"
' "$binary"
