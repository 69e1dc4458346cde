# zlib, for the encoder's check of small pictures against the stream the
# toolkit's writer makes, as the target tarvolix_zlib: the copy inside Qt
# where the kit has one (the Windows kit's, built with Qt's own zlib, whose
# Qt5Core exports it), so that what ships holds no second zlib; else the
# system's (Debian's zlib1g-dev), which the toolkit's writer uses there too.
add_library(tarvolix_zlib INTERFACE)
get_target_property(_qt_includes Qt${QT_VERSION_MAJOR}::Core INTERFACE_INCLUDE_DIRECTORIES)
set(_qt_zlib "")
foreach(_dir IN LISTS _qt_includes)
    if(NOT _qt_zlib AND EXISTS "${_dir}/QtZlib/zlib.h")
        set(_qt_zlib "${_dir}")
    endif()
endforeach()
if(_qt_zlib)
    target_compile_definitions(tarvolix_zlib INTERFACE TARVOLIX_QT_ZLIB)
    target_link_libraries(tarvolix_zlib INTERFACE Qt${QT_VERSION_MAJOR}::Core)
else()
    find_package(ZLIB REQUIRED)
    target_link_libraries(tarvolix_zlib INTERFACE ZLIB::ZLIB)
endif()
