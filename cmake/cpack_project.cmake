# Read by cpack (CPACK_PROJECT_CONFIG_FILE) before it builds a package:
# every file time in the package is SOURCE_DATE_EPOCH, which CPack's archive
# writer honours. A value already in the environment stays, as the
# reproducible-builds convention asks; otherwise it is the date of
# debian/changelog's first entry, which configuring worked out, so that two
# builds of the same commit pack the same bytes.
if("$ENV{SOURCE_DATE_EPOCH}" STREQUAL "")
    set(ENV{SOURCE_DATE_EPOCH} "${CPACK_VARSWEEP_SOURCE_DATE_EPOCH}")
endif()
