; The launcher's installer program, built with makensis by
; tools/vesprin-release, which passes the defines below. It installs
; vesprin-launcher.exe for the current user, without elevation, with its
; uninstaller, a Start-menu shortcut and an entry in the list of installed
; programs (HKCU). It touches nothing else: the game folder beside the
; launcher and every file the player keeps there stay as they are through
; install, update and uninstall.
;
; First install: into the folder the player chooses (default: the user's
; local programs folder). An update goes into the folder of the existing
; installation, named by its entry; /D=folder (last on the command line,
; without quotes) overrides both.
;
; Command line: /S silent; /P passive (progress only, no question, no final
; page); /R start the launcher, from its installed path, after installing.
; The self-update starts it with "/P /R".
;
; Before it replaces the program, the installer waits up to 30 s for the
; program file to be free (the launcher that started the update ends at
; once). It never ends a process itself: the game may be running from the
; same folder. If the file stays in use it changes nothing, says so (a
; message box unless /S or /P, and the details) and ends with exit code 3.
;
; Defines (makensis -D...):
;   PRODUCT_NAME, PUBLISHER  from installer/product.txt
;   VERSION                  the launcher's version, e.g. 0.2.0
;   VERSION_NUMBERS          its four-number form, e.g. 0.2.0.0
;   PROGRAM                  the vesprin-launcher.exe to install
;   ICON                     the launcher's icon (.ico)
;   OUTFILE                  the installer to write
;   SIGN_UNINSTALLER         optional: a command that signs the file named
;                            after it in place (Authenticode), run on the
;                            uninstaller before it is packed

Unicode true
Target amd64-unicode
ManifestDPIAware true
RequestExecutionLevel user
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define PROGRAM_FILE "vesprin-launcher.exe"
!define UNINSTALLER_FILE "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VesprinAccord1815Launcher"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
; Exit code of an installer or uninstaller that found the program in use.
!define EXIT_PROGRAM_IN_USE 3
; 60 tries half a second apart: 30 s.
!define WAIT_TRIES 60

Name "${PRODUCT_NAME}"
OutFile "${OUTFILE}"
!ifdef SIGN_UNINSTALLER
  !uninstfinalize `${SIGN_UNINSTALLER} "%1"` = 0
!endif
InstallDir "$LOCALAPPDATA\Programs\${PRODUCT_NAME}"
; The existing installation's folder, when there is one (/D still wins).
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
ShowInstDetails show
ShowUninstDetails show

Var Passive        ; 1 with /P
Var StartLauncher  ; 1 with /R
Var Updating       ; 1 when the folder already holds the program

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipDirectoryPage
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_PAGE_CUSTOMFUNCTION_PRE SkipFinishPage
!define MUI_FINISHPAGE_RUN
!define MUI_FINISHPAGE_RUN_FUNCTION StartInstalledLauncher
!insertmacro MUI_PAGE_FINISH

!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "Spanish"

VIProductVersion "${VERSION_NUMBERS}"
VIFileVersion "${VERSION_NUMBERS}"
VIAddVersionKey /LANG=${LANG_SPANISH} "ProductName" "${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_SPANISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_SPANISH} "FileDescription" "Instalador de ${PRODUCT_NAME}"
VIAddVersionKey /LANG=${LANG_SPANISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SPANISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_SPANISH} "LegalCopyright" "${PUBLISHER}"

; WaitForProgramFile: waits until "$INSTDIR\vesprin-launcher.exe" can be
; opened for writing without sharing (Windows refuses that while the program
; runs, or while anyone else holds it), up to 30 s. Leaves "free" or "busy"
; on the stack. A file that is not there is free.
!macro WAIT_FOR_PROGRAM_FILE prefix
Function ${prefix}WaitForProgramFile
  Push $0
  Push $1
  StrCpy $1 0
  ${DoWhile} ${FileExists} "$INSTDIR\${PROGRAM_FILE}"
    ; GENERIC_WRITE, no sharing, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL
    System::Call 'kernel32::CreateFileW(w "$INSTDIR\${PROGRAM_FILE}", i 0x40000000, i 0, p 0, i 3, i 0x80, p 0) p .r0'
    ${If} $0 != -1
      System::Call 'kernel32::CloseHandle(p r0)'
      ${Break}
    ${EndIf}
    ${If} $1 == 0
      DetailPrint "Esperando a que se cierre $INSTDIR\${PROGRAM_FILE}…"
    ${EndIf}
    IntOp $1 $1 + 1
    ${If} $1 > ${WAIT_TRIES}
      Pop $1
      Pop $0
      Push "busy"
      Return
    ${EndIf}
    Sleep 500
  ${Loop}
  Pop $1
  Pop $0
  Push "free"
FunctionEnd
!macroend
!insertmacro WAIT_FOR_PROGRAM_FILE ""
!insertmacro WAIT_FOR_PROGRAM_FILE "un."

; ProgramInUse: the failure when the program file stayed in use; nothing has
; been changed. Never blocks with /S or /P.
!macro PROGRAM_IN_USE prefix
Function ${prefix}ProgramInUse
  StrCpy $0 "$INSTDIR\${PROGRAM_FILE} sigue en uso después de 30 segundos. Cierra ${PRODUCT_NAME} y vuelve a intentarlo; no se ha cambiado nada."
  DetailPrint "$0"
  ${If} $Passive != 1
    MessageBox MB_OK|MB_ICONSTOP "$0" /SD IDOK
  ${EndIf}
  SetErrorLevel ${EXIT_PROGRAM_IN_USE}
  Quit
FunctionEnd
!macroend
!insertmacro PROGRAM_IN_USE ""
!insertmacro PROGRAM_IN_USE "un."

; ReadOptions: /P and /R, as given (case matters, as for /S).
!macro READ_OPTIONS prefix
Function ${prefix}ReadOptions
  ${GetParameters} $0
  ClearErrors
  ${GetOptionsS} $0 "/P" $1
  ${IfNot} ${Errors}
    StrCpy $Passive 1
  ${EndIf}
  ClearErrors
  ${GetOptionsS} $0 "/R" $1
  ${IfNot} ${Errors}
    StrCpy $StartLauncher 1
  ${EndIf}
FunctionEnd
!macroend
!insertmacro READ_OPTIONS ""
!insertmacro READ_OPTIONS "un."

Function .onInit
  Call ReadOptions
  ${If} ${FileExists} "$INSTDIR\${PROGRAM_FILE}"
    StrCpy $Updating 1
  ${EndIf}
  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}
FunctionEnd

; No folder to choose in an update, nor in passive mode.
Function SkipDirectoryPage
  ${If} $Updating == 1
  ${OrIf} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

Function SkipFinishPage
  ${If} $Passive == 1
    Abort
  ${EndIf}
FunctionEnd

; As the user who runs the installer (it is never elevated), in the
; launcher's folder.
Function StartInstalledLauncher
  SetOutPath "$INSTDIR"
  Exec '"$INSTDIR\${PROGRAM_FILE}"'
FunctionEnd

Function .onInstSuccess
  ${If} $StartLauncher == 1
    Call StartInstalledLauncher
  ${EndIf}
FunctionEnd

; The program goes in under a new name first and then takes the old one's
; place in one step, so that a failed copy leaves the installed launcher as
; it was.
Function ReplaceProgram
  SetOverwrite on
  ClearErrors
  File "/oname=$INSTDIR\${PROGRAM_FILE}.new" "${PROGRAM}"
  ${If} ${Errors}
    Delete "$INSTDIR\${PROGRAM_FILE}.new"
    DetailPrint "No se pudo escribir $INSTDIR\${PROGRAM_FILE}.new; no se ha cambiado nada."
    SetErrorLevel 2
    Quit
  ${EndIf}
  ; MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH
  System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${PROGRAM_FILE}.new", w "$INSTDIR\${PROGRAM_FILE}", i 0x9) i .r0'
  ${If} $0 == 0
    Delete "$INSTDIR\${PROGRAM_FILE}.new"
    Call ProgramInUse
  ${EndIf}
FunctionEnd

Section "Launcher"
  SetOutPath "$INSTDIR"
  Call WaitForProgramFile
  Pop $0
  ${If} $0 == "busy"
    Call ProgramInUse
  ${EndIf}
  Call ReplaceProgram
  WriteUninstaller "$INSTDIR\${UNINSTALLER_FILE}"
  CreateShortcut "${SHORTCUT}" "$INSTDIR\${PROGRAM_FILE}" "" "$INSTDIR\${PROGRAM_FILE}" 0

  ; The entry in the list of installed programs. Its size counts this
  ; installer's own files only, never the game beside them.
  ${GetSize} "$INSTDIR" "/M=${PROGRAM_FILE} /S=0K /G=0" $0 $1 $2
  ${GetSize} "$INSTDIR" "/M=${UNINSTALLER_FILE} /S=0K /G=0" $1 $2 $3
  IntOp $0 $0 + $1
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\${PROGRAM_FILE},0"
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER_FILE}"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER_FILE}" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Function un.onInit
  Call un.ReadOptions
  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}
FunctionEnd

; Only what the installer put there, by name; the folder goes only when
; nothing else is left in it (no RMDir /r: the game and the player's files
; live beside the launcher). The shortcut and the entry are this
; installation's only when the entry names this folder.
Section "Uninstall"
  Call un.WaitForProgramFile
  Pop $0
  ${If} $0 == "busy"
    Call un.ProgramInUse
  ${EndIf}
  Delete "$INSTDIR\${PROGRAM_FILE}"
  Delete "$INSTDIR\${UNINSTALLER_FILE}"
  ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ${If} $0 == ""
  ${OrIf} $0 == "$INSTDIR"
    Delete "${SHORTCUT}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ${EndIf}
  RMDir "$INSTDIR"
SectionEnd
