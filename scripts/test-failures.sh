# What each failed test said, in a few lines, at the very end of a run: a long run's output is often
# read only from its end (a terminal's scroll-back, a CI page that keeps its head and its tail), and
# a failed entry's own output may stand hundreds of thousands of lines above it. Sourced by
# scripts/test:
#
#   source scripts/test-failures.sh
#   print_failure_summary LAST_TEST_LOG [CTEST_OUTPUT]
#
# LAST_TEST_LOG is CTest's Testing/Temporary/LastTest.log; CTEST_OUTPUT, what CTest printed, whose
# list of failed tests says how each ended ("Failed", "Timeout", "SEGFAULT", "Not Run"), which the
# log does not. For each entry that did not pass, prints its name, time and end, then what it said
# of its failure:
#
# | what the entry's output holds                                | printed                          |
# | ------------------------------------------------------------ | -------------------------------- |
# | an assertion's "file:line: Failure"                          | that line and the 8 after it     |
# | a sanitizer's report, a fatal signal, an uncaught exception  | that line and the 8 after it     |
# | gtest's "[  FAILED  ]" lines                                 | each                             |
# | none of these (a hang ended by its time-out, a silent exit)  | the last 20 lines of its output  |
# | nothing at all (a crash before its first line)               | "(no output)"                    |
#
# at most 60 lines an entry. Only the log's own frame around an output (its "N/M Testing:" line, the
# "Test Passed." after "<end of output>") tells where an entry begins and whether it passed: a line of
# the output that looks the same is the output's. An entry whose section does not end in "Test
# Passed.", and one CTest listed as failed without a section in the log, count as failed.

print_failure_summary() {
  local log=$1 output=${2:-}
  [ -f "$log" ] || return 0
  [ -n "$output" ] && [ -f "$output" ] || output=/dev/null
  awk '
    function flush(   i, printed, end) {
      if (name == "" || passed) return
      end = (name in reasons) ? reasons[name] : ""
      print "--- " name (time != "" || end != "" ? " (" time (time != "" && end != "" ? ", " : "") end ")" : "") " ---"
      summarised[name] = 1
      printed = 0
      for (i = 1; i <= count && printed < 60; i++) {
        if (keep[i]) { print "  " lines[i]; printed++ }
      }
      if (printed == 0) {
        for (i = (count > 20 ? count - 19 : 1); i <= count; i++) print "  " lines[i]
        if (count == 0) print "  (no output)"
      }
    }
    # The console output: "The following tests FAILED:" and a line "<tab>N - NAME (END)" a test.
    FILENAME != ARGV[2] {
      if ($0 ~ /^The following tests FAILED:$/) { listed = 1; next }
      if (listed && $0 ~ /^[ \t]+[0-9]+ - .* \([^()]*\)$/) {
        entry = $0; sub(/^[ \t]+[0-9]+ - /, "", entry)
        end = entry; sub(/.* \(/, "", end); sub(/\)$/, "", end)
        sub(/ \([^()]*\)$/, "", entry)
        reasons[entry] = end; order[++failures] = entry
        next
      }
      listed = 0
      next
    }
    within {
      if ($0 == "<end of output>") { within = 0; next }
      # The rule of dashes that the log puts first in every output.
      if (!ruled && $0 ~ /^-+$/) { ruled = 1; next }
      ruled = 1
      lines[++count] = $0
      if ($0 ~ /: Failure$/ || $0 ~ /ERROR: (Address|Leak|Thread|Memory|UndefinedBehavior)Sanitizer/ ||
          $0 ~ /runtime error:/ || $0 ~ /^terminate called/ || $0 ~ /Sanitizer:DEADLYSIGNAL/ ||
          $0 ~ /^(Segmentation fault|Aborted)( \(core dumped\))?$/) {
        after = 9
      }
      if (after > 0) { keep[count] = 1; after-- }
      if ($0 ~ /^\[  FAILED  \]/) keep[count] = 1
      next
    }
    /^[0-9]+\/[0-9]+ Testing: / {
      flush()
      name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name)
      count = 0; passed = 0; time = ""; within = 0; after = 0
      delete lines; delete keep
      next
    }
    /^Output:$/ { within = 1; ruled = 0; next }
    /^Test time = / { time = $0; sub(/^Test time = +/, "", time); next }
    /^Test Passed\.$/ { passed = 1; next }
    END {
      flush()
      for (i = 1; i <= failures; i++) {
        if (!(order[i] in summarised)) print "--- " order[i] " (" reasons[order[i]] ") ---\n  (no section in the log)"
      }
    }
  ' "$output" "$log"
}
