# ppc64el: 64 bits, little-endian. Its programs run under qemu-user.
set(LOOPCHECK_CROSS_ARCH ppc64el)
set(LOOPCHECK_CROSS_TRIPLET powerpc64le-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(LOOPCHECK_CROSS_QEMU qemu-ppc64le)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
