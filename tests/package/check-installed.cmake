# What cmake --install puts where a Debian system looks for it: the program,
# the menu entry, the metainfo, Debian's copyright and changelog, the manual
# pages, and the icon at every size the menu uses, each an RGBA PNG of its size.
# Run with -DPREFIX=<installed tree>
foreach(f bin/tarvolix share/applications/tarvolix.desktop
          share/metainfo/io.github.tarvolix.Tarvolix.metainfo.xml
          share/doc/tarvolix/copyright share/doc/tarvolix/changelog.gz
          share/man/man1/tarvolix.1.gz share/man/fr/man1/tarvolix.1.gz)
    if(NOT EXISTS "${PREFIX}/${f}")
        message(FATAL_ERROR "not installed: ${f}")
    endif()
endforeach()
foreach(size 16 24 32 48 64 128 256 512)
    set(icon "${PREFIX}/share/icons/hicolor/${size}x${size}/apps/tarvolix.png")
    if(NOT EXISTS "${icon}")
        message(FATAL_ERROR "no ${size} x ${size} icon installed")
    endif()
    # The signature, IHDR's length and type, then width, height, depth, colour type.
    file(READ "${icon}" header OFFSET 0 LIMIT 26 HEX)
    string(SUBSTRING "${header}" 32 16 dimensions)
    string(SUBSTRING "${header}" 48 4 kind)
    string(SUBSTRING "${dimensions}" 0 8 w)
    string(SUBSTRING "${dimensions}" 8 8 h)
    math(EXPR w "0x${w}")
    math(EXPR h "0x${h}")
    if(NOT header MATCHES "^89504e470d0a1a0a0000000d49484452" OR NOT w EQUAL size
       OR NOT h EQUAL size OR NOT kind STREQUAL "0806")
        message(FATAL_ERROR "the ${size} x ${size} icon is no ${size} x ${size} 8-bit RGBA PNG "
                            "(${w} x ${h}, depth and colour type ${kind})")
    endif()
endforeach()
