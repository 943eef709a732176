; kwbsetup.exe: a small real NSIS installer that installs console.exe into Program Files
; and puts a start menu shortcut to it. Built 32-bit, or 64-bit with -DTARGET64.
; With -DQUICK (kwbquicksetup.exe) it installs silently and ends at once: no window ever
; shows, as with an installer that closes itself before anyone could look. With
; -DDOCUMENTS as well (kwbdocsetup.exe) it also registers the program for ".walkdoc" and
; ".txt" files and puts a shortcut on the desktop, as document programs' installers do.
!ifdef TARGET64
Target amd64-unicode
!else
Unicode true
!endif
Name "Kavlin Test Setup"
OutFile "${OUTFILE}"
RequestExecutionLevel user
; One page, the progress window: it installs at once and closes itself three seconds
; later, so that a run of it shows a window as installers do but needs no clicks.
Page instfiles
AutoCloseWindow true
!ifdef QUICK
SilentInstall silent
!endif
!ifdef TARGET64
InstallDir "$PROGRAMFILES64\Kavlin Test Setup"
!else
InstallDir "$PROGRAMFILES\Kavlin Test Setup"
!endif
Section
  SetOutPath "$INSTDIR"
  File "${PAYLOAD}"
  CreateDirectory "$SMPROGRAMS\Kavlin Test Setup"
  CreateShortCut "$SMPROGRAMS\Kavlin Test Setup\Kavlin Console.lnk" "$INSTDIR\console.exe"
!ifdef DOCUMENTS
  WriteRegStr HKCR ".walkdoc" "" "KavlinTest.WalkDoc"
  WriteRegStr HKCR ".txt" "" "KavlinTest.WalkDoc"
  WriteRegStr HKCR "KavlinTest.WalkDoc" "" "Kavlin Walk Document"
  WriteRegStr HKCR "KavlinTest.WalkDoc\shell\open\command" "" '"$INSTDIR\console.exe" "%1"'
  CreateShortCut "$DESKTOP\Kavlin Walk Doc.lnk" "$INSTDIR\console.exe"
!endif
!ifndef QUICK
  Sleep 3000
!endif
SectionEnd
