#!/usr/bin/env bash
# Every script of scripts/ a person runs, and CI's .ci/run, answers --help and -h with its usage
# (exit status 0) and refuses an option it does not take with 2, before it does anything (naming
# itself as a person names it from the top of the tree): each runs in a copy of the
# folders it reads and writes, with the programs it would go on to (the build, the package manager,
# git, clang-format) replaced by ones that note that they were called, and the copy must be as it
# was afterwards. The sourced pieces (*.sh) and the suppression lists (*.txt) are no scripts.
# Arguments: the repository folder and a scratch folder.
set -uo pipefail
repository=$1
scratch=$2/scripts-answer-help-and-refuse-unknown-options
rm -rf "$scratch"
mkdir -p "$scratch/tree" "$scratch/home" "$scratch/stubs"
cp -r "$repository/scripts" "$repository/.ci" "$repository/cmake" "$repository/docs" "$repository/README.md" \
  "$scratch/tree/"
for program in cmake ctest ninja apt-get sudo dpkg-query git clang-format clang++ g++ ccache; do
  printf '#!/bin/sh\necho "%s $*" >>"%s/called"\nexit 1\n' "$program" "$scratch" >"$scratch/stubs/$program"
  chmod +x "$scratch/stubs/$program"
done
snapshot() {
  (cd "$scratch/tree" && find . -type f -print0 | sort -z | xargs -0 sha256sum)
}
before=$(snapshot)
failed=0
scripts=0
for script in "$scratch"/tree/scripts/* "$scratch"/tree/.ci/run; do
  name=${script#"$scratch"/tree/}
  case $name in *.sh | *.txt) continue ;; esac
  scripts=$((scripts + 1))
  for row in "--help 0 ^Usage:" "-h 0 ^Usage:" "--no-such-option 2 ^$name: unknown" \
    "--no-such-option=1 2 ^$name: unknown"; do
    read -r argument expected pattern <<<"$row"
    # Into a file, not a pipe: a script that started a program of its own in the background (a
    # load of test-under-load) would keep a pipe open after its own end.
    (cd "$scratch" && HOME="$scratch/home" PATH="$scratch/stubs:$PATH" TOLVAN_RUN_ROOT="$scratch/root" \
      timeout 30 "$script" "$argument" >"$scratch/output" 2>&1 </dev/null)
    status=$?
    output=$(cat "$scratch/output")
    if [ "$status" -ne "$expected" ] || ! grep -q -- "$pattern" <<<"$output"; then
      echo "$name $argument: exit status $status instead of $expected with '$pattern':"
      echo "$output" | head -20
      failed=1
    fi
  done
done
if [ "$scripts" -lt 13 ]; then
  echo "only $scripts scripts found in $scratch/tree/scripts"
  failed=1
fi
if [ -e "$scratch/called" ]; then
  echo "the scripts went on to other programs: $(cat "$scratch/called")"
  failed=1
fi
if [ "$(snapshot)" != "$before" ] || [ -e "$scratch/root" ] || [ -n "$(ls -A "$scratch/home")" ]; then
  echo "something was written: $(diff <(echo "$before") <(snapshot)) $(find "$scratch/root" "$scratch/home" 2>/dev/null)"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "$scripts scripts answered --help and refused an unknown option"
exit "$failed"
