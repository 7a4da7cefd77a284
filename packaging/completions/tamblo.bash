# Completion of tamblo's options for bash. DIRECTORY and --program-dir take folders only.
_tamblo() {
  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD - 1]} i
  # "--jobs=4": bash splits the word at "=" (COMP_WORDBREAKS).
  if [[ $cur == = ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 1]}
    cur=
  elif [[ $prev == = && $COMP_CWORD -ge 2 ]]; then
    prev=${COMP_WORDS[COMP_CWORD - 2]}
  fi
  COMPREPLY=()
  case $prev in
    --program-dir)
      compopt -o filenames 2>/dev/null
      mapfile -t COMPREPLY < <(compgen -d -- "$cur")
      return
      ;;
    --exclude) return ;;  # a pattern of the user's own
    -j | --jobs)
      mapfile -t COMPREPLY < <(compgen -W '1 2 4 8' -- "$cur")
      return
      ;;
    --style)
      mapfile -t COMPREPLY < <(compgen -W 'classic modern' -- "$cur")
      return
      ;;
  esac
  # After "--" every word is DIRECTORY.
  for ((i = 1; i < COMP_CWORD; i++)); do
    [[ ${COMP_WORDS[i]} == -- ]] && break
  done
  if [[ $cur == -* && $i -eq $COMP_CWORD ]]; then
    mapfile -t COMPREPLY < <(compgen -W '-r --subdirs -s --sound-only -a --autorun
      --program-dir --relative --style --exclude -L --follow --id3v2 -k --keep-going -j --jobs
      -v --verbose -q --quiet -h --help -V --version' -- "$cur")
    return
  fi
  compopt -o filenames 2>/dev/null
  mapfile -t COMPREPLY < <(compgen -d -- "$cur")
}
complete -F _tamblo tamblo
