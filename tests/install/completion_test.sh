#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# vexmo's bash completion: sourced on its own and, where installed, after bash-completion's
# helpers (the two code paths of its word handling). Each case sets COMP_WORDS and COMP_CWORD as
# bash would for a command line and compares COMPREPLY. With the built vexmo given, the options
# offered for each command must be exactly those its --help lists.
#
# usage: completion_test.sh COMPLETION_FILE [VEXMO]
set -uo pipefail

if [ $# -lt 1 ]; then
  echo "usage: $0 COMPLETION_FILE [VEXMO]" >&2
  exit 2
fi
completion=$(realpath "$1")
vexmo=${2:+$(realpath "$2")}

work=$(mktemp -d "${TMPDIR:-/tmp}/vexmo-completion.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/day3" "$work/day4"
: >"$work/dayfile.dat"
: >"$work/walk.gpx"
cd "$work" || exit 1

# Line | expected completions, sorted, space separated. A line ending in a space completes an
# empty word.
cases=(
  'vexmo |clear clock download export geotag help info list live print report watch'
  'vexmo help |clear clock download export geotag info list live print report watch'
  'vexmo -q help c|clear clock'
  'vexmo help clock |'
  'vexmo d|download'
  'vexmo --v|--verbose --version'
  'vexmo -q c|clear clock'
  'vexmo download --|--conn --force --help --no-clock-correction --output --quiet --tz --utc-offset --verbose --wait'
  'vexmo geotag --|--conn --help --max-gap --no-clock-correction --quiet --tz --utc-offset --verbose'
  'vexmo geotag d|day3 day4'
  'vexmo geotag day3 |day3 day4 walk.gpx'
  'vexmo geotag day3 --max-gap 30 w|walk.gpx'
  'vexmo export day3 --tz Europe/Berl|Europe/Berlin'
  'vexmo export --utc-offset |'
  'vexmo watch --|--conn --help --output --quiet --verbose'
  'vexmo watch -o d|day3 day4'
  'vexmo live --|--bind --conn --help --max-gap --output --poll-ms --position --quiet --tcp --udp --verbose --wait'
  'vexmo live -o d|day3 day4'
  'vexmo live --position |gpsd gpsd: nmea-file: nmea:'
  'vexmo list --|--bt --conn --help --json --quiet --verbose'
  'vexmo info -|--conn --help --json --quiet --verbose -c -h -q -v'
  'vexmo clear --|--conn --help --quiet --verbose --verified --yes'
  'vexmo export day3 --format |all csv json'
  'vexmo export --format j|json'
  'vexmo clock --set |now'
  'vexmo export d|day3 day4'
  'vexmo clear --verified d|day3 day4'
  'vexmo download -o d|day3 day4'
  'vexmo -v download --output d|day3 day4'
  'vexmo print d|day3 day4 dayfile.dat'
  'vexmo report d|day3 day4'
  'vexmo report day3 -o d|day3 day4 dayfile.dat'
  'vexmo export day3 d|'
  'vexmo download --wait |'
  'vexmo -c T|TCP: TTY:'
  'vexmo -c TCP:127.0.0.1:5025 ex|export'
  'vexmo --conn TTY:/dev/ttyS0:9600,8,1,0,0 print d|day3 day4 dayfile.dat'
)

# Splits a line into COMP_WORDS as bash does by default: at blanks, and ':' as a word of its own
# (it is in COMP_WORDBREAKS). Run in the case shells, through declare -f.
# shellcheck disable=SC2317
split_line() {
  local line=$1 word
  COMP_WORDS=()
  for word in $line; do
    while [[ $word == *:* ]]; do
      [[ -n ${word%%:*} ]] && COMP_WORDS+=("${word%%:*}")
      COMP_WORDS+=(":")
      word=${word#*:}
    done
    [[ -n $word ]] && COMP_WORDS+=("$word")
  done
  [[ $line == *' ' ]] && COMP_WORDS+=("")
  COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
  COMP_LINE=$line
  COMP_POINT=${#line}
}

# Runs every case in a fresh shell that has sourced the files after the label; prints failures.
run_cases() {
  local body
  body=$(cat <<'EOF'
set -u
label=$1
shift
for f in "$@"; do source "$f"; done
complete -p vexmo >/dev/null 2>&1 || { echo "FAIL [$label]: no completion registered for vexmo"; exit 1; }
fails=0
for c in "${cases[@]}"; do
  line=${c%%|*} want=${c#*|}
  split_line "$line"
  COMPREPLY=()
  _vexmo vexmo "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
  got=$(printf '%s\n' "${COMPREPLY[@]}" | sed '/^$/d' | sort | tr '\n' ' ')
  got=${got% }
  if [[ $got != "$want" ]]; then
    echo "FAIL [$label]: '$line': got '$got', want '$want'"
    fails=$((fails + 1))
  fi
done
exit $((fails > 0))
EOF
)
  bash --norc --noprofile -c "$(declare -p cases); $(declare -f split_line); $body" _ "$@"
}

failed=0
run() { run_cases "$@" || failed=1; }
run "plain" "$completion"
helpers=/usr/share/bash-completion/bash_completion
if [ -r "$helpers" ]; then
  run "with bash-completion" "$helpers" "$completion"
else
  echo "note: $helpers not found; only the plain path was tested"
fi

# The completion must offer what the program takes, no more and no less.
offered() { # what the completion offers for the words after "vexmo"
  bash --norc --noprofile -c '
    source "$1"; cd "$2"; shift 2
    COMP_WORDS=(vexmo "$@"); COMP_CWORD=$#; COMP_LINE="vexmo $*"; COMP_POINT=${#COMP_LINE}
    _vexmo; printf "%s\n" "${COMPREPLY[@]}" | sort -u | tr "\n" " "' _ "$completion" "$work" "$@"
}
# The help as one line an entry: wide enough that no description is wrapped.
help_options() { # the options that "vexmo [CMD] --help" lists, one a line
  COLUMNS=10000 "$vexmo" "$@" --help | grep -E '^ +-' | sed -E 's/^ +//; s/ .*//' | tr ',' '\n'
}
if [ -n "$vexmo" ]; then
  want=$(COLUMNS=10000 "$vexmo" --help | sed -n '/^Subcommands:/,/^$/p' | sed -nE 's/^ +([a-z]+) .*/\1/p' |
    sort -u | tr '\n' ' ')
  got=$(offered "")
  [ "$got" = "$want" ] || { echo "FAIL: commands: the completion offers '$got', --help lists '$want'"; failed=1; }
  for cmd in list info clock download export geotag print clear report; do
    # Global options may follow the command; --version only goes before it.
    want=$({ help_options "$cmd"; help_options | grep -vx -- --version; } | sort -u | tr '\n' ' ')
    got=$(offered "$cmd" -)
    if [ "$got" != "$want" ]; then
      echo "FAIL: vexmo $cmd: the completion offers '$got', --help lists '$want'"
      failed=1
    fi
  done
fi

[ "$failed" -eq 0 ] && echo "ok: vexmo's bash completion"
exit "$failed"
