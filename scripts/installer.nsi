; SPDX-License-Identifier: MIT
; The Windows installer, made on Linux by scripts/build-windows.sh with Debian's makensis:
;   makensis -DVERSION=1.2.0 -DARCH=x86_64 -DSTAGE=<staged folder> -DOUTFILE=<setup.exe> \
;     -DICON=<vexmo.ico> installer.nsi
; Installs the staged folder into Program Files (the 64-bit one for x86_64), the Start-menu
; entries, the user's PATH entry (a component, on by default) and an uninstaller registered
; with Windows. Silent: setup.exe /S [/D=C:\folder] and uninstall.exe /S.
; An upgrade goes into the folder of the install before it (its Uninstall entry), unless /D=
; says otherwise. While a program of the install runs (vexmo watch, say), its files cannot be
; replaced: the installer checks every file first and changes nothing then; interactively it
; names the file and waits for Retry, silent it exits with 3. The Uninstall entry is written
; only once every file is in place.
; A 64-bit installer for the 64-bit programs: it needs no 32-bit layer (WOW64) to run.
!if ${ARCH} == "x86_64"
  Target amd64-unicode
!else
  Target x86-unicode
!endif
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!include MUI2.nsh
!include LogicLib.nsh
!include WinMessages.nsh

!define PRODUCT "vexmoint"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define MENU_DIR "$SMPROGRAMS\${PRODUCT}"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
!if ${ARCH} == "x86_64"
  InstallDir "$PROGRAMFILES64\${PRODUCT}"
!else
  InstallDir "$PROGRAMFILES\${PRODUCT}"
!endif
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PRODUCT} ${VERSION} (${ARCH})"
; A file that cannot be written stops the install instead of being skipped, silent or not.
AllowSkipFiles off
!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "${PRODUCT}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "${PRODUCT} ${VERSION} (${ARCH}) setup"
VIAddVersionKey "CompanyName" "The ${PRODUCT} developers"
VIAddVersionKey "LegalCopyright" "MIT License"

!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

; Sets $R2 to the ';'-separated list $R0 without the entries equal to $R1 (case aside, with or
; without a trailing backslash); every other entry, empty ones too, stays as it was.
!macro PATH_WITHOUT prefix
Function ${prefix}PathWithout
  Push $R3
  Push $R4
  Push $R5
  Push $R6
  StrCpy $R2 ""
  StrCpy $R3 "" ; the entry being read
  StrCpy $R4 0  ; position in $R0
  StrCpy $R6 0  ; 1 once an entry is kept
  loop:
    StrCpy $R5 $R0 1 $R4
    ${If} $R5 == ""
    ${OrIf} $R5 == ";"
      ${If} $R3 != $R1
      ${AndIf} $R3 != "$R1\"
        ${If} $R6 == 1
          StrCpy $R2 "$R2;$R3"
        ${Else}
          StrCpy $R2 $R3
          StrCpy $R6 1
        ${EndIf}
      ${EndIf}
      StrCpy $R3 ""
      StrCmp $R5 "" done
    ${Else}
      StrCpy $R3 "$R3$R5"
    ${EndIf}
    IntOp $R4 $R4 + 1
    Goto loop
  done:
  Pop $R6
  Pop $R5
  Pop $R4
  Pop $R3
FunctionEnd
!macroend
!insertmacro PATH_WITHOUT ""
!insertmacro PATH_WITHOUT "un."

; Sets $R9 to the first installed file (relative to $INSTDIR) that cannot be opened for
; writing, empty when there is none: a running program or a loaded DLL is such a file.
!macro IN_USE_CHECK file
  ${If} $R9 == ""
  ${AndIf} ${FileExists} "$INSTDIR\${file}"
    ClearErrors
    FileOpen $R8 "$INSTDIR\${file}" a
    ${If} ${Errors}
      StrCpy $R9 "${file}"
    ${Else}
      FileClose $R8
    ${EndIf}
  ${EndIf}
!macroend

; Before anything is written or removed: waits while a file of the install is in use (Retry),
; or quits with exit code 3 (Cancel, and always when silent) leaving everything as it was.
!macro CHECK_IN_USE prefix what
Function ${prefix}CheckInUse
  Push $R8
  Push $R9
  retry:
  StrCpy $R9 ""
  ; The programs come first in the list: a DLL is in use mostly because they run.
  !include "${STAGE}.files.nsh"
  ${If} $R9 != ""
    ${If} $R9 == "bin\vexmo.exe"
      StrCpy $R8 "vexmo is running ($INSTDIR\$R9), so ${what}.$\r$\n$\r$\nClose every vexmo window; stop vexmo watch with Ctrl+C in its window (or end vexmo.exe in Task Manager)."
    ${ElseIf} $R9 == "bin\vexmoint-test.exe"
      StrCpy $R8 "vexmoint-test is running ($INSTDIR\$R9), so ${what}.$\r$\n$\r$\nClose it, or end vexmoint-test.exe in Task Manager."
    ${Else}
      StrCpy $R8 "$INSTDIR\$R9 is in use by a running program, so ${what}.$\r$\n$\r$\nClose the program that uses it: vexmo, vexmoint-test or one built on the vexmoint libraries."
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$R8$\r$\n$\r$\nThen choose Retry. Cancel changes nothing." /SD IDCANCEL IDRETRY retry
    SetErrorLevel 3
    Quit
  ${EndIf}
  Pop $R9
  Pop $R8
FunctionEnd
!macroend
!insertmacro CHECK_IN_USE "" "${PRODUCT} ${VERSION} cannot replace it"
!insertmacro CHECK_IN_USE "un." "${PRODUCT} cannot be uninstalled now"

; A value this long may have been cut by makensis' string size: it is never written back.
!define /math PATH_MAX ${NSIS_MAX_STRLEN} - 2

Function .onInit
  SetShellVarContext all
FunctionEnd

Function un.onInit
  SetShellVarContext all
FunctionEnd

Section "vexmo and its libraries" SecMain
  SectionIn RO
  Call CheckInUse
  SetOutPath "$INSTDIR"
  File /r "${STAGE}\*.*"
  WriteUninstaller "$INSTDIR\uninstall.exe"

  CreateDirectory "${MENU_DIR}"
  CreateShortcut "${MENU_DIR}\Download instrument log.lnk" "$INSTDIR\bin\vexmo.exe" "" \
    "$INSTDIR\bin\vexmo.exe" 0 SW_SHOWNORMAL "" "Download the log of the instrument plugged into this computer"
  ; The prompt starts in the user's folder: Program Files is not writable for a download.
  CreateShortcut "${MENU_DIR}\vexmo command prompt.lnk" "$SYSDIR\cmd.exe" \
    `/k cd /d "%USERPROFILE%" && set "PATH=$INSTDIR\bin;%PATH%" && echo vexmo ${VERSION}: type vexmo --help for the commands, for example vexmo download` \
    "$SYSDIR\cmd.exe" 0 SW_SHOWNORMAL "" "A command prompt where vexmo can be typed"
  CreateShortcut "${MENU_DIR}\Read me.lnk" "$INSTDIR\README-windows.txt"
  CreateShortcut "${MENU_DIR}\Uninstall ${PRODUCT}.lnk" "$INSTDIR\uninstall.exe"

  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT} ${VERSION} (${ARCH})"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "The ${PRODUCT} developers"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\bin\vexmo.exe"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Add vexmo to my PATH" SecPath
  ReadRegStr $R0 HKCU "Environment" "Path"
  StrLen $0 $R0
  ${If} $0 >= ${PATH_MAX}
    DetailPrint "PATH left as it is: it is too long to be changed safely"
    Return
  ${EndIf}
  StrCpy $R1 "$INSTDIR\bin"
  Call PathWithout
  ${If} $R2 != $R0
    DetailPrint "PATH already holds $R1"
    Return
  ${EndIf}
  ${If} $R0 == ""
    StrCpy $R0 $R1
  ${Else}
    StrCpy $R0 "$R0;$R1"
  ${EndIf}
  WriteRegExpandStr HKCU "Environment" "Path" $R0
  ; The uninstaller removes the entry only when this installer added it.
  WriteRegStr HKLM "${UNINSTALL_KEY}" "PathEntry" $R1
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
SectionEnd

LangString DESC_SecMain ${LANG_ENGLISH} "vexmo.exe, the libraries, the Start-menu entries and the read-me."
LangString DESC_SecPath ${LANG_ENGLISH} "Lets any command prompt run vexmo."
!insertmacro MUI_FUNCTION_DESCRIPTION_BEGIN
  !insertmacro MUI_DESCRIPTION_TEXT ${SecMain} $(DESC_SecMain)
  !insertmacro MUI_DESCRIPTION_TEXT ${SecPath} $(DESC_SecPath)
!insertmacro MUI_FUNCTION_DESCRIPTION_END

Section "Uninstall"
  Call un.CheckInUse
  ReadRegStr $R1 HKLM "${UNINSTALL_KEY}" "PathEntry"
  ${If} $R1 != ""
    ReadRegStr $R0 HKCU "Environment" "Path"
    StrLen $0 $R0
    ${If} $0 < ${PATH_MAX}
      Call un.PathWithout
      ${If} $R2 == ""
        DeleteRegValue HKCU "Environment" "Path"
      ${ElseIf} $R2 != $R0
        WriteRegExpandStr HKCU "Environment" "Path" $R2
      ${EndIf}
      SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
    ${Else}
      DetailPrint "PATH is too long to be changed safely: remove $R1 from it by hand"
    ${EndIf}
  ${EndIf}

  Delete "${MENU_DIR}\Download instrument log.lnk"
  Delete "${MENU_DIR}\vexmo command prompt.lnk"
  Delete "${MENU_DIR}\Read me.lnk"
  Delete "${MENU_DIR}\Uninstall ${PRODUCT}.lnk"
  RMDir "${MENU_DIR}"

  ; Only what the installer put there, so a folder chosen with /D= keeps anything else.
  !include "${STAGE}.uninstall.nsh"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
