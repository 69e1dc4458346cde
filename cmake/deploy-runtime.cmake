# Install-time half of windows-deploy.cmake: copies beside the executable
# every DLL that it and the plug-ins import, directly or through another DLL,
# from the Qt and compiler folders. What none of them holds is Windows' own.
# Every DLL and plug-in deployed is stripped: the compiler's runtime comes with
# its debugging sections, about half of the folder's weight.
# Set by the caller: TARVOLIX_DEPLOY_ROOT, _EXECUTABLE, _MODULES (relative to
# the install prefix), _DIRS, _STRIP, and for a cross build _OBJDUMP and _ALIASES.

set(search_dirs ${TARVOLIX_DEPLOY_DIRS})
if(TARVOLIX_DEPLOY_OBJDUMP)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND "${TARVOLIX_DEPLOY_OBJDUMP}")
    # Windows names are looked up in lower case, which a case-sensitive file
    # system here would miss (Qt5Core.dll): offer each DLL under that name too.
    file(REMOVE_RECURSE "${TARVOLIX_DEPLOY_ALIASES}")
    file(MAKE_DIRECTORY "${TARVOLIX_DEPLOY_ALIASES}")
    foreach(dir IN LISTS TARVOLIX_DEPLOY_DIRS)
        file(GLOB dlls "${dir}/*.dll")
        foreach(dll IN LISTS dlls)
            get_filename_component(name "${dll}" NAME)
            string(TOLOWER "${name}" lower)
            if(NOT EXISTS "${TARVOLIX_DEPLOY_ALIASES}/${lower}")
                file(CREATE_LINK "${dll}" "${TARVOLIX_DEPLOY_ALIASES}/${lower}" SYMBOLIC)
            endif()
        endforeach()
    endforeach()
    set(search_dirs "${TARVOLIX_DEPLOY_ALIASES}")
endif()

set(modules "")
foreach(module IN LISTS TARVOLIX_DEPLOY_MODULES)
    list(APPEND modules "${CMAKE_INSTALL_PREFIX}/${module}")
endforeach()
file(GET_RUNTIME_DEPENDENCIES
    EXECUTABLES "${TARVOLIX_DEPLOY_ROOT}/${TARVOLIX_DEPLOY_EXECUTABLE}"
    MODULES ${modules}
    DIRECTORIES ${search_dirs}
    RESOLVED_DEPENDENCIES_VAR found
    UNRESOLVED_DEPENDENCIES_VAR windows_own
    PRE_EXCLUDE_REGEXES [[^api-ms-]] [[^ext-ms-]]
    POST_EXCLUDE_REGEXES [=[[/\\][Ss]ystem32[/\\]]=])
set(deployed ${modules})
foreach(dll IN LISTS found)
    # The file itself, under its own name, not the lower-case alias.
    get_filename_component(dll "${dll}" REALPATH)
    file(INSTALL "${dll}" DESTINATION "${TARVOLIX_DEPLOY_ROOT}")
    get_filename_component(name "${dll}" NAME)
    list(APPEND deployed "${TARVOLIX_DEPLOY_ROOT}/${name}")
endforeach()
if(TARVOLIX_DEPLOY_STRIP)
    foreach(file IN LISTS deployed)
        execute_process(COMMAND "${TARVOLIX_DEPLOY_STRIP}" --strip-unneeded "${file}"
                        RESULT_VARIABLE stripped)
        if(NOT stripped EQUAL 0)
            message(FATAL_ERROR "cannot strip ${file}")
        endif()
    endforeach()
endif()
list(JOIN windows_own " " windows_own)
message(STATUS "Provided by Windows: ${windows_own}")
