#!/usr/bin/env bash
# The run command refuses a root below a folder that another user could rename away (one that
# others may write in without its sticky bit, one of another user, one reached through a link in
# such a folder) before it makes, installs or builds anything; below a sticky folder it goes on.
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
  if [ -e "$root" ] || [ -e "$scratch/open/deeper" ] || [ -e "$scratch/sticky/root" ]; then
    echo "$root: made before the refusal"
    failed=1
  fi
done
# Below a sticky folder no one else can rename what is the user's: the run goes past the check (and
# stops at the missing build).
output=$(TOLVAN_RUN_ROOT="$scratch/sticky/root" TOLVAN_RUN_BUILD="$scratch/no-build" bash "$repository/scripts/run" 2>&1)
if grep -q "so they could put a root of their own in its place" <<<"$output" || [ ! -d "$scratch/sticky/root" ]; then
  echo "the root below a sticky folder was refused: $output"
  failed=1
fi
exit "$failed"
