# What each failed test said, in a few lines, at the very end of a run: a long run's output is often
# read only from its end (a terminal's scroll-back, a CI page that keeps its head and its tail), and
# a failed entry's own output may stand hundreds of thousands of lines above it. Sourced by
# scripts/test:
#
#   source scripts/test-failures.sh
#   print_failure_summary LAST_TEST_LOG
#
# LAST_TEST_LOG is CTest's Testing/Temporary/LastTest.log. For each entry that did not pass, prints
# its name and time, then what it said of its failure:
#
# | what the entry's output holds                                | printed                          |
# | ------------------------------------------------------------ | -------------------------------- |
# | an assertion's "file:line: Failure"                          | that line and the 8 after it     |
# | a sanitizer's report, a fatal signal, an uncaught exception  | that line and the 8 after it     |
# | gtest's "[  FAILED  ]" lines                                 | each                             |
# | none of these (a hang ended by its time-out, a silent exit)  | the last 20 lines of its output  |
#
# at most 60 lines an entry. An entry whose section ends other than "Test Passed." counts as failed.

print_failure_summary() {
  local log=$1
  [ -f "$log" ] || return 0
  awk '
    function flush(   i, printed, kept, n) {
      if (name == "" || passed) return
      print "--- " name (time != "" ? " (" time ")" : "") " ---"
      printed = 0
      for (i = 1; i <= count && printed < 60; i++) {
        if (keep[i]) { print "  " lines[i]; printed++ }
      }
      if (printed == 0) {
        for (i = (count > 20 ? count - 19 : 1); i <= count; i++) print "  " lines[i]
      }
    }
    /^[0-9]+\/[0-9]+ Testing: / {
      flush()
      name = $0; sub(/^[0-9]+\/[0-9]+ Testing: /, "", name)
      count = 0; passed = 0; time = ""; within = 0; after = 0
      delete lines; delete keep
      next
    }
    /^Output:$/ { within = 1; next }
    /^<end of output>$/ { within = 0; next }
    /^Test time = / { time = $0; sub(/^Test time = +/, "", time); next }
    /^Test Passed\.$/ { passed = 1; next }
    within {
      lines[++count] = $0
      if ($0 ~ /: Failure$/ || $0 ~ /ERROR: (Address|Leak|Thread|Memory|UndefinedBehavior)Sanitizer/ ||
          $0 ~ /runtime error:/ || $0 ~ /^terminate called/ || $0 ~ /Sanitizer:DEADLYSIGNAL/ ||
          $0 ~ /^(Segmentation fault|Aborted)( \(core dumped\))?$/) {
        after = 9
      }
      if (after > 0) { keep[count] = 1; after-- }
      if ($0 ~ /^\[  FAILED  \]/) keep[count] = 1
    }
    END { flush() }
  ' "$log"
}
