#!/usr/bin/env fish
# The fish completion (completion/varsweep.fish), found by fish in
# $fish_complete_path and asked with `complete -C` for the completions of
# command lines in a fixture installation: the options, a directory, and for
# -a/--account the account folders varsweep would walk in the current
# directory (found case-blind as wtf/account, no dot-folders, no links, no
# files; fish shows a completion no DIRECTORY after the cursor); an account
# beginning with "-" only after --account=.
#   fish --no-config fish_completion_test.fish PATH/TO/varsweep.fish
set -l root (mktemp -d (set -q TMPDIR; and echo $TMPDIR; or echo /tmp)/varsweep-fish-completion-XXXXXX)
or exit 1
# Found where fish looks, as an installed completion is; the dot-folder
# is offered by no completion.
mkdir -p $root/.complete
cp -- $argv[1] $root/.complete/varsweep.fish
set -p fish_complete_path $root/.complete
# fish loads a command's completion once the command is on PATH.
mkdir -p $root/.bin
printf '#!/bin/sh\n' >$root/.bin/varsweep
chmod +x $root/.bin/varsweep
set -px PATH $root/.bin

set -g app $root/App
mkdir -p $app/Interface/AddOns/Mod $app/wtf/ACCOUNT/{Alice,Bob,'Carol Ann',.hidden} $root/Outside \
    $root/Twice/wtf/account/A $root/Twice/WTF/Account/B
ln -s $root/Outside $app/wtf/ACCOUNT/Linked
touch $app/wtf/ACCOUNT/loose
# Out of the way of the rows below: an account whose name ends in a
# backslash.
set -g slash $root/Outside/Slash
mkdir -p $slash/Interface/AddOns $slash/WTF/Account/'back\\'
# Account names that need quoting, and one that looks like an option.
set -g odd $root/Odd
mkdir -p $odd/Interface/AddOns $odd/WTF/Account/{Alice,'sp a','$(x)',"it's",-dash}

set -g failures 0

# expect CWD WANT LINE: the completions of command line LINE, the cursor at
# its end, in CWD, each in [] and sorted without their descriptions, must be
# WANT (empty: none).
function expect
    set -l cwd $argv[1]
    set -l want $argv[2]
    set -l line $argv[3]
    set -l got (cd $cwd; and complete -C $line | string replace -r '\t.*' '' | sort | string join '][')
    test -n "$got"; and set got "[$got]"
    if test "$got" != "$want"
        echo "FAIL: in $cwd, '$line': got '$got', want '$want'" >&2
        set failures (math $failures + 1)
    else
        echo "ok: '$line': $got"
    end
end

expect $app '[--dry-run]' 'varsweep --dr'
expect $app '[--account]' 'varsweep -n --acc'
expect $app '[--json]' 'varsweep -n --js'
# The accounts of the current directory.
expect $app '[Alice][Bob][Carol Ann]' 'varsweep -a '
expect $root '' 'varsweep -a '
expect $app '[Carol Ann]' 'varsweep --account C'
expect $app '[--account=Alice]' 'varsweep --account=A'
# Two spellings of the account directory stop varsweep: nothing to offer.
expect $root/Twice '' 'varsweep -a '
# A repeated -a completes as the first, its pattern no DIRECTORY.
expect $app '[Alice][Bob][Carol Ann]' 'varsweep -a Alice -a '
expect $app '[Bob]' 'varsweep -k Old -a Alice --account B'
# The typed word read through its quoting, an open quote included.
expect $odd '[$(x)][Alice][it\'s][sp a]' 'varsweep -a '
expect $odd '[sp a]' 'varsweep -a sp\ '
expect $odd '[sp a]' "varsweep -a 'sp"
expect $odd '[sp a]' 'varsweep -a "sp'
expect $odd '[$(x)]' 'varsweep -a \$\('
expect $odd '[$(x)]' "varsweep -a '\$("
expect $odd '[it\'s]' 'varsweep -a it'
expect $slash '[back\\]' 'varsweep -a "ba'
expect $slash '[back\\]' 'varsweep -a ba'
# An account beginning with "-" only after --account=: varsweep refuses a
# separate -a -dash as a forgotten pattern, and a pattern glued to -a.
expect $odd '' 'varsweep -a -'
expect $odd '' 'varsweep --account -'
expect $odd '' 'varsweep -aA'
expect $odd '[--account=-dash]' 'varsweep --account=-'
expect $odd '[--account=$(x)][--account=-dash][--account=Alice][--account=it\'s][--account=sp a]' 'varsweep --account='
# After DIRECTORY varsweep takes nothing more; DIRECTORY is a directory.
expect $root '' 'varsweep App -'
expect $app '' 'varsweep App -a '
expect $root '[--][App/][Odd/][Outside/][Twice/]' 'varsweep '
expect $root '[App/]' 'varsweep -- A'

rm -rf -- $root
if test $failures -ne 0
    echo "$failures completion(s) wrong" >&2
    exit 1
end
