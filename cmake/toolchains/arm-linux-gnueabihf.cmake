# Cross build for the card's processor: 32-bit ARM, hard-float, glibc with a 32-bit time_t.
# Compiler: Debian's g++-arm-linux-gnueabihf. Libraries: the :armhf multiarch packages, installed
# beside the host's in /usr/lib/arm-linux-gnueabihf. Programs that run during the build (protoc)
# are the host's. Tests and the binaries they start run under qemu-arm-static.
#   cmake -S . -B build-armhf -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/arm-linux-gnueabihf.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(POWERCARD_TRIPLET arm-linux-gnueabihf)
set(CMAKE_C_COMPILER ${POWERCARD_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${POWERCARD_TRIPLET}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${POWERCARD_TRIPLET})
# GCC notes on every std::vector instantiation that the ARM argument passing changed in GCC 7.1:
# it concerns only mixing objects built by GCC before 7.1, which this build never links.
set(CMAKE_C_FLAGS_INIT "-Wno-psabi")
set(CMAKE_CXX_FLAGS_INIT "-Wno-psabi")

# Headers and libraries come from the cross toolchain's sysroot and from the multiarch folders of
# the host (/usr/include, /usr/lib/arm-linux-gnueabihf); the host's own libraries
# (/usr/lib/x86_64-linux-gnu) are never searched because the library architecture is armhf.
set(CMAKE_FIND_ROOT_PATH /usr/${POWERCARD_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_IGNORE_PATH /usr/lib/x86_64-linux-gnu /usr/lib/x86_64-linux-gnu/cmake)

# protoc generates source code: the host's one is used (same version as the armhf library).
find_program(Protobuf_PROTOC_EXECUTABLE NAMES protoc PATHS /usr/bin NO_CMAKE_FIND_ROOT_PATH)

# pkg-config reads only the armhf .pc files (and the architecture-independent ones).
set(ENV{PKG_CONFIG_DIR} "")
set(ENV{PKG_CONFIG_LIBDIR}
    "/usr/lib/${POWERCARD_TRIPLET}/pkgconfig:/usr/share/pkgconfig:/usr/${POWERCARD_TRIPLET}/lib/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Run armhf programs (tests, test discovery) on the host through user-mode emulation. The ARM
# dynamic loader and runtime libraries are the multiarch packages (libc6:armhf, libstdc++6:armhf)
# at their usual places, so the emulator needs no -L prefix. A prefix of /usr/arm-linux-gnueabihf
# would pair the cross toolchain's loader with the multiarch libc, whose Debian revisions differ:
# such children crash in fork/exec.
find_program(POWERCARD_QEMU_ARM NAMES qemu-arm-static qemu-arm REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${POWERCARD_QEMU_ARM})
