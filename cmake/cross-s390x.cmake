# s390x: 64 bits, big-endian. Its programs run under qemu-user.
set(LOOPCHECK_CROSS_ARCH s390x)
set(LOOPCHECK_CROSS_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(LOOPCHECK_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
