#!/usr/bin/env bash
# The failure summary at the end of a test run names every entry that failed and how it ended, with
# every awk the machine has: a sanitizer's report, a time-out, a crash before its first line, and a
# failed entry whose output holds a line like the log's own "Test Passed."; an entry that passed is
# not named. The log and the console output are CTest's own, of a project of stand-in tests.
# Arguments: the repository folder and a scratch folder.
set -uo pipefail
repository=$1
scratch=$2/test-failures-summary-names-every-failure
rm -rf "$scratch"
mkdir -p "$scratch/project"
cat >"$scratch/project/CMakeLists.txt" <<'PROJECT'
cmake_minimum_required(VERSION 3.20)
project(stand_in_tests NONE)
enable_testing()
add_test(NAME passes COMMAND sh -c "echo 'Test Passed.'")
add_test(NAME sanitizer COMMAND sh -c "echo start; echo '==1==ERROR: AddressSanitizer: heap-use-after-free'; exit 1")
add_test(NAME hangs COMMAND sh -c "echo waiting; exec sleep 30")
set_tests_properties(hangs PROPERTIES TIMEOUT 1)
add_test(NAME crashes COMMAND sh -c "kill -SEGV \$\$")
add_test(NAME says_passed COMMAND sh -c "echo 'a.cpp:1: Failure'; echo 'Test Passed.'; exit 1")
PROJECT
if ! cmake -S "$scratch/project" -B "$scratch/build" >"$scratch/configure.log" 2>&1; then
  cat "$scratch/configure.log"
  exit 1
fi
ctest --test-dir "$scratch/build" >"$scratch/console.log" 2>&1
log=$scratch/build/Testing/Temporary/LastTest.log
awks=()
for candidate in mawk gawk original-awk busybox; do
  if command -v "$candidate" >/dev/null; then
    awks+=("$candidate")
  fi
done
status=0
for tool in "${awks[@]}"; do
  mkdir -p "$scratch/$tool"
  if [ "$tool" = busybox ]; then
    printf '#!/bin/sh\nexec busybox awk "$@"\n' >"$scratch/$tool/awk"
  else
    printf '#!/bin/sh\nexec %s "$@"\n' "$(command -v "$tool")" >"$scratch/$tool/awk"
  fi
  chmod +x "$scratch/$tool/awk"
  summary=$(PATH="$scratch/$tool:$PATH" bash -c \
    "source '$repository/scripts/test-failures.sh'; print_failure_summary '$log' '$scratch/console.log'" 2>&1)
  for expected in "--- sanitizer (" "ERROR: AddressSanitizer: heap-use-after-free" "--- hangs (" "Timeout)" \
    "--- crashes (" "SEGFAULT)" "(no output)" "--- says_passed (" "a.cpp:1: Failure"; do
    if ! grep -qF -- "$expected" <<<"$summary"; then
      echo "with $tool the summary lacks \"$expected\":"
      echo "$summary"
      status=1
    fi
  done
  if grep -qF -- "--- passes" <<<"$summary"; then
    echo "with $tool the summary names the entry that passed:"
    echo "$summary"
    status=1
  fi
done
if [ "$status" -eq 0 ]; then
  echo "the summary named every failed entry and its end with: ${awks[*]}"
fi
exit "$status"
