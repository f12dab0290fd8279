# Run by CPack (CPACK_PRE_BUILD_SCRIPTS) on the Debian package's staging
# tree, after the install rules have filled it and before it is packed: what
# Debian's policy asks of a package and `cmake --install` need not do.
# - the zsh and fish completions where Debian's shells look for a package's
#   own (share/zsh/vendor-completions, share/fish/vendor_completions.d),
#   checked: the install rules choose zsh's by the prefix;
# - the binary without the compiler's .comment section, as Debian strips its
#   own (CPACK_STRIP_FILES has stripped the rest);
# - the manual page compressed, gzip -9n (no name, no time stamp, so that
#   the same page makes the same bytes);
# - the JSON Lines reference, /usr/share/doc/varsweep/json-lines.md.gz,
#   compressed alike, as debhelper compresses a document of more than 4 kB
#   there (the source package's route; .ci/packages holds the two alike);
# - /usr/share/doc/varsweep/copyright, the machine-readable debian/copyright,
#   whose licence text must be the repository's LICENSE;
# - /usr/share/doc/varsweep/changelog.gz, debian/changelog compressed alike,
#   its first entry signed by the package's Maintainer.
# CPACK_VARSWEEP_SOURCE_DIR is the source tree.

set(stage "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(source "${CPACK_VARSWEEP_SOURCE_DIR}")
set(doc "${stage}/share/doc/${CPACK_PACKAGE_NAME}")
set(file_mode OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(dir_mode OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Writes the gzip -9n form of in as out, mode 0644.
function(compress in out)
    execute_process(COMMAND gzip -9n -c "${in}" OUTPUT_FILE "${out}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "gzip -9n ${in} failed")
    endif()
    file(CHMOD "${out}" PERMISSIONS ${file_mode})
endfunction()

foreach(completion share/zsh/vendor-completions/_varsweep share/fish/vendor_completions.d/varsweep.fish)
    if(NOT EXISTS "${stage}/${completion}")
        message(FATAL_ERROR "the staging tree has no ${stage}/${completion}")
    endif()
endforeach()
if(EXISTS "${stage}/share/zsh/site-functions")
    message(FATAL_ERROR "the staging tree has share/zsh/site-functions, which Debian's zsh does not read")
endif()

find_program(objcopy NAMES objcopy REQUIRED)
execute_process(COMMAND "${objcopy}" --remove-section=.comment "${stage}/bin/varsweep" RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "objcopy --remove-section=.comment ${stage}/bin/varsweep failed")
endif()

set(page "${stage}/share/man/man1/varsweep.1")
if(NOT EXISTS "${page}")
    message(FATAL_ERROR "the staging tree has no ${page}")
endif()
compress("${page}" "${page}.gz")
file(REMOVE "${page}")

set(reference "${doc}/json-lines.md")
if(NOT EXISTS "${reference}")
    message(FATAL_ERROR "the staging tree has no ${reference}")
endif()
compress("${reference}" "${reference}.gz")
file(REMOVE "${reference}")

# The last paragraph of debian/copyright must be LICENSE less its title line
# and the empty line after it, in the format's form: each line indented by
# one space, an empty line written " .".
file(READ "${source}/LICENSE" licence)
string(FIND "${licence}" "\n\n" title_end)
math(EXPR body_at "${title_end} + 2")
string(SUBSTRING "${licence}" ${body_at} -1 licence)
string(REGEX REPLACE "\n$" "" licence "${licence}")
string(REPLACE "\n\n" "\n.\n" licence "${licence}")
string(REPLACE "\n" "\n " licence "${licence}")
set(paragraph "\n\nLicense: Expat\n ${licence}\n")
file(READ "${source}/debian/copyright" copyright)
string(LENGTH "${copyright}" copyright_len)
string(LENGTH "${paragraph}" paragraph_len)
math(EXPR tail_at "${copyright_len} - ${paragraph_len}")
if(tail_at LESS 0)
    set(tail_at 0)
endif()
string(SUBSTRING "${copyright}" ${tail_at} -1 tail)
if(NOT tail STREQUAL paragraph)
    message(FATAL_ERROR "debian/copyright: its last paragraph is not the licence text of LICENSE")
endif()

file(MAKE_DIRECTORY "${doc}")
file(CHMOD "${stage}/share/doc" "${doc}" PERMISSIONS ${dir_mode})
file(COPY_FILE "${source}/debian/copyright" "${doc}/copyright")
file(CHMOD "${doc}/copyright" PERMISSIONS ${file_mode})

# The changelog's first entry is the release being packed: its trailer is
# signed by whoever packs it, the package's Maintainer (VARSWEEP_MAINTAINER),
# its date kept. The older entries stay as they were signed.
file(READ "${source}/debian/changelog" changelog)
string(FIND "${changelog}" "\n -- " trailer_at)
if(trailer_at LESS 0)
    message(FATAL_ERROR "debian/changelog: its first entry has no trailer line ' -- NAME <ADDRESS>  DATE'")
endif()
math(EXPR signer_at "${trailer_at} + 5")
string(SUBSTRING "${changelog}" 0 ${signer_at} head)
string(SUBSTRING "${changelog}" ${signer_at} -1 tail)
string(FIND "${tail}" "  " date_at)
string(FIND "${tail}" "\n" line_end)
if(date_at LESS 0 OR (line_end GREATER_EQUAL 0 AND date_at GREATER line_end))
    message(FATAL_ERROR "debian/changelog: its first trailer line has no two spaces before its date")
endif()
string(SUBSTRING "${tail}" ${date_at} -1 tail)
file(WRITE "${doc}/changelog" "${head}${CPACK_PACKAGE_CONTACT}${tail}")
compress("${doc}/changelog" "${doc}/changelog.gz")
file(REMOVE "${doc}/changelog")
