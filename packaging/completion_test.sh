#!/bin/sh
# The shell completions as a user gets them: `cmake --install` puts them where bash-completion,
# zsh and fish look, each shell finds its file there by itself, and the options that
# `tamblo --help` names are all completed. bash and fish complete for real: bash through
# bash-completion's own loader and the completion function with the words of a command line,
# fish with `complete -C`. DIRECTORY and --program-dir take folders, not files.
#
#   completion_test.sh BUILD_DIR WORK_DIR
set -eu
build=$(realpath "$1")
work=$2

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work/home" "$work/here/Eine Mappe" "$work/here/Band"
work=$(realpath "$work")
: >"$work/here/Brief.txt"
prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >"$work/install.log" || {
  cat "$work/install.log" >&2
  fail "cmake --install"
}
bash_file=$prefix/share/bash-completion/completions/tamblo
zsh_file=$prefix/share/zsh/site-functions/_tamblo
fish_file=$prefix/share/fish/vendor_completions.d/tamblo.fish
for f in "$bash_file" "$zsh_file" "$fish_file"; do
  [ -f "$f" ] || fail "${f#"$prefix"/} not installed"
done

options=$("$prefix/bin/tamblo" --help | grep -o -E '(^|[ ,[|])--?[A-Za-z][A-Za-z0-9-]*' |
  sed 's/^[ ,[|]//' | sort -u)
[ -n "$options" ] || fail "tamblo --help names no option"

# The shells run with a home of their own, so that no user's settings take part, and find the
# program and its completions under the prefix, as on a machine where it is installed.
export HOME="$work/home" PATH="$prefix/bin:$PATH" XDG_DATA_DIRS="$prefix/share"
cd "$work/here"

[ -f /usr/share/bash-completion/bash_completion ] ||
  fail "bash-completion is not installed (Debian package bash-completion)"
# bash: every line is one case: the words of the command line, the last one being completed,
# then "=>" and the completions, sorted.
bash --norc --noprofile -c '
  . /usr/share/bash-completion/bash_completion
  __load_completion tamblo || { echo "bash-completion does not find the completion of tamblo"; exit 1; }
  complete -p tamblo
  complete() { :; }
  for words in "tamblo -" "tamblo --su" "tamblo --ex" "tamblo -r " "tamblo -r B" \
               "tamblo --program-dir E" "tamblo --jobs " "tamblo --style m" "tamblo --exclude " "tamblo -- -"; do
    read -r -a COMP_WORDS <<<"$words"
    [ "${words% }" = "$words" ] || COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$words COMP_POINT=${#words}
    COMPREPLY=()
    _tamblo tamblo "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
    printf "%s =>" "$words"
    [ ${#COMPREPLY[@]} = 0 ] || printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
    echo
  done' >"$work/bash.out" 2>&1 || {
  cat "$work/bash.out" >&2
  fail "bash"
}
grep -q -x 'complete -F _tamblo tamblo' "$work/bash.out" || fail "bash: $(head -1 "$work/bash.out")"
want() {
  grep -q -x -F -- "$1 =>$2" "$work/bash.out" ||
    fail "bash completes \"$1\" as \"$(grep -F -- "$1 =>" "$work/bash.out" | sed 's/^.*=>//')\", not \"$2\""
}
want "tamblo --su" "--subdirs "
want "tamblo --ex" "--exclude "
want "tamblo -r " "Band Eine Mappe "
want "tamblo -r B" "Band "
want "tamblo --program-dir E" "Eine Mappe "
want "tamblo --jobs " "1 2 4 8 "
want "tamblo --style m" "modern "
want "tamblo --exclude " ""
want "tamblo -- -" ""
all=$(grep -F -- 'tamblo - =>' "$work/bash.out")
for option in $options; do
  printf "%s\n" "$all" | grep -q -E -- "[> ]$option " || fail "bash does not complete $option"
done

# fish finds its file through XDG_DATA_DIRS.
command -v fish >/dev/null 2>&1 || fail "fish is not installed (Debian package fish)"
fish -c 'complete -C "tamblo -"' | cut -f1 >"$work/fish.out"
for option in $options; do
  grep -q -x -- "$option" "$work/fish.out" || fail "fish does not complete $option"
done
[ "$(fish -c 'complete -C "tamblo --program-dir "' | cut -f1 | sort | tr '\n' ' ')" = "Band/ Eine Mappe/ " ] ||
  fail "fish completes --program-dir as: $(fish -c 'complete -C "tamblo --program-dir "' | tr '\n' ' ')"

# zsh: the file reads without error, compinit takes it for tamblo from the folder that zsh
# searches under /usr/local, and it names every option.
command -v zsh >/dev/null 2>&1 || fail "zsh is not installed (Debian package zsh)"
zsh -n "$zsh_file" || fail "zsh cannot read _tamblo"
[ "$(zsh -f -c "fpath=('$prefix/share/zsh/site-functions' \$fpath); autoload -U compinit;
     compinit -u -d '$work/zcompdump'; print -r -- \$_comps[tamblo]")" = _tamblo ] ||
  fail "zsh's compinit does not take _tamblo for tamblo"
for option in $options; do
  grep -q -E -- "(^|[{,'*])$option([]},=+[]|$)" "$zsh_file" || fail "the zsh completion lacks $option"
done
echo "completions passed: bash, fish and zsh, $(echo $options | wc -w) options"
