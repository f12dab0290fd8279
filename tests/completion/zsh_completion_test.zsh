#!/usr/bin/env zsh
# The zsh completion (completion/_varsweep), found by compinit in $fpath in
# an interactive zsh on a pseudo-terminal (zpty), asked with the Tab key to
# complete command lines in a fixture installation: the options, a
# directory, and for -a/--account the account folders varsweep would walk
# there (found case-blind as wtf/account, no dot-folders, no links, no
# files), of the DIRECTORY the command line names or else of the current
# directory; an account beginning with "-" only after --account=.
#   zsh -f zsh_completion_test.zsh PATH/TO/_varsweep
emulate -L zsh
setopt err_return no_unset
zmodload zsh/zpty

root=$(mktemp -d "${TMPDIR:-/tmp}/varsweep-zsh-completion-XXXXXX")
trap 'zpty -d vs 2>/dev/null; rm -rf -- $root' EXIT
# The shell's own files in a dot-folder, which no completion offers.
shell=$root/.shell
mkdir -p $shell/fpath
cp -- $1 $shell/fpath/_varsweep

app=$root/App
mkdir -p $app/Interface/AddOns/Mod $app/wtf/ACCOUNT/{Alice,Bob,'Carol Ann',.hidden} $root/Outside \
    $root/Twice/wtf/account/A $root/Twice/WTF/Account/B
ln -s $root/Outside $app/wtf/ACCOUNT/Linked
touch $app/wtf/ACCOUNT/loose
# Out of the way of the rows below: an account whose name ends in a
# backslash, and an installation whose name begins with "~".
slash=$root/Outside/Slash
mkdir -p $slash/Interface/AddOns $slash/WTF/Account/'back\' $root/Outside/'~App'/wtf/account/Bob
# Account names that need quoting, and one that looks like an option.
odd=$root/Odd
mkdir -p $odd/Interface/AddOns $odd/WTF/Account/{Alice,'sp a','$(x)',"it's",-dash}

# The shell under test: no start-up files, compinit over our fpath. Its
# completion functions' compadd is wrapped to record what each offers once
# matched against the typed word; ^T writes the edited line to a file, ^X1
# moves to the directory and home a case asks for and sets complete_in_word
# as it asks.
out=$shell/out
cat >$shell/setup.zsh <<EOF
PS1= RPS1=
bindkey -e
fpath=($shell/fpath \$fpath)
autoload -Uz compinit && compinit -u -D
compadd() {
    local a
    for a in "\$@"; do
        [[ \$a == -- ]] && break
        [[ \$a == -[OAD] ]] && { builtin compadd "\$@"; return; }
    done
    local -a offered
    builtin compadd -O offered "\$@"
    (( \$#offered )) && print -rl -- "\${(@)offered}" >>$out.offered
    builtin compadd "\$@"
}
vs-line() { print -r -- "\$BUFFER" >$out.tmp && mv $out.tmp $out.line }
vs-case() {
    cd -- "\$(<$out.cwd)"; HOME=\$(<$out.home)
    if [[ -e $out.in-word ]]; then setopt complete_in_word; else unsetopt complete_in_word; fi
}
zle -N vs-line
zle -N vs-case
bindkey '^T' vs-line
bindkey '^X1' vs-case
print ready >$out.ready
EOF

zpty vs env TERM=dumb zsh -f -i
zpty -w vs "source ${(q)shell}/setup.zsh"

# Waits up to five seconds for file $1, reading what the shell writes.
await() {
    local i junk
    for i in {1..100}; do
        [[ -e $1 ]] && return 0
        zpty -rt vs junk || true
        sleep 0.05
    done
    return 1
}
await $out.ready || { print -u2 "the test shell did not start"; exit 1 }

failures=0

# expect CWD OFFERED LINE TYPED [AFTER]: types TYPED then AFTER in CWD, the
# cursor at TYPED's end, and presses Tab once. What the completion offered
# (each in [], sorted) must be OFFERED (empty: nothing) and the line then
# LINE. $HOME is $root. With in_word set, complete_in_word is on: the
# cursor stays where it is, inside the word, rather than moving to its end.
expect() {
    local cwd=$1 want=$2 want_line=$3 typed=$4 after=${5-} got line
    rm -f -- $out.offered $out.line $out.in-word
    print -r -- $cwd >$out.cwd
    print -r -- $root >$out.home
    [[ -n ${in_word-} ]] && print >$out.in-word
    # ^U empties the line; ^B moves back over AFTER.
    zpty -n -w vs $'\x15\x18'1$typed$after${(pl:$#after::\x02:):-}$'\t\x14'
    if ! await $out.line; then
        print -u2 "FAIL: '$typed$after' in $cwd: no answer"
        (( failures++ )) || true
        return 0
    fi
    got=
    [[ -e $out.offered ]] && got=${(j::)${(@on)${(@u)${(f)"$(<$out.offered)"}}}/(#m)*/[$MATCH]}
    line=$(<$out.line)
    if [[ $got != $want || $line != $want_line ]]; then
        print -u2 -r "FAIL: '$typed$after' in $cwd: offered '$got', line '$line'; want '$want', '$want_line'"
        (( failures++ )) || true
    else
        print -r "ok: '$typed$after': $got -> $line"
    fi
}

setopt extended_glob
expect $app '[--dry-run]' 'varsweep --dry-run ' 'varsweep --dr'
expect $app '[--account]' 'varsweep -n --account=' 'varsweep -n --acc'
expect $app '[--json]' 'varsweep -n --json ' 'varsweep -n --js'
# The accounts of the current directory, or of the DIRECTORY named.
expect $app '[Alice][Bob][Carol Ann]' 'varsweep -a ' 'varsweep -a '
expect $root '' 'varsweep -a ' 'varsweep -a '
expect $root '[Alice][Bob][Carol Ann]' 'varsweep -n -a  App' 'varsweep -n -a ' ' App'
expect $root '[Bob]' "varsweep -n -a Bob  'App'" 'varsweep -n -a B' " 'App'"
expect $root/Outside '[Bob]' 'varsweep -n -a Bob  ~/App' 'varsweep -n -a B' ' ~/App'
expect $app '[Carol Ann]' 'varsweep --account Carol\ Ann ' 'varsweep --account C'
expect $app '[Alice]' 'varsweep --account=Alice ' 'varsweep --account=A'
# The cursor moved back before DIRECTORY, no blank between them (-a |App).
# zsh completes the whole word there unless complete_in_word is on; with it
# the text after the cursor is the word it will be once the account is put
# before it, so the accounts are DIRECTORY's, and the account chosen ends
# with a blank that keeps it a word of its own.
expect $root '' 'varsweep -n -a App' 'varsweep -n -a ' 'App'
in_word=1 expect $root '[Alice][Bob][Carol Ann]' 'varsweep -n -a App' 'varsweep -n -a ' 'App'
in_word=1 expect $root '[Bob]' 'varsweep -n -a Bob App' 'varsweep -n -a B' 'App'
in_word=1 expect $root '[Carol Ann]' 'varsweep -n -a Carol\ Ann App' 'varsweep -n -a C' "'App'"
# Inside a quote the text after the cursor is quoted text of the word.
in_word=1 expect $root '' "varsweep -n -a 'CApp'" "varsweep -n -a 'C" "App'"
in_word=1 expect $root '[Bob]' 'varsweep -n --account=Bob App' 'varsweep -n --account=B' 'App'
in_word=1 expect $root '[Bob]' 'varsweep -a Bob -n App' 'varsweep -a B' '-n App'
in_word=1 expect $app '[Bob]' 'varsweep -a Bob ' 'varsweep -a B'
# A quote or a backslash is read in the typed word, and a "~" only where the
# shell expands it: at the start of a word.
expect $slash '[back\]' 'varsweep -a "back\\" ' 'varsweep -a "ba'
expect $slash '[back\]' 'varsweep -a back\\ ' 'varsweep -a ba'
expect $root/Outside '[Bob]' 'varsweep -n -a Bob  ./~App' 'varsweep -n -a B' ' ./~App'
# Two spellings of the account directory stop varsweep: nothing to offer.
expect $root/Twice '' 'varsweep -a ' 'varsweep -a '
# A repeated -a completes as the first, its pattern no DIRECTORY.
expect $app '[Alice][Bob][Carol Ann]' 'varsweep -a Alice -a ' 'varsweep -a Alice -a '
expect $root '[Bob]' 'varsweep -a Alice -a Bob  App' 'varsweep -a Alice -a B' ' App'
# The typed word read through its quoting, an open quote included; what is
# put in its place quoted for the shell.
expect $odd '[$(x)][Alice][it'"'"'s][sp a]' 'varsweep -a ' 'varsweep -a '
expect $odd '[sp a]' 'varsweep -a sp\ a ' 'varsweep -a sp\ '
expect $odd '[sp a]' "varsweep -a 'sp a' " "varsweep -a 'sp"
expect $odd '[sp a]' 'varsweep -a "sp a" ' 'varsweep -a "sp'
expect $odd '[$(x)]' 'varsweep -a \$\(x\) ' 'varsweep -a \$('
expect $odd '[$(x)]' "varsweep -a '\$(x)' " "varsweep -a '\$("
expect $odd "[it's]" "varsweep -a it\\'s " 'varsweep -a it'
# An account beginning with "-" only after --account=: varsweep refuses a
# separate -a -dash as a forgotten pattern.
expect $odd '' 'varsweep -a -' 'varsweep -a -'
expect $odd '' 'varsweep --account -' 'varsweep --account -'
expect $odd '[-dash]' 'varsweep --account=-dash ' 'varsweep --account=-'
expect $odd '[$(x)][-dash][Alice][it'"'"'s][sp a]' 'varsweep --account=' 'varsweep --account='
# After DIRECTORY varsweep takes nothing more; DIRECTORY is a directory.
expect $root '' 'varsweep App -' 'varsweep App -'
expect $root '[App][Odd][Outside][Twice]' 'varsweep -n ' 'varsweep -n '
expect $root '[App]' 'varsweep -- App/' 'varsweep -- A'

(( failures == 0 )) || { print -u2 "$failures completion(s) wrong"; exit 1 }
