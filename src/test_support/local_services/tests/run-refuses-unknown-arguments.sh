#!/usr/bin/env bash
# The run command answers --help with its own usage and refuses an argument that is neither its
# own nor a client option and --window without a display, before it installs, builds or starts
# anything, also in the user's HOME.
# Arguments: the repository folder and a scratch folder.
set -uo pipefail
repository=$1
scratch=$2/run-refuses-unknown-arguments
rm -rf "$scratch"
mkdir -p "$scratch/home"
for arguments in "--kep" "--keep --kep" "keep" "--command=shutdown --bogus" "--keep --command=shutdown" "--quick --kep" \
  "--quick --command=shutdown" "--quik"; do
  # shellcheck disable=SC2086
  output=$(HOME="$scratch/home" TOLVAN_RUN_ROOT="$scratch/root" bash "$repository/scripts/run" $arguments 2>&1)
  status=$?
  if [ "$status" -ne 2 ] || ! grep -q "scripts/run: unknown argument" <<<"$output"; then
    echo "'$arguments': exit status $status instead of 2 with the refusal: $output"
    exit 1
  fi
done
output=$(HOME="$scratch/home" TOLVAN_RUN_ROOT="$scratch/root" bash "$repository/scripts/run" --help 2>&1)
status=$?
if [ "$status" -ne 0 ] || ! grep -q "^Usage: bash scripts/run" <<<"$output"; then
  echo "--help: exit status $status: $output"
  exit 1
fi
# --window without a display stops before anything is built or started, and says why.
output=$(env -u DISPLAY -u WAYLAND_DISPLAY HOME="$scratch/home" TOLVAN_RUN_ROOT="$scratch/root" \
  bash "$repository/scripts/run" --window 2>&1)
status=$?
if [ "$status" -ne 1 ] || ! grep -q "scripts/run: --window needs a display" <<<"$output"; then
  echo "--window without a display: exit status $status: $output"
  exit 1
fi
if [ -e "$scratch/root" ] || [ -n "$(ls -A "$scratch/home")" ]; then
  echo "something was written: $(find "$scratch")"
  exit 1
fi
echo "refused and answered as expected"
