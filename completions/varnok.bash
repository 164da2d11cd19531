# Completion for bash of varnok's command line: its options, the values of those that take a
# directory or a file, the game files, and "match". Installed as
# share/bash-completion/completions/varnok, which bash-completion loads the first time varnok
# is completed; without bash-completion: source completions/varnok.bash (in ~/.bashrc).
#
# Every option of "varnok --help" is listed here with the kind of its value;
# tests/completion_test.cpp checks that.

_varnok() {
  local options="--tournament --start-elo --min-games --output-dir --csv --json --pairs --html
    --crosstable-limit --ml-list --los-matrix --error-matrix --los-matrix-limit --model --white
    --draw --draw-rate --prior --prior-classic --scale --anchor --anchors --confidence --errors-from
    --simulations --seed
    --aliases --include --exclude --threads --follow --poll --help --version --"
  local words=("${COMP_WORDS[@]}") cword=$COMP_CWORD
  local cur=${words[cword]} option="" k

  # bash splits "--csv=FILE" at "=" (COMP_WORDBREAKS): the words are then "--csv", "=" and
  # "FILE", and the completion replaces what follows "=".
  if [[ $cur == "=" && $cword -ge 2 ]]; then
    option=${words[cword - 1]}
    cur=""
  elif [[ ${words[cword - 1]} == "=" && $cword -ge 3 ]]; then
    option=${words[cword - 2]}
  elif [[ $cur == --*=* ]]; then
    # "=" is not a word break here: the option and its value are one word, replaced whole.
    option=${cur%%=*}
    cur=${cur#*=}
  elif [[ $cword -ge 2 ]]; then
    option=${words[cword - 1]}
  fi

  # "match" takes four numbers; "--" makes every later argument a game file.
  [[ ${words[1]} == match && $cword -ge 2 ]] && return 0
  for ((k = 1; k < cword; k++)); do
    if [[ ${words[k]} == "--" ]]; then
      option=""
      options=""
      break
    fi
  done

  COMPREPLY=()
  case $option in
    --start-elo | --min-games | --crosstable-limit | --los-matrix-limit | --draw-rate | \
      --prior-classic | --confidence | --simulations | --seed | --anchor | --threads | --poll)
      # A number, or a name and a number: nothing to offer.
      return 0
      ;;
    --white | --draw | --prior)
      mapfile -t COMPREPLY < <(compgen -W "auto" -- "$cur")
      ;;
    --model)
      mapfile -t COMPREPLY < <(compgen -W "rao-kupper logistic" -- "$cur")
      ;;
    --scale)
      mapfile -t COMPREPLY < <(compgen -W "1 equality" -- "$cur")
      ;;
    --errors-from)
      mapfile -t COMPREPLY < <(compgen -W "anchors average" -- "$cur")
      ;;
    --output-dir)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      ;;
    --csv | --json | --pairs | --html | --ml-list | --los-matrix | --error-matrix | --anchors | \
      --aliases | --include | --exclude)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -f -- "$cur")
      ;;
    *)
      if [[ -n $options && $cur == -* ]]; then
        mapfile -t COMPREPLY < <(compgen -W "$options" -- "$cur")
      else
        compopt -o filenames 2>/dev/null
        mapfile -t COMPREPLY < <(compgen -f -- "$cur")
        if [[ -n $options && $cword -eq 1 ]]; then
          mapfile -t -O "${#COMPREPLY[@]}" COMPREPLY < <(compgen -W "match" -- "$cur")
        fi
      fi
      return 0
      ;;
  esac
  # The option and its value were one word: each candidate keeps the option in front.
  if [[ ${words[cword]} == --*=* ]]; then
    COMPREPLY=("${COMPREPLY[@]/#/${option}=}")
  fi
  return 0
}
complete -F _varnok varnok
