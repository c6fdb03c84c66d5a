# The search's kernels: the vector scans of each instruction set that the
# target's CPU may have, narrowest first. Each is compiled as an object
# library of its own with its instruction set's flags (src/search), and
# the dispatcher chooses among them at run time. DIAGFILTER_SIMD=OFF builds
# none: the portable code alone.
option(DIAGFILTER_SIMD "Build the vector kernels (SSE2, SSSE3 and AVX2 on x86-64, NEON on aarch64); OFF builds the portable search alone" ON)

set(DIAGFILTER_KERNELS "")
if(DIAGFILTER_SIMD AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$")
    set(DIAGFILTER_KERNELS sse2 ssse3 avx2)
elseif(DIAGFILTER_SIMD AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
    set(DIAGFILTER_KERNELS neon)
endif()

# The flags of each kernel beyond what every CPU of the target has.
set(DIAGFILTER_KERNEL_FLAGS_sse2 "")
set(DIAGFILTER_KERNEL_FLAGS_ssse3 -mssse3)
set(DIAGFILTER_KERNEL_FLAGS_avx2 -mavx2)
set(DIAGFILTER_KERNEL_FLAGS_neon "")
