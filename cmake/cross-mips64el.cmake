# mips64el: 64 bits, little-endian. Its programs run under qemu-user.
set(LOOPCHECK_CROSS_ARCH mips64el)
set(LOOPCHECK_CROSS_TRIPLET mips64el-linux-gnuabi64)
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(LOOPCHECK_CROSS_QEMU qemu-mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
