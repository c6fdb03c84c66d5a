# Cross-builds for s390x Linux (big-endian) with Debian's
# g++-s390x-linux-gnu and runs the result under qemu-s390x (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(DIAGFILTER_TRIPLE s390x-linux-gnu)
set(DIAGFILTER_QEMU_CPU s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
