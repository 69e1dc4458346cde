# CPack's own NSIS script, made to speak only the languages of this program:
# French on a French Windows, English elsewhere (NSIS picks the user's
# language among those the script holds, else the first). Its two messages
# that are written in English only are given both languages.
# Sets TARVOLIX_NSIS_TEMPLATE_DIR, to put first in CMAKE_MODULE_PATH.
set(cpack_template "${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in")
if(NOT EXISTS "${cpack_template}")
    message(FATAL_ERROR "CPack's NSIS template is not at ${cpack_template}")
endif()
file(READ "${cpack_template}" script)

set(languages [[
  !insertmacro MUI_LANGUAGE "English" ;first language is the default language
  !insertmacro MUI_LANGUAGE "French"
  LangString TARVOLIX_ALREADY_INSTALLED ${LANG_ENGLISH} "@CPACK_NSIS_PACKAGE_NAME@ is already installed. $\n$\nDo you want to uninstall the old version before installing the new one?"
  LangString TARVOLIX_ALREADY_INSTALLED ${LANG_FRENCH} "@CPACK_NSIS_PACKAGE_NAME@ est déjà installé. $\n$\nVoulez-vous désinstaller l'ancienne version avant d'installer la nouvelle ?"
  LangString TARVOLIX_UNINSTALL_FAILED ${LANG_ENGLISH} "Uninstall failed."
  LangString TARVOLIX_UNINSTALL_FAILED ${LANG_FRENCH} "La désinstallation a échoué."
]])
foreach(pair
        "\"@CPACK_NSIS_PACKAGE_NAME@ is already installed. $\\n$\\nDo you want to uninstall the old version before installing the new one?\"|\"$(TARVOLIX_ALREADY_INSTALLED)\""
        "\"Uninstall failed.\"|\"$(TARVOLIX_UNINSTALL_FAILED)\"")
    string(REPLACE "|" ";" pair "${pair}")
    list(GET pair 0 from)
    list(GET pair 1 to)
    string(FIND "${script}" "${from}" at)
    if(at EQUAL -1)
        message(FATAL_ERROR "CPack's NSIS template has no ${from}")
    endif()
    string(REPLACE "${from}" "${to}" script "${script}")
endforeach()
# The languages last, so that the messages just replaced keep their texts.
string(REGEX MATCH "(  !insertmacro MUI_LANGUAGE \"[A-Za-z]+\"[^\n]*\n)+" all_languages "${script}")
string(REPLACE "${all_languages}" "${languages}" script "${script}")
string(REGEX MATCHALL "MUI_LANGUAGE \"[A-Za-z]+\"" kept "${script}")
if(NOT kept STREQUAL "MUI_LANGUAGE \"English\";MUI_LANGUAGE \"French\"")
    message(FATAL_ERROR "the installer's languages are not English and French: ${kept}")
endif()
# (CPack writes the script as UTF-8 with the byte-order mark NSIS needs.)
set(TARVOLIX_NSIS_TEMPLATE_DIR "${PROJECT_BINARY_DIR}/nsis")
file(WRITE "${TARVOLIX_NSIS_TEMPLATE_DIR}/NSIS.template.in" "${script}")
