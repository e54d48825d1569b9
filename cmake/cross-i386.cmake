# i386: 32 bits, little-endian. Its programs run on an amd64 machine as they are, with the cross
# compiler's runtime, its dynamic loader included.
set(LOOPCHECK_CROSS_ARCH i386)
set(LOOPCHECK_CROSS_TRIPLET i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
string(APPEND CMAKE_EXE_LINKER_FLAGS_INIT
       " -Wl,--dynamic-linker=${loopcheck_runtime}/lib/ld-linux.so.2")
