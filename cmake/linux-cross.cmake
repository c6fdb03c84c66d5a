# Shared by the Linux cross toolchains: Debian's cross compiler for
# DIAGFILTER_TRIPLE, its libraries under /usr/<triple>, and qemu-user, where
# it is there, to run what it builds, so that ctest on the cross build runs
# the tests unchanged.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${DIAGFILTER_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${DIAGFILTER_TRIPLE}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${DIAGFILTER_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The tests need qemu; a build for packages does not.
find_program(DIAGFILTER_QEMU NAMES qemu-${DIAGFILTER_QEMU_CPU} qemu-${DIAGFILTER_QEMU_CPU}-static)
if(DIAGFILTER_QEMU)
    # -L: where qemu finds the target's dynamic loader and C library.
    set(CMAKE_CROSSCOMPILING_EMULATOR ${DIAGFILTER_QEMU} -L /usr/${DIAGFILTER_TRIPLE})
endif()
