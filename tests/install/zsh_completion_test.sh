#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# vexmo's zsh completion, read by zsh itself: for the top level and each command, the options its
# _arguments specs offer must be exactly those the built vexmo's --help lists, and the commands
# those of --help. zsh's completion functions are stood in for by ones that print the specs, so
# no terminal is needed. Skipped (77) without zsh.
#
# usage: zsh_completion_test.sh COMPLETION_FILE VEXMO
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 COMPLETION_FILE VEXMO" >&2
  exit 2
fi
completion=$(realpath "$1")
vexmo=$(realpath "$2")
command -v zsh >/dev/null || { echo "skipped: zsh is not installed"; exit 77; }
zsh -n "$completion" || { echo "FAIL: zsh cannot parse $completion"; exit 1; }

# The specs _vexmo hands to _arguments (and the commands to _describe) for words "$@".
specs() {
  zsh -f -c '
    completion=$1; shift
    _arguments() {
      if [[ $1 == -C ]]; then
        # The top level: its own specs when completing the command, else the words from the
        # command on, as "*::" leaves them.
        if (( ${#words} > 1 )); then
          state=argument
          words=(${words[2,-1]})
        else
          state=command
          print -rl -- ${${@[2,-1]}:#*->*}
        fi
        return 1
      fi
      # A state spec is taken once a word follows the command, as zsh would.
      local spec
      for spec in "$@"; do
        [[ $spec == *"->"* ]] && (( ${#words} > 1 )) && state=${spec##*->}
      done
      print -rl -- "$@"
    }
    _describe() { print -rl -- ${(P)${@[-1]}}; }
    words=("$@")
    source $completion
  ' zsh "$completion" "$@"
}

# Option names from specs such as "(-o --output)--output[the folder]:folder:_files".
spec_options() {
  sed -nE 's/^\([^)]*\)//; s/^\*//; s/^(-[-a-zA-Z0-9]*).*/\1/p' | sort -u | tr '\n' ' '
}

help_options() {
  COLUMNS=10000 "$vexmo" "$@" --help | grep -E '^ +-' | sed -E 's/^ +//; s/ .*//' | tr ',' '\n' |
    sort -u | tr '\n' ' '
}

failed=0
commands=$(COLUMNS=10000 "$vexmo" --help | sed -n '/^Subcommands:/,/^$/p' |
  sed -nE 's/^ +([a-z]+) .*/\1/p' | sort | tr '\n' ' ')
got=$(specs vexmo | sed -n 's/^\([a-z]*\):.*/\1/p' | sort | tr '\n' ' ')
[ "$got" = "$commands" ] || { echo "FAIL: commands: completion '$got', --help '$commands'"; failed=1; }

got=$(specs vexmo | spec_options)
want=$(help_options)
[ "$got" = "$want" ] || { echo "FAIL: vexmo: completion '$got', --help '$want'"; failed=1; }

for cmd in $commands; do
  got=$(specs vexmo "$cmd" | spec_options)
  # A command's --help lists the global --version too, which only the top level takes.
  want=$(help_options "$cmd" | tr ' ' '\n' | grep -vx -- --version | sed '/^$/d' | tr '\n' ' ')
  [ "$got" = "$want" ] || { echo "FAIL: vexmo $cmd: completion '$got', --help '$want'"; failed=1; }
done

# help completes every command but itself.
got=$(specs vexmo help x | sed -n 's/^\([a-z]*\):.*/\1/p' | sort | tr '\n' ' ')
want=$(echo "$commands" | tr ' ' '\n' | grep -vx help | sed '/^$/d' | tr '\n' ' ')
[ "$got" = "$want" ] || { echo "FAIL: vexmo help: completion '$got', want '$want'"; failed=1; }

[ "$failed" = 0 ] && echo "zsh completion: every command and option agrees with --help"
exit "$failed"
