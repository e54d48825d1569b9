# armel: 32 bits, little-endian, floating point in software. Its programs run under qemu-user.
set(LOOPCHECK_CROSS_ARCH armel)
set(LOOPCHECK_CROSS_TRIPLET arm-linux-gnueabi)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(LOOPCHECK_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
