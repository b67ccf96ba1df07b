# The arguments every script of this folder checks before it does anything: --help (or -h) prints
# its usage (the synopsis and the comment at the top of the script) and ends with 0; an option it
# does not take, or too few or too many other arguments, is refused with 2. Sourced by the scripts:
#
#   source "$(dirname "$0")/options.sh"
#   script_options SYNOPSIS FEWEST MOST [OPTION...] -- "$@"
#
# FEWEST and MOST bound the arguments that are not options (MOST "any" for no bound); each OPTION
# is one the script takes ("--long", or "--name=" for one with a value).

script_usage() {
  echo "Usage: $1"
  echo
  # The comment block after the first line, without its "# ".
  awk 'NR == 1 { next } /^#/ { sub(/^# ?/, ""); print; next } { exit }' "$0"
}

# The script as a person names it from the top of the tree: "scripts/test", ".ci/run".
script_name() {
  local top folder
  top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd -P)
  folder=$(cd "$(dirname "$0")" && pwd -P)
  echo "${folder#"$top"/}/$(basename "$0")"
}

script_refuse() {
  local name
  name=$(script_name)
  echo "$name: $1 (see bash $name --help); nothing was done." >&2
  exit 2
}

script_options() {
  local synopsis=$1 fewest=$2 most=$3
  shift 3
  local taken=" "
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    taken+="$1 "
    shift
  done
  [ $# -gt 0 ] && shift
  local argument others=0
  for argument in "$@"; do
    if [ "$argument" = --help ] || [ "$argument" = -h ]; then
      script_usage "$synopsis"
      exit 0
    fi
  done
  for argument in "$@"; do
    case $argument in
      --*=*)
        [[ $taken == *" ${argument%%=*}= "* ]] || script_refuse "unknown option '$argument'"
        ;;
      -*)
        [[ $taken == *" $argument "* ]] || script_refuse "unknown option '$argument'"
        ;;
      *) others=$((others + 1)) ;;
    esac
  done
  if [ "$others" -lt "$fewest" ] || { [ "$most" != any ] && [ "$others" -gt "$most" ]; }; then
    script_refuse "$others argument(s) where it takes $fewest$([ "$most" = "$fewest" ] || echo " to $most")"
  fi
}
