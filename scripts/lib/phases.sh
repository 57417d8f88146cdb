# Sourced by the run scripts: `phase NAME command...` runs the command and notes its wall
# time. The outermost script that sources this prints every noted phase and the whole
# run's time when it ends, also when a step failed, so a slow step shows which one it was.
if [ -z "${ZUVELO_PHASES:-}" ]; then
  ZUVELO_PHASES=$(mktemp)
  export ZUVELO_PHASES
  zl_phases_started=$EPOCHREALTIME
  zl_phases_report() {
    local status=$?
    awk -F'\t' -v total="$(awk -v a="$zl_phases_started" -v b="$EPOCHREALTIME" 'BEGIN {print b - a}')" '
      BEGIN { printf "\n%-44s %9s  %s\n", "phase", "wall", "" }
      { printf "%-44s %7.1f s  %s\n", $1, $2,
          ($3 ~ /^skipped/ ? $3 : ($3 == 0 ? "" : "failed (" $3 ")")) }
      END { printf "%-44s %7.1f s  (%.1f min)\n", "total", total, total / 60 }' "$ZUVELO_PHASES"
    rm -f "$ZUVELO_PHASES"
    return "$status"
  }
  trap zl_phases_report EXIT
fi

# Whether a phase of this script failed: `keep_going` notes it, `phases_exit` reports it.
zl_phases_failed=0
# The status of the last phase run.
phase_status=0

phase() {
  local name=$1 started=$EPOCHREALTIME status=0
  shift
  "$@" || status=$?
  printf '%s\t%s\t%s\n' "$name" \
    "$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN {print b - a}')" "$status" >> "$ZUVELO_PHASES"
  phase_status=$status
  return "$status"
}

# A phase whose failure does not stop the run: the later phases still run and show in the
# table, and `phases_exit` fails the run at its end. A phase that needs this one's work
# checks `phase_status` and is skipped when it failed.
keep_going() {
  phase "$@" || zl_phases_failed=1
}

# A step of the run that failed outside any phase (a script whose own phases are noted).
note_failure() {
  zl_phases_failed=1
}

# A phase left out because what it needs failed: it shows in the table with the reason
# (the failure that caused it already fails the run).
skip_phase() {
  printf '%s\t0\tskipped: %s\n' "$1" "$2" >> "$ZUVELO_PHASES"
}

# The script's last line: fails when any phase of it failed.
phases_exit() {
  exit "$zl_phases_failed"
}
