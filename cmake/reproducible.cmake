# What keeps two builds of the same commit, in two folders, byte for byte
# the same in the release packages (the package rules in package.cmake add
# the file times, from debian/changelog):
# - no build path in what is compiled: in the optimised builds the source
#   and build trees are mapped to relative names (-ffile-prefix-map, as
#   dpkg-buildflags does for Debian's packages); the debug builds keep the
#   real paths, which a debugger needs to find the sources. Of two maps
#   that match, the compiler takes the later one, so a build tree inside
#   the source tree becomes "build";
# - on Windows no link time in the executable's header: ld writes 0 there
#   (a Windows program needs no time stamp; the loader does not read it).

if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.;-ffile-prefix-map=${PROJECT_BINARY_DIR}=build>")
endif()
if(MINGW)
    add_link_options(-Wl,--no-insert-timestamp)
endif()
