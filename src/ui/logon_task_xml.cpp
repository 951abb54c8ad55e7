#include "ui/logon_task_xml.h"

namespace orlaven::ui {

std::string escapeXml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out += c;  // UTF-8 bytes of other characters pass unchanged
    }
  }
  return out;
}

std::string programFolder(std::string_view programPath) {
  const std::size_t slash = programPath.rfind('\\');
  if (slash == std::string_view::npos) return {};
  // "C:\Orlaven.exe": the folder is the drive root, which keeps its backslash.
  const bool driveRoot = slash == 2 && programPath[1] == ':';
  return std::string(programPath.substr(0, driveRoot ? slash + 1 : slash));
}

std::string logonTaskXml(std::string_view programPath) {
  const std::string command = escapeXml(programPath);
  const std::string folder = escapeXml(programFolder(programPath));
  // Principal: the Users group with RunLevel HighestAvailable runs the program
  // elevated for an administrator without a UAC prompt (the manifest asks for
  // administrator rights), and as far as it can for anyone else.
  // Settings: PT0S is "no limit" (the default would stop the program after
  // three days); the two battery switches keep a laptop's tray program running.
  return std::string(
             "<?xml version=\"1.0\"?>\n"
             "<Task version=\"1.2\" "
             "xmlns=\"http://schemas.microsoft.com/windows/2004/02/mit/task\">\n"
             "  <RegistrationInfo>\n"
             "    <Description>Orlaven: keeps this PC's clock in step with the GPS time "
             "servers. Started at every logon.</Description>\n"
             "  </RegistrationInfo>\n"
             "  <Triggers>\n"
             "    <LogonTrigger>\n"
             "      <Enabled>true</Enabled>\n"
             "    </LogonTrigger>\n"
             "  </Triggers>\n"
             "  <Principals>\n"
             "    <Principal id=\"Author\">\n"
             "      <GroupId>") +
         kUsersGroupSid +
         "</GroupId>\n"
         "      <RunLevel>HighestAvailable</RunLevel>\n"
         "    </Principal>\n"
         "  </Principals>\n"
         "  <Settings>\n"
         "    <MultipleInstancesPolicy>IgnoreNew</MultipleInstancesPolicy>\n"
         "    <DisallowStartIfOnBatteries>false</DisallowStartIfOnBatteries>\n"
         "    <StopIfGoingOnBatteries>false</StopIfGoingOnBatteries>\n"
         "    <AllowHardTerminate>true</AllowHardTerminate>\n"
         "    <StartWhenAvailable>false</StartWhenAvailable>\n"
         "    <RunOnlyIfNetworkAvailable>false</RunOnlyIfNetworkAvailable>\n"
         "    <IdleSettings>\n"
         "      <StopOnIdleEnd>false</StopOnIdleEnd>\n"
         "      <RestartOnIdle>false</RestartOnIdle>\n"
         "    </IdleSettings>\n"
         "    <AllowStartOnDemand>true</AllowStartOnDemand>\n"
         "    <Enabled>true</Enabled>\n"
         "    <Hidden>false</Hidden>\n"
         "    <RunOnlyIfIdle>false</RunOnlyIfIdle>\n"
         "    <WakeToRun>false</WakeToRun>\n"
         "    <ExecutionTimeLimit>PT0S</ExecutionTimeLimit>\n"
         "    <Priority>7</Priority>\n"
         "  </Settings>\n"
         "  <Actions Context=\"Author\">\n"
         "    <Exec>\n"
         "      <Command>" +
         command +
         "</Command>\n"
         "      <WorkingDirectory>" +
         folder +
         "</WorkingDirectory>\n"
         "    </Exec>\n"
         "  </Actions>\n"
         "</Task>\n";
}

}  // namespace orlaven::ui
