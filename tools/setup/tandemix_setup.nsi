; The Tandemix 2004 setup program: one program for every PC of the cockpit, the master and the
; clients. It puts the module's gauge into the simulator's Gauges folder, the switch on the
; chosen aircraft's panels, a settings file where the module reads it (writable by the Users
; group), the firewall rules the link needs, and an uninstaller that takes all of it back.
;
; An ANSI program with the x86-ansi plug-ins, so that it runs on Windows 98 SE and 2000 as well
; as on 10 and 11: Windows 98 SE exports the W functions of a Unicode setup only as stubs that fail.
;
; makensis -DBUILD_DIR=<windows build> -DTEXT_DIR=<the staged texts, with files.nsh>
;          -DOUT_FILE=<setup.exe> [-DUNINSTALLER_COPY=<file>] tandemix_setup.nsi
;
; Silent: setup.exe /S /ROLE=client|master [/FS=<simulator folder>]
;                   [/PANEL=<aircraft folder>[;<aircraft folder>...] | /PANEL=*]
; An option may be quoted whole ("/FS=C:\a b") or after its = (/FS="C:\a b"). Exit code: 0 when
; done, 2 when something could not be done, 3 when done but a file in use goes at the next
; restart of Windows. Every run, the uninstaller's too, adds its lines to
; %TEMP%\tandemix-setup.log, beginning with its date and time.

Unicode false
!addplugindir /x86-ansi "${NSISDIR}\Plugins\x86-ansi"

!include LogicLib.nsh
!include WinVer.nsh
!include FileFunc.nsh
!include TextFunc.nsh
!include nsDialogs.nsh
!include WinMessages.nsh
; The documents and pictures, the same the release archive carries: InstallTexts, DeleteTexts.
!include "${TEXT_DIR}\files.nsh"

!define PRODUCT "Tandemix 2004"
!define VERSION "1.0"
!define FS_KEY "SOFTWARE\Microsoft\Microsoft Games\Flight Simulator\9.0"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tandemix 2004"
!define RECORD "$INSTDIR\tandemix-setup.ini"
!define SIMULATOR_RULE "Tandemix 2004 (simulator)"
!define MONITOR_RULE "Tandemix 2004 (monitor)"
!define USERS_SID "*S-1-5-32-545"
!define PANEL_TOOL "$INSTDIR\tandemix-panel-edit.exe"
!define FIREWALL_TOOL "$INSTDIR\tandemix-firewall.exe"
!define BY_HAND "install guide, 2. Put the switch on a panel"
!ifndef LBS_MULTIPLESEL
!define LBS_MULTIPLESEL 0x0008
!endif

Name "${PRODUCT}"
Caption "${PRODUCT} Setup"
OutFile "${OUT_FILE}"
InstallDir "$PROGRAMFILES\${PRODUCT}"
RequestExecutionLevel admin
SetCompressor /SOLID lzma
ShowInstDetails show
InstallColors /windows
ShowUninstDetails show
XPStyle on
BrandingText "${PRODUCT} ${VERSION}"

VIProductVersion 1.0.0.0
VIFileVersion 1.0.0.0
VIAddVersionKey /LANG=1033 "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=1033 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=1033 "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=1033 "InternalName" "tandemix-2004-setup"
VIAddVersionKey /LANG=1033 "OriginalFilename" "tandemix-2004-${VERSION}-setup.exe"
VIAddVersionKey /LANG=1033 "LegalCopyright" "MIT licence"

!ifdef UNINSTALLER_COPY
; The uninstaller, as built, for the import check of the build.
!uninstfinalize 'cp "%1" "${UNINSTALLER_COPY}"'
!endif

Var Role        ; "master" or "client"
Var Module      ; "server" or "client": the gauge's file
Var FsDir       ; the simulator's folder, the one of fs9.exe
Var PanelArg    ; /PANEL= of a silent run
Var RoleArg     ; /ROLE= as given
Var FsArg       ; /FS= as given
Var Log         ; the log file's handle
Var Failed      ; 1 when a step could not be done
Var Restart     ; 1 when a file in use goes at the next restart of Windows
Var Switches    ; how many panels carry the switch after this run
Var RunLine     ; RunTool: the command line in
Var RunCode     ; RunTool: its exit code out, "error" when it could not run, "timeout"
Var OutHandle   ; OpenOutput: the handle of the tool's output to read, "" when it cannot be read
Var SettingsFile
Var DataPort
Var ReportPort
Var SimulatorPort ; the port fs9.exe's rule lets in: the data port (client), the report port (master)
Var Field       ; controls of the pages
Var RoleMaster
Var RoleClient
Var AircraftList
Var RemoveSettingsBox
Var RemoveSettings

Page custom RolePage RoleLeave
Page custom FolderPage FolderLeave
Page custom AircraftPage AircraftLeave
Page instfiles
Page custom DonePage DoneLeave

UninstPage custom un.OptionsPage un.OptionsLeave
UninstPage instfiles

; --- what the setup and the uninstaller share -------------------------------------------------

!macro Note text
  Push "${text}"
  !ifdef __UNINSTALL__
    Call un.Note
  !else
    Call Note
  !endif
!macroend
!define Note "!insertmacro Note"

; The run could not finish: the exit code says so, the log says why.
!macro Fail text
  ${Note} "FAILED: ${text}"
  StrCpy $Failed 1
!macroend
!define Fail "!insertmacro Fail"

!macro RunTool command
  StrCpy $RunLine '${command}'
  !ifdef __UNINSTALL__
    Call un.RunTool
  !else
    Call RunTool
  !endif
!macroend
!define RunTool "!insertmacro RunTool"

!macro Shared un
; A line for the log, the details list and the last page.
Function ${un}Note
  Exch $0
  Push $1
  DetailPrint "$0"
  ${If} $Log != ""
    FileWrite $Log "$0$\r$\n"
  ${EndIf}
  ReadINIStr $1 "$PLUGINSDIR\done.ini" Lines Count
  IntOp $1 $1 + 1
  WriteINIStr "$PLUGINSDIR\done.ini" Lines Count $1
  WriteINIStr "$PLUGINSDIR\done.ini" Lines $1 "$0"
  Pop $1
  Pop $0
FunctionEnd

; The log keeps the earlier runs: each run adds its lines after a line with its date and time.
Function ${un}OpenLog
  Exch $0
  ClearErrors
  FileOpen $Log "$TEMP\tandemix-setup.log" a
  ${If} ${Errors}
    StrCpy $Log ""
  ${Else}
    FileSeek $Log 0 END
    ${GetTime} "" "L" $1 $2 $3 $4 $5 $6 $7
    FileWrite $Log "$\r$\n--- $3-$2-$1 $5:$6:$7 ${PRODUCT} ${VERSION} $0$\r$\n"
  ${EndIf}
  Pop $0
FunctionEnd

Function ${un}CloseLog
  ${If} $Log != ""
    FileClose $Log
    StrCpy $Log ""
  ${EndIf}
FunctionEnd

; Runs the command line $RunLine with its output into $PLUGINSDIR\out.txt, without a shell
; (Windows 98 has no cmd.exe) and without a length limit (nsExec keeps 1024 characters):
; CreateProcess with the file as the program's standard output. $RunCode out: the exit code,
; "error" when it could not start, "timeout" when it ran longer than five minutes (it is ended:
; a setup that waits for ever is worse than one that says what hung). The log gets the line.
Function ${un}RunTool
  Push $1
  Push $2
  Push $3
  Push $4
  Push $5
  StrCpy $RunCode "error"
  SetDetailsPrint none  ; the details list is for what the setup did, not for its own files
  Delete "$PLUGINSDIR\out.txt"
  SetDetailsPrint lastused
  StrCpy $5 "$PLUGINSDIR\out.txt"
  ; SECURITY_ATTRIBUTES with bInheritHandle, so that the program may write to the file.
  System::Call '*(i 12, i 0, i 1) i .r1'
  System::Call 'kernel32::CreateFileA(t r5, i 0x40000000, i 3, i r1, i 2, i 0x80, i 0) i .r2'
  System::Free $1
  ${If} $2 != -1
    ; STARTUPINFOA: STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW, SW_HIDE, output and errors
    ; into the file.
    System::Call '*(i 68, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0, i 0x101, &i2 0, &i2 0, i 0, i 0, i r2, i r2) i .r3'
    System::Call '*(i 0, i 0, i 0, i 0) i .r4'
    StrCpy $1 0
    ${If} ${IsNT}
      StrCpy $1 0x08000000  ; CREATE_NO_WINDOW, which the 95 family does not know
    ${EndIf}
    StrCpy $5 $RunLine
    System::Call 'kernel32::CreateProcessA(i 0, t r5, i 0, i 0, i 1, i r1, i 0, i 0, i r3, i r4) i .r1'
    System::Call 'kernel32::CloseHandle(i r2)'
    ${If} $1 != 0
      System::Call '*$4(i .r1, i .r2)'
      System::Call 'kernel32::WaitForSingleObject(i r1, i 300000) i .r5'
      ${If} $5 = 0
        System::Call 'kernel32::GetExitCodeProcess(i r1, *i .r5)'
        StrCpy $RunCode $5
      ${Else}
        System::Call 'kernel32::TerminateProcess(i r1, i 1)'
        StrCpy $RunCode "timeout"
      ${EndIf}
      System::Call 'kernel32::CloseHandle(i r1)'
      System::Call 'kernel32::CloseHandle(i r2)'
    ${EndIf}
    System::Free $3
    System::Free $4
  ${EndIf}
  ${If} $Log != ""
    FileWrite $Log "ran $RunLine: exit $RunCode$\r$\n"
  ${EndIf}
  Pop $5
  Pop $4
  Pop $3
  Pop $2
  Pop $1
FunctionEnd

; Opens the last tool's output for FileRead into $OutHandle ("" when it cannot). FileOpen would
; share the file with readers alone, and Wine's console host, which inherited the file with the
; tool, may still hold it open for writing for a moment after the tool has ended.
Function ${un}OpenOutput
  Push $0
  StrCpy $0 "$PLUGINSDIR\out.txt"
  ; GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE (the 95 family knows no FILE_SHARE_DELETE)
  System::Call 'kernel32::CreateFileA(t r0, i 0x80000000, i 3, i 0, i 3, i 0x80, i 0) i .r0'
  StrCpy $OutHandle $0
  ${IfThen} $0 = -1 ${|} StrCpy $OutHandle "" ${|}
  Pop $0
FunctionEnd

; Each line the last tool printed, for the log and the last page, after the text $0.
Function ${un}NoteOutput
  Push $1
  Push $2
  Call ${un}OpenOutput
  StrCpy $2 $OutHandle
  ${If} $2 != ""
    ${Do}
      ClearErrors
      FileRead $2 $1
      ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
      ${TrimNewLines} $1 $1
      ${If} $1 != ""
        ${Note} "$0$1"
      ${EndIf}
    ${Loop}
    FileClose $2
  ${EndIf}
  Pop $2
  Pop $1
FunctionEnd

; $0 in: a rule's name, $1 in: its program; deletes our rule (the uninstall, a role change).
Function ${un}RemoveRule
  ${RunTool} '"${FIREWALL_TOOL}" remove "$0" "$1"'
  Push $0
  StrCpy $0 ""  ; the tool's lines begin with "Firewall: "
  Call ${un}NoteOutput
  Pop $0
  ${If} $RunCode != 0
  ${AndIf} $RunCode != 1
  ${AndIf} $RunCode != 4
    ${Fail} "the firewall rule $\"$0$\" could not be deleted (tandemix-firewall exit $RunCode)"
  ${EndIf}
FunctionEnd

; Takes back what the record says this PC's role put on: the switch on each panel (and the
; panel's backup), the firewall rules, the gauge. A gauge the simulator holds open goes at the
; next restart of Windows. The uninstall runs it, and a role change before the new role.
Function ${un}TakeBackRole
  ReadINIStr $0 "${RECORD}" Install Role
  ${If} $0 == "master"
    StrCpy $0 "server"
  ${Else}
    StrCpy $0 "client"
  ${EndIf}
  ReadINIStr $FsDir "${RECORD}" Install Simulator
  ReadINIStr $4 "${RECORD}" Panels Count
  ${IfThen} $4 == "" ${|} StrCpy $4 0 ${|}
  StrCpy $5 1
  ${DoWhile} $5 <= $4
    ReadINIStr $6 "${RECORD}" Panels $5
    IntOp $5 $5 + 1
    ${RunTool} '"${PANEL_TOOL}" remove $0 "$6"'
    ${If} $RunCode == 0
    ${OrIf} $RunCode == 1
      Delete "$6.before-tandemix"
      ${Note} "Panel: the switch is off $6"
    ${Else}
      Push $0
      StrCpy $0 "FAILED: the switch could not be taken off $6: "
      Call ${un}NoteOutput
      Pop $0
      StrCpy $Failed 1
    ${EndIf}
  ${Loop}
  DeleteINISec "${RECORD}" Panels

  ReadINIStr $1 "${RECORD}" Firewall Simulator
  ${If} $1 == 1
    StrCpy $0 "${SIMULATOR_RULE}"
    StrCpy $1 "$FsDir\fs9.exe"
    Call ${un}RemoveRule
  ${EndIf}
  ReadINIStr $1 "${RECORD}" Firewall Monitor
  ${If} $1 == 1
    StrCpy $0 "${MONITOR_RULE}"
    StrCpy $1 "$INSTDIR\tandemix-monitor.exe"
    Call ${un}RemoveRule
  ${EndIf}
  DeleteINISec "${RECORD}" Firewall

  ReadINIStr $0 "${RECORD}" Install Gauge
  ${If} $0 != ""
    ClearErrors
    Delete /REBOOTOK "$0"
    ${If} ${FileExists} "$0"
      StrCpy $Restart 1
      ${Note} "Gauge: $0 is in use (the simulator runs): it is deleted when Windows restarts"
    ${Else}
      ${Note} "Gauge: $0 deleted"
    ${EndIf}
  ${EndIf}
  DeleteINIStr "${RECORD}" Install Gauge
FunctionEnd
!macroend
!insertmacro Shared ""
!insertmacro Shared "un."

; $0 in: a text, $1 in: a separator. $1 out: the text before the first separator (all of it
; when there is none), $0 out: the text after it ("" when there is none).
Function SplitOff
  Push $2
  Push $3
  Push $4
  StrLen $3 $1
  StrCpy $2 0
  ${Do}
    StrCpy $4 $0 $3 $2
    ${If} $4 == ""
      StrCpy $1 $0
      StrCpy $0 ""
      ${ExitDo}
    ${EndIf}
    ${If} $4 == $1
      StrCpy $1 $0 $2
      IntOp $2 $2 + $3
      StrCpy $0 $0 "" $2
      ${ExitDo}
    ${EndIf}
    IntOp $2 $2 + 1
  ${Loop}
  Pop $4
  Pop $3
  Pop $2
FunctionEnd

; --- the command line ---------------------------------------------------------------------------

; $0 in: one option as Windows splits the command line, its quotes taken out.
Function TakeOption
  StrCpy $1 $0 6
  ${If} $1 == "/ROLE="
    StrCpy $RoleArg $0 "" 6
    Return
  ${EndIf}
  StrCpy $1 $0 4
  ${If} $1 == "/FS="
    StrCpy $FsArg $0 "" 4
    Return
  ${EndIf}
  StrCpy $1 $0 7
  ${If} $1 == "/PANEL="
    StrCpy $PanelArg $0 "" 7
  ${EndIf}
FunctionEnd

; The options, split as Windows splits a command line: blanks part them, a quote begins or ends
; a quoted part anywhere in one, so "/FS=C:\a b" and /FS="C:\a b" are the same option.
Function ReadOptions
  ${GetParameters} $2
  StrCpy $0 ""   ; the option so far
  StrCpy $3 0    ; 1 inside quotes
  StrCpy $4 0    ; the place in the command line
  ${Do}
    StrCpy $5 $2 1 $4
    IntOp $4 $4 + 1
    ${If} $5 == ""
      ${IfThen} $0 != "" ${|} Call TakeOption ${|}
      ${ExitDo}
    ${ElseIf} $5 == '"'
      IntOp $3 1 - $3
    ${ElseIf} $5 == " "
    ${AndIf} $3 = 0
      ${IfThen} $0 != "" ${|} Call TakeOption ${|}
      StrCpy $0 ""
    ${ElseIf} $5 == "$\t"
    ${AndIf} $3 = 0
      ${IfThen} $0 != "" ${|} Call TakeOption ${|}
      StrCpy $0 ""
    ${Else}
      StrCpy $0 "$0$5"
    ${EndIf}
  ${Loop}
FunctionEnd

; $0 in: a folder or fs9.exe's path as the registry holds it; out: the folder without a last "\".
Function TrimFolder
  StrCpy $1 $0 "" -8
  ${If} $1 == "\fs9.exe"
    StrCpy $0 $0 -8
  ${EndIf}
  StrCpy $1 $0 "" -1
  ${If} $1 == "\"
    StrCpy $0 $0 -1
  ${EndIf}
FunctionEnd

Function FindSimulator
  SetRegView 32
  ReadRegStr $0 HKLM "${FS_KEY}" "EXE Path"
  Call TrimFolder
  StrCpy $FsDir $0
FunctionEnd

; The aircraft the panel tool finds under Aircraft, into $PLUGINSDIR\aircraft.ini: [List] those
; that can get the switch (Folder, Title), [Cannot] those that cannot (Folder, Title, Why).
Function ListAircraft
  Delete "$PLUGINSDIR\aircraft.ini"
  WriteINIStr "$PLUGINSDIR\aircraft.ini" List Count 0
  WriteINIStr "$PLUGINSDIR\aircraft.ini" Cannot Count 0
  ${RunTool} '"$PLUGINSDIR\tandemix-panel-edit.exe" list "$FsDir\Aircraft"'
  Call OpenOutput
  StrCpy $7 $OutHandle
  ${IfThen} $7 == "" ${|} Return ${|}
  ${Do}
    ClearErrors
    FileRead $7 $0
    ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
    ${TrimNewLines} $0 $0
    StrCpy $1 "$\t"
    Call SplitOff
    StrCpy $8 $1  ; the folder
    ${IfThen} $0 == "" ${|} ${Continue} ${|}
    StrCpy $1 "$\t"
    Call SplitOff
    StrCpy $9 $1  ; the title
    ${If} $0 == "ok"
      StrCpy $2 List
    ${Else}
      StrCpy $2 Cannot
      StrCpy $0 $0 "" 8  ; after "cannot: "
    ${EndIf}
    ReadINIStr $3 "$PLUGINSDIR\aircraft.ini" $2 Count
    IntOp $3 $3 + 1
    WriteINIStr "$PLUGINSDIR\aircraft.ini" $2 Count $3
    WriteINIStr "$PLUGINSDIR\aircraft.ini" $2 "Folder$3" "$8"
    WriteINIStr "$PLUGINSDIR\aircraft.ini" $2 "Title$3" "$9"
    WriteINIStr "$PLUGINSDIR\aircraft.ini" $2 "Why$3" "$0"
  ${Loop}
  FileClose $7
FunctionEnd

; $0 in: an aircraft's folder, $1 its title; $0 out: "title (folder)", or the folder alone.
Function AircraftName
  ${If} $1 != ""
    StrCpy $0 "$1 ($0)"
  ${EndIf}
FunctionEnd

; $0 in: /PANEL= of a silent run; into choice.ini each aircraft folder it names.
Function ChooseFromOption
  WriteINIStr "$PLUGINSDIR\choice.ini" Aircraft Count 0
  ${If} $0 == "*"
    ; Every aircraft that can get the switch; the log names each one that cannot, and why.
    Call ListAircraft
    ReadINIStr $4 "$PLUGINSDIR\aircraft.ini" List Count
    StrCpy $5 1
    ${DoWhile} $5 <= $4
      ReadINIStr $6 "$PLUGINSDIR\aircraft.ini" List "Folder$5"
      WriteINIStr "$PLUGINSDIR\choice.ini" Aircraft $5 "$FsDir\Aircraft\$6"
      IntOp $5 $5 + 1
    ${Loop}
    WriteINIStr "$PLUGINSDIR\choice.ini" Aircraft Count $4
    ReadINIStr $4 "$PLUGINSDIR\aircraft.ini" Cannot Count
    StrCpy $5 1
    ${DoWhile} $5 <= $4
      ReadINIStr $0 "$PLUGINSDIR\aircraft.ini" Cannot "Folder$5"
      ReadINIStr $1 "$PLUGINSDIR\aircraft.ini" Cannot "Title$5"
      ReadINIStr $6 "$PLUGINSDIR\aircraft.ini" Cannot "Why$5"
      Call AircraftName
      WriteINIStr "$PLUGINSDIR\choice.ini" Left $5 "Panel: $0 is left out: $6"
      IntOp $5 $5 + 1
    ${Loop}
    WriteINIStr "$PLUGINSDIR\choice.ini" Left Count $4
    Return
  ${EndIf}
  StrCpy $4 0
  ${Do}
    StrCpy $1 ";"
    Call SplitOff
    ${If} $1 != ""
      StrCpy $2 $1 2 1
      StrCpy $3 $1 2
      ${If} $2 != ":\"
      ${AndIf} $3 != "\\"
        StrCpy $1 "$FsDir\Aircraft\$1"
      ${EndIf}
      IntOp $4 $4 + 1
      WriteINIStr "$PLUGINSDIR\choice.ini" Aircraft $4 "$1"
    ${EndIf}
  ${LoopUntil} $0 == ""
  WriteINIStr "$PLUGINSDIR\choice.ini" Aircraft Count $4
FunctionEnd

; A silent run that cannot begin: the reason is the log's last line, the exit code 2.
!macro Refuse text
  ${If} $Log != ""
    FileWrite $Log "FAILED: ${text}$\r$\n"
  ${EndIf}
  Call CloseLog
  SetErrorLevel 2
  Quit
!macroend

Function .onInit
  InitPluginsDir
  StrCpy $Failed 0
  StrCpy $Restart 0
  StrCpy $Switches 0
  Push "setup"
  Call OpenLog
  ; The panel tool's list for the aircraft page, before the program folder holds it.
  SetOutPath "$PLUGINSDIR"
  File "${BUILD_DIR}\tandemix-panel-edit.exe"
  Call ReadOptions
  StrCpy $Role $RoleArg
  ${If} $FsArg != ""
    StrCpy $0 $FsArg
    Call TrimFolder
    StrCpy $FsDir $0
  ${Else}
    Call FindSimulator
  ${EndIf}
  ${IfNot} ${Silent}
    Return
  ${EndIf}
  ${If} $Role != "master"
  ${AndIf} $Role != "client"
    !insertmacro Refuse "a silent run needs /ROLE=master or /ROLE=client (given: $\"$RoleArg$\")"
  ${EndIf}
  ${IfNot} ${FileExists} "$FsDir\fs9.exe"
    !insertmacro Refuse "no fs9.exe in $\"$FsDir$\" (give the simulator's folder with /FS=)"
  ${EndIf}
  StrCpy $0 $PanelArg
  Call ChooseFromOption
FunctionEnd

; --- pages --------------------------------------------------------------------------------------

; Nothing is chosen for the user: Next waits for a click on a role (or for /ROLE= given).
Function RolePage
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 36u "Tandemix 2004 keeps the PCs of a cockpit in step with one of them, the master. Run this setup on every PC. Which is this one?"
  Pop $0
  ${NSD_CreateRadioButton} 10u 44u 100% 12u "The &master: its aircraft is the one the others follow"
  Pop $RoleMaster
  ${NSD_OnClick} $RoleMaster RoleClicked
  ${NSD_CreateRadioButton} 10u 60u 100% 12u "A &client: its aircraft follows the master's"
  Pop $RoleClient
  ${NSD_OnClick} $RoleClient RoleClicked
  ReadINIStr $0 "${RECORD}" Install Role
  ${If} $0 != ""
    ${NSD_CreateLabel} 0 80u 100% 36u "This PC is set up as the $0 now. The other role takes the $0's gauge, switches and firewall rules off and puts its own on."
    Pop $0
  ${EndIf}
  ${If} $Role == "master"
    ${NSD_Check} $RoleMaster
  ${ElseIf} $Role == "client"
    ${NSD_Check} $RoleClient
  ${Else}
    GetDlgItem $0 $HWNDPARENT 1
    EnableWindow $0 0
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function RoleClicked
  Pop $0
  GetDlgItem $0 $HWNDPARENT 1
  EnableWindow $0 1
FunctionEnd

Function RoleLeave
  ${NSD_GetState} $RoleMaster $0
  ${NSD_GetState} $RoleClient $1
  ${If} $0 == ${BST_CHECKED}
    StrCpy $Role "master"
  ${ElseIf} $1 == ${BST_CHECKED}
    StrCpy $Role "client"
  ${Else}
    Abort
  ${EndIf}
FunctionEnd

Function FolderPage
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 24u "The folder of Flight Simulator 2004, the one that holds fs9.exe:"
  Pop $0
  ${NSD_CreateText} 0 28u 78% 12u "$FsDir"
  Pop $Field
  ${NSD_CreateBrowseButton} 80% 27u 20% 14u "&Browse..."
  Pop $0
  ${NSD_OnClick} $0 BrowseSimulator
  nsDialogs::Show
FunctionEnd

Function BrowseSimulator
  ${NSD_GetText} $Field $0
  nsDialogs::SelectFolderDialog "The folder of Flight Simulator 2004 (fs9.exe)" "$0"
  Pop $0
  ${If} $0 != "error"
    ${NSD_SetText} $Field "$0"
  ${EndIf}
FunctionEnd

Function FolderLeave
  ${NSD_GetText} $Field $0
  Call TrimFolder
  ${IfNot} ${FileExists} "$0\fs9.exe"
    MessageBox MB_OK|MB_ICONEXCLAMATION "There is no fs9.exe in this folder:$\r$\n$0$\r$\n$\r$\nChoose the folder of Flight Simulator 2004, the one that holds fs9.exe."
    Abort
  ${EndIf}
  StrCpy $FsDir $0
FunctionEnd

; Each aircraft by its title and folder; below, those that cannot get the switch, and why.
Function AircraftPage
  Call ListAircraft
  ReadINIStr $4 "$PLUGINSDIR\aircraft.ini" Cannot Count
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 24u "Click each aircraft whose panel should carry the Tandemix switch (none, to put it on by hand later):"
  Pop $0
  StrCpy $2 110u
  ${IfThen} $4 > 0 ${|} StrCpy $2 64u ${|}
  nsDialogs::CreateControl LISTBOX ${DEFAULT_STYLES}|${WS_TABSTOP}|${WS_VSCROLL}|${LBS_NOINTEGRALHEIGHT}|${LBS_MULTIPLESEL}|${LBS_HASSTRINGS} ${WS_EX_CLIENTEDGE} 0 26u 100% $2 ""
  Pop $AircraftList
  ReadINIStr $3 "$PLUGINSDIR\aircraft.ini" List Count
  StrCpy $5 1
  ${DoWhile} $5 <= $3
    ReadINIStr $0 "$PLUGINSDIR\aircraft.ini" List "Folder$5"
    ReadINIStr $1 "$PLUGINSDIR\aircraft.ini" List "Title$5"
    Call AircraftName
    SendMessage $AircraftList ${LB_ADDSTRING} 0 "STR:$0"
    IntOp $5 $5 + 1
  ${Loop}
  ${If} $4 > 0
    ${NSD_CreateLabel} 0 93u 100% 10u "These cannot get the switch:"
    Pop $0
    ; Wrapped, as the last page's lines: each reason is read whole without scrolling sideways.
    nsDialogs::CreateControl EDIT ${DEFAULT_STYLES}|${WS_VSCROLL}|${ES_MULTILINE}|${ES_READONLY} ${WS_EX_CLIENTEDGE} 0 104u 100% 36u ""
    Pop $6
    StrCpy $5 1
    ${DoWhile} $5 <= $4
      ReadINIStr $0 "$PLUGINSDIR\aircraft.ini" Cannot "Folder$5"
      ReadINIStr $1 "$PLUGINSDIR\aircraft.ini" Cannot "Title$5"
      ReadINIStr $7 "$PLUGINSDIR\aircraft.ini" Cannot "Why$5"
      Call AircraftName
      ${If} $5 < $4
        StrCpy $7 "$7$\r$\n"
      ${EndIf}
      SendMessage $6 ${EM_SETSEL} -1 -1
      SendMessage $6 ${EM_REPLACESEL} 0 "STR:$0: $7"
      IntOp $5 $5 + 1
    ${Loop}
    SendMessage $6 ${EM_SETSEL} 0 0
  ${EndIf}
  nsDialogs::Show
FunctionEnd

Function AircraftLeave
  Delete "$PLUGINSDIR\choice.ini"
  ReadINIStr $2 "$PLUGINSDIR\aircraft.ini" List Count
  StrCpy $3 0
  StrCpy $4 0
  ${DoWhile} $3 < $2
    SendMessage $AircraftList ${LB_GETSEL} $3 0 $0
    IntOp $3 $3 + 1
    ${If} $0 > 0
      ReadINIStr $1 "$PLUGINSDIR\aircraft.ini" List "Folder$3"
      IntOp $4 $4 + 1
      WriteINIStr "$PLUGINSDIR\choice.ini" Aircraft $4 "$FsDir\Aircraft\$1"
    ${EndIf}
  ${Loop}
  WriteINIStr "$PLUGINSDIR\choice.ini" Aircraft Count $4
FunctionEnd

; What was done, one line each, wrapped to the page's width so that no line needs scrolling
; sideways (a read-only edit control, given a line at a time: a text of the setup holds at
; most 1024 characters).
Function DonePage
  nsDialogs::Create 1018
  Pop $0
  ${NSD_CreateLabel} 0 0 100% 12u "What was done, and what is left to do:"
  Pop $0
  nsDialogs::CreateControl EDIT ${DEFAULT_STYLES}|${WS_TABSTOP}|${WS_VSCROLL}|${ES_MULTILINE}|${ES_READONLY} ${WS_EX_CLIENTEDGE} 0 14u 100% 124u ""
  Pop $1
  ReadINIStr $2 "$PLUGINSDIR\done.ini" Lines Count
  StrCpy $3 1
  ${DoWhile} $3 <= $2
    ReadINIStr $0 "$PLUGINSDIR\done.ini" Lines $3
    ; After the last line too: the caret's empty line below it, so that the last line shows whole.
    StrCpy $0 "$0$\r$\n"
    SendMessage $1 ${EM_SETSEL} -1 -1
    SendMessage $1 ${EM_REPLACESEL} 0 "STR:$0"
    IntOp $3 $3 + 1
  ${Loop}
  ; The end in view: the lines marked FAILED and what is left come last.
  SendMessage $1 ${EM_SETSEL} -1 -1
  SendMessage $1 ${EM_SCROLLCARET} 0 0
  GetDlgItem $0 $HWNDPARENT 1
  SendMessage $0 ${WM_SETTEXT} 0 "STR:&Finish"
  GetDlgItem $0 $HWNDPARENT 2
  EnableWindow $0 0
  nsDialogs::Show
FunctionEnd

Function DoneLeave
  Call CloseLog
FunctionEnd

Function .onUserAbort
  ${If} $Log != ""
    FileWrite $Log "cancelled$\r$\n"
  ${EndIf}
  Call CloseLog
FunctionEnd

; --- firewall -----------------------------------------------------------------------------------

; The link's ports from the settings file's SocketID: the data port is SocketID with its two
; bytes swapped (8000 gives 16415); the monitor's report port is the next one, or the one below
; when the data port is 65535.
Function ReadPorts
  ReadINIStr $0 "$SettingsFile" Settings SocketID
  ${If} $0 == ""
    StrCpy $0 8000
  ${EndIf}
  IntOp $0 $0 & 0xFFFF
  IntOp $1 $0 & 0xFF
  IntOp $1 $1 << 8
  IntOp $2 $0 >> 8
  IntOp $DataPort $1 | $2
  ${If} $DataPort = 65535
    StrCpy $ReportPort 65534
  ${Else}
    IntOp $ReportPort $DataPort + 1
  ${EndIf}
FunctionEnd

; $0 in: the rule's name, $1 its program, $2 its ports, $3 the record's key. The firewall tool
; speaks to the firewall itself (Vista and later, XP SP2 and Server 2003), every profile.
Function AllowProgram
  ${RunTool} '"${FIREWALL_TOOL}" allow "$0" "$1" $2'
  Push $0
  StrCpy $0 ""  ; the tool's lines begin with "Firewall: "
  Call NoteOutput
  Pop $0
  ${If} $RunCode == 0
  ${OrIf} $RunCode == 1
    WriteINIStr "${RECORD}" Firewall $3 1
  ${ElseIf} $RunCode != 4
    ${Fail} "the firewall rule $\"$0$\" could not be added (tandemix-firewall exit $RunCode)"
  ${EndIf}
FunctionEnd

Function AddFirewallRules
  ${If} $Role == "client"
    StrCpy $0 "${SIMULATOR_RULE}"
    StrCpy $1 "$FsDir\fs9.exe"
    StrCpy $2 $DataPort
    StrCpy $3 Simulator
    Call AllowProgram
    ${If} $RunCode == 4
      Return  ; the tool's line said that this Windows has no firewall it can set
    ${EndIf}
    ; A Block rule for fs9.exe, left by a dismissed firewall prompt, wins over every Allow
    ; rule: the client would hear nothing. The tool deletes Block rules only.
    ${RunTool} '"${FIREWALL_TOOL}" unblock "$FsDir\fs9.exe"'
    StrCpy $0 ""
    Call NoteOutput
    ${If} $RunCode != 0
    ${AndIf} $RunCode != 1
      ${Fail} "the Block rules for fs9.exe could not be deleted (tandemix-firewall exit $RunCode): see the install guide, 5. The firewall"
    ${EndIf}
  ${Else}
    ; The master's gauge listens for the clients' Reports on the report port: without them it
    ; shows a dead link.
    StrCpy $0 "${SIMULATOR_RULE}"
    StrCpy $1 "$FsDir\fs9.exe"
    StrCpy $2 $ReportPort
    StrCpy $3 Simulator
    Call AllowProgram
    ${If} $RunCode == 4
      Return  ; the tool's line said that this Windows has no firewall it can set
    ${EndIf}
  ${EndIf}
  StrCpy $0 "${MONITOR_RULE}"
  StrCpy $1 "$INSTDIR\tandemix-monitor.exe"
  StrCpy $2 "$DataPort,$ReportPort"
  StrCpy $3 Monitor
  Call AllowProgram
FunctionEnd

; --- the settings file --------------------------------------------------------------------------

; $0 in: a file under Program Files or elsewhere; a copy of it in the user's VirtualStore hides
; it from a simulator that is not run as an administrator.
Function NoteVirtualStore
  SetShellVarContext current
  StrCpy $1 $0 "" 3
  ${If} ${FileExists} "$LOCALAPPDATA\VirtualStore\$1"
    ${Note} "Note: $LOCALAPPDATA\VirtualStore\$1 hides $0 from a simulator not run as an administrator: edit that copy, or delete it"
  ${EndIf}
  SetShellVarContext all
FunctionEnd

Function InstallSettings
  ${If} $Role == "master"
    StrCpy $SettingsFile "$FsDir\tandemix.ini"
  ${Else}
    ; The client reads \tandemix.ini: the root of the drive the simulator runs from.
    StrCpy $0 $FsDir 2
    StrCpy $SettingsFile "$0\tandemix.ini"
  ${EndIf}
  WriteINIStr "${RECORD}" Settings File "$SettingsFile"
  ${If} ${FileExists} "$SettingsFile"
    ${Note} "Settings: $SettingsFile kept as it was"
  ${Else}
    ClearErrors
    ${If} $Role == "master"
      CopyFiles /SILENT "$INSTDIR\examples\master\tandemix.ini" "$SettingsFile"
    ${Else}
      CopyFiles /SILENT "$INSTDIR\examples\client\tandemix.ini" "$SettingsFile"
    ${EndIf}
    ${If} ${FileExists} "$SettingsFile"
      ${Note} "Settings: $SettingsFile made from the example"
    ${Else}
      ${Fail} "the settings file $SettingsFile could not be made"
      Return
    ${EndIf}
  ${EndIf}
  ${If} ${AtLeastWinVista}
    ; The simulator, run as a standard user at medium integrity, must be able to save it.
    ${RunTool} '"$SYSDIR\icacls.exe" "$SettingsFile" /grant ${USERS_SID}:M'
    StrCpy $2 $RunCode
    ${RunTool} '"$SYSDIR\icacls.exe" "$SettingsFile" /setintegritylevel M'
    ${If} $2 != 0
    ${OrIf} $RunCode != 0
      ${Fail} "$SettingsFile could not be made writable for the Users group (icacls exit $2, $RunCode)"
    ${Else}
      ${Note} "Settings: the Users group may change $SettingsFile"
    ${EndIf}
  ${EndIf}
  StrCpy $0 $SettingsFile
  Call NoteVirtualStore
FunctionEnd

; --- the panels ---------------------------------------------------------------------------------

; $0 in: a panel.cfg that carries the switch now; into the record once, for the uninstall.
Function RecordPanel
  ReadINIStr $7 "${RECORD}" Panels Count
  ${IfThen} $7 == "" ${|} StrCpy $7 0 ${|}
  StrCpy $8 1
  ${DoWhile} $8 <= $7
    ReadINIStr $9 "${RECORD}" Panels $8
    ${IfThen} $9 == $0 ${|} Return ${|}
    IntOp $8 $8 + 1
  ${Loop}
  IntOp $7 $7 + 1
  WriteINIStr "${RECORD}" Panels Count $7
  WriteINIStr "${RECORD}" Panels $7 "$0"
FunctionEnd

; The panel tool's lines for one aircraft ($6): one per panel.cfg, "OK: <path>: <what>",
; "UNCHANGED: <path>: <why>" or "FAILED: <path>: <reason>. <what to do>".
Function NotePanelLines
  StrCpy $R2 0  ; lines read
  Call OpenOutput
  StrCpy $R1 $OutHandle
  ${If} $R1 != ""
    ${Do}
      ClearErrors
      FileRead $R1 $0
      ${IfThen} ${Errors} ${|} ${ExitDo} ${|}
      ${TrimNewLines} $0 $0
      ${IfThen} $0 == "" ${|} ${Continue} ${|}
      IntOp $R2 $R2 + 1
      StrCpy $R3 $0  ; the whole line
      StrCpy $1 ": "
      Call SplitOff
      StrCpy $R4 $1  ; its kind
      StrCpy $1 ": "
      Call SplitOff  ; $1 the panel.cfg, $0 what was done
      ${If} $R4 == "OK"
        IntOp $Switches $Switches + 1
        Push $0
        StrCpy $0 $1
        Call RecordPanel
        Pop $0
        ${Note} "Panel: the switch is on $1: $0 (the old file: panel.cfg.before-tandemix)"
        StrCpy $0 $1
        Call NoteVirtualStore
      ${ElseIf} $R4 == "UNCHANGED"
        IntOp $Switches $Switches + 1
        ${Note} "Panel: $1: $0"
      ${ElseIf} $R4 == "FAILED"
        ${Fail} "$1: $0"
      ${Else}
        ${Fail} "$6: the panel tool said: $R3"
      ${EndIf}
    ${Loop}
    FileClose $R1
  ${EndIf}
  ${If} $R2 = 0
  ${AndIf} $RunCode != 1
    ${Fail} "$6: the panel tool ended with $RunCode and said nothing. Put the switch on by hand (${BY_HAND})"
  ${EndIf}
FunctionEnd

; Every chosen aircraft, each once: a refused one is its lines marked FAILED, then the next.
Function EditPanels
  ReadINIStr $4 "$PLUGINSDIR\choice.ini" Left Count
  ${IfThen} $4 == "" ${|} StrCpy $4 0 ${|}
  StrCpy $5 1
  ${DoWhile} $5 <= $4
    ReadINIStr $0 "$PLUGINSDIR\choice.ini" Left $5
    ${Note} "$0"
    IntOp $5 $5 + 1
  ${Loop}
  ReadINIStr $4 "$PLUGINSDIR\choice.ini" Aircraft Count
  ${IfThen} $4 == "" ${|} StrCpy $4 0 ${|}
  StrCpy $5 1
  ${DoWhile} $5 <= $4
    ReadINIStr $6 "$PLUGINSDIR\choice.ini" Aircraft $5
    IntOp $5 $5 + 1
    ${IfNot} ${FileExists} "$6\*.*"
      ${Fail} "$6: there is no such aircraft folder. Give folders of $FsDir\Aircraft, split by ; (/PANEL=c172;b737_400), or * for every aircraft"
      ${Continue}
    ${EndIf}
    ${RunTool} '"${PANEL_TOOL}" add $Module "$6"'
    Push $4
    Push $5
    Call NotePanelLines
    Pop $5
    Pop $4
  ${Loop}
FunctionEnd

; --- the install --------------------------------------------------------------------------------

Section "Tandemix 2004"
  SetShellVarContext all
  ${If} $Role == "master"
    StrCpy $Module "server"
  ${Else}
    StrCpy $Module "client"
  ${EndIf}
  FileWrite $Log "role $Role, simulator $FsDir, program folder $INSTDIR$\r$\n"

  SetOutPath "$INSTDIR"
  File "${BUILD_DIR}\tandemix-monitor.exe"
  File "${BUILD_DIR}\tandemix-panel-edit.exe"
  File "${BUILD_DIR}\tandemix-firewall.exe"
  !insertmacro InstallTexts
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ${Note} "Program: $INSTDIR"

  ; One PC runs one of the two modules: another role first takes back the one it had, from
  ; the record, as the uninstaller would, so that no line or file of the old role is left.
  ReadINIStr $0 "${RECORD}" Install Role
  ${If} $0 != ""
  ${AndIf} $0 != $Role
    ${Note} "Role: this PC was the $0; its gauge, switches and firewall rules come off first"
    Push $FsDir
    Call TakeBackRole
    Pop $FsDir
  ${EndIf}
  WriteINIStr "${RECORD}" Install Role $Role
  WriteINIStr "${RECORD}" Install Simulator "$FsDir"

  ClearErrors
  SetOutPath "$FsDir\Gauges"
  ${If} $Role == "master"
    File "${BUILD_DIR}\tandemix_server.gau"
  ${Else}
    File "${BUILD_DIR}\tandemix_client.gau"
  ${EndIf}
  ${If} ${Errors}
    ${Fail} "the gauge could not be copied into $FsDir\Gauges"
  ${Else}
    WriteINIStr "${RECORD}" Install Gauge "$FsDir\Gauges\tandemix_$Module.gau"
    ${Note} "Gauge: $FsDir\Gauges\tandemix_$Module.gau"
  ${EndIf}
  SetOutPath "$INSTDIR"

  Call InstallSettings
  Call ReadPorts
  ; The Start menu's checks listen on this PC's port: its SocketID, read now.
  ReadINIStr $0 "$SettingsFile" Settings SocketID
  ${IfThen} $0 == "" ${|} StrCpy $0 8000 ${|}
  CreateDirectory "$SMPROGRAMS\${PRODUCT}"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\Check the link.lnk" "$INSTDIR\tandemix-monitor.exe" "--check --socket-id $0"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\Roll call.lnk" "$INSTDIR\tandemix-monitor.exe" "--clients --socket-id $0"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\Install guide.lnk" "$INSTDIR\INSTALL.txt"
  CreateShortCut "$SMPROGRAMS\${PRODUCT}\Uninstall.lnk" "$INSTDIR\uninstall.exe"
  ${Note} "Start menu: ${PRODUCT}, Check the link, Roll call (SocketID $0; after a change of SocketID run the setup again)"

  Call AddFirewallRules
  Call EditPanels
  ; Without a UdpTransport key a PC with IPX talks both transports, so no cockpit needs an edit.
  ${Note} "Network: nothing to edit: a PC with IPX (Windows 98 SE to 32-bit XP) talks IPX and UDP, a PC without talks UDP, and they meet"

  SetRegView 32
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1

  ${If} $Restart = 1
    ${Note} "Restart Windows to finish: a file in use is deleted then"
  ${EndIf}
  ; The last line says whether the pilot will find a switch.
  ${If} $Failed = 1
  ${AndIf} $Switches = 0
    ${Note} "Not finished: see the lines marked FAILED above; no panel carries the switch"
  ${ElseIf} $Failed = 1
    ${Note} "Not finished: see the lines marked FAILED above, and the install guide"
  ${ElseIf} $Switches = 0
    ${Note} "Done, but no panel carries the switch: choose an aircraft (silently /PANEL=c172;b737_400 or /PANEL=*), or put it on by hand (${BY_HAND})"
  ${Else}
    ${Note} "Left to do: start the simulator, load the aircraft, click the switch (at the top left of the window named above)"
  ${EndIf}
  ${If} ${Silent}
    Call CloseLog
  ${EndIf}
  ${If} $Failed = 1
    SetErrorLevel 2
  ${ElseIf} $Restart = 1
    SetErrorLevel 3
  ${EndIf}
SectionEnd

; --- the uninstaller ----------------------------------------------------------------------------

Function un.onInit
  InitPluginsDir
  StrCpy $Failed 0
  StrCpy $Restart 0
  Push "uninstall"
  Call un.OpenLog
  StrCpy $RemoveSettings 0
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/REMOVESETTINGS" $0
  ${IfNot} ${Errors}
    StrCpy $RemoveSettings 1
  ${EndIf}
FunctionEnd

Function un.OptionsPage
  ReadINIStr $0 "${RECORD}" Settings File
  nsDialogs::Create 1018
  Pop $1
  ${NSD_CreateLabel} 0 0 100% 36u "This takes Tandemix 2004 off this PC: the gauge, the switch's line on the panels it was put on, the firewall rules, the program folder and the Start menu entries."
  Pop $1
  ${NSD_CreateCheckBox} 0 44u 100% 24u "Also delete the settings file $0"
  Pop $RemoveSettingsBox
  nsDialogs::Show
FunctionEnd

Function un.OptionsLeave
  ${NSD_GetState} $RemoveSettingsBox $0
  ${If} $0 == ${BST_CHECKED}
    StrCpy $RemoveSettings 1
  ${EndIf}
FunctionEnd

Function un.onUninstFailed
  Call un.CloseLog
FunctionEnd

Section "Uninstall"
  SetShellVarContext all
  Call un.TakeBackRole

  ${If} $RemoveSettings = 1
    ReadINIStr $0 "${RECORD}" Settings File
    Delete "$0"
    ${Note} "Settings: $0 deleted"
  ${EndIf}

  Delete "$SMPROGRAMS\${PRODUCT}\Check the link.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Roll call.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Install guide.lnk"
  Delete "$SMPROGRAMS\${PRODUCT}\Uninstall.lnk"
  RMDir "$SMPROGRAMS\${PRODUCT}"

  Delete "$INSTDIR\tandemix-monitor.exe"
  Delete "$INSTDIR\tandemix-panel-edit.exe"
  Delete "$INSTDIR\tandemix-firewall.exe"
  !insertmacro DeleteTexts
  Delete "${RECORD}"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"

  SetRegView 32
  DeleteRegKey HKLM "${UNINSTALL_KEY}"
  ${If} $Restart = 1
    ${Note} "Restart Windows to finish: the gauge in use is deleted then"
  ${EndIf}
  ${If} $Failed = 1
    ${Note} "Not finished: see the lines marked FAILED above"
  ${Else}
    ${Note} "Tandemix 2004 is off this PC"
  ${EndIf}
  Call un.CloseLog
  ${If} $Failed = 1
    SetErrorLevel 2
  ${ElseIf} $Restart = 1
    SetErrorLevel 3
  ${EndIf}
SectionEnd
