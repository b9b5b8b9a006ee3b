# Cross-compiles for 64-bit Arm Linux with Debian's aarch64-linux-gnu-g++,
# against the libraries of a Debian arm64 sysroot given as
# -DTRELM_ARM64_SYSROOT=<dir> (scripts/test-arm64 makes one), and with this
# machine's protoc, whose version must match the sysroot's libprotobuf.
#
# The programs are linked to run here under qemu-user through binfmt_misc:
# they name the sysroot's dynamic loader and carry an RPATH into its
# libraries, so that they also run when started with a cleared environment,
# where QEMU_LD_PREFIX would be lost. An RPATH (not a RUNPATH) also serves
# the libraries' own dependencies.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

# try_compile projects read this file again and need the sysroot too.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TRELM_ARM64_SYSROOT)
if(NOT TRELM_ARM64_SYSROOT OR NOT EXISTS "${TRELM_ARM64_SYSROOT}/lib/ld-linux-aarch64.so.1")
  message(FATAL_ERROR "TRELM_ARM64_SYSROOT must name a Debian arm64 sysroot (got \"${TRELM_ARM64_SYSROOT}\")")
endif()
set(sysroot "${TRELM_ARM64_SYSROOT}")

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_SYSROOT "${sysroot}")

set(CMAKE_EXE_LINKER_FLAGS_INIT
  "-Wl,--dynamic-linker=${sysroot}/lib/ld-linux-aarch64.so.1 -Wl,--disable-new-dtags -Wl,-rpath,${sysroot}/usr/lib/aarch64-linux-gnu:${sysroot}/lib/aarch64-linux-gnu")

# Libraries, headers and CMake packages come from the sysroot only; programs
# run at build time (protoc) from this machine.
set(CMAKE_FIND_ROOT_PATH "${sysroot}")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(ENV{PKG_CONFIG_SYSROOT_DIR} "${sysroot}")
set(ENV{PKG_CONFIG_LIBDIR} "${sysroot}/usr/lib/aarch64-linux-gnu/pkgconfig:${sysroot}/usr/share/pkgconfig")
