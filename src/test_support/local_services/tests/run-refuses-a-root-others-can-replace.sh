#!/usr/bin/env bash
# The run command refuses a root below a folder that another user could rename away (one that
# others may write in without its sticky bit, one of another user, one reached through a link in
# such a folder), a root another user made first with the run's marker in it, and a root reached
# through another user's link in a sticky folder (judged by the link's own owner, wherever it
# points), before it makes, installs or builds anything; so is a root that goes up (..) from a step
# that does not exist; below a sticky folder it goes on, and a root reached through the user's own
# link is used by the path it resolves to.
# Arguments: the repository folder and a scratch folder.
set -uo pipefail
repository=$1
scratch=$2/run-root-others-can-replace
rm -rf "$scratch"
mkdir -p "$scratch/open" "$scratch/sticky" "$scratch/theirs"
chmod 0777 "$scratch/open"
chmod 1777 "$scratch/sticky"
ln -s "$scratch/sticky" "$scratch/open/link"
roots=("$scratch/open/root" "$scratch/open/deeper/root" "$scratch/open/link/root")
if [ "$(id -u)" -eq 0 ]; then
  chown 1001 "$scratch/theirs"
  roots+=("$scratch/theirs/root")
  # Made first by the other user, with the marker and a client of theirs in it.
  mkdir -p "$scratch/sticky/planted/client/bin"
  echo "Made by scripts/run" >"$scratch/sticky/planted/.tolvan-run-root"
  chown -R 1001 "$scratch/sticky/planted"
  chmod 0700 "$scratch/sticky/planted"
  # The other user's links in the sticky folder, to a folder of the user's own: the link is theirs
  # to turn, whatever it points at now.
  mkdir -p "$scratch/mine/root"
  echo "Made by scripts/run" >"$scratch/mine/root/.tolvan-run-root"
  chmod 0700 "$scratch/mine/root"
  ln -s "$scratch/mine" "$scratch/sticky/their-link"
  ln -s "$scratch/mine/root" "$scratch/sticky/their-root-link"
  chown -h 1001 "$scratch/sticky/their-link" "$scratch/sticky/their-root-link"
  roots+=("$scratch/sticky/planted" "$scratch/sticky/their-link/root" "$scratch/sticky/their-root-link")
  for used in "$scratch/sticky/planted" "$scratch/mine/root"; do
    ls -A "$used" | tr '\n' ' ' >"$used.before"
  done
else
  echo "[ MACHINE  ] not the superuser: the folder of another user is left out"
fi
failed=0
for root in "${roots[@]}"; do
  # A build that does not exist: a run that went past the check would fail there, not succeed.
  output=$(TOLVAN_RUN_ROOT="$root" TOLVAN_RUN_BUILD="$scratch/no-build" bash "$repository/scripts/run" 2>&1)
  status=$?
  if [ "$status" -ne 1 ] || ! grep -q "so they could put a root of their own in its place" <<<"$output"; then
    echo "$root: exit status $status without the refusal: $output"
    failed=1
  fi
  if { [ -e "$root" ] && [ ! -L "$root" ] && [[ $root != */planted ]] && [[ $root != */their-link/root ]]; } ||
    [ -e "$scratch/open/deeper" ] || [ -e "$scratch/sticky/root" ]; then
    echo "$root: made before the refusal"
    failed=1
  fi
done
# The roots the other user made or could turn are left as they were: no lock, no home, no client.
for used in "$scratch/sticky/planted" "$scratch/mine/root"; do
  if [ -d "$used" ] && [ "$(ls -A "$used" | tr '\n' ' ')" != "$(cat "$used.before")" ]; then
    echo "$used: used by a refused run: $(ls -A "$used" | tr '\n' ' ')"
    failed=1
  fi
done
# A root that goes up (..) from a step that does not exist names no folder the kernel resolves: it
# is refused before any folder is made.
mkdir -p "$scratch/up"
output=$(TOLVAN_RUN_ROOT="$scratch/up/missing/../root" TOLVAN_RUN_BUILD="$scratch/no-build" \
  bash "$repository/scripts/run" 2>&1)
status=$?
if [ "$status" -ne 1 ] || ! grep -q "which does not exist; nothing was started" <<<"$output" ||
  [ -n "$(ls -A "$scratch/up")" ]; then
  echo "a root through .. above a missing step: exit status $status, made $(ls -A "$scratch/up"): $output"
  failed=1
fi
# Through the user's own link the root is the folder it resolves to, where the run takes its lock.
ln -s "$scratch/sticky" "$scratch/own-link"
output=$(TOLVAN_RUN_ROOT="$scratch/own-link/linked-root" TOLVAN_RUN_BUILD="$scratch/no-build" \
  bash "$repository/scripts/run" 2>&1)
if ! grep -q "^Isolated root: $scratch/sticky/linked-root " <<<"$output" || [ ! -f "$scratch/sticky/linked-root/run.lock" ]; then
  echo "the root through the user's own link was not used by its resolved path: $output"
  failed=1
fi
exit "$failed"
