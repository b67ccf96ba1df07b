#!/usr/bin/env bash
# The run command's build progress counts ninja's steps in its log whatever status format the
# user's environment asks of ninja: a build it runs says "N of M steps done", never "0 of ?" once
# steps are done. The build is a stand-in that prints as ninja does from the status format it is
# given; the progress functions are the run command's own.
# Arguments: the repository folder and a scratch folder.
set -uo pipefail
repository=$1
scratch=$2/run-build-progress-counts-ninja-steps
rm -rf "$scratch"
mkdir -p "$scratch"
sed -n '/^build_with_progress() {/,/^}/p;/^build_steps() {/,/^}/p' "$repository/scripts/run" >"$scratch/progress.sh"
if ! grep -q '^build_steps() {' "$scratch/progress.sh"; then
  echo "the run command has no build_steps function to try"
  exit 1
fi
# Prints three steps as ninja does, "%f" and "%t" of NINJA_STATUS (its own default "[%f/%t] ").
cat >"$scratch/fake-ninja.sh" <<'FAKE'
status=${NINJA_STATUS-[%f/%t] }
for step in 1 2 3; do
  line=${status//%f/$step}
  line=${line//%t/3}
  line=${line//%o/1.5}
  echo "${line}Building CXX object step$step.o"
done
FAKE
for format in "" "[%f/%t %o/s] " "%f/%t " "[%f/%t] "; do
  if [ -z "$format" ]; then
    output=$(env -u NINJA_STATUS bash -c "source '$scratch/progress.sh'; build_with_progress '$scratch/build.log' \
      bash '$scratch/fake-ninja.sh'" 2>&1)
  else
    output=$(NINJA_STATUS="$format" bash -c "source '$scratch/progress.sh'; build_with_progress '$scratch/build.log' \
      bash '$scratch/fake-ninja.sh'" 2>&1)
  fi
  if ! grep -q "build ended: 3 of 3 steps done" <<<"$output"; then
    echo "with NINJA_STATUS '$format' the progress said: $output"
    exit 1
  fi
done
echo "the build's progress counted ninja's steps in every status format"
