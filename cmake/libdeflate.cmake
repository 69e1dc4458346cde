# libdeflate, the PNG encoder's compressor, as the target tarvolix_libdeflate:
# the system's (Debian's libdeflate-dev), or compiled here into the program
# from a source tree given as TARVOLIX_LIBDEFLATE_SOURCE (the Windows build,
# from Debian's source package, so that what ships is built from the source
# that ships beside it).
set(TARVOLIX_LIBDEFLATE_SOURCE "" CACHE PATH
    "libdeflate source tree to build the compressor from, instead of the system's library")

if(TARVOLIX_LIBDEFLATE_SOURCE)
    if(NOT EXISTS ${TARVOLIX_LIBDEFLATE_SOURCE}/libdeflate.h)
        message(FATAL_ERROR "${TARVOLIX_LIBDEFLATE_SOURCE} holds no libdeflate.h")
    endif()
    enable_language(C)
    # The library alone: its lib/ folder, the processor probes included
    # (each compiles to nothing on another processor).
    file(GLOB libdeflate_sources ${TARVOLIX_LIBDEFLATE_SOURCE}/lib/*.c
         ${TARVOLIX_LIBDEFLATE_SOURCE}/lib/*/*.c)
    add_library(tarvolix_libdeflate STATIC ${libdeflate_sources})
    target_include_directories(tarvolix_libdeflate SYSTEM PUBLIC ${TARVOLIX_LIBDEFLATE_SOURCE})
    target_compile_options(tarvolix_libdeflate PRIVATE -O2
        -ffile-prefix-map=${TARVOLIX_LIBDEFLATE_SOURCE}/=libdeflate/)
    set_target_properties(tarvolix_libdeflate PROPERTIES C_STANDARD 99)
else()
    find_path(TARVOLIX_LIBDEFLATE_INCLUDE libdeflate.h)
    find_library(TARVOLIX_LIBDEFLATE_LIBRARY deflate)
    if(NOT TARVOLIX_LIBDEFLATE_INCLUDE OR NOT TARVOLIX_LIBDEFLATE_LIBRARY)
        message(FATAL_ERROR "libdeflate not found: install libdeflate-dev, or set "
                            "TARVOLIX_LIBDEFLATE_SOURCE to its source tree")
    endif()
    add_library(tarvolix_libdeflate INTERFACE)
    target_include_directories(tarvolix_libdeflate SYSTEM INTERFACE ${TARVOLIX_LIBDEFLATE_INCLUDE})
    target_link_libraries(tarvolix_libdeflate INTERFACE ${TARVOLIX_LIBDEFLATE_LIBRARY})
endif()
