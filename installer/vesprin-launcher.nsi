; The launcher's installer program, built with makensis by
; tools/vesprin-release, which passes the defines below. It installs
; vesprin-launcher.exe for the current user, without elevation, with its
; uninstaller, a Start-menu shortcut and an entry in the list of installed
; programs (HKCU). It touches nothing else: the game folder beside the
; launcher and every file the player keeps there stay as they are through
; install, update and uninstall.
;
; First install: into the folder the player chooses (default: the user's
; local programs folder). A manual update goes into the folder of the
; existing installation, named by its entry; /D=folder (last on the command
; line, without quotes) overrides both. The launcher's self-update goes into
; the folder of the launcher that started it, which it names in
; VESPRIN_UPDATE_FOLDER, whatever the entry or /D say: a moved game folder,
; or a second copy of the game, updates where it stands. Each installation
; folder has its entry of its own: the first one the key below, any other
; the key followed by "-" and a digest of its folder.
;
; Command line: /S silent; /P passive (progress only, no question, no final
; page); /R start the launcher, from its installed path, after installing.
; The self-update starts it with "/P /R".
;
; Before it replaces the program, the installer waits up to 30 s for the
; program file to be free (the launcher that started the update ends at
; once). It never ends a process itself: the game may be running from the
; same folder. If the file stays in use it changes nothing, says so (a
; message box unless /S or /P, and the details) and ends with exit code 3;
; a program it cannot write ends it with exit code 2. With /R it then
; starts the launcher that is there again (when the update came from a
; launcher that hands over VESPRIN_UPDATE_TO), with VESPRIN_UPDATE_FAILED
; "in-use" or "write", so that the player keeps a launcher, which tells
; why (and does not try again in that run).
;
; With /R over an earlier program, in an update started by a launcher that
; hands over VESPRIN_UPDATE_TO (one that understands what it is told), the
; earlier one stays beside the new one
; (as vesprin-launcher.exe.old) until the new one has drawn its first
; frame: the installer makes a named event, hands its name to the new
; launcher in VESPRIN_UPDATE_STARTED and waits up to 60 s for it to be
; signalled. A new launcher that ends first or does not signal in time is
; ended (it is the installer's own child), the earlier program is put back
; and started with VESPRIN_UPDATE_FAILED "no-start", the entry keeps naming
; the earlier version, and the exit code is 5.
;
; Only its own files: it writes vesprin-launcher.exe (by way of .new and
; .old beside it) and vesprin-launcher-uninstall.exe. A file of one of
; those names that is not of this product (its version information names
; another) makes it refuse before it changes anything, with exit code 4.
; An uninstall.exe left by an earlier installer of this product goes.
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
!define UNINSTALLER_FILE "vesprin-launcher-uninstall.exe"
; The uninstaller's name before it had one of its own.
!define EARLIER_UNINSTALLER_FILE "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VesprinAccord1815Launcher"
!define SHORTCUT "$SMPROGRAMS\${PRODUCT_NAME}.lnk"
; Exit code of an installer or uninstaller that found the program in use.
!define EXIT_PROGRAM_IN_USE 3
; Exit code of an installer that could not write the program.
!define EXIT_WRITE_FAILED 2
; Exit code of an installer that found a file of another program in its way.
!define EXIT_FOREIGN_FILE 4
; Exit code of an installer whose new program did not start: the earlier
; one is back.
!define EXIT_NO_START 5
; How long the new program has to signal that it runs.
!define START_WAIT_MS 60000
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
Var EntryKey       ; this installation's entry, under HKCU
Var UpdateTo       ; the version the launcher that started this update was told
                   ; it installs (VESPRIN_UPDATE_TO): it understands the news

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

; SetVariable name value: in the installer's environment, which the
; programs it starts inherit; an empty value removes the variable.
!macro SET_VARIABLE name value
  ${If} "${value}" == ""
    System::Call 'kernel32::SetEnvironmentVariableW(w "${name}", p 0)'
  ${Else}
    System::Call 'kernel32::SetEnvironmentVariableW(w "${name}", w "${value}")'
  ${EndIf}
!macroend

; GiveLauncherBack (reason on the stack): with /R, starts the launcher that
; is in the folder now, telling it why the update did not happen, so that
; the player is never left without one. The folder and the event name are
; no news for it.
Function GiveLauncherBack
  Exch $0
  ; Only a launcher that started the update with its news in the
  ; environment is given back: an earlier one would not know that the update
  ; failed and would start it again at once.
  ${If} $StartLauncher == 1
  ${AndIf} $UpdateTo != ""
  ${AndIf} ${FileExists} "$INSTDIR\${PROGRAM_FILE}"
    !insertmacro SET_VARIABLE "VESPRIN_UPDATE_FAILED" "$0"
    !insertmacro SET_VARIABLE "VESPRIN_UPDATE_FOLDER" ""
    !insertmacro SET_VARIABLE "VESPRIN_UPDATE_STARTED" ""
    Call StartInstalledLauncher
  ${EndIf}
  Pop $0
FunctionEnd

; ProgramInUse: the failure when the program file stayed in use; nothing has
; been changed. Never blocks with /S or /P. The installer then gives the
; player the launcher that is there back (GiveLauncherBack).
!macro PROGRAM_IN_USE prefix
Function ${prefix}ProgramInUse
  StrCpy $0 "$INSTDIR\${PROGRAM_FILE} sigue en uso después de 30 segundos. Cierra ${PRODUCT_NAME} y vuelve a intentarlo; no se ha cambiado nada."
  DetailPrint "$0"
  ${If} $Passive != 1
    MessageBox MB_OK|MB_ICONSTOP "$0" /SD IDOK
  ${EndIf}
  !if "${prefix}" == ""
    Push "in-use"
    Call GiveLauncherBack
  !endif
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

; IsOurFile: whether the file at $R0 is of this product, by the product
; and company names of its version information (the launcher's block
; 0c0a04b0, the installer's and uninstaller's 040a04e4). Leaves "ours" or
; "other" on the stack.
; OUR_NAMES_IN block: in IsOurFile, with the version information at $2;
; sets $4 to "ours" when `block` names this product and publisher.
!macro OUR_NAMES_IN block
  System::Call 'version::VerQueryValueW(p r2, w "\StringFileInfo\${block}\ProductName", *p .r3, *i .r1) i .r0'
  ${If} $0 <> 0
    System::Call 'kernel32::lstrcpynW(w .r0, p r3, i ${NSIS_MAX_STRLEN})'
    ${If} $0 S== "${PRODUCT_NAME}"
      System::Call 'version::VerQueryValueW(p r2, w "\StringFileInfo\${block}\CompanyName", *p .r3, *i .r1) i .r0'
      ${If} $0 <> 0
        System::Call 'kernel32::lstrcpynW(w .r0, p r3, i ${NSIS_MAX_STRLEN})'
        ${If} $0 S== "${PUBLISHER}"
          StrCpy $4 "ours"
        ${EndIf}
      ${EndIf}
    ${EndIf}
  ${EndIf}
!macroend
!macro IS_OUR_FILE prefix
Function ${prefix}IsOurFile
  Push $0
  Push $1
  Push $2
  Push $3
  Push $4
  StrCpy $4 "other"
  System::Call 'version::GetFileVersionInfoSizeW(w R0, *i .r1) i .r0'
  ${If} $0 <> 0
    System::Alloc $0
    Pop $2
    System::Call 'version::GetFileVersionInfoW(w R0, i 0, i r0, p r2) i .r1'
    ${If} $1 <> 0
      !insertmacro OUR_NAMES_IN "0c0a04b0"
      !insertmacro OUR_NAMES_IN "040a04e4"
    ${EndIf}
    System::Free $2
  ${EndIf}
  StrCpy $R0 $4
  Pop $4
  Pop $3
  Pop $2
  Pop $1
  Pop $0
  Push $R0
FunctionEnd
!macroend
!insertmacro IS_OUR_FILE ""

; FindEntryKey: this folder's entry in $EntryKey. A folder that already has
; the entry with its digest keeps it; otherwise the first installation
; takes the plain key (free, or naming this folder already) and any other
; the key with the digest of its folder (CRC-32 of its name in capitals).
; An entry whose folder no longer holds the program (the folder was moved)
; is free.
!macro FIND_ENTRY_KEY prefix
Function ${prefix}FindEntryKey
  Push $0
  Push $1
  StrCpy $0 $INSTDIR
  System::Call 'user32::CharUpperW(w r0 r0)'
  StrLen $1 $0
  IntOp $1 $1 * 2
  System::Call 'ntdll::RtlComputeCrc32(i 0, w r0, i r1) i .r1'
  IntFmt $1 "%08X" $1
  StrCpy $1 "${UNINSTALL_KEY}-$1"
  ReadRegStr $0 HKCU "$1" "InstallLocation"
  ${If} $0 != ""
    StrCpy $EntryKey $1
  ${Else}
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == ""
    ${OrIf} $0 == $INSTDIR
    ${OrIfNot} ${FileExists} "$0\${PROGRAM_FILE}"
      StrCpy $EntryKey "${UNINSTALL_KEY}"
    ${Else}
      StrCpy $EntryKey $1
    ${EndIf}
  ${EndIf}
  Pop $1
  Pop $0
FunctionEnd
!macroend
!insertmacro FIND_ENTRY_KEY ""
!insertmacro FIND_ENTRY_KEY "un."

Function .onInit
  Call ReadOptions
  ; The launcher that started this update names its own folder.
  ReadEnvStr $0 "VESPRIN_UPDATE_FOLDER"
  ${If} $0 != ""
    StrCpy $INSTDIR $0
  ${EndIf}
  ReadEnvStr $UpdateTo "VESPRIN_UPDATE_TO"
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

; RefuseForeignFiles: before anything is changed, every file the installer
; would write that is there already must be of this product.
Function RefuseForeignFiles
  Push $R0
  ${ForEach} $R1 0 2 + 1
    ${If} $R1 == 0
      StrCpy $R0 "$INSTDIR\${PROGRAM_FILE}"
    ${ElseIf} $R1 == 1
      StrCpy $R0 "$INSTDIR\${UNINSTALLER_FILE}"
    ${Else}
      StrCpy $R0 "$INSTDIR\${PROGRAM_FILE}.new"
    ${EndIf}
    ${If} ${FileExists} $R0
      StrCpy $R2 $R0
      Call IsOurFile
      Pop $R0
      ${If} $R0 != "ours"
        StrCpy $0 "$R2 es de otro programa; ${PRODUCT_NAME} no se instala encima. Elige otra carpeta; no se ha cambiado nada."
        DetailPrint "$0"
        ${If} $Passive != 1
          MessageBox MB_OK|MB_ICONSTOP "$0" /SD IDOK
        ${EndIf}
        SetErrorLevel ${EXIT_FOREIGN_FILE}
        Quit
      ${EndIf}
    ${EndIf}
  ${Next}
  Pop $R0
FunctionEnd

; WriteFailed: the new program could not be written; the installed one is as
; it was.
Function WriteFailed
  Delete "$INSTDIR\${PROGRAM_FILE}.new"
  DetailPrint "No se pudo escribir $INSTDIR\${PROGRAM_FILE}; no se ha cambiado nada."
  Push "write"
  Call GiveLauncherBack
  SetErrorLevel ${EXIT_WRITE_FAILED}
  Quit
FunctionEnd

; The program goes in under a new name first and then takes the old one's
; place, so that a failed copy leaves the installed launcher as it was. With
; /R the old one stays as .old until the new one has shown that it runs.
Function ReplaceProgram
  SetOverwrite on
  ClearErrors
  File "/oname=$INSTDIR\${PROGRAM_FILE}.new" "${PROGRAM}"
  ${If} ${Errors}
    Call WriteFailed
  ${EndIf}
  ${If} $StartLauncher == 1
  ${AndIf} $UpdateTo != ""
  ${AndIf} ${FileExists} "$INSTDIR\${PROGRAM_FILE}"
    ; MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH
    System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${PROGRAM_FILE}", w "$INSTDIR\${PROGRAM_FILE}.old", i 0x9) i .r0'
    ${If} $0 == 0
      Delete "$INSTDIR\${PROGRAM_FILE}.new"
      Call ProgramInUse
    ${EndIf}
    System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${PROGRAM_FILE}.new", w "$INSTDIR\${PROGRAM_FILE}", i 0x9) i .r0'
    ${If} $0 == 0
      System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${PROGRAM_FILE}.old", w "$INSTDIR\${PROGRAM_FILE}", i 0x9) i .r0'
      Call WriteFailed
    ${EndIf}
    Return
  ${EndIf}
  System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${PROGRAM_FILE}.new", w "$INSTDIR\${PROGRAM_FILE}", i 0x9) i .r0'
  ${If} $0 == 0
    Delete "$INSTDIR\${PROGRAM_FILE}.new"
    Call ProgramInUse
  ${EndIf}
FunctionEnd

; RollBack: the new program did not show that it runs and has been ended;
; the earlier one goes back in its place (once the ended process has let go
; of the file) and is started, told "no-start". The entry is not touched:
; it still names the earlier version.
Function RollBack
  DetailPrint "${PRODUCT_NAME} ${VERSION} no arrancó; vuelve la versión anterior."
  Call WaitForProgramFile
  Pop $0
  System::Call 'kernel32::MoveFileExW(w "$INSTDIR\${PROGRAM_FILE}.old", w "$INSTDIR\${PROGRAM_FILE}", i 0x9) i .r0'
  Push "no-start"
  Call GiveLauncherBack
  SetErrorLevel ${EXIT_NO_START}
  Quit
FunctionEnd

; StartAndConfirm: starts the new program with the name of an event of this
; installer's own in its environment and waits for it to be signalled (the
; launcher does so after its first frame), for the program to end, or for
; 60 s. Only a signal keeps the new program; anything else rolls back.
Function StartAndConfirm
  System::Call 'kernel32::GetCurrentProcessId() i .r0'
  System::Call 'kernel32::GetTickCount() i .r1'
  IntFmt $1 "%08X" $1
  StrCpy $2 "Local\vesprin-update-started-$0-$1"
  ; Manual reset, not signalled; no other process is handed its handle.
  System::Call 'kernel32::CreateEventW(p 0, i 1, i 0, w r2) p .r3'
  ${If} $3 = 0
    ; Nothing to wait on: the new program is kept, as without /R.
    Call StartInstalledLauncher
    Return
  ${EndIf}
  !insertmacro SET_VARIABLE "VESPRIN_UPDATE_STARTED" "$2"
  !insertmacro SET_VARIABLE "VESPRIN_UPDATE_FOLDER" ""
  !insertmacro SET_VARIABLE "VESPRIN_UPDATE_FAILED" ""
  SetOutPath "$INSTDIR"
  ; STARTUPINFOW (104 bytes, cb first) and PROCESS_INFORMATION (24 bytes).
  System::Alloc 104
  Pop $4
  System::Call '*$4(i 104)'
  System::Alloc 24
  Pop $5
  System::Call 'kernel32::CreateProcessW(w "$INSTDIR\${PROGRAM_FILE}", w `"$INSTDIR\${PROGRAM_FILE}"`, p 0, p 0, i 0, i 0, p 0, w "$INSTDIR", p r4, p r5) i .r0'
  !insertmacro SET_VARIABLE "VESPRIN_UPDATE_STARTED" ""
  System::Free $4
  ${If} $0 == 0
    System::Free $5
    System::Call 'kernel32::CloseHandle(p r3)'
    Call RollBack
  ${EndIf}
  System::Call '*$5(p .r6, p .r7)'
  System::Free $5
  System::Call 'kernel32::CloseHandle(p r7)'
  ; WAIT_OBJECT_0: the event; WAIT_OBJECT_0 + 1: the program ended;
  ; WAIT_TIMEOUT (258) or a failure: no answer.
  System::Call '*(p r3, p r6) p .r8'
  System::Call 'kernel32::WaitForMultipleObjects(i 2, p r8, i 0, i ${START_WAIT_MS}) i .r0'
  System::Free $8
  System::Call 'kernel32::CloseHandle(p r3)'
  ${If} $0 != 0
    System::Call 'kernel32::TerminateProcess(p r6, i 1)'
    System::Call 'kernel32::WaitForSingleObject(p r6, i 10000)'
    System::Call 'kernel32::CloseHandle(p r6)'
    Call RollBack
  ${EndIf}
  System::Call 'kernel32::CloseHandle(p r6)'
  Delete "$INSTDIR\${PROGRAM_FILE}.old"
FunctionEnd

Section "Launcher"
  ; Nothing is changed before both checks have passed: a program file in
  ; use cannot be read, so it is waited for first.
  Call WaitForProgramFile
  Pop $0
  ${If} $0 == "busy"
    Call ProgramInUse
  ${EndIf}
  Call RefuseForeignFiles
  Call FindEntryKey
  SetOutPath "$INSTDIR"
  Call ReplaceProgram
  ${If} $StartLauncher == 1
    ${If} ${FileExists} "$INSTDIR\${PROGRAM_FILE}.old"
      Call StartAndConfirm
    ${Else}
      Call StartInstalledLauncher
    ${EndIf}
  ${EndIf}
  WriteUninstaller "$INSTDIR\${UNINSTALLER_FILE}"
  ; The uninstaller an earlier installer of this product left under the
  ; common name; another program's file of that name stays.
  ${If} ${FileExists} "$INSTDIR\${EARLIER_UNINSTALLER_FILE}"
    StrCpy $R0 "$INSTDIR\${EARLIER_UNINSTALLER_FILE}"
    Call IsOurFile
    Pop $R0
    ${If} $R0 == "ours"
      Delete "$INSTDIR\${EARLIER_UNINSTALLER_FILE}"
    ${EndIf}
  ${EndIf}
  ; One shortcut, the first installation's.
  ${If} $EntryKey == "${UNINSTALL_KEY}"
    CreateShortcut "${SHORTCUT}" "$INSTDIR\${PROGRAM_FILE}" "" "$INSTDIR\${PROGRAM_FILE}" 0
  ${EndIf}

  ; The entry in the list of installed programs. Its size counts this
  ; installer's own files only, never the game beside them.
  ${GetSize} "$INSTDIR" "/M=${PROGRAM_FILE} /S=0K /G=0" $0 $1 $2
  ${GetSize} "$INSTDIR" "/M=${UNINSTALLER_FILE} /S=0K /G=0" $1 $2 $3
  IntOp $0 $0 + $1
  WriteRegStr HKCU "$EntryKey" "DisplayName" "${PRODUCT_NAME}"
  WriteRegStr HKCU "$EntryKey" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "$EntryKey" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "$EntryKey" "DisplayIcon" "$INSTDIR\${PROGRAM_FILE},0"
  WriteRegDWORD HKCU "$EntryKey" "EstimatedSize" $0
  WriteRegStr HKCU "$EntryKey" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "$EntryKey" "UninstallString" '"$INSTDIR\${UNINSTALLER_FILE}"'
  WriteRegStr HKCU "$EntryKey" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER_FILE}" /S'
  WriteRegDWORD HKCU "$EntryKey" "NoModify" 1
  WriteRegDWORD HKCU "$EntryKey" "NoRepair" 1
SectionEnd

Function un.onInit
  Call un.ReadOptions
  ${If} $Passive == 1
    SetAutoClose true
  ${EndIf}
FunctionEnd

; Only what the installer put there, by name; the folder goes only when
; nothing else is left in it (no RMDir /r: the game and the player's files
; live beside the launcher). The entry is this folder's own; the shortcut
; goes with the first installation's entry.
Section "Uninstall"
  Call un.WaitForProgramFile
  Pop $0
  ${If} $0 == "busy"
    Call un.ProgramInUse
  ${EndIf}
  Call un.FindEntryKey
  Delete "$INSTDIR\${PROGRAM_FILE}"
  Delete "$INSTDIR\${UNINSTALLER_FILE}"
  ReadRegStr $0 HKCU "$EntryKey" "InstallLocation"
  ${If} $0 == ""
  ${OrIf} $0 == "$INSTDIR"
    ${If} $EntryKey == "${UNINSTALL_KEY}"
      Delete "${SHORTCUT}"
    ${EndIf}
    DeleteRegKey HKCU "$EntryKey"
  ${EndIf}
  RMDir "$INSTDIR"
SectionEnd
