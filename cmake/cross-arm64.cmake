# arm64: 64 bits, little-endian. Its programs run under qemu-user.
set(LOOPCHECK_CROSS_ARCH arm64)
set(LOOPCHECK_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(LOOPCHECK_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
