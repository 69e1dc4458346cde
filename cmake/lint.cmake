# The project's checks of its own sources: the format-check target (and
# format, which applies the style), and with TARVOLIX_LINT the lint tests
# (ctest -L lint, the lint presets): formatting, the desktop file, the
# metainfo. clang-tidy runs as the sources compile (CMAKE_CXX_CLANG_TIDY,
# which the lint preset sets) and fails the build on a finding.
option(TARVOLIX_LINT "Add the lint tests (clang-format, desktop-file-validate, appstreamcli)" OFF)

# The project's own folders: build trees and their generated code stay out.
file(GLOB_RECURSE tarvolix_own_sources CONFIGURE_DEPENDS
     RELATIVE ${PROJECT_SOURCE_DIR}
     ${PROJECT_SOURCE_DIR}/app/*.cpp ${PROJECT_SOURCE_DIR}/app/*.h
     ${PROJECT_SOURCE_DIR}/window/*.cpp ${PROJECT_SOURCE_DIR}/window/*.h
     ${PROJECT_SOURCE_DIR}/pngcodec/*.cpp ${PROJECT_SOURCE_DIR}/pngcodec/*.h
     ${PROJECT_SOURCE_DIR}/outputfiles/*.cpp ${PROJECT_SOURCE_DIR}/outputfiles/*.h
     ${PROJECT_SOURCE_DIR}/compositing/*.cpp ${PROJECT_SOURCE_DIR}/compositing/*.h
     ${PROJECT_SOURCE_DIR}/driver/*.cpp ${PROJECT_SOURCE_DIR}/driver/*.h
     ${PROJECT_SOURCE_DIR}/resources/*.cpp ${PROJECT_SOURCE_DIR}/resources/*.h
     ${PROJECT_SOURCE_DIR}/tests/*.cpp ${PROJECT_SOURCE_DIR}/tests/*.h
     ${PROJECT_SOURCE_DIR}/bench/*.cpp ${PROJECT_SOURCE_DIR}/bench/*.h
     ${PROJECT_SOURCE_DIR}/docs/*.cpp ${PROJECT_SOURCE_DIR}/docs/*.h)
list(SORT tarvolix_own_sources)

if(TARVOLIX_LINT)
    set(tarvolix_required REQUIRED)
endif()
find_program(TARVOLIX_CLANG_FORMAT clang-format ${tarvolix_required})
if(TARVOLIX_CLANG_FORMAT)
    add_custom_target(format-check
        COMMAND ${TARVOLIX_CLANG_FORMAT} --dry-run --Werror ${tarvolix_own_sources}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        COMMENT "Checking the sources' formatting" VERBATIM)
    add_custom_target(format
        COMMAND ${TARVOLIX_CLANG_FORMAT} -i ${tarvolix_own_sources}
        WORKING_DIRECTORY ${PROJECT_SOURCE_DIR}
        COMMENT "Formatting the sources" VERBATIM)
endif()

# Code that the build generates (the moc's, the resource compiler's) is no
# source of ours: clang-tidy finds, from there, a configuration whose only
# check has nothing to look at in C++.
if(CMAKE_CXX_CLANG_TIDY)
    file(WRITE ${PROJECT_BINARY_DIR}/.clang-tidy
         "# Generated code is not checked.\nChecks: '-*,objc-avoid-nserror-init'\n")
endif()

if(TARVOLIX_LINT)
    find_program(TARVOLIX_DESKTOP_FILE_VALIDATE desktop-file-validate REQUIRED)
    find_program(TARVOLIX_APPSTREAMCLI appstreamcli REQUIRED)
    add_test(NAME formatting
             COMMAND ${CMAKE_COMMAND} --build ${PROJECT_BINARY_DIR} --target format-check)
    add_test(NAME desktop_file
             COMMAND ${TARVOLIX_DESKTOP_FILE_VALIDATE} ${PROJECT_SOURCE_DIR}/resources/tarvolix.desktop)
    add_test(NAME metainfo
             COMMAND ${TARVOLIX_APPSTREAMCLI} validate --no-net
                     ${PROJECT_BINARY_DIR}/resources/io.github.tarvolix.Tarvolix.metainfo.xml)
    set_tests_properties(formatting desktop_file metainfo PROPERTIES LABELS lint)
endif()
