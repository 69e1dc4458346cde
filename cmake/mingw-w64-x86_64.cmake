# Cross build for 64-bit Windows with Debian's mingw-w64 (POSIX threads), for
# example: cmake -S . -B build-windows \
#   -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_PREFIX_PATH=<Qt for Windows>
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TARVOLIX_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TARVOLIX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TARVOLIX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TARVOLIX_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TARVOLIX_MINGW})
# Programs (moc, rcc, wine) are this machine's; libraries and headers are Windows'.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The Qt kit lives outside the compiler's root, named by CMAKE_PREFIX_PATH.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# Test programs run under Wine when it is there: add_test() runs every
# program it builds through this emulator. Each is a QtTest program, whose
# log wine-qtest.sh shows.
find_program(TARVOLIX_WINE NAMES wine wine64)
if(TARVOLIX_WINE)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-qtest.sh ${TARVOLIX_WINE})
endif()
