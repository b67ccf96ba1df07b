# The cases a run skipped, against the machine's rules: the texts of the table under "Cases the
# machine may skip" in docs/testing.md. Sourced by scripts/test:
#
#   source scripts/test-skips.sh
#   check_skipped_cases NOTES CTEST_OUTPUT
#
# NOTES holds a line "Suite.Case<TAB>reason" per case that ended skipped (written by the test
# executables, see TOLVAN_TEST_SKIPS); CTEST_OUTPUT is what CTest printed. Prints each skipped case
# with the rule that let it, or why none did, and returns 1 when a case was skipped against the
# rules or CTest skipped a test for which no case noted its skip.

skip_rules() {
  awk '/^## / { within = ($0 == "## Cases the machine may skip") ; next }
       within && /^\| / {
         row = $0
         while (match(row, /`[^`]+`/)) {
           text = substr(row, RSTART + 1, RLENGTH - 2)
           row = substr(row, RSTART + RLENGTH)
           last = text
         }
         if (last != "") print last
         last = ""
       }' docs/testing.md
}

check_skipped_cases() {
  local notes=$1 output=$2 rules
  rules=$(skip_rules)
  if [ -z "$rules" ]; then
    echo "docs/testing.md names no rule under \"Cases the machine may skip\"."
    return 1
  fi
  local status=0 name reason rule allowed=()
  if [ -s "$notes" ]; then
    while IFS=$'\t' read -r name reason; do
      rule=$(grep -F -o -m 1 -f <(printf '%s\n' "$rules") <<<"$reason" | head -n 1 || true)
      if [ -n "$rule" ]; then
        allowed+=("  $name (the machine: \"$rule\")")
      else
        echo "Skipped by no rule of docs/testing.md (Cases the machine may skip): $name: $reason"
        status=1
      fi
    done < <(sort -u "$notes")
  fi
  # A CTest test that is reported skipped ran a case that noted its skip: its name ends with it.
  local test
  while read -r test; do
    if ! cut -f 1 "$notes" 2>/dev/null | awk -v test="$test" '
        { if (length(test) > length($0) && substr(test, length(test) - length($0)) == "." $0) found = 1 }
        END { exit !found }'; then
      echo "CTest skipped $test, and none of its cases noted why."
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*[0-9]* - \(.*\) (Skipped)$/\1/p' "$output")
  if [ "${#allowed[@]}" -gt 0 ]; then
    echo "Skipped by the machine's rules (${#allowed[@]}):"
    printf '%s\n' "${allowed[@]}"
  fi
  return $status
}
