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
      { printf "%-44s %7.1f s  %s\n", $1, $2, ($3 == 0 ? "" : "failed (" $3 ")") }
      END { printf "%-44s %7.1f s  (%.1f min)\n", "total", total, total / 60 }' "$ZUVELO_PHASES"
    rm -f "$ZUVELO_PHASES"
    return "$status"
  }
  trap zl_phases_report EXIT
fi

phase() {
  local name=$1 started=$EPOCHREALTIME status=0
  shift
  "$@" || status=$?
  printf '%s\t%s\t%s\n' "$name" \
    "$(awk -v a="$started" -v b="$EPOCHREALTIME" 'BEGIN {print b - a}')" "$status" >> "$ZUVELO_PHASES"
  return "$status"
}
