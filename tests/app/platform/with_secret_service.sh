#!/bin/sh
# Runs a program against a secret service of its own: a private D-Bus session bus with
# gnome-keyring's secret service on it, whose login keyring is created and unlocked with a
# random password, everything under a temporary home that is removed afterwards. The user's own
# keyring, session bus and display are never reached, so this works the same for a developer at
# a desktop and for CI running as root with no session at all.
#
#   with_secret_service.sh PROGRAM [ARGUMENT...]
#
# The program finds the keyring's password in SEALDOC_TEST_KEYRING_PASSWORD (to unlock it again
# after locking it). The exit status is the program's.
set -eu

if [ "${1:-}" = "--on-private-bus" ]; then
    shift
    # --foreground keeps the daemon a child of this shell, so that it is ended by its own id.
    printf '%s' "$SEALDOC_TEST_KEYRING_PASSWORD" |
        gnome-keyring-daemon --foreground --unlock --components=secrets \
            >"$XDG_RUNTIME_DIR/keyring.log" 2>&1 &
    daemon=$!
    tries=0
    until dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
            org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
            grep -q 'boolean true'; do
        tries=$((tries + 1))
        if [ "$tries" -gt 100 ] || ! kill -0 "$daemon" 2>/dev/null; then
            echo "with_secret_service.sh: gnome-keyring-daemon did not come up:" >&2
            cat "$XDG_RUNTIME_DIR/keyring.log" >&2
            kill "$daemon" 2>/dev/null || true
            exit 1
        fi
        sleep 0.05
    done
    status=0
    "$@" || status=$?
    # A daemon a test stopped is woken first, so that it can end.
    kill -CONT "$daemon" 2>/dev/null || true
    kill "$daemon" 2>/dev/null || true
    wait "$daemon" 2>/dev/null || true
    exit "$status"
fi

for tool in dbus-run-session dbus-send gnome-keyring-daemon; do
    if ! command -v "$tool" >/dev/null; then
        echo "with_secret_service.sh: $tool is missing (Debian: dbus-bin, gnome-keyring)" >&2
        exit 1
    fi
done

scratch=$(mktemp -d "${TMPDIR:-/tmp}/sealdoc-keyring.XXXXXX")
# The bus may still be ending services it started (gnome-keyring, the prompter) while the
# folder is removed, and they may still write there: try again for a moment. A folder that
# cannot be removed is left for the system's cleaning; it must not turn the test's own result
# into a failure (a failing exit trap would set the script's status).
cleanup() {
    for _ in 1 2 3 4 5 6 7 8 9 10; do
        rm -rf "$scratch" 2>/dev/null && return 0
        sleep 0.2
    done
    echo "with_secret_service.sh: could not remove $scratch" >&2
    return 0
}
trap cleanup EXIT
export HOME="$scratch/home"
export XDG_CONFIG_HOME="$scratch/config"
export XDG_DATA_HOME="$scratch/data" # the keyrings
export XDG_CACHE_HOME="$scratch/cache"
export XDG_RUNTIME_DIR="$scratch/run" # the daemon's control socket
mkdir -m 700 "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
# With no display, a prompt the service wants to show (to unlock a locked keyring, say) fails
# at once instead of waiting for a person; desktop hints would make QtKeychain look for KWallet.
unset DISPLAY WAYLAND_DISPLAY XDG_CURRENT_DESKTOP DESKTOP_SESSION GNOME_DESKTOP_SESSION_ID \
    KDE_FULL_SESSION KDE_SESSION_VERSION DBUS_SESSION_BUS_ADDRESS
SEALDOC_TEST_KEYRING_PASSWORD=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
export SEALDOC_TEST_KEYRING_PASSWORD

status=0
dbus-run-session -- sh "$0" --on-private-bus "$@" || status=$?
exit "$status"
