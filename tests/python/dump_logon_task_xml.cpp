// Prints the task definition that `Orlaven.exe /install` would register for
// the program path given as the only argument (UTF-8), for the XML check.
#include <cstdio>

#include "ui/logon_task_xml.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: dump-logon-task-xml <program path>\n", stderr);
    return 2;
  }
  const std::string xml = orlaven::ui::logonTaskXml(argv[1]);
  std::fwrite(xml.data(), 1, xml.size(), stdout);
  return 0;
}
