; The publisher's installer built with a real installer framework: the same
; hand-over as publisher_installer.c (put lgc.exe into
; <Program Files>\Lesta\GameCenter, start it, exit), carried out by NSIS's own
; code. Always silent: no one clicks through pages under a test's Wine.
;
;   makensis -DPAYLOAD=<lgc.exe> -DOUTFILE=<installer> publisher_installer.nsi
;
; Like the C stand-ins it keeps "<its own path>.record" (see stand_in.h).

Unicode true
Target amd64-unicode
SilentInstall silent
RequestExecutionLevel admin
Name "Lesta Game Center"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\Lesta\GameCenter"

Section
  FileOpen $0 "$EXEPATH.record" w
  FileWrite $0 "command_line=$CMDLINE$\n"
  SetOutPath "$INSTDIR"
  File "/oname=lgc.exe" "${PAYLOAD}"
  FileWrite $0 "installed=$INSTDIR\lgc.exe$\n"
  ClearErrors
  Exec '"$INSTDIR\lgc.exe"'
  IfErrors 0 started
    FileWrite $0 "exit=1$\n"
    FileClose $0
    SetErrorLevel 1
    Quit
  started:
  FileWrite $0 "started=$INSTDIR\lgc.exe$\n"
  FileWrite $0 "exit=0$\n"
  FileClose $0
SectionEnd
