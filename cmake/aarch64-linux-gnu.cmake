# Cross-builds for aarch64 Linux with Debian's g++-aarch64-linux-gnu and
# runs the result under qemu-aarch64 (qemu-user).
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(DIAGFILTER_TRIPLE aarch64-linux-gnu)
set(DIAGFILTER_QEMU_CPU aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
