#!/usr/bin/env bash
# The run command, given a root it did not make, stops before it installs or builds anything and
# leaves the root as it was. Arguments: the repository folder and a scratch folder.
set -uo pipefail
repository=$1
root=$2/run-root-without-marker
rm -rf "$root"
mkdir -p "$root/home"
echo "the user's own" >"$root/home/settings"
output=$(TOLVAN_RUN_ROOT="$root" bash "$repository/scripts/run" 2>&1)
status=$?
if [ "$status" -ne 1 ]; then
  echo "exit status $status instead of 1: $output"
  exit 1
fi
if ! grep -q "exists but was not made by scripts/run" <<<"$output"; then
  echo "no clear error: $output"
  exit 1
fi
if [ -e "$root/.tolvan-run-root" ] || [ "$(cat "$root/home/settings")" != "the user's own" ] ||
  [ "$(ls -A "$root")" != home ]; then
  echo "the root was changed"
  exit 1
fi
echo "refused: $output"
