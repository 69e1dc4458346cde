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
  LangString TARVOLIX_UNINSTALL_LINK ${LANG_ENGLISH} "Uninstall"
  LangString TARVOLIX_UNINSTALL_LINK ${LANG_FRENCH} "Désinstaller"
  LangString TARVOLIX_RUN ${LANG_ENGLISH} "Run Tarvolix"
  LangString TARVOLIX_RUN ${LANG_FRENCH} "Lancer Tarvolix"
]])
# The last page offers to start the program, in the user's own folder as the
# Start-menu entry does (its first chooser opens there).
set(finish_run [[
  !define MUI_FINISHPAGE_RUN
  !define MUI_FINISHPAGE_RUN_TEXT "$(TARVOLIX_RUN)"
  !define MUI_FINISHPAGE_RUN_FUNCTION TarvolixRun
Function TarvolixRun
  SetOutPath "$PROFILE"
  Exec '"$INSTDIR\tarvolix.exe"'
FunctionEnd]])
# Also: the Start-menu folder named like the install folder, without the version.
# The uninstaller's shortcut in the installer's language; both names are
# removed on uninstalling, whichever language that speaks. Windows reads
# NoModify and NoRepair as numbers (DWORDs), not as strings.
set(uninstall_key "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\@CPACK_PACKAGE_INSTALL_REGISTRY_KEY@")
# Apps & features shows where the program is and what it takes on disk (in KiB).
set(location_and_size "  WriteRegStr SHCTX \"${uninstall_key}\" \"InstallLocation\" \"$INSTDIR\"
  \${GetSize} \"$INSTDIR\" \"/S=0K\" $0 $1 $2
  IntFmt $0 \"0x%08X\" $0
  WriteRegDWORD SHCTX \"${uninstall_key}\" \"EstimatedSize\" \"$0\"")
foreach(pair
        "\"@CPACK_NSIS_PACKAGE_NAME@ is already installed. $\\n$\\nDo you want to uninstall the old version before installing the new one?\"|\"$(TARVOLIX_ALREADY_INSTALLED)\""
        "\"Uninstall failed.\"|\"$(TARVOLIX_UNINSTALL_FAILED)\""
        "  !insertmacro MUI_PAGE_STARTMENU Application $STARTMENU_FOLDER|  !define MUI_STARTMENUPAGE_DEFAULTFOLDER \"@CPACK_PACKAGE_INSTALL_DIRECTORY@\"\n  !insertmacro MUI_PAGE_STARTMENU Application $STARTMENU_FOLDER"
        "\\Uninstall.lnk\" \"$INSTDIR|\\$(TARVOLIX_UNINSTALL_LINK).lnk\" \"$INSTDIR"
        "  Delete \"$SMPROGRAMS\\$MUI_TEMP\\Uninstall.lnk\"|  Delete \"$SMPROGRAMS\\$MUI_TEMP\\Uninstall.lnk\"\n  Delete \"$SMPROGRAMS\\$MUI_TEMP\\Désinstaller.lnk\""
        "  Push \"NoRepair\"\n  Push \"1\"\n  Call ConditionalAddToRegistry|  WriteRegDWORD SHCTX \"${uninstall_key}\" \"NoRepair\" 1"
        "  Push \"NoModify\"\n  Push \"1\"\n  Call ConditionalAddToRegistry|  WriteRegDWORD SHCTX \"${uninstall_key}\" \"NoModify\" 1\n${location_and_size}"
        "@CPACK_NSIS_INSTALLER_MUI_FINISHPAGE_RUN_CODE@|${finish_run}"
        "  !include \"MUI.nsh\"|  !include \"MUI.nsh\"\n  !include \"FileFunc.nsh\"")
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
