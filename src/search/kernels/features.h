// Which kernels this build of the search holds. The build compiles one
// object library for each kernel of its CPU, with that instruction set's
// flags (cmake/kernels.cmake), and defines DIAGFILTER_KERNEL_<SET> for the
// dispatcher and for every kernel, so that both agree on what is there.
#ifndef DIAGFILTER_KERNELS_FEATURES_H
#define DIAGFILTER_KERNELS_FEATURES_H

#if (defined(DIAGFILTER_KERNEL_SSE2) || defined(DIAGFILTER_KERNEL_SSSE3) || defined(DIAGFILTER_KERNEL_AVX2)) \
    && !defined(__x86_64__)
#error "the x86-64 kernels are for x86-64 alone"
#endif
#if defined(DIAGFILTER_KERNEL_NEON) && !(defined(__aarch64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__)
#error "the NEON kernel is for little-endian aarch64 alone"
#endif

// Kernels that not every CPU of the target has are chosen after asking the
// CPU, once; SSE2 and NEON every x86-64 and aarch64 CPU has.
#if defined(DIAGFILTER_KERNEL_SSSE3) || defined(DIAGFILTER_KERNEL_AVX2)
#define DIAGFILTER_ASKS_THE_CPU 1
#endif

#endif
