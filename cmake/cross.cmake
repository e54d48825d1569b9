# Builds for another Debian architecture with Debian's cross compiler for it: the toolchain files
# beside this one (cross-ARCH.cmake) set LOOPCHECK_CROSS_ARCH (Debian's name for it),
# LOOPCHECK_CROSS_TRIPLET (the compiler's) and, where the machine cannot run its programs itself,
# LOOPCHECK_CROSS_QEMU (the qemu-user program that can), then include this. The libraries come
# from a sysroot that .ci/sysroot unpacks from that architecture's packages; the tests' fonts,
# and the programs the build runs, come from the machine that builds.

set(CMAKE_SYSTEM_NAME Linux)
# On 32-bit ARM, GCC notes at every std::span passed by value that its ABI changed in GCC 7.1:
# nothing here links code built before that.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL arm)
  string(APPEND CMAKE_CXX_FLAGS_INIT " -Wno-psabi")
endif()
set(CMAKE_C_COMPILER ${LOOPCHECK_CROSS_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${LOOPCHECK_CROSS_TRIPLET}-g++)

# The toolchain file is read again for every check configure compiles, in another folder.
get_filename_component(loopcheck_sysroot
                       "${CMAKE_CURRENT_LIST_DIR}/../build/sysroot-${LOOPCHECK_CROSS_ARCH}"
                       ABSOLUTE)
set(loopcheck_runtime /usr/${LOOPCHECK_CROSS_TRIPLET})
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-multiarch
                OUTPUT_VARIABLE loopcheck_multiarch OUTPUT_STRIP_TRAILING_WHITESPACE)

set(CMAKE_FIND_ROOT_PATH ${loopcheck_sysroot} ${loopcheck_runtime})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(loopcheck_libraries ${loopcheck_sysroot}/usr/lib/${loopcheck_multiarch})
set(ENV{PKG_CONFIG_LIBDIR}
    "${loopcheck_libraries}/pkgconfig:${loopcheck_sysroot}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${loopcheck_sysroot})

# The sysroot's libraries are found when the programs run, and link their own dependencies: an
# RPATH, unlike a RUNPATH, serves the libraries' own dependencies too.
set(loopcheck_library_dirs ${loopcheck_runtime}/lib ${loopcheck_libraries}
    ${loopcheck_sysroot}/lib/${loopcheck_multiarch})
list(JOIN loopcheck_library_dirs ":" loopcheck_path)
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-Wl,-rpath-link,${loopcheck_path} -Wl,--disable-new-dtags,-rpath,${loopcheck_path}")

# The loader and the C and C++ runtimes come from the cross compiler's runtime.
if(LOOPCHECK_CROSS_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${LOOPCHECK_CROSS_QEMU} -L ${loopcheck_runtime})
endif()
