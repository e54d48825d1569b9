# s390x: 64 bits, big-endian. Its programs run under qemu-user, with the cross compiler's runtime
# for their dynamic loader.
set(LOOPCHECK_CROSS_ARCH s390x)
set(LOOPCHECK_CROSS_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/cross.cmake)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-s390x -L ${loopcheck_runtime})
