# armhf: 32 bits, little-endian, floating point in VFP registers. Runs under qemu-user.
set(LOOPCHECK_CROSS_ARCH armhf)
set(LOOPCHECK_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(LOOPCHECK_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
