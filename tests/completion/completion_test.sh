#!/bin/bash
# The bash completion (completion/varsweep.bash), sourced as bash-completion
# loads it, asked for the completions of command lines in a fixture
# installation: the options, and for -a the account folders varsweep would
# walk there (found case-blind as wtf/account, no dot-folders, no links, no
# files), of the DIRECTORY the command line names or else of the current
# directory. The typed word is read as the shell reads it, quotes still open
# included, and each completion is the text readline puts in its place,
# quoted for the shell; an account whose name begins with "-" only after
# --account=, which is how varsweep takes such a pattern.
#   completion_test.sh PATH/TO/varsweep.bash
set -u
script=$1
helpers=/usr/share/bash-completion/bash_completion
[ -r "$helpers" ] || { echo "no $helpers: install bash-completion (README, \"Test it\")" >&2; exit 1; }
source "$helpers"
source "$script"

root=$(mktemp -d "${TMPDIR:-/tmp}/varsweep-completion-XXXXXX")
trap 'rm -rf "$root"' EXIT
app=$root/App
mkdir -p "$app/Interface/AddOns/Mod" "$app/wtf/ACCOUNT/Alice" "$app/wtf/ACCOUNT/Bob" \
    "$app/wtf/ACCOUNT/Carol Ann" "$app/wtf/ACCOUNT/.hidden" "$root/Outside" "$root/Twice/wtf/account/A" \
    "$root/Twice/WTF/Account/B"
ln -s "$root/Outside" "$app/wtf/ACCOUNT/Linked"
# Account names that need quoting, and one that looks like an option.
odd=$root/Odd
mkdir -p "$odd/Interface/AddOns" "$odd/WTF/Account/Alice" "$odd/WTF/Account/sp a" \
    "$odd/WTF/Account/\$(x)" "$odd/WTF/Account/it's" "$odd/WTF/Account/-dash"
touch "$app/wtf/ACCOUNT/loose"
# Out of the way of the rows above: an account whose name ends in a
# backslash, and an installation whose name begins with "~".
slash=$root/Outside/Slash
mkdir -p "$slash/Interface/AddOns" "$slash/WTF/Account/back\\" "$root/Outside/~App/wtf/account/Bob"

failures=0

# expect CWD WANT CWORD WORD...: completes word CWORD of the command line
# WORD... (the words as bash splits them), the cursor at that word's end, in
# CWD; the completions, each in [] and sorted, must be WANT (empty: none).
# With wordbreaks set, COMP_WORDBREAKS is that. With point set, the cursor
# is that many characters into word CWORD, and the line holds every word,
# as bash hands it over when the cursor is moved back (varsweep -a |App).
expect() {
    local cwd=$1 want=$2 at=$3 got
    shift 3
    local -a w=("$@")
    got=$(
        cd "$cwd" || exit
        [ -n "${wordbreaks-}" ] && COMP_WORDBREAKS=$wordbreaks
        COMP_WORDS=("${w[@]}")
        COMP_CWORD=$at
        COMP_LINE="${w[*]:0:at+1}"
        # bash splits --account=A into three words, of one stretch of text.
        COMP_LINE=${COMP_LINE// = /=}
        COMP_POINT=${#COMP_LINE}
        if [ -n "${point-}" ]; then
            ((COMP_POINT -= ${#w[at]} - point))
            COMP_LINE="${w[*]}"
            COMP_LINE=${COMP_LINE// = /=}
        fi
        COMPREPLY=()
        _varsweep varsweep "${w[at]}" "${w[at-1]}"
        # In the order readline shows them.
        ((${#COMPREPLY[@]})) && printf '[%s]\n' "${COMPREPLY[@]}" | LC_ALL=C sort | tr -d '\n'
    )
    if [ "$got" != "$want" ]; then
        echo "FAIL: in $cwd, word $at of '${w[*]}': got '$got', want '$want'" >&2
        failures=$((failures + 1))
    else
        echo "ok: word $at of '${w[*]}': $got"
    fi
}

expect "$app" '[--dry-run]' 1 varsweep --dr
expect "$app" '[--account]' 2 varsweep -n --acc
expect "$app" '[--json]' 2 varsweep -n --js
# The accounts of the current directory, or of the DIRECTORY named.
expect "$app" '[Alice][Bob][Carol\ Ann]' 2 varsweep -a ''
expect "$root" '' 2 varsweep -a ''
expect "$root" '[Alice][Bob][Carol\ Ann]' 3 varsweep -n -a '' App
expect "$root" '[Bob]' 3 varsweep -n -a B "'App'"
expect "$root" '[Bob]' 3 varsweep -n -a B '"Ap"p'
HOME=$root expect "$root/Outside" '[Bob]' 3 varsweep -n -a B '~/App'
expect "$app" '[Carol\ Ann]' 2 varsweep --account C
expect "$app" '[Alice]' 3 varsweep --account = A
# A repeated -a completes as the first, its pattern no DIRECTORY.
expect "$app" '[Alice][Bob][Carol\ Ann]' 4 varsweep -a Alice -a ''
expect "$root" '[Bob]' 4 varsweep -a Alice -a B App
expect "$root" '[Alice]' 4 varsweep -k Old --account A App
# The typed word unquoted, an open quote included; each completion quoted
# for the shell, after a quote still open as the text inside it (readline
# closes the quote), and only the part after that quote.
expect "$odd" '[Alice][\$\(x\)][it\'"'"'s][sp\ a]' 2 varsweep -a ''
expect "$odd" '[sp\ a]' 2 varsweep -a 'sp\ '
expect "$odd" '[sp a]' 2 varsweep -a "'sp"
expect "$odd" '[sp a]' 2 varsweep -a '"sp'
expect "$odd" '[sp a]' 2 varsweep -a "'sp a"
expect "$odd" '[sp\ a]' 2 varsweep -a "'sp'"
expect "$odd" '[p a]' 2 varsweep -a "s'p"
expect "$odd" '[\$\(x\)]' 2 varsweep -a '\$('
expect "$odd" '[$(x)]' 2 varsweep -a "'\$("
expect "$odd" '[\$(x)]' 2 varsweep -a '"\$('
expect "$odd" '[it'"'\\''"'s]' 2 varsweep -a "'it"
expect "$odd" '[Carol\ Ann]' 2 varsweep -a C "'$app'"
expect "$app" '[--dry-run]' 1 varsweep "'--dr"
# An account beginning with "-" only after --account=: varsweep refuses a
# separate -a -dash as a forgotten pattern.
expect "$odd" '' 2 varsweep -a -
expect "$odd" '' 2 varsweep --account -
expect "$odd" '[-dash]' 3 varsweep --account = -
expect "$odd" '[-dash][Alice][\$\(x\)][it\'"'"'s][sp\ a]' 3 varsweep --account = ''
expect "$odd" '[-dash]' 3 varsweep --account = "'-"
# Where "=" splits no word, readline completes the whole word.
wordbreaks=$' \t\n"\'><;|&(:' expect "$odd" '[--account=-dash]' 1 varsweep --account=-
wordbreaks=$' \t\n"\'><;|&(:' expect "$odd" '[--account=sp\ a]' 1 varsweep --account=s
# The cursor moved back before DIRECTORY, no blank between them (-a |App):
# the text after the cursor is the word it will be once the completion is
# put before it, so the accounts are DIRECTORY's, and each completion ends
# with a blank that keeps it a word of its own.
point=0 expect "$root" '[Alice ][Bob ][Carol\ Ann ]' 3 varsweep -n -a App
point=1 expect "$root" '[Bob ]' 3 varsweep -n -a BApp
point=0 expect "$root" '[Alice ][Bob ][Carol\ Ann ]' 4 varsweep -n --account = App
point=4 expect "$root" '[--dry-run ]' 1 varsweep --drApp
point=0 expect "$root" '[Alice ][Bob ][Carol\ Ann ]' 2 varsweep -a -n App
point=1 expect "$root" '[Carol\ Ann ]' 3 varsweep -n -a "C'App'"
# Inside a quote open at the cursor the rest is quoted text of the word.
point=2 expect "$root" '' 3 varsweep -n -a "'CApp'"
point=2 expect "$app" '[Carol Ann]' 2 varsweep -a "'CApp'"
# A quote or a backslash is read in the typed word, and a "~" only where the
# shell expands it: at the start of a word.
expect "$slash" '[back\\]' 2 varsweep -a '"ba'
expect "$slash" '[back\\]' 2 varsweep -a ba
HOME=$root expect "$root/Outside" '[Bob]' 3 varsweep -n -a B ./~App
# Two spellings of the account directory stop varsweep: nothing to offer.
expect "$root/Twice" '' 2 varsweep -a ''
# After DIRECTORY varsweep takes nothing more; DIRECTORY is a directory.
expect "$root" '' 2 varsweep App -
expect "$root" '[App][Odd][Outside][Twice]' 2 varsweep -n ''

[ "$failures" -eq 0 ] || { echo "$failures completion(s) wrong" >&2; exit 1; }
