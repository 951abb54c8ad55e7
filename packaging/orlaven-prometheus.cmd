@echo off
rem Writes what orlaven-check measures, in the Prometheus text format, into the
rem folder that the exporter's text-file collector reads (all *.prom files).
rem Run it from a scheduled task, e.g. every minute.
rem
rem Usage: orlaven-prometheus.cmd [collector folder]
rem The default folder is windows_exporter's textfile_inputs.
setlocal
set "OUT_DIR=%~1"
if "%OUT_DIR%"=="" set "OUT_DIR=%ProgramFiles%\windows_exporter\textfile_inputs"

rem orlaven-check reads Orlaven.cfg from the current folder: the program's own.
cd /d "%~dp0"

rem Write a temporary file first, then rename it, so the collector never reads
rem half a file. Exit status 1 (no server gave the time) still leaves metrics
rem that say so; only 2 (bad usage, unreadable Orlaven.cfg) leaves the old file.
"%~dp0orlaven-check.exe" --format prometheus > "%OUT_DIR%\orlaven.prom.tmp"
if errorlevel 2 (
  del "%OUT_DIR%\orlaven.prom.tmp" 2>nul
  exit /b 2
)
move /y "%OUT_DIR%\orlaven.prom.tmp" "%OUT_DIR%\orlaven.prom" >nul
exit /b 0
