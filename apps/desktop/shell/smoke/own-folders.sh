#!/bin/sh
# Runs the command with runtime and data folders of its own. The smoke test's session bus
# starts what it activates (the keyring daemon, for the program's first credential read)
# with this environment: a daemon that found ctest-session's keyring through inherited
# folders would hand over to that daemon, on another bus, and leave this bus's Secret
# Service unowned, each of the program's reads waiting out its time limit.
set -eu
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
mkdir -m 700 "$dir/run"
mkdir "$dir/data"
XDG_RUNTIME_DIR="$dir/run" XDG_DATA_HOME="$dir/data" "$@"
