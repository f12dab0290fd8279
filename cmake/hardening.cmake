# The hardening Debian gives its own packages, for every target compiled from
# here on. varsweep deletes files under a user's account, often as that user
# with a terminal's full rights: a stray write must stop the program, not run
# code.
#
# GCC or Clang outside Windows:
# - stack protector (-fstack-protector-strong) and position-independent
#   executables (PIE), so that an overrun stack aborts and nothing sits at a
#   known address;
# - on ELF platforms (Linux, the BSDs) relocations read-only and bound at
#   start-up (-z relro -z now; macOS's linker has no such options);
# - _FORTIFY_SOURCE=2 in the optimised builds alone: it needs the optimiser
#   (at -O0 glibc warns and checks nothing) and would hide from the
#   sanitizers the very calls they watch. Any _FORTIFY_SOURCE a packager's
#   CXXFLAGS bring is undefined first, so that the build says which level it
#   means without a redefinition warning.
# Windows (MinGW-w64): ASLR with a high-entropy (64-bit) address space and
# DEP, which the loader applies only to executables marked for them, and the
# stack protector, whose runtime (libssp) the static link puts into the
# executable.

if(WIN32)
    if(MINGW)
        # Given to the link too, which then adds libssp: with the toolchain's
        # -static it is the archive, so varsweep.exe still needs no DLL of
        # its own.
        add_compile_options(-fstack-protector-strong)
        add_link_options(-fstack-protector-strong -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
    endif()
    return()
endif()

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    return()
endif()

include(CheckPIESupported)
check_pie_supported(LANGUAGES CXX)
set(CMAKE_POSITION_INDEPENDENT_CODE ON)
add_compile_options(-fstack-protector-strong)
if(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
    add_link_options(-Wl,-z,relro -Wl,-z,now)
endif()
if(NOT VARSWEEP_SANITIZE AND NOT VARSWEEP_FUZZ)
    add_compile_options("$<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
